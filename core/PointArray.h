// The point-array value: points i = 0..count-1 are (x[i], y[i]). The arrays
// belong to the component that answers the pull; count is the shorter length.
#pragma once

#include <cstdint>
#include <vector>

class PointArray {
public:
    int32_t count = 0;
    std::vector<float>* x = nullptr;
    std::vector<float>* y = nullptr;
};
