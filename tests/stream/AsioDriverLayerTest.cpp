// The device layer over the fake driver: the sample conversions (against the
// numpy reference), opening and its failures, the channel limits, the reset
// request, the messages and the driver list built from registry text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/audio/FakeAudioDriver.h"
#include "platform/mfc/Array.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/RunLoop.h"
#include "stream/devices/AsioDriverDirectory.h"
#include "stream/devices/AsioDriverLayer.h"
#include "stream/devices/AsioSampleConversion.h"
#include "tests/support/TemporaryFolder.h"

namespace {

using Config = FakeAudioDriver::Config;

// The configuration is set first because it applies to the driver created next, when the returned
// id is opened. Calling this while a driver is open does not alter that one.
int32_t UseFakeDriver(const Config& config) {
    FakeAudioDriver::SetNextConfig(config);
    return AsioDriverDirectory::Instance().RegisterFakeDriver(FakeAudioDriver::Create);
}

class AsioLayer : public ::testing::Test {
protected:
    // The layer's state is shared by the whole process, so a driver or an owner left by an earlier
    // test is removed first. ShowAsioErrors then brings out error texts still waiting, so they
    // cannot turn up in this test's capture.
    void SetUp() override {
        SetAsioOwner(nullptr);
        AsioCloseDriver();
        ShowAsioErrors();
    }
    void TearDown() override {
        AsioCloseDriver();
        ShowAsioErrors();
    }
    // Lets a test move the GUI thread's time forward by hand; the reset request test depends on
    // it.
    ManualMode m_manual;
};

// Packed 24-bit sample with the low byte first: 00 00 80 is -8388608, which divided by 2^23 gives
// -1.
Bytes Int24(uint8_t low, uint8_t middle, uint8_t high) { return {low, middle, high}; }

TEST(AsioConversion, EdgeSamplesBothWays) {
    struct InputCase {
        const char* name;
        int32_t type;
        Bytes bytes;
        float expected;
    } inputs[] = {
        {"Int24 most negative", 17, Int24(0x00, 0x00, 0x80), -1.0f},
        {"Int24 most positive", 17, Int24(0xFF, 0xFF, 0x7F), 8388607.0f * 0x1p-23f},
        {"Int16 most negative", 16, {0x00, 0x80}, -1.0f},
        {"Int32 one step", 18, {0x01, 0x00, 0x00, 0x00}, 0x1p-31f},
        {"unknown type reads silence", 5, {0xFF, 0xFF, 0xFF, 0xFF}, 0.0f},
    };
    for (const InputCase& c : inputs) {
        SCOPED_TRACE(c.name);
        // Starts at a value no row expects, so a converter that writes nothing fails, even in the
        // row that expects silence.
        float value = 99.0f;
        AsioConvertInput(&value, c.bytes.data(), c.type, 1);
        EXPECT_EQ(value, c.expected);
    }

    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct OutputCase {
        const char* name;
        int32_t type;
        float value;
        int64_t expected;
    } outputs[] = {
        {"Int16 +1", 16, 1.0f, 32767},
        {"Int16 -1", 16, -1.0f, -32767},
        {"Int16 above full scale clips", 16, 2.5f, 32767},
        {"Int16 below full scale clips", 16, -7.0f, -32767},
        {"Int16 NaN is silence", 16, nan, 0},
        {"Int24 +1", 17, 1.0f, 8388607},
        {"Int24 far above clips", 17, 1e9f, 8388607},
        {"Int24 infinity clips", 17, -std::numeric_limits<float>::infinity(), -8388607},
        {"Int32 +1", 18, 1.0f, 2147483647},
        {"Int32 above clips", 18, 3.0f, 2147483647},
        {"Int32 NaN is silence", 18, nan, 0},
    };
    for (const OutputCase& c : outputs) {
        SCOPED_TRACE(c.name);
        // Four bytes hold the widest type in the table; each type fills only as many as it needs,
        // and the code below puts them together again.
        uint8_t bytes[4] = {};
        AsioConvertOutput(&c.value, bytes, c.type, 1);
        int64_t value = 0;
        if (c.type == 16) value = static_cast<int16_t>(bytes[0] | bytes[1] << 8);
        // The three bytes go to the top of the 32-bit word so that the shift back by 8 carries the
        // sign down. FF FF 7F becomes 0x7FFFFF00 and then 8388607; 01 00 80 becomes 0x80000100 and
        // then -8388607.
        if (c.type == 17) value = static_cast<int32_t>((bytes[0] << 8 | bytes[1] << 16 | bytes[2] << 24)) >> 8;
        if (c.type == 18) value = static_cast<int32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t{bytes[3]} << 24);
        EXPECT_EQ(value, c.expected);
    }
}

