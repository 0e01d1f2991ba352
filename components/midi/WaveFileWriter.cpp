/*
 * Streams float samples into a RIFF file whose format record is written first and whose data chunk
 * stays open between calls. Open starts the file, Write encodes into the data chunk, and Close
 * commits unless a write has failed. Exceptions from the file layer are turned into false results
 * here, and m_failed carries a write failure forward to Close.
 */
#include "components/midi/WaveFileWriter.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "platform/audio/RiffChunks.h"
#include "platform/audio/WaveSamples.h"
#include "platform/win/FileSystem.h"
#include "platform/win/UserFile.h"

namespace {

// Low byte first, as RIFF requires; bits above the low 16 are dropped.
void Put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// The "fmt " record: 16 bytes, 18 with the extension size for floats.
std::vector<uint8_t> FormatRecord(int code, int sampleRate, int channels) {
    WaveCode format{0, 0};
    const bool known = GetWaveCode(code, format);
    // Bytes for one sample of every channel: 16-bit stereo gives 2 * 16 / 8 = 4, and at 44100 Hz
    // the byte rate below is 176400.
    const uint32_t blockAlign = static_cast<uint32_t>(channels) * format.bits / 8;
    std::vector<uint8_t> record;
    Put16(record, format.tag);
    Put16(record, static_cast<uint32_t>(channels));
    Put32(record, static_cast<uint32_t>(sampleRate));
    Put32(record, static_cast<uint32_t>(sampleRate) * blockAlign);
    Put16(record, blockAlign);
    Put16(record, format.bits);
    if (known && format.tag == kWaveTagFloat)
        Put16(record, 0);
    return record;
}

}  // namespace

CWaveFileWriter::CWaveFileWriter() = default;

CWaveFileWriter::~CWaveFileWriter() {
    Close();
}

bool CWaveFileWriter::Open(const CString& path, int formatCode, int sampleRate, int channels) {
    // A file still open is finished first, under its own m_failed, before that flag is reset for
    // the new one.
    Close();
    m_path = path;
    m_path.Trim();
    m_formatCode = formatCode;
    m_sampleRate = sampleRate;
    m_channels = channels;
    m_failed = false;
    try {
        // Held locally until the header is written, so an exception leaves m_file null and IsOpen
        // false.
        auto file = std::make_unique<RiffFileWriter>(ToNativePath(m_path), "WAVE");
        const std::vector<uint8_t> record = FormatRecord(formatCode, sampleRate, channels);
        file->WriteChunk("fmt ", record.data(), static_cast<uint32_t>(record.size()));
        file->BeginChunk("data");
        m_file = std::move(file);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool CWaveFileWriter::Write(const float* values, uint32_t count) {
    WaveCode format{0, 0};
    if (!m_file)
        return false;
    if (count == 0 || values == nullptr || !GetWaveCode(m_formatCode, format)) {
        // The flag lasts until the next Open: later writes may succeed and return true, yet Close
        // will still not commit.
        m_failed = true;
        return false;
    }
    try {
        const size_t bytes = static_cast<size_t>(count) * (format.bits / 8);
        if (format.tag == kWaveTagFloat) {
            m_file->Write(values, bytes);
        } else {
            // Packed a piece at a time, so a long wave needs no second copy.
            constexpr uint32_t kPiece = 16384;
            std::vector<uint8_t> packed(static_cast<size_t>(kPiece) * sizeof(float));
            for (uint32_t done = 0; done < count;) {
                // The last piece may be shorter: 40000 values go out as 16384, 16384 and 7232.
                const uint32_t take = std::min(kPiece, count - done);
                EncodeWaveSamples(m_formatCode, values + done, take, packed.data());
                m_file->Write(packed.data(), static_cast<size_t>(take) * (format.bits / 8));
                done += take;
            }
        }
        return true;
    } catch (const std::exception&) {
        m_failed = true;
        return false;
    }
}

bool CWaveFileWriter::Close() {
    if (!m_file)
        return false;
    // Taking the writer out first leaves the object closed on every path, including a failed
    // commit, so a second Close returns false.
    std::unique_ptr<RiffFileWriter> file = std::move(m_file);
    if (m_failed)
        return false;
    try {
        file->Commit();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
