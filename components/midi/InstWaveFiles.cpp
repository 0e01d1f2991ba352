/*
 * Loads audio files into float buffers, keeps them singly or in an array of slots, and writes a
 * buffer back to disk as a .wav file. Each component is driven by triggers: L2R_TriggerId chooses
 * an action by pin, and the action pulls its parameters from the other inputs. The two loading
 * components then update their members and trigger outputs, whose values are answered by the R2L
 * getters, so members must be set before the triggers go out. New waves are built in locals and
 * installed only when complete, while the replaced memory is handed to a RetiredMemory.
 * LoadBinData and SaveBinData of a component must agree on field order.
 */
#include "components/midi/InstWaveFiles.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

#include "base/FileUtilities.h"
#include "base/ParsePath.h"
#include "components/midi/AudioFileReaders.h"
#include "components/midi/WaveFileWriter.h"
#include "components/values/FloatLists.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "engine/Synth.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/Exceptions.h"

namespace {

// Array data from version 85 on starts with the channel mode, and from 88 on each slot also
// carries its rate and length. Older data gets stereo and a length worked out from the value
// count.
constexpr short kStoredModeVersion = 85;
constexpr short kStoredRatesVersion = 88;

// A file read whole: its samples, channels and rate.
struct FileWave {
    SampleBuffer buffer;
    // Counts floats over all channels, not frames: 100 stereo frames are 200 values.
    uint32_t values = 0;
    int32_t channels = 0;
    int32_t sampleRate = 0;
};

// Separates a file that could not be opened from one that opened but gave nothing usable. LoadOne
// treats both alike and goes on only with Read.
enum class ReadResult { NotOpened,
                        NoSamples,
                        Read };

// Files are read outside the stream lock. A reader that reports no channel
// gives no samples: every conversion divides by the channel count.
ReadResult ReadWaveFile(const CString& path, FileWave& wave) {
    std::unique_ptr<AudioFile::CAbstractAudioFileReader> reader = AudioFile::OpenAudioFileReader(path);
    if (!reader)
        return ReadResult::NotOpened;
    wave.sampleRate = reader->GetSampleRate();
    wave.channels = reader->GetChannels();
    wave.values = reader->ReadAll(wave.buffer, 0xFFFFFFFFu);
    reader->Close();
    // The channel count is checked here so that ToLayout can divide by it without a test of its
    // own.
    if (!wave.buffer || wave.channels < 1)
        return ReadResult::NoSamples;
    return ReadResult::Read;
}

// Widened to 64 bits before the multiplication: 600,000,000 values make 2,400,000,000 bytes, which
// a 32-bit int cannot hold.
int64_t Bytes(int64_t values) {
    return values * static_cast<int64_t>(sizeof(float));
}

// A wave over a buffer that is already filled.
OwnedMem Wrap(SampleBuffer buffer, int64_t values, int32_t channels) {
    OwnedMem mem;
    // The data pointer is taken before the buffer is moved on the next line. Block and buffer then
    // travel together in one OwnedMem, and both have to be installed or retired together.
    mem.block = std::make_unique<MemBlock>(buffer.GetData(), static_cast<int32_t>(Bytes(values)), channels);
    mem.buffer = std::move(buffer);
    return mem;
}

// frames x target values made from frames x source ones, each target frame
// from its source frame.
template <typename MakeFrame>
OwnedMem Reshape(const float* source, int64_t frames, int32_t sourceChannels, int32_t targetChannels,
                 MakeFrame makeFrame) {
    // Without memory the result has no block, and callers test for that before they touch any
    // stored state.
    OwnedMem mem = MakeMem(Bytes(frames * targetChannels), targetChannels);
    if (!mem.block)
        return mem;
    float* target = mem.buffer.GetFloats();
    // Both sides advance by whole frames of their own width. From stereo to mono, frame 3 reads
    // from source value 6 and writes target value 3.
    for (int64_t frame = 0; frame < frames; ++frame)
        makeFrame(source + frame * sourceChannels, target + frame * targetChannels);
    return mem;
}

// Frames of c values in the array's layout: mono the scaled sum, stereo
// from mono each value twice, stereo from more channels the first two.
OwnedMem ToLayout(FileWave& wave, int32_t mode) {
    const int32_t c = wave.channels;
    // A file already in the wanted layout gives up its buffer without a conversion, so wave.buffer
    // must not be used after this call.
    if (c == mode)
        return Wrap(std::move(wave.buffer), wave.values, mode);
    // The division drops an incomplete last frame: 1001 values in 2 channels give 500 frames.
    const int64_t frames = wave.values / static_cast<uint32_t>(c);
    const float* source = wave.buffer.GetFloats();
    if (mode == 1) {
        // Scaling by 1/c makes the sum an average, so four channels that all hold 0.5 give 0.5 and
        // not 2.0.
        const float scale = 1.0f / static_cast<float>(c);
        return Reshape(source, frames, c, 1, [c, scale](const float* in, float* out) {
            float sum = 0.0f;
            for (int32_t k = 0; k < c; ++k)
                sum += in[k];
            out[0] = sum * scale;
        });
    }
    if (c == 1)
        return Reshape(source, frames, 1, 2, [](const float* in, float* out) { out[0] = out[1] = in[0]; });
    return Reshape(source, frames, c, 2, [](const float* in, float* out) {
        out[0] = in[0];
        out[1] = in[1];
    });
}

// The sign is tested first because a negative count cast to unsigned would become huge. Checking
// against the bytes left stops a damaged count before it leads to a large allocation.
void RequireBytes(CArchive& ar, int64_t count) {
    if (count < 0 || static_cast<uint64_t>(count) > ar.GetBytesLeft())
        AfxThrowArchiveException(CArchiveException::endOfFile, ar.m_strFileName);
}

void ReadSamples(CArchive& ar, OwnedMem& wave, int64_t values) {
    const int64_t bytes = Bytes(values);
    // A short read throws, so a partly filled wave never reaches a component's members.
    if (ar.Read(wave.buffer.GetData(), static_cast<UINT>(bytes)) != static_cast<UINT>(bytes))
        AfxThrowArchiveException(CArchiveException::endOfFile, ar.m_strFileName);
}

// A stored wave of `values` floats, checked against the bytes left first.
OwnedMem LoadWave(CArchive& ar, int32_t values, int32_t channels, int64_t bytesAfter) {
    // A negative count is reported as a bad index, apart from the end-of-file error for data that
    // is too short.
    if (values < 0)
        AfxThrowArchiveException(CArchiveException::badIndex, ar.m_strFileName);
    // bytesAfter covers fields that must follow the samples. For an array slot of 1000 values with
    // rate and length behind it, 4000 + 8 bytes must be left.
    RequireBytes(ar, Bytes(values) + bytesAfter);
    OwnedMem wave = MakeMem(Bytes(values), channels);
    if (!wave.block)
        AfxThrowMemoryException();
    ReadSamples(ar, wave, values);
    return wave;
}

}  // namespace

