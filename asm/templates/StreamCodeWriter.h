#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Where appended code came from, for a pass over the finished program: the
// built-in templates and glue (no note), or a code component's image.
enum class StreamCodeOrigin : std::uint8_t {
    Template,
    HandWritten,
    Translated,
};

// A code component's image appended at [begin, end) of the program. slots are
// the data offsets of the 16-byte pieces of its own scalar variables (not its
// pins); owner tells the stages of one component from another's.
struct StreamCodeNote {
    std::size_t begin = 0;
    std::size_t end = 0;
    StreamCodeOrigin origin = StreamCodeOrigin::Template;
    const void* owner = nullptr;
    std::vector<std::int32_t> slots;
};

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
    // Code components say what they appended; a writer may keep it.
    virtual void NoteCode(StreamCodeNote note) { (void)note; }
};
