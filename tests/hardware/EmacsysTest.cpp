// The Emacsys link, its I/O component and its GSM component against the
// simulated module behind the fake hidapi.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "FakeHid.h"
#include "catalogue/ConnectorTypes.h"
#include "components/bench/ComponentBench.h"
#include "components/hardware/EmacsysDevice.h"
#include "components/hardware/InstEmacsys.h"
#include "components/hardware/InstEmacsysGSM.h"
#include "emacsys_model.h"

namespace {

using Report = std::array<uint8_t, kHidReportSize>;

// A reply report: 'R' or 'E', the request's letters, then the given bytes
// from byte 4 on; everything else zero.
Report MakeReply(const std::string& head, const std::vector<std::pair<size_t, std::string>>& fields = {}) {
    Report report{};
    // The letters go to bytes 1 to 3, and byte 0 stays zero. Field bytes that would pass the
    // report's end are cut off below, so a test can fill a report up to its last byte.
    for (size_t i = 0; i < head.size(); ++i)
        report[1 + i] = static_cast<uint8_t>(head[i]);
    for (const auto& [at, bytes] : fields) {
        for (size_t i = 0; i < bytes.size() && at + i < report.size(); ++i)
            report[at + i] = static_cast<uint8_t>(bytes[i]);
    }
    return report;
}

TEST(EmacsysReply, IoReplyFillsInputsAndAnalogValues) {
    EmacsysDevice link;
    // Both kinds of value come high byte first. 0x01 0x80 reads as 0x0180, with bits 7 and 8 set,
    // which are inputs 8 and 9. Analog value n starts at byte 8 + 2 * (n - 1): value 1 is 0x03FF =
    // 1023, and value 8 is at byte 22.
    const Report report = MakeReply("RBB", {{4, "\x01\x80"}, {8, "\x03\xFF"}, {22, "\xFF\xFE"}});
    link.ApplyReply(report);
    for (int input = 1; input <= 16; ++input)
        EXPECT_EQ(link.GetInput(input), input == 8 || input == 9) << input;
    EXPECT_EQ(link.GetAnalog(1), 1023);
    EXPECT_EQ(link.GetAnalog(8), 0xFFFE);
    EXPECT_EQ(link.GetAnalog(2), 0);
    // Inputs are numbered 1 to 16, and a number just outside that range reads as false.
    EXPECT_FALSE(link.GetInput(0));
    EXPECT_FALSE(link.GetInput(17));
}

TEST(EmacsysReply, RepliesMoveThePhasesAndFields) {
    struct Case {
        Report reply;
        int32_t sendPhase;     // after the reply, from 6
        int32_t receivePhase;  // after the reply, from 1
    };
    // The starting phases are 6 and 1, so those numbers mean "unchanged". An 'E' reply puts -1
    // into the phase its request belongs to, and unknown letters change neither. The explicit
    // length in the "R\0D" case keeps the zero byte, which would otherwise end the text; that
    // reply acts like "RKD".
    const Case cases[] = {
        {MakeReply("RKD"), 3, 1},
        {MakeReply(std::string("R\0D", 3)), 3, 1},
        {MakeReply("RKT"), 5, 1},
        {MakeReply("RKS"), 1111, 1},
        {MakeReply("RKC"), 6, 0},
        {MakeReply("RKP", {{4, "+4912345"}}), 6, 1111},
        {MakeReply("EKD"), -1, 1},
        {MakeReply("EKM"), -1, 1},
        {MakeReply("EKS"), -1, 1},
        {MakeReply("EKT"), -1, 1},
        {MakeReply("EKC"), 6, -1},
        {MakeReply("EKN"), 6, -1},
        {MakeReply("EKP"), 6, -1},
        {MakeReply("XKD"), 6, 1},
        {MakeReply("RKZ"), 6, 1},
        {MakeReply("RSX"), 6, 1},
    };
    for (const Case& c : cases) {
        // Names the failing case by its three letters. The length is given because one case has a
        // zero byte among them.
        SCOPED_TRACE(std::string(reinterpret_cast<const char*>(&c.reply[1]), 3));
        EmacsysDevice link;
        link.SetSendPhase(6);
        link.SetReceivePhase(1);
        link.ApplyReply(c.reply);
        EXPECT_EQ(link.GetSendPhase(), c.sendPhase);
        EXPECT_EQ(link.GetReceivePhase(), c.receivePhase);
    }
    EmacsysDevice link;
    link.ApplyReply(MakeReply("RKA", {{4, "157"}}));
    EXPECT_EQ(link.GetSignal(), 15 * 10 + 7);
    // Byte 4 tells whether the module is registered. From byte 10 on come the status number, a
    // comma and the flag for a waiting message, so "2,1" gives status 2 and a message.
    link.ApplyReply(MakeReply("RKB", {{4, "1"}, {10, "2,1"}}));
    EXPECT_TRUE(link.IsRegistered());
    EXPECT_EQ(link.GetStatusNumber(), 2);
    EXPECT_TRUE(link.IsMessageWaiting());
    // The reply to a text chunk moves the index on to the next one, here from 0 to 1.
    link.ApplyReply(MakeReply("RKM"));
    EXPECT_EQ(link.GetTextChunkIndex(), 1);
    link.ApplyReply(MakeReply("RKC"));
    EXPECT_FALSE(link.IsMessageWaiting());
}

TEST(EmacsysReply, TextsEndAtTheReportsEnd) {
    EmacsysDevice link;
    // No zero byte anywhere after byte 3.
    link.ApplyReply(MakeReply("RKP", {{4, std::string(61, '7')}}));
    EXPECT_EQ(link.GetSenderNumber().Bytes(), std::string(61, '7'));
    // 55 digits are far more than an int holds, so the test asks for a positive result and not for
    // a certain value.
    link.ApplyReply(MakeReply("RKB", {{4, "1"}, {10, std::string(55, '9')}}));
    EXPECT_GT(link.GetStatusNumber(), 0);
    // A part of 64 non-zero bytes: 40 characters after the second comma.
    link.SetReceivePhase(1);
    // "0,40," takes 5 bytes and the 56 letters fill the rest of the report. 40 of them are kept,
    // and the receive phase moves from 1 to 2.
    link.ApplyReply(MakeReply("RKN", {{4, "0,40," + std::string(56, 'n')}}));
    EXPECT_EQ(link.GetReceivedMessage().Bytes(), std::string(40, 'n'));
    EXPECT_EQ(link.GetReceivePhase(), 2);
    // Parts the module sends unasked never grow the message beyond 160.
    for (int i = 0; i < 10; ++i)
        link.ApplyReply(MakeReply("RKN", {{4, "0,40," + std::string(40, 'm')}}));
    EXPECT_EQ(link.GetReceivedMessage().GetLength(), 160);
    // Without a second comma the part is empty and the text complete.
    EmacsysDevice other;
    other.ApplyReply(MakeReply("RKN", {{4, "0,40"}}));
    EXPECT_EQ(other.GetReceivedMessage().Bytes(), "");
    EXPECT_EQ(other.GetReceivePhase(), 3);
}

class Emacsys : public ::testing::Test {
protected:
    // Copies the list under the model's lock, so that a test can compare it while the model may
    // still add to it. The returned copy is made before the lock is released.
    std::vector<std::string> Requests(EmacsysModel& model) {
        std::lock_guard lock(model.Lock());
        return model.requests;
    }
    FakeHid m_fake;
};

TEST_F(Emacsys, OnlyRelease1000IsFound) {
    // This model stays plugged in beside the second one, so the later Open has to pass over it and
    // take the other.
    EmacsysModel other(*m_fake, 0x1001);
    EmacsysDevice link;
    EXPECT_FALSE(link.Open());
    EXPECT_EQ(m_fake->openHandles(other.Device()), 0);
    EmacsysModel module(*m_fake);
    ASSERT_TRUE(link.Open());
    EXPECT_EQ(m_fake->openHandles(module.Device()), 1);
    EXPECT_EQ(Requests(module), std::vector<std::string>{"S"});
    link.Close();
    EXPECT_EQ(m_fake->openHandles(module.Device()), 0);
}

TEST_F(Emacsys, ArbitrationDropsARequestThatGetsNoReply) {
    EmacsysModel module(*m_fake);
    {
        std::lock_guard lock(module.Lock());
        // The block ends the lock before Open, so it is not held while the link and the model
        // talk.
        module.ignored = {"BB"};
    }
    EmacsysDevice link;
    ASSERT_TRUE(link.Open());
    EXPECT_TRUE(link.SendOutputs(0x0001));
    // Ten waits keep it pending, the eleventh drops it.
    for (int wait = 1; wait <= 11; ++wait) {
        // Each call in this loop is refused. The eleventh clears the pending mark but sends
        // nothing itself, so it takes one more call to send the second "BB".
        EXPECT_FALSE(link.SendOutputs(0x0001)) << wait;
        EXPECT_EQ(link.IsIoPending(), wait <= 10) << wait;
    }
    EXPECT_TRUE(link.SendOutputs(0x0001));
    EXPECT_EQ(module.Count("BB"), 2);
    // Other kinds need the module registered.
    EXPECT_EQ(link.BeginTransaction(EmacsysDevice::kSignal), 0);
}

TEST_F(Emacsys, StalledSendTimesOut) {
    EmacsysModel module(*m_fake);
    EmacsysDevice link;
    ASSERT_TRUE(link.Open());
    {
        std::lock_guard lock(module.Lock());
        module.registered = true;
        module.ignored = {"KD"};
    }
    // Tells the link directly that the module is registered; without that, a transaction of this
    // kind is refused.
    link.ApplyReply(MakeReply("RKB", {{4, "1"}}));
    ASSERT_EQ(link.BeginTransaction(EmacsysDevice::kSending), 1);
    link.PrepareSend();
    // The granted call above does not count as a wait. A hundred waits leave the phase at 2, and
    // the next one turns it into -2.
    for (int wait = 1; wait <= 100; ++wait)
        link.BeginTransaction(EmacsysDevice::kSending);
    EXPECT_EQ(link.GetSendPhase(), 2);
    link.BeginTransaction(EmacsysDevice::kSending);
    EXPECT_EQ(link.GetSendPhase(), -2);
}

// An I/O component with a source on every input and a recorder on every output.
struct IoComponent {
    explicit IoComponent(ComponentBench& bench) : bench(bench) {
        component = bench.Create<CInstEmacsys>(CInstEmacsys::kPrimitiveId);
        connect = bench.Feed(component, 0, ConnectorType::Trigger);
        // Pins count from 1 and the array from 0: digital[2] feeds pin 3 and stands for bit 2 of
        // the outputs sent.
        for (int i = 1; i <= 16; ++i)
            digital[static_cast<size_t>(i - 1)] = bench.Feed(component, i, ConnectorType::Boolean);
        // Output 0 is the connection, 1 to 16 are the digital inputs, 17 to 24 the eight analog
        // values and 25 the module number.
        outputs = bench.Watch(component, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                                          13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25});
    }
    int Number() { return component->R2L_GetInt(0, 25); }

