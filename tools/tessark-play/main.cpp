// tessark-play FILE [--driver NAME | --fake-driver --out WAV | --ds-out NAME [--ds-in NAME]]
//               [--seconds N] [--skipped-blocks FILE] | --list-devices
// runs a schematic stream (zipped, as the plug-in carries it) the way the
// exported stand-alone application does: run mode 1, the GUI loop on its own
// thread, the sound through the schematic's ASIO components. --driver picks
// the driver by name; --fake-driver renders on the fake driver as fast as it
// can and writes what its outputs played. --ds-out and --ds-in play through
// the schematic's looping-ring device components instead, on the device of
// that shown name or PCM name. Exits with 2 when no device opens,
// and with 1 when the device stops under it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/CreationTable.h"
#include "engine/AudioDevices.h"
#include "package/PluginHeader.h"
#include "base/Preferences.h"
#include "base/ApplicationQuit.h"
#include "base/RunMode.h"
#include "engine/Synth.h"
#include "platform/audio/FakeAudioDriver.h"
#include "platform/audio/WavFile.h"
#include "platform/mfc/File.h"
#include "platform/midi/MidiDevices.h"
#include "platform/win/RunLoop.h"
#include "platform/win/UserFile.h"
#include "stream/InstStreamAsio.h"
#include "stream/devices/AsioDriverDirectory.h"
#include "stream/devices/AsioDriverLayer.h"
#include "stream/devices/DirectSoundLayer.h"
#include "platform/mfc/Array.h"
#include "stream/InstStreamDirectSound.h"
#include "tools/common/FakeDriverRender.h"
#include "tools/common/SchematicFileKinds.h"
#include "tools/common/ToolMain.h"
#include "tools/common/ToolOptions.h"

