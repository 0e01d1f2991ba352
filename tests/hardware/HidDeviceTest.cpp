// The HID access layer and the generic HID component against the fake hidapi:
// report texts both ways, the worker's one-report-in-flight rule, the queue,
// enumeration, and a device that goes away while open.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "FakeHid.h"
#include "catalogue/ConnectorTypes.h"
#include "components/bench/ComponentBench.h"
#include "components/hardware/HidDevice.h"
#include "components/hardware/InstHID.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Two hex digits and the terminating zero fill `pair`, and "%02X" keeps the leading zero: 0x05
// becomes "05". Every byte thus takes exactly two characters, and the tests cut reports by
// position on that basis.
std::string Hex(const Bytes& bytes) {
    std::string text;
    char pair[3];
    for (unsigned char byte : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", byte);
        text += pair;
    }
    return text;
}

// Linux lists one directory under /proc/self/task for each thread of the process. Tests compare
// two counts to see that a worker thread has really ended, not only that the device object says
// so.
size_t ThreadCount() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

struct Lists {
    std::vector<CString> products, manufacturers, ids;
};

// The fake is a fixture member, so it outlives the HidDevice or component that a test body
// declares. Their destructors can therefore still close handles in it.
class Hid : public ::testing::Test {
protected:
    // Lists the devices and opens list index 0 with its worker.
    void StartFirst(HidDevice& device) {
        // Start takes an index into the list that Enumerate built, so the enumeration has to come
        // first. A failed ASSERT in this helper returns from the helper only; the test body goes
        // on.
        device.Enumerate(m_lists.products, m_lists.manufacturers, m_lists.ids);
        ASSERT_TRUE(device.Start(0));
    }

    FakeHid m_fake;
    Lists m_lists;
};

// Whatever the text, the report is 65 bytes: a zero report ID and 64 payload bytes, zero-filled
// behind the text. `bytes` marks where the text's part ends and the zero fill must begin.
TEST(HidReport, TextToReport) {
    struct Case {
        std::string text;
        size_t bytes;  // payload bytes that carry the text
        std::string payloadStart;
    };
    // 130 digits make 65 bytes, one more than the payload holds, so the final "12" must be
    // dropped. Among the other cases, "123" loses its odd last digit, and in " 5zz" the pair " 5"
    // reads as 05 and "zz" as 00.
    const std::string long130 = std::string(128, 'A') + "12";
    for (const Case& c : {Case{long130, 64, std::string(128, 'A')}, Case{"123", 1, "12"}, Case{"", 0, ""},
                          Case{"0aFf", 2, "0AFF"}, Case{" 5zz", 2, "0500"}}) {
        SCOPED_TRACE(c.text);
        const std::vector<uint8_t> report = HidReportFromText(CString(std::string_view(c.text)));
        ASSERT_EQ(report.size(), 65u);
        EXPECT_EQ(report[0], 0);
        EXPECT_EQ(Hex(Bytes(report.begin() + 1, report.begin() + 1 + static_cast<long>(c.bytes))), c.payloadStart);
        for (size_t i = 1 + c.bytes; i < report.size(); ++i)
            EXPECT_EQ(report[i], 0) << i;
    }
}

TEST(HidReport, ReportToTextSkipsTheReportId) {
    // The spans cut this array to different lengths. With three bytes, 00 is skipped as the ID and
    // 05 A0 are printed, while 0F lies outside the span. A span with the ID alone, or with nothing
    // at all, must give an empty text.
    const uint8_t report[] = {0x00, 0x05, 0xA0, 0x0F};
    EXPECT_EQ(HidReportText(std::span(report, 3)).Bytes(), "05A0");
    EXPECT_EQ(HidReportText(std::span(report, 1)).Bytes(), "");
    EXPECT_EQ(HidReportText(std::span(report, 0)).Bytes(), "");
}