    ComponentBench& bench;
    CInstEmacsys* component;
    BenchSource* connect;
    std::array<BenchSource*, 16> digital{};
    TriggerRecorder* outputs;
};

// A try that fails moves the bench on by 10 and then sleeps 2 ms, so both the component's ticks
// and the module's replies can get on. The limit is real time, and a condition that already holds
// costs no tick.
bool TickUntil(ComponentBench& bench, const std::function<bool()>& condition, int milliseconds = 10000) {
    return WaitUntil(condition, milliseconds, [&] { bench.Advance(10); });
}

TEST_F(Emacsys, InputSetBeforeConnectingGoesWithTheFirstOutputs) {
    EmacsysModel module(*m_fake);
    ComponentBench bench;
    IoComponent io(bench);
    // The value is set without firing the pin, so the component has to read it by itself when it
    // first sends.
    io.digital[2]->boolValue = true;
    io.connect->Fire();
    ASSERT_TRUE(io.component->R2L_GetBoolean(0, 0));
    // Connecting fires output 0 alone. The module number can be read at once, but its output does
    // not fire before the first tick.
    EXPECT_EQ(io.outputs->Pins(), std::vector<int>{0});
    EXPECT_EQ(io.Number(), 1);
    bench.Advance(10);
    ASSERT_TRUE(WaitUntil([&] { return module.Count("BB") == 1; }));
    const auto written = m_fake.Written(module.Device());
    ASSERT_EQ(written.size(), 2u);  // S, then BB
    EXPECT_EQ(written[1][1], 'B');
    // Requests carry the outputs low byte first, unlike the inputs in a reply. Pin 3 is bit 2, so
    // byte 3 is 0x04. Once pin 16 is on as well, the value is 0x8000 + 0x0004 = 0x8004.
    EXPECT_EQ(written[1][3], 0x04);
    EXPECT_EQ(written[1][4], 0x00);
    // A later input change reaches the module with the next grant.
    io.digital[15]->boolValue = true;
    io.digital[15]->Fire();
    ASSERT_TRUE(TickUntil(bench, [&] {
        std::lock_guard lock(module.Lock());
        return module.outputs == 0x8004;
    }));
}

