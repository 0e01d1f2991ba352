// ALSA PCM behind the sound buffers: S16_LE, interleaved, non-blocking. An
// output ring is handed to snd_pcm_writei as it is filled; its play cursor is
// the frames handed minus what ALSA still holds. A capture ring is filled
// with snd_pcm_readi when its cursor is read, never more than a ring ahead
// of what was taken out. libasound is opened on first use.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/audio/SoundBuffers.h"
#include "platform/audio/AlsaErrors.h"
#include "platform/audio/AlsaLibrary.h"

namespace {

// The types come from the ALSA header, but the pointers are filled by position, so the fields are
// passed on in the order of the PCM names in AlsaLibrary.cpp. A swapped pair would compile and
// call the wrong function.
struct AlsaApi {
    decltype(&::snd_pcm_open) open;
    decltype(&::snd_pcm_close) close;
    decltype(&::snd_pcm_hw_params_malloc) paramsMalloc;
    decltype(&::snd_pcm_hw_params_free) paramsFree;
    decltype(&::snd_pcm_hw_params_any) paramsAny;
    decltype(&::snd_pcm_hw_params_set_access) setAccess;
    decltype(&::snd_pcm_hw_params_set_format) setFormat;
    decltype(&::snd_pcm_hw_params_set_channels) setChannels;
    decltype(&::snd_pcm_hw_params_set_rate) setRate;
    decltype(&::snd_pcm_hw_params_set_buffer_size_near) setBufferSizeNear;
    decltype(&::snd_pcm_hw_params_set_period_size_near) setPeriodSizeNear;
    decltype(&::snd_pcm_hw_params) params;
    decltype(&::snd_pcm_hw_params_test_channels) testChannels;
    decltype(&::snd_pcm_hw_params_test_rate) testRate;
    decltype(&::snd_pcm_hw_params_get_rate_min) getRateMin;
    decltype(&::snd_pcm_hw_params_get_rate_max) getRateMax;
    decltype(&::snd_pcm_hw_params_get_channels_min) getChannelsMin;
    decltype(&::snd_pcm_prepare) prepare;
    decltype(&::snd_pcm_start) start;
    decltype(&::snd_pcm_drop) drop;
    decltype(&::snd_pcm_state) state;
    decltype(&::snd_pcm_writei) writei;
    decltype(&::snd_pcm_readi) readi;
    decltype(&::snd_pcm_delay) delay;
    decltype(&::snd_pcm_recover) recover;
    decltype(&::snd_device_name_hint) nameHint;
    decltype(&::snd_device_name_get_hint) getHint;
    decltype(&::snd_device_name_free_hint) freeHint;
    decltype(&::snd_lib_error_set_handler) setErrorHandler;
};

// Returns the bound functions, or null while the library or one of its entry points cannot be had.
// A failure is not remembered, so the next call tries again.
const AlsaApi* BindAlsa() {
    static std::atomic<AlsaApi*> bound{nullptr};
    if (AlsaApi* api = bound.load()) return api;
    if (!GetAlsaLibrary().Bind()) return nullptr;
    static AlsaApi api;
    if (!TakeAlsaEntryPoints(AlsaPart::Pcm, api.open, api.close, api.paramsMalloc, api.paramsFree, api.paramsAny, api.setAccess, api.setFormat, api.setChannels, api.setRate, api.setBufferSizeNear, api.setPeriodSizeNear, api.params, api.testChannels, api.testRate, api.getRateMin, api.getRateMax, api.getChannelsMin, api.prepare, api.start, api.drop, api.state, api.writei, api.readi, api.delay, api.recover, api.nameHint, api.getHint, api.freeHint, api.setErrorHandler))
        return nullptr;
    // Installed before any caller can open a PCM, so that failed opens are already quiet.
    QuietenAlsaErrors(api.setErrorHandler);
    // Published last: whoever sees the pointer finds the table filled.
    bound.store(&api);
    return &api;
}

// Takes ALSA's negative errno codes. A code without a case of its own, such as -EBUSY, becomes the
// generic failure.
int32_t MapError(int error) {
    switch (error) {
        case -ENOENT:
        case -ENODEV:
            return SoundResult::kNoDriver;
        case -EINVAL:
            return SoundResult::kInvalidParam;
        case -ENOMEM:
            return SoundResult::kOutOfMemory;
        default:
            return SoundResult::kGeneric;
    }
}

// The PCM name of a device id: the default PCM has none.
std::string PcmName(const std::string& id) { return id.empty() ? "default" : id; }

// An open PCM and its hardware parameters, closed and freed on leaving.
class Pcm {
public:
    // The constructor does not throw on an ALSA failure but keeps the code for Error(), which
    // callers must check before they use the handle or the parameters. Non-blocking mode also
    // keeps the open from waiting for a busy device.
    Pcm(const AlsaApi& api, const std::string& id, snd_pcm_stream_t direction) : m_api(api) {
        m_error = api.open(&m_pcm, PcmName(id).c_str(), direction, SND_PCM_NONBLOCK);
        if (m_error < 0) {
            // Cleared so that the destructor does not close a PCM that never opened.
            m_pcm = nullptr;
            return;
        }
        m_error = api.paramsMalloc(&m_params);
        if (m_error == 0) m_error = api.paramsAny(m_pcm, m_params);
    }
    ~Pcm() {
        if (m_params != nullptr) m_api.paramsFree(m_params);
        if (m_pcm != nullptr) m_api.close(m_pcm);
    }
    Pcm(const Pcm&) = delete;
    Pcm& operator=(const Pcm&) = delete;

