// The DMX component and its sender against the fake libftdi1: channel text,
// the call order of open, failing steps and close, the wire frame and its
// timing, and sends racing the sender.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "VendorFakes.h"
#include "catalogue/ConnectorTypes.h"
#include "components/bench/ComponentBench.h"
#include "components/hardware/InstDMX.h"
#include "platform/win/Diagnostics.h"
#include "support/TemporaryHome.h"

namespace {

// One recorded library call: its text as the tests spell it, such as "baudrate(250000)", the time
// it was made, and for a write the bytes passed. Times are compared with each other, so their zero
// point does not matter.
struct FtdiCall {
    std::string text;
    int64_t nanoseconds;
    std::vector<unsigned char> bytes;
};

class Dmx : public ::testing::Test {
protected:
    void SetUp() override {
        SetDeviceLibrarySetting("Ftdi", FakeLibraryPath("tkfake_ftdi"));
        m_fake.Get<void (*)()>("tkfake_ftdi_clear")();
    }

    // Copies the fake's list as it stands. The count is read once, so calls the sender thread adds
    // meanwhile are left for the next copy.
    std::vector<FtdiCall> Calls() {
        auto count = m_fake.Get<int (*)()>("tkfake_ftdi_call_count");
        auto call = m_fake.Get<bool (*)(int, char*, int, int64_t*, unsigned char*, int*)>("tkfake_ftdi_call");
        std::vector<FtdiCall> calls;
        const int n = count();
        for (int i = 0; i < n; ++i) {
            char text[64];
            int64_t ns = 0;
            // The size goes in as the room available and comes back as the length used, to which
            // the vector is then cut. 600 bytes leave room for a whole frame of 513.
            std::vector<unsigned char> bytes(600);
            int size = static_cast<int>(bytes.size());
            if (!call(i, text, sizeof text, &ns, bytes.data(), &size))
                break;
            bytes.resize(static_cast<size_t>(size));
            calls.push_back({text, ns, bytes});
        }
        return calls;
    }
    std::vector<std::string> Texts() {
        std::vector<std::string> texts;
        for (const FtdiCall& call : Calls())
            texts.push_back(call.text);
        return texts;
    }
    void Clear() { m_fake.Get<void (*)()>("tkfake_ftdi_clear")(); }
    // Waits for that many writes, at most a few seconds.
    std::vector<FtdiCall> WaitForWrites(size_t writes) {
        // 500 tries with a 10 ms sleep give a limit of about 5 seconds. The copy returned may hold
        // more writes than asked for, and calls after the last of them.
        for (int i = 0; i < 500; ++i) {
            std::vector<FtdiCall> calls = Calls();
            size_t found = 0;
            for (const FtdiCall& call : calls)
                found += call.text.starts_with("write") ? 1 : 0;
            if (found >= writes)
                return calls;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "no " << writes << " writes";
        return Calls();
    }

    TemporaryHome m_home;
    FakeHandle m_fake{"tkfake_ftdi"};
};

// The calls of a successful Open, in order. The failing-step test takes prefixes of this list by
// length, so adding or moving an entry here changes its callsBeforeClose numbers.
const std::vector<std::string> kOpenCalls = {"new", "find_all(0,0)", "open_dev(0)", "list_free",
                                             "reset", "baudrate(250000)", "line(8,2,0,0)", "flow(0)",
                                             "rts(0)", "flush"};

TEST(DmxChannels, TextToChannels) {
    struct Case {
        std::string text;
        std::vector<std::pair<size_t, uint8_t>> set;  // every other channel 0
    };
    // Two characters make one channel, in capitals or small letters. A pair that does not start
    // with a hex digit gives 0 but still takes up its channel, which is why "G1zz1G" sets channel
    // 2.
    const Case cases[] = {
        {"FF00", {{0, 255}}},
        {"FF0", {{0, 255}}},  // odd length: last character ignored
        {"0102A", {{0, 1}, {1, 2}}},
        {"ff7f", {{0, 255}, {1, 127}}},
        {"G1zz1G", {{2, 1}}},  // "%X" reads no digit from "G1" or "zz", one from "1G"
        {std::string(1030, '1'), {}},
    };
    for (const Case& c : cases) {
        const DmxSender::Frame frame = DmxChannelsFromText(c.text);
        DmxSender::Frame expected{};
        // 1030 characters make 515 pairs, three more than the frame has channels. The surplus must
        // be dropped, and each pair kept, "11", gives 0x11.
        if (c.text.size() == 1030)
            expected.fill(0x11);  // the first 1024 characters: all 512 channels
        for (const auto& [channel, value] : c.set)
            expected[channel] = value;
        EXPECT_EQ(frame, expected) << c.text.substr(0, 12);
    }
}

TEST_F(Dmx, OpenAndCloseInThePartsOrder) {
    DmxSender sender;
    ASSERT_EQ(sender.Open(0), 1);
    EXPECT_EQ(Texts(), kOpenCalls);
    EXPECT_EQ(sender.Open(0), 1);  // running: nothing new
    EXPECT_EQ(Texts().size(), kOpenCalls.size());
    // Close may come before the adapter has settled, and then the search for the last write below
    // would find none.
    WaitForWrites(1);
    sender.Close();
    std::vector<std::string> texts = Texts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[texts.size() - 2], "close");
    EXPECT_EQ(texts.back(), "free");
    // The sender has stopped: the last write came before the close.
    const auto lastWrite = std::find_if(texts.rbegin(), texts.rend(), [](const std::string& t) {
        return t.starts_with("write");
    });
    ASSERT_NE(lastWrite, texts.rend());
    // Counted from the back, "free" is at 0 and "close" at 1, so a distance above 1 puts the last
    // write before both.
    EXPECT_GT(lastWrite - texts.rbegin(), 1);
    // Calls added during the next 50 ms would show a sender thread that outlived Close.
    const size_t before = texts.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Texts().size(), before);
}

