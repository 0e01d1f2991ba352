/*
 * Decodes audio files to float values that callers pull from a cursor: Read advances it, and
 * ReadAll carries on from wherever it stands. The WAV side checks the header once in Open and from
 * then on works out file offsets from m_dataOffset and m_consumed. The MP3 side pushes pieces of
 * the file through a decoder and hands out its 16-bit output as floats. Open has to succeed before
 * there is anything to read; it first closes what was open, and when it fails the reader is left
 * closed.
 */
#include "components/midi/AudioFileReaders.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "platform/audio/ByteSource.h"
#include "platform/audio/Mpg123Decoder.h"
#include "platform/audio/RiffChunks.h"
#include "platform/audio/WaveResources.h"
#include "platform/audio/WaveSamples.h"
#include "platform/win/FileSystem.h"

namespace AudioFile {

namespace {

// The format block is a WAVEFORMATEX: at least 18 bytes, though a file may
// state 16. A larger "fmt " chunk than this is no format block.
constexpr uint32_t kMinFormatBytes = 16;
// m_format is never shorter than this once filled, so the fixed offsets read by the getters, up to
// byte 15, are in range.
constexpr size_t kFormatBlockBytes = 18;
constexpr uint32_t kMaxFormatBytes = 65536;
constexpr size_t kPcmValues = 2304;

// Little-endian: the bytes 44 AC (hex) give 0xAC44, which is 44100. The caller must make sure that
// at + 1 is inside the vector.
uint16_t Read16(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

uint32_t Read32(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint32_t>(Read16(bytes, at)) | (static_cast<uint32_t>(Read16(bytes, at + 2)) << 16);
}

// The count is 64 bits wide so that the product cannot wrap: 2^30 values are 2^32 bytes, which
// would be 0 in 32 bits.
bool FitsWave(uint64_t values) {
    return values * sizeof(float) <= static_cast<uint64_t>(kMaxMemBlockBytes);
}

}  // namespace

// ---------------------------------------------------------------------------
// WAV

CWaveFileReader::CWaveFileReader() = default;

// Defined here and not in the header, where ByteSource is only declared: unique_ptr needs the
// complete type to delete it.
CWaveFileReader::~CWaveFileReader() = default;

bool CWaveFileReader::Open(const CString& path) {
    Close();
    m_path = path;
    m_path.Trim();
    if (m_path.IsEmpty())
        return false;
    if (!OpenSource(m_path) || !ReadHeader()) {
        Close();
        return false;
    }
    return true;
}

// The wave resources are tried only when no file can be opened under the name. A file that opens
// but has a bad header fails in ReadHeader and is not looked up there.
bool CWaveFileReader::OpenSource(const CString& path) {
    m_source = FileByteSource::Open(ToNativePath(path));
    if (m_source)
        return true;
    const std::string name(static_cast<const char*>(path));
    for (const char* type : {"WAVE", "WAV"}) {
        if (auto bytes = FindWaveResource(name, type)) {
            m_resourceCopy = std::move(*bytes);
            m_source = std::make_unique<MemoryByteSource>(m_resourceCopy);
            return true;
        }
    }
    return false;
}

// Fills m_format, m_dataOffset and m_dataSize. On failure some of them may already be set, so the
// caller has to Close.
bool CWaveFileReader::ReadHeader() {
    RiffReader riff(*m_source);
    RiffChunk chunk;
    if (!riff.Begin("WAVE") || !riff.Find("fmt ", chunk))
        return false;
    // A chunk that states more bytes than are present is cut off and refused. The upper limit
    // bounds the allocation below, whatever the file states.
    if (chunk.size < kMinFormatBytes || chunk.size > chunk.present || chunk.size > kMaxFormatBytes)
        return false;
    // A 16-byte chunk still gets an 18-byte block, its last two bytes zero.
    m_format.assign(std::max<size_t>(chunk.size, kFormatBlockBytes), 0);
    if (m_source->ReadAt(chunk.offset, m_format.data(), chunk.size) != chunk.size)
        return false;
    // The getters read from m_format, so this test has to follow the read. Other tags, such as the
    // extensible format's 0xFFFE, are refused.
    if (GetTag() != kWaveTagPcm && GetTag() != kWaveTagFloat)
        return false;
    if (!riff.Find("data", chunk))
        return false;
    m_dataOffset = chunk.offset;
    // Only whole values that are really there count.
    uint64_t size = chunk.present;
    // With 16-bit values, 1001 bytes present count as 1000. Below 8 bits the width is 0 and the
    // remainder would divide by zero, so the size stays as it is.
    if (const uint32_t width = GetBytesPerValue(); width > 0)
        size -= size % width;
    m_dataSize = static_cast<uint32_t>(size);
    m_consumed = 0;
    return true;
}

void CWaveFileReader::Close() {
    // The source goes before m_resourceCopy, since it may have been built over those bytes.
    m_source.reset();
    m_resourceCopy.clear();
    m_resourceCopy.shrink_to_fit();
    m_format.clear();
    m_dataOffset = 0;
    m_dataSize = 0;
    m_consumed = 0;
}

uint16_t CWaveFileReader::GetTag() const {
    return m_format.empty() ? 0 : Read16(m_format, 0);
}

// With no format loaded this gives 8, so GetBytesPerValue is 1 and not 0.
uint16_t CWaveFileReader::GetBits() const {
    return m_format.empty() ? 8 : Read16(m_format, 14);
}

uint32_t CWaveFileReader::GetBytesPerValue() const {
    return GetBits() / 8u;
}

int CWaveFileReader::GetChannels() {
    return m_format.empty() ? 0 : Read16(m_format, 2);
}

int CWaveFileReader::GetSampleRate() {
    return m_format.empty() ? 44100 : static_cast<int>(Read32(m_format, 4));
}

// The stored bytes are read into the front of the values and spread to
// their 4-byte slots from the back, so no second buffer is needed. Never
// reads past the data chunk.
uint32_t CWaveFileReader::Read(float* values, uint32_t count) {
    if (!IsOpen() || count == 0 || values == nullptr || m_consumed >= m_dataSize)
        return 0;
    // The caller's array has 4 bytes per value. A wider stored value would overrun it, since the
    // raw bytes are read straight into it.
    const uint32_t width = GetBytesPerValue();
    if (width == 0 || width > sizeof(float))
        return 0;
    // Whole values only: with 300 bytes left at 16 bits, a request for 1000 becomes 150.
    const uint32_t wanted = std::min(count, (m_dataSize - m_consumed) / width);
    auto* bytes = reinterpret_cast<uint8_t*>(values);
    const size_t got = m_source->ReadAt(m_dataOffset + m_consumed, bytes, static_cast<size_t>(wanted) * width);
    m_consumed += static_cast<uint32_t>(got);
    const auto delivered = static_cast<uint32_t>(got / width);
    const uint16_t tag = GetTag();
    const uint16_t bits = GetBits();
    // At width 2, value 3 is taken from bytes 6-7 and written to bytes 12-15, while the values
    // still to come lie below byte 6. Going forward, value 1 would be written over bytes 4-7
    // before value 2 had been read from them. Each slot is complete before it is stored, so value
    // 0 may overlap its own bytes.
    for (uint32_t i = delivered; i-- > 0;) {
        uint32_t slot = 0;
        // Lowest byte first. Bytes above the width stay zero; no sign is extended here.
        for (uint32_t k = 0; k < width; ++k)
            slot |= static_cast<uint32_t>(bytes[static_cast<size_t>(i) * width + k]) << (8 * k);
        values[i] = DecodeWaveSlot(slot, tag, bits);
    }
    return delivered;
}

// All or nothing: if Read delivers less than count, the local buffer is dropped and out stays
// empty, though m_consumed has moved on. out is emptied first so that every early return leaves it
// that way.
uint32_t CWaveFileReader::ReadAll(SampleBuffer& out, uint32_t max) {
    out.Reset();
    uint32_t count = 0;
    if (!m_format.empty()) {
        const uint32_t width = GetBytesPerValue();
        // Widths below 8 bits have no whole bytes per value: nothing to read.
        if (width == 0)
            return 0;
        count = std::min(max, (m_dataSize - m_consumed) / width);
    }
    if (!FitsWave(count))
        return 0;
    SampleBuffer buffer = SampleBuffer::Allocate(static_cast<int64_t>(count) * sizeof(float));
    if (!buffer || Read(buffer.GetFloats(), count) < count)
        return 0;
    out = std::move(buffer);
    return count;
}

// ---------------------------------------------------------------------------
// MP3

CMP3FileReader::CMP3FileReader() = default;

// Defined here for the same reason as the WAV reader's: the decoder and source types are
// incomplete in the header.
CMP3FileReader::~CMP3FileReader() = default;

// The path is used as given, without trimming.
bool CMP3FileReader::Open(const CString& path) {
    Close();
    if (path.IsEmpty())
        return false;
    m_source = FileByteSource::Open(ToNativePath(path));
    if (!m_source)
        return false;
    m_decoder = Mpg123Decoder::Create();
    if (!m_decoder) {
        Close();
        return false;
    }
    m_input.assign(kInputBytes, 0);
    m_pcm.assign(kPcmValues, 0);
    // The first step has to be a format, so an open reader always knows its rate and channels. A
    // file in which the decoder finds none is refused here.
    if (DecodeNext() != Step::Format) {
        Close();
        return false;
    }
    return true;
}

// m_channels and m_ended matter most for a later Open: zero channels is how DecodeNext knows the
// first format, and a set m_ended would stop it at once.
void CMP3FileReader::Close() {
    m_decoder.reset();
    m_source.reset();
    m_input.clear();
    m_input.shrink_to_fit();
    m_pcm.clear();
    m_pcm.shrink_to_fit();
    m_fileOffset = 0;
    m_pending = 0;
    m_sampleRate = 0;
    m_channels = 0;
    m_ended = false;
    m_pcmCount = 0;
    m_pcmIndex = 0;
}

// Overwrites m_input, so the previous piece must already have gone to the decoder. A 70000-byte
// file comes in as 32768, 32768 and 4464 bytes, then 0, which means the end.
bool CMP3FileReader::Refill() {
    const size_t got = m_source->ReadAt(m_fileOffset, m_input.data(), m_input.size());
    m_fileOffset += got;
    m_pending = static_cast<uint32_t>(got);
    return got > 0;
}

CMP3FileReader::Step CMP3FileReader::DecodeNext() {
    while (!m_ended) {
        size_t done = 0;
        // With nothing pending the decoder is called without input, to go on with what it already
        // holds. The very first call is of this kind and normally leads to Refill.
        const uint8_t* input = m_pending > 0 ? m_input.data() : nullptr;
        const Mpg123Decoder::Result result = m_decoder->Decode(input, m_pending, m_pcm.data(), m_pcm.size(), done);
        // Each piece is handed over once; left set, the same bytes would be decoded again on the
        // next turn.
        m_pending = 0;
        switch (result) {
            case Mpg123Decoder::Result::Output:
                // Output without any samples would give Read nothing to copy, so it is treated as
                // a request for more input.
                if (done > 0) {
                    m_pcmCount = static_cast<uint32_t>(done);
                    m_pcmIndex = 0;
                    return Step::Samples;
                }
                [[fallthrough]];
            case Mpg123Decoder::Result::NeedMore:
                if (!Refill())
                    m_ended = true;
                break;
            case Mpg123Decoder::Result::NewFormat: {
                long rate = 0;
                int channels = 0;
                if (!m_decoder->GetFormat(rate, channels) || channels < 1) {
                    m_ended = true;
                    break;
                }
                // Only the first format is reported. An identical one later in the stream is
                // passed over and decoding goes on.
                if (m_channels == 0) {
                    m_sampleRate = rate;
                    m_channels = channels;
                    return Step::Format;
                }
                // The samples are one interleaved stream: a change ends it.
                if (rate != m_sampleRate || channels != m_channels)
                    m_ended = true;
                break;
            }
            case Mpg123Decoder::Result::End:
            // An error ends the stream just as its regular end does; samples delivered before it
            // stand.
            case Mpg123Decoder::Result::Error:
                m_ended = true;
                break;
        }
    }
    return Step::End;
}

uint32_t CMP3FileReader::Read(float* values, uint32_t count) {
    if (!IsOpen() || values == nullptr)
        return 0;
    uint32_t delivered = 0;
    while (delivered < count) {
        // Samples left from the last decode are used up before the next one, which overwrites
        // m_pcm. If decodes yield 2304 values each, a request for 5000 takes 2304, 2304 and 392,
        // and leaves 1912 for the next call.
        if (m_pcmIndex >= m_pcmCount && DecodeNext() != Step::Samples)
            break;
        const uint32_t take = std::min(count - delivered, m_pcmCount - m_pcmIndex);
        // Scales 16-bit samples to floats: -32768 becomes exactly -1.0, and 32767 stays just below
        // 1.0.
        for (uint32_t k = 0; k < take; ++k)
            values[delivered + k] = static_cast<float>(m_pcm[m_pcmIndex + k]) * (1.0f / 32768.0f);
        delivered += take;
        m_pcmIndex += take;
    }
    return delivered;
}

// Decodes to the end of the stream whatever max says, in blocks, and joins
// them. A stream past the largest wave, or a joined buffer that cannot be
// had, gives nothing.
uint32_t CMP3FileReader::ReadAll(SampleBuffer& out, uint32_t /*max*/) {
    out.Reset();
    if (!IsOpen())
        return 0;
    std::vector<std::unique_ptr<float[]>> blocks;
    blocks.reserve(1024);
    uint64_t total = 0;
    for (;;) {
        // If a block cannot be had, decoding stops and what has been gathered so far is still
        // joined.
        std::unique_ptr<float[]> block(new (std::nothrow) float[kBlockValues]);
        if (!block)
            break;
        const uint32_t got = Read(block.get(), kBlockValues);
        if (got > 0) {
            blocks.push_back(std::move(block));
            total += got;
        }
        // Checked after every block, so an overlong stream stops early instead of filling memory
        // first.
        if (!FitsWave(total))
            return 0;
        // Read falls short only at the end of the stream. A length that is an exact multiple of
        // the block size takes one more turn, which gets 0.
        if (got < kBlockValues)
            break;
    }
    if (total == 0)
        return 0;
    SampleBuffer buffer = SampleBuffer::Allocate(static_cast<int64_t>(total * sizeof(float)));
    if (!buffer)
        return 0;
    uint64_t copied = 0;
    for (auto& block : blocks) {
        // The last block may be partly filled: 300000 values are copied as 262144 and 37856. Each
        // block is freed once copied, so memory use falls as the join proceeds.
        const uint64_t take = std::min<uint64_t>(kBlockValues, total - copied);
        std::memcpy(buffer.GetFloats() + copied, block.get(), take * sizeof(float));
        copied += take;
        block.reset();
    }
    out = std::move(buffer);
    return static_cast<uint32_t>(total);
}

// ---------------------------------------------------------------------------

// Any file that is no usable WAV is tried as MP3, whatever its extension.
std::unique_ptr<CAbstractAudioFileReader> OpenAudioFileReader(const CString& path) {
    auto wave = std::make_unique<CWaveFileReader>();
    if (wave->Open(path))
        return wave;
    // Lets go of the WAV reader before the same path is opened again.
    wave.reset();
    auto mp3 = std::make_unique<CMP3FileReader>();
    if (mp3->Open(path))
        return mp3;
    return nullptr;
}

}  // namespace AudioFile
