/*
 * Plays the part of a sound card without hardware: it writes input signals in the configured
 * sample format, runs the registered callback and reads the outputs back as floats into a capture.
 * The config left by SetNextConfig shapes the drivers that Create makes afterwards, including the
 * step at which they fail. CreateBuffers must come first; blocks then come from RunBlocks on the
 * caller's thread or, after Start in threaded mode, from ThreadMain. Both paths go through
 * RunOneBlock and share its buffer half, input position and capture.
 */
#include "platform/audio/FakeAudioDriver.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace {

// Built on first use, so a call during static initialisation elsewhere still finds a live mutex.
std::mutex& ConfigLock() {
    static std::mutex lock;
    return lock;
}

FakeAudioDriver::Config& NextConfig() {
    static FakeAudioDriver::Config config;
    return config;
}

std::atomic<FakeAudioDriver*> CurrentFake{nullptr};

int32_t ScaledSample(float value, double scale) {
    // NaN becomes silence because clamp would let it through and converting it to an integer is
    // undefined.
    if (std::isnan(value)) return 0;
    // Clamping keeps the product inside int32_t even at the largest scale used, 2147483647. The
    // conversion truncates toward zero, so 0.5 at 32767 gives 16383.
    const double clamped = std::clamp(static_cast<double>(value), -1.0, 1.0);
    return static_cast<int32_t>(clamped * scale);
}

void WriteSample(uint8_t* at, int32_t type, float value) {
    switch (type) {
        case AudioSampleType::kInt16LSB: {
            const auto sample = static_cast<int16_t>(ScaledSample(value, 32767.0));
            std::memcpy(at, &sample, 2);
            break;
        }
        case AudioSampleType::kInt24LSB: {
            const int32_t sample = ScaledSample(value, 8388607.0);
            // The low three bytes go out least significant first: -1.0 scales to -8388607 and is
            // stored as 01 00 80.
            at[0] = static_cast<uint8_t>(sample);
            at[1] = static_cast<uint8_t>(sample >> 8);
            at[2] = static_cast<uint8_t>(sample >> 16);
            break;
        }
        case AudioSampleType::kInt32LSB: {
            const int32_t sample = ScaledSample(value, 2147483647.0);
            std::memcpy(at, &sample, 4);
            break;
        }
        case AudioSampleType::kFloat32LSB:
            std::memcpy(at, &value, 4);
            break;
        // Other type codes leave the buffer bytes as they are; ReadSample answers them with
        // silence.
        default:
            break;
    }
}

float ReadSample(const uint8_t* at, int32_t type) {
    switch (type) {
        case AudioSampleType::kInt16LSB: {
            int16_t sample;
            std::memcpy(&sample, at, 2);
            // Writing scales by 32767 but reading divides by 32768, so 1.0 comes back as about
            // 0.99997. Comparisons on integer formats need a tolerance.
            return static_cast<float>(sample / 32768.0);
        }
        case AudioSampleType::kInt24LSB: {
            // The bytes fill the upper 24 bits so that the last one carries the sign: 00 00 80
            // becomes 0x80000000 and reads as -1.0.
            const uint32_t bits = (uint32_t{at[0]} << 8) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 24);
            return static_cast<float>(static_cast<int32_t>(bits) / 2147483648.0);
        }
        case AudioSampleType::kInt32LSB: {
            int32_t sample;
            std::memcpy(&sample, at, 4);
            return static_cast<float>(sample / 2147483648.0);
        }
        case AudioSampleType::kFloat32LSB: {
            float sample;
            std::memcpy(&sample, at, 4);
            return sample;
        }
        default:
            return 0.0f;
    }
}

}  // namespace

int32_t AudioSampleType::BytesPerSample(int32_t type) {
    switch (type) {
        case kInt16MSB:
        case kInt16LSB:
            return 2;
        case kInt24MSB:
        case kInt24LSB:
            return 3;
        case kFloat64MSB:
        case kFloat64LSB:
            return 8;
        case kInt32MSB:
        case kFloat32MSB:
        case kInt32LSB:
        case kFloat32LSB:
            return 4;
        default:
            // The codes between the named ends count too: 8 to 11 and 24 to 27 take four bytes.
            if ((type >= kInt32MSB16 && type <= kInt32MSB24) || (type >= kInt32LSB16 && type <= kInt32LSB24))
                return 4;
            return 0;
    }
}

