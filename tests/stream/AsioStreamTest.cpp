// The ASIO components and the engine's device side over the fake driver: the
// pins follow the driver, a block travels from the driver's inputs through
// the schematic to its outputs sample for sample, the start and stop rules,
// the stored pin count, and the driver's own thread against graph edits.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "asm/listing/StreamCrashRecord.h"
#include "base/Preferences.h"
#include "core/Link.h"
#include "engine/AudioDevices.h"
#include "platform/audio/FakeAudioDriver.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/Exceptions.h"
#include "platform/mfc/File.h"
#include "stream/InstStreamAsio.h"
#include "stream/devices/AsioDriverDirectory.h"
#include "stream/devices/AsioDriverLayer.h"
#include "support/ProcessState.h"
#include "tests/stream/StreamRig.h"

namespace {

using Config = FakeAudioDriver::Config;
using streamtest::Rig;

// The format version the load tests hand to LoadBinData with their stored records.
constexpr short kVersion = 13;

// The configuration is consumed when the driver is created, so this comes before the option is
// selected or the driver opened.
int32_t UseFakeStreamDriver(const Config& config) {
    FakeAudioDriver::SetNextConfig(config);
    return AsioDriverDirectory::Instance().RegisterFakeDriver(FakeAudioDriver::Create);
}

// Repeats after 997 samples, which is no multiple of a block, so a repeated or swapped block gives
// different values: with a step of 1/1024, frame 0 is -0.5 and frame 256 is -0.25. The steps used
// here are powers of two, which keeps the values exact.
std::vector<float> Ramp(int32_t length, float step) {
    std::vector<float> signal(length);
    for (int32_t i = 0; i < length; ++i) signal[i] = static_cast<float>(i % 997) * step - 0.5f;
    return signal;
}

class AsioDevice : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProcessState();
        // The block log is shared by the process, so its counts have to start from zero for each
        // test.
        GetAsioBlockLog().Reset();
    }
    void TearDown() override {
        // Error texts still waiting are brought out here, so they do not carry over into the next
        // test.
        ShowAsioErrors();
        ResetProcessState();
    }

    CInstStreamAsioIn* AddInput() {
        return static_cast<CInstStreamAsioIn*>(m_rig.Create(158));
    }
    CInstStreamAsioOut* AddOutput() {
        return static_cast<CInstStreamAsioOut*>(m_rig.Create(160));
    }
    static std::vector<uint8_t> Saved(CInst& component) {
        CMemFile file;
        {
            CArchive ar(&file, CArchive::store);
            component.SaveBinData(ar);
        }
        const auto size = static_cast<size_t>(file.GetLength());
        std::vector<uint8_t> bytes(size);
        // Writing left the position at the end, where nothing could be read.
        file.Seek(0, CFile::begin);
        file.Read(bytes.data(), static_cast<UINT>(size));
        return bytes;
    }
    // Takes the bytes by value because CMemFile wants a writable buffer; the copy lives until the
    // load is done. Exceptions from the load pass through to the caller.
    static void Load(CInst& component, std::vector<uint8_t> bytes) {
        CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
        CArchive ar(&file, CArchive::load);
        component.LoadBinData(ar, kVersion);
    }
    // A stored record: the selection, then the pin count.
    static std::vector<uint8_t> Record(int32_t selection, int32_t pins, bool withCount = true) {
        std::vector<uint8_t> bytes;
        auto put = [&bytes](const void* value, size_t size) {
            bytes.insert(bytes.end(), static_cast<const uint8_t*>(value), static_cast<const uint8_t*>(value) + size);
        };
        const float width = 12.0f;
        const float height = 8.0f;
        put(&width, 4);
        put(&height, 4);
        put(&selection, 4);
        if (withCount) put(&pins, 4);
        return bytes;
    }

    Rig m_rig;
};

