/*
 * Plays and captures 16-bit sound through looping ring buffers that a timer thread serves.
 * DirectSoundOpen picks the devices, opens a stream, fills the output ring ahead and starts the
 * timer. A tick runs TimeSlice, which takes whole blocks from the capture ring, passes them
 * through the callback to the owner engine and writes the result to the output ring. Stopping lets
 * the output drain before timer and rings are freed. One shared state keeps the device list, the
 * open stream, the owner and the queue of errors, which other threads post to the GUI thread.
 */
#include "stream/devices/DirectSoundLayer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>

#include "base/MessageBoxes.h"
#include "base/StringHelpers.h"
#include "engine/AudioDevices.h"
#include "engine/Synth.h"
#include "platform/mfc/Array.h"
#include "platform/mfc/Codepage.h"
#include "platform/win/Clock.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/RunLoop.h"
#include "platform/win/TimerThread.h"
#include "stream/devices/DeviceErrorHold.h"

namespace {

// The longest wait for the output to drain; after it StopStream goes on regardless.
constexpr uint32_t kStopWaitMilliseconds = 5000;
// The ring is made long enough to cover at least this much time, however small the blocks are.
constexpr double kRingMilliseconds = 120.0;
// Sizes below this cap of 256 MiB fit the uint32_t that the ring methods take.
constexpr uint32_t kMaxRingBytes = 0x10000000;
// With this many different codes waiting, a further code is still counted but gets no message.
constexpr size_t kFailureSlots = 8;

// The atomics are the fields that the timer thread shares with other threads; errors is guarded by
// errorLock.
struct LayerState {
    std::vector<DirectSoundDevice> devices;
    bool devicesKnown = false;
    int32_t defaultInput = -1;
    int32_t defaultOutput = -1;
    // Counts Initialize calls, plus one for a list made by EnsureDevices. The device list is
    // dropped when Terminate brings it to 0.
    int32_t initCount = 0;
    DirectSoundStream* stream = nullptr;
    std::atomic<bool> running{false};
    std::atomic<bool> paused{false};
    std::atomic<CSynth*> owner{nullptr};
    std::atomic<int32_t> lastFailure{0};
    std::atomic<int64_t> blockFailures{0};
    // Failure codes whose message waits for the GUI thread, 0 when free.
    std::array<std::atomic<int32_t>, kFailureSlots> pendingFailures{};
    std::mutex errorLock;
    std::vector<std::pair<CString, unsigned>> errors;
};

LayerState& State() {
    static LayerState state;
    return state;
}

const char* FailureName(int32_t code) {
    switch (code) {
        case SoundResult::kGeneric:
            return "DSERR_GENERIC";
        case SoundResult::kOutOfMemory:
            return "DSERR_OUTOFMEMORY";
        case SoundResult::kInvalidParam:
            return "DSERR_INVALIDPARAM";
        case SoundResult::kBadFormat:
            return "DSERR_BADFORMAT";
        case SoundResult::kNoDriver:
            return "DSERR_NODRIVER";
        case SoundResult::kUninitialized:
            return "DSERR_UNINITIALIZED";
        default:
            return nullptr;
    }
}

void ShowPendingFailures() {
    LayerState& state = State();
    for (std::atomic<int32_t>& slot : state.pendingFailures) {
        // The exchange takes the code and frees the slot in one step, so that the same failure can
        // queue a new message from here on.
        const int32_t code = slot.exchange(0);
        if (code == 0) continue;
        const char* name = FailureName(code);
        CString text = FormatText("The sound device stopped taking or giving audio blocks (%s, code 0x%08X).",
                                  name != nullptr ? name : "unknown failure", static_cast<unsigned>(code));
        ReportDirectSoundError(text, MB_OK | MB_ICONERROR);
    }
}

// On the timer thread: counted, and a message per code is queued once until
// the GUI thread has shown it. Only the first post of a code allocates.
void NoteBlockFailure(int32_t code) {
    LayerState& state = State();
    state.lastFailure.store(code);
    state.blockFailures.fetch_add(1);
    // All slots are searched for the code before one is claimed. Otherwise a code waiting in a
    // later slot could also take an earlier one that has just been freed.
    for (std::atomic<int32_t>& slot : state.pendingFailures)
        if (slot.load() == code) return;
    for (std::atomic<int32_t>& slot : state.pendingFailures) {
        // Set anew for each slot, because a failed exchange overwrites it with the value it found.
        int32_t expected = 0;
        if (!slot.compare_exchange_strong(expected, code)) continue;
        if (RunLoop* loop = FindGuiRunLoop()) loop->Post([] { ShowPendingFailures(); });
        return;
    }
}

// Callers see the general host error, while the exact code stays in lastFailure.
int32_t HostFailure(int32_t code) {
    State().lastFailure.store(code);
    return DirectSoundCode::kHostError;
}

// --- Devices ---------------------------------------------------------------

void FillOutputCaps(DirectSoundDevice& device, ISoundDevices& sound) {
    DirectSoundDeviceInfo& info = device.info;
    SoundOutputCaps caps;
    if (sound.ProbeOutput(device.guid, &caps) != SoundResult::kOk) {
        // With 0 channels the device is left out of the lists and is not taken as a replacement by
        // OpenOutputSide.
        info.maxOutputChannels = 0;
        return;
    }
    info.maxOutputChannels = caps.stereo ? 2 : 1;
    device.rates[0] = caps.minRate;
    device.rates[1] = caps.maxRate;
    // A count of 2 means the lowest and highest rate as separate entries, and -1 means that the
    // whole range between them works.
    info.numSampleRates = 2;
    if (caps.continuousRate) info.numSampleRates = -1;
    // Equal limits are one fixed rate, unless both are 0: then the range 11025 to 48000 is
    // assumed. Limits as wide as 100 to 100000 count as continuous even if the device does not say
    // so.
    if (caps.minRate == caps.maxRate) {
        if (caps.minRate == 0) {
            device.rates[0] = 11025;
            device.rates[1] = 48000;
            info.numSampleRates = -1;
        } else {
            info.numSampleRates = 1;
        }
    } else if (caps.minRate < 1000 && caps.maxRate > 50000) {
        info.numSampleRates = -1;
    }
}

// Returns whether the capture device could be opened.
bool FillCaptureCaps(DirectSoundDevice& device, ISoundDevices& sound) {
    DirectSoundDeviceInfo& info = device.info;
    SoundCaptureCaps caps;
    if (sound.ProbeCapture(device.guid, &caps) != SoundResult::kOk) {
        info.maxInputChannels = 0;
        return false;
    }
    info.maxInputChannels = caps.channels;
    int32_t count = 0;
    if (caps.channels == 1 || caps.channels == 2) {
        constexpr double kRates[] = {11025, 22050, 44100};
        // Bit 0 stands for 11025, bit 1 for 22050 and bit 2 for 44100. A mask of 5 therefore
        // stores 11025 and 44100 and gives a count of 2.
        for (int bit = 0; bit < 3; ++bit)
            if ((caps.rates16 & (1u << bit)) != 0) device.rates[count++] = kRates[bit];
    }
    info.numSampleRates = count;
    return true;
}

int32_t QueryDevices() {
    LayerState& state = State();
    state.defaultInput = -1;
    state.defaultOutput = -1;
    ISoundDevices& sound = GetSoundDevices();
    const std::vector<SoundDeviceEntry> outputs = sound.ListOutputs();
    const std::vector<SoundDeviceEntry> captures = sound.ListCaptures();
    // Outputs and captures share one list, and the position in it is the device id used everywhere
    // here. With three outputs and two captures, the outputs are 0 to 2 and the captures 3 and 4.
    state.devices.assign(outputs.size() + captures.size(), DirectSoundDevice{});
    size_t k = 0;
    auto fill = [&](const SoundDeviceEntry& entry) -> DirectSoundDevice& {
        DirectSoundDevice& device = state.devices[k];
        device.guid = entry.id;
        device.hasGuid = !entry.id.empty();
        device.info.name = CString(Utf8ToCp1252(entry.description).c_str());
        // Points into the list element itself. The vector therefore has its full size before this
        // is set; growing it later would move the elements and leave the pointer behind.
        device.info.sampleRates = device.rates;
        device.info.nativeSampleFormats = DirectSoundFormat::kInt16;
        return device;
    };
    for (const SoundDeviceEntry& entry : outputs) {
        DirectSoundDevice& device = fill(entry);
        if (!device.hasGuid) state.defaultOutput = static_cast<int32_t>(k);
        FillOutputCaps(device, sound);
        ++k;
    }
    for (const SoundDeviceEntry& entry : captures) {
        DirectSoundDevice& device = fill(entry);
        const bool opened = FillCaptureCaps(device, sound);
        // The entry without an id is the default. A capture device must also have opened to become
        // it, whereas the default output is set whatever its probe gave.
        if (!device.hasGuid && opened) state.defaultInput = static_cast<int32_t>(k);
        ++k;
    }
    state.devicesKnown = true;
    return DirectSoundCode::kOk;
}

void EnsureDevices() {
    LayerState& state = State();
    if (state.devicesKnown) return;
    // The count taken here keeps the list alive through a later pair of Initialize and Terminate.
    if (state.initCount++ == 0) QueryDevices();
}

bool ValidDevice(int32_t device) {
    return device >= 0 && device < static_cast<int32_t>(State().devices.size());
}

// --- Host stream -------------------------------------------------------------

void CloseHostStream(DirectSoundStream* stream) {
    if (!stream->host) return;
    stream->host->Release();
    stream->host.reset();
}

int32_t OpenOutputSide(DirectSoundStream* stream, ISoundDevices& sound, uint32_t ringSize) {
    LayerState& state = State();
    int32_t chosen = -1;
    // The requested device is used if it answers the probe. If not, the search takes the first in
    // the list with enough channels that does, so the stream may open on another device than
    // asked.
    if (ValidDevice(stream->outputDevice) &&
        sound.ProbeOutput(state.devices[stream->outputDevice].guid, nullptr) == SoundResult::kOk)
        chosen = stream->outputDevice;
    for (int32_t i = 0; chosen < 0 && i < static_cast<int32_t>(state.devices.size()); ++i)
        if (state.devices[i].info.maxOutputChannels >= stream->outputChannels &&
            sound.ProbeOutput(state.devices[i].guid, nullptr) == SoundResult::kOk)
            chosen = i;
    if (chosen < 0) return HostFailure(SoundResult::kNoDriver);
    const auto rate = static_cast<uint32_t>(std::lround(stream->sampleRate));
    const int32_t result = stream->host->InitOutput(sound, state.devices[chosen].guid, rate, stream->outputChannels,
                                                    ringSize);
    if (result != SoundResult::kOk) return HostFailure(result);
    stream->frameCount = stream->host->framesWritten;
    return DirectSoundCode::kOk;
}

int32_t OpenInputSide(DirectSoundStream* stream, ISoundDevices& sound, uint32_t ringSize) {
    LayerState& state = State();
    int32_t chosen = -1;
    if (ValidDevice(stream->inputDevice) &&
        sound.ProbeCapture(state.devices[stream->inputDevice].guid, nullptr) == SoundResult::kOk)
        chosen = stream->inputDevice;
    // The search runs from the end because the captures are listed after the outputs.
    for (int32_t i = static_cast<int32_t>(state.devices.size()) - 1; chosen < 0 && i >= 0; --i)
        if (state.devices[i].info.maxInputChannels >= stream->inputChannels &&
            sound.ProbeCapture(state.devices[i].guid, nullptr) == SoundResult::kOk)
            chosen = i;
    if (chosen < 0) return HostFailure(SoundResult::kNoDriver);
    const auto rate = static_cast<uint32_t>(std::lround(stream->sampleRate));
    const int32_t result =
        stream->host->InitInput(sound, state.devices[chosen].guid, rate, stream->inputChannels, ringSize);
    if (result != SoundResult::kOk) return HostFailure(result);
    return DirectSoundCode::kOk;
}

int32_t OpenHostStreamSteps(DirectSoundStream* stream) {
    stream->stopped = false;
    stream->host.reset(new (std::nothrow) DirectSoundBuffers);
    if (!stream->host) return DirectSoundCode::kInsufficientMemory;
    DirectSoundBuffers& host = *stream->host;
    const int32_t channels = std::max(stream->inputChannels, stream->outputChannels);
    if (channels < 1) return DirectSoundCode::kInvalidChannelCount;
    // Input and output share the native buffer, so it is sized for the larger channel count, at 2
    // bytes a sample: 512 frames in stereo take 2048 bytes. The product is formed in 64 bits so
    // that the test against the cap sees its true size.
    const uint64_t nativeBytes = static_cast<uint64_t>(stream->framesPerBuffer) * channels * 2;
    if (nativeBytes >= kMaxRingBytes) return DirectSoundCode::kBufferTooBig;
    host.native.assign(static_cast<size_t>(nativeBytes), 0);
    const double bufferMilliseconds = stream->framesPerBuffer * 1000.0 / stream->sampleRate;
    // At 44100 Hz a block of 512 frames lasts about 11.6 ms; 120 / 11.6 cuts to 10, and 1 more
    // gives 11 blocks. A caller's numBuffers can only raise this figure.
    int32_t count = std::max(static_cast<int32_t>(kRingMilliseconds / bufferMilliseconds) + 1, 2);
    count = std::max(count, stream->numBuffers);
    stream->numBuffers = count;
    const uint64_t ringSize = static_cast<uint64_t>(count) * host.native.size();
    if (ringSize <= 3) return DirectSoundCode::kBufferTooSmall;
    if (ringSize >= kMaxRingBytes) return DirectSoundCode::kBufferTooBig;
    // Must be set before the output opens, because InitOutput derives ticksPerRing from it.
    host.framesPerRing = static_cast<int64_t>(stream->framesPerBuffer) * count;
    ISoundDevices& sound = GetSoundDevices();
    if (stream->outputDevice >= 0 && stream->outputChannels > 0) {
        const int32_t result = OpenOutputSide(stream, sound, static_cast<uint32_t>(ringSize));
        if (result != DirectSoundCode::kOk) return result;
    }
    if (stream->inputDevice >= 0 && stream->inputChannels > 0) {
        const int32_t result = OpenInputSide(stream, sound, static_cast<uint32_t>(ringSize));
        if (result != DirectSoundCode::kOk) return result;
    }
    // Elapsed ticks times this factor give the share of one block's duration that was used. For
    // 512 frames at 44100 Hz with microsecond ticks, about 11610 ticks come to 1.0.
    host.inverseTicksPerBuffer =
        stream->sampleRate / (stream->framesPerBuffer * static_cast<double>(PerformanceCounter::Frequency()));
    return DirectSoundCode::kOk;
}

int32_t OpenHostStream(DirectSoundStream* stream) {
    const int32_t result = OpenHostStreamSteps(stream);
    if (result == DirectSoundCode::kOk) return result;
    // The steps may fail with one side already open, so whatever exists is released here.
    CloseHostStream(stream);
    ReportDirectSoundError("DirectSound Error : Couldn't open audio device", MB_OK | MB_ICONERROR);
    return result;
}

// --- Blocks ----------------------------------------------------------------------

void EndUsageCalculation(DirectSoundStream* stream) {
    // Blocks rendered ahead of the start run while active is 0. No start time is taken for them,
    // so they are not measured.
    if (stream->active.load() == 0) return;
    DirectSoundBuffers& host = *stream->host;
    const double elapsed =
        static_cast<double>(PerformanceCounter::Elapsed(host.usageStart, PerformanceCounter::Now()));
    // A running average that takes in about a tenth of each new figure. From 0, a first load of
    // 0.5 gives 0.049995, and a steady 0.5 settles at 0.49995.
    const double usage = stream->cpuUsage.load() * 0.9 + elapsed * host.inverseTicksPerBuffer * 0.09999;
    stream->cpuUsage.store(usage);
}

int32_t CallCallback(DirectSoundStream* stream, uint8_t* native) {
    // Both pointers name the same memory, so the callback has to read its input before it writes
    // any output.
    void* input = stream->inputChannels > 0 ? native : nullptr;
    void* output = stream->outputChannels > 0 ? native : nullptr;
    int32_t result = 0;
    // An exception from the engine ends here instead of unwinding through the timer's code. The
    // result 0 keeps the stream going.
    try {
        result = stream->callback(input, output, static_cast<uint32_t>(stream->framesPerBuffer),
                                  stream->frameCount.load(), stream->userData);
    } catch (...) {
        ReportDirectSoundError("Error closing Direct Sound", MB_OK);
        result = 0;
    }
    // Raised after the call, so that the callback is given the position of the first frame of its
    // block. The drain in TimerCallback compares the frames played with this total.
    stream->frameCount.fetch_add(stream->framesPerBuffer);
    stream->callbackCount.fetch_add(1);
    return result;
}

int32_t StartOutput(DirectSoundStream* stream) {
    DirectSoundBuffers& host = *stream->host;
    // The ring is filled ahead before it plays, by at most half its blocks, as TimeSlice allows.
    const int32_t filled = CDirectSound::TimeSlice(stream);
    if (filled != DirectSoundCode::kOk) return filled;
    // QueryOutputSpace measures progress from this time and cursor, so they are reset right before
    // the sound starts.
    host.lastPlayTime = PerformanceCounter::Now();
    host.lastPlayCursor = 0;
    host.framesPlayed = 0;
    if (const int32_t result = host.output->Play(); result != SoundResult::kOk) return HostFailure(result);
    host.outputRunning = true;
    return DirectSoundCode::kOk;
}

int32_t StartTimer(DirectSoundStream* stream) {
    stream->stopSoon = 0;
    stream->stopNow = 0;
    // The flags are set before the timer exists, because its thread may tick at once and would do
    // nothing while active is 0.
    stream->active = 1;
    DirectSoundBuffers& host = *stream->host;
    host.timerKilled = false;
    const uint32_t period = CDirectSound::TimerPeriod(*stream);
    host.timer.reset(new (std::nothrow) TimerThread(period, [stream] { CDirectSound::TimerCallback(stream); }));
    if (!host.timer) {
        stream->active = 0;
        return DirectSoundCode::kHostError;
    }
    return DirectSoundCode::kOk;
}

void SignalStopped(DirectSoundStream* stream) {
    {
        // The flag changes under the mutex, so that a waiter between its test and its sleep cannot
        // miss the signal.
        std::lock_guard<std::mutex> lock(stream->stopLock);
        stream->stopped = true;
    }
    stream->stopSignal.notify_all();
}

// Waits for the timer to drain the output. Under ManualMode the ticks run on
// this thread, so the wait moves the manual clock itself.
void WaitForStop(DirectSoundStream* stream) {
    RunLoop* loop = FindGuiRunLoop();
    if (IsManualMode() && loop != nullptr && loop->IsGuiThread()) {
        // The clock moves by one timer period at a time, and the flag is looked at before each
        // step, up to the same limit as the real wait.
        const uint32_t step = CDirectSound::TimerPeriod(*stream);
        for (uint32_t waited = 0; waited < kStopWaitMilliseconds; waited += step) {
            {
                std::lock_guard<std::mutex> lock(stream->stopLock);
                if (stream->stopped) return;
            }
            loop->Advance(step);
        }
        return;
    }
    std::unique_lock<std::mutex> lock(stream->stopLock);
    // The condition covers a stop that was signalled before the wait began, as well as wake-ups
    // without a signal.
    stream->stopSignal.wait_for(lock, std::chrono::milliseconds(kStopWaitMilliseconds),
                                [stream] { return stream->stopped; });
}

}  // namespace