    // Only negative codes are failures; a positive result counts as success.
    int Error() const { return m_error < 0 ? m_error : 0; }
    snd_pcm_t* Handle() const { return m_pcm; }
    snd_pcm_hw_params_t* Params() const { return m_params; }
    // Hands the open PCM to the caller, who must close it. The destructor then frees only the
    // parameters.
    snd_pcm_t* Release() {
        snd_pcm_t* pcm = m_pcm;
        m_pcm = nullptr;
        return pcm;
    }

    // Fixes the stream's format; a failure code, 0 when it took.
    int32_t Configure(uint32_t rate, int32_t channels, snd_pcm_uframes_t ringFrames) {
        if (Error() != 0) return MapError(Error());
        // Each call narrows what the parameters still allow, so a later one can fail because of an
        // earlier one. The direction 0 for the rate asks for exactly that rate.
        if (m_api.setAccess(m_pcm, m_params, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
            m_api.setFormat(m_pcm, m_params, SND_PCM_FORMAT_S16_LE) < 0 ||
            m_api.setChannels(m_pcm, m_params, static_cast<unsigned>(channels)) < 0 ||
            m_api.setRate(m_pcm, m_params, rate, 0) < 0)
            return SoundResult::kBadFormat;
        snd_pcm_uframes_t buffer = ringFrames;
        snd_pcm_uframes_t period = 256;
        // Both sizes are wishes whose results are not checked: the device may settle on others.
        // The ring's cursors come from frame counts, so the device's buffer need not be as large
        // as the ring.
        m_api.setBufferSizeNear(m_pcm, m_params, &buffer);
        m_api.setPeriodSizeNear(m_pcm, m_params, &period, nullptr);
        const int error = m_api.params(m_pcm, m_params);
        return error < 0 ? MapError(error) : SoundResult::kOk;
    }

private:
    const AlsaApi& m_api;
    snd_pcm_t* m_pcm = nullptr;
    snd_pcm_hw_params_t* m_params = nullptr;
    int m_error = 0;
};

// The memory ring and PCM handle that output and capture share. Positions are running frame counts
// in 64 bits that are reduced to ring offsets only on use, so differences between counts stay
// meaningful across laps. There is no locking here: callers must not use one buffer from two
// threads at once.
class AlsaRing {
protected:
    // A trailing partial frame is cut off: 1001 bytes in stereo give 1000 bytes and 250 frames.
    // The initialisers use one another, so the members must stay declared in this order.
    AlsaRing(const AlsaApi& api, snd_pcm_t* pcm, int32_t channels, uint32_t ringBytes)
        : m_api(api),
          m_pcm(pcm),
          m_frameBytes(2 * static_cast<uint32_t>(channels)),
          m_ring(ringBytes - ringBytes % m_frameBytes, 0),
          m_ringFrames(m_ring.size() / m_frameBytes) {}
    // Drops what is still queued instead of waiting for it to play, then closes the handle taken
    // over from Pcm.
    ~AlsaRing() {
        m_api.drop(m_pcm);
        m_api.close(m_pcm);
    }