// The driver's inputs through the input component straight into the output
// component: every block comes back unchanged in the same block, and the
// input's read counter ends each block where it began.
TEST_F(AsioDevice, ABlockTravelsFromTheDriverInputsToItsOutputs) {
    Config config;
    config.inputs = 2;
    config.outputs = 2;
    config.frames = 256;
    // Room for exactly the four blocks run below, so the capture holds 1024 frames a channel.
    config.captureFrames = 4 * 256;
    config.inputSignals = {Ramp(4096, 1.0f / 1024), Ramp(4096, -1.0f / 2048)};
    const int32_t id = UseFakeStreamDriver(config);
    CInstStreamAsioIn* input = AddInput();
    CInstStreamAsioOut* output = AddOutput();
    // Selecting on the output starts the device for both components; the input is never told
    // directly and still shows the driver.
    output->SelectOption(id, true);
    ASSERT_EQ(AudioDeviceState.load(), kAudioDeviceAsio);
    EXPECT_EQ(input->GetSelectedIndex(), id) << "both show the same driver";
    ASSERT_EQ(input->GetOutputCount(), 2);
    ASSERT_EQ(output->GetInputCount(), 2);
    EXPECT_EQ(input->m_outputs[1]->GetName(), "fake in 2");
    EXPECT_EQ(output->m_inputs[0]->GetName(), "fake out 1");
    m_rig.Link(input, 0, output, 0);
    m_rig.Link(input, 1, output, 1);
    // Compiles the linked schematic; until then there is no program for the driver's blocks to
    // run.
    m_rig.m_engine.RegenerateStreams(false);
    ASSERT_TRUE(output->IsProgramReady());
    EXPECT_EQ(m_rig.m_engine.GetActiveOutput(), output);
    EXPECT_EQ(GetAsioBufferSize(m_rig.m_engine), 256);
    int32_t device = -1;
    EXPECT_TRUE(IsAudioActive(m_rig.m_engine, &device));
    EXPECT_EQ(device, id);

    FakeAudioDriver* driver = FakeAudioDriver::Current();
    ASSERT_NE(driver, nullptr);
    // Runs the four blocks on this thread, so results can be read right after it without locking.
    driver->RunBlocks(4);
    EXPECT_EQ(input->GetBufferSize(), 256);
    EXPECT_EQ(input->GetReadCounter(), 0);
    for (int32_t channel = 0; channel < 2; ++channel) {
        SCOPED_TRACE(channel);
        const std::vector<float> captured = driver->GetCapture(channel);
        ASSERT_EQ(captured.size(), 1024u);
        // Exact float equality is meant: the path only copies samples, so a block of delay or a
        // change of level would fail here.
        for (size_t i = 0; i < captured.size(); ++i)
            ASSERT_EQ(captured[i], config.inputSignals[channel][i]) << "frame " << i;
    }
    // Every lane of a channel's slot holds the channel's last sample.
    CSoundProcess* process = output->GetProcess();
    ASSERT_NE(process, nullptr);
    for (int32_t channel = 0; channel < 2; ++channel) {
        const float* lanes = process->FloatLanes(input->R2L_GetOffset(0, channel));
        // Frame 1023 is position 26 of the ramp's second pass: 26/1024 - 0.5 = -0.474609375 on the
        // first channel and -26/2048 - 0.5 = -0.5126953125 on the second.
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_EQ(lanes[lane], config.inputSignals[channel][1023]) << "channel " << channel << " lane " << lane;
    }
    EXPECT_EQ(GetAsioBlockLog().GetSkippedCount(), 0u);
    EXPECT_NE(output->R2L_GetString(1, 0).Find("***** Sample Rate *****"), -1);

    // Deselecting on one component clears the other as well and destroys the driver, so the driver
    // pointer above must not be used from here on.
    output->DeselectOption(id);
    EXPECT_EQ(AudioDeviceState.load(), kAudioDeviceStopped);
    EXPECT_EQ(input->GetSelectedIndex(), -1);
    EXPECT_EQ(FakeAudioDriver::Current(), nullptr);
    EXPECT_EQ(output->R2L_GetString(2, 0), "No audio code compiled");
}

// A driver that fails to start leaves the device stopped: nothing reports
// audio, the selection stays for a save, and choosing it again retries.
TEST_F(AsioDevice, AFailedStartIsNoRunningDevice) {
    Config config;
    config.failAt = FakeAudioDriver::FailStep::Start;
    const int32_t id = UseFakeStreamDriver(config);
    CInstStreamAsioOut* output = AddOutput();
    output->SelectOption(id, true);
    EXPECT_EQ(AudioDeviceState.load(), kAudioDeviceStopped);
    EXPECT_EQ(output->GetSelectedIndex(), id);
    EXPECT_EQ(output->GetInputCount(), 0) << "no channels to show";
    int32_t device = -1;
    EXPECT_FALSE(IsAudioActive(m_rig.m_engine, &device));
    EXPECT_EQ(GetAsioBufferSize(m_rig.m_engine), 0);
    EXPECT_EQ(output->R2L_GetString(1, 0), "No audio code compiled");

    // Only the configuration changes: the driver keeps its id, so selecting the same id again is a
    // true retry.
    UseFakeStreamDriver(Config{});
    output->SelectOption(id, true);
    EXPECT_EQ(AudioDeviceState.load(), kAudioDeviceAsio);
    EXPECT_EQ(output->GetInputCount(), 2);
}

