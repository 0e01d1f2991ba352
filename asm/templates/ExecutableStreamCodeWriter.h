#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "asm/templates/StreamCodeWriter.h"
#include "platform/exec/ExecutableBuffer.h"

// What a program's code references beyond its variables: the addresses its
// relocations hold, and whether any of it was written by a user, whose code
// may form any data-memory address at run time.
struct StreamCodeReferences {
    std::vector<std::uintptr_t> addresses;
    bool userCode = false;

    bool ReferencesAddressIn(const void* first, const void* end) const;
};

// The stream code writer over an executable code buffer: the glue pieces are
// the templates' builders, each clone freed once its stage is appended.
class ExecutableStreamCodeWriter : public IStreamCodeWriter {
public:
    explicit ExecutableStreamCodeWriter(ExecutableBuffer& buffer) : m_buffer(buffer) {}

    bool Append(const void* bytes, std::size_t count) override;
    bool AppendStreamLoad(int sourceType, int accumulatorType, std::int32_t ioOffset, std::int32_t tmpOffset,
                          int stage) override;
    bool AppendStreamSum(int sourceType, int accumulatorType, std::int32_t ioOffset, std::int32_t tmpOffset,
                         int stage) override;
    bool AppendStreamStore(int type, std::int32_t ioOffset, int stage) override;
    void NoteImageStage(const CAsmMem& image, int stage) override;
    std::size_t GetPosition() const override { return m_buffer.Size(); }
    bool HasOverflowed() const override { return m_buffer.HasOverflowed(); }
    const StreamCodeReferences& GetReferences() const { return m_references; }
    void NoteCode(StreamCodeNote note) override { m_notes.push_back(std::move(note)); }
    const std::vector<StreamCodeNote>& GetNotes() const { return m_notes; }

private:
    ExecutableBuffer& m_buffer;
    StreamCodeReferences m_references;
    std::vector<StreamCodeNote> m_notes;
};
