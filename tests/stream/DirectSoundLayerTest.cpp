// The looping-ring device layer over the fake clocked devices: the device
// array, the stream's argument checks in their order, the ring and timer
// figures, the cursors and their wraps, the drain and the block failures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/audio/FakeSoundDevices.h"
#include "platform/mfc/Array.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/RunLoop.h"
#include "stream/devices/DirectSoundLayer.h"

namespace {

using Devices = FakeSoundDevices;
namespace Code = DirectSoundCode;

// Two outputs and two captures are the setup for tests that bring no devices of their own. Outputs
// are numbered before captures, so the outputs get ids 0 and 1 and the captures ids 2 and 3; those
// are the bare numbers the tests below pass to Open.
Devices::Config TwoOfEach() {
    Devices::Config config;
    config.outputs = {{"", "Default"}, {"hw:1", "Speakers"}};
    config.captures = {{"", "Default"}, {"mic", "Microphone"}};
    return config;
}

// A test hands this to the stream as its user pointer and reads it after the clock has moved. The
// two flags stay set once a call has seen the block, while lastInput holds just the latest block.
struct Calls {
    int count = 0;
    bool sawInput = false;
    bool sawOutput = false;
    std::vector<int16_t> lastInput;
};

// Assumes two 16-bit channels on both sides, whatever the stream was opened with: a block of 256
// frames is read as 512 samples and filled as 1024 bytes. A test with another format or channel
// count needs its own callback.
int32_t Recording(void* input, void* output, uint32_t frames, int64_t, void* user) {
    auto* calls = static_cast<Calls*>(user);
    ++calls->count;
    calls->sawInput |= input != nullptr;
    calls->sawOutput |= output != nullptr;
    if (input != nullptr) {
        const auto* samples = static_cast<const int16_t*>(input);
        // The samples are copied, so the test can compare them after the callback has returned.
        calls->lastInput.assign(samples, samples + 2 * frames);
    }
    // Two bytes of 0x11 make each sample 0x1111, the value the drain test looks for in what the
    // device played.
    if (output != nullptr) std::memset(output, 0x11, static_cast<size_t>(frames) * 4);
    return 0;
}

// The text may stand anywhere in the message, and records that are not message boxes don't count.
bool BoxShown(const DiagnosticsCapture& capture, const std::string& text) {
    for (const DiagnosticsRecord& record : capture.Records())
        if (record.kind == DiagnosticsRecord::Kind::MessageBox && record.text.find(text) != std::string::npos)
            return true;
    return false;
}

// Each test gets fresh fake devices on a hand-moved clock, and the stream in m_stream is closed
// after it.
class SoundLayer : public ::testing::Test {
protected:
    // The assignment destroys the previous fake before the new one is registered, so no stream may
    // be open when a test calls this. The reset comes last, for the device array has to be built
    // from the new configuration.
    void Use(Devices::Config config) {
        m_devices = std::make_unique<Devices>(std::move(config));
        SetSoundDevices(m_devices.get());
        ResetDirectSoundDevices();
    }
    void SetUp() override { Use(TwoOfEach()); }
    // Streams go first, while the fake devices are still registered and alive; m_devices itself is
    // destroyed only with the fixture. A test that closes m_stream itself has to null it, or it
    // would be closed a second time here.
    void TearDown() override {
        DirectSoundStop();
        if (m_stream != nullptr) CDirectSound::CloseStream(m_stream);
        SetSoundDevices(nullptr);
        ResetDirectSoundDevices();
        ShowDirectSoundErrors();
    }

    // Both sides are 16-bit, and the callback is Recording with m_calls behind it. A device of -1
    // leaves that side out, even when its channel count is not zero.
    int32_t Open(int32_t inputDevice, int32_t inputChannels, int32_t outputDevice, int32_t outputChannels,
                 double rate = 44100.0) {
        return CDirectSound::OpenStream(&m_stream, inputDevice, inputChannels, DirectSoundFormat::kInt16, nullptr,
                                        outputDevice, outputChannels, DirectSoundFormat::kInt16, nullptr, rate,
                                        kDirectSoundFrames, 0, 1, &Recording, &m_calls);
    }

