// ds-render SCHEMATIC.tks OUT.raw MILLISECONDS: plays a plug-in stream through
// its looping-ring sound output on a fake clocked device, the way tessark-play
// does on a real one (run mode 1, the first output device chosen), moving the
// device's clock by hand; writes what passed the play cursor as raw 16-bit
// stereo. The device tests compare a real device's recording with it.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/Preferences.h"
#include "base/RunMode.h"
#include "catalogue/CreationTable.h"
#include "engine/AudioDevices.h"
#include "engine/Synth.h"
#include "package/PluginHeader.h"
#include "platform/audio/FakeSoundDevices.h"
#include "platform/mfc/File.h"
#include "platform/win/RunLoop.h"
#include "platform/win/UserFile.h"
#include "stream/InstStreamDirectSound.h"
#include "stream/devices/DirectSoundLayer.h"

namespace {

constexpr uint64_t kStepMilliseconds = 10;

std::vector<int16_t> Render(const std::string& path, uint64_t milliseconds) {
    FakeSoundDevices::Config config;
    config.outputs = {{"", "Default"}};
    config.recordFrames = static_cast<size_t>(milliseconds) * 200;
    FakeSoundDevices devices(config);
    SetSoundDevices(&devices);
    ResetDirectSoundDevices();
    ManualMode manual;
    RunMode.store(1);
    RegisterAllCreators();
    std::vector<uint8_t> bytes = ReadUserFile(path);
    CMemFile stream(bytes.data(), static_cast<UINT>(bytes.size()));
    GetPreferences().m_allowStartAudio = false;
    PluginHeaderLoad load = ReadPluginStream(stream, PluginStartup{});
    CSynth& engine = *load.engine;
    if (engine.m_dsOut == nullptr) throw std::runtime_error("the schematic has no sound device output");
    SetDirectSoundOwnerSynth(&engine);
    engine.m_dsOut->SelectOption(0, true);
    if (AudioDeviceState.load() != kAudioDeviceDirectSound) throw std::runtime_error("the fake device did not open");
    for (uint64_t done = 0; done < milliseconds; done += kStepMilliseconds) manual.Advance(kStepMilliseconds);
    StopDirectSound(engine, true);
    if (GetDirectSoundBlockLog().GetSkippedCount() != 0) throw std::runtime_error("a block was skipped");
    std::vector<int16_t> recorded = devices.GetRecorded();
    load.engine.reset();
    SetSoundDevices(nullptr);
    return recorded;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: ds-render SCHEMATIC.tks OUT.raw MILLISECONDS\n");
        return 2;
    }
    try {
        const std::vector<int16_t> samples = Render(argv[1], std::strtoull(argv[3], nullptr, 10));
        WriteUserFile(argv[2], samples.data(), samples.size() * sizeof(int16_t));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ds-render: %s\n", error.what());
        return 1;
    }
    return 0;
}
