/*
 * Runs a render on a fake audio driver and saves what it captured as a float WAV file. The set-up
 * functions talk to the driver through FakeAudioDriver's shared next configuration: the driver
 * registration fills it from scratch, and the MIDI registration then adds a block callback to it,
 * so they must run in that order. The driver is held until the release call, and both the release
 * and the capture find it through FakeAudioDriver::Current.
 */
#include "tools/common/FakeDriverRender.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/audio/FakeAudioDriver.h"
#include "platform/audio/MidiFile.h"
#include "platform/audio/WavFile.h"
#include "platform/midi/FakeMidiBackend.h"
#include "stream/devices/AsioDriverDirectory.h"
#include "stream/devices/AsioDriverLayer.h"
#include "tools/common/ToolMain.h"

namespace {

constexpr int32_t kFakeFrames = 256;
// The block limit, the MIDI frame positions and the WAV header are all derived from this rate,
// which keeps messages and audio on one clock.
constexpr double kFakeRate = 48000.0;

// The MIDI file's messages by frame, and the next one to deliver.
struct RenderMidi {
    std::shared_ptr<FakeMidiBackend> backend;
    // Each pair is a frame and a packed message. Delivery stops at the first message beyond the
    // block, so the frames must not decrease along the list.
    std::vector<std::pair<uint64_t, uint32_t>> messages;
    size_t next = 0;
};

}  // namespace

const char* const RenderMidiDeviceName = "Render MIDI";

void RegisterFakeRenderMidi(const std::string& path) {
    // Shared because the block callback keeps it alive after this function has returned.
    auto midi = std::make_shared<RenderMidi>();
    try {
        const MidiFile file = ReadMidiFileAt(path);
        for (const MidiFileEvent& event : file.events) {
            // The first byte goes lowest: 0x90, 0x3C, 0x64 pack to 0x643C90.
            const uint32_t packed = uint32_t{event.bytes[0]} | (uint32_t{event.bytes[1]} << 8) |
                                    (uint32_t{event.bytes[2]} << 16);
            midi->messages.emplace_back(file.TickToFrame(event.tick, static_cast<uint32_t>(kFakeRate)), packed);
        }
    } catch (const std::exception& error) {
        throw ToolFailure(2, path + ": " + error.what());
    }
    midi->backend = std::make_shared<FakeMidiBackend>();
    midi->backend->inNames = {RenderMidiDeviceName};
    SetMidiBackend(midi->backend);
    // Starts from the configuration already set and changes only the callback; a fresh one would
    // lose the block limit, the capture length and the hold.
    FakeAudioDriver::Config config = FakeAudioDriver::GetNextConfig();
    config.beforeBlock = [midi](int64_t firstFrame, int32_t frames) {
        const auto end = static_cast<uint64_t>(firstFrame + frames);
        // The position carries over between blocks, so a message is injected once. For a block of
        // 256 frames from frame 512 the end is 768: a message at 767 goes out now, one at 768
        // waits for the next block.
        for (; midi->next < midi->messages.size() && midi->messages[midi->next].first < end; ++midi->next)
            midi->backend->Inject(0, midi->messages[midi->next].second);
    };
    FakeAudioDriver::SetNextConfig(config);
}

void RegisterFakeRenderDriver(double seconds) {
    FakeAudioDriver::Config config;
    config.frames = kFakeFrames;
    config.sampleRate = kFakeRate;
    config.threaded = true;
    // Rounded up to whole blocks: one second is 187.5 blocks, so 188 are played and 48128 frames
    // captured. WriteFakeCapture cuts the surplus.
    config.blockLimit = static_cast<int64_t>(std::ceil(seconds * kFakeRate / kFakeFrames));
    config.captureFrames = config.blockLimit * kFakeFrames;
    config.held = true;
    FakeAudioDriver::SetNextConfig(config);
    AsioDriverDirectory::Instance().RegisterFakeDriver(FakeAudioDriver::Create);
}

void ReleaseFakeRenderDriver() {
    if (FakeAudioDriver* driver = FakeAudioDriver::Current())
        driver->Release();
}

int32_t FindAsioDriver(const std::string& name) {
    const std::vector<CString> names = AsioDriverDirectory::Instance().GetNames();
    for (size_t i = 0; i < names.size(); ++i)
        if (std::string(names[i].GetString()) == name)
            return static_cast<int32_t>(i);
    return -1;
}

void WriteFakeCapture(const std::string& path, double seconds) {
    FakeAudioDriver* driver = FakeAudioDriver::Current();
    if (driver == nullptr)
        throw ToolFailure(1, "the fake driver closed before its blocks were played");
    WavAudio audio;
    audio.sampleRate = static_cast<uint32_t>(kFakeRate);
    audio.format = WavSampleFormat::Float32;
    for (int32_t channel = 0; channel < AsioGetOutputChannelCount(); ++channel)
        audio.channels.push_back(driver->GetCapture(channel));
    size_t frames = static_cast<size_t>(std::llround(seconds * kFakeRate));
    // The shortest channel sets the length for all: with 48000 frames wanted and one channel
    // holding 40000, every channel is cut to 40000.
    for (const auto& channel : audio.channels)
        frames = std::min(frames, channel.size());
    for (auto& channel : audio.channels)
        channel.resize(std::min(channel.size(), frames));
    WriteWavFile(path, audio);
}
