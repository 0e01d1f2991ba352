// The sound buffers that the looping-ring device layer talks to: output and
// capture devices listed by id, and rings of 16-bit interleaved frames whose
// play, write and capture cursors move with the device. Results are the
// failure codes below (0 on success). Behind it sit ALSA PCM and a fake
// device that moves with the millisecond clock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace SoundResult {
constexpr int32_t kOk = 0;
constexpr int32_t kGeneric = static_cast<int32_t>(0x80004005u);
constexpr int32_t kOutOfMemory = static_cast<int32_t>(0x8007000Eu);
constexpr int32_t kInvalidParam = static_cast<int32_t>(0x80070057u);
constexpr int32_t kBadFormat = static_cast<int32_t>(0x88780064u);
constexpr int32_t kNoDriver = static_cast<int32_t>(0x88780078u);
constexpr int32_t kUninitialized = static_cast<int32_t>(0x887800AAu);
}  // namespace SoundResult

// One listed device. An empty id is the system's default device.
struct SoundDeviceEntry {
    std::string id;
    std::string description;
};

struct SoundOutputCaps {
    bool stereo = false;
    uint32_t minRate = 0;
    uint32_t maxRate = 0;
    bool continuousRate = false;
};

struct SoundCaptureCaps {
    int32_t channels = 0;
    // Which of 11025, 22050 and 44100 Hz (bits 0, 1, 2) the device records
    // with 16-bit samples at its channel count.
    uint32_t rates16 = 0;
};

// A looping ring. Lock hands out at most two parts (the second from the
// ring's start when the range wraps); Unlock commits what was written.
class ISoundRing {
public:
    virtual ~ISoundRing() = default;
    virtual int32_t Lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes, void** second,
                         uint32_t* secondBytes) = 0;
    virtual int32_t Unlock(void* first, uint32_t firstBytes, void* second, uint32_t secondBytes) = 0;
    virtual int32_t Stop() = 0;
};

class ISoundOutputBuffer : public ISoundRing {
public:
    // Where the device plays now, and from where it is safe to write.
    virtual int32_t GetCursors(uint32_t* play, uint32_t* write) = 0;
    virtual int32_t Play() = 0;
};

class ISoundCaptureBuffer : public ISoundRing {
public:
    // How far the device has recorded: bytes before it may be read.
    virtual int32_t GetReadCursor(uint32_t* read) = 0;
    virtual int32_t Start() = 0;
};

class ISoundDevices {
public:
    virtual ~ISoundDevices() = default;
    virtual std::vector<SoundDeviceEntry> ListOutputs() = 0;
    virtual std::vector<SoundDeviceEntry> ListCaptures() = 0;
    // Opens the device to read what it can do.
    virtual int32_t ProbeOutput(const std::string& id, SoundOutputCaps* caps) = 0;
    virtual int32_t ProbeCapture(const std::string& id, SoundCaptureCaps* caps) = 0;
    virtual int32_t CreateOutput(const std::string& id, uint32_t rate, int32_t channels, uint32_t ringBytes,
                                 std::unique_ptr<ISoundOutputBuffer>* buffer) = 0;
    virtual int32_t CreateCapture(const std::string& id, uint32_t rate, int32_t channels, uint32_t ringBytes,
                                  std::unique_ptr<ISoundCaptureBuffer>* buffer) = 0;
};

// The devices the layer uses: a test's devices when set, else ALSA's.
ISoundDevices& GetSoundDevices();
// Null restores ALSA. The caller keeps the devices alive while they are set.
void SetSoundDevices(ISoundDevices* devices);
// ALSA's devices; libasound is bound on first use.
ISoundDevices& AlsaSoundDevices();
// Whether libasound could be bound, and if not why.
bool IsAlsaLibraryAvailable(std::string* problem);
