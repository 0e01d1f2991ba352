// The looping-ring device components and the engine's side over the fake
// clocked devices: the sample hand-over both ways, a schematic that passes
// the input through, pause, the selection rules, the hand-over from ASIO,
// and the timer thread against starts and stops.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "asm/image/DataMemoryOffsets.h"
#include "components/midi/InstAudioDevices.h"
#include "engine/AudioDevices.h"
#include "base/Preferences.h"
#include "platform/audio/FakeAudioDriver.h"
#include "platform/audio/FakeSoundDevices.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/RunLoop.h"
#include "stream/InstStreamAsio.h"
#include "stream/InstStreamDirectSound.h"
#include "stream/devices/AsioDriverDirectory.h"
#include "stream/devices/AsioDriverLayer.h"
#include "stream/devices/DirectSoundLayer.h"
#include "tests/stream/StreamRig.h"
#include "core/ConnectorOut.h"
#include "catalogue/ConnectorTypes.h"
#include "support/ProcessState.h"

namespace {

using streamtest::Rig;

constexpr short kVersion = 13;
constexpr int16_t kInputId = 552;
constexpr int16_t kOutputId = 169;

FakeSoundDevices::Config StreamDevices() {
    FakeSoundDevices::Config config;
    config.outputs = {{"", "Default"}, {"hw:1", "Speakers"}};
    config.captures = {{"", "Default"}, {"mic", "Microphone"}};
    // A stereo signal that is never zero, so that its start shows.
    for (int i = 0; i < 4000; ++i) config.captureSignal.push_back(static_cast<int16_t>((i * 37) % 20000 + 100));
    return config;
}

std::vector<uint8_t> Record(int32_t selection) {
    std::vector<uint8_t> bytes;
    auto put = [&bytes](const void* value, size_t size) {
        bytes.insert(bytes.end(), static_cast<const uint8_t*>(value), static_cast<const uint8_t*>(value) + size);
    };
    const float width = 12.0f;
    const float height = 8.0f;
    put(&width, 4);
    put(&height, 4);
    put(&selection, 4);
    return bytes;
}

void Load(CInst& component, std::vector<uint8_t> bytes) {
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive ar(&file, CArchive::load);
    component.LoadBinData(ar, kVersion);
}

// The index of the first non-zero frame of a stereo recording, -1 for none.
int64_t FirstSound(const std::vector<int16_t>& samples) {
    for (size_t i = 0; i < samples.size(); ++i)
        if (samples[i] != 0) return static_cast<int64_t>(i / 2);
    return -1;
}

// An Int output whose value the test sets.
class IntSource : public CInst {
public:
    IntSource(CSynth* engine, CInstCustom* parent) : CInst(0, engine, parent, 0, 0) {
        auto pin = std::make_unique<CConnectorOut>(this, 0, 0, 0);
        pin->SetType(ConnectorType::Int);
        m_outputs.push_back(std::move(pin));
    }
    int32_t R2L_GetInt(uint32_t, int) override { return value; }
    int32_t value = 0;
};

class SoundDevice : public ::testing::Test {
protected:
    SoundDevice() : m_devices(StreamDevices()) {
        ResetProcessState();
        SetSoundDevices(&m_devices);
        ResetDirectSoundDevices();
        GetDirectSoundBlockLog().Reset();
        ResetAudioDeviceLists();
        m_rig = std::make_unique<Rig>();
    }
    ~SoundDevice() override {
        if (m_rig) StopDirectSound(m_rig->m_engine, true);
        if (m_rig) StopAsio(m_rig->m_engine, true);
        m_rig.reset();
        DirectSoundResume();
        SetSoundDevices(nullptr);
        ResetDirectSoundDevices();
        ShowDirectSoundErrors();
        ResetProcessState();
    }

    CInstStreamDirectSoundIn* AddInput() { return static_cast<CInstStreamDirectSoundIn*>(m_rig->Create(kInputId)); }
    CInstStreamDirectSoundOut* AddOutput() {
        return static_cast<CInstStreamDirectSoundOut*>(m_rig->Create(kOutputId));
    }
    CSynth& Engine() { return m_rig->m_engine; }

    void Advance(uint64_t milliseconds) { m_rig->m_manual.Advance(milliseconds); }

