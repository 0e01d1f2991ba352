// What the plug-in start-up needs of the delay-compensation component: the
// delay it reports to the host.
#pragma once

#include <cstdint>

class IDelayCompensation {
public:
    virtual int32_t GetDelaySamples() const = 0;

protected:
    ~IDelayCompensation() = default;
};