// Every sample type code from 0 to 31 in both directions, 1027 frames (four
// at a time and three more), compared byte for byte with the reference.
TEST(AsioConversion, EveryTypeMatchesTheReference) {
    constexpr int32_t kFrames = 1027;
    TemporaryFolder folder;
    // A fixed seed gives the same samples on each run, so a mismatch can be repeated.
    std::mt19937 random(501);
    // The range goes past full scale on both sides, so clipping is exercised among ordinary
    // samples too.
    std::uniform_real_distribution<float> spread(-1.6f, 1.6f);
    std::vector<float> floats(kFrames);
    for (float& value : floats) value = spread(random);
    const float specials[] = {1.0f, -1.0f, 0.0f, -0.0f, std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(), 1e-30f, 0.99999994f, -1.0000001f};
    // The special values take the first nine places. The last two are the floats next to 1 and -1,
    // one just inside full scale and one just outside, where a rounding or clipping difference
    // would show.
    std::copy(std::begin(specials), std::end(specials), floats.begin());
    Bytes floatBytes(kFrames * 4);
    std::memcpy(floatBytes.data(), floats.data(), floatBytes.size());
    std::vector<Bytes> driverInputs(32);
    for (int32_t type = 0; type < 32; ++type) {
        const int32_t known = AudioSampleType::BytesPerSample(type);
        // Codes without a known width still get 4 bytes a frame, so the converter has input for
        // them as well.
        const int32_t width = known > 0 ? known : 4;
        Bytes& bytes = driverInputs[type];
        bytes.resize(static_cast<size_t>(width) * kFrames);
        for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
        WriteFileBytes(folder.Path("in_" + std::to_string(type) + ".bin"), bytes);
        // Each type gets the same float samples for output, but its own random bytes for input.
        WriteFileBytes(folder.Path("out_" + std::to_string(type) + ".bin"), floatBytes);
    }
    // One run of the script handles all 32 types; the .expected files read below are its results.
    ASSERT_EQ(RunCommand("/usr/bin/python3 " + SourcePath("tests/oracles/asio_convert.py").string() + " " +
                         folder.Path().string()),
              0);
    for (int32_t type = 0; type < 32; ++type) {
        SCOPED_TRACE(type);
        std::vector<float> converted(kFrames);
        AsioConvertInput(converted.data(), driverInputs[type].data(), type, kFrames);
        // Compared as bytes because a NaN never equals itself as a float, and -0 would pass for 0.
        Bytes convertedBytes(kFrames * 4);
        std::memcpy(convertedBytes.data(), converted.data(), convertedBytes.size());
        EXPECT_EQ(convertedBytes, ReadFileBytes(folder.Path("in_" + std::to_string(type) + ".expected")));

        // 8 bytes a frame leaves room behind narrower samples. The 0xAB fill makes stray writes
        // visible.
        Bytes driver(static_cast<size_t>(8) * kFrames, 0xAB);
        AsioConvertOutput(floats.data(), driver.data(), type, kFrames);
        const auto expectedPath = folder.Path("out_" + std::to_string(type) + ".expected");
        // A type for which the reference gives no output must leave the driver's buffer untouched.
        if (!std::filesystem::exists(expectedPath)) {
            EXPECT_EQ(driver, Bytes(driver.size(), 0xAB)) << "the buffer is left alone";
            continue;
        }
        const Bytes expected = ReadFileBytes(expectedPath);
        // Guards the iterator arithmetic below, which would run past the end if the expected data
        // were longer.
        ASSERT_LE(expected.size(), driver.size());
        EXPECT_EQ(Bytes(driver.begin(), driver.begin() + expected.size()), expected);
        // A 3-byte type writes 3081 of the 8216 bytes; the other 5135 must still be 0xAB.
        EXPECT_EQ(Bytes(driver.begin() + expected.size(), driver.end()), Bytes(driver.size() - expected.size(), 0xAB));
    }
}