    FakeSoundDevices m_devices;
    std::unique_ptr<Rig> m_rig;
};

TEST_F(SoundDevice, SamplesConvertBothWays) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float value;
        int16_t expected;
    } outputs[] = {{0.5f, 16383}, {1.0f, 32767}, {1.5f, 32767}, {-1.5f, -32767}, {-1.0f, -32767}, {-0.25f, -8191}, {nan, 0}, {1e30f, 32767}};
    for (const auto& row : outputs) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(FloatToSample16(row.value), row.expected);
    }
    CInstStreamDirectSoundIn* input = AddInput();
    std::vector<int16_t> block(512, 0);
    block[0] = -32768;
    block[1] = 32767;
    block[3] = -1;
    input->SetInputBlock(block.data(), 256);
    EXPECT_EQ(input->GetSampleBuffer()[0], static_cast<float>(-32768 / 32767.0)) << "slightly below -1";
    EXPECT_LT(input->GetSampleBuffer()[0], -1.0f);
    EXPECT_EQ(input->GetSampleBuffer()[1], 1.0f);
    EXPECT_EQ(input->GetSampleBuffer()[3], static_cast<float>(-1 / 32767.0));
    EXPECT_EQ(input->GetReadCounter(), 0);

    // A capture that holds 1.5 saturates instead of wrapping.
    CInstStreamDirectSoundOut* output = AddOutput();
    float* capture = output->GetCaptureForTest();
    capture[0] = 1.5f;
    capture[1] = -1.5f;
    int16_t samples[2] = {};
    output->ConvertBlockToSamples(samples, 1);
    EXPECT_EQ(samples[0], 32767);
    EXPECT_EQ(samples[1], -32767);
}

// The input component's outputs into the output component: what the device
// recorded comes back sample for sample, behind the write cursor's lead and
// whole blocks.
TEST_F(SoundDevice, TheInputPassesThroughToTheOutput) {
    CInstStreamDirectSoundIn* input = AddInput();
    CInstStreamDirectSoundOut* output = AddOutput();
    ASSERT_EQ(input->GetOptionCount(), 2);
    ASSERT_EQ(output->GetOptionCount(), 2);
    EXPECT_EQ(output->GetOptions()[1], "Speakers");
    m_rig->Link(input, 0, output, 0);
    m_rig->Link(input, 1, output, 1);
    input->SelectOption(1, true);
    output->SelectOption(1, true);
    ASSERT_EQ(AudioDeviceState.load(), kAudioDeviceDirectSound);
    EXPECT_EQ(m_devices.GetLastCaptureId(), "mic");
    EXPECT_EQ(m_devices.GetLastOutputId(), "hw:1");
    ASSERT_TRUE(output->IsProgramReady());
    EXPECT_EQ(Engine().GetActiveOutput(), output);
    EXPECT_TRUE(Engine().IsAudioActive());
    m_devices.ClearRecorded();
    Advance(600);
    EXPECT_EQ(input->GetReadCounter(), 512) << "two floats a frame, reset by each block";
    StopDirectSound(Engine(), false);
    const std::vector<int16_t> played = m_devices.GetRecorded();
    const std::vector<int16_t>& signal = m_devices.GetConfig().captureSignal;
    const int64_t start = FirstSound(played);
    ASSERT_GE(start, 0);
    EXPECT_EQ(start % 256, 64) << "the lead, then whole blocks";
    const size_t frames = 4096;
    ASSERT_GE(played.size(), 2 * (start + frames));
    for (size_t i = 0; i < 2 * frames; ++i)
        ASSERT_EQ(played[2 * start + i], signal[i % signal.size()]) << "sample " << i;
    EXPECT_EQ(GetDirectSoundBlockLog().GetSkippedCount(), 0u);
}

// The input's code reads two floats a frame and wraps after 8192 frames.
TEST_F(SoundDevice, TheInputWrapsAfter8192Frames) {
    CInstStreamDirectSoundIn* input = AddInput();
    CInstStreamDirectSoundOut* output = AddOutput();
    m_rig->Link(input, 0, output, 0);
    output->SelectOption(1, true);
    ASSERT_TRUE(output->IsProgramReady());
    output->Process(0, 8191, 2);
    EXPECT_EQ(input->GetReadCounter(), 16382);
    output->Process(8191, 1, 2);
    EXPECT_EQ(input->GetReadCounter(), 0);
    // The right input is not linked: its channel is 0.
    std::vector<int16_t> block(512, 1000);
    input->SetInputBlock(block.data(), 256);
    std::vector<int16_t> samples(512, -5);
    output->Process(0, 256, 2);
    output->ConvertBlockToSamples(samples.data(), 256);
    EXPECT_EQ(samples[0], 1000) << "1000/32767 back at full scale";
    EXPECT_EQ(samples[1], 0);
    EXPECT_EQ(samples[511], 0);
}

