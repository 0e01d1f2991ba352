/*
 * Simulates ring-buffer sound hardware with arithmetic on the millisecond clock; no thread runs
 * here. CreateOutput and CreateCapture hand out ring buffers that keep a reference to the
 * FakeSoundDevices that made them, so it has to outlive them. A ring moves only when somebody
 * looks: a cursor query, or Stop on an output, works out how many frames the clock has passed and
 * records or writes exactly those. Outputs append to one shared recording, which m_lock guards
 * along with the last ids; the rings themselves take no lock.
 */
#include "platform/audio/FakeSoundDevices.h"

#include <algorithm>
#include <cstring>

#include "platform/win/Clock.h"

namespace {

// Frames the clock has moved a ring at `rate` since `since`.
uint64_t FramesSince(uint32_t since, uint32_t rate) {
    // Unsigned subtraction stays right when the millisecond counter wraps between the two
    // readings.
    const uint32_t elapsed = timeGetTime() - since;
    // Widened before multiplying, since 100000 ms at 44100 already exceeds 32 bits. The result
    // rounds down: 10 ms at 44100 gives 441 frames, 1 ms gives 44.
    return static_cast<uint64_t>(elapsed) * rate / 1000;
}

// The part both directions share: the ring's bytes and a frame counter that never wraps. Positions
// are reduced to ring offsets only on the way out, so laps can still be told apart.
class FakeRing {
public:
    // Samples are 16 bits, hence two bytes per channel in a frame. The ring starts out silent.
    FakeRing(FakeSoundDevices& owner, uint32_t rate, int32_t channels, uint32_t ringBytes)
        : m_owner(owner), m_rate(rate), m_frameBytes(2 * channels), m_ring(ringBytes, 0) {}

    // Hands out pointers straight into the ring, which is why Unlock has nothing to copy back. The
    // pointers stay valid as long as the buffer object lives.
    int32_t Lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes, void** second,
                 uint32_t* secondBytes) {
        // Counted before the arguments are checked, so a Lock with a bad range also uses up a
        // number.
        if (const int32_t failure = m_owner.CountLock(); failure != 0) return failure;
        const auto size = static_cast<uint32_t>(m_ring.size());
        if (offset >= size || bytes > size) return SoundResult::kInvalidParam;
        // A range past the end is split. With a ring of 1000 bytes, offset 900 and 300 bytes, the
        // first part has 100 bytes and the second has 200 from the ring's start. Without a wrap
        // the second pointer is null and its length 0.
        const uint32_t head = std::min(bytes, size - offset);
        *first = m_ring.data() + offset;
        *firstBytes = head;
        *second = head < bytes ? m_ring.data() : nullptr;
        if (secondBytes != nullptr) *secondBytes = bytes - head;
        return SoundResult::kOk;
    }

protected:
    uint32_t RingSize() const { return static_cast<uint32_t>(m_ring.size()); }
    uint32_t Position(uint64_t frames) const {
        // With 4-byte frames and a ring of 4096 bytes, frame 1030 lies at 4120 % 4096 = 24.
        return static_cast<uint32_t>(frames * m_frameBytes % m_ring.size());
    }

    FakeSoundDevices& m_owner;
    const uint32_t m_rate;
    const uint32_t m_frameBytes;
    std::vector<uint8_t> m_ring;
    bool m_running = false;
    uint32_t m_startTime = 0;
    // The frame count when the ring last started. Time is measured from that start rather than
    // from the last look, so rounding down does not add up over many short looks.
    uint64_t m_startFrames = 0;
    // Frames already handled, over all runs; the next look continues here.
    uint64_t m_doneFrames = 0;
};

class FakeOutput : public ISoundOutputBuffer, private FakeRing {
public:
    FakeOutput(FakeSoundDevices& owner, uint32_t rate, int32_t channels, uint32_t ringBytes)
        : FakeRing(owner, rate, channels, ringBytes) {
        ++m_owner.m_liveOutputs;
    }
    ~FakeOutput() override { --m_owner.m_liveOutputs; }