TEST_F(AsioLayer, ChannelCountsAreLimitedTo32) {
    Config config;
    config.inputs = 48;
    config.outputs = 2;
    const int32_t id = UseFakeDriver(config);
    ASSERT_TRUE(AsioOpenDriver(id, nullptr));
    EXPECT_EQ(AsioGetInputChannelCount(), 32);
    EXPECT_EQ(AsioGetOutputChannelCount(), 2);
    ASSERT_NE(FakeAudioDriver::Current(), nullptr);
    // 32 of the 48 inputs and both outputs make 34 records: channels above the limit get no buffer
    // at all.
    EXPECT_EQ(FakeAudioDriver::Current()->GetBufferRecordCount(), 34);
    EXPECT_EQ(AsioGetInputChannelName(31), "fake in 32");
    EXPECT_EQ(AsioGetOutputChannelName(1), "fake out 2");
    // Channel indexes start at 0 and names count from 1, so index 2 is already past the second
    // output and gives an empty name instead of failing.
    EXPECT_EQ(AsioGetOutputChannelName(2), "");
    AsioCloseDriver();
    EXPECT_EQ(AsioGetInputChannelCount(), 0);
    EXPECT_EQ(FakeAudioDriver::Current(), nullptr);
}

TEST_F(AsioLayer, TheSameWindowOpensOnceAnotherReopens) {
    const int32_t id = UseFakeDriver(Config{});
    // The addresses of two integers serve as window handles; only their identity matters.
    int windowA = 0;
    int windowB = 0;
    ASSERT_TRUE(AsioOpenDriver(id, &windowA));
    FakeAudioDriver* first = FakeAudioDriver::Current();
    ASSERT_TRUE(AsioOpenDriver(id, &windowA));
    EXPECT_EQ(FakeAudioDriver::Current(), first);
    ASSERT_TRUE(AsioOpenDriver(id, &windowB));
    ASSERT_NE(FakeAudioDriver::Current(), nullptr);
    // Tells the reopened driver by its window and not by its address, as a new object may land
    // where the old one was.
    EXPECT_EQ(FakeAudioDriver::Current()->GetInitWindow(), &windowB);
}

TEST_F(AsioLayer, AResetRequestReopensTheDriverOnTheGuiThread) {
    const int32_t id = UseFakeDriver(Config{});
    int window = 0;
    ASSERT_TRUE(AsioOpenDriver(id, &window));
    ASSERT_TRUE(AsioStart());
    FakeAudioDriver* before = FakeAudioDriver::Current();
    before->RunBlocks(1);
    // The answer 1 accepts the request, but the reopening waits for the GUI thread: a driver must
    // not be destroyed from inside its own callback.
    EXPECT_EQ(before->SendMessage(AudioDriverMessage::kResetRequest, 0), 1);
    EXPECT_EQ(FakeAudioDriver::Current(), before) << "nothing happens on the driver's thread";
    // The reopening happens during this step. The pointer in before is no longer valid afterwards
    // and is not used again.
    m_manual.Advance(50);
    FakeAudioDriver* after = FakeAudioDriver::Current();
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->GetBlocksRun(), 0) << "a new driver object";
    // The old driver was started, so the new one has to be running too, with the same window and
    // id.
    EXPECT_TRUE(after->IsRunning());
    EXPECT_EQ(after->GetInitWindow(), &window);
    EXPECT_EQ(AsioGetCurrentDriverId(), id);
}

TEST_F(AsioLayer, MessagesAnswerAsADriverExpects) {
    // Selector 1 asks whether the selector given as value is supported: 2, 3, 5 and 6 are, 1 and 7
    // are not. The rows that send 2, 5, 6 and 7 themselves agree with that, and unknown selectors
    // get 0.
    const struct {
        int32_t selector;
        int32_t value;
        intptr_t answer;
    } rows[] = {{1, 2, 1}, {1, 3, 1}, {1, 5, 1}, {1, 6, 1}, {1, 7, 0}, {1, 1, 0}, {2, 0, 2}, {5, 0, 1}, {6, 0, 1}, {7, 0, 0}, {4, 0, 0}, {-1, 0, 0}};
    for (const auto& row : rows) {
        // Puts both numbers into the trace: selector 1 with value 7 shows as 107.
        SCOPED_TRACE(row.selector * 100 + row.value);
        EXPECT_EQ(OnAsioMessage(row.selector, row.value, nullptr, nullptr), row.answer);
    }
}