// Turns the text of a file name input into the path to open. Without an engine there is no
// document folder to resolve against, so the parsed path is returned as it stands.
CString ResolveAudioFileName(CInst& owner, const CString& text) {
    CParsePath path(text);
    CSynth* engine = owner.GetSynth();
    if (engine == nullptr)
        return path.GetPath();
    const CString folder = engine->GetDocumentFolder();
    if (path.IsRelative())
        path.SetPath(path.MakeAbsolute(folder));
    // Tested after the relative case, so it catches only a path that still has no folder; the bare
    // file name is then placed in the document folder.
    if (path.GetFolder().IsEmpty())
        path.SetPath(folder + "\\" + path.GetFileName());
    return path.GetPath();
}

// ---------------------------------------------------------------------------
// Loader

namespace {

// The values are indexes into m_inputs and the pin numbers compared in L2R_TriggerId, so they have
// to match the order of the component's inputs.
enum LoaderPin : int {
    kWaveFilesFileNamePin = 0,
    kWaveFilesLoadPin = 1,
    kWaveFilesClearPin = 2,
    kSelectPin = 3,
};

enum LoaderOutput : int {
    kWaveOutput = 0,
    kRateOutput = 1,
    kChannelsOutput = 2,
    kLengthOutput = 3,
    kStatusOutput = 4,
};

}  // namespace