    // Declared before the devices, so it is constructed before them and destroyed after them.
    ManualMode m_manual;
    std::unique_ptr<Devices> m_devices;
    DirectSoundStream* m_stream = nullptr;
    Calls m_calls;
};

TEST_F(SoundLayer, DevicesListOutputsFirstThenCaptures) {
    ASSERT_EQ(CDirectSound::CountDevices(), 4);
    EXPECT_EQ(CDirectSound::GetDefaultOutputDevice(), 0);
    // The first capture follows the two outputs, hence 2.
    EXPECT_EQ(CDirectSound::GetDefaultInputDevice(), 2);
    CStringArray names;
    std::vector<int32_t> ids;
    DirectSoundGetOutputDevices(names, ids);
    ASSERT_EQ(names.GetSize(), 2);
    EXPECT_EQ(names[1], "Speakers");
    EXPECT_EQ(ids, (std::vector<int32_t>{0, 1}));
    CStringArray inputs;
    // The vector is used again, so it is emptied to keep the output ids out of the second
    // comparison.
    ids.clear();
    DirectSoundGetInputDevices(inputs, ids);
    ASSERT_EQ(inputs.GetSize(), 2);
    EXPECT_EQ(inputs[1], "Microphone");
    EXPECT_EQ(ids, (std::vector<int32_t>{2, 3}));
}

TEST_F(SoundLayer, RatesFollowTheDeviceCapabilities) {
    Devices::Config config;
    auto output = [](const char* id, SoundOutputCaps caps) {
        Devices::Device device{id, id};
        device.output = caps;
        return device;
    };
    Devices::Device mono{"mono", "mono"};
    // Two bits of the mask are set, and the row for device 6 expects two rates and one channel.
    mono.capture = {1, 0b101};
    Devices::Device broken{"broken", "broken"};
    // The same failing device is put at the end of both lists. It still takes a place in the
    // array, as device 5 and device 7, with no channels and no rates.
    broken.probeResult = SoundResult::kNoDriver;
    config.outputs = {output("continuous", {true, 8000, 48000, true}), output("zero", {true, 0, 0, false}),
                      output("fixed", {false, 44100, 44100, false}), output("wide", {true, 100, 96000, false}),
                      output("narrow", {true, 22050, 48000, false}), broken};
    config.captures = {mono, broken};
    Use(config);
    struct Row {
        int32_t device;
        int32_t outputs;
        int32_t inputs;
        // A count of -1 still comes with two rates to compare, the lower and the upper end of a
        // range; 1 and 2 are plain counts of listed rates.
        int32_t rateCount;
        std::vector<double> rates;
    } rows[] = {
        {0, 2, 0, -1, {8000, 48000}},
        {1, 2, 0, -1, {11025, 48000}},
        {2, 1, 0, 1, {44100}},
        {3, 2, 0, -1, {100, 96000}},
        {4, 2, 0, 2, {22050, 48000}},
        {5, 0, 0, 0, {}},
        {6, 0, 1, 2, {11025, 44100}},
        {7, 0, 0, 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.device);
        const DirectSoundDeviceInfo* info = CDirectSound::GetDeviceInfo(row.device);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->maxOutputChannels, row.outputs);
        EXPECT_EQ(info->maxInputChannels, row.inputs);
        EXPECT_EQ(info->numSampleRates, row.rateCount);
        // Runs over the expected rates, not over numSampleRates, which can be -1; for the failing
        // devices the list is empty and no rate is read.
        for (size_t i = 0; i < row.rates.size(); ++i) EXPECT_EQ(info->sampleRates[i], row.rates[i]);
    }
    EXPECT_EQ(CDirectSound::GetDefaultOutputDevice(), -1) << "every device has an id";
}