// Each failing step closes the driver again and reports its own text, once
// the GUI thread may show it.
TEST_F(AsioLayer, AFailedOpenClosesAndReportsItsStep) {
    using Step = FakeAudioDriver::FailStep;
    // Two of the rows have no failing step: the driver answers properly, but 65536 and 32769
    // frames are more than the layer's buffers hold. Failures in CreateBuffers and GetChannelInfo
    // share one text.
    const struct {
        Step step;
        int32_t frames;
        const char* text;
    } rows[] = {
        {Step::Init, 256, "ASIO Error: Couldn't initialise driver"},
        {Step::GetChannels, 256, "ASIO Error: getChannels call failed"},
        {Step::GetBufferSize, 256, "ASIO Error: getBufferSize call failed"},
        {Step::None, 65536, "ASIO Error: getBufferSize call failed"},
        {Step::None, 32769, "ASIO Error: getBufferSize call failed"},
        {Step::GetSampleRate, 256, "ASIO Error: getSampleRate call failed"},
        {Step::CreateBuffers, 256, "ASIO Error: Failed to create buffers"},
        {Step::GetChannelInfo, 256, "ASIO Error: Failed to create buffers"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        Config config;
        config.failAt = row.step;
        config.frames = row.frames;
        const int32_t id = UseFakeDriver(config);
        // Made anew for each row, so a message from an earlier row cannot satisfy this one.
        DiagnosticsCapture capture;
        EXPECT_FALSE(AsioOpenDriver(id, nullptr));
        EXPECT_FALSE(IsAsioDriverOpen());
        EXPECT_EQ(FakeAudioDriver::Current(), nullptr);
        bool shown = false;
        for (const DiagnosticsRecord& record : capture.Records())
            shown |= record.kind == DiagnosticsRecord::Kind::MessageBox && record.text.rfind(row.text, 0) == 0;
        EXPECT_TRUE(shown);
    }
    Config config;
    config.frames = 32768;
    // Together with the refused 32769 this fixes the limit at exactly 32768 frames.
    ASSERT_TRUE(AsioOpenDriver(UseFakeDriver(config), nullptr)) << "the largest period the buffers hold";

    config.failAt = Step::Start;
    // The address of config serves as a different window. The driver opened above is still open
    // with a null window, and the same one would keep it, without the new failing step.
    ASSERT_TRUE(AsioOpenDriver(UseFakeDriver(config), &config));
    DiagnosticsCapture capture;
    EXPECT_FALSE(AsioStart());
    ASSERT_FALSE(capture.Records().empty());
    EXPECT_EQ(capture.Records().back().text.rfind("ASIO Error : Couldn't start audio stream", 0), 0u);
}

TEST_F(AsioLayer, APausedLayerStartsNothingUntilResumed) {
    const int32_t id = UseFakeDriver(Config{});
    ASSERT_TRUE(AsioOpenDriver(id, nullptr));
    AsioPause();
    // The start succeeds while paused: the request is remembered, and AsioResume carries it out.
    EXPECT_TRUE(AsioStart());
    EXPECT_FALSE(FakeAudioDriver::Current()->IsRunning());
    AsioResume();
    EXPECT_TRUE(FakeAudioDriver::Current()->IsRunning());
}

TEST_F(AsioLayer, TheRateIsTheDriversOwn) {
    Config config;
    config.sampleRate = 48000.0;
    ASSERT_TRUE(AsioOpenDriver(UseFakeDriver(config), nullptr));
    EXPECT_EQ(AsioGetSampleRate(), 48000.0f);
    // The false result says that the driver did not take 44100, so a caller must read the rate
    // back and not assume the one it asked for.
    EXPECT_FALSE(AsioSyncSampleRate(44100));
    EXPECT_EQ(AsioGetSampleRate(), 48000.0f) << "read back from the driver";
    EXPECT_TRUE(AsioSyncSampleRate(48000));
    EXPECT_EQ(AsioGetBufferFigures().preferred, 256);
    EXPECT_EQ(AsioGetBufferFigures().granularity, 0);
}

// Registry text in the form of the settings files.
std::string RegistryText(const std::string& body) { return "Windows Registry Editor Version 5.00\n\n" + body; }

TEST(AsioDirectory, TheListFollowsTheRegistry) {
    const std::string text = RegistryText(
        "[HKEY_LOCAL_MACHINE\\software\\asio\\Studio]\n"
        "\"clsid\"=\"{11111111-2222-3333-4444-555555555555}\"\n"
        "\"description\"=\"Studio Server\"\n\n"
        "[HKEY_LOCAL_MACHINE\\software\\asio\\Nameless]\n"
        "\"clsid\"=\"{AAAAAAAA-2222-3333-4444-555555555555}\"\n\n"
        "[HKEY_LOCAL_MACHINE\\software\\asio\\Foreign]\n"
        "\"clsid\"=\"{BBBBBBBB-2222-3333-4444-555555555555}\"\n"
        "\"description\"=\"Other\"\n\n"
        "[HKEY_LOCAL_MACHINE\\software\\asio\\NoClass]\n"
        "\"description\"=\"No class\"\n\n"
        "[HKEY_CLASSES_ROOT\\clsid\\{11111111-2222-3333-4444-555555555555}\\InprocServer32]\n"
        "@=\"builtin:jack:studio\"\n\n"
        "[HKEY_CLASSES_ROOT\\clsid\\{aaaaaaaa-2222-3333-4444-555555555555}\\InprocServer32]\n"
        "@=\"builtin:jack\"\n\n"
        "[HKEY_CLASSES_ROOT\\clsid\\{BBBBBBBB-2222-3333-4444-555555555555}\\InprocServer32]\n"
        "@=\"C:\\\\drivers\\\\other.dll\"\n");
    // A directory of the test's own, read from the text; the shared instance the other tests use
    // is not involved.
    AsioDriverDirectory directory{RegistryTextReader(text)};
    const std::vector<CString> names = directory.GetNames();
    // Only two of the four keys are listed: Foreign names a server that is not built in, and
    // NoClass has no class id. JACK comes first although the text has no key for it.
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], "JACK");
    EXPECT_EQ(names[1], "Studio Server");
    // The class id is in capitals under this key and in small letters under the class root, so the
    // two are matched without regard to case.
    EXPECT_EQ(names[2], "Nameless") << "listed under its key name";
    EXPECT_EQ(directory.Find(2)->driverId, 2);
    EXPECT_EQ(directory.Find(1)->classId.Data1, 0x11111111u);
    IAudioDriver* driver = nullptr;
    EXPECT_EQ(directory.CreateDriver(7, &driver), AsioDriverDirectory::kNoSuchDriver);
    EXPECT_EQ(directory.CreateDriver(0, nullptr), AsioDriverDirectory::kNullOutPointer);
    // With ids 0 to 2 taken, the fake driver gets 3. Registering it again keeps that id, so tests
    // can do so repeatedly without the list growing.
    EXPECT_EQ(directory.RegisterFakeDriver(FakeAudioDriver::Create), 3);
    EXPECT_EQ(directory.RegisterFakeDriver(FakeAudioDriver::Create), 3);
    ASSERT_EQ(directory.CreateDriver(3, &driver), 0);
    // The instance made just above still exists, and an entry gives out only one at a time.
    EXPECT_EQ(directory.CreateDriver(3, &driver), AsioDriverDirectory::kAlreadyCreated);
}

TEST(AsioDirectory, ServerValuesOfOurOwnOnly) {
    const struct {
        const char* value;
        // Accepted are the exact word and the word followed by a colon and a name that is not
        // empty. A bare colon, a longer word and capitals are refused.
        bool ours;
    } rows[] = {{"builtin:jack", true}, {"builtin:jack:x", true}, {"builtin:jack:", false}, {"builtin:jackd", false}, {"BUILTIN:JACK", false}, {"", false}, {"/usr/lib/x.so", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(static_cast<bool>(AsioDriverDirectory::FactoryForServer(row.value)), row.ours);
    }
}

}  // namespace