    // FakeRing is no ISoundOutputBuffer, so its Lock cannot override the interface's; this
    // forwards to it.
    int32_t Lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes, void** second,
                 uint32_t* secondBytes) override {
        return FakeRing::Lock(offset, bytes, first, firstBytes, second, secondBytes);
    }
    int32_t Unlock(void*, uint32_t, void*, uint32_t) override { return SoundResult::kOk; }

    int32_t GetCursors(uint32_t* play, uint32_t* write) override {
        Advance();
        const uint64_t gap = m_owner.GetConfig().writeGapFrames;
        if (play != nullptr) *play = Position(m_doneFrames);
        // The gap is added in frames before the reduction, so the write cursor wraps on its own
        // when the play cursor is close to the end.
        if (write != nullptr) *write = Position(m_doneFrames + gap);
        return SoundResult::kOk;
    }

    int32_t Play() override {
        // A second Play must not reset the start time, or the frames since the last look would be
        // lost.
        if (m_running) return SoundResult::kOk;
        m_running = true;
        m_startTime = timeGetTime();
        // Resumes at the frame where Stop left off; the time spent stopped does not count.
        m_startFrames = m_doneFrames;
        return SoundResult::kOk;
    }

    int32_t Stop() override {
        // Has to come before the flag is cleared, because Advance does nothing on a stopped ring
        // and the last frames would go unrecorded.
        Advance();
        m_running = false;
        return SoundResult::kOk;
    }

private:
    // Whatever passed the play cursor since the last look is recorded.
    void Advance() {
        if (!m_running) return;
        const uint64_t now = m_startFrames + FramesSince(m_startTime, m_rate);
        // The limit holds for the recording only; the cursor below moves on past it.
        const uint64_t limit = std::min<uint64_t>(now, m_owner.GetConfig().recordFrames);
        std::vector<int16_t> passed;
        for (uint64_t frame = m_doneFrames; frame < limit; ++frame) {
            // Reads what the ring holds now. If the clock jumped by 250 frames over a ring of 100,
            // the same content is recorded two and a half times, as a device would replay it.
            const auto* samples = reinterpret_cast<const int16_t*>(m_ring.data() + Position(frame));
            passed.insert(passed.end(), samples, samples + m_frameBytes / 2);
        }
        // Handed over in one batch, so the owner's lock is taken once per look.
        if (!passed.empty()) m_owner.Record(passed.data(), passed.size());
        m_doneFrames = now;
    }
};

class FakeCapture : public ISoundCaptureBuffer, private FakeRing {
public:
    FakeCapture(FakeSoundDevices& owner, uint32_t rate, int32_t channels, uint32_t ringBytes)
        : FakeRing(owner, rate, channels, ringBytes) {
        ++m_owner.m_liveCaptures;
    }
    ~FakeCapture() override { --m_owner.m_liveCaptures; }

    int32_t Lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes, void** second,
                 uint32_t* secondBytes) override {
        return FakeRing::Lock(offset, bytes, first, firstBytes, second, secondBytes);
    }
    int32_t Unlock(void*, uint32_t, void*, uint32_t) override { return SoundResult::kOk; }

    int32_t GetReadCursor(uint32_t* read) override {
        Advance();
        if (read != nullptr) *read = Position(m_doneFrames);
        return SoundResult::kOk;
    }

    int32_t Start() override {
        if (m_running) return SoundResult::kOk;
        m_running = true;
        m_startTime = timeGetTime();
        m_startFrames = m_doneFrames;
        return SoundResult::kOk;
    }

    int32_t Stop() override {
        m_running = false;
        return SoundResult::kOk;
    }

private:
    // The signal lands in the ring as the clock moves; a lap that nobody read
    // is overwritten, as on a device.
    void Advance() {
        if (!m_running) return;
        const uint64_t now = m_startFrames + FramesSince(m_startTime, m_rate);
        const std::vector<int16_t>& signal = m_owner.GetConfig().captureSignal;
        const uint32_t samples = m_frameBytes / 2;
        const uint64_t ringFrames = RingSize() / m_frameBytes;
        // Only the last lap can survive. With 100 ring frames, 50 done and the clock at 300,
        // writing starts at 200.
        const uint64_t from = now > m_doneFrames + ringFrames ? now - ringFrames : m_doneFrames;
        for (uint64_t frame = from; frame < now; ++frame) {
            auto* target = reinterpret_cast<int16_t*>(m_ring.data() + Position(frame));
            // The signal is indexed by the absolute frame, so skipped laps do not shift it: in
            // stereo with 6 values, frame 4 takes values 2 and 3. An empty signal gives silence.
            for (uint32_t s = 0; s < samples; ++s)
                target[s] = signal.empty() ? 0 : signal[(frame * samples + s) % signal.size()];
        }
        m_doneFrames = now;
    }
};

}  // namespace