FakeAudioDriver::FakeAudioDriver(Config config) : m_config(std::move(config)), m_rate(m_config.sampleRate) {
    // The newest instance is the one Current answers, even while an older one lives.
    CurrentFake.store(this);
}

FakeAudioDriver::~FakeAudioDriver() {
    // The block thread uses the members, so it has to end before they are destroyed.
    Stop();
    FakeAudioDriver* self = this;
    // Clears the pointer only if it still names this instance, so a newer driver stays registered.
    CurrentFake.compare_exchange_strong(self, nullptr);
}

void FakeAudioDriver::SetNextConfig(const Config& config) {
    std::lock_guard<std::mutex> lock(ConfigLock());
    NextConfig() = config;
}

FakeAudioDriver::Config FakeAudioDriver::GetNextConfig() {
    std::lock_guard<std::mutex> lock(ConfigLock());
    // The copy is made before the guard is released, so a concurrent SetNextConfig cannot change
    // it halfway.
    return NextConfig();
}

std::unique_ptr<IAudioDriver> FakeAudioDriver::Create(std::string& /*problem*/) {
    return std::make_unique<FakeAudioDriver>(GetNextConfig());
}

FakeAudioDriver* FakeAudioDriver::Current() { return CurrentFake.load(); }

bool FakeAudioDriver::Init(void* window) {
    m_window = window;
    if (m_config.failAt == FailStep::Init) {
        m_error = "the fake driver refuses to start";
        return false;
    }
    return true;
}

std::string FakeAudioDriver::GetErrorMessage() { return m_error; }

int32_t FakeAudioDriver::Start() {
    if (m_config.failAt == FailStep::Start) return AudioDriverResult::kHardwareMalfunction;
    if (!m_buffersCreated) return AudioDriverResult::kInvalidMode;
    // A second Start succeeds without launching another thread.
    if (m_running.exchange(true)) return AudioDriverResult::kOk;
    if (m_config.threaded) {
        // An earlier Stop leaves this flag set; it is cleared before the launch, or ThreadMain
        // would run no block.
        m_stopThread = false;
        m_thread.Start([this] { ThreadMain(); });
    }
    return AudioDriverResult::kOk;
}

int32_t FakeAudioDriver::Stop() {
    // The flag goes up before the join, since a thread without a block limit ends only by seeing
    // it.
    m_stopThread = true;
    m_thread.Join();
    m_running = false;
    return AudioDriverResult::kOk;
}

int32_t FakeAudioDriver::GetChannels(int32_t* inputs, int32_t* outputs) {
    if (m_config.failAt == FailStep::GetChannels) return AudioDriverResult::kNotPresent;
    *inputs = m_config.inputs;
    *outputs = m_config.outputs;
    return AudioDriverResult::kOk;
}

// Equal sizes with granularity 0 offer a single choice, which after CreateBuffers is the size
// passed there.
int32_t FakeAudioDriver::GetBufferSize(int32_t* minimum, int32_t* maximum, int32_t* preferred, int32_t* granularity) {
    if (m_config.failAt == FailStep::GetBufferSize) return AudioDriverResult::kNotPresent;
    *minimum = *maximum = *preferred = m_config.frames;
    *granularity = 0;
    return AudioDriverResult::kOk;
}

int32_t FakeAudioDriver::GetSampleRate(double* rate) {
    if (m_config.failAt == FailStep::GetSampleRate) return AudioDriverResult::kNoClock;
    *rate = m_rate;
    return AudioDriverResult::kOk;
}

// Like a server-clocked device: only its own rate.
int32_t FakeAudioDriver::SetSampleRate(double rate) {
    return rate == m_rate ? AudioDriverResult::kOk : AudioDriverResult::kNoClock;
}

