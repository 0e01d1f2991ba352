// Readers of WAV and MP3 files into interleaved float samples (full scale
// 1.0), and the factory that tries WAV first, then MP3. Counts are values:
// one sample of one channel. Every header field is outside input: no size
// a file states is allocated or read before it is checked against the bytes
// there. No exception leaves a reader. docs/audio-files.md has the rules.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/MemBlock.h"
#include "platform/mfc/String.h"

class ByteSource;
class Mpg123Decoder;

namespace AudioFile {

class CAbstractAudioFileReader {
public:
    virtual ~CAbstractAudioFileReader() = default;
    virtual bool Open(const CString& path) = 0;
    virtual bool IsOpen() = 0;
    virtual void Close() = 0;
    // Values delivered.
    virtual uint32_t Read(float* values, uint32_t count) = 0;
    // Every value left, up to max, in a fresh aligned buffer; out is left
    // empty when none could be had.
    virtual uint32_t ReadAll(SampleBuffer& out, uint32_t max) = 0;
    virtual int GetChannels() { return 2; }
    virtual int GetSampleRate() { return 44100; }
};

// WAV files of format tag 1 (PCM) or 3 (float), chunks in any order; a name
// that is no usable file is looked up among the wave resources
// (platform/audio/WaveResources.h).
class CWaveFileReader : public CAbstractAudioFileReader {
public:
    CWaveFileReader();
    ~CWaveFileReader() override;

    bool Open(const CString& path) override;
    bool IsOpen() override { return m_source != nullptr; }
    void Close() override;
    uint32_t Read(float* values, uint32_t count) override;
    uint32_t ReadAll(SampleBuffer& out, uint32_t max) override;
    int GetChannels() override;
    int GetSampleRate() override;

    uint32_t GetDataSize() const { return m_dataSize; }

private:
    bool OpenSource(const CString& path);
    bool ReadHeader();
    uint16_t GetTag() const;
    uint16_t GetBits() const;
    // Bytes per stored value; 0 for widths below 8 bits.
    uint32_t GetBytesPerValue() const;

    CString m_path;
    std::vector<uint8_t> m_resourceCopy;
    std::unique_ptr<ByteSource> m_source;
    std::vector<uint8_t> m_format;
    uint64_t m_dataOffset = 0;
    uint32_t m_dataSize = 0;
    uint32_t m_consumed = 0;
};

// MPEG audio through libmpg123 (platform/audio/Mpg123Decoder.h).
class CMP3FileReader : public CAbstractAudioFileReader {
public:
    static constexpr uint32_t kInputBytes = 32768;
    static constexpr uint32_t kBlockValues = 262144;

    CMP3FileReader();
    ~CMP3FileReader() override;

    bool Open(const CString& path) override;
    bool IsOpen() override { return m_decoder != nullptr; }
    void Close() override;
    uint32_t Read(float* values, uint32_t count) override;
    uint32_t ReadAll(SampleBuffer& out, uint32_t max) override;
    int GetChannels() override { return m_channels > 0 ? m_channels : 2; }
    int GetSampleRate() override { return m_sampleRate > 0 ? static_cast<int>(m_sampleRate) : 44100; }

private:
    enum class Step { Samples,
                      Format,
                      End };
    bool Refill();
    // Decodes until samples or a format arrive, or the stream ends.
    Step DecodeNext();

    std::unique_ptr<ByteSource> m_source;
    std::unique_ptr<Mpg123Decoder> m_decoder;
    std::vector<uint8_t> m_input;
    uint64_t m_fileOffset = 0;
    // Input to hand to the decoder at its next call.
    uint32_t m_pending = 0;
    long m_sampleRate = 0;
    int m_channels = 0;
    bool m_ended = false;
    std::vector<int16_t> m_pcm;
    uint32_t m_pcmCount = 0;
    uint32_t m_pcmIndex = 0;
};

// An open reader for the file, or null.
std::unique_ptr<CAbstractAudioFileReader> OpenAudioFileReader(const CString& path);

}  // namespace AudioFile