TEST_F(Dmx, ACloseWhileTheAdapterSettlesReturnsAtOnce) {
    DmxSender sender;
    ASSERT_EQ(sender.Open(0), 1);
    const auto start = std::chrono::steady_clock::now();
    sender.Close();
    // Half the settling time is the limit, so Close has to end that wait early instead of sitting
    // it out. The count of 0 writes shows that it came before the first frame.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(DmxSender::kSettleMilliseconds / 2));
    const std::vector<std::string> texts = Texts();
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(), [](const std::string& t) { return t.starts_with("write"); }),
              0);
    EXPECT_EQ(texts.back(), "free");
    // Opening again after the close sends again.
    Clear();
    ASSERT_EQ(sender.Open(0), 1);
    WaitForWrites(1);
}

TEST_F(Dmx, EveryFailingStepClosesTheAdapter) {
    struct Case {
        const char* step;
        int result;
        size_t callsBeforeClose;  // the open calls made, up to the failing one
    };
    // Open reports the step, not the library's error: the fake returns -5 for each of these, yet
    // the results run from -1 to -4. For "baudrate" the six calls from "new" to "baudrate(250000)"
    // are expected, then "close" and "free".
    const Case cases[] = {{"reset", -1, 5}, {"baudrate", -2, 6}, {"line", -3, 7}, {"flow", -4, 8}};
    for (const Case& c : cases) {
        Clear();
        // Drops the failure set for the previous case, which would otherwise stop Open at the
        // earlier step again.
        m_fake.control->reset();
        m_fake.control->setValue((std::string("fail_") + c.step).c_str(), -5);
        DmxSender sender;
        EXPECT_EQ(sender.Open(0), c.result) << c.step;
        EXPECT_FALSE(sender.IsRunning());
        std::vector<std::string> expected(kOpenCalls.begin(), kOpenCalls.begin() + c.callsBeforeClose);
        expected.push_back("close");
        expected.push_back("free");
        EXPECT_EQ(Texts(), expected) << c.step;
    }
    // No adapter at that index, or one that will not open: 0, nothing left open.
    for (const char* value : {"adapters", "fail_open"}) {
        Clear();
        m_fake.control->reset();
        m_fake.control->setValue(value, value[0] == 'a' ? 0 : -3);
        DmxSender sender;
        EXPECT_EQ(sender.Open(0), 0) << value;
        const std::vector<std::string> texts = Texts();
        EXPECT_EQ(texts.back(), "free") << value;
        // An adapter that was not opened must not be closed, while what "new" made is still freed.
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "close"), 0) << value;
    }
}