TEST(HidReport, HardwareIdAndStrings) {
    EXPECT_EQ(HidHardwareId(0x04D8, 0xFD37, 0x1000), "vid_04d8&pid_fd37&rev_1000");
    // Characters that code page 1252 has are mapped, é to E9 and the euro sign to 80; the Chinese
    // character has no place there and becomes '?'. The second argument limits the length, so
    // "abcdef" with 3 gives "abc", and a null pointer gives an empty text.
    EXPECT_EQ(HidWideToCp1252(L"Caf\u00e9 \u20ac \u4e2d", 255), "Caf\xe9 \x80 ?");
    EXPECT_EQ(HidWideToCp1252(L"abcdef", 3), "abc");
    EXPECT_EQ(HidWideToCp1252(nullptr, 255), "");
}

TEST_F(Hid, EnumerationListsOnlyDevicesThatOpenAndKeepsTheOrder) {
    m_fake.Add(0x1234, 0xABCD, 0x0102, L"First \u00e9", L"Maker \u4e2d");
    // The last argument makes this device refuse to open. It sits between two good ones so that
    // list index and library position differ from here on.
    m_fake.Add(0x1111, 0x2222, 0x0001, L"Locked", L"Maker", false);
    m_fake.Add(0x04D8, 0xFD37, 0x1000, L"Third", L"Other");
    HidDevice device;
    device.Enumerate(m_lists.products, m_lists.manufacturers, m_lists.ids);
    ASSERT_EQ(m_lists.ids.size(), 2u);
    EXPECT_EQ(m_lists.ids[0].Bytes(), "vid_1234&pid_abcd&rev_0102");
    EXPECT_EQ(m_lists.products[0].Bytes(), "First \xe9");
    EXPECT_EQ(m_lists.manufacturers[0].Bytes(), "Maker ?");
    EXPECT_EQ(m_lists.ids[1].Bytes(), "vid_04d8&pid_fd37&rev_1000");
    // List index 1 is the library's third device.
    ASSERT_TRUE(device.Start(1));
    // The fake numbers its devices from 1 in the order they were added, so 3 is the device at list
    // index 1. The zero for device 1 shows that enumerating left no handle open behind it.
    EXPECT_EQ(m_fake->openHandles(3), 1);
    EXPECT_EQ(m_fake->openHandles(1), 0);
    device.Close();
    EXPECT_EQ(m_fake->openHandles(3), 0);
}

TEST_F(Hid, NoDevicesGiveEmptyListsAndNoOpen) {
    HidDevice device;
    // The leftover entry proves that Enumerate empties the lists it is given instead of appending
    // to them.
    m_lists.ids.emplace_back(std::string_view("stale"));
    device.Enumerate(m_lists.products, m_lists.manufacturers, m_lists.ids);
    EXPECT_TRUE(m_lists.products.empty());
    EXPECT_TRUE(m_lists.manufacturers.empty());
    EXPECT_TRUE(m_lists.ids.empty());
    EXPECT_FALSE(device.Open(0));
    // A failed Start must not leave a worker behind, which the next check confirms.
    EXPECT_FALSE(device.Start(0));
    EXPECT_FALSE(device.HasWorker());
}

TEST_F(Hid, OpenOfAListedDeviceThatWentAwayFails) {
    const int first = m_fake.Add(1, 1);
    HidDevice device;
    device.Enumerate(m_lists.products, m_lists.manufacturers, m_lists.ids);
    // The list still holds the device, so index 0 is in range and the failure has to come from the
    // open itself. Index -1 covers the other path, an index that is out of range.
    m_fake->removeDevice(first);
    EXPECT_FALSE(device.Open(0));
    EXPECT_FALSE(device.Open(-1));
    EXPECT_FALSE(device.IsOpen());
}

