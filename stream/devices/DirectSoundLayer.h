// The looping-ring sound device layer: the device array, one stream with an
// input and an output side, and the timer that moves blocks of 256 frames of
// 16-bit stereo between the rings and the owner engine. Opening, closing and
// the device lists run on the GUI thread; the timer's ticks on the timer
// thread (on the test thread under ManualMode), where nothing allocates or
// shows a box: failures wait for the GUI thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/SoundBuffers.h"
#include "platform/mfc/String.h"
#include "platform/win/TimerThread.h"

class CSynth;
class CStringArray;

namespace DirectSoundCode {
constexpr int32_t kOk = 0;
constexpr int32_t kHostError = -10000;
constexpr int32_t kInvalidChannelCount = -9999;
constexpr int32_t kInvalidSampleRate = -9998;
constexpr int32_t kInvalidDevice = -9997;
constexpr int32_t kInvalidFlag = -9996;
constexpr int32_t kSampleFormatNotSupported = -9995;
constexpr int32_t kInsufficientMemory = -9993;
constexpr int32_t kBufferTooBig = -9992;
constexpr int32_t kBufferTooSmall = -9991;
constexpr int32_t kNullCallback = -9990;
constexpr int32_t kBadStreamPtr = -9989;
constexpr int32_t kInternalError = -9987;
}  // namespace DirectSoundCode

namespace DirectSoundFormat {
constexpr int32_t kFloat32 = 1;
constexpr int32_t kInt16 = 2;
constexpr int32_t kInt32 = 4;
constexpr int32_t kInt24In32 = 8;
constexpr int32_t kPackedInt24 = 16;
constexpr int32_t kInt8 = 32;
constexpr int32_t kUInt8 = 64;
}  // namespace DirectSoundFormat

constexpr int32_t kDirectSoundFrames = 256;
constexpr uint32_t kDirectSoundStreamMarker = 0x18273645;

struct DirectSoundDeviceInfo {
    int32_t structVersion = 1;
    CString name;
    int32_t maxInputChannels = 0;
    int32_t maxOutputChannels = 0;
    // -1: rates 0 and 1 are a minimum and a maximum.
    int32_t numSampleRates = 0;
    const double* sampleRates = nullptr;
    int32_t nativeSampleFormats = DirectSoundFormat::kInt16;
};

struct DirectSoundDevice {
    // The device's id; the system's default device has none.
    std::string guid;
    bool hasGuid = false;
    double rates[10] = {};
    DirectSoundDeviceInfo info;
};

// (user input, user output, frames, frames so far, user data); 0 to go on.
using DirectSoundCallback = int32_t (*)(void* input, void* output, uint32_t frames, int64_t frameCount,
                                        void* userData);

// The clock the layer measures play time and usage with.
struct PerformanceCounter {
    static uint64_t Now();
    static uint64_t Frequency();
    static uint64_t Elapsed(uint64_t from, uint64_t to);
};

struct DirectSoundBuffers {
    std::unique_ptr<ISoundOutputBuffer> output;
    uint32_t writeOffset = 0;
    uint32_t outputRingSize = 0;
    uint32_t bytesPerFrame = 0;
    uint64_t ticksPerRing = 0;
    uint64_t lastPlayTime = 0;
    uint32_t lastPlayCursor = 0;
    std::atomic<int64_t> underflows{0};
    int64_t framesWritten = 0;
    std::atomic<int64_t> framesPlayed{0};
    bool outputRunning = false;

    std::unique_ptr<ISoundCaptureBuffer> capture;
    uint32_t readOffset = 0;
    uint32_t captureRingSize = 0;

    std::unique_ptr<TimerThread> timer;
    std::atomic<bool> timerKilled{false};
    std::atomic<bool> insideCallback{false};
    std::vector<uint8_t> native;
    int64_t framesPerRing = 0;
    uint64_t usageStart = 0;
    double inverseTicksPerBuffer = 0.0;

    int32_t InitOutput(ISoundDevices& devices, const std::string& id, uint32_t rate, int32_t channels,
                       uint32_t ringSize);
    int32_t InitInput(ISoundDevices& devices, const std::string& id, uint32_t rate, int32_t channels,
                      uint32_t ringSize);
    // The bytes that may be written now; 0 when the cursors cannot be read.
    uint32_t QueryOutputSpace();
    int32_t ReadBlock(uint8_t* target, uint32_t bytes);
    int32_t WriteBlock(const uint8_t* source, uint32_t bytes);
    int32_t ZeroEmptySpace();
    void Release();
};