TEST_F(Dmx, FramesAreATimedBreakTheStartCodeAndTheChannelsThenAPause) {
    DmxSender sender;
    DmxSender::Frame channels{};
    // The first and the last channel are set, so a shifted or shortened frame shows. They land in
    // bytes 1 and 512, as byte 0 holds the start code.
    channels[0] = 0xFF;
    channels[511] = 0x7E;
    // Set before Open so that the first frame already carries these values: the loop below checks
    // each write, the first included.
    sender.SetChannels(channels);
    ASSERT_EQ(sender.Open(0), 1);
    const std::vector<FtdiCall> calls = WaitForWrites(3);
    sender.Close();
    std::vector<size_t> writes;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].text.starts_with("write"))
            writes.push_back(i);
    }
    ASSERT_GE(writes.size(), 3u);
    for (size_t k = 0; k < writes.size(); ++k) {
        const size_t w = writes[k];
        ASSERT_GE(w, 2u);
        EXPECT_EQ(calls[w - 2].text, "line(8,2,0,1)");  // break on
        EXPECT_EQ(calls[w - 1].text, "line(8,2,0,0)");  // break off
        // These are lower bounds, since a sleep may last longer on a busy machine. Microseconds
        // times 1000 give the nanoseconds of the record.
        EXPECT_GE(calls[w - 1].nanoseconds - calls[w - 2].nanoseconds, DmxSender::kBreakMicroseconds * 1000);
        EXPECT_GE(calls[w].nanoseconds - calls[w - 1].nanoseconds, DmxSender::kMarkMicroseconds * 1000);
        ASSERT_EQ(calls[w].bytes.size(), 513u);
        EXPECT_EQ(calls[w].bytes[0], 0);
        EXPECT_EQ(calls[w].bytes[1], 0xFF);
        EXPECT_EQ(calls[w].bytes[2], 0);
        EXPECT_EQ(calls[w].bytes[512], 0x7E);
        // The pause runs from one write to the next break, so the first write has nothing to be
        // measured from.
        if (k > 0) {
            EXPECT_GE(calls[w - 2].nanoseconds - calls[writes[k - 1]].nanoseconds,
                      int64_t{DmxSender::kPauseMilliseconds} * 1000000);
        }
    }
}

TEST_F(Dmx, SendsRacingTheSenderGiveOnlyWholeFrames) {
    DmxSender sender;
    ASSERT_EQ(sender.Open(0), 1);
    WaitForWrites(1);
    // Send k sets every channel to k: a frame mixing two sends would show two values.
    for (int k = 1; k <= 1000; ++k) {
        DmxSender::Frame frame;
        // The value runs from 1 to 251, so it fits a byte and is not 0, and two sends in a row
        // differ: k = 250 gives 251, k = 251 gives 1.
        frame.fill(static_cast<uint8_t>(k % 251 + 1));
        sender.SetChannels(frame);
        if (k % 100 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(7));
    }
    WaitForWrites(4);
    sender.Close();
    for (const FtdiCall& call : Calls()) {
        if (!call.text.starts_with("write"))
            continue;
        ASSERT_EQ(call.bytes.size(), 513u);
        // Byte 1 is the first channel and the measure for the others. Byte 0, the start code,
        // carries no channel and is left out.
        for (size_t i = 2; i < call.bytes.size(); ++i)
            ASSERT_EQ(call.bytes[i], call.bytes[1]) << i;
    }
}