TEST_F(Hid, WriteSendsTheTextsBytes) {
    const int id = m_fake.Add(1, 1);
    HidDevice device;
    device.Enumerate(m_lists.products, m_lists.manufacturers, m_lists.ids);
    // Open, unlike Start, runs no worker. Nothing reads replies yet, so the state after the first
    // Write stays put while it is checked.
    ASSERT_TRUE(device.Open(0));
    ASSERT_TRUE(device.IsOpen());
    struct Case {
        std::string text;
        std::string payload;
    };
    for (const Case& c : {Case{std::string(128, 'B') + "CD", std::string(128, 'B')}, Case{"7F1", "7F"},
                          Case{"", ""}}) {
        SCOPED_TRACE(c.text);
        // Comparing with the count from before shows that the accepted Write sent one report and
        // the refused one sent none.
        const size_t before = m_fake->writtenCount(id);
        EXPECT_TRUE(device.Write(CString(std::string_view(c.text))));
        // Written, and refused while its reply is awaited.
        EXPECT_FALSE(device.Write(CString(std::string_view("01"))));
        ASSERT_EQ(m_fake->writtenCount(id), before + 1);
        const Bytes report = m_fake.Written(id).back();
        ASSERT_EQ(report.size(), 65u);
        // The expected text is 130 digits: the ID "00", then 128 digits of payload padded with
        // zeros. "7F1" gives 00, 7F and 63 zero bytes. The empty text still sends a report of
        // zeros here, whereas an empty text taken from the queue is dropped.
        EXPECT_EQ(Hex(report), "00" + c.payload + std::string(128 - c.payload.size(), '0'));
        // Only a read clears the wait: start the worker once, feed it a report.
        if (!device.HasWorker())
            device.Start(0);
        m_fake.Input(id, {0x01});
        ASSERT_TRUE(WaitUntil([&] { return !device.IsAwaitingReply(); }));
    }
}

TEST_F(Hid, WriteWhileClosedOrFailingIsRefused) {
    const int id = m_fake.Add(1, 1);
    HidDevice device;
    EXPECT_FALSE(device.Write(CString(std::string_view("01"))));
    device.Enumerate(m_lists.products, m_lists.manufacturers, m_lists.ids);
    ASSERT_TRUE(device.Open(0));
    // Only the next write fails. The device stays open after it, yet the wait for a reply is
    // already set, so a failed write counts as one in flight.
    m_fake->failWrites(id, 1);
    EXPECT_FALSE(device.Write(CString(std::string_view("01"))));
    EXPECT_TRUE(device.IsOpen());
    EXPECT_TRUE(device.IsAwaitingReply());
    // A write after the device was declared failed closes it first.
    device.SetFailed();
    EXPECT_FALSE(device.Write(CString(std::string_view("01"))));
    EXPECT_FALSE(device.IsOpen());
    EXPECT_EQ(m_fake->openHandles(id), 0);
}

// The received text belongs to the open device: Close empties it. The loop count rises with
// reports read, so one report gives 1 even though the worker may have polled several times.
TEST_F(Hid, ReceivedReportBecomesText) {
    const int id = m_fake.Add(1, 1);
    HidDevice device;
    StartFirst(device);
    m_fake.Input(id, {0x05, 0xA0});
    ASSERT_TRUE(WaitUntil([&] { return device.GetReceived().Bytes() == "05A0"; }));
    EXPECT_EQ(device.GetLoopCount(), 1);
    device.Close();
    EXPECT_EQ(device.GetReceived().Bytes(), "");
}

TEST_F(Hid, ReportsOfEveryLengthStayInTheirBuffer) {
    const int id = m_fake.Add(1, 1);
    HidDevice device;
    StartFirst(device);
    // From 1 to 64 bytes each expected text is one byte longer than the last, so the text of the
    // previous report cannot satisfy the wait. A payload of 65 bytes is expected to read as its
    // first 64.
    for (size_t length = 0; length <= 65; ++length) {
        SCOPED_TRACE(length);
        Bytes payload(length);
        for (size_t i = 0; i < length; ++i)
            payload[i] = static_cast<unsigned char>(0xC0 + i);
        m_fake.Input(id, payload);
        if (length == 0)
            continue;  // an empty read is no report
        // The payload part of a report is 64 bytes, so the expected text stops there. The last
        // value kept is 0xC0 + 63 = 0xFF; the 65th byte would wrap to 0x00.
        const size_t kept = std::min<size_t>(length, 64);
        const std::string expected = Hex(Bytes(payload.begin(), payload.begin() + static_cast<long>(kept)));
        ASSERT_TRUE(WaitUntil([&] { return device.GetReceived().Bytes() == expected; }));
    }
}

