/*
 * Turns the bytes of a RIFF WAVE file into planar float samples and back. Reading walks the chunks
 * in file order: the format chunk is parsed into a Format, which is checked once the data chunk is
 * reached, and the interleaved samples are then decoded into one vector per channel. Writing
 * checks the channels, works out the sizes first, then appends header and interleaved samples to a
 * single buffer. Both directions share the sample widths and the channel limit, and refuse what
 * they cannot handle by throwing WavError.
 */
#include "platform/audio/WavFile.h"

#include "platform/audio/ByteSource.h"
#include "platform/audio/RiffChunks.h"
#include "platform/win/UserFile.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// Bounds the vectors allocated on the word of a header, and keeps the block size within its 16-bit
// field: 1024 channels of 4 bytes make 4096.
constexpr uint32_t kMaxChannels = 1024;

uint16_t Read16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Appends the low 16 bits, low byte first, and ignores the rest.
void Put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// The tag must have four characters; its terminator is not written.
void PutTag(std::vector<uint8_t>& out, const char* tag) {
    out.insert(out.end(), tag, tag + 4);
}

struct Format {
    uint16_t tag = 0;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bits = 0;
};

// Reads at fixed offsets up to the declared size, so the caller must make sure that many bytes are
// there. The byte rate at offset 8 is skipped.
Format ParseFormat(const uint8_t* p, uint32_t size) {
    if (size < 16)
        throw WavError("format chunk too short");
    Format format;
    format.tag = Read16(p);
    format.channels = Read16(p + 2);
    format.sampleRate = RiffRead32(p + 4);
    format.blockAlign = Read16(p + 12);
    format.bits = Read16(p + 14);
    if (format.tag == kFormatExtensible) {
        // The sub-format's first two bytes repeat the plain format tag.
        if (size < 40)
            throw WavError("extensible format chunk too short");
        // Only the tag is replaced. The count of valid bits is not looked at, so 24 valid bits in
        // a 32-bit container are read as 32-bit PCM.
        format.tag = Read16(p + 24);
    }
    return format;
}

// Tag and width must match together: 8-bit PCM and 64-bit float both end in the throw.
WavSampleFormat SampleFormatOf(const Format& format) {
    if (format.tag == kFormatFloat && format.bits == 32)
        return WavSampleFormat::Float32;
    if (format.tag == kFormatPcm && format.bits == 16)
        return WavSampleFormat::Pcm16;
    if (format.tag == kFormatPcm && format.bits == 24)
        return WavSampleFormat::Pcm24;
    if (format.tag == kFormatPcm && format.bits == 32)
        return WavSampleFormat::Pcm32;
    throw WavError("unsupported sample format (tag " + std::to_string(format.tag) + ", " +
                   std::to_string(format.bits) + " bits)");
}

size_t BytesPerSample(WavSampleFormat format) {
    switch (format) {
        case WavSampleFormat::Pcm16:
            return 2;
        case WavSampleFormat::Pcm24:
            return 3;
        case WavSampleFormat::Pcm32:
        case WavSampleFormat::Float32:
            return 4;
    }
    return 4;
}

// Integers are divided by half their range, so the lowest value gives exactly -1 and 16-bit 0x4000
// gives 0.5.
float DecodeSample(const uint8_t* p, WavSampleFormat format) {
    switch (format) {
        case WavSampleFormat::Pcm16:
            return static_cast<float>(static_cast<int16_t>(Read16(p))) / 32768.0f;
        case WavSampleFormat::Pcm24: {
            const uint32_t raw = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                 (static_cast<uint32_t>(p[2]) << 16);
            // Moves the 24-bit sign into bit 31, then shifts back to spread it: 0xFFFFFF becomes
            // 0xFFFFFF00, which is -256, and then -1.
            const int32_t value = static_cast<int32_t>(raw << 8) >> 8;
            return static_cast<float>(value) / 8388608.0f;
        }
        case WavSampleFormat::Pcm32:
            return static_cast<float>(static_cast<double>(static_cast<int32_t>(RiffRead32(p))) / 2147483648.0);
        case WavSampleFormat::Float32: {
            // The bit pattern is kept, so values beyond +/-1 and NaN pass through unchanged.
            const uint32_t bits = RiffRead32(p);
            float value;
            std::memcpy(&value, &bits, sizeof value);
            return value;
        }
    }
    return 0;
}

