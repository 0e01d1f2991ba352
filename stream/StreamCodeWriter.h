#pragma once

#include <cstddef>
#include <cstdint>

class CAsmMem;

// Where the compile passes put the code of a sound process: the code buffer
// and its cursor. Every append is bounded: one that does not fit writes
// nothing, returns false and leaves the overflow for the generator to see.
class IStreamCodeWriter {
public:
    virtual ~IStreamCodeWriter() = default;

    virtual bool Append(const void* bytes, std::size_t count) = 0;

    // The glue pieces of a mixed input, each appending the bytes of `stage`:
    // load (first source) or add (further sources) the value at ioOffset,
    // converted from sourceType's value kind to accumulatorType's through the
    // scratch slot at tmpOffset (-1: none; the kinds must then agree), and
    // store the accumulator at ioOffset in type's kind. A load or sum of
    // different kinds without scratch throws StreamTypeDifferenceError.
    virtual bool AppendStreamLoad(int sourceType, int accumulatorType, std::int32_t ioOffset, std::int32_t tmpOffset,
                                  int stage) = 0;
    virtual bool AppendStreamSum(int sourceType, int accumulatorType, std::int32_t ioOffset, std::int32_t tmpOffset,
                                 int stage) = 0;
    virtual bool AppendStreamStore(int type, std::int32_t ioOffset, int stage) = 0;

    // Told of each image stage appended (after its bytes): a writer that
    // judges the program reads what the image references.
    virtual void NoteImageStage(const CAsmMem&, int) {}

    // The code cursor: bytes written so far.
    virtual std::size_t GetPosition() const = 0;
    virtual bool HasOverflowed() const = 0;
};