// Each row breaks the first check that fails, in the order they are made.
TEST_F(SoundLayer, OpenStreamAnswersItsCodesInCheckOrder) {
    // Later faults are left in the early rows on purpose of the order: "driver data" also has no
    // device, format 99, no callback and a rate of 5, and still has to answer kHostError. Moving a
    // check in OpenStream changes the code some row gets.
    struct Row {
        const char* name;
        uint32_t flags;
        bool streamPointer;
        bool driverData;
        int32_t inputDevice;
        int32_t inputChannels;
        int32_t outputDevice;
        int32_t outputChannels;
        int32_t outputFormat;
        bool callback;
        double rate;
        int32_t expected;
    } rows[] = {
        {"flags above 3", 4, false, true, -1, 0, -1, 0, 99, false, 5.0, Code::kInvalidFlag},
        {"no stream pointer", 1, false, true, -1, 0, -1, 0, 99, false, 5.0, Code::kBadStreamPtr},
        {"driver data", 1, true, true, -1, 0, -1, 0, 99, false, 5.0, Code::kHostError},
        {"no device", 1, true, false, -1, 2, -1, 2, 99, false, 5.0, Code::kInvalidDevice},
        {"device beyond the array", 1, true, false, 4, 2, 0, 2, 99, false, 5.0, Code::kInvalidDevice},
        {"no channels", 1, true, false, 2, 0, 0, 0, 99, false, 5.0, Code::kInvalidChannelCount},
        {"unknown format", 1, true, false, -1, 0, 0, 2, 99, false, 5.0, Code::kSampleFormatNotSupported},
        {"device without channels", 1, true, false, 2, 2, 0, 0, 2, false, 5.0, Code::kInvalidChannelCount},
        {"no callback", 1, true, false, -1, 0, 0, 2, 2, false, 5.0, Code::kNullCallback},
        {"rate 999", 1, true, false, -1, 0, 0, 2, 2, true, 999.0, Code::kInvalidSampleRate},
        {"rate 200001", 1, true, false, -1, 0, 0, 2, 2, true, 200001.0, Code::kInvalidSampleRate},
        {"output only", 1, true, false, -1, 2, 0, 2, 2, true, 44100.0, Code::kOk},
    };
    int driverData = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DiagnosticsCapture capture;
        // Starts on an unrelated address that is not null, so a null after a failed open shows
        // that the call itself cleared it.
        DirectSoundStream* stream = reinterpret_cast<DirectSoundStream*>(&driverData);
        const int32_t result = CDirectSound::OpenStream(
            row.streamPointer ? &stream : nullptr, row.inputDevice, row.inputChannels, DirectSoundFormat::kInt16,
            row.driverData ? &driverData : nullptr, row.outputDevice, row.outputChannels, row.outputFormat,
            nullptr, row.rate, kDirectSoundFrames, 0, row.flags, row.callback ? &Recording : nullptr, &m_calls);
        EXPECT_EQ(result, row.expected);
        // Only an id past the end of the array brings up the box. The row "no device" gets the
        // same kInvalidDevice code but has to stay silent.
        EXPECT_EQ(BoxShown(capture, "CDirectSound::OpenStream> invalid device id"),
                  std::string(row.name) == "device beyond the array");
        // The call never got the address of stream here, so there is nothing to look at.
        if (!row.streamPointer) continue;
        if (result != Code::kOk) {
            EXPECT_EQ(stream, nullptr) << "a failed open leaves no stream";
            continue;
        }
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream->marker, kDirectSoundStreamMarker);
        EXPECT_EQ(stream->inputChannels, 0) << "a side without a device counts no channels";
        EXPECT_EQ(stream->outputChannels, 2);
        CDirectSound::CloseStream(stream);
    }
    // Also covers the failed rows: none of them may leave an output buffer behind.
    EXPECT_EQ(m_devices->GetLiveOutputs(), 0);
}