// Rounds to the nearest integer step and saturates; NaN becomes silence.
int64_t Quantize(float sample, double scale, int64_t lowest, int64_t highest) {
    // NaN fails both range comparisons below and would reach the integer cast, which is undefined
    // for it.
    if (std::isnan(sample))
        return 0;
    const double value = std::nearbyint(static_cast<double>(sample) * scale);
    // The limits are applied before the cast, since infinities and huge values do not fit an
    // int64_t. At 16 bits a sample of 1.0 scales to 32768 and is held to 32767.
    if (value <= static_cast<double>(lowest))
        return lowest;
    if (value >= static_cast<double>(highest))
        return highest;
    return static_cast<int64_t>(value);
}

// Uses the same scales as DecodeSample, so 16-bit and 24-bit samples survive a read and a write
// exactly; 32-bit ones may lose low bits in the float between.
void EncodeSample(std::vector<uint8_t>& out, float sample, WavSampleFormat format) {
    switch (format) {
        case WavSampleFormat::Pcm16:
            // The conversion to unsigned wraps, which gives the two's complement pattern: -1
            // becomes 0xFFFF after the mask.
            Put16(out, static_cast<uint32_t>(Quantize(sample, 32768.0, -32768, 32767)) & 0xFFFF);
            return;
        case WavSampleFormat::Pcm24: {
            const uint32_t value = static_cast<uint32_t>(Quantize(sample, 8388608.0, -8388608, 8388607));
            out.push_back(static_cast<uint8_t>(value));
            out.push_back(static_cast<uint8_t>(value >> 8));
            out.push_back(static_cast<uint8_t>(value >> 16));
            return;
        }
        case WavSampleFormat::Pcm32:
            Put32(out, static_cast<uint32_t>(Quantize(sample, 2147483648.0, INT32_MIN, INT32_MAX)));
            return;
        case WavSampleFormat::Float32: {
            uint32_t bits;
            std::memcpy(&bits, &sample, sizeof bits);
            Put32(out, bits);
            return;
        }
    }
}

}  // namespace

// Returns at the first data chunk, so chunks after it are not read. If several format chunks come
// before it, the last one counts.
WavAudio ReadWav(const uint8_t* data, size_t size) {
    MemoryByteSource source({data, size});
    RiffReader riff(source);
    if (!riff.Begin("WAVE"))
        throw WavError("not a RIFF WAVE file");
    bool haveFormat = false;
    Format format;
    RiffChunk chunk;
    while (riff.Next(chunk)) {
        const uint8_t* body = data + chunk.offset;
        if (chunk.Is("fmt ")) {
            // ParseFormat goes by the declared size, so a chunk cut short by the end of the bytes
            // has to be refused here.
            if (chunk.size > chunk.present)
                throw WavError("format chunk truncated");
            format = ParseFormat(body, chunk.size);
            haveFormat = true;
        } else if (chunk.Is("data")) {
            if (!haveFormat)
                throw WavError("data chunk before format chunk");
            const WavSampleFormat sampleFormat = SampleFormatOf(format);
            const size_t sampleBytes = BytesPerSample(sampleFormat);
            if (format.channels == 0 || format.channels > kMaxChannels)
                throw WavError("bad channel count " + std::to_string(format.channels));
            if (format.sampleRate == 0)
                throw WavError("sample rate 0");
            // With at least one channel and two bytes per sample, a matching block size cannot be
            // zero, so the division below is defined. It also makes the decoding loop consume
            // exactly one block per frame: 16-bit stereo needs 4.
            if (format.blockAlign != format.channels * sampleBytes)
                throw WavError("block alignment does not match the format");
            // A data chunk that runs past the end is cut to whole frames.
            const size_t frames = static_cast<size_t>(chunk.present) / format.blockAlign;
            WavAudio audio;
            audio.sampleRate = format.sampleRate;
            audio.format = sampleFormat;
            audio.channels.assign(format.channels, std::vector<float>(frames));
            const uint8_t* p = body;
            for (size_t frame = 0; frame < frames; ++frame) {
                // Samples of one frame lie side by side in channel order, so p moves on by one
                // sample per channel.
                for (auto& channel : audio.channels) {
                    channel[frame] = DecodeSample(p, sampleFormat);
                    p += sampleBytes;
                }
            }
            return audio;
        }
    }
    throw WavError(haveFormat ? "no data chunk" : "no format chunk");
}