TEST_F(SoundDevice, WhilePausedTheOutputIsSilenceAndTheEngineRests) {
    CInstStreamDirectSoundIn* input = AddInput();
    CInstStreamDirectSoundOut* output = AddOutput();
    m_rig->Link(input, 0, output, 0);
    output->SelectOption(1, true);
    input->SelectOption(1, true);
    Advance(200);
    DirectSoundPause();
    const int64_t blocks = GetDirectSoundBlockLog().GetBlockCount();
    ASSERT_GT(blocks, 0);
    // What was written before the pause plays out first.
    Advance(200);
    m_devices.ClearRecorded();
    Advance(300);
    EXPECT_EQ(GetDirectSoundBlockLog().GetBlockCount(), blocks);
    const std::vector<int16_t> played = m_devices.GetRecorded();
    ASSERT_GT(played.size(), 10000u);
    EXPECT_EQ(FirstSound(played), -1);
    DirectSoundResume();
    Advance(100);
    EXPECT_GT(GetDirectSoundBlockLog().GetBlockCount(), blocks);
}

TEST_F(SoundDevice, DeselectingTheInputKeepsTheOutputPlaying) {
    CInstStreamDirectSoundIn* input = AddInput();
    CInstStreamDirectSoundOut* output = AddOutput();
    input->SelectOption(1, true);
    output->SelectOption(0, true);
    ASSERT_EQ(GetDirectSoundStream()->inputDevice, 3);
    input->DeselectOption(1);
    EXPECT_EQ(AudioDeviceState.load(), kAudioDeviceDirectSound) << "reopened";
    EXPECT_EQ(input->GetSelectedIndex(), -1);
    EXPECT_EQ(output->GetSelectedIndex(), 0);
    ASSERT_NE(GetDirectSoundStream(), nullptr);
    EXPECT_EQ(GetDirectSoundStream()->outputDevice, 0);
    EXPECT_NE(GetDirectSoundStream()->inputDevice, 3);
    // The input component takes no blocks any more.
    Advance(100);
    EXPECT_EQ(input->GetSampleBuffer()[0], 0.0f);

    output->DeselectOption(0);
    EXPECT_EQ(AudioDeviceState.load(), kAudioDeviceStopped);
    EXPECT_EQ(GetDirectSoundStream(), nullptr);
    EXPECT_EQ(m_devices.GetLiveOutputs(), 0);
}

// The engine that owns the stream stops it before it goes.
TEST_F(SoundDevice, TheOwnerTakesItsStreamAlong) {
    AddOutput()->SelectOption(0, true);
    ASSERT_EQ(AudioDeviceState.load(), kAudioDeviceDirectSound);
    EXPECT_EQ(GetDirectSoundOwnerSynth(), &Engine());
    m_rig.reset();
    EXPECT_EQ(AudioDeviceState.load(), kAudioDeviceStopped);
    EXPECT_EQ(GetDirectSoundStream(), nullptr);
    EXPECT_EQ(GetDirectSoundOwnerSynth(), nullptr);
    EXPECT_EQ(m_devices.GetLiveOutputs(), 0);
}

TEST_F(SoundDevice, ChoosingThisDeviceStopsAsio) {
    FakeAudioDriver::SetNextConfig(FakeAudioDriver::Config{});
    const int32_t driver = AsioDriverDirectory::Instance().RegisterFakeDriver(FakeAudioDriver::Create);
    auto* asioIn = static_cast<CInstStreamAsioIn*>(m_rig->Create(158));
    auto* asioOut = static_cast<CInstStreamAsioOut*>(m_rig->Create(160));
    asioOut->SelectOption(driver, true);
    ASSERT_EQ(AudioDeviceState.load(), kAudioDeviceAsio);
    CInstStreamDirectSoundOut* output = AddOutput();
    output->SelectOption(0, true);
    EXPECT_EQ(AudioDeviceState.load(), kAudioDeviceDirectSound);
    EXPECT_EQ(asioIn->GetSelectedIndex(), -1);
    EXPECT_EQ(asioOut->GetSelectedIndex(), -1);
    EXPECT_FALSE(IsAsioDriverOpen());
    EXPECT_EQ(Engine().GetActiveOutput(), output);
}

