// The board component and its peripheral components against the simulated
// board behind the fake hidapi, and with its serial link not connected (its
// messages then wait in the serial queue, where a test reads them).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FakeHid.h"
#include "board_model.h"
#include "catalogue/ConnectorTypes.h"
#include "catalogue/PrimitiveSymbol.h"
#include "components/bench/ComponentBench.h"
#include "components/hardware/InstComPortString.h"
#include "components/hardware/InstGripPeripherals.h"
#include "components/hardware/InstTessgrip.h"
#include "core/GuiMouseEvent.h"
#include "base/Preferences.h"
#include "platform/serial/ComPorts.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/Registry.h"
#include "platform/win/StringTable.h"
#include "platform/gdiplus/Graphics.h"
#include "support/PixelProbe.h"

namespace {

// Tests the board component and its peripheral modules, mostly against simulated HID boards.
// BoardRig wraps one component with its connect and select inputs and a recorder on its outputs.
// The Board fixture owns the fake bus, the models and the bench; BoardQueue builds on it with a
// serial port that cannot open, and Peripherals with a connected board whose claw outputs feed
// modules. Tests either tick until a model has received a message, or hand reply text straight to
// OnDataReceived and read the output pins. Messages and replies are hex text in which 23 starts a
// record.
constexpr int kClaw1Out = 15;
// Gives the status text and is also the claw address of the extension socket, the fifth claw.
constexpr int kStatusOut = 1;

std::string S(const CString& text) { return text.Bytes(); }

std::vector<std::string> Boxes(const DiagnosticsCapture& capture) {
    std::vector<std::string> texts;
    for (const DiagnosticsRecord& record : capture.Records())
        if (record.kind == DiagnosticsRecord::Kind::MessageBox)
            texts.push_back(record.text);
    return texts;
}

// Pixels of the attention tab's fill in the component's drawing.
int TabPixels(CInst& component) {
    Gdiplus::Bitmap bitmap(400, 400, Gdiplus::PixelFormat32bppARGB);
    {
        // The inner block ends the drawing object before the pixels are read.
        Gdiplus::Graphics graphics(bitmap);
        component.Draw(graphics, 2, 2, 8);
    }
    const PixelProbe probe(bitmap);
    // The probe counts pixels that differ from the tab's colour; taking them from all 160000
    // leaves those that have it, so 0 means no tab.
    return 400 * 400 - probe.CountOther(0xFFA01414u, 0, 0, 400, 400);
}

struct BoardRig {
    explicit BoardRig(ComponentBench& bench) : bench(bench) {
        board = bench.Create<CInstTessgrip>(CInstTessgrip::kPrimitiveId);
        connect = bench.Feed(board, 0, ConnectorType::Trigger);
        select = bench.Feed(board, 1, ConnectorType::String);
        // Counts are asked by position in this list, not by pin: CountAt(2) is output 15, claw 1,
        // and CountAt(3) is output 16, claw 2.
        outputs = bench.Watch(board, {0, 1, 15, 16, 17, 18});
    }
    // Reads the connected output straight after the trigger, without a tick. A HID board is
    // connected by then; a serial link needs ticks first.
    bool Connect(const std::string& selection) {
        select->stringValue = CString(std::string_view(selection));
        connect->Fire();
        return board->R2L_GetBoolean(0, 0);
    }
    void Tick() { bench.Advance(10); }
    bool TickUntil(const std::function<bool()>& condition) {
        return WaitUntil(condition, 5000, [&] { Tick(); });
    }

    ComponentBench& bench;
    CInstTessgrip* board;
    BenchSource *connect, *select;
    TriggerRecorder* outputs;
};

class Board : public ::testing::Test {
protected:
    // A successful connection stores the board's name in the preferences, so the name from an
    // earlier test is cleared here.
    Board() { GetPreferences().m_tessgrip.Empty(); }
    // Waits until the model has received the message (padded to a report).
    bool ModelGot(BoardModel& model, BoardRig& rig, const std::string& message) {
        // Searches everything in the model's list, so an older equal message would satisfy it.
        // Tests that expect the same bytes again clear the list first.
        return rig.TickUntil([&] {
            const auto messages = model.Messages();
            return std::find(messages.begin(), messages.end(), PaddedMessage(message)) != messages.end();
        });
    }

    // Boards that outlive the bench, so no device worker calls a model that is gone.
    BoardModel& Model(const std::wstring& suffix, int revision = 1) {
        // Models are held by pointer, so the references handed out stay valid when the vector
        // grows.
        m_models.push_back(std::make_unique<BoardModel>(*m_fake, suffix, revision));
        return *m_models.back();
    }

