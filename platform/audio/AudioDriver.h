// The audio driver interface that the device layer talks to: the operations
// of a block-switching sound card driver in their published order, one block
// callback with two buffer halves per channel, and one message callback.
// Behind it sit the JACK backend and the fake driver.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace AudioDriverResult {
constexpr int32_t kOk = 0;
constexpr int32_t kNotPresent = -1000;
constexpr int32_t kHardwareMalfunction = -999;
constexpr int32_t kInvalidParameter = -998;
constexpr int32_t kInvalidMode = -997;
constexpr int32_t kNoClock = -995;
constexpr int32_t kNoMemory = -994;
}  // namespace AudioDriverResult

// Sample type codes as drivers report them per channel.
namespace AudioSampleType {
constexpr int32_t kInt16MSB = 0;
constexpr int32_t kInt24MSB = 1;
constexpr int32_t kInt32MSB = 2;
constexpr int32_t kFloat32MSB = 3;
constexpr int32_t kFloat64MSB = 4;
constexpr int32_t kInt32MSB16 = 8;
constexpr int32_t kInt32MSB24 = 11;
constexpr int32_t kInt16LSB = 16;
constexpr int32_t kInt24LSB = 17;
constexpr int32_t kInt32LSB = 18;
constexpr int32_t kFloat32LSB = 19;
constexpr int32_t kFloat64LSB = 20;
constexpr int32_t kInt32LSB16 = 24;
constexpr int32_t kInt32LSB24 = 27;
// Bytes per frame of a type, 0 for a code no driver uses.
int32_t BytesPerSample(int32_t type);
}  // namespace AudioSampleType

// Message selectors of the message callback.
namespace AudioDriverMessage {
constexpr int32_t kSelectorSupported = 1;
constexpr int32_t kEngineVersion = 2;
constexpr int32_t kResetRequest = 3;
constexpr int32_t kResyncRequest = 5;
constexpr int32_t kLatenciesChanged = 6;
}  // namespace AudioDriverMessage

struct AudioBufferInfo {
    int32_t isInput;
    int32_t channelNumber;
    void* buffers[2];
};

struct AudioChannelInfo {
    int32_t channel;
    int32_t isInput;
    int32_t isActive;
    int32_t channelGroup;
    int32_t type;
    char name[32];
};

struct AudioDriverCallbacks {
    void (*bufferSwitch)(int32_t half, int32_t directProcess);
    void (*sampleRateChanged)(double rate);
    intptr_t (*message)(int32_t selector, int32_t value, void* message, double* optional);
    void* (*bufferSwitchTimeInfo)(void* timeInfo, int32_t half, int32_t directProcess);
};

class IAudioDriver {
public:
    virtual ~IAudioDriver() = default;

    // True on success (the only operation that answers this way round).
    virtual bool Init(void* window) = 0;
    virtual std::string GetDriverName() = 0;
    // Why the last operation failed, in plain words; empty when it did not.
    virtual std::string GetErrorMessage() = 0;
    virtual int32_t Start() = 0;
    virtual int32_t Stop() = 0;
    virtual int32_t GetChannels(int32_t* inputs, int32_t* outputs) = 0;
    virtual int32_t GetBufferSize(int32_t* minimum, int32_t* maximum, int32_t* preferred, int32_t* granularity) = 0;
    virtual int32_t GetSampleRate(double* rate) = 0;
    virtual int32_t SetSampleRate(double rate) = 0;
    virtual int32_t GetChannelInfo(AudioChannelInfo* info) = 0;
    virtual int32_t CreateBuffers(AudioBufferInfo* infos, int32_t count, int32_t frames,
                                  const AudioDriverCallbacks* callbacks) = 0;
    virtual int32_t DisposeBuffers() = 0;
    virtual int32_t ControlPanel() = 0;
    virtual int32_t OutputReady() = 0;
    // Set from any thread when the driver can no longer run (its server went
    // away); the layer stops the device on the GUI thread.
    virtual bool HasShutDown() { return false; }
};

// The JACK backend, connected to its server; libjack is bound on first use.
// An empty server name is the default server ($JACK_DEFAULT_SERVER). Null
// with the reason when the library or the server is missing: a server is
// never started on our behalf.
std::unique_ptr<IAudioDriver> CreateJackAudioDriver(const std::string& serverName, std::string& problem);