// And the other way: choosing an ASIO driver while the sound device streams
// stops the sound device first, telling its selectors.
TEST_F(SoundDevice, ChoosingAsioStopsThisDevice) {
    CInstStreamDirectSoundOut* output = AddOutput();
    output->SelectOption(0, true);
    ASSERT_EQ(AudioDeviceState.load(), kAudioDeviceDirectSound);
    ASSERT_EQ(m_devices.GetLiveOutputs(), 1);
    FakeAudioDriver::SetNextConfig(FakeAudioDriver::Config{});
    const int32_t driver = AsioDriverDirectory::Instance().RegisterFakeDriver(FakeAudioDriver::Create);
    auto* asioOut = static_cast<CInstStreamAsioOut*>(m_rig->Create(160));
    asioOut->SelectOption(driver, true);
    EXPECT_EQ(AudioDeviceState.load(), kAudioDeviceAsio);
    EXPECT_TRUE(IsAsioDriverOpen());
    EXPECT_EQ(m_devices.GetLiveOutputs(), 0);
    EXPECT_EQ(output->GetSelectedIndex(), -1);
}

TEST_F(SoundDevice, DeviceListComponentsWithoutStreamComponents) {
    auto* devices = static_cast<CInstAudioDevices*>(m_rig->Create(545));
    auto* select = static_cast<CInstAudioSelect*>(m_rig->Create(546));
    auto* panel = static_cast<CInstASIOPanel*>(m_rig->Create(1004));
    EXPECT_EQ(devices->R2L_GetInt(1, 0), 0);
    EXPECT_TRUE(devices->R2L_GetStringArray(1, 1)->empty());
    EXPECT_EQ(select->R2L_GetInt(1, 0), -1);
    DiagnosticsCapture capture;
    panel->L2R_TriggerId(2, 0);
    EXPECT_FALSE(panel->R2L_GetBoolean(2, 0));
    EXPECT_TRUE(capture.Records().empty()) << "no device, no panel and no message";
}

// Three sound outputs and the ASIO drivers in one list: an index past the
// sound outputs toggles the ASIO input's driver; the chosen index again
// deselects it.
TEST_F(SoundDevice, TheCombinedListDrivesTheSelectors) {
    FakeSoundDevices::Config config = StreamDevices();
    config.outputs.push_back({"hw:2", "Phones"});
    FakeSoundDevices three(config);
    SetSoundDevices(&three);
    ResetDirectSoundDevices();
    FakeAudioDriver::SetNextConfig(FakeAudioDriver::Config{});
    AsioDriverDirectory::Instance().RegisterFakeDriver(FakeAudioDriver::Create);
    CInstStreamDirectSoundOut* output = AddOutput();
    auto* asioIn = static_cast<CInstStreamAsioIn*>(m_rig->Create(158));
    auto* devices = static_cast<CInstAudioDevices*>(m_rig->Create(545));
    auto* select = static_cast<CInstAudioSelect*>(m_rig->Create(546));
    auto* source = m_rig->Add(new IntSource(&Engine(), m_rig->Top()));
    m_rig->Link(source, 0, select, 0);
    const int32_t drivers = asioIn->GetOptionCount();
    ASSERT_GE(drivers, 2);
    ASSERT_EQ(devices->R2L_GetInt(1, 0), 3 + drivers);
    EXPECT_EQ((*devices->R2L_GetStringArray(1, 1))[2], "Phones");
    source->value = 4;
    select->L2R_TriggerId(10, 0);
    EXPECT_EQ(asioIn->GetSelectedIndex(), 1);
    EXPECT_EQ(output->GetSelectedIndex(), -1);
    StopAsio(Engine(), true);
    source->value = 1;
    select->L2R_TriggerId(11, 0);
    ASSERT_EQ(output->GetSelectedIndex(), 1);
    EXPECT_EQ(select->R2L_GetInt(12, 0), 1);
    EXPECT_EQ(AudioDeviceState.load(), kAudioDeviceDirectSound);
    select->L2R_TriggerId(13, 0);
    EXPECT_EQ(output->GetSelectedIndex(), -1);
    EXPECT_EQ(AudioDeviceState.load(), kAudioDeviceStopped) << "streaming stops";
    SetSoundDevices(&m_devices);
    ResetDirectSoundDevices();
}