    // Declared first because each model is built on it; the bench comes last and is therefore
    // destroyed first.
    FakeHid m_fake;
    std::vector<std::unique_ptr<BoardModel>> m_models;
    ComponentBench m_bench;
};

// Each case with a bench of its own.
TEST(BoardSelection, SelectionPicksTheBoard) {
    FakeHid fake;
    struct Case {
        std::vector<std::wstring> boards;  // product suffixes
        std::string selection;
        std::string name;  // "" for no match
    };
    // A single character is a place counted from 0, and "x" counts as 0. With one board, place 1
    // does not exist, yet a board named "1" is still found by its name.
    const Case cases[] = {
        {{L" Alpha", L" Beta"}, "", "Alpha"},
        {{L" Alpha", L" Beta"}, "1", "Beta"},
        {{L" Alpha", L" Beta"}, "0", "Alpha"},
        {{L" Alpha", L" Beta"}, "x", "Alpha"},
        {{L" Alpha", L" Beta"}, "Beta", "Beta"},
        {{L" Alpha", L" Beta"}, "Gamma", ""},
        // One character reads as a place, even when a board has that name.
        {{L" Alpha", L" B"}, "B", "Alpha"},
        {{L" Alpha"}, "1", ""},
        {{L" 1"}, "1", "1"},
        {{L"-Alpha"}, "Alpha", "Alpha"},
        // The name is at most 24 characters after the product word.
        {{L" 0123456789012345678901234567"}, "", "012345678901234567890123"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selection);
        // One fake serves all cases, so the devices of the case before must go.
        fake->reset();
        // A device of another maker is no board and takes no place.
        fake.Add(0x04D8, 0xF00D, 0x0100, L"Tessgrip Zeta", L"Other");
        std::vector<std::unique_ptr<BoardModel>> models;
        for (const std::wstring& suffix : c.boards)
            models.push_back(std::make_unique<BoardModel>(*fake, suffix));
        ComponentBench bench;
        BoardRig rig(bench);
        // Shows whether the preference is written: a failed selection must leave "earlier" in
        // place.
        GetPreferences().m_tessgrip = CString("earlier");
        EXPECT_EQ(rig.Connect(c.selection), !c.name.empty());
        EXPECT_EQ(S(rig.board->GetBoardName()), c.name);
        EXPECT_EQ(S(GetPreferences().m_tessgrip), c.name.empty() ? "earlier" : c.name);
        EXPECT_EQ(rig.board->GetBoardNumber(), c.name.empty() ? 0 : 1);
        bench.Delete(rig.board);
    }
}

TEST_F(Board, ConnectionSendsVersionResetAndInputsThenReadsTheVersion) {
    BoardModel& model = Model(L" Alpha", 7);
    BoardRig rig(m_bench);
    // Drops the triggers recorded while the rig was built, so the count at the end covers this
    // connection.
    rig.outputs->Clear();
    ASSERT_TRUE(rig.Connect(""));
    // This request answers the board's version reply and is the sixth message, so once it has
    // arrived the five before it can be compared by position.
    ASSERT_TRUE(ModelGot(model, rig, "2348"));
    const std::vector<std::string> messages = model.Messages();
    ASSERT_GE(messages.size(), 6u);
    EXPECT_EQ(messages[0], PaddedMessage("2356"));
    EXPECT_EQ(messages[1], PaddedMessage("2352"));
    EXPECT_EQ(messages[2], PaddedMessage("234C00"));
    // "#P" 99 (unlinked) and eight channels at 0.
    std::string channels = "23500063";
    for (int channel = 0; channel < 8; ++channel)
        channels += "23530" + std::to_string(channel) + "0000";
    EXPECT_EQ(messages[3], PaddedMessage(channels));
    EXPECT_EQ(messages[4], PaddedMessage("23500063"));
    ASSERT_TRUE(rig.TickUntil([&] { return rig.board->GetRevision() == 7; }));
    EXPECT_EQ(S(rig.board->R2L_GetString(0, kStatusOut)),
              "Alpha, version 1.2 rev 7, 4 claws supported, extid 83886081");
    // The claw number is in the top byte and the board number in the lowest: claw 2 of board 1.
    EXPECT_EQ(rig.board->R2L_GetInt(0, kClaw1Out + 1), 0x02000001);
    EXPECT_EQ(S(GetPreferences().m_tessgrip), "Alpha");
    // The claw outputs were triggered for the peripherals.
    EXPECT_GE(rig.outputs->CountAt(2), 1);
}

TEST_F(Board, NumbersStayWithTheirBoards) {
    BoardModel& a = Model(L" Alpha");
    Model(L" Beta");
    BoardRig first(m_bench);
    BoardRig second(m_bench);
    ASSERT_TRUE(first.Connect("Alpha"));
    ASSERT_TRUE(second.Connect("Beta"));
    EXPECT_EQ(first.board->GetBoardNumber(), 1);
    EXPECT_EQ(second.board->GetBoardNumber(), 2);
    // Unplugging the device has to free number 1 without moving the second board down to it.
    m_fake->removeDevice(a.Device());
    ASSERT_TRUE(first.TickUntil([&] { return !first.board->R2L_GetBoolean(0, 0); }));
    EXPECT_TRUE(second.board->R2L_GetBoolean(0, 0));
    EXPECT_EQ(first.board->GetBoardNumber(), 0);
    // Claw 1 with board number 0, which is what a component without a board gives.
    EXPECT_EQ(first.board->R2L_GetInt(0, kClaw1Out), 0x01000000);
    // The second keeps its number and is still found by it.
    EXPECT_EQ(second.board->GetBoardNumber(), 2);
    EXPECT_EQ(CInstTessgrip::FindBoard(2), second.board);
    // A third board takes the free number 1, not 2.
    Model(L" Gamma");
    BoardRig third(m_bench);
    ASSERT_TRUE(third.Connect("Gamma"));
    EXPECT_EQ(third.board->GetBoardNumber(), 1);
    EXPECT_EQ(CInstTessgrip::FindBoard(2), second.board);
    EXPECT_EQ(CInstTessgrip::FindBoard(1), third.board);
}

TEST_F(Board, HeldNumberIsNotGivenToAnotherBoard) {
    // The hold is static and not tied to the fixture, so the test releases it at the end;
    // otherwise later boards would not get number 1.
    CInstTessgrip::HoldNumber(1);
    Model(L" A");
    BoardRig rig(m_bench);
    ASSERT_TRUE(rig.Connect("A"));
    EXPECT_EQ(rig.board->GetBoardNumber(), 2);
    CInstTessgrip::ReleaseNumber(1);
}

TEST_F(Board, RepliesSetStatesAndTriggerClaws) {
    Model(L" A");
    BoardRig rig(m_bench);
    ASSERT_TRUE(rig.Connect(""));
    TriggerRecorder* states = m_bench.Watch(rig.board, {2, 3, 4, 5, 10, 11, 12, 13, 6, 1});
    // 0x05 has bits 0 and 2 set, which are outputs 2 and 4; 0x0A has bits 1 and 3 set, which are
    // outputs 11 and 13.
    rig.board->OnDataReceived(CString("23420523440A"));
    const bool expected[] = {true, false, true, false, false, true, false, true};
    const int pins[] = {2, 3, 4, 5, 10, 11, 12, 13};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(rig.board->R2L_GetBoolean(0, pins[i]), expected[i]) << pins[i];
    // Positions in the watch list again. Outputs that were false and stay false are not triggered.
    EXPECT_EQ(states->Pins(), (std::vector<int>{0, 2, 5, 7}));
    // Analog values; the fifth answers pulls of output 10.
    states->Clear();
    // Five 16-bit values, 1 to 5, then a lone start byte that must do no harm.
    rig.board->OnDataReceived(CString("23410001000200030004000523"));
    EXPECT_EQ(rig.board->R2L_GetInt(0, 6), 1);
    // Output 10 serves two types: pulled as a boolean it gave a digital state above, pulled as an
    // integer it gives the fifth analog value.
    EXPECT_EQ(rig.board->R2L_GetInt(0, 10), 5);
    EXPECT_EQ(states->CountAt(8), 1);
    // A "C" record for the extension socket triggers output 1 each time,
    // changed or not.
    states->Clear();
    rig.board->OnDataReceived(CString("2343050C1234"));
    rig.board->OnDataReceived(CString("2343050C1234"));
    EXPECT_EQ(states->CountAt(9), 2);
    // Claws are indexed from 0 here, so the extension socket, 05 in the record, is 4.
    EXPECT_EQ(rig.board->GetClawType(4), 12);
    EXPECT_EQ(S(rig.board->GetClawData(4)), "1234");
    // A claw whose data changes is triggered; unchanged, it is not.
    rig.outputs->Clear();
    rig.board->OnDataReceived(CString("234302020301"));
    rig.board->OnDataReceived(CString("234302020301"));
    EXPECT_EQ(rig.outputs->CountAt(3), 1);
}

TEST_F(Board, SilentBoardIsClosedWithTheAttentionTab) {
    BoardModel& model = Model(L" A");
    BoardRig rig(m_bench);
    ASSERT_TRUE(rig.Connect(""));
    ASSERT_TRUE(ModelGot(model, rig, "2348"));
    // The start-up exchange must be over before the silence is counted, since replies still
    // arriving would make the board look alive.
    ASSERT_TRUE(rig.TickUntil([&] { return rig.board->GetRevision() == 1; }));
    int ticks = 0;
    // The bound keeps the test from hanging if the board is never closed.
    while (rig.board->R2L_GetBoolean(0, 0) && ticks < 200) {
        rig.Tick();
        ++ticks;
    }
    EXPECT_GT(ticks, CInstTessgrip::kHidStallLimit);
    EXPECT_FALSE(rig.board->R2L_GetBoolean(0, 0));
    EXPECT_EQ(rig.board->GetAttention(), 1);
    EXPECT_EQ(rig.board->GetBoardNumber(), 0);
    EXPECT_GT(TabPixels(*rig.board), 0);
    // The tab at the bottom left explains.
    const float height = rig.board->GetSymbol()->GetHeight();
    EXPECT_NE(rig.board->GetGuiItemAt({1.0f, height - 1.0f}), nullptr);
    // The tab is narrow: x = 1 hits it and x = 5 at the same height does not.
    EXPECT_EQ(rig.board->GetGuiItemAt({5.0f, height - 1.0f}), nullptr);
    DiagnosticsCapture capture;
    GuiMouseEvent click;
    rig.board->OnGuiMouse(&click);
    EXPECT_EQ(Boxes(capture), std::vector<std::string>{S(LoadResourceString(19225))});
    // Connecting again clears it.
    ASSERT_TRUE(rig.Connect(""));
    EXPECT_EQ(rig.board->GetAttention(), 0);
    EXPECT_EQ(TabPixels(*rig.board), 0);
}

// A board whose serial link is not connected: its messages wait in the
// serial queue.
class BoardQueue : public Board {
protected:
    // The ports lead to a path that does not exist, so the link never opens and what the component
    // queues stays there to be read. COM0 and COM3 serve the selection test; the connection here
    // uses COM9.
    BoardQueue() : m_rig(m_bench) {
        const std::string path = "/nonexistent/no-port";
        EXPECT_EQ(RegistryCreateKey(HKEY_CURRENT_USER, kSerialPortsKey), ERROR_SUCCESS);
        for (const char* name : {"COM0", "COM3", "COM9"})
            RegistrySetValue(HKEY_CURRENT_USER, kSerialPortsKey, name, REG_SZ, path.c_str(), path.size() + 1);
        m_rig.Connect("COM9");
    }
    std::vector<std::string> Queue() {
        std::vector<std::string> texts;
        for (const CString& text : m_rig.board->GetSerialQueue())
            texts.push_back(S(text));
        return texts;
    }

