// Writes interleaved float samples as a WAV file in one of five sample
// formats (platform/audio/WaveSamples.h). The file is made beside its target
// and replaces it only at a Close after which every write succeeded: a
// failure leaves the old file as it was.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/mfc/String.h"

class RiffFileWriter;

class CWaveFileWriter {
public:
    CWaveFileWriter();
    // Closes an open file, as Close does.
    virtual ~CWaveFileWriter();
    CWaveFileWriter(const CWaveFileWriter&) = delete;
    CWaveFileWriter& operator=(const CWaveFileWriter&) = delete;

    // Writes the header; false when the file cannot be made. A code outside
    // 0..4 writes a format record of zeros, and every Write then fails.
    bool Open(const CString& path, int formatCode, int sampleRate, int channels);
    // False when not open, for no values, for an unknown code, when the file
    // would pass 4 GiB or a write fails; the file is then dropped at Close.
    bool Write(const float* values, uint32_t count);
    // Fixes the chunk sizes and puts the file in place; true when it is
    // there. After a failed Write it drops the file instead.
    bool Close();
    bool IsOpen() const { return m_file != nullptr; }

private:
    CString m_path;
    int m_formatCode = 1;
    int m_sampleRate = 44100;
    int m_channels = 2;
    std::unique_ptr<RiffFileWriter> m_file;
    bool m_failed = false;
};
