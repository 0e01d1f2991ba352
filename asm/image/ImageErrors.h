#pragma once

#include <stdexcept>

// A stored image that cannot be loaded; the image is left reset.
class AsmImageLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An image that does not fit the stored form's field widths; nothing is written.
class AsmImageSaveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