WavAudio ReadWavFile(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadUserFile(path);
    return ReadWav(bytes.data(), bytes.size());
}

std::vector<uint8_t> WriteWav(const WavAudio& audio) {
    const size_t channelCount = audio.channels.size();
    if (channelCount == 0 || channelCount > kMaxChannels)
        throw WavError("bad channel count " + std::to_string(channelCount));
    const size_t frames = audio.FrameCount();
    // The writing loop indexes each channel by the first one's length; a shorter channel would be
    // read past its end.
    for (const auto& channel : audio.channels) {
        if (channel.size() != frames)
            throw WavError("channels of different lengths");
    }
    const size_t sampleBytes = BytesPerSample(audio.format);
    const size_t blockAlign = channelCount * sampleBytes;
    const size_t dataBytes = frames * blockAlign;
    // The margin leaves room for header and pad byte in the 32-bit RIFF size: at most 58 - 8 + 1 =
    // 51 bytes come on top of the data.
    if (dataBytes > 0xFFFFFFFFu - 64)
        throw WavError("too long for a WAVE file");
    const bool isFloat = audio.format == WavSampleFormat::Float32;

    // Formats other than PCM carry the extension size and a fact chunk.
    const size_t formatBytes = isFloat ? 18 : 16;
    const size_t factBytes = isFloat ? 12 : 0;
    // RIFF header, format chunk, optional fact chunk and data chunk header: 44 bytes for PCM, 58
    // for float.
    const size_t headerBytes = 12 + 8 + formatBytes + factBytes + 8;

    std::vector<uint8_t> out;
    out.reserve(headerBytes + dataBytes + 1);
    PutTag(out, "RIFF");
    // Leaves out the tag and this size field but counts the pad byte: one mono 24-bit frame gives
    // 44 - 8 + 3 + 1 = 40.
    Put32(out, static_cast<uint32_t>(headerBytes - 8 + dataBytes + (dataBytes & 1)));
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    Put32(out, static_cast<uint32_t>(formatBytes));
    Put16(out, isFloat ? kFormatFloat : kFormatPcm);
    Put16(out, static_cast<uint32_t>(channelCount));
    Put32(out, audio.sampleRate);
    Put32(out, static_cast<uint32_t>(audio.sampleRate * blockAlign));
    Put16(out, static_cast<uint32_t>(blockAlign));
    Put16(out, static_cast<uint32_t>(sampleBytes * 8));
    if (isFloat) {
        // An extension size of 0; the fact chunk after it holds the frame count per channel.
        Put16(out, 0);
        PutTag(out, "fact");
        Put32(out, 4);
        Put32(out, static_cast<uint32_t>(frames));
    }
    PutTag(out, "data");
    Put32(out, static_cast<uint32_t>(dataBytes));
    for (size_t frame = 0; frame < frames; ++frame) {
        for (const auto& channel : audio.channels)
            EncodeSample(out, channel[frame], audio.format);
    }
    // RIFF chunks start at even offsets. The pad byte is not part of the data chunk's own size.
    if (dataBytes & 1)
        out.push_back(0);
    return out;
}

// The bytes are built before the file is touched, so a WavError leaves an existing file as it was.
void WriteWavFile(const std::string& path, const WavAudio& audio) {
    WriteUserFile(path, WriteWav(audio));
}

// The match is exact, case included; format keeps its value when nothing matches.
bool ParseWavSampleFormat(const std::string& text, WavSampleFormat& format) {
    struct Name {
        const char* text;
        WavSampleFormat format;
    };
    static const Name kNames[] = {{"f32", WavSampleFormat::Float32},
                                  {"s16", WavSampleFormat::Pcm16},
                                  {"s24", WavSampleFormat::Pcm24},
                                  {"s32", WavSampleFormat::Pcm32}};
    for (const Name& name : kNames) {
        if (text == name.text) {
            format = name.format;
            return true;
        }
    }
    return false;
}