// Both texts are queued at once, but only AA may go out; BB needs a report from the device first.
// The content of that report does not matter, as a single zero byte is enough to release the next
// write.
TEST_F(Hid, WorkerWritesOneReportPerReportRead) {
    const int id = m_fake.Add(1, 1);
    HidDevice device;
    StartFirst(device);
    device.QueueSend(CString(std::string_view("AA")));
    device.QueueSend(CString(std::string_view("BB")));
    ASSERT_TRUE(WaitUntil([&] { return m_fake->writtenCount(id) == 1; }));
    // The device stays silent: the second text waits in the queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * HidDevice::kReadWaitMilliseconds));
    // Three read waits give the worker several chances to send too early. BB must still be counted
    // in the queue, which shows that it was held back and not lost.
    EXPECT_EQ(m_fake->writtenCount(id), 1u);
    EXPECT_EQ(device.GetQueuedCount(), 1u);
    m_fake.Input(id, {0x00});
    ASSERT_TRUE(WaitUntil([&] { return m_fake->writtenCount(id) == 2; }));
    // Four digits cover the report ID and the first payload byte, enough to tell the two texts
    // apart and to prove that they left in the order they were queued.
    EXPECT_EQ(Hex(m_fake.Written(id)[0]).substr(0, 4), "00AA");
    EXPECT_EQ(Hex(m_fake.Written(id)[1]).substr(0, 4), "00BB");
}

TEST_F(Hid, EmptyQueuedTextIsNotWritten) {
    const int id = m_fake.Add(1, 1);
    HidDevice device;
    StartFirst(device);
    // The device never answers in this test. If the empty text were to start a wait for a reply,
    // CC would stay in the queue and the wait below would run out.
    device.QueueSend(CString());
    device.QueueSend(CString(std::string_view("CC")));
    // The empty text is taken and dropped; the next one goes.
    ASSERT_TRUE(WaitUntil([&] { return m_fake->writtenCount(id) == 1; }));
    EXPECT_EQ(Hex(m_fake.Written(id)[0]).substr(0, 4), "00CC");
    EXPECT_EQ(device.GetQueuedCount(), 0u);
}

TEST_F(Hid, RemoveQueuedTakesEveryTextWithTheFragment) {
    HidDevice device;
    // No device is open, so no worker takes texts away and the counts are exact. The fragment
    // stands at the start of the first text and at the end of the third; "23534C" holds the same
    // digits but not in one run, so it stays along with "11".
    for (const char* text : {"234C0F", "23534C", "0F234C", "11"})
        device.QueueSend(CString(std::string_view(text)));
    device.RemoveQueued(CString(std::string_view("234C")));
    EXPECT_EQ(device.GetQueuedCount(), 2u);
    device.RemoveQueued(CString());  // an empty fragment is in every text
    EXPECT_EQ(device.GetQueuedCount(), 0u);
}

TEST_F(Hid, QueueIsCapped) {
    HidDevice device;
    // Ten more texts than the limit are offered, and the count has to stop at the limit. Without a
    // worker nothing drains the queue in the meantime.
    for (size_t i = 0; i < HidDevice::kQueueLimit + 10; ++i)
        device.QueueSend(CString(std::string_view("01")));
    EXPECT_EQ(device.GetQueuedCount(), HidDevice::kQueueLimit);
}

TEST_F(Hid, CloseStopsAWorkerWaitingOnASilentDevice) {
    const int id = m_fake.Add(1, 1);
    HidDevice device;
    StartFirst(device);
    // The count is taken while the worker runs, so one less is what must remain once Close has
    // ended it.
    const size_t threads = ThreadCount() - 1;
    device.QueueSend(CString(std::string_view("AA")));
    // Once AA is written the worker waits for a reply that never comes. Close has to end it in
    // exactly that state and clear the pending wait, or a reopened device would refuse its first
    // write.
    ASSERT_TRUE(WaitUntil([&] { return m_fake->writtenCount(id) == 1; }));
    device.Close();
    EXPECT_FALSE(device.HasWorker());
    EXPECT_FALSE(device.IsOpen());
    EXPECT_FALSE(device.IsAwaitingReply());
    EXPECT_EQ(m_fake->openHandles(id), 0);
    EXPECT_EQ(ThreadCount(), threads);
    // Closing twice is allowed; the second call finds neither worker nor handle.
    device.Close();
}

