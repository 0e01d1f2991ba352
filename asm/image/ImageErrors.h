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

// A stored image read to its end whose references or relocations point
// outside its code: never run, though the data after it can still be read.
class AsmImageCheckError : public AsmImageLoadError {
public:
    using AsmImageLoadError::AsmImageLoadError;
};