struct DirectSoundStream {
    uint32_t marker = kDirectSoundStreamMarker;
    int32_t framesPerBuffer = 0;
    int32_t numBuffers = 0;
    double sampleRate = 0.0;
    int32_t inputChannels = 0;
    int32_t outputChannels = 0;
    int32_t inputDevice = -1;
    int32_t outputDevice = -1;
    int32_t inputFormat = 0;
    int32_t outputFormat = 0;
    DirectSoundCallback callback = nullptr;
    void* userData = nullptr;
    uint32_t flags = 0;
    std::atomic<int32_t> active{0};
    std::atomic<int32_t> stopSoon{0};
    std::atomic<int32_t> stopNow{0};
    std::vector<uint8_t> inputBuffer;
    std::vector<uint8_t> outputBuffer;
    std::atomic<int64_t> frameCount{0};
    std::atomic<int64_t> callbackCount{0};
    std::atomic<int64_t> sliceCount{0};
    std::atomic<double> cpuUsage{0.0};
    std::unique_ptr<DirectSoundBuffers> host;
    // The stop event: set once the timer has made the stream inactive.
    std::mutex stopLock;
    std::condition_variable stopSignal;
    bool stopped = false;
};

class CDirectSound {
public:
    static int32_t OpenStream(DirectSoundStream** stream, int32_t inputDevice, int32_t inputChannels,
                              int32_t inputFormat, void* inputDriverData, int32_t outputDevice,
                              int32_t outputChannels, int32_t outputFormat, void* outputDriverData, double rate,
                              int32_t framesPerBuffer, int32_t numBuffers, uint32_t flags,
                              DirectSoundCallback callback, void* userData);
    static int32_t StartStream(DirectSoundStream* stream);
    static int32_t StopStream(DirectSoundStream* stream);
    static int32_t CloseStream(DirectSoundStream* stream);
    static int32_t Initialize();
    static int32_t Terminate();
    static int32_t CountDevices();
    static const DirectSoundDeviceInfo* GetDeviceInfo(int32_t device);
    static int32_t GetDefaultInputDevice();
    static int32_t GetDefaultOutputDevice();
    static int32_t GetSampleSize(int32_t format);
    // The device's id as the sound devices know it (empty: the default).
    static std::string GetDeviceId(int32_t device);

    // What the stream does on each timer tick and in each slice.
    static void TimerCallback(DirectSoundStream* stream);
    static int32_t TimeSlice(DirectSoundStream* stream);
    // The timer period for a stream, in milliseconds.
    static uint32_t TimerPeriod(const DirectSoundStream& stream);
};

// What the engine and the components call.
void DirectSoundGetInputDevices(CStringArray& names, std::vector<int32_t>& ids);
void DirectSoundGetOutputDevices(CStringArray& names, std::vector<int32_t>& ids);
bool DirectSoundOpen(int32_t inputDevice, int32_t outputDevice, int32_t rate);
void DirectSoundStop();
double DirectSoundGetSampleRate();
void DirectSoundPause();
void DirectSoundResume();
void SetDirectSoundOwnerSynth(CSynth* engine);
void DirectSoundReleaseSynth(CSynth* engine);
CSynth* GetDirectSoundOwnerSynth();
// The engine that opens the stream becomes its owner.
void SetDirectSoundOwner(CSynth* engine);
// The running stream, for tests and the figures; null when none.
DirectSoundStream* GetDirectSoundStream();
// Forgets the device array so that the next query lists the devices again
// (tests that change the sound devices). Only while no stream runs.
void ResetDirectSoundDevices();

// Block read and write failures on the timer thread: counted, and one
// message per failure code waits for the GUI thread.
int64_t GetDirectSoundBlockFailures();
// Texts that wait for the GUI thread: shown when the calling thread may.
void ReportDirectSoundError(const CString& text, unsigned flags);
void ShowDirectSoundErrors();
std::vector<CString> PeekDirectSoundErrors();
// The block callback the stream is opened with.
int32_t OnDirectSoundBlock(void* input, void* output, uint32_t frames, int64_t frameCount, void* userData);