// --- Counter -----------------------------------------------------------------------

// Under ManualMode the counter is the manual millisecond clock, so that play
// time and cursors move together.
uint64_t PerformanceCounter::Now() {
    if (IsManualMode()) return timeGetTime();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// Must match the unit of Now: milliseconds under ManualMode, microseconds otherwise.
uint64_t PerformanceCounter::Frequency() { return IsManualMode() ? 1000 : 1000000; }

uint64_t PerformanceCounter::Elapsed(uint64_t from, uint64_t to) {
    // The subtraction in 32 bits stays right when the millisecond clock wraps: from 0xFFFFFFF0 to
    // 0x10 gives 32.
    if (IsManualMode()) return static_cast<uint32_t>(static_cast<uint32_t>(to) - static_cast<uint32_t>(from));
    return to >= from ? to - from : 0;
}

// --- Buffers -----------------------------------------------------------------------

int32_t DirectSoundBuffers::InitOutput(ISoundDevices& devices, const std::string& id, uint32_t rate,
                                       int32_t channels, uint32_t ringSize) {
    writeOffset = 0;
    outputRunning = false;
    underflows = 0;
    framesWritten = 0;
    bytesPerFrame = 2 * channels;
    outputRingSize = ringSize;
    if (const int32_t result = devices.CreateOutput(id, rate, channels, ringSize, &output);
        result != SoundResult::kOk)
        return result;
    void* first = nullptr;
    void* second = nullptr;
    uint32_t firstBytes = 0;
    uint32_t secondBytes = 0;
    if (const int32_t result = output->Lock(0, ringSize, &first, &firstBytes, &second, &secondBytes);
        result != SoundResult::kOk)
        return result;
    // The whole ring is silenced, so that no leftover memory is heard before the first block. The
    // second part is null when the locked region does not wrap.
    std::memset(first, 0, firstBytes);
    if (second != nullptr) std::memset(second, 0, secondBytes);
    output->Unlock(first, firstBytes, second, secondBytes);
    // The time of one lap of the ring: 5632 frames at 44100 Hz with 1000000 ticks a second give
    // 127709.
    ticksPerRing = static_cast<uint64_t>(framesPerRing) * PerformanceCounter::Frequency() / rate;
    uint32_t play = 0;
    uint32_t write = 0;
    if (const int32_t result = output->GetCursors(&play, &write); result != SoundResult::kOk) return result;
    // Writing begins at the device's write cursor, and the frame count starts from the same place.
    writeOffset = write;
    framesWritten = writeOffset / bytesPerFrame;
    return SoundResult::kOk;
}

int32_t DirectSoundBuffers::InitInput(ISoundDevices& devices, const std::string& id, uint32_t rate,
                                      int32_t channels, uint32_t ringSize) {
    captureRingSize = ringSize;
    const int32_t result = devices.CreateCapture(id, rate, channels, ringSize, &capture);
    if (result == SoundResult::kOk) {
        readOffset = 0;
        return result;
    }
    if (const char* name = FailureName(result)) ReportDirectSoundError(name, MB_OK);
    return result;
}

uint32_t DirectSoundBuffers::QueryOutputSpace() {
    uint32_t play = 0;
    uint32_t write = 0;
    if (output->GetCursors(&play, &write) != SoundResult::kOk) return 0;
    const int64_t ring = outputRingSize;
    int64_t playAt = play;
    // The bytes between the play and the write cursor are already claimed by the device and may
    // not be written, so they are taken off the free space below.
    int64_t gap = static_cast<int64_t>(write) - play;
    if (gap < 0) gap += ring;
    if (outputRunning && ticksPerRing != 0) {
        const uint64_t now = PerformanceCounter::Now();
        const auto elapsed = static_cast<int64_t>(PerformanceCounter::Elapsed(lastPlayTime, now));
        lastPlayTime = now;
        int64_t played = static_cast<int64_t>(play) - lastPlayCursor;
        if (played < 0) played += ring;
        lastPlayCursor = play;
        // The cursor alone cannot show whole laps, so the clock supplies them. With a ring of 1000
        // bytes and 2000 ticks a lap, 5000 ticks expect 2500 bytes; if the cursor moved by 400,
        // 2100 / 1000 gives 2 laps and 2400 bytes played.
        const int64_t expected = elapsed * ring / static_cast<int64_t>(ticksPerRing);
        const int64_t wraps = (expected - played) / ring;
        if (wraps > 0) {
            playAt += wraps * ring;
            played += wraps * ring;
        }
        framesPlayed.fetch_add(played / bytesPerFrame);
    }
    int64_t empty = playAt - writeOffset;
    if (empty < 0) empty += ring;
    // More free space than this means the device has overtaken the writer. With a ring of 1000,
    // play at 300, write at 400 and writeOffset at 350, empty is 950 and the limit 900: an
    // underflow is counted, writing resumes at 400 and 900 bytes are free.
    if (empty > ring - gap) {
        if (outputRunning) underflows.fetch_add(1);
        writeOffset = write;
        empty = ring - gap;
    }
    return static_cast<uint32_t>(empty);
}

int32_t DirectSoundBuffers::ReadBlock(uint8_t* target, uint32_t bytes) {
    void* first = nullptr;
    void* second = nullptr;
    uint32_t firstBytes = 0;
    uint32_t secondBytes = 0;
    if (const int32_t result = capture->Lock(readOffset, bytes, &first, &firstBytes, &second, &secondBytes);
        result != SoundResult::kOk)
        return result;
    std::memcpy(target, first, firstBytes);
    // A region that runs over the end of the ring comes in two parts. With a ring of 1000 and an
    // offset of 900, 256 bytes split into 100 and 156, and the next offset is 156.
    if (second != nullptr) std::memcpy(target + firstBytes, second, secondBytes);
    readOffset = (readOffset + firstBytes + secondBytes) % captureRingSize;
    return capture->Unlock(first, firstBytes, second, secondBytes);
}

int32_t DirectSoundBuffers::WriteBlock(const uint8_t* source, uint32_t bytes) {
    void* first = nullptr;
    void* second = nullptr;
    uint32_t firstBytes = 0;
    uint32_t secondBytes = 0;
    // The room must have been checked with QueryOutputSpace beforehand, as TimeSlice does; nothing
    // here looks for sound that has not been played yet.
    if (const int32_t result = output->Lock(writeOffset, bytes, &first, &firstBytes, &second, &secondBytes);
        result != SoundResult::kOk)
        return result;
    std::memcpy(first, source, firstBytes);
    if (second != nullptr) std::memcpy(second, source + firstBytes, secondBytes);
    writeOffset = (writeOffset + firstBytes + secondBytes) % outputRingSize;
    framesWritten += bytes / bytesPerFrame;
    return output->Unlock(first, firstBytes, second, secondBytes);
}

int32_t DirectSoundBuffers::ZeroEmptySpace() {
    // Serves the drain: silence behind the last block keeps the looping ring from playing old
    // blocks again. The query also brings framesPlayed up to date, on which the end of the drain
    // depends.
    const uint32_t bytes = QueryOutputSpace();
    if (bytes == 0) return SoundResult::kOk;
    void* first = nullptr;
    void* second = nullptr;
    uint32_t firstBytes = 0;
    uint32_t secondBytes = 0;
    if (const int32_t result = output->Lock(writeOffset, bytes, &first, &firstBytes, &second, &secondBytes);
        result != SoundResult::kOk)
        return result;
    std::memset(first, 0, firstBytes);
    if (second != nullptr) std::memset(second, 0, secondBytes);
    writeOffset = (writeOffset + firstBytes + secondBytes) % outputRingSize;
    framesWritten += bytes / bytesPerFrame;
    return output->Unlock(first, firstBytes, second, secondBytes);
}

void DirectSoundBuffers::Release() {
    // The timer goes first, because its ticks use both rings.
    timer.reset();
    if (output) output->Stop();
    output.reset();
    if (capture) capture->Stop();
    capture.reset();
}

// --- Stream layer ----------------------------------------------------------------

int32_t CDirectSound::GetSampleSize(int32_t format) {
    switch (format) {
        case DirectSoundFormat::kFloat32:
            return 4;
        case DirectSoundFormat::kInt16:
            return 2;
        case DirectSoundFormat::kInt32:
            return 4;
        case DirectSoundFormat::kInt24In32:
            return 4;
        case DirectSoundFormat::kPackedInt24:
            return 3;
        case DirectSoundFormat::kInt8:
            return 1;
        case DirectSoundFormat::kUInt8:
            return 1;
        default:
            // The code is negative, which is how OpenStream tells it from a size.
            return DirectSoundCode::kSampleFormatNotSupported;
    }
}

int32_t CDirectSound::OpenStream(DirectSoundStream** out, int32_t inputDevice, int32_t inputChannels,
                                 int32_t inputFormat, void* inputDriverData, int32_t outputDevice,
                                 int32_t outputChannels, int32_t outputFormat, void* outputDriverData,
                                 double rate, int32_t framesPerBuffer, int32_t numBuffers, uint32_t flags,
                                 DirectSoundCallback callback, void* userData) {
    if (flags > 3) return DirectSoundCode::kInvalidFlag;
    if (out == nullptr) return DirectSoundCode::kBadStreamPtr;
    *out = nullptr;
    if (inputDriverData != nullptr || outputDriverData != nullptr) return DirectSoundCode::kHostError;
    if (inputDevice < 0 && outputDevice < 0) return DirectSoundCode::kInvalidDevice;
    const int32_t count = CountDevices();
    if (inputDevice >= count || outputDevice >= count) {
        ReportDirectSoundError("CDirectSound::OpenStream> invalid device id", MB_OK);
        return DirectSoundCode::kInvalidDevice;
    }
    if (inputChannels < 1 && outputChannels < 1) return DirectSoundCode::kInvalidChannelCount;
    int32_t inputSampleSize = 0;
    int32_t outputSampleSize = 0;
    if (inputDevice >= 0) {
        inputSampleSize = GetSampleSize(inputFormat);
        if (inputSampleSize < 0) return inputSampleSize;
        if (inputChannels < 1) return DirectSoundCode::kInvalidChannelCount;
    } else {
        // A side without a device gets 0 channels, whatever the caller passed. The later steps
        // test the channel count to see whether a side is in use.
        inputChannels = 0;
    }
    if (outputDevice >= 0) {
        outputSampleSize = GetSampleSize(outputFormat);
        if (outputSampleSize < 0) return outputSampleSize;
        if (outputChannels < 1) return DirectSoundCode::kInvalidChannelCount;
    } else {
        outputChannels = 0;
    }
    if (callback == nullptr) return DirectSoundCode::kNullCallback;
    auto* stream = new (std::nothrow) DirectSoundStream;
    if (stream == nullptr) return DirectSoundCode::kInsufficientMemory;
    stream->framesPerBuffer = framesPerBuffer;
    stream->numBuffers = numBuffers;
    stream->sampleRate = rate;
    stream->inputChannels = inputChannels;
    stream->outputChannels = outputChannels;
    stream->inputDevice = inputDevice;
    stream->outputDevice = outputDevice;
    stream->inputFormat = inputFormat;
    stream->outputFormat = outputFormat;
    stream->callback = callback;
    stream->userData = userData;
    stream->flags = flags;
    // From here on the stream exists, so each failure must close it. CloseStream copes with a
    // stream that has no host yet.
    auto fail = [stream](int32_t code) {
        CloseStream(stream);
        return code;
    };
    // Written as the negation of the valid range, so that a NaN rate is refused as well.
    if (!(rate >= 1000.0 && rate <= 200000.0)) return fail(DirectSoundCode::kInvalidSampleRate);
    if (framesPerBuffer < 1) return fail(DirectSoundCode::kBufferTooSmall);
    // In uint64_t: a size_t product of the caller's figures wraps small in
    // the 32-bit build. A buffer past the ring's cap could never be played.
    const uint64_t inputBytes = static_cast<uint64_t>(framesPerBuffer) * inputChannels * inputSampleSize;
    const uint64_t outputBytes = static_cast<uint64_t>(framesPerBuffer) * outputChannels * outputSampleSize;
    if (inputBytes >= kMaxRingBytes || outputBytes >= kMaxRingBytes) return fail(DirectSoundCode::kBufferTooBig);
    try {
        if (inputChannels > 0)
            stream->inputBuffer.assign(static_cast<size_t>(inputBytes), 0);
    } catch (const std::bad_alloc&) {
        ReportDirectSoundError("CDirectSound::OpenStream> insufficient memory", MB_OK);
        return fail(DirectSoundCode::kInsufficientMemory);
    }
    try {
        if (outputChannels > 0)
            stream->outputBuffer.assign(static_cast<size_t>(outputBytes), 0);
    } catch (const std::bad_alloc&) {
        ReportDirectSoundError("CDirectSound::OpenStream> insufficient memory 2", MB_OK);
        return fail(DirectSoundCode::kInsufficientMemory);
    }
    if (const int32_t result = OpenHostStream(stream); result != DirectSoundCode::kOk) return fail(result);
    *out = stream;
    return DirectSoundCode::kOk;
}

int32_t CDirectSound::StartStream(DirectSoundStream* stream) {
    if (stream == nullptr) return DirectSoundCode::kBadStreamPtr;
    stream->frameCount = 0;
    if (!stream->host) return DirectSoundCode::kInternalError;
    DirectSoundBuffers& host = *stream->host;
    // Capture starts before the output is filled, since TimeSlice already looks at the capture
    // cursor when both sides are in use. A failure leaves the stream for the caller to close.
    if (stream->inputChannels > 0) {
        if (const int32_t result = host.capture->Start(); result != SoundResult::kOk) return HostFailure(result);
    }
    if (stream->outputChannels > 0) {
        if (const int32_t result = StartOutput(stream); result != DirectSoundCode::kOk) return result;
    }
    return StartTimer(stream);
}

uint32_t CDirectSound::TimerPeriod(const DirectSoundStream& stream) {
    // The period covers about a quarter of the ring. With 11 blocks of 512 frames at 44100 Hz, 11
    // / 4 cuts to 2, so 1024 frames give 23 ms, which lies inside the limits of 10 and 100.
    const int64_t frames = static_cast<int64_t>(stream.framesPerBuffer) * std::max(1, stream.numBuffers / 4);
    const auto period = static_cast<int64_t>(frames * 1000 / static_cast<int64_t>(stream.sampleRate));
    return static_cast<uint32_t>(std::clamp<int64_t>(period, 10, 100));
}

void CDirectSound::TimerCallback(DirectSoundStream* stream) {
    if (stream == nullptr || !stream->host) return;
    DirectSoundBuffers& host = *stream->host;
    if (host.timerKilled.load()) return;
    // A tick that arrives while another is still inside TimeSlice must not start a second one, as
    // both would use the same native buffer and offsets.
    if (!host.insideCallback.load() && stream->active.load() != 0) {
        if (stream->stopSoon.load() == 0) {
            host.insideCallback = true;
            // A result other than 0 comes from the callback and asks for an orderly end: the
            // following ticks drain the output.
            if (TimeSlice(stream) != 0) stream->stopSoon = 1;
            host.insideCallback = false;
        } else if (stream->outputChannels > 0) {
            host.ZeroEmptySpace();
            // The drain is over once the device has played as many frames as the callback has
            // produced.
            if (host.framesPlayed.load() >= stream->frameCount.load()) stream->active = 0;
        } else {
            stream->active = 0;
        }
    } else if (host.insideCallback.load() && stream->stopSoon.load() != 0) {
        // The slice is still busy although a stop was asked for, so the stream ends without
        // waiting for the drain.
        stream->active = 0;
    }
    if (stream->active.load() == 0) {
        host.timerKilled = true;
        SignalStopped(stream);
    }
}

int32_t CDirectSound::TimeSlice(DirectSoundStream* stream) {
    stream->sliceCount.fetch_add(1);
    if (!stream->host) return DirectSoundCode::kInternalError;
    DirectSoundBuffers& host = *stream->host;
    const bool input = stream->inputChannels > 0 && host.capture;
    const bool output = stream->outputChannels > 0 && host.output;
    int64_t inputBytes = 0;
    if (input) {
        uint32_t cursor = 0;
        if (host.capture->GetReadCursor(&cursor) == SoundResult::kOk) {
            // Bytes captured since the last read, across the end of the ring if need be: with a
            // ring of 1000, an offset of 900 and the cursor at 100, the sum is -800 + 1000 = 200.
            // If the cursor cannot be read, 0 stands and nothing is taken.
            inputBytes = static_cast<int64_t>(cursor) - host.readOffset;
            if (inputBytes < 0) inputBytes += host.captureRingSize;
        }
    }
    const int64_t outputBytes = output ? host.QueryOutputSpace() : 0;
    // With both sides in use the smaller amount decides, so that each block read is also a block
    // written.
    const int64_t bytes = input && output ? std::min(inputBytes, outputBytes) : (input ? inputBytes : outputBytes);
    const auto nativeSize = static_cast<int64_t>(host.native.size());
    // Only whole blocks are moved: 5000 bytes at 2048 a block make 2. A slice handles no more than
    // half the ring's blocks.
    const int64_t blocks = std::clamp<int64_t>(bytes / nativeSize, 0, stream->numBuffers / 2);
    for (int64_t block = 0; block < blocks; ++block) {
        if (stream->active.load() != 0) host.usageStart = PerformanceCounter::Now();
        if (input) {
            if (const int32_t result = host.ReadBlock(host.native.data(), static_cast<uint32_t>(nativeSize));
                result != SoundResult::kOk) {
                NoteBlockFailure(result);
                // A failing device ends this slice but not the stream: the 0 lets the next tick
                // try again, while the failure has been counted and queued for display.
                return 0;
            }
        }
        if (const int32_t result = CallCallback(stream, host.native.data()); result != 0) return result;
        if (output) {
            if (const int32_t result = host.WriteBlock(host.native.data(), static_cast<uint32_t>(nativeSize));
                result != SoundResult::kOk) {
                NoteBlockFailure(result);
                return 0;
            }
        }
        EndUsageCalculation(stream);
    }
    return 0;
}

int32_t CDirectSound::StopStream(DirectSoundStream* stream) {
    if (stream == nullptr) return DirectSoundCode::kBadStreamPtr;
    if (stream->inputChannels + stream->outputChannels > 0 && stream->host) {
        DirectSoundBuffers& host = *stream->host;
        // Asks the timer thread to drain; it keeps running and ends the stream itself. Without a
        // timer, as after a failed start, there is no one to wait for.
        stream->stopSoon = 1;
        if (host.timer) {
            WaitForStop(stream);
            host.timer.reset();
        }
        // Also covers the case where the wait ran out: ticks must find the stream dead before its
        // rings stop.
        host.timerKilled = true;
        stream->active = 0;
        if (stream->inputChannels > 0 && host.capture) host.capture->Stop();
        if (stream->outputChannels > 0 && host.output) {
            host.output->Stop();
            host.outputRunning = false;
        }
    }
    stream->cpuUsage = 0.0;
    return DirectSoundCode::kOk;
}

int32_t CDirectSound::CloseStream(DirectSoundStream* stream) {
    if (stream == nullptr) return DirectSoundCode::kBadStreamPtr;
    // The timer thread holds the bare stream pointer, so it has to be finished before the stream
    // is deleted. The caller's pointer is invalid afterwards.
    StopStream(stream);
    CloseHostStream(stream);
    delete stream;
    return DirectSoundCode::kOk;
}

int32_t CDirectSound::Initialize() {
    LayerState& state = State();
    if (state.initCount++ == 0 && !state.devicesKnown) return QueryDevices();
    return DirectSoundCode::kOk;
}

int32_t CDirectSound::Terminate() {
    LayerState& state = State();
    // A surplus call does no harm, as the count does not go below 0.
    if (state.initCount == 0) return DirectSoundCode::kOk;
    if (--state.initCount == 0) {
        state.devices.clear();
        state.devicesKnown = false;
    }
    return DirectSoundCode::kOk;
}

int32_t CDirectSound::CountDevices() {
    EnsureDevices();
    return static_cast<int32_t>(State().devices.size());
}

const DirectSoundDeviceInfo* CDirectSound::GetDeviceInfo(int32_t device) {
    EnsureDevices();
    // The pointer leads into the device list and is good only until the list is cleared or read
    // anew.
    return ValidDevice(device) ? &State().devices[device].info : nullptr;
}

int32_t CDirectSound::GetDefaultInputDevice() {
    if (!State().devicesKnown) QueryDevices();
    return State().defaultInput;
}

int32_t CDirectSound::GetDefaultOutputDevice() {
    if (!State().devicesKnown) QueryDevices();
    return State().defaultOutput;
}

std::string CDirectSound::GetDeviceId(int32_t device) {
    EnsureDevices();
    return ValidDevice(device) ? State().devices[device].guid : std::string();
}

// --- Engine side -------------------------------------------------------------------

static void ListDevices(CStringArray& names, std::vector<int32_t>& ids, bool input) {
    const int32_t count = CDirectSound::CountDevices();
    for (int32_t i = 0; i < count; ++i) {
        const DirectSoundDeviceInfo& info = State().devices[i].info;
        // Devices whose probe failed have 0 channels and drop out here. The two lists stay in
        // step, but a row is not a device id: if device 1 is left out, row 1 holds id 2.
        if ((input ? info.maxInputChannels : info.maxOutputChannels) <= 0) continue;
        names.Add(info.name);
        ids.push_back(i);
    }
}

void DirectSoundGetInputDevices(CStringArray& names, std::vector<int32_t>& ids) { ListDevices(names, ids, true); }

void DirectSoundGetOutputDevices(CStringArray& names, std::vector<int32_t>& ids) {
    ListDevices(names, ids, false);
}

bool DirectSoundOpen(int32_t inputDevice, int32_t outputDevice, int32_t rate) {
    LayerState& state = State();
    // An open stream is kept as it is, and the arguments are not looked at.
    if (state.stream != nullptr) return true;
    // Without a default device the value stays -1, and OpenStream then leaves that side out.
    if (inputDevice < 0) inputDevice = CDirectSound::GetDefaultInputDevice();
    if (outputDevice < 0) outputDevice = CDirectSound::GetDefaultOutputDevice();
    CDirectSound::Initialize();
    DirectSoundStream* stream = nullptr;
    // Both sides use two 16-bit channels, which the block methods count on. The 0 for the number
    // of buffers leaves the choice to OpenHostStreamSteps.
    int32_t result = CDirectSound::OpenStream(&stream, inputDevice, 2, DirectSoundFormat::kInt16, nullptr,
                                              outputDevice, 2, DirectSoundFormat::kInt16, nullptr, rate,
                                              kDirectSoundFrames, 0, 1, &OnDirectSoundBlock, nullptr);
    if (result == DirectSoundCode::kOk) {
        state.stream = stream;
        result = CDirectSound::StartStream(stream);
    }
    if (result == DirectSoundCode::kOk) {
        // Set only after the start, so the blocks rendered ahead while the stream was starting are
        // silence and do not reach the engine.
        state.running = true;
        return true;
    }
    if (state.stream != nullptr) {
        CDirectSound::CloseStream(state.stream);
        state.stream = nullptr;
    }
    // Balances the Initialize above; after a success DirectSoundStop does this instead.
    CDirectSound::Terminate();
    ReportDirectSoundError(result == DirectSoundCode::kInvalidSampleRate
                               ? "DirectSound Error: The specified sample rate is not supported"
                               : "DirectSound Error: Direct Sound could not be started",
                           MB_OK | MB_ICONERROR);
    return false;
}

void DirectSoundStop() {
    LayerState& state = State();
    if (!state.running.load() && state.stream == nullptr) return;
    // Cleared before the stream closes, so that blocks asked for during the drain are zeroed and
    // no longer call the engine.
    state.running = false;
    if (state.stream != nullptr) CDirectSound::CloseStream(state.stream);
    state.stream = nullptr;
    CDirectSound::Terminate();
}

double DirectSoundGetSampleRate() {
    const DirectSoundStream* stream = State().stream;
    return stream != nullptr ? stream->sampleRate : 0.0;
}

void DirectSoundPause() { State().paused = true; }

void DirectSoundResume() { State().paused = false; }

void SetDirectSoundOwnerSynth(CSynth* engine) {
    LayerState& state = State();
    CSynth* previous = state.owner.load();
    if (engine == previous) return;
    if (previous != nullptr) {
        if (engine == nullptr) {
            // Taking the owner away stops the stream directly and leaves the old engine's
            // selection alone.
            DirectSoundStop();
            state.owner = nullptr;
            return;
        }
        StopDirectSound(*previous, false);
        if (!IsDirectSoundDeviceSelected(*engine)) {
            state.owner = engine;
            return;
        }
    }
    if (engine == nullptr) return;
    state.owner = engine;
    StartDirectSound(*engine);
}

void DirectSoundReleaseSynth(CSynth* engine) {
    LayerState& state = State();
    if (engine == nullptr || state.owner.load() != engine) return;
    // The stream is closed before the owner is forgotten. A caller that is not the owner has
    // already returned.
    DirectSoundStop();
    state.owner = nullptr;
}

CSynth* GetDirectSoundOwnerSynth() { return State().owner.load(); }

void SetDirectSoundOwner(CSynth* engine) { State().owner = engine; }

DirectSoundStream* GetDirectSoundStream() { return State().stream; }

void ResetDirectSoundDevices() {
    LayerState& state = State();
    // An open stream refers to its devices by their place in the list, so the list is not reset
    // under it.
    if (state.stream != nullptr) return;
    state.devices.clear();
    state.devicesKnown = false;
    state.initCount = 0;
    state.defaultInput = -1;
    state.defaultOutput = -1;
}

int64_t GetDirectSoundBlockFailures() { return State().blockFailures.load(); }

int32_t OnDirectSoundBlock(void* input, void* output, uint32_t frames, int64_t, void*) {
    LayerState& state = State();
    CSynth* owner = state.owner.load();
    // Blocks that arrive while the device is paused, starting or without an owner are answered
    // with zeros. The return value is 0 in either case, since another value would make
    // TimerCallback end the stream.
    if (!state.paused.load() && state.running.load() && owner != nullptr) {
        DirectSoundBlock(*owner, static_cast<int16_t*>(input), static_cast<int16_t*>(output),
                         static_cast<int32_t>(frames));
        return 0;
    }
    if (output != nullptr) std::memset(output, 0, static_cast<size_t>(frames) * 2 * sizeof(int16_t));
    return 0;
}

void ReportDirectSoundError(const CString& text, unsigned flags) {
    LayerState& state = State();
    OutputDebugStringA(("Sound device: " + std::string(text.GetString()) + "\n").c_str());
    {
        std::lock_guard<std::mutex> lock(state.errorLock);
        state.errors.emplace_back(text, flags);
    }
    RunLoop* loop = FindGuiRunLoop();
    // Without a GUI loop the text is shown on the calling thread. On the GUI thread, when no box
    // is allowed at the moment, it stays queued until a later call of ShowDirectSoundErrors, such
    // as the one at the end of StartDirectSound.
    if (loop == nullptr || (loop->IsGuiThread() && MayShowModalHere())) {
        ShowDirectSoundErrors();
        return;
    }
    if (!loop->IsGuiThread()) loop->Post([] { ShowDirectSoundErrors(); });
}

void ShowDirectSoundErrors() {
    // Returning here leaves the queue as it is, so nothing is lost.
    if (!MayShowModalHere() || AreDeviceErrorsHeld()) return;
    std::vector<std::pair<CString, unsigned>> errors;
    {
        std::lock_guard<std::mutex> lock(State().errorLock);
        // The queue is emptied under the lock, but the boxes come after it. A box runs its own
        // message loop, and an error reported from there would need the same mutex.
        errors.swap(State().errors);
    }
    for (const auto& [text, flags] : errors) AfxMessageBox(text, flags);
}

std::vector<CString> PeekDirectSoundErrors() {
    std::lock_guard<std::mutex> lock(State().errorLock);
    std::vector<CString> texts;
    // Copies the texts and leaves the queue alone, so they are still shown later.
    for (const auto& entry : State().errors) texts.push_back(entry.first);
    return texts;
}