TEST_F(AsioDevice, PinsFollowTheDriversChannels) {
    Config config;
    config.inputs = 8;
    const int32_t id = UseFakeStreamDriver(config);
    CInstStreamAsioIn* input = AddInput();
    // Loaded with no selection and no open driver, so the pins come from the stored count alone:
    // 10.
    Load(*input, Record(-1, 10));
    ASSERT_EQ(input->GetOutputCount(), 10);
    CInst* sink = m_rig.Create(20);
    m_rig.Link(input, 9, sink, 0);
    ASSERT_TRUE(AsioOpenDriver(id, nullptr));
    input->RebuildOutputs();
    // The driver has 8 inputs, but the link on pin 9 keeps that pin and pin 8 before it alive.
    // Both lose their type and name, so the link survives without carrying a channel.
    ASSERT_EQ(input->GetOutputCount(), 10);
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const bool live = i < 8;
        EXPECT_EQ(input->m_outputs[i]->GetType(), live ? ConnectorType::Mono : ConnectorType::Template);
        EXPECT_EQ(input->m_outputs[i]->GetName(),
                  live ? CString(("fake in " + std::to_string(i + 1)).c_str()) : CString("*not applicable"));
    }
    // 16 bytes a pin, dead ones included: 10 * 16 = 160, and 128 once only 8 are left.
    EXPECT_EQ(input->GetOutputsByteSize(), 160);
    CLink* link = input->m_outputs[9]->GetLink(0);
    // The link is detached from its pins, then taken out of the module, and deleted last, so
    // nothing still points to it.
    link->Detach(false);
    m_rig.Top()->GetContents().RemoveLink(link);
    delete link;
    input->RebuildOutputs();
    EXPECT_EQ(input->GetOutputCount(), 8);
    // Pins 8 and 9 are kept aside and not deleted, ready for a driver with more channels.
    EXPECT_EQ(input->GetSpareCount(), 2u);
    EXPECT_EQ(input->GetOutputsByteSize(), 128);
    // Index 32 is beyond the last possible pin and gives offset 0.
    EXPECT_EQ(input->R2L_GetOffset(1, 32), 0);

    // The open driver has to go first, so that the next open creates one with the 40 channels.
    AsioCloseDriver();
    config.inputs = 40;
    config.outputs = 40;
    ASSERT_TRUE(AsioOpenDriver(UseFakeStreamDriver(config), nullptr));
    input->RebuildOutputs();
    // 40 channels are cut to 32, so 24 pins are added to the 8 present, two of them from the
    // spares.
    EXPECT_EQ(input->GetOutputCount(), 32);
    EXPECT_EQ(input->GetSpareCount(), 0u) << "spares are taken back first";
    CInstStreamAsioOut* output = AddOutput();
    output->RebuildInputs();
    EXPECT_EQ(output->GetInputCount(), 32);
    AsioCloseDriver();
}

// The stored pin count is outside input: out of range, or missing, is a
// load error before any pin is made.
TEST_F(AsioDevice, StoredPinCountsAreChecked) {
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        int cause;
    } rows[] = {
        {"33 pins", Record(-1, 33), CArchiveException::badIndex},
        {"negative", Record(-1, -1), CArchiveException::badIndex},
        {"a huge count", Record(-1, 0x7FFFFFFF), CArchiveException::badIndex},
        {"count missing", Record(-1, 0, false), CArchiveException::endOfFile},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Input and output check the count separately, so each row is tried on both.
        for (CInst* component : {static_cast<CInst*>(AddInput()), static_cast<CInst*>(AddOutput())}) {
            // -1 stays only if nothing is thrown, and none of the rows expects it.
            int cause = -1;
            try {
                Load(*component, row.bytes);
            } catch (const CArchiveException& error) {
                cause = error.m_cause;
            }
            EXPECT_EQ(cause, row.cause);
            // The stored count belongs to the outputs of the input component and to the inputs of
            // the output component. It must still be 0 after the failure.
            const bool isInput = dynamic_cast<CInstStreamAsioIn*>(component) != nullptr;
            EXPECT_EQ(isInput ? component->GetOutputCount() : component->GetInputCount(), 0);
        }
    }
    CInstStreamAsioOut* output = AddOutput();
    // 32 is the largest count accepted, one below the refused 33, and saving gives back the same
    // 16 bytes.
    Load(*output, Record(-1, 32));
    EXPECT_EQ(output->GetInputCount(), 32);
    const std::vector<uint8_t> saved = Saved(*output);
    EXPECT_EQ(saved, Record(-1, 32));
}

