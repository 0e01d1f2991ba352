// RIFF files: a walker over the chunks of a form and a writer that makes one
// through a temporary file. Every size a file states is checked against the
// bytes really there; positions are 64-bit, so no sum of sizes can wrap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

class ByteSource;
class ReplacingFileWriter;

// The little-endian 32-bit number at p, as RIFF stores every size and field.
inline uint32_t RiffRead32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

struct RiffChunk {
    char id[4] = {};
    // As the file states it.
    uint32_t size = 0;
    // Of the first byte after the chunk header.
    uint64_t offset = 0;
    // The part of the stated size that the bytes hold.
    uint64_t present = 0;

    bool Is(const char* name) const;
};

class RiffReader {
public:
    explicit RiffReader(ByteSource& source) : m_source(source) {}

    // Reads the outer header ("RIFF", a size, the form type). Its size is not
    // trusted: the walk ends at the real end of the bytes.
    bool Begin(const char* formType);
    // The next chunk of the form; false when fewer than 8 bytes are left. The
    // walk goes on after the chunk and, for an odd size, its pad byte.
    bool Next(RiffChunk& chunk);
    // The first chunk of that id, searched from the first chunk of the form.
    bool Find(const char* name, RiffChunk& chunk);
    void Restart() { m_position = kFirstChunk; }

    ByteSource& Source() { return m_source; }

private:
    static constexpr uint64_t kFirstChunk = 12;

    ByteSource& m_source;
    uint64_t m_position = kFirstChunk;
};

// A RIFF file written beside its target and renamed over it by Commit, so a
// failure leaves the old file as it was. Chunk sizes are fixed when a chunk
// ends and the outer size at Commit. Throws RiffWriteError or UserFileError.
class RiffWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class RiffFileWriter {
public:
    RiffFileWriter(const std::string& nativePath, const char* formType);
    ~RiffFileWriter();
    RiffFileWriter(const RiffFileWriter&) = delete;
    RiffFileWriter& operator=(const RiffFileWriter&) = delete;

    void WriteChunk(const char* id, const void* data, uint32_t size);
    // Opens a chunk that Write appends to.
    void BeginChunk(const char* id);
    // Refuses bytes that would carry the outer size past 32 bits.
    void Write(const void* data, size_t size);
    // Writes the open chunk's size and its pad byte.
    void EndChunk();
    // Ends an open chunk, writes the outer size and replaces the target.
    void Commit();
    // Drops the temporary; the target stays as it was.
    void Discard() noexcept;

private:
    void Put(const void* data, size_t size);

    std::unique_ptr<ReplacingFileWriter> m_file;
    uint64_t m_chunkSizeOffset = 0;
    uint64_t m_chunkBytes = 0;
    bool m_chunkOpen = false;
};