int32_t FakeAudioDriver::GetChannelInfo(AudioChannelInfo* info) {
    if (m_config.failAt == FailStep::GetChannelInfo) return AudioDriverResult::kInvalidParameter;
    const int32_t count = info->isInput != 0 ? m_config.inputs : m_config.outputs;
    if (info->channel < 0 || info->channel >= count) return AudioDriverResult::kInvalidParameter;
    info->isActive = 1;
    info->channelGroup = 0;
    info->type = m_config.sampleType;
    // Channels count from 0 but names from 1, so input channel 0 is "fake in 1".
    std::snprintf(info->name, sizeof info->name, "fake %s %d", info->isInput != 0 ? "in" : "out", info->channel + 1);
    return AudioDriverResult::kOk;
}

int32_t FakeAudioDriver::CreateBuffers(AudioBufferInfo* infos, int32_t count, int32_t frames,
                                       const AudioDriverCallbacks* callbacks) {
    if (m_config.failAt == FailStep::CreateBuffers || count < 0 || frames <= 0) return AudioDriverResult::kNoMemory;
    // At least one byte per frame, so a type of unknown size still gets non-null buffers.
    const int32_t bytes = std::max(AudioSampleType::BytesPerSample(m_config.sampleType), 1);
    // Each record owns two neighbouring zeroed blocks: record 3 uses entries 6 and 7. The records
    // hold raw pointers into them, so m_storage must not change while blocks run.
    m_storage.assign(static_cast<size_t>(count) * 2, std::vector<uint8_t>(static_cast<size_t>(frames) * bytes));
    for (int32_t i = 0; i < count; ++i) {
        infos[i].buffers[0] = m_storage[2 * i].data();
        infos[i].buffers[1] = m_storage[2 * i + 1].data();
    }
    m_records.assign(infos, infos + count);
    m_recordCount = count;
    m_callbacks = *callbacks;
    // The requested size replaces the configured one; block loops, input position and thread
    // period all follow it.
    m_config.frames = frames;
    const int32_t outputs = static_cast<int32_t>(std::count_if(
        m_records.begin(), m_records.end(), [](const AudioBufferInfo& record) { return record.isInput == 0; }));
    // Sized up front, so capturing does not allocate while blocks run. A negative captureFrames
    // counts as 0 and captures nothing.
    m_capture.assign(outputs, std::vector<float>(static_cast<size_t>(std::max<int64_t>(m_config.captureFrames, 0))));
    m_captured = 0;
    m_buffersCreated = true;
    return AudioDriverResult::kOk;
}

int32_t FakeAudioDriver::DisposeBuffers() {
    // The thread must be gone before the storage its blocks write to is freed. The capture is not
    // cleared, so GetCapture still works afterwards.
    Stop();
    m_buffersCreated = false;
    m_records.clear();
    m_storage.clear();
    return AudioDriverResult::kOk;
}

int32_t FakeAudioDriver::ControlPanel() { return AudioDriverResult::kOk; }

int32_t FakeAudioDriver::OutputReady() { return AudioDriverResult::kOk; }

void FakeAudioDriver::RunBlocks(int64_t count) {
    // The flag is tested before each block, so the run ends if a callback disposes the buffers.
    for (int64_t i = 0; i < count && m_buffersCreated; ++i) RunOneBlock();
}

intptr_t FakeAudioDriver::SendMessage(int32_t selector, int32_t value) {
    if (m_callbacks.message == nullptr) return 0;
    return m_callbacks.message(selector, value, nullptr, nullptr);
}

void FakeAudioDriver::SimulateShutdown() {
    m_shutDown = true;
    // Only asks the thread to end after its current block; joining it and clearing m_running are
    // left to Stop.
    m_stopThread = true;
}

uint8_t* FakeAudioDriver::GetBuffer(int32_t record, int32_t half) const {
    if (record < 0 || record >= static_cast<int32_t>(m_records.size()) || half < 0 || half > 1) return nullptr;
    return static_cast<uint8_t*>(m_records[record].buffers[half]);
}

std::vector<float> FakeAudioDriver::GetCapture(int32_t channel) const {
    if (channel < 0 || channel >= static_cast<int32_t>(m_capture.size())) return {};
    const auto& capture = m_capture[channel];
    // Returns just the frames counted in m_captured, so a copy taken while the thread runs holds
    // finished blocks only.
    return {capture.begin(), capture.begin() + std::min<int64_t>(m_captured.load(), capture.size())};
}