// A loaded output selection starts the device only where the preference
// allows; the hosted authoring run modes never start it from the output.
TEST_F(AsioDevice, TheOutputsLoadRule) {
    const int32_t id = UseFakeStreamDriver(Config{});
    // The preference counts only while a document is loading: with it off, a load outside that
    // still starts the device. Run modes 3 and 4 refuse even with the preference on and no load in
    // progress.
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
        {"run mode 4", 4, false, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RunMode = row.runMode;
        // The override is set only for the rows with a run mode of their own.
        RunModeOverride = row.runMode != 0;
        GetPreferences().m_allowStartAudio = row.allow;
        CInstStreamAsioOut* output = AddOutput();
        m_rig.m_engine.m_loadInProgress = row.loading ? 1 : 0;
        Load(*output, Record(id, 0));
        m_rig.m_engine.m_loadInProgress = 0;
        EXPECT_EQ(AudioDeviceState.load() == kAudioDeviceAsio, row.starts);
        // Where the device may not start, the stored selection is dropped too and the component
        // shows none.
        EXPECT_EQ(output->GetSelectedIndex(), row.starts ? id : -1);
        // Stops the device and clears the engine's output, so the next row's component does not
        // meet a device or an output from this one.
        StopAsio(m_rig.m_engine, true);
        SetAsioOutput(m_rig.m_engine, nullptr);
    }
    GetPreferences().m_allowStartAudio = false;
    RunMode = 0;
    RunModeOverride = false;
    CInstStreamAsioIn* input = AddInput();
    m_rig.m_engine.m_loadInProgress = 1;
    // Loading is in progress and the preference is off, the combination that stopped the output in
    // the first row.
    Load(*input, Record(id, 0));
    m_rig.m_engine.m_loadInProgress = 0;
    EXPECT_EQ(AudioDeviceState.load(), kAudioDeviceAsio) << "the input has no such rule";
    StopAsio(m_rig.m_engine, true);
    GetPreferences().m_allowStartAudio = true;
}

TEST_F(AsioDevice, EngineRulesWithoutADevice) {
    const int32_t id = UseFakeStreamDriver(Config{});
    CInstStreamAsioOut* output = AddOutput();
    EXPECT_EQ(m_rig.m_engine.GetOutputBlockCount(), 0);
    RunMode = 2;
    output->SelectOption(id, true);
    EXPECT_EQ(AudioDeviceState.load(), kAudioDeviceStopped) << "nothing starts in run mode 2";
    RunMode = 0;

    // Counts the notifications. It is a local object while the engine belongs to the fixture, so
    // it has to be removed from the engine before the test ends.
    struct Listener : ISampleRateListener {
        using ISampleRateListener::ISampleRateListener;
        void OnSampleRateChanged() override { ++calls; }
        int calls = 0;
    } listener(&m_rig.m_engine);
    // Set before the listener is added, so this change is not counted.
    m_rig.m_engine.SetSampleRate(44100, true);
    m_rig.m_engine.AddSampleRateListener(&listener);
    // The same rate without force does nothing and returns false; with force it goes through and
    // notifies the listener once.
    EXPECT_FALSE(m_rig.m_engine.SetSampleRate(44100, false));
    EXPECT_EQ(listener.calls, 0);
    EXPECT_TRUE(m_rig.m_engine.SetSampleRate(44100, true));
    EXPECT_EQ(listener.calls, 1);
    // A rate of 0 stands for one never set; with no device to ask, the sync falls back to 44100.
    m_rig.m_engine.m_sampleRate = 0;
    SyncSampleRate(m_rig.m_engine, false);
    EXPECT_EQ(m_rig.m_engine.GetSampleRate(), 44100.0f);
    m_rig.m_engine.RemoveSampleRateListener(&listener);
}

// The driver's rate wins over the engine's: a refused rate restores the old
// one and the device starts again.
TEST_F(AsioDevice, ARefusedRateKeepsTheDevicesRate) {
    Config config;
    config.sampleRate = 48000.0;
    const int32_t id = UseFakeStreamDriver(config);
    CInstStreamAsioOut* output = AddOutput();
    output->SelectOption(id, true);
    ASSERT_EQ(AudioDeviceState.load(), kAudioDeviceAsio);
    // The engine took the driver's rate when the device started.
    EXPECT_EQ(m_rig.m_engine.GetSampleRate(), 48000.0f);
    EXPECT_FALSE(m_rig.m_engine.SetSampleRate(96000, false));
    EXPECT_EQ(m_rig.m_engine.GetSampleRate(), 48000.0f);
    // The return value alone reports the refusal: the device is running again by then, so a caller
    // cannot tell from its state.
    EXPECT_EQ(AudioDeviceState.load(), kAudioDeviceAsio);
    StopAsio(m_rig.m_engine, true);
}