TEST_F(SoundLayer, OpeningForTheEngineUsesTheDefaultsAndReportsBadRates) {
    struct Row {
        const char* name;
        bool captures;
        int32_t rate;
        bool opens;
        int32_t inputDevice;
        int32_t buffers;
        // In bytes: 21 blocks of 256 frames at 4 bytes a frame are 21504, and 23 blocks are 23552.
        uint32_t ring;
        // In whole milliseconds. The figures fit five blocks, 1280 frames: 29.02 ms at 44100 gives
        // 29, and 26.67 ms at 48000 gives 26.
        uint32_t period;
        const char* message;
    } rows[] = {
        {"defaults at 44100", true, 44100, true, 2, 21, 21504, 29, nullptr},
        {"defaults at 48000", true, 48000, true, 2, 23, 23552, 26, nullptr},
        {"no capture device", false, 44100, true, -1, 21, 21504, 29, nullptr},
        {"rate 999", true, 999, false, 0, 0, 0, 0, "DirectSound Error: The specified sample rate is not supported"},
        {"rate 200001", true, 200001, false, 0, 0, 0, 0,
         "DirectSound Error: The specified sample rate is not supported"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Devices::Config config = TwoOfEach();
        if (!row.captures) config.captures.clear();
        Use(config);
        DiagnosticsCapture capture;
        // With -1 for both devices the defaults are taken, output 0 and capture 2. Without
        // captures the open still succeeds, with output alone.
        ASSERT_EQ(DirectSoundOpen(-1, -1, row.rate), row.opens);
        if (!row.opens) {
            EXPECT_TRUE(BoxShown(capture, row.message));
            EXPECT_EQ(GetDirectSoundStream(), nullptr);
            continue;
        }
        const DirectSoundStream* stream = GetDirectSoundStream();
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream->outputDevice, 0);
        EXPECT_EQ(stream->inputDevice, row.inputDevice);
        EXPECT_EQ(stream->inputChannels, row.captures ? 2 : 0);
        EXPECT_EQ(stream->host->capture != nullptr, row.captures);
        EXPECT_EQ(m_devices->GetLastOutputId(), "") << "the default device";
        EXPECT_EQ(stream->numBuffers, row.buffers);
        EXPECT_EQ(stream->host->outputRingSize, row.ring);
        EXPECT_EQ(CDirectSound::TimerPeriod(*stream), row.period);
        EXPECT_EQ(DirectSoundGetSampleRate(), row.rate);
        // The stream has to be gone before the next row's Use destroys the devices it plays on.
        DirectSoundStop();
        EXPECT_EQ(m_devices->GetLiveOutputs(), 0);
        EXPECT_EQ(m_devices->GetLiveCaptures(), 0);
    }
}

// An input-only stream hands no output block, and the input reaches the
// callback as the device recorded it.
TEST_F(SoundLayer, AnInputOnlyStreamHandsNoOutput) {
    Devices::Config config = TwoOfEach();
    // The values climb from -5000 to 9329, so they fit 16 bits and no two are equal; a block
    // shifted by even one sample would show.
    for (int i = 0; i < 2048; ++i) config.captureSignal.push_back(static_cast<int16_t>(i * 7 - 5000));
    Use(config);
    ASSERT_EQ(Open(3, 2, -1, 2), Code::kOk);
    ASSERT_EQ(CDirectSound::StartStream(m_stream), Code::kOk);
    m_manual.Advance(100);
    EXPECT_GT(m_calls.count, 0);
    EXPECT_TRUE(m_calls.sawInput);
    EXPECT_FALSE(m_calls.sawOutput);
    ASSERT_EQ(m_calls.lastInput.size(), 512u);
    // Index of the last block's first sample, counting 512 samples for each earlier call. The
    // signal of 2048 samples repeats after four blocks: on the fifth call first is 2048, which
    // wraps to 0.
    const int64_t first = (m_calls.count - 1) * 512;
    for (size_t i = 0; i < m_calls.lastInput.size(); ++i)
        ASSERT_EQ(m_calls.lastInput[i], config.captureSignal[(first + i) % config.captureSignal.size()]) << i;
    // Without an engine the block callback leaves a missing output alone.
    std::vector<int16_t> input(512, 7);
    EXPECT_EQ(OnDirectSoundBlock(input.data(), nullptr, 256, 0, nullptr), 0);
    EXPECT_EQ(input, std::vector<int16_t>(512, 7));
}