// A chosen sound output names its two channels, and ASIO's channels are not
// listed beside them.
TEST_F(SoundDevice, ChannelNamesOfAChosenSoundOutput) {
    FakeAudioDriver::SetNextConfig(FakeAudioDriver::Config{});
    const int32_t driver = AsioDriverDirectory::Instance().RegisterFakeDriver(FakeAudioDriver::Create);
    auto* asioOut = static_cast<CInstStreamAsioOut*>(m_rig->Create(160));
    asioOut->SetOptionSelected(driver);
    CInstStreamDirectSoundOut* output = AddOutput();
    output->SelectOption(1, true);
    auto* channels = static_cast<CInstAudioInOuts*>(m_rig->Create(1162));
    channels->OnDeviceSelected();
    EXPECT_EQ(*channels->R2L_GetStringArray(1, 1), (std::vector<CString>{"Speakers - Left", "Speakers - Right"}));
    EXPECT_TRUE(channels->R2L_GetStringArray(1, 0)->empty());
    auto* inputs = static_cast<CInstDSInDevices*>(m_rig->Create(1061));
    AddInput();
    inputs->OnDevicesChanged();
    EXPECT_EQ(inputs->R2L_GetInt(1, 0), 2);
    EXPECT_EQ((*inputs->R2L_GetStringArray(1, 1))[1], "Microphone");
}

TEST_F(SoundDevice, TheOutputsLoadRule) {
    const struct {
        const char* name;
        int runMode;
        bool loading;
        bool allow;
        bool starts;
    } rows[] = {
        {"loading, preference off", 0, true, false, false},
        {"loading, preference on", 0, true, true, true},
        {"not loading, preference off", 0, false, false, true},
        {"run mode 3", 3, false, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RunMode = row.runMode;
        RunModeOverride = row.runMode != 0;
        GetPreferences().m_allowStartAudio = row.allow;
        CInstStreamDirectSoundOut* output = AddOutput();
        Engine().m_loadInProgress = row.loading ? 1 : 0;
        Load(*output, Record(1));
        Engine().m_loadInProgress = 0;
        EXPECT_EQ(AudioDeviceState.load() == kAudioDeviceDirectSound, row.starts);
        EXPECT_EQ(output->GetSelectedIndex(), row.starts ? 1 : -1);
        StopDirectSound(Engine(), true);
        SetDirectSoundOutput(Engine(), nullptr);
    }
    GetPreferences().m_allowStartAudio = false;
    RunMode = 0;
    RunModeOverride = false;
    CInstStreamDirectSoundIn* input = AddInput();
    Engine().m_loadInProgress = 1;
    Load(*input, Record(1));
    Engine().m_loadInProgress = 0;
    EXPECT_EQ(input->GetSelectedIndex(), 1);
    EXPECT_EQ(AudioDeviceState.load(), kAudioDeviceDirectSound) << "the input has no such rule";
    GetPreferences().m_allowStartAudio = true;
}

// The input selector toggles the sound input's device by the index it
// reads: a new index chooses it, a negative one lets go of the chosen one. It
// answers the chosen index, -1 without a sound input. Loaded with a link, it
// applies its index once the load is done.
TEST_F(SoundDevice, TheInputSelectorChoosesAndClearsTheSoundInput) {
    auto* selector = static_cast<CInstDSInSelect*>(m_rig->Create(1062));
    auto* source = m_rig->Add(new IntSource(&Engine(), m_rig->Top()));
    m_rig->Link(source, 0, selector, 0);
    source->value = 1;
    selector->L2R_TriggerId(2, 0);
    EXPECT_EQ(selector->R2L_GetInt(3, 0), -1) << "no sound input";
    AddOutput()->SelectOption(0, true);
    CInstStreamDirectSoundIn* input = AddInput();
    selector->L2R_TriggerId(4, 0);
    EXPECT_EQ(input->GetSelectedIndex(), 1);
    EXPECT_EQ(selector->R2L_GetInt(5, 0), 1);
    source->value = -1;
    selector->L2R_TriggerId(6, 0);
    EXPECT_EQ(input->GetSelectedIndex(), -1);
    EXPECT_EQ(selector->R2L_GetInt(7, 0), -1);
    source->value = 1;
    selector->OnInit();
    EXPECT_EQ(input->GetSelectedIndex(), 1);
}

// Clearing the audio rebuilds every stream: the sound process starts afresh.
TEST_F(SoundDevice, ClearingTheAudioStartsTheStreamsAfresh) {
    CInst* clear = m_rig->Create(501);
    CInstStreamDirectSoundOut* output = AddOutput();
    output->SelectOption(0, true);
    Engine().RegenerateStreams(false);
    ASSERT_NE(output->GetProcess(), nullptr);
    output->GetProcess()->FloatLanes(DataMemoryOffset::kFramePosition)[0] = 123.0f;
    clear->L2R_TriggerId(1, 0);
    ASSERT_NE(output->GetProcess(), nullptr);
    EXPECT_EQ(output->GetProcess()->FloatLanes(DataMemoryOffset::kFramePosition)[0], 0.0f);
}

// A failed open leaves the state at 0 and the selection in place, and shows
// the layer's message once the lock is let go.
TEST_F(SoundDevice, AFailedOpenKeepsTheSelection) {
    FakeSoundDevices::Config config = StreamDevices();
    config.outputs[1].createResult = SoundResult::kBadFormat;
    config.outputs[0].probeResult = SoundResult::kNoDriver;
    FakeSoundDevices failing(config);
    SetSoundDevices(&failing);
    ResetDirectSoundDevices();
    CInstStreamDirectSoundOut* output = AddOutput();
    ASSERT_EQ(output->GetOptionCount(), 1) << "a device that does not open is not listed";
    DiagnosticsCapture capture;
    output->SelectOption(0, true);
    EXPECT_EQ(AudioDeviceState.load(), kAudioDeviceStopped);
    EXPECT_EQ(output->GetSelectedIndex(), 0);
    std::vector<std::string> boxes;
    for (const DiagnosticsRecord& record : capture.Records())
        if (record.kind == DiagnosticsRecord::Kind::MessageBox) boxes.push_back(record.text);
    EXPECT_EQ(boxes, (std::vector<std::string>{"DirectSound Error : Couldn't open audio device",
                                               "DirectSound Error: Direct Sound could not be started"}));
    SetSoundDevices(&m_devices);
    ResetDirectSoundDevices();
}

}  // namespace