CInstWaveLoad::CInstWaveLoad(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y) {
    QueueInitAfterLoad();
}

// A stored channel count below 1 with samples reads as mono.
void CInstWaveLoad::LoadBinData(CArchive& ar, short) {
    int32_t sampleRate = 0;
    int32_t channels = 0;
    int32_t values = 0;
    ArchiveReadInt32(ar, sampleRate);
    ArchiveReadInt32(ar, channels);
    ArchiveReadInt32(ar, values);
    OwnedMem wave;
    // Zero values means no sample bytes follow. A negative count also enters here and is turned
    // down by LoadWave.
    if (values != 0) {
        channels = std::max(channels, 1);
        wave = LoadWave(ar, values, channels, 0);
    }
    // Members change only after all reads have succeeded; an archive exception above leaves the
    // previous wave and its figures in place.
    m_sampleRate = sampleRate;
    m_channels = channels;
    m_valueCount = values;
    m_status = values == 0 ? kEmpty : kLoaded;
    RetiredMemory retired(*this);
    ReplaceMem(m_wave, std::move(wave), retired);
}

void CInstWaveLoad::SaveBinData(CArchive& ar) {
    // Without a block the count is written as 0, whatever m_valueCount says, so that LoadBinData
    // does not look for samples that were not written.
    const int32_t values = m_wave.block ? m_valueCount : 0;
    ArchiveWriteInt32(ar, m_sampleRate);
    ArchiveWriteInt32(ar, m_channels);
    ArchiveWriteInt32(ar, values);
    if (values > 0)
        ar.Write(m_wave.buffer.GetData(), static_cast<UINT>(Bytes(values)));
}

void CInstWaveLoad::OnInit() {
    m_outputs[kWaveOutput]->SendTrigger(NewTriggerId());
}

// Lends the block; m_wave keeps ownership. The result is null while no wave is held.
MemBlock* CInstWaveLoad::R2L_GetMem(uint32_t, int) {
    return m_wave.block.get();
}

int32_t CInstWaveLoad::R2L_GetInt(uint32_t, int pin) {
    switch (pin) {
        case kRateOutput:
            return m_sampleRate;
        case kChannelsOutput:
            return m_channels;
        case kLengthOutput:
            // Length is in frames: 88200 values in 2 channels give 44100. The test for 0 avoids a
            // division by zero after Clear, which sets the channel count to 0.
            return m_channels == 0 ? 0 : m_valueCount / m_channels;
        case kStatusOutput:
            return m_status;
        default:
            return 0;
    }
}

// The file name and select inputs start nothing by themselves; Load pulls them when its own pin is
// triggered.
void CInstWaveLoad::L2R_TriggerId(uint32_t id, int pin) {
    if (pin == kWaveFilesLoadPin)
        Load(id);
    else if (pin == kWaveFilesClearPin)
        Clear(id);
}

// The trigger carries no status itself. R2L_GetInt answers it from m_status, so callers set
// m_status before they call this.
void CInstWaveLoad::SendStatus() {
    m_outputs[kStatusOutput]->SendTrigger(NewTriggerId());
}