    BoardRig m_rig;
};

TEST_F(BoardQueue, SelectionNamesTheSerialPort) {
    const struct {
        const char* selection;
        // "Com" without a number reads as port 0.
        int port;
    } cases[] = {{"com3", 3}, {"Com", 0}, {"COM9", 9}};
    for (const auto& c : cases) {
        m_rig.Connect(c.selection);
        EXPECT_EQ(m_rig.board->GetTransport(), CInstTessgrip::kSerial) << c.selection;
        EXPECT_EQ(m_rig.board->GetSerialPortNumber(), c.port) << c.selection;
        EXPECT_EQ(S(m_rig.board->R2L_GetString(0, kStatusOut)), "Bluetooth connecting...");
        // Lets the attempt end before the next selection starts another.
        ASSERT_TRUE(m_rig.TickUntil([&] { return !m_rig.board->SerialComponent().IsConnecting(); }));
    }
}

TEST_F(BoardQueue, ChannelInputsSendOneMessagePerTrigger) {
    BenchSource* six = m_bench.Feed(m_rig.board, 6, ConnectorType::Int);
    BenchSource* seven = m_bench.Feed(m_rig.board, 7, ConnectorType::Int);
    BenchSource* common = m_bench.Feed(m_rig.board, 14, ConnectorType::Int);
    six->intValue = 5;
    seven->intValue = 2000;
    common->intValue = -3;
    // Both inputs fire with the same id, which makes them one event: the message goes out once,
    // with both values in it.
    const uint32_t id = m_bench.NewTriggerId();
    six->FireWith(id);
    seven->FireWith(id);
    const auto channelMessages = [&] {
        std::vector<std::string> found;
        // The common record also goes out alone; with its end mark that is 12 characters, so the
        // length test leaves only messages with channels.
        for (const std::string& text : Queue())
            if (text.starts_with("2350") && text.size() > 12)
                found.push_back(text);
        return found;
    };
    // The limits show here: the common value -3 is sent as 0, and 2000 on the second channel as
    // 999.
    std::string expected = "23500000";
    const int values[] = {5, 999, 0, 0, 0, 0, 0, 0};
    for (int channel = 0; channel < 8; ++channel)
        expected += S(board::ChannelRecord(channel, values[channel]));
    EXPECT_EQ(channelMessages(), std::vector<std::string>{expected + "2345"});
    // Two ids: two messages, the second replacing the first in the queue.
    six->intValue = 6;
    six->Fire();
    seven->intValue = 7;
    seven->Fire();
    ASSERT_EQ(channelMessages().size(), 1u);
    // The first 8 characters are the common record and each channel record takes 10, so these 20
    // are channels 0 and 1.
    EXPECT_EQ(channelMessages()[0].substr(8, 20), S(board::ChannelRecord(0, 6) + board::ChannelRecord(1, 7)));
}

// A link that never drains: the queue stops at its limit, dropping what
// comes after, and the first messages stay in their order.
TEST_F(BoardQueue, TheSerialQueueIsBounded) {
    // Connecting has already queued messages, and they take up part of the limit.
    const size_t before = Queue().size();
    for (int i = 0; i < 1000; ++i)
        m_rig.board->QueueSend(CString(("2399" + std::to_string(i)).c_str()));
    const std::vector<std::string> queued = Queue();
    ASSERT_EQ(queued.size(), CInstTessgrip::kSerialQueueLimit);
    // Of the numbered messages the first kSerialQueueLimit - before fit, counted from 0, hence the
    // extra -1. Only the start is compared because the end mark follows the text.
    EXPECT_EQ(queued.back().find("2399" + std::to_string(CInstTessgrip::kSerialQueueLimit - before - 1)),
              0u);
    EXPECT_FALSE(m_rig.board->QueueSend("23990"));
}

TEST_F(BoardQueue, UnlinkingADigitalInputSendsItsDefault) {
    BenchSource* source = m_bench.AddSource(ConnectorType::Boolean);
    source->boolValue = true;
    CLink* link = m_bench.Link(source, 0, m_rig.board, 3);
    // Input 3 is bit 1 of the output byte, so true gives 02; unlinking brings the bit back to 0.
    EXPECT_EQ(Queue().back(), "234C022345");
    m_bench.Unlink(link);
    EXPECT_EQ(Queue().back(), "234C002345");
    // Only one "#L" waits at a time.
    const std::vector<std::string> queue = Queue();
    EXPECT_EQ(std::count_if(queue.begin(), queue.end(), [](const std::string& t) { return t.starts_with("234C"); }), 1);
}

// ---------------------------------------------------------------------------
// Peripherals on a HID board.

class Peripherals : public Board {
protected:
    // Returns once the version exchange is over, so a test starts with the board connected and the
    // start-up messages already received.
    explicit Peripherals(int revision = 1) : m_model(Model(L" A", revision)), m_rig(m_bench) {
        m_rig.Connect("");
        EXPECT_TRUE(ModelGot(m_model, m_rig, "2348"));
        EXPECT_TRUE(m_rig.TickUntil([&] { return m_rig.board->GetRevision() == revision; }));
    }
    template <typename T>
    T* Add(int claw, std::initializer_list<std::pair<int, int>> feeds = {}) {
        T* module = m_bench.Create<T>(T::kPrimitiveId);
        // The sources are linked before the claw, so a module has its inputs in place when it
        // attaches.
        for (const auto& [input, type] : feeds)
            m_sources[{module, input}] = m_bench.Feed(module, input, type);
        // Claws 1 to 4 are outputs 15 to 18; 5 stands for the extension socket. The link is kept
        // so that a test can detach the module.
        m_links[module] = m_bench.Link(m_rig.board, claw == 5 ? kStatusOut : kClaw1Out + claw - 1, module, 0);
        return module;
    }
    // Throws for an input that was not listed when the module was added.
    BenchSource* In(CInst* module, int input) { return m_sources.at({module, input}); }
    bool Sent(const std::string& record) { return ModelGot(m_model, m_rig, record); }