TEST_F(Hid, DeviceRemovedWhileOpenEndsTheWorker) {
    const int id = m_fake.Add(1, 1);
    HidDevice device;
    StartFirst(device);
    const size_t threads = ThreadCount() - 1;
    m_fake->removeDevice(id);
    ASSERT_TRUE(WaitUntil([&] { return device.HasFailed(); }));
    // The worker sets the failed flag and its thread ends without a call to Close. Releasing the
    // handle and clearing the flag is left to CloseIfFailed, called from the thread that owns the
    // device.
    ASSERT_TRUE(WaitUntil([&] { return ThreadCount() == threads; }));
    device.CloseIfFailed();
    EXPECT_FALSE(device.IsOpen());
    EXPECT_FALSE(device.HasFailed());
    EXPECT_EQ(m_fake->openHandles(id), 0);
}

// A HID component with sources on its inputs and recorders on its outputs.
struct HidComponent {
    // Input 0, the device index, is deliberately left without a source, so the tests also cover
    // the value an unlinked index takes. The inputs are linked here, but the device list is filled
    // only when a test calls OnInit.
    explicit HidComponent(ComponentBench& bench) : bench(bench) {
        component = bench.Create<CInstHID>(CInstHID::kPrimitiveId);
        open = bench.Feed(component, 1, ConnectorType::Trigger);
        close = bench.Feed(component, 2, ConnectorType::Trigger);
        data = bench.Feed(component, 3, ConnectorType::String);
        send = bench.Feed(component, 4, ConnectorType::Trigger);
        refresh = bench.Feed(component, 5, ConnectorType::Trigger);
        // The outputs are watched in their own order, so the recorder's pin numbers equal the
        // component's output numbers.
        outputs = bench.Watch(component, {0, 1, 2, 3, 4});
    }
    void Tick() { bench.Advance(10); }
    // The component acts on what its worker did during its own ticks, so a plain wait would never
    // see the change. Tick is passed as the step that runs while the condition is still false.
    bool TickUntil(const std::function<bool()>& condition) {
        return WaitUntil(condition, 5000, [&] { Tick(); });
    }
    bool OpenOut() { return component->R2L_GetBoolean(0, 0); }
    std::string Received() { return component->R2L_GetString(0, 4).Bytes(); }

    // Only a reference is kept, so the bench must be declared before this struct and outlive it.
    ComponentBench& bench;
    CInstHID* component;
    BenchSource *open, *close, *data, *send, *refresh;
    TriggerRecorder* outputs;
};

TEST_F(Hid, ComponentListsOpensWithUnlinkedIndexSendsAndReceives) {
    const int id = m_fake.Add(0x04D8, 0x0001, 0x0001, L"Board", L"Maker");
    ComponentBench bench;
    HidComponent hid(bench);
    hid.component->OnInit();
    EXPECT_EQ(hid.outputs->arrivals.size(), 5u);
    ASSERT_EQ(hid.component->R2L_GetStringArray(0, 3)->size(), 1u);
    EXPECT_EQ(hid.component->R2L_GetStringArray(0, 1)->at(0).Bytes(), "Board");
    // OnInit caused five arrivals; they are cleared so that the check after the open sees only the
    // trigger on output 0.
    hid.outputs->Clear();
    // Input 0 has no link: index 0.
    hid.open->Fire();
    EXPECT_TRUE(hid.OpenOut());
    EXPECT_EQ(hid.outputs->Pins(), std::vector<int>{0});
    hid.data->stringValue = CString(std::string_view("0102"));
    hid.send->Fire();
    // Send writes on the calling thread, so the report can be checked without waiting. The write
    // also starts a wait for a reply, which the first report below ends.
    ASSERT_EQ(m_fake->writtenCount(id), 1u);
    EXPECT_EQ(Hex(m_fake.Written(id)[0]).substr(0, 6), "000102");
    // Two identical reports trigger output 4 once; a different one again.
    hid.outputs->Clear();
    m_fake.Input(id, {0x0A, 0x0B});
    ASSERT_TRUE(hid.TickUntil([&] { return hid.Received() == "0A0B"; }));
    m_fake.Input(id, {0x0A, 0x0B});
    // This wait does not tick. It first makes sure the worker has read the second report; the
    // three ticks that follow then give the component its chance to trigger, so a count of 1 is no
    // accident of timing.
    ASSERT_TRUE(WaitUntil([&] { return hid.component->Device().GetLoopCount() == 2; }));
    for (int i = 0; i < 3; ++i)
        hid.Tick();
    EXPECT_EQ(hid.outputs->CountAt(4), 1);
    m_fake.Input(id, {0x0C});
    ASSERT_TRUE(hid.TickUntil([&] { return hid.Received() == "0C"; }));
    EXPECT_EQ(hid.outputs->CountAt(4), 2);
    // No reply is awaited: a queued send goes at once.
    EXPECT_TRUE(hid.component->QueueSend(CString(std::string_view("33"))));
    ASSERT_TRUE(WaitUntil([&] { return m_fake->writtenCount(id) == 2; }));
}