// A file that does not open, or gives no samples, leaves the wave as it was.
void CInstWaveLoad::Load(uint32_t id) {
    const CString path = ResolveAudioFileName(*this, m_inputs[kWaveFilesFileNamePin]->GetString(id));
    FileWave file;
    std::unique_ptr<AudioFile::CAbstractAudioFileReader> reader = AudioFile::OpenAudioFileReader(path);
    if (!reader) {
        m_status = kNotOpened;
        SendStatus();
        return;
    }
    // Sent before the samples are read, so one Load that opens its file reports twice: loading
    // first, then the outcome.
    m_status = kLoading;
    SendStatus();
    file.sampleRate = reader->GetSampleRate();
    file.channels = reader->GetChannels();
    file.values = reader->ReadAll(file.buffer, 0xFFFFFFFFu);
    // The reader is destroyed before the conversion, so it does not live on through the rest of
    // the method.
    reader.reset();
    if (!file.buffer || file.channels < 1) {
        m_status = kNoSamples;
        SendStatus();
        return;
    }
    const int32_t select = m_inputs[kSelectPin]->GetInt(id);
    const int32_t c = file.channels;
    OwnedMem wave;
    int32_t values = static_cast<int32_t>(file.values);
    int32_t channels = c;
    // For a file with 4 channels, select 3 extracts channel index 2, any negative value averages
    // all four, and 0 or 5 keeps the file's own layout. A mono file skips this whatever select
    // says.
    if (c > 1 && select != 0 && select <= c) {
        const int64_t frames = file.values / static_cast<uint32_t>(c);
        if (select > 0) {
            const int32_t channel = select - 1;
            wave = Reshape(file.buffer.GetFloats(), frames, c, 1,
                           [channel](const float* in, float* out) { out[0] = in[channel]; });
        } else {
            wave = Reshape(file.buffer.GetFloats(), frames, c, 1, [c](const float* in, float* out) {
                float sum = 0.0f;
                for (int32_t k = 0; k < c; ++k)
                    sum += in[k];
                out[0] = sum / static_cast<float>(c);
            });
        }
        // A conversion that gets no memory is reported with the same status as a file without
        // samples, and the old wave stays.
        if (!wave.block) {
            m_status = kNoSamples;
            SendStatus();
            return;
        }
        // One value is left per frame, so the value count drops to the frame count and the channel
        // count to 1.
        values = static_cast<int32_t>(frames);
        channels = 1;
    } else {
        wave = Wrap(std::move(file.buffer), values, c);
    }
    {
        // The wave and its three figures are replaced before the first trigger, so a receiver that
        // queries back gets values that belong together. The four outputs share one id, and
        // retired ends with this block, before the final status is sent.
        RetiredMemory retired(*this);
        ReplaceMem(m_wave, std::move(wave), retired);
        m_valueCount = values;
        m_channels = channels;
        m_sampleRate = file.sampleRate;
        const uint32_t send = NextTriggerId(id);
        for (int output : {kWaveOutput, kRateOutput, kChannelsOutput, kLengthOutput})
            m_outputs[output]->SendTrigger(send);
    }
    m_status = kLoaded;
    SendStatus();
}

void CInstWaveLoad::Clear(uint32_t id) {
    {
        RetiredMemory retired(*this);
        // An empty OwnedMem takes the place of the wave, so R2L_GetMem answers null by the time
        // the outputs are triggered.
        ReplaceMem(m_wave, OwnedMem{}, retired);
        m_sampleRate = 0;
        m_channels = 0;
        m_valueCount = 0;
        const uint32_t send = NextTriggerId(id);
        for (int output : {kWaveOutput, kRateOutput, kChannelsOutput, kLengthOutput})
            m_outputs[output]->SendTrigger(send);
    }
    m_status = kEmpty;
    SendStatus();
}

// ---------------------------------------------------------------------------
// Wave file array

namespace {

enum ArrayPin : int {
    kSizePin = 0,
    kSetSizePin = 1,
    kClearOnePin = 2,
    kIndexPin = 3,
    kArrayFileNamePin = 4,
    kArrayLoadPin = 5,
    kMonoPin = 6,
    kClearAllPin = 7,
    kNoStorePin = 8,
};

enum ArrayOutput : int {
    kWavesOutput = 0,
    kRatesOutput = 1,
    kLengthsOutput = 2,
    kModeOutput = 3,
};

}  // namespace