void FakeAudioDriver::RunOneBlock() {
    // The order matters: hook, inputs, callback, then outputs, which are valid only once the
    // callback returns. With 256 frames, successive blocks use halves 0, 1, 0 and positions
    // advance by 256.
    if (m_config.beforeBlock) m_config.beforeBlock(m_inputPosition, m_config.frames);
    FillInputs(m_half);
    if (m_callbacks.bufferSwitch != nullptr) m_callbacks.bufferSwitch(m_half, 1);
    CaptureOutputs(m_half);
    m_half ^= 1;
    m_inputPosition += m_config.frames;
    ++m_blocksRun;
}

void FakeAudioDriver::FillInputs(int32_t half) {
    const int32_t bytes = AudioSampleType::BytesPerSample(m_config.sampleType);
    // Signals go to input records by their order in m_records, not by channelNumber.
    int32_t channel = 0;
    for (const AudioBufferInfo& record : m_records) {
        if (record.isInput == 0) continue;
        auto* at = static_cast<uint8_t*>(record.buffers[half]);
        const std::vector<float>* signal =
            channel < static_cast<int32_t>(m_config.inputSignals.size()) ? &m_config.inputSignals[channel] : nullptr;
        for (int32_t frame = 0; frame < m_config.frames; ++frame, at += bytes) {
            float value = 0.0f;
            // A signal loops: with 100 samples, position 96 and frame 6 read sample 2. Channels
            // without a signal stay silent.
            if (signal != nullptr && !signal->empty()) value = (*signal)[(m_inputPosition + frame) % signal->size()];
            WriteSample(at, m_config.sampleType, value);
        }
        ++channel;
    }
}

void FakeAudioDriver::CaptureOutputs(int32_t half) {
    const int64_t first = m_captured.load();
    // The captures have equal lengths, so the first stands for them all; once full, later blocks
    // are dropped.
    if (m_capture.empty() || first >= static_cast<int64_t>(m_capture[0].size())) return;
    // The last block may fit only in part: 960 of 1000 frames captured leaves room for 40.
    const int64_t frames = std::min<int64_t>(m_config.frames, m_capture[0].size() - first);
    const int32_t bytes = AudioSampleType::BytesPerSample(m_config.sampleType);
    size_t channel = 0;
    for (const AudioBufferInfo& record : m_records) {
        if (record.isInput != 0) continue;
        const auto* at = static_cast<const uint8_t*>(record.buffers[half]);
        for (int64_t frame = 0; frame < frames; ++frame, at += bytes)
            m_capture[channel][first + frame] = ReadSample(at, m_config.sampleType);
        ++channel;
    }
    // Advanced after the samples are stored, because GetCapture reads up to this count from other
    // threads.
    m_captured = first + frames;
}

void FakeAudioDriver::ThreadMain() {
    using Clock = std::chrono::steady_clock;
    // In seconds: 480 frames at 48000 Hz give 0.01.
    const auto period = std::chrono::duration<double>(m_config.frames / m_rate);
    // A held driver waits for its release, but also watches the stop flag so that Stop can join
    // it.
    while (m_config.held && !m_released.load() && !m_stopThread.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Taken after the hold, so the time spent waiting is not made up by a burst of blocks.
    auto next = Clock::now();
    int64_t blocks = 0;
    while (!m_stopThread.load()) {
        if (m_config.blockLimit > 0 && blocks >= m_config.blockLimit) {
            m_finished = true;
            break;
        }
        RunOneBlock();
        ++blocks;
        if (m_config.realTime) {
            // The deadline moves by a fixed period rather than from the present time, so callback
            // time adds no drift; after a late block the next ones follow without sleeping until
            // caught up.
            next += std::chrono::duration_cast<Clock::duration>(period);
            std::this_thread::sleep_until(next);
        } else {
            std::this_thread::yield();
        }
    }
    // Covers a stop that arrives during the last permitted block, when the loop ends before its
    // own limit check.
    if (m_config.blockLimit > 0 && blocks >= m_config.blockLimit) m_finished = true;
}