// Feeds the adapter index to input 0 and the channel text to input 3, and records output 0. In the
// tests Trigger(1) connects, Trigger(2) disconnects and Trigger(4) sends the text. The bench is
// held by reference and must outlive this object.
struct DmxComponent {
    explicit DmxComponent(ComponentBench& bench) : bench(bench) {
        component = bench.Create<CInstDMX>(CInstDMX::kPrimitiveId);
        index = bench.Feed(component, 0, ConnectorType::Int);
        text = bench.Feed(component, 3, ConnectorType::String);
        outputs = bench.Watch(component, {0});
    }
    void Trigger(int pin) { component->L2R_TriggerId(bench.NewTriggerId(), pin); }
    std::string Status() { return component->R2L_GetString(0, 0).Bytes(); }

    ComponentBench& bench;
    CInstDMX* component;
    BenchSource *index, *text;
    TriggerRecorder* outputs;
};

TEST_F(Dmx, ComponentStoresValuesBeforeConnectingAndReconnectsCleanly) {
    ComponentBench bench;
    DmxComponent dmx(bench);
    EXPECT_EQ(dmx.Status(), "Not Connected");
    dmx.text->stringValue = "FF00";
    dmx.Trigger(4);  // not connected: stored only
    EXPECT_TRUE(Texts().empty());
    dmx.outputs->Clear();
    dmx.Trigger(1);
    EXPECT_EQ(dmx.Status(), "Connected");
    EXPECT_EQ(dmx.outputs->CountAt(0), 1);
    std::vector<FtdiCall> calls = WaitForWrites(1);
    const auto write = std::find_if(calls.begin(), calls.end(), [](const FtdiCall& c) {
        return c.text.starts_with("write");
    });
    ASSERT_EQ(write->bytes.size(), 513u);
    EXPECT_EQ(write->bytes[1], 0xFF);
    // Connecting again closes the first sender before the second opens.
    Clear();
    dmx.Trigger(1);
    // The old sender may write again before its close, so the two calls are searched for instead
    // of comparing the whole list.
    std::vector<std::string> texts = Texts();
    const auto close = std::find(texts.begin(), texts.end(), "close");
    const auto open = std::find(texts.begin(), texts.end(), "new");
    ASSERT_NE(close, texts.end());
    ASSERT_NE(open, texts.end());
    EXPECT_LT(close, open);
    EXPECT_EQ(dmx.Status(), "Connected");
    // A second adapter that is not there.
    dmx.index->intValue = 3;
    dmx.Trigger(1);
    EXPECT_EQ(dmx.Status(), "Not found or In Use");
    dmx.Trigger(2);
    EXPECT_EQ(dmx.Status(), "Not Connected");
}

TEST(DmxMissing, WithoutTheLibraryNothingOpensAndTheMessageShowsOnce) {
    // This test does not use the Dmx fixture, whose SetUp would point the setting at the fake. The
    // path set below lies in a new temporary home, where the test puts no such file.
    TemporaryHome home;
    DiagnosticsCapture capture;
    SetDeviceLibrarySetting("Ftdi", (home.Root() / "libftdi1.so.2").string());
    ComponentBench bench;
    DmxComponent dmx(bench);
    // Two connects and a send are three occasions for the message box, and exactly one may show.
    dmx.Trigger(1);
    dmx.Trigger(1);
    dmx.Trigger(4);
    EXPECT_EQ(dmx.Status(), "Not Connected");
    EXPECT_FALSE(dmx.component->Sender().IsRunning());
    int boxes = 0;
    for (const DiagnosticsRecord& record : capture.Records())
        boxes += record.kind == DiagnosticsRecord::Kind::MessageBox ? 1 : 0;
    EXPECT_EQ(boxes, 1);
}

}  // namespace