// Adds one entry to each of the four parallel vectors, which must stay equally long because a slot
// is one index into all of them. An empty OwnedMem makes an empty slot with a null wave.
void CInstWaveFileArray::Slots::Append(OwnedMem wave, int32_t sampleRate, int32_t length) {
    // The place is made first and the block released into it afterwards. If push_back throws, the
    // unique_ptr still owns the block; releasing it as the argument could lose it.
    waves.push_back(nullptr);
    waves.back() = wave.block.release();
    buffers.push_back(std::move(wave.buffer));
    sampleRates.push_back(sampleRate);
    lengths.push_back(length);
}

// Exchanges all four vectors so that they stay in step. No samples are copied.
void CInstWaveFileArray::Slots::Swap(Slots& other) {
    waves.swap(other.waves);
    buffers.swap(other.buffers);
    sampleRates.swap(other.sampleRates);
    lengths.swap(other.lengths);
}

CInstWaveFileArray::CInstWaveFileArray(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y) {
    QueueInitAfterLoad();
}

// Counts are checked against the bytes left before anything is allocated; a
// channel mode other than mono or stereo is no stored array.
void CInstWaveFileArray::LoadBinData(CArchive& ar, short version) {
    int32_t mode = 2;
    if (version >= kStoredModeVersion) {
        ArchiveReadInt32(ar, mode);
        if (mode != 1 && mode != 2)
            AfxThrowArchiveException(CArchiveException::badSchema, ar.m_strFileName);
    }
    const bool storesRates = version >= kStoredRatesVersion;
    // Rate and length take 8 bytes per slot. With the value count that makes at least 12, so a
    // stored count of 10 slots needs 120 bytes left.
    const int64_t after = storesRates ? 2 * static_cast<int64_t>(sizeof(int32_t)) : 0;
    Slots loaded;
    int32_t count = 0;
    ArchiveReadInt32(ar, count);
    if (count > 0)
        RequireBytes(ar, static_cast<int64_t>(count) * (static_cast<int64_t>(sizeof(int32_t)) + after));
    // A count of zero or below skips the loop and gives an array without slots.
    for (int32_t i = 0; i < count; ++i) {
        int32_t values = 0;
        ArchiveReadInt32(ar, values);
        OwnedMem wave;
        if (values != 0)
            wave = LoadWave(ar, values, mode, after);
        int32_t sampleRate = 0;
        // Fallback for data without stored lengths: 1000 values in stereo are 500 frames. Newer
        // data overwrites it below.
        int32_t length = values / mode;
        if (storesRates) {
            ArchiveReadInt32(ar, sampleRate);
            ArchiveReadInt32(ar, length);
        }
        loaded.Append(std::move(wave), sampleRate, length);
    }
    m_channelMode = mode;
    RetiredMemory retired(*this);
    // After the swap, loaded holds the old slots. Their blocks and buffers go to retired, and
    // exchange leaves empty vectors behind so that loaded no longer refers to them.
    m_waves.Swap(loaded);
    retired.Keep(std::exchange(loaded.waves, {}));
    retired.Keep(std::exchange(loaded.buffers, {}));
}

void CInstWaveFileArray::SaveBinData(CArchive& ar) {
    // The no-store input drops the samples but not the slots: every slot is written as empty, so
    // the array comes back with the same size.
    const bool store = !m_inputs[kNoStorePin]->GetBoolean(NewTriggerId());
    ArchiveWriteInt32(ar, m_channelMode);
    ArchiveWriteInt32(ar, static_cast<int32_t>(m_waves.waves.size()));
    for (size_t i = 0; i < m_waves.waves.size(); ++i) {
        const MemBlock* wave = m_waves.waves[i];
        if (!store || wave == nullptr) {
            // The three zeros stand for value count, rate and length, the same fields a filled
            // slot writes around its samples. LoadBinData reads them back as an empty slot.
            for (int k = 0; k < 3; ++k)
                ArchiveWriteInt32(ar, 0);
            continue;
        }
        const int32_t values = wave->GetFloatCount();
        ArchiveWriteInt32(ar, values);
        if (values > 0)
            ar.Write(wave->m_data, static_cast<UINT>(Bytes(values)));
        ArchiveWriteInt32(ar, m_waves.sampleRates[i]);
        ArchiveWriteInt32(ar, m_waves.lengths[i]);
    }
}