TEST_F(AsioDevice, AStreamCrashIsReportedOnceAndStopsTheDevice) {
    const int32_t id = UseFakeStreamDriver(Config{});
    CInstStreamAsioOut* output = AddOutput();
    output->SelectOption(id, true);
    ASSERT_EQ(AudioDeviceState.load(), kAudioDeviceAsio);
    // Taken before the crash so the test counts only the triggers the report causes.
    const uint64_t triggers = output->m_outputs[0]->GetTriggerCount();
    // Plants a fault address where a real crash would leave one; no code faults in this test.
    GetStreamCrashRecord().faultAddress.store(0x1234);
    m_rig.m_engine.CheckStreamCrash();
    EXPECT_EQ(AudioDeviceState.load(), kAudioDeviceStopped);
    EXPECT_EQ(output->GetSelectedIndex(), -1);
    const CString report = m_rig.m_engine.GetStreamFaultReport();
    EXPECT_EQ(report.Find("Stream assmembler code caused a crash\r\n"), 0);
    EXPECT_EQ(output->m_outputs[0]->GetTriggerCount(), triggers + 1);
    EXPECT_EQ(output->R2L_GetString(3, 0), report);
    // A second check must change neither the report nor the trigger count, since the engine may
    // check again and again.
    m_rig.m_engine.CheckStreamCrash();
    EXPECT_EQ(m_rig.m_engine.GetStreamFaultReport(), report);
    EXPECT_EQ(output->m_outputs[0]->GetTriggerCount(), triggers + 1);
    // The record is shared by the process, so a planted address must not reach the next test.
    ClearStreamCrashRecord();
}

// The driver's own thread renders while this thread edits the graph, starts,
// stops and holds the stream lock: blocks that find the lock busy are
// skipped, and nothing waits for anything forever.
TEST_F(AsioDevice, TheDriverThreadAgainstGraphEdits) {
    Config config;
    config.frames = 64;
    config.threaded = true;
    config.inputSignals = {Ramp(512, 1.0f / 512)};
    const int32_t id = UseFakeStreamDriver(config);
    CInstStreamAsioIn* input = AddInput();
    CInstStreamAsioOut* output = AddOutput();
    output->SelectOption(id, true);
    ASSERT_EQ(AudioDeviceState.load(), kAudioDeviceAsio);
    m_rig.Link(input, 0, output, 0);
    m_rig.m_engine.RegenerateStreams(false);
    // One limit for all six rounds together. When it passes, waitForBlocks returns early and the
    // check at the end of the round fails, so a deadlock between blocks shows as a failure, not a
    // hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto waitForBlocks = [&](int64_t more) {
        // The block count has to include skipped blocks: below, it is waited on while this thread
        // holds the lock and the driver can render nothing.
        const int64_t target = GetAsioBlockLog().GetBlockCount() + more;
        while (GetAsioBlockLog().GetBlockCount() < target && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        {
            // While this guard lives, each block of the driver thread finds the lock busy, so the
            // skipped count has to rise.
            StreamLockGuard streamLock;
            const size_t skipped = GetAsioBlockLog().GetSkippedCount();
            waitForBlocks(3);
            EXPECT_GT(GetAsioBlockLog().GetSkippedCount(), skipped);
            // A stop while this thread holds the lock waits for nothing.
            if (round % 2 == 1) StopAsio(m_rig.m_engine, false);
        }
        // Even rounds edit the graph while the driver is running, odd ones while it is stopped.
        // The lock was released at the end of the block above, so the edit does not start with it
        // held.
        m_rig.m_engine.BeginChange(true, true, false);
        CInst* extra = m_rig.Create(20);
        m_rig.Link(input, 0, extra, 0);
        m_rig.m_engine.EndChange(true, false, true);
        if (round % 2 == 1) StartAsio(m_rig.m_engine, false);
        ASSERT_EQ(AudioDeviceState.load(), kAudioDeviceAsio);
        // Blocks must keep coming after the edit, and again between Unplug and Replug, when the
        // output is out of the graph.
        waitForBlocks(3);
        output->Unplug();
        waitForBlocks(2);
        output->Replug();
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    }
    // This final stop also has to get rid of the driver and its thread, after six rounds that each
    // left one more component in the graph.
    StopAsio(m_rig.m_engine, true);
    EXPECT_EQ(FakeAudioDriver::Current(), nullptr);
}

}  // namespace