namespace {

const ToolDescription Tool{
    "tessark-play",
    "usage: tessark-play FILE [--driver NAME | --fake-driver --out WAV | --ds-out NAME [--ds-in NAME]]\n"
    "                    [--seconds N] [--skipped-blocks FILE]\n"
    "       tessark-play [--fake-driver] --list-devices\n"
    "  plays a schematic stream through its ASIO components, as the stand-alone application does;\n"
    "  --list-devices lists the audio drivers, then the MIDI inputs and outputs\n"};

constexpr int kNoDevice = 2;
constexpr int kDeviceLost = 1;

struct Options {
    std::string file;
    std::string driver;
    bool fake = false;
    bool list = false;
    std::string out;
    double seconds = 0.0;
    std::string skippedBlocks;
    std::string soundOut;
    std::string soundIn;
    bool UsesSoundDevice() const { return !soundOut.empty() || !soundIn.empty(); }
};

Options ParseOptions(const std::vector<std::string>& arguments) {
    Options options;
    OptionReader reader(arguments);
    while (reader.Next()) {
        if (reader.Is("--driver")) {
            options.driver = reader.Value();
        } else if (reader.Is("--ds-out")) {
            options.soundOut = reader.Value();
        } else if (reader.Is("--ds-in")) {
            options.soundIn = reader.Value();
        } else if (reader.Is("--fake-driver")) {
            options.fake = true;
        } else if (reader.Is("--list-devices")) {
            options.list = true;
        } else if (reader.Is("--out")) {
            options.out = reader.Value();
        } else if (reader.Is("--seconds")) {
            options.seconds = ParseNumberOption(
                reader.Value(), [](double seconds) { return seconds > 0.0 && seconds <= 3600.0; },
                "--seconds takes a number above 0, at most 3600");
        } else if (reader.Is("--skipped-blocks")) {
            options.skippedBlocks = reader.Value();
        } else {
            reader.TakeFile(options.file);
        }
    }
    if (options.list) return options;
    if (options.file.empty()) throw ToolUsageError("no FILE given");
    if (options.fake && !options.driver.empty()) throw ToolUsageError("--driver and --fake-driver exclude each other");
    if (options.fake && (options.out.empty() || options.seconds <= 0.0))
        throw ToolUsageError("--fake-driver needs --out and --seconds");
    if (!options.fake && !options.out.empty()) throw ToolUsageError("--out needs --fake-driver");
    if (options.UsesSoundDevice() && (options.fake || !options.driver.empty()))
        throw ToolUsageError("--ds-out and --ds-in exclude --driver and --fake-driver");
    if (!options.soundIn.empty() && options.soundOut.empty()) throw ToolUsageError("--ds-in needs --ds-out");
    if (options.fake) options.driver = "Fake Driver";
    return options;
}

// Set by the schematic's quit component; the play loop ends early then.
std::atomic<bool> QuitRequested{false};

// Chooses the driver on the schematic's ASIO output (else its input), as a
// click on the option does; without --driver the stored choice stays.
// Nothing can sound without an output component: say so rather than blame
// the devices.
std::string MissingOutput(const CSynth& engine, const Options& options) {
    if (options.UsesSoundDevice())
        return std::string();
    if (engine.m_asioOut == nullptr && engine.m_asioIn == nullptr && engine.m_dsOut == nullptr)
        return "the schematic has no audio device output (an ASIO output or a sound output component), so nothing "
               "plays; a plug-in's stream is played by a host (tessark-host)";
    if (engine.m_asioOut == nullptr && engine.m_asioIn == nullptr)
        return "the schematic plays through a sound output component, not an ASIO output: name its device with "
               "--ds-out NAME";
    return std::string();
}

void ChooseDriver(CSynth& engine, int32_t driver) {
    CInstStreamAsioSelector* chosen = engine.m_asioOut != nullptr
                                          ? static_cast<CInstStreamAsioSelector*>(engine.m_asioOut)
                                          : static_cast<CInstStreamAsioSelector*>(engine.m_asioIn);
    const bool running = AudioDeviceState.load() == kAudioDeviceAsio;
    if (driver >= 0 && chosen != nullptr && (chosen->GetSelectedIndex() != driver || !running))
        chosen->SelectOption(driver, true);
    SetAsioOwnerSynth(&engine);
}

// The list index of a device by its shown name or its PCM name; -1 when none.
int FindSoundDevice(bool input, const std::string& name) {
    CStringArray names;
    std::vector<int32_t> ids;
    if (input)
        DirectSoundGetInputDevices(names, ids);
    else
        DirectSoundGetOutputDevices(names, ids);
    for (INT_PTR i = 0; i < names.GetSize(); ++i)
        if (std::string(names[i].GetString()) == name || CDirectSound::GetDeviceId(ids[i]) == name)
            return static_cast<int>(i);
    return -1;
}

// On the GUI thread: the named devices on the schematic's components, as
// clicks on their options do. Empty when they were chosen, else why not.
std::string ChooseSoundDevices(CSynth& engine, const Options& options) {
    const int output = FindSoundDevice(false, options.soundOut);
    if (output < 0) return "no sound output device named " + options.soundOut;
    const int input = options.soundIn.empty() ? -1 : FindSoundDevice(true, options.soundIn);
    if (!options.soundIn.empty() && input < 0) return "no sound input device named " + options.soundIn;
    if (engine.m_dsOut == nullptr) return "the schematic has no sound device output";
    if (input >= 0 && engine.m_dsIn == nullptr) return "the schematic has no sound device input";
    SetDirectSoundOwnerSynth(&engine);
    if (input >= 0) engine.m_dsIn->SelectOption(input, true);
    engine.m_dsOut->SelectOption(output, true);
    return std::string();
}

int RunningState(const Options& options) { return options.UsesSoundDevice() ? kAudioDeviceDirectSound : kAudioDeviceAsio; }

void WriteSkippedBlocks(const std::string& path, const Options& options) {
    if (path.empty()) return;
    const DeviceBlockLog& log = options.UsesSoundDevice() ? GetDirectSoundBlockLog() : GetAsioBlockLog();
    const size_t kept = std::min(log.GetSkippedCount(), DeviceBlockLog::kKeptIndexes);
    std::string text;
    for (size_t i = 0; i < kept; ++i) text += std::to_string(log.GetSkipped(i)) + '\n';
    try {
        WriteUserFile(path, text.data(), text.size());
    } catch (const UserFileError& error) {
        throw ToolFailure(1, error.what());
    }
}

void PrintErrors() {
    for (const CString& text : PeekAsioErrors()) std::fprintf(stderr, "%s\n", text.GetString());
    for (const CString& text : PeekDirectSoundErrors()) std::fprintf(stderr, "%s\n", text.GetString());
}

// Waits on this thread while the GUI thread plays; true when the device
// stopped under the run.
bool Play(const Options& options) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::duration<double>(options.seconds);
    while (options.seconds <= 0.0 || Clock::now() < end || options.fake) {
        if (QuitRequested.load()) return false;
        if (AudioDeviceState.load() != RunningState(options)) return true;
        if (options.fake) {
            FakeAudioDriver* driver = FakeAudioDriver::Current();
            if (driver == nullptr) return true;
            if (driver->HasFinished()) return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

int Run(const std::vector<std::string>& arguments) {
    const Options options = ParseOptions(arguments);
    RunMode.store(1);
    SetApplicationQuitHandler([] { QuitRequested = true; });
    RegisterAllCreators();
    if (options.fake || options.list) RegisterFakeRenderDriver(options.seconds);
    if (options.list) {
        for (const CString& name : AsioDriverDirectory::Instance().GetNames()) std::printf("%s\n", name.GetString());
        for (int i = 0; i < GetMidiInDeviceCount(); ++i) std::printf("MIDI input: %s\n", GetMidiInDeviceName(i).c_str());
        for (int i = 0; i < GetMidiOutDeviceCount(); ++i)
            std::printf("MIDI output: %s\n", GetMidiOutDeviceName(i).c_str());
        return 0;
    }
    const int32_t driver = options.driver.empty() ? -1 : FindAsioDriver(options.driver);
    if (!options.driver.empty() && driver < 0) throw ToolFailure(kNoDevice, "no driver named " + options.driver);

    std::unique_ptr<CSynth> engine;
    std::string failure;
    std::string unchosen;
    RunLoop& loop = GuiRunLoop();
    loop.Invoke([&] {
        try {
            std::vector<uint8_t> bytes = ToPluginStream(ReadSchematicFileBytes(options.file),
                                                        std::filesystem::path(options.file).stem().string());
            CMemFile stream(bytes.data(), static_cast<UINT>(bytes.size()));
            // A chosen driver replaces the stored one: the output does not
            // start the stored one while the schematic loads.
            Preferences& preferences = GetPreferences();
            const bool allowStart = preferences.m_allowStartAudio;
            if (driver >= 0 || options.UsesSoundDevice()) preferences.m_allowStartAudio = false;
            PluginHeaderLoad load = ReadPluginStream(stream, PluginStartup{});
            preferences.m_allowStartAudio = allowStart;
            engine = std::move(load.engine);
            unchosen = MissingOutput(*engine, options);
            if (!unchosen.empty()) {
                if (options.fake) ReleaseFakeRenderDriver();
                return;
            }
            if (options.UsesSoundDevice())
                unchosen = ChooseSoundDevices(*engine, options);
            else
                ChooseDriver(*engine, driver);
            if (options.fake) ReleaseFakeRenderDriver();
        } catch (const std::exception& error) {
            failure = error.what();
        }
    });
    int code = 0;
    if (!failure.empty()) {
        code = -1;
    } else if (!unchosen.empty() || AudioDeviceState.load() != RunningState(options)) {
        PrintErrors();
        code = kNoDevice;
    } else {
        const bool lost = Play(options);
        loop.Invoke([&] {
            ShowAsioErrors();
            ShowDirectSoundErrors();
            if (options.fake && !lost) WriteFakeCapture(options.out, options.seconds);
        });
        if (lost) {
            PrintErrors();
            code = kDeviceLost;
        }
        WriteSkippedBlocks(options.skippedBlocks, options);
    }
    loop.Invoke([&] {
        if (engine) StopAsio(*engine, false);
        if (engine) StopDirectSound(*engine, true);
        engine.reset();
    });
    StopGuiRunLoop();
    if (code == -1) throw ToolFailure(1, options.file + ": does not load: " + failure);
    if (code == kNoDevice && !unchosen.empty()) throw ToolFailure(kNoDevice, unchosen);
    if (code == kNoDevice) {
        const CString reason = options.UsesSoundDevice() ? CString() : LastAsioError();
        throw ToolFailure(kNoDevice, reason.IsEmpty() ? std::string("no audio device could be opened")
                                                      : "the ASIO driver could not be opened: " +
                                                            std::string(reason.GetString()));
    }
    if (code == kDeviceLost) throw ToolFailure(kDeviceLost, "the audio device stopped");
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return RunTool(Tool, argc, argv, Run); }