void CInstWaveFileArray::OnInit() {
    m_outputs[kWavesOutput]->SendTrigger(NewTriggerId());
}

// Hands out the live vector, not a copy. Empty slots are null entries that a reader has to skip,
// and the vector's address stays the same when slots are resized or swapped, though its contents
// change.
std::vector<MemBlock*>* CInstWaveFileArray::R2L_GetMemArray(uint32_t, int) {
    return &m_waves.waves;
}

std::vector<int32_t>* CInstWaveFileArray::R2L_GetIntArray(uint32_t, int pin) {
    if (pin == kRatesOutput)
        return &m_waves.sampleRates;
    if (pin == kLengthsOutput)
        return &m_waves.lengths;
    return nullptr;
}

int32_t CInstWaveFileArray::R2L_GetInt(uint32_t, int pin) {
    return pin == kModeOutput ? m_channelMode : 0;
}

void CInstWaveFileArray::L2R_TriggerId(uint32_t id, int pin) {
    switch (pin) {
        case kSetSizePin:
            SetSlotCount(id);
            break;
        case kClearOnePin:
            ClearOne(id);
            break;
        case kArrayLoadPin:
            LoadOne(id);
            break;
        case kMonoPin:
            SetMono(id);
            break;
        case kClearAllPin:
            ClearAll(id);
            break;
        default:
            break;
    }
}

bool CInstWaveFileArray::IsSlot(int32_t index) const {
    // The sign is tested before the cast, since -1 as size_t would be a very large number.
    return index >= 0 && static_cast<size_t>(index) < m_waves.waves.size();
}

// Output 0 with a fresh id, the rates and lengths with the one that came.
void CInstWaveFileArray::SendLists(uint32_t id) {
    m_outputs[kWavesOutput]->SendTrigger(NewTriggerId());
    const uint32_t send = NextTriggerId(id);
    m_outputs[kRatesOutput]->SendTrigger(send);
    m_outputs[kLengthsOutput]->SendTrigger(send);
}

// A negative size counts as 0; a growth that cannot be had changes nothing
// and sends nothing.
void CInstWaveFileArray::SetSlotCount(uint32_t id) {
    const auto count = static_cast<size_t>(std::max(m_inputs[kSizePin]->GetInt(id), 0));
    const size_t before = m_waves.waves.size();
    // Setting the current size again sends nothing.
    if (count == before)
        return;
    RetiredMemory retired(*this);
    if (count > before) {
        const auto wanted = static_cast<int64_t>(count);
        if (!FitsStorage(wanted, sizeof(MemBlock*)) || !FitsStorage(wanted, sizeof(SampleBuffer)))
            return;
        try {
            m_waves.waves.resize(count, nullptr);
            m_waves.buffers.resize(count);
            m_waves.sampleRates.resize(count, 0);
            m_waves.lengths.resize(count, 0);
        } catch (const std::bad_alloc&) {
            // The failure may come after some vectors have grown. Cutting all four back to the old
            // size makes them equal again; for those that had not grown yet this changes nothing.
            m_waves.waves.resize(before);
            m_waves.buffers.resize(before);
            m_waves.sampleRates.resize(before);
            m_waves.lengths.resize(before);
            return;
        }
    } else {
        // Shrinking from 8 to 5 hands over slots 5, 6 and 7. The pointers must be copied out
        // before the resize, because removing raw pointers from a vector does not delete what they
        // point to.
        retired.Keep(std::vector<MemBlock*>(m_waves.waves.begin() + static_cast<ptrdiff_t>(count), m_waves.waves.end()));
        std::vector<SampleBuffer> buffers;
        for (size_t i = count; i < before; ++i)
            buffers.push_back(std::move(m_waves.buffers[i]));
        retired.Keep(std::move(buffers));
        m_waves.waves.resize(count);
        m_waves.buffers.resize(count);
        m_waves.sampleRates.resize(count);
        m_waves.lengths.resize(count);
    }
    SendLists(id);
}