// Play time measured by the counter tells the laps the cursor alone hides.
TEST_F(SoundLayer, PlayCursorLapsAreCountedFromTheElapsedTime) {
    // The ring holds 5376 frames, about 122 ms. After 29 ms 1278 frames have played, within the
    // first lap; 130 ms make 5733 frames, one lap and 357; 274 ms make 12083, two laps and 1331. A
    // single query counts one underflow, however many laps it finds.
    struct Row {
        uint32_t milliseconds;
        int64_t underflows;
    } rows[] = {{29, 0}, {130, 1}, {274, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.milliseconds);
        DirectSoundBuffers buffers;
        // Has to agree with the byte size given to InitOutput: 5376 frames at 4 bytes are 21504.
        buffers.framesPerRing = 21 * 256;
        ASSERT_EQ(buffers.InitOutput(*m_devices, "", 44100, 2, 21504), SoundResult::kOk);
        ASSERT_EQ(buffers.output->Play(), SoundResult::kOk);
        // No stream drives these buffers, so the test marks the output as running and notes the
        // start time itself; the elapsed time is measured from there.
        buffers.outputRunning = true;
        buffers.lastPlayTime = PerformanceCounter::Now();
        // The time moves in one jump with a single query after it, so the cursor can pass its old
        // place unseen between two readings.
        m_manual.Clock().Advance(row.milliseconds);
        buffers.QueryOutputSpace();
        EXPECT_EQ(buffers.framesPlayed.load(), static_cast<int64_t>(row.milliseconds) * 44100 / 1000);
        EXPECT_EQ(buffers.underflows.load(), row.underflows);
        buffers.Release();
    }
}

// Stopping drains the ring and lets go of the buffers; what was played is
// the callback's output followed by silence.
TEST_F(SoundLayer, StopDrainsAndReleases) {
    ASSERT_EQ(Open(-1, 0, 1, 2), Code::kOk);
    ASSERT_EQ(CDirectSound::StartStream(m_stream), Code::kOk);
    m_manual.Advance(300);
    // Read before the stop, so it counts the frames that the drain must at least play out.
    const int64_t handed = m_stream->frameCount.load();
    ASSERT_GT(handed, 0);
    CDirectSound::StopStream(m_stream);
    EXPECT_GE(m_stream->host->framesPlayed.load(), handed);
    EXPECT_EQ(m_stream->active.load(), 0);
    CDirectSound::CloseStream(m_stream);
    // Keeps TearDown from closing the stream again.
    m_stream = nullptr;
    EXPECT_EQ(m_devices->GetLiveOutputs(), 0);
    const std::vector<int16_t> played = m_devices->GetRecorded();
    // The ring starts with the write cursor's lead of silence.
    size_t at = 2 * 64;
    // Two samples a frame, after the 128 silent ones. The check also keeps the loops below inside
    // the vector.
    ASSERT_GE(played.size(), at + 2 * handed);
    for (size_t i = 0; i < at; ++i) ASSERT_EQ(played[i], 0) << i;
    for (int64_t i = 0; i < 2 * handed; ++i) ASSERT_EQ(played[at + i], 0x1111) << i;
}

// A failing block move is counted and its message waits for the GUI
// thread; the timer goes on.
TEST_F(SoundLayer, BlockFailuresAreCountedAndShownOnTheGuiThread) {
    // The locks fail late enough for StartStream to answer kOk below, so the failures fall to the
    // running timer.
    Devices::Config config = TwoOfEach();
    config.failLockFrom = 3;
    config.lockFailure = SoundResult::kOutOfMemory;
    Use(config);
    // Only the difference is checked, so failures counted before this test don't matter.
    const int64_t before = GetDirectSoundBlockFailures();
    ASSERT_EQ(Open(-1, 0, 1, 2), Code::kOk);
    DiagnosticsCapture capture;
    ASSERT_EQ(CDirectSound::StartStream(m_stream), Code::kOk);
    const int64_t slices = m_stream->sliceCount.load();
    m_manual.Advance(200);
    // More than one, so a block that fails after the first failure is counted as well.
    EXPECT_GT(GetDirectSoundBlockFailures() - before, 1);
    EXPECT_GT(m_stream->sliceCount.load(), slices + 3) << "the timer goes on";
    EXPECT_TRUE(BoxShown(capture, "DSERR_OUTOFMEMORY"));
}

}  // namespace