// The timer thread runs blocks while the GUI thread starts, stops and edits:
// the rings are freed only after the thread is joined, and the engine's
// references change under the lock.
TEST(SoundDeviceThreads, StartsAndStopsAgainstRunningBlocks) {
    ResetProcessState();
    FakeSoundDevices devices(StreamDevices());
    SetSoundDevices(&devices);
    ResetDirectSoundDevices();
    GetDirectSoundBlockLog().Reset();
    {
        // No ManualMode here: the timer runs on its own thread.
        RegisterAllCreators();
        CSynth engine;
        CInstCustom* top = engine.GetTopModule();
        auto create = [&](int id) {
            CInst* component = CreateInstById(static_cast<short>(id), &engine, top, 50, 10);
            top->GetContents().AddInst(component);
            return component;
        };
        auto* input = static_cast<CInstStreamDirectSoundIn*>(create(kInputId));
        auto* output = static_cast<CInstStreamDirectSoundOut*>(create(kOutputId));
        top->LinkInsts(input, output, 0, 0);
        output->SelectOption(1, true);
        input->SelectOption(1, true);
        ASSERT_EQ(AudioDeviceState.load(), kAudioDeviceDirectSound);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        auto waitForBlocks = [&](int64_t more) {
            const int64_t target = GetDirectSoundBlockLog().GetBlockCount() + more;
            while (GetDirectSoundBlockLog().GetBlockCount() < target && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        for (int round = 0; round < 8; ++round) {
            SCOPED_TRACE(round);
            waitForBlocks(2);
            if (round % 2 == 0) {
                input->Unplug();
                waitForBlocks(1);
                input->Replug();
            } else {
                StopDirectSound(engine, false);
            }
            engine.BeginChange(true, true, false);
            CInst* extra = create(20);
            top->LinkInsts(input, extra, 1, 0);
            engine.EndChange(true, false, true);
            ASSERT_EQ(AudioDeviceState.load(), kAudioDeviceDirectSound);
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        }
        StopDirectSound(engine, true);
        EXPECT_EQ(devices.GetLiveOutputs(), 0);
    }
    SetSoundDevices(nullptr);
    ResetDirectSoundDevices();
    ResetProcessState();
}