    // Gives a region in up to two pieces where it runs past the ring's end. In a ring of 1000
    // bytes, 300 bytes at offset 900 give 100 bytes there and 200 at the start. Without a wrap the
    // second pointer is null and its size 0.
    int32_t LockRing(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes, void** second,
                     uint32_t* secondBytes) {
        const auto size = static_cast<uint32_t>(m_ring.size());
        if (offset >= size || bytes > size) return SoundResult::kInvalidParam;
        const uint32_t head = std::min(bytes, size - offset);
        *first = m_ring.data() + offset;
        *firstBytes = head;
        *second = head < bytes ? m_ring.data() : nullptr;
        if (secondBytes != nullptr) *secondBytes = bytes - head;
        return SoundResult::kOk;
    }

    uint8_t* FrameAt(uint64_t frame) { return m_ring.data() + frame % m_ringFrames * m_frameBytes; }
    uint32_t BytesAt(uint64_t frame) const { return static_cast<uint32_t>(frame % m_ringFrames * m_frameBytes); }

    const AlsaApi& m_api;
    snd_pcm_t* const m_pcm;
    const uint32_t m_frameBytes;
    std::vector<uint8_t> m_ring;
    const uint64_t m_ringFrames;
    bool m_running = false;
};

// Playback without a thread of its own: frames move to ALSA only inside Unlock, GetCursors and
// Play, so the caller has to keep calling. m_filled counts the frames the caller has written and
// m_handed those ALSA has accepted; m_handed never passes m_filled.
class AlsaOutput : public ISoundOutputBuffer, private AlsaRing {
public:
    AlsaOutput(const AlsaApi& api, snd_pcm_t* pcm, int32_t channels, uint32_t ringBytes)
        : AlsaRing(api, pcm, channels, ringBytes) {}

    int32_t Lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes, void** second,
                 uint32_t* secondBytes) override {
        return LockRing(offset, bytes, first, firstBytes, second, secondBytes);
    }

    // A lock of the whole ring only clears it; any other adds to what is due.
    int32_t Unlock(void*, uint32_t firstBytes, void*, uint32_t secondBytes) override {
        // Added in 64 bits, so that two large sizes cannot wrap.
        const uint64_t bytes = static_cast<uint64_t>(firstBytes) + secondBytes;
        if (bytes < m_ring.size()) m_filled += bytes / m_frameBytes;
        if (m_running) Forward();
        return SoundResult::kOk;
    }

    // Forwards first, so that the cursors include what ALSA can take now. With a ring of 512
    // frames, 1000 handed and 300 still held, write is at frame 488 and play at 188.
    int32_t GetCursors(uint32_t* play, uint32_t* write) override {
        if (m_running) Forward();
        snd_pcm_sframes_t held = 0;
        // A failed query counts as nothing held. The clamp below turns this, and a negative delay,
        // into 1.
        if (m_running && m_api.delay(m_pcm, &held) < 0) held = 0;
        // One frame at least, so that a device that takes everything at once
        // (the null PCM) still shows a gap between play and write.
        const auto lag = static_cast<uint64_t>(std::clamp<snd_pcm_sframes_t>(held, 1, m_ringFrames - 1));
        // A whole ring is added before the subtraction, so that a small m_handed cannot go below
        // zero. With nothing handed yet, play is at the ring's last frame.
        if (play != nullptr) *play = BytesAt(m_handed + m_ringFrames - lag);
        if (write != nullptr) *write = BytesAt(m_handed);
        return SoundResult::kOk;
    }

    // Anything written while stopped was only counted, and goes out here. After a Stop, playback
    // goes on from m_handed.
    int32_t Play() override {
        if (m_running) return SoundResult::kOk;
        const int error = m_api.prepare(m_pcm);
        if (error < 0) return MapError(error);
        m_running = true;
        Forward();
        return SoundResult::kOk;
    }