void CInstWaveFileArray::ClearOne(uint32_t id) {
    const int32_t index = m_inputs[kIndexPin]->GetInt(id);
    if (!IsSlot(index))
        return;
    const auto slot = static_cast<size_t>(index);
    RetiredMemory retired(*this);
    // The vector holds a raw owning pointer, so it is wrapped in a unique_ptr to pass ownership
    // on, and the slot is nulled in the same step. The slot itself remains and can be loaded
    // again.
    retired.Keep(std::unique_ptr<MemBlock>(std::exchange(m_waves.waves[slot], nullptr)));
    retired.Keep(std::exchange(m_waves.buffers[slot], SampleBuffer{}));
    m_waves.sampleRates[slot] = 0;
    m_waves.lengths[slot] = 0;
    SendLists(id);
}

// A file that does not open or gives no samples changes nothing and sends
// nothing.
void CInstWaveFileArray::LoadOne(uint32_t id) {
    // The index is checked before the file is touched, so a wrong index costs no disk access.
    const int32_t index = m_inputs[kIndexPin]->GetInt(id);
    if (!IsSlot(index))
        return;
    const CString path = ResolveAudioFileName(*this, m_inputs[kArrayFileNamePin]->GetString(id));
    FileWave file;
    if (ReadWaveFile(path, file) != ReadResult::Read)
        return;
    OwnedMem wave = ToLayout(file, m_channelMode);
    if (!wave.block)
        return;
    const auto slot = static_cast<size_t>(index);
    RetiredMemory retired(*this);
    // Has to come before the block is released below, because wave.block is null from then on. The
    // division turns values into frames.
    m_waves.lengths[slot] = wave.block->GetFloatCount() / m_channelMode;
    m_waves.sampleRates[slot] = file.sampleRate;
    retired.Keep(std::unique_ptr<MemBlock>(std::exchange(m_waves.waves[slot], wave.block.release())));
    retired.Keep(std::exchange(m_waves.buffers[slot], std::move(wave.buffer)));
    const uint32_t send = NextTriggerId(id);
    for (int output : {kWavesOutput, kRatesOutput, kLengthsOutput})
        m_outputs[output]->SendTrigger(send);
}

// Every filled slot is converted, or none: one that cannot be leaves the
// array as it was and sends nothing. Rates and lengths stay.
void CInstWaveFileArray::SetMono(uint32_t id) {
    const bool mono = m_inputs[kMonoPin]->GetBoolean(id);
    // Only a real change of layout goes on; asking for the current mode returns without converting
    // or sending.
    int32_t mode = 0;
    if (mono && m_channelMode == 2)
        mode = 1;
    else if (!mono && m_channelMode == 1)
        mode = 2;
    else
        return;
    Slots converted;
    for (size_t i = 0; i < m_waves.waves.size(); ++i) {
        OwnedMem wave;
        if (const MemBlock* old = m_waves.waves[i]) {
            const int64_t values = old->GetFloatCount();
            // Stereo to mono averages each pair, so 0.2 and 0.6 become 0.4. The way back only
            // doubles the mono value, so the original left and right are not restored.
            if (mode == 1)
                wave = Reshape(old->GetFloats(), values / 2, 2, 1,
                               [](const float* in, float* out) { out[0] = (in[0] + in[1]) * 0.5f; });
            else
                wave = Reshape(old->GetFloats(), values, 1, 2,
                               [](const float* in, float* out) { out[0] = out[1] = in[0]; });
            if (!wave.block)
                return;
        }
        // Lengths count frames, which the conversion keeps: 1000 stereo values become 500 mono
        // ones, and the length is 500 in both. Empty slots are carried over too, so every index
        // keeps its meaning.
        converted.Append(std::move(wave), m_waves.sampleRates[i], m_waves.lengths[i]);
    }
    // The mode changes together with the slots and before the triggers, since LoadOne divides by
    // it and the mode output reports it.
    m_channelMode = mode;
    m_waves.Swap(converted);
    RetiredMemory retired(*this);
    retired.Keep(std::exchange(converted.waves, {}));
    retired.Keep(std::exchange(converted.buffers, {}));
    const uint32_t send = NextTriggerId(id);
    m_outputs[kWavesOutput]->SendTrigger(send);
    m_outputs[kModeOutput]->SendTrigger(send);
}