TEST_F(Emacsys, ModuleNumberEveryTickOtherOutputsOnChange) {
    EmacsysModel module(*m_fake);
    {
        std::lock_guard lock(module.Lock());
        module.inputs[4] = true;
        module.analogs[0] = 0x03FF;
    }
    ComponentBench bench;
    IoComponent io(bench);
    io.connect->Fire();
    ASSERT_TRUE(TickUntil(bench, [&] { return io.component->R2L_GetInt(0, 17) == 1023; }));
    // Inputs and analog values arrive in the same reply, so once the analog value is in, the input
    // needs no wait of its own.
    EXPECT_TRUE(io.component->R2L_GetBoolean(0, 5));
    io.outputs->Clear();
    for (int tick = 0; tick < 20; ++tick) {
        bench.Advance(10);
        // Gives the module time to reply between ticks, so that replies with unchanged values are
        // part of the test.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(io.outputs->CountAt(25), 20);
    // The total equals the count for output 25, so no other output fired.
    EXPECT_EQ(io.outputs->arrivals.size(), 20u);
    {
        std::lock_guard lock(module.Lock());
        module.inputs[4] = false;
        module.analogs[7] = 7;
    }
    ASSERT_TRUE(TickUntil(bench, [&] { return io.component->R2L_GetInt(0, 24) == 7; }));
    // A change reported more than once would show in these extra ticks; both counts below must
    // stay at 1.
    for (int tick = 0; tick < 5; ++tick)
        bench.Advance(10);
    EXPECT_EQ(io.outputs->CountAt(5), 1);
    EXPECT_EQ(io.outputs->CountAt(24), 1);
    EXPECT_FALSE(io.component->R2L_GetBoolean(0, 5));
}

TEST_F(Emacsys, SecondModuleKeepsItsNumberAfterTheFirstIsUnplugged) {
    EmacsysModel module(*m_fake);
    ComponentBench bench;
    IoComponent first(bench);
    IoComponent second(bench);
    first.connect->Fire();
    second.connect->Fire();
    // Both components open the one simulated module, yet each link has its own place in the list
    // and its own number.
    EXPECT_EQ(first.Number(), 1);
    EXPECT_EQ(second.Number(), 2);
    // Connecting again while connected changes nothing.
    second.connect->Fire();
    EXPECT_EQ(EmacsysModuleList::Count(), 2);
    first.component->Unplug();
    EXPECT_EQ(first.Number(), 0);
    EXPECT_EQ(EmacsysModuleList::Count(), 1);
    // Find takes the place in the list, counted from 1, while the number a component shows stays
    // as it was given on connecting. After the unplug the second link is at place 1 and still
    // shows 2.
    EXPECT_EQ(EmacsysModuleList::Find(1), &second.component->Link());
    EXPECT_EQ(second.Number(), 2);
    // Deleting a component that is still connected takes its link off the list too.
    bench.Delete(second.component);
    EXPECT_EQ(EmacsysModuleList::Count(), 0);
}

TEST_F(Emacsys, LostModuleLeavesTheListAndReconnectsOnce) {
    EmacsysModel module(*m_fake);
    ComponentBench bench;
    IoComponent io(bench);
    io.connect->Fire();
    ASSERT_EQ(EmacsysModuleList::Count(), 1);
    io.outputs->Clear();
    m_fake->removeDevice(module.Device());
    ASSERT_TRUE(TickUntil(bench, [&] { return !io.component->R2L_GetBoolean(0, 0); }));
    EXPECT_EQ(io.outputs->CountAt(0), 1);
    EXPECT_EQ(EmacsysModuleList::Count(), 0);
    EXPECT_EQ(io.Number(), 0);
    EXPECT_FALSE(io.component->Link().IsConnected());
    // A second model stands for plugging the module in again. The list is empty by then, so the
    // numbering starts at 1 once more.
    EmacsysModel again(*m_fake);
    io.connect->Fire();
    ASSERT_TRUE(io.component->R2L_GetBoolean(0, 0));
    EXPECT_EQ(EmacsysModuleList::Count(), 1);
    EXPECT_EQ(io.Number(), 1);
}

// A GSM component stepped by the I/O component's module number output.
struct Gsm {
    Gsm(ComponentBench& bench, CInst* io) : bench(bench) {
        component = bench.Create<CInstEmacsysGSM>(CInstEmacsysGSM::kPrimitiveId);
        // Output 25 fires on each tick while connected, so this link makes the GSM component step
        // once per tick. With a null io the test feeds pin 0 itself.
        if (io != nullptr)
            bench.Link(io, 25, component, 0);
        number = bench.Feed(component, 1, ConnectorType::String);
        text = bench.Feed(component, 2, ConnectorType::String);
        queue = bench.Feed(component, 3, ConnectorType::Trigger);
        outputs = bench.Watch(component, {0, 1, 2, 3, 4, 5});
    }
    void Queue(const std::string& to, const std::string& message) {
        // Both values are set before the queue pin fires, because that trigger is what makes the
        // component take them up.
        number->stringValue = CString(std::string_view(to));
        text->stringValue = CString(std::string_view(message));
        queue->Fire();
    }
    int Out(int pin) { return component->R2L_GetInt(0, pin); }
    std::vector<std::string> Texts(int pin) {
        std::vector<std::string> texts;
        for (const CString& text : *component->R2L_GetStringArray(0, pin))
            texts.push_back(text.Bytes());
        return texts;
    }

    ComponentBench& bench;
    CInstEmacsysGSM* component;
    BenchSource *number, *text, *queue;
    TriggerRecorder* outputs;
};

class EmacsysGsm : public Emacsys {
protected:
    EmacsysGsm() : m_module(*m_fake), m_io(m_bench), m_gsm(m_bench, m_io.component) {
        std::lock_guard lock(m_module.Lock());
        m_module.registered = true;
        m_module.status = 0;
    }
    // Output 0 reads 1 while the module is connected but not registered, and 2 once it is. A
    // failed ASSERT leaves this method alone, and the calling test runs on.
    void Connect() {
        m_io.connect->Fire();
        // Registered once the first status reply is in.
        ASSERT_TRUE(TickUntil(m_bench, [&] { return m_gsm.Out(0) == 2; }));
    }
    bool Until(const std::function<bool()>& condition) { return TickUntil(m_bench, condition); }

    // The order of these members matters: m_io and m_gsm use m_bench in their constructors, and
    // m_gsm also needs the component of m_io. Destruction runs in reverse, so the model outlives
    // the components that talk to it.
    EmacsysModel m_module;
    ComponentBench m_bench;
    IoComponent m_io;
    Gsm m_gsm;
};

TEST_F(EmacsysGsm, SendsALongMessageInChunksAndReportsItsState) {
    Connect();
    EXPECT_EQ(m_gsm.Out(1), -1);  // signal 99: no reading
    // One character over the limit: the module gets 160. The chunk lengths add up to one more than
    // the text sent, 50 + 50 + 50 + 11 = 161.
    const std::string message(161, 'a');
    m_gsm.Queue("+4930123", message);
    EXPECT_EQ(m_gsm.Out(3), 1);
    ASSERT_TRUE(Until([&] { return m_gsm.Out(2) == 1; }));
    // Off the lists and on its way: still counted.
    ASSERT_TRUE(Until([&] { return m_gsm.component->GetOutgoingCount() == 0; }));
    EXPECT_EQ(m_gsm.Out(3), 1);
    ASSERT_TRUE(Until([&] {
        std::lock_guard lock(m_module.Lock());
        return !m_module.sent.empty();
    }));
    // The state changes some ticks after the module has the text, so it needs a wait of its own.
    ASSERT_TRUE(Until([&] { return m_gsm.Out(2) != 1; }));
    EXPECT_EQ(m_gsm.Out(2), 0);  // the modem's status after sending
    EXPECT_EQ(m_gsm.Out(3), 0);
    // Taken after the last wait, since the conditions above lock the model themselves.
    std::lock_guard lock(m_module.Lock());
    ASSERT_EQ(m_module.sent.size(), 1u);
    EXPECT_EQ(m_module.sent[0].number, "+4930123");
    EXPECT_EQ(m_module.sent[0].text, std::string(160, 'a'));
    EXPECT_EQ(m_module.sent[0].chunks,
              (std::vector<std::pair<int, int>>{{0, 50}, {50, 50}, {100, 50}, {150, 11}}));
}

TEST_F(EmacsysGsm, MessageOf120CharactersGoesInThreeChunks) {
    Connect();
    m_gsm.Queue("1", std::string(120, 'b'));
    ASSERT_TRUE(Until([&] {
        std::lock_guard lock(m_module.Lock());
        return !m_module.sent.empty();
    }));
    std::lock_guard lock(m_module.Lock());
    // Here too the lengths add up to one more than the text: 50 + 50 + 21 = 121.
    EXPECT_EQ(m_module.sent[0].chunks, (std::vector<std::pair<int, int>>{{0, 50}, {50, 50}, {100, 21}}));
}

TEST_F(EmacsysGsm, ErrorReplyEndsTheSendWithState2) {
    {
        std::lock_guard lock(m_module.Lock());
        m_module.failing = {"KT"};
    }
    Connect();
    m_gsm.Queue("1", "hello");
    ASSERT_TRUE(Until([&] { return m_gsm.Out(2) == 1; }));
    // Cleared while the send is under way, so that the count below sees just the drop from 1 to 0
    // at its end.
    m_gsm.outputs->Clear();
    ASSERT_TRUE(Until([&] { return m_gsm.Out(2) == 2; }));
    EXPECT_EQ(m_gsm.Out(3), 0);
    EXPECT_EQ(m_gsm.outputs->CountAt(3), 1);
    // The error reply puts the phase at -1. By the time state 2 shows, it is back at 0.
    EXPECT_EQ(m_io.component->Link().GetSendPhase(), 0);
}

TEST_F(EmacsysGsm, EmptyNumberOrTextQueuesNothing) {
    Connect();
    m_gsm.outputs->Clear();
    m_gsm.Queue("", "text");
    // Each call leaves out one of the two texts. Neither may change the count or fire its output.
    m_gsm.Queue("123", "");
    EXPECT_EQ(m_gsm.Out(3), 0);
    EXPECT_EQ(m_gsm.outputs->CountAt(3), 0);
    EXPECT_EQ(m_gsm.component->GetOutgoingCount(), 0u);
}

TEST_F(EmacsysGsm, ReceivesALongMessageInFourParts) {
    {
        std::lock_guard lock(m_module.Lock());
        m_module.message = std::string(100, 'x') + std::string(100, 'y');
        m_module.sender = "+4412345";
        // Set before connecting, so the first status reply can already announce the message.
        m_module.messageWaiting = true;
    }
    Connect();
    ASSERT_TRUE(Until([&] { return !m_gsm.Texts(4).empty(); }));
    // Of the 200 characters 160 are kept, all 100 x and 60 y. At 40 characters a part that makes
    // the four "KN" requests counted below.
    EXPECT_EQ(m_gsm.Texts(4), std::vector<std::string>{std::string(100, 'x') + std::string(60, 'y')});
    EXPECT_EQ(m_gsm.Texts(5), std::vector<std::string>{"+4412345"});
    EXPECT_EQ(m_module.Count("KN"), 4);
    // The message is deleted on the modem.
    ASSERT_TRUE(Until([&] { return m_module.Count("KC") == 1; }));
    m_gsm.outputs->Clear();
    // Input 4 empties both lists, and their outputs fire in the order texts, then senders.
    m_gsm.component->L2R_TriggerId(m_gsm.component->NewTriggerId(), 4);
    EXPECT_TRUE(m_gsm.Texts(4).empty());
    EXPECT_EQ(m_gsm.outputs->Pins(), (std::vector<int>{4, 5}));
}

TEST_F(EmacsysGsm, RepliesWithoutZeroBytesGiveBoundedTexts) {
    {
        std::lock_guard lock(m_module.Lock());
        m_module.message = "short";
        m_module.sender = "+1";
        m_module.messageWaiting = true;
        m_module.noZero = true;
        m_module.longPart = true;
    }
    Connect();
    ASSERT_TRUE(Until([&] { return !m_gsm.Texts(4).empty(); }));
    // Four parts of 40 characters; the sender runs to the report's end.
    EXPECT_EQ(m_gsm.Texts(4)[0], std::string(160, 'n'));
    // The sender field runs from byte 4 to byte 64, which is 61 characters: "+1" and 59 more.
    EXPECT_EQ(m_gsm.Texts(5)[0], "+1" + std::string(59, 'x'));
}

TEST_F(EmacsysGsm, ReceiveErrorAddsErrorEntries) {
    {
        std::lock_guard lock(m_module.Lock());
        m_module.message = "hi";
        m_module.sender = "+1";
        m_module.messageWaiting = true;
        m_module.failing = {"KP"};
    }
    Connect();
    ASSERT_TRUE(Until([&] { return !m_gsm.Texts(4).empty(); }));
    // The text is fetched before the sender's number, so "hi" is already there when "KP" fails and
    // is kept behind the error mark.
    EXPECT_EQ(m_gsm.Texts(4)[0], "ERROR:hi");
    EXPECT_EQ(m_gsm.Texts(5)[0].substr(0, 6), "ERROR:");
}

TEST_F(Emacsys, ModuleNumberOutsideTheListRunsNoStep) {
    EmacsysModel module(*m_fake);
    {
        std::lock_guard lock(module.Lock());
        module.registered = true;
    }
    ComponentBench bench;
    IoComponent io(bench);
    io.connect->Fire();
    // Without a link to the I/O component, pin 0 is free to be fed by hand with numbers that
    // component would not give.
    Gsm gsm(bench, nullptr);
    BenchSource* number = bench.Feed(gsm.component, 0, ConnectorType::Int);
    // With one module in the list, 1 is the one valid number: 0 lies just below it, 2 just above,
    // and -1 is negative.
    for (int value : {0, 2, -1}) {
        SCOPED_TRACE(value);
        number->intValue = value;
        for (int step = 0; step < 30; ++step)
            number->Fire();
        EXPECT_EQ(gsm.Out(0), 0);
        EXPECT_EQ(module.Count("KB"), 0);
        // Nothing to queue for without a module.
        gsm.Queue("1", "text");
        EXPECT_EQ(gsm.Out(3), 0);
    }
    number->intValue = 1;
    for (int step = 0; step < 30; ++step)
        number->Fire();
    // Nothing here waits for the status reply, so output 0 may still read 1 and need not have
    // reached 2.
    EXPECT_GE(gsm.Out(0), 1);
    EXPECT_GE(module.Count("KB"), 1);
}

TEST_F(Emacsys, GsmOfADestroyedModuleLooksUpNothing) {
    EmacsysModel module(*m_fake);
    ComponentBench bench;
    IoComponent io(bench);
    io.connect->Fire();
    Gsm gsm(bench, nullptr);
    BenchSource* number = bench.Feed(gsm.component, 0, ConnectorType::Int);
    number->intValue = 1;
    number->Fire();
    EXPECT_EQ(gsm.Out(0), 1);
    io.component->Unplug();
    bench.Delete(io.component);
    // The number fed in is still 1, but its module is gone. The component has to look the number
    // up again at this step, since a link kept from the step before would belong to a deleted
    // component.
    number->Fire();
    EXPECT_EQ(gsm.Out(0), 0);
    gsm.Queue("1", "text");
    EXPECT_EQ(gsm.Out(3), 0);
}

}  // namespace