    // The counters stay as they are, so the cursors do not jump back; frames ALSA still held are
    // lost.
    int32_t Stop() override {
        if (!m_running) return SoundResult::kOk;
        m_running = false;
        m_api.drop(m_pcm);
        return SoundResult::kOk;
    }

private:
    void Forward() {
        while (m_handed < m_filled) {
            // One write cannot cross the ring's end. With 500 frames handed, 600 filled and a ring
            // of 512, it offers 12 frames and the next pass the other 88 from the start.
            const uint64_t contiguous = std::min(m_filled - m_handed, m_ringFrames - m_handed % m_ringFrames);
            const snd_pcm_sframes_t written = m_api.writei(m_pcm, FrameAt(m_handed), contiguous);
            // The device is full; the rest waits for the next call.
            if (written == -EAGAIN) break;
            if (written < 0) {
                // Gets the stream going again after an underrun or a suspend, and the same frames
                // are then offered again. The 1 asks ALSA not to print a message.
                if (m_api.recover(m_pcm, static_cast<int>(written), 1) < 0) break;
                continue;
            }
            if (written == 0) break;
            m_handed += static_cast<uint64_t>(written);
        }
        // Prepared is the state after Play's prepare and after an underrun's recovery, so both are
        // started here. The count keeps a stream from starting before any frame was handed over.
        if (m_api.state(m_pcm) == SND_PCM_STATE_PREPARED && m_handed > 0) m_api.start(m_pcm);
    }

    uint64_t m_handed = 0;
    uint64_t m_filled = 0;
};

// Recording without a thread of its own: frames are read from ALSA only when the caller asks for
// the cursor. m_captured counts frames put into the ring, m_taken those the caller has unlocked.
class AlsaCapture : public ISoundCaptureBuffer, private AlsaRing {
public:
    AlsaCapture(const AlsaApi& api, snd_pcm_t* pcm, int32_t channels, uint32_t ringBytes)
        : AlsaRing(api, pcm, channels, ringBytes) {}

    int32_t Lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes, void** second,
                 uint32_t* secondBytes) override {
        return LockRing(offset, bytes, first, firstBytes, second, secondBytes);
    }

    // Every unlocked frame counts as taken, also for a lock of the whole ring, and makes room for
    // Fill.
    int32_t Unlock(void*, uint32_t firstBytes, void*, uint32_t secondBytes) override {
        m_taken += (static_cast<uint64_t>(firstBytes) + secondBytes) / m_frameBytes;
        return SoundResult::kOk;
    }

    int32_t GetReadCursor(uint32_t* read) override {
        if (m_running) Fill();
        if (read != nullptr) *read = BytesAt(m_captured);
        return SoundResult::kOk;
    }

    // Unlike playback, which starts once it has frames, capture must be started explicitly for
    // frames to arrive.
    int32_t Start() override {
        if (m_running) return SoundResult::kOk;
        int error = m_api.prepare(m_pcm);
        if (error == 0) error = m_api.start(m_pcm);
        if (error < 0) return MapError(error);
        m_running = true;
        return SoundResult::kOk;
    }

    int32_t Stop() override {
        if (!m_running) return SoundResult::kOk;
        m_running = false;
        m_api.drop(m_pcm);
        return SoundResult::kOk;
    }

private:
    // Never more than a ring minus one frame ahead of the reader: a full lap
    // would look like nothing recorded.
    void Fill() {
        for (;;) {
            // The minimum keeps the subtraction from going below zero. With a ring of 512, 1000
            // captured and 900 taken, the room is 411 frames.
            const uint64_t room = m_ringFrames - 1 - std::min(m_captured - m_taken, m_ringFrames - 1);
            // Stops at the ring's end: the same 1000 captured frames leave 24 up to the end, and
            // the next pass goes on from the start.
            const uint64_t contiguous = std::min(room, m_ringFrames - m_captured % m_ringFrames);
            if (contiguous == 0) return;
            const snd_pcm_sframes_t got = m_api.readi(m_pcm, FrameAt(m_captured), contiguous);
            if (got == -EAGAIN || got == 0) return;
            if (got < 0) {
                // After an overrun recovery leaves the stream prepared but not running, so capture
                // has to be started again before reading on.
                if (m_api.recover(m_pcm, static_cast<int>(got), 1) < 0 || m_api.start(m_pcm) < 0) return;
                continue;
            }
            m_captured += static_cast<uint64_t>(got);
        }
    }

