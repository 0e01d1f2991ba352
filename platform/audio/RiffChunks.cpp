/*
 * Walks the chunks of a RIFF form and writes new forms. The reader keeps a single position, which
 * Next advances and Find rewinds. The writer first puts zeros where sizes belong and counts the
 * bytes that follow; EndChunk then patches the chunk's size and Commit the outer one. A writer
 * destroyed without Commit discards its file.
 */
#include "platform/audio/RiffChunks.h"

#include <algorithm>
#include <cstring>

#include "platform/audio/ByteSource.h"
#include "platform/win/UserFile.h"

namespace {

void Store32(uint8_t* p, uint32_t value) {
    // Low byte first: 0x1234 is stored as 34 12 00 00.
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The outer size field leaves out its own first 8 bytes, so a file may be that much longer than
// the field's maximum.
constexpr uint64_t kMaxRiffBytes = 0xFFFFFFFFull + 8;

}  // namespace

bool RiffChunk::Is(const char* name) const {
    return std::memcmp(id, name, 4) == 0;
}

bool RiffReader::Begin(const char* formType) {
    uint8_t header[12];
    if (m_source.ReadAt(0, header, sizeof header) != sizeof header)
        return false;
    m_position = kFirstChunk;
    return std::memcmp(header, "RIFF", 4) == 0 && std::memcmp(header + 8, formType, 4) == 0;
}

bool RiffReader::Next(RiffChunk& chunk) {
    const uint64_t end = m_source.Size();
    if (m_position > end || end - m_position < 8)
        return false;
    uint8_t header[8];
    if (m_source.ReadAt(m_position, header, sizeof header) != sizeof header)
        return false;
    std::memcpy(chunk.id, header, 4);
    chunk.size = RiffRead32(header + 4);
    chunk.offset = m_position + 8;
    // A chunk stating 100 bytes with 40 left gets present = 40, while size keeps 100.
    chunk.present = std::min<uint64_t>(chunk.size, end - chunk.offset);
    const uint64_t padded = static_cast<uint64_t>(chunk.size) + (chunk.size & 1u);
    // A size of 5 advances by 6. Stopping at the end makes the following Next return false.
    m_position = std::min(end, chunk.offset + padded);
    return true;
}

bool RiffReader::Find(const char* name, RiffChunk& chunk) {
    Restart();
    while (Next(chunk)) {
        if (chunk.Is(name))
            return true;
    }
    return false;
}

RiffFileWriter::RiffFileWriter(const std::string& nativePath, const char* formType)
    : m_file(std::make_unique<ReplacingFileWriter>(nativePath)) {
    uint8_t header[12] = {'R', 'I', 'F', 'F', 0, 0, 0, 0};
    std::memcpy(header + 8, formType, 4);
    Put(header, sizeof header);
}

RiffFileWriter::~RiffFileWriter() {
    Discard();
}

void RiffFileWriter::Put(const void* data, size_t size) {
    if (m_file->BytesWritten() + size > kMaxRiffBytes)
        throw RiffWriteError("a RIFF file holds at most 4 GiB");
    m_file->Write(data, size);
}

void RiffFileWriter::WriteChunk(const char* id, const void* data, uint32_t size) {
    BeginChunk(id);
    Write(data, size);
    EndChunk();
}

void RiffFileWriter::BeginChunk(const char* id) {
    if (m_chunkOpen)
        EndChunk();
    uint8_t header[8] = {};
    std::memcpy(header, id, 4);
    Put(header, sizeof header);
    // The size field is the last four bytes of the header just written.
    m_chunkSizeOffset = m_file->BytesWritten() - 4;
    m_chunkBytes = 0;
    m_chunkOpen = true;
}

void RiffFileWriter::Write(const void* data, size_t size) {
    // The outer size counts the pad byte an odd chunk will get.
    const uint64_t after = m_file->BytesWritten() + size;
    // Checked before writing; the limit on m_chunkBytes keeps the 32-bit cast in EndChunk exact.
    if (!m_chunkOpen || m_chunkBytes + size > 0xFFFFFFFFull || after + (after & 1) > kMaxRiffBytes)
        throw RiffWriteError("a RIFF file holds at most 4 GiB");
    m_file->Write(data, size);
    m_chunkBytes += size;
}

void RiffFileWriter::EndChunk() {
    if (!m_chunkOpen)
        return;
    m_chunkOpen = false;
    uint8_t size[4];
    Store32(size, static_cast<uint32_t>(m_chunkBytes));
    m_file->WriteAt(m_chunkSizeOffset, size, sizeof size);
    // The pad byte is not part of the size stored above.
    if (m_chunkBytes & 1) {
        const uint8_t pad = 0;
        Put(&pad, 1);
    }
}

void RiffFileWriter::Commit() {
    EndChunk();
    uint8_t size[4];
    // Taken after EndChunk, so that a final pad byte is counted.
    Store32(size, static_cast<uint32_t>(m_file->BytesWritten() - 8));
    m_file->WriteAt(4, size, sizeof size);
    m_file->Commit();
}

void RiffFileWriter::Discard() noexcept {
    if (m_file)
        m_file->Discard();
}
