// What the plug-in start-up needs of the delay-compensation component: the
// delay it reports to the host.
#pragma once

#include <cstdint>

class IDelayCompensation {
public:
    // May pull the component's input and keep the value.
    virtual int32_t GetDelaySamples() = 0;

protected:
    ~IDelayCompensation() = default;
};