    uint64_t m_captured = 0;
    uint64_t m_taken = 0;
};

// ALSA's descriptions can span several lines, and a list entry has room for one: "Card\nDetail"
// gives "Card".
std::string FirstLine(const char* text) {
    std::string line(text);
    const size_t end = line.find('\n');
    return end == std::string::npos ? line : line.substr(0, end);
}

class AlsaSoundDevicesImpl : public ISoundDevices {
public:
    std::vector<SoundDeviceEntry> ListOutputs() override { return List(SND_PCM_STREAM_PLAYBACK, "Output"); }
    std::vector<SoundDeviceEntry> ListCaptures() override { return List(SND_PCM_STREAM_CAPTURE, "Input"); }

    int32_t ProbeOutput(const std::string& id, SoundOutputCaps* caps) override {
        const AlsaApi* api = BindAlsa();
        if (api == nullptr) return SoundResult::kNoDriver;
        Pcm pcm(*api, id, SND_PCM_STREAM_PLAYBACK);
        if (pcm.Error() != 0) return MapError(pcm.Error());
        // A null caps asks only whether the device opens.
        if (caps == nullptr) return SoundResult::kOk;
        caps->stereo = api->testChannels(pcm.Handle(), pcm.Params(), 2) == 0;
        unsigned minimum = 0;
        unsigned maximum = 0;
        api->getRateMin(pcm.Params(), &minimum, nullptr);
        api->getRateMax(pcm.Params(), &maximum, nullptr);
        caps->minRate = minimum;
        caps->maxRate = maximum;
        caps->continuousRate = false;
        return SoundResult::kOk;
    }

    int32_t ProbeCapture(const std::string& id, SoundCaptureCaps* caps) override {
        const AlsaApi* api = BindAlsa();
        if (api == nullptr) return SoundResult::kNoDriver;
        Pcm pcm(*api, id, SND_PCM_STREAM_CAPTURE);
        if (pcm.Error() != 0) return MapError(pcm.Error());
        if (caps == nullptr) return SoundResult::kOk;
        unsigned channels = 0;
        // Prefers stereo, then mono, and reports the device's minimum only when it takes neither.
        if (api->testChannels(pcm.Handle(), pcm.Params(), 2) == 0)
            channels = 2;
        else if (api->testChannels(pcm.Handle(), pcm.Params(), 1) == 0)
            channels = 1;
        else
            api->getChannelsMin(pcm.Params(), &channels);
        caps->channels = static_cast<int32_t>(channels);
        caps->rates16 = 0;
        // Format and channels are fixed first, so that the rates are tested for this very
        // combination. Any other channel count leaves rates16 at 0.
        if ((channels == 1 || channels == 2) && api->setFormat(pcm.Handle(), pcm.Params(), SND_PCM_FORMAT_S16_LE) == 0 &&
            api->setChannels(pcm.Handle(), pcm.Params(), channels) == 0) {
            constexpr unsigned kRates[] = {11025, 22050, 44100};
            // Bit 0 stands for 11025, bit 1 for 22050 and bit 2 for 44100. A device that takes
            // only the last gives 4, and one that takes them all gives 7.
            for (unsigned bit = 0; bit < 3; ++bit)
                if (api->testRate(pcm.Handle(), pcm.Params(), kRates[bit], 0) == 0) caps->rates16 |= 1u << bit;
        }
        return SoundResult::kOk;
    }

    int32_t CreateOutput(const std::string& id, uint32_t rate, int32_t channels, uint32_t ringBytes,
                         std::unique_ptr<ISoundOutputBuffer>* buffer) override {
        return Create(id, rate, channels, ringBytes, SND_PCM_STREAM_PLAYBACK, [&](const AlsaApi& api, snd_pcm_t* pcm) {
            *buffer = std::make_unique<AlsaOutput>(api, pcm, channels, ringBytes);
        });
    }