FakeSoundDevices::FakeSoundDevices(Config config) : m_config(std::move(config)) {}

std::vector<SoundDeviceEntry> FakeSoundDevices::ListOutputs() {
    std::vector<SoundDeviceEntry> entries;
    for (const Device& device : m_config.outputs) entries.push_back({device.id, device.description});
    return entries;
}

std::vector<SoundDeviceEntry> FakeSoundDevices::ListCaptures() {
    std::vector<SoundDeviceEntry> entries;
    for (const Device& device : m_config.captures) entries.push_back({device.id, device.description});
    return entries;
}

// The first entry with the id wins. The pointer leads into m_config and is not owned by the
// caller.
const FakeSoundDevices::Device* FakeSoundDevices::Find(const std::vector<Device>& devices,
                                                       const std::string& id) const {
    for (const Device& device : devices)
        if (device.id == id) return &device;
    return nullptr;
}

int32_t FakeSoundDevices::ProbeOutput(const std::string& id, SoundOutputCaps* caps) {
    const Device* device = Find(m_config.outputs, id);
    if (device == nullptr) return SoundResult::kNoDriver;
    // A configured failure is returned before the caps are touched.
    if (device->probeResult != 0) return device->probeResult;
    if (caps != nullptr) *caps = device->output;
    return SoundResult::kOk;
}

int32_t FakeSoundDevices::ProbeCapture(const std::string& id, SoundCaptureCaps* caps) {
    const Device* device = Find(m_config.captures, id);
    if (device == nullptr) return SoundResult::kNoDriver;
    if (device->probeResult != 0) return device->probeResult;
    if (caps != nullptr) *caps = device->capture;
    return SoundResult::kOk;
}

int32_t FakeSoundDevices::CreateOutput(const std::string& id, uint32_t rate, int32_t channels, uint32_t ringBytes,
                                       std::unique_ptr<ISoundOutputBuffer>* buffer) {
    const Device* device = Find(m_config.outputs, id);
    if (device == nullptr) return SoundResult::kNoDriver;
    if (device->createResult != 0) return device->createResult;
    // The ring must hold at least one frame, which also keeps the modulo in Position away from
    // zero. The channel count is tested first, so the cast never sees a negative number.
    if (channels < 1 || rate == 0 || ringBytes < static_cast<uint32_t>(2 * channels)) return SoundResult::kInvalidParam;
    *buffer = std::make_unique<FakeOutput>(*this, rate, channels, ringBytes);
    // Only the id needs the lock. It is set after the buffer exists, so a failed call leaves the
    // former id in place.
    std::lock_guard<std::mutex> lock(m_lock);
    m_lastOutput = id;
    return SoundResult::kOk;
}

int32_t FakeSoundDevices::CreateCapture(const std::string& id, uint32_t rate, int32_t channels, uint32_t ringBytes,
                                        std::unique_ptr<ISoundCaptureBuffer>* buffer) {
    const Device* device = Find(m_config.captures, id);
    if (device == nullptr) return SoundResult::kNoDriver;
    if (device->createResult != 0) return device->createResult;
    if (channels < 1 || rate == 0 || ringBytes < static_cast<uint32_t>(2 * channels)) return SoundResult::kInvalidParam;
    *buffer = std::make_unique<FakeCapture>(*this, rate, channels, ringBytes);
    std::lock_guard<std::mutex> lock(m_lock);
    m_lastCapture = id;
    return SoundResult::kOk;
}

// Returns a copy. Frames that passed since an output's last GetCursors or Stop are not in it yet.
std::vector<int16_t> FakeSoundDevices::GetRecorded() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_recorded;
}

void FakeSoundDevices::ClearRecorded() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_recorded.clear();
}

std::string FakeSoundDevices::GetLastOutputId() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lastOutput;
}

std::string FakeSoundDevices::GetLastCaptureId() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lastCapture;
}

int32_t FakeSoundDevices::CountLock() {
    const int64_t count = ++m_locks;
    // Outputs and captures share one count. With failLockFrom at 3, the first two calls succeed
    // and all later ones answer lockFailure; 0 turns this off.
    return m_config.failLockFrom > 0 && count >= m_config.failLockFrom ? m_config.lockFailure : 0;
}

void FakeSoundDevices::Record(const int16_t* samples, size_t count) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_recorded.insert(m_recorded.end(), samples, samples + count);
}