    BoardModel& m_model;
    BoardRig m_rig;
    std::map<std::pair<CInst*, int>, BenchSource*> m_sources;
    std::map<CInst*, CLink*> m_links;
};

TEST_F(Peripherals, AttachAnnouncesOncePerRecordAndDetachResets) {
    auto* first = Add<CInstGrip7SegLED>(2);
    EXPECT_TRUE(first->IsAttached());
    EXPECT_EQ(first->GetClawIndex(), 1);
    // The announcement names claw 02 and type 00. It waits in a batch until ticks send it, which
    // is why it can be read here.
    EXPECT_EQ(S(m_rig.board->GetPendingBatch()), "23580200");
    // Two modules of one type may share a claw; the batch stays as it was because claw and type
    // are the same.
    auto* second = Add<CInstGrip7SegLED>(2);
    EXPECT_TRUE(second->IsAttached());
    EXPECT_EQ(S(m_rig.board->GetPendingBatch()), "23580200");
    ASSERT_TRUE(Sent("23580200"));
    EXPECT_TRUE(m_rig.board->GetPendingBatch().IsEmpty());
    // The same address again: no second announcement.
    first->L2R_TriggerId(m_bench.NewTriggerId(), 0);
    EXPECT_TRUE(m_rig.board->GetPendingBatch().IsEmpty());
    // The extension socket through output 1's claw address.
    auto* segway = Add<CInstGripSegway>(5);
    EXPECT_TRUE(segway->IsAttached());
    EXPECT_EQ(segway->GetClawIndex(), 4);
    // Claw 05 with type 0C, 12 in decimal.
    EXPECT_EQ(S(m_rig.board->GetPendingBatch()), "2358050C");
    // Unlinking detaches, resets and triggers the outputs.
    TriggerRecorder* outputs = m_bench.Watch(first, {0});
    m_bench.Unlink(m_links[first]);
    EXPECT_FALSE(first->IsAttached());
    EXPECT_EQ(outputs->CountAt(0), 1);
    EXPECT_FALSE(first->R2L_GetBoolean(0, 0));
}

TEST_F(Peripherals, ClawPairsAndRefusal) {
    auto* accel1 = Add<CInstGripAccel>(1);
    auto* accel2 = Add<CInstGripAccel>(2);
    EXPECT_TRUE(accel1->IsAttached());
    EXPECT_TRUE(accel2->IsAttached());
    // Claw 2 is free after this, so the refusal below comes from the accelerometer still on claw
    // 1, the other half of the pair.
    m_bench.Unlink(m_links[accel2]);
    auto* proximity = Add<CInstGripProximity>(2);
    EXPECT_FALSE(proximity->IsAttached());
    EXPECT_TRUE(proximity->IsRefused());
    EXPECT_GT(TabPixels(*proximity), 0);
    EXPECT_EQ(TabPixels(*accel1), 0);
    const float height = proximity->GetSymbol()->GetHeight();
    EXPECT_NE(proximity->GetGuiItemAt({1.0f, height - 0.5f}), nullptr);
    {
        DiagnosticsCapture capture;
        GuiMouseEvent click;
        proximity->OnGuiMouse(&click);
        EXPECT_EQ(Boxes(capture), std::vector<std::string>{S(LoadResourceString(19204))});
    }
    // Removing the link clears the refusal.
    m_bench.Unlink(m_links[proximity]);
    EXPECT_FALSE(proximity->IsRefused());
    EXPECT_EQ(proximity->GetGuiItemAt({1.0f, height - 0.5f}), nullptr);
    // A kind-false module on the other pair is accepted.
    EXPECT_TRUE(Add<CInstGripCapSense>(3)->IsAttached());
}

TEST_F(Peripherals, OutputModulesSendTheirBytes) {
    auto* seven = Add<CInstGrip7SegLED>(1, {{1, ConnectorType::Int}, {2, ConnectorType::Boolean}});
    In(seven, 1)->intValue = 12;
    In(seven, 2)->boolValue = true;
    In(seven, 2)->Fire();
    EXPECT_TRUE(Sent("234301000C01"));
    // The next record has the same bytes, so the first one must not be left to match.
    m_model.ClearMessages();
    In(seven, 1)->Fire();
    EXPECT_TRUE(Sent("234301000C01"));

    auto* display = Add<CInstGrip8x8LED>(2, {{1, ConnectorType::Int}, {2, ConnectorType::String}, {3, ConnectorType::Trigger}});
    // The record carries claw 02, type 03, 00, the length 02 and then the characters 48 and 69.
    In(display, 2)->stringValue = CString("Hi");
    In(display, 3)->Fire();
    EXPECT_TRUE(Sent("2343020300024869"));
    // 70 characters: 58 fit in the report.
    In(display, 2)->stringValue = CString(std::string(70, 'a'));
    In(display, 3)->Fire();
    // Six bytes come before the text, the last being the length 3A, which is 58; 6 + 58 fills the
    // 64 bytes of a report.
    std::string sixtyOnes;
    for (int i = 0; i < 58; ++i)
        sixtyOnes += "61";
    EXPECT_TRUE(Sent("23430203003A" + sixtyOnes));

    auto* relay = Add<CInstGripRelay>(3, {{1, ConnectorType::Boolean}, {2, ConnectorType::Boolean}});
    // Each input is one bit of the state byte: the second alone gives 02, both together 03.
    In(relay, 2)->boolValue = true;
    In(relay, 2)->Fire();
    EXPECT_TRUE(Sent("2343030602"));
    In(relay, 1)->boolValue = true;
    In(relay, 1)->Fire();
    EXPECT_TRUE(Sent("2343030603"));

    auto* strip = Add<CInstGripLEDStrip>(4, {{1, ConnectorType::Int}, {4, ConnectorType::Int}, {6, ConnectorType::Trigger}});
    // 255 becomes FF and 0x1234 takes two bytes; the bytes of the inputs left unlinked are 00.
    In(strip, 1)->intValue = 255;
    In(strip, 4)->intValue = 0x1234;
    In(strip, 6)->Fire();
    EXPECT_TRUE(Sent("2343040DFF0000123400"));

    auto* digital = Add<CInstGripDigitalIO>(1, {{3, ConnectorType::Boolean}});
    // Input 3 is bit 2 of the byte, hence 04.
    In(digital, 3)->boolValue = true;
    In(digital, 3)->Fire();
    EXPECT_TRUE(Sent("2343010804"));

    auto* segway = Add<CInstGripSegway>(5, {{8, ConnectorType::Float}, {10, ConnectorType::Int}, {11, ConnectorType::Trigger}});
    // The expected record holds both values, with the 7 from input 10 as its last byte.
    In(segway, 8)->floatValue = 2.0f;
    In(segway, 8)->Fire();
    In(segway, 10)->intValue = 7;
    In(segway, 10)->Fire();
    In(segway, 11)->Fire();
    EXPECT_TRUE(Sent("2343050C83E807"));
}

TEST_F(Peripherals, InputModulesDecodeTheirClaws) {
    auto* gyro = Add<CInstGripGyro>(1);
    auto* accel = Add<CInstGripAccel>(2);
    auto* proximity = Add<CInstGripProximity>(3);
    auto* rfid = Add<CInstGripRFID>(4);
    auto* speakup = Add<CInstGripSpeakup>(5);
    EXPECT_EQ(speakup->R2L_GetInt(0, 1), -1);
    TriggerRecorder* gyroOut = m_bench.Watch(gyro, {1, 2, 3});
    // Five records in one text without separators: the reader finds each next one from the data
    // length of the type before it. The types are 0A, 07, 04, 0B and 09.
    m_rig.board->OnDataReceived(CString(
        "2343010A80007FFF0000"
        "234302070080FF"
        "234303040009AAAA"
        "2343040B0102030405060708"
        "23430509002A"));
    EXPECT_EQ(gyro->R2L_GetInt(0, 1), 0);
    EXPECT_EQ(gyro->R2L_GetInt(0, 2), 0);
    EXPECT_EQ(gyro->R2L_GetInt(0, 3), -32767);
    // Position 2 is output 3. The other two axes decode to 0, which they already were, so they are
    // not triggered.
    EXPECT_EQ(gyroOut->Pins(), std::vector<int>{2});
    EXPECT_FLOAT_EQ(accel->R2L_GetFloat(0, 1), -1.0f);
    EXPECT_FLOAT_EQ(accel->R2L_GetFloat(0, 2), 0.0f);
    EXPECT_FLOAT_EQ(accel->R2L_GetFloat(0, 3), 1.0f);
    EXPECT_FLOAT_EQ(proximity->R2L_GetFloat(0, 1), 0.2f);
    // Eight bytes were sent, but the tag text keeps only the first four.
    EXPECT_EQ(S(rfid->R2L_GetString(0, 1)), "01020304");
    // 0x2A is 42. Output 1 leaves its initial -1 while output 2 stays there.
    EXPECT_EQ(speakup->R2L_GetInt(0, 1), 42);
    EXPECT_EQ(speakup->R2L_GetInt(0, 2), -1);
    // A proximity reading of 0 gives 0.
    m_rig.board->OnDataReceived(CString("234303040000AAAA"));
    EXPECT_FLOAT_EQ(proximity->R2L_GetFloat(0, 1), 0.0f);
}

class BuzzerOnRevisionZero : public Peripherals {
protected:
    BuzzerOnRevisionZero() : Peripherals(0) {}
};

TEST_F(BuzzerOnRevisionZero, ClawRulesAndTones) {
    // On revision 0 claw 1 is refused for the claw itself, while claw 4 below is refused because
    // another buzzer already holds the sound. IsClawTaken tells the two apart and so selects the
    // message.
    auto* refused = Add<CInstGripBuzzer>(1);
    EXPECT_TRUE(refused->IsRefused());
    EXPECT_FALSE(refused->IsClawTaken());
    auto* buzzer = Add<CInstGripBuzzer>(3, {{1, ConnectorType::Int}, {2, ConnectorType::Int}, {3, ConnectorType::Trigger}});
    EXPECT_TRUE(buzzer->IsAttached());
    auto* second = Add<CInstGripBuzzer>(4);
    EXPECT_TRUE(second->IsRefused());
    EXPECT_TRUE(second->IsClawTaken());
    {
        DiagnosticsCapture capture;
        GuiMouseEvent click;
        second->OnGuiMouse(&click);
        refused->OnGuiMouse(&click);
        EXPECT_EQ(Boxes(capture),
                  (std::vector<std::string>{S(LoadResourceString(19238)), S(LoadResourceString(19239))}));
    }
    m_model.ClearMessages();
    // 440 is 01B8 in hex.
    In(buzzer, 1)->intValue = 440;
    In(buzzer, 1)->Fire();
    EXPECT_TRUE(Sent(
        "23430301"
        "01B8"));
    EXPECT_TRUE(buzzer->R2L_GetBoolean(0, 0));
    m_model.ClearMessages();
    // Fired through input 1, 49 is sent as 0000 and the output goes false. Through input 3 further
    // down, the same 49 is sent unchanged as 0031.
    In(buzzer, 1)->intValue = 49;
    In(buzzer, 1)->Fire();
    EXPECT_TRUE(Sent(
        "23430301"
        "0000"));
    EXPECT_FALSE(buzzer->R2L_GetBoolean(0, 0));
    In(buzzer, 2)->intValue = 75;
    In(buzzer, 3)->Fire();
    EXPECT_TRUE(Sent(
        "23430301"
        "0031"));
    // The board reports the sound claw's state in "Z" replies.
    m_rig.board->OnDataReceived(CString("235A0001"));
    EXPECT_TRUE(buzzer->R2L_GetBoolean(0, 0));
    // Unlinking stops the tone.
    m_model.ClearMessages();
    m_bench.Unlink(m_links[buzzer]);
    EXPECT_TRUE(Sent(
        "23430301"
        "0000"));
    EXPECT_FALSE(buzzer->R2L_GetBoolean(0, 0));
}

}  // namespace

namespace {

TEST_F(Peripherals, DeletedBoardIsNotReachedThroughItsModules) {
    auto* seven = Add<CInstGrip7SegLED>(1, {{1, ConnectorType::Int}});
    ASSERT_TRUE(seven->IsAttached());
    // The rig's pointer is dangling from here on, so the rest uses only the module and the static
    // lookup. The module must have dropped its own reference, or the calls below would reach a
    // deleted board.
    m_bench.Delete(m_rig.board);
    EXPECT_FALSE(seven->IsAttached());
    EXPECT_FALSE(seven->SendClawRecord(CString("00")));
    // Nothing is expected of this trigger except that it returns without using the deleted board.
    In(seven, 1)->Fire();
    EXPECT_EQ(CInstTessgrip::FindBoard(1), nullptr);
}

}  // namespace