    int32_t CreateCapture(const std::string& id, uint32_t rate, int32_t channels, uint32_t ringBytes,
                          std::unique_ptr<ISoundCaptureBuffer>* buffer) override {
        return Create(id, rate, channels, ringBytes, SND_PCM_STREAM_CAPTURE, [&](const AlsaApi& api, snd_pcm_t* pcm) {
            *buffer = std::make_unique<AlsaCapture>(api, pcm, channels, ringBytes);
        });
    }

private:
    // The common path of both directions. make runs only once the PCM is configured, so on failure
    // the caller's buffer pointer is left as it was.
    template <typename Make>
    int32_t Create(const std::string& id, uint32_t rate, int32_t channels, uint32_t ringBytes,
                   snd_pcm_stream_t direction, Make make) {
        const AlsaApi* api = BindAlsa();
        if (api == nullptr) return SoundResult::kNoDriver;
        // A ring must hold at least one 16-bit frame. The channel test comes first, since it keeps
        // the division below from dividing by zero.
        if (channels < 1 || ringBytes < static_cast<uint32_t>(2 * channels)) return SoundResult::kInvalidParam;
        Pcm pcm(*api, id, direction);
        const int32_t result = pcm.Configure(rate, channels, ringBytes / (2 * channels));
        if (result != SoundResult::kOk) return result;
        // The new ring owns the PCM from here on. The parameters are no longer needed and are
        // freed when pcm leaves the scope.
        make(*api, pcm.Release());
        return SoundResult::kOk;
    }

    // Opens the device for real and closes it at once, so one that is busy at that moment is left
    // out of the list.
    bool Opens(const AlsaApi& api, const std::string& id, snd_pcm_stream_t direction) {
        Pcm pcm(api, id, direction);
        return pcm.Error() == 0;
    }

    // "Default" first when it opens; then every hinted PCM but null (and the
    // default PCM again) that opens for the direction.
    std::vector<SoundDeviceEntry> List(snd_pcm_stream_t direction, const char* ioid) {
        std::vector<SoundDeviceEntry> entries;
        const AlsaApi* api = BindAlsa();
        if (api == nullptr) return entries;
        // The empty id stands for the default PCM, which is why its name is skipped among the
        // hints.
        if (Opens(*api, "", direction)) entries.push_back({"", "Default"});
        void** hints = nullptr;
        if (api->nameHint(-1, "pcm", &hints) < 0 || hints == nullptr) return entries;
        for (void** hint = hints; *hint != nullptr; ++hint) {
            char* name = api->getHint(*hint, "NAME");
            char* description = api->getHint(*hint, "DESC");
            char* ioidHint = api->getHint(*hint, "IOID");
            // A hint without an IOID serves both directions and is kept.
            const bool wanted = name != nullptr && std::strcmp(name, "null") != 0 &&
                                std::strcmp(name, "default") != 0 &&
                                (ioidHint == nullptr || std::strcmp(ioidHint, ioid) == 0);
            if (wanted && Opens(*api, name, direction))
                entries.push_back({name, description != nullptr ? FirstLine(description) : std::string(name)});
            // ALSA allocates each hint string with malloc and leaves it to the caller; free
            // accepts the null ones.
            std::free(name);
            std::free(description);
            std::free(ioidHint);
        }
        api->freeHint(hints);
        return entries;
    }
};

// A device set that replaces ALSA, or null for ALSA itself. The pointer is not owned, so an
// installed object must live until it is replaced.
std::atomic<ISoundDevices*> InstalledDevices{nullptr};

}  // namespace

ISoundDevices& AlsaSoundDevices() {
    static AlsaSoundDevicesImpl devices;
    return devices;
}

ISoundDevices& GetSoundDevices() {
    ISoundDevices* devices = InstalledDevices.load();
    return devices != nullptr ? *devices : AlsaSoundDevices();
}

void SetSoundDevices(ISoundDevices* devices) { InstalledDevices.store(devices); }

// Binds the library as a side effect when that has not happened yet. The problem text is written
// only on failure.
bool IsAlsaLibraryAvailable(std::string* problem) {
    if (BindAlsa() != nullptr) return true;
    if (problem != nullptr) *problem = GetAlsaLibrary().GetProblem();
    return false;
}