TEST_F(Hid, RefreshWhileOpenKeepsTheDeviceOpen) {
    m_fake.Add(1, 1);
    ComponentBench bench;
    HidComponent hid(bench);
    hid.component->OnInit();
    hid.open->Fire();
    ASSERT_TRUE(hid.OpenOut());
    // The second device appears after the open, so the refreshed list grows to two while the first
    // device is in use. Output 0 must not trigger, because the open state did not change.
    m_fake.Add(2, 2);
    hid.outputs->Clear();
    hid.refresh->Fire();
    EXPECT_EQ(hid.outputs->Pins(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(hid.component->R2L_GetStringArray(0, 3)->size(), 2u);
    // A tick follows the refresh to show that the component's polling does not close the device
    // afterwards either.
    hid.Tick();
    EXPECT_TRUE(hid.component->IsDeviceOpen());
    EXPECT_TRUE(hid.OpenOut());
}

TEST_F(Hid, CloseOnAClosedDeviceTriggersOnlyTheReceivedOutput) {
    ComponentBench bench;
    HidComponent hid(bench);
    hid.close->Fire();
    EXPECT_EQ(hid.outputs->Pins(), std::vector<int>{4});
    // An index beyond the list opens nothing and triggers nothing.
    hid.outputs->Clear();
    // No device was added and OnInit was not called, so the list is empty and even index 0 lies
    // beyond it.
    hid.open->Fire();
    EXPECT_TRUE(hid.outputs->arrivals.empty());
    EXPECT_FALSE(hid.OpenOut());
    // Nor does a send while closed.
    hid.send->Fire();
    // The component refuses to queue while closed. HidDevice::QueueSend itself takes texts without
    // an open device, as the queue tests rely on.
    EXPECT_FALSE(hid.component->QueueSend(CString(std::string_view("01"))));
}

TEST_F(Hid, ComponentReportsARemovedDeviceAndCloses) {
    const int id = m_fake.Add(1, 1);
    ComponentBench bench;
    HidComponent hid(bench);
    hid.component->OnInit();
    hid.open->Fire();
    ASSERT_TRUE(hid.OpenOut());
    const size_t threads = ThreadCount() - 1;
    hid.outputs->Clear();
    m_fake->removeDevice(id);
    // The worker only flags the failure; the component closes the device in a later tick. Exactly
    // one trigger on output 0 may result, and none on output 4, although the received text belongs
    // to the closed device.
    ASSERT_TRUE(hid.TickUntil([&] { return !hid.OpenOut(); }));
    EXPECT_EQ(hid.outputs->Pins(), std::vector<int>{0});
    EXPECT_FALSE(hid.component->IsDeviceOpen());
    EXPECT_FALSE(hid.component->Device().HasWorker());
    EXPECT_EQ(m_fake->openHandles(id), 0);
    EXPECT_EQ(ThreadCount(), threads);
}

TEST_F(Hid, UnplugClosesQuietly) {
    const int id = m_fake.Add(1, 1);
    ComponentBench bench;
    HidComponent hid(bench);
    hid.component->OnInit();
    hid.open->Fire();
    ASSERT_TRUE(hid.OpenOut());
    hid.outputs->Clear();
    // Unplug releases the device at once, without a tick, and output 0 reads false without having
    // triggered.
    hid.component->Unplug();
    EXPECT_FALSE(hid.component->IsDeviceOpen());
    EXPECT_FALSE(hid.OpenOut());
    EXPECT_EQ(m_fake->openHandles(id), 0);
    EXPECT_TRUE(hid.outputs->arrivals.empty());
}

}  // namespace