void CInstWaveFileArray::ClearAll(uint32_t id) {
    RetiredMemory retired(*this);
    // The empty vectors are allocated at full size before the swap, so running out of memory here
    // leaves the array untouched. The slot count does not change.
    std::vector<MemBlock*> waves(m_waves.waves.size(), nullptr);
    std::vector<SampleBuffer> buffers(m_waves.buffers.size());
    waves.swap(m_waves.waves);
    buffers.swap(m_waves.buffers);
    retired.Keep(std::move(waves));
    retired.Keep(std::move(buffers));
    std::fill(m_waves.sampleRates.begin(), m_waves.sampleRates.end(), 0);
    std::fill(m_waves.lengths.begin(), m_waves.lengths.end(), 0);
    SendLists(id);
}

// ---------------------------------------------------------------------------
// Saver

namespace {

enum SaverPin : int {
    kSaveWavePin = 0,
    kSavePin = 1,
    kSaveFileNamePin = 2,
    kSaveRatePin = 3,
    kSaveFormatPin = 4,
};

enum SaverOutput : int {
    kSavedOutput = 0,
    kFailedOutput = 1,
};

// Maps the format text to the code passed to CWaveFileWriter::Open. Text that matches none of the
// four names, an empty one included, gets 1.
int FormatCodeOf(const CString& text) {
    if (text == "float32")
        return 4;
    if (text == "int24")
        return 2;
    if (text == "int32")
        return 3;
    if (text == "int8")
        return 0;
    return 1;
}

}  // namespace

CInstWaveSave::CInstWaveSave(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y) {}

void CInstWaveSave::L2R_TriggerId(uint32_t id, int pin) {
    if (pin != kSavePin)
        return;
    // Exactly one of the two outputs fires per save trigger, so a failure at any step of Save is
    // reported as well.
    const bool saved = Save(id);
    m_outputs[saved ? kSavedOutput : kFailedOutput]->SendTrigger(NewTriggerId());
}

// The name is resolved as the loaders resolve theirs; a missing folder is
// made first. The file always gets the extension ".wav".
bool CInstWaveSave::Save(uint32_t id) {
    const MemBlock* wave = m_inputs[kSaveWavePin]->R2L_GetMem(id);
    if (wave == nullptr)
        return false;
    const CString resolved = ResolveAudioFileName(*this, m_inputs[kSaveFileNamePin]->GetString(id));
    CString name = GetFileNamePart(resolved);
    // The folder with its separator, so that a path in the root stays there.
    const CString folder = resolved.Left(resolved.GetLength() - name.GetLength());
    const CString folderPart = GetFolderPart(resolved);
    if (!folderPart.IsEmpty()) {
        EnsureFolderExists(folderPart);
        // Success is judged by whether the folder exists now, so one that was already there passes
        // as well.
        if (!PathExists(folderPart))
            return false;
    }
    SplitExtension(name);
    // A path that ends in a folder leaves no name, and the save fails before a file called just
    // ".wav" could be made.
    if (name.IsEmpty())
        return false;
    const CString path = folder + name + ".wav";
    const int code = FormatCodeOf(m_inputs[kSaveFormatPin]->GetString(id));
    CWaveFileWriter writer;
    if (!writer.Open(path, code, m_inputs[kSaveRatePin]->GetInt(id), wave->m_channels))
        return false;
    // A negative float count is raised to 0, because the cast to unsigned would turn it into a
    // huge length.
    const bool written = writer.Write(wave->GetFloats(), static_cast<uint32_t>(std::max(wave->GetFloatCount(), 0)));
    // Close stands first so that it also runs after a failed write; with the operands swapped, the
    // short circuit would skip it. Both must succeed for the save to count.
    return writer.Close() && written;
}
