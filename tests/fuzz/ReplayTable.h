// The fuzz targets a replay program holds, by name; the build writes the table.
#pragma once

#include <cstddef>
#include <cstdint>

struct ReplayTarget {
    const char* name;
    int (*run)(const uint8_t* data, size_t size);
};

// Ends with a row of null pointers.
extern const ReplayTarget kReplayTargets[];
