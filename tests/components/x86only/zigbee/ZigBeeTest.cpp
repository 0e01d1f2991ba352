// The ZigBee network and device components against the fake coordinator
// library: the network start, the search and connection states on the manual
// clock, device reports from the fake's thread, the report configuration
// record, and addresses that are not addresses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "components/bench/ComponentBench.h"
#include "components/x86only/zigbee/InstNetvoxUSB.h"
#include "components/x86only/zigbee/NetvoxDevices.h"
#include "components/x86only/zigbee/TimedEventString.h"
#include "components/x86only/zigbee/ZigBeeAddress.h"
#include "core/InstCustom.h"
#include "core/SchematicIO.h"
#include "hardware/VendorFakes.h"
#include "platform/win/Diagnostics.h"
#include "support/TemporaryHome.h"
#include "tests/components/x86only/zigbee/ZigBeeCalls.h"

namespace {

// Already in the form NormaliseZigBeeAddress returns, upper-case hex without separators, so it can
// be compared as it stands with the addresses in the fake's call log.
constexpr const char* kAddress = "00124B0001020304";

// A newline at the end of the log adds no empty last line, and an empty log gives an empty vector,
// so sizes and marks taken from the result count calls exactly.
std::vector<std::string> Lines(const char* log) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Whole lines are compared, so a call with the right name but other arguments is not counted.
int Count(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

int MessageBoxCount(const DiagnosticsCapture& capture) {
    int count = 0;
    for (const DiagnosticsRecord& record : capture.Records())
        count += record.kind == DiagnosticsRecord::Kind::MessageBox ? 1 : 0;
    return count;
}

std::vector<std::string> DebugLines(const DiagnosticsCapture& capture) {
    std::vector<std::string> lines;
    for (const DiagnosticsRecord& record : capture.Records()) {
        if (record.kind == DiagnosticsRecord::Kind::DebugOutput)
            lines.push_back(record.text);
    }
    return lines;
}

TEST(ZigBeeAddress, SixteenDigitsWithSeparatorsBetweenPairs) {
    struct Case {
        const char* text;
        const char* normal;  // null: refused
    };
    // The row with the control character is split into two literals because a hex escape takes in
    // as many hex digits as follow it: unsplit, the digits 020304 would become part of \x01.
    const Case cases[] = {
        {"00124B0001020304", "00124B0001020304"},
        {"00124b0001020304", "00124B0001020304"},
        {"00:12:4B:00:01:02:03:04", "00124B0001020304"},
        {"00-12-4b-00 01:02-03 04", "00124B0001020304"},
        {"", nullptr},
        {"00124B000102030", nullptr},           // 15 digits
        {"00124B000102030405", nullptr},        // 18 digits
        {"0:0124B0001020304", nullptr},         // separator inside a pair
        {"00::12:4B:00:01:02:03:04", nullptr},  // two separators
        {":00124B0001020304", nullptr},         // leading separator
        {"00124B0001020304:", nullptr},         // trailing separator
        {" 00124B0001020304", nullptr},
        {"00124B000102030G", nullptr},
        {"0x124B0001020304", nullptr},
        {"00124B00\x01"
         "020304",
         nullptr},
        {"00124B0001020304\n", nullptr},
    };
    for (const Case& c : cases) {
        const std::optional<std::string> normal = NormaliseZigBeeAddress(c.text);
        // A refusal is mapped to the word "refused" on both sides, so an address accepted by
        // mistake shows up in the failure message beside the expected text.
        EXPECT_EQ(normal.value_or("refused"), c.normal != nullptr ? c.normal : "refused") << c.text;
    }
    // Each of these characters is a valid hex digit, so the length alone must cause the refusal.
    EXPECT_FALSE(NormaliseZigBeeAddress(std::string(100000, 'A')).has_value());
}

TEST(ZigBeeRecords, ReportConfigurationBytes) {
    struct Case {
        uint8_t dataType;
        int32_t minimum, maximum, change;
        std::vector<uint8_t> bytes;
    };
    // Values are stored low byte first. In the first row the maximum 300 is 0x012C and appears as
    // 2C 01 at offsets 8 and 9, after the type at offset 4 and the minimum at 6. In the last row
    // -4 becomes 0 and 70000 becomes FF FF; cutting them to 16 bits instead would give FC FF and
    // 70 11.
    const Case cases[] = {
        {0x21, 5, 300, 10, {0, 0, 0, 0, 0x21, 0, 5, 0, 0x2C, 1, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0}},
        {0x29, 1, 65535, 0x01020304, {0, 0, 0, 0, 0x29, 0, 1, 0, 0xFF, 0xFF, 0, 0, 4, 3, 2, 1, 0, 0, 0, 0}},
        // Intervals are held to 16 bits; the change is the input's 32 bits.
        {0x29, -4, 70000, -1, {0, 0, 0, 0, 0x29, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const TagConfigureData record = MakeReportConfiguration(c.dataType, c.minimum, c.maximum, c.change);
        // The whole record is copied, so bytes that no argument sets must be zero too, and a
        // change in the size of the struct fails the comparison with the 20 expected bytes.
        std::vector<uint8_t> bytes(sizeof(record));
        std::memcpy(bytes.data(), &record, sizeof(record));
        EXPECT_EQ(bytes, c.bytes) << c.minimum << " " << c.maximum;
    }
}

// Type 12 has a text of its own, "Invalid", while types outside the table give null. The alarm
// component's tests depend on that difference: a type without a text leaves the previous one
// showing.
TEST(ZigBeeRecords, ZoneTypeTexts) {
    EXPECT_STREQ(ZoneTypeText(0), "Standard CIE");
    EXPECT_STREQ(ZoneTypeText(4), "Water Sensor");
    EXPECT_STREQ(ZoneTypeText(12), "Invalid");
    for (int type : {-1, 13, 255})
        EXPECT_EQ(ZoneTypeText(type), nullptr) << type;
}

// The text held when OnBeforeExecute is called is back after OnAfterExecute, so a SetText between
// the two does not outlast the run.
TEST(ZigBeeRecords, TimedEventStringKeepsItsTextAcrossARun) {
    CTimedEventString event(nullptr);
    EXPECT_EQ(event.GetKind(), 4);
    EXPECT_STREQ(event.GetName(), "String");
    EXPECT_EQ(event.m_time, 0.0);
    EXPECT_EQ(event.GetText(), "");
    event.SetText("first");
    event.OnBeforeExecute();
    event.SetText("changed while running");
    event.OnAfterExecute();
    EXPECT_EQ(event.GetText(), "first");
}

// Public: the rows of the edge-case table drive the fixture.
class ZigBee : public ::testing::Test {
public:
    // The network state is shared by the components and outlives a single test, so it is reset
    // here and again in TearDown. Otherwise a ready flag left by one test would let the next one's
    // devices connect without a start.
    void SetUp() override {
        SetDeviceLibrarySetting("ZBDevice", FakeLibraryPath("tkfake_zbdevice"));
        GetZigBeeNetwork() = ZigBeeNetwork{};
    }
    void TearDown() override { GetZigBeeNetwork() = ZigBeeNetwork{}; }

    // Only creates the component and feeds inputs 1 and 2; the network does not start until input
    // 0 is triggered. The defaults appear in the log as ZBDevInitialize(0,3,7).
    CInstNetvoxUSB* MakeNetwork(int first = 3, int second = 7) {
        auto* usb = bench.Create<CInstNetvoxUSB>(CInstNetvoxUSB::kPrimitiveId);
        bench.Feed(usb, 1, ConnectorType::Int)->intValue = first;
        bench.Feed(usb, 2, ConnectorType::Int)->intValue = second;
        return usb;
    }
    // Ends with ClearLog, so the calls of the start itself are not in what a test later compares.
    // A failed ASSERT leaves this helper only, not the test that called it.
    void StartNetwork() {
        CInstNetvoxUSB* usb = MakeNetwork();
        usb->L2R_TriggerId(bench.NewTriggerId(), 0);
        ASSERT_TRUE(GetZigBeeNetwork().ready);
        ClearLog();
    }
    template <typename T>
    T* MakeDevice(short id, const char* address = kAddress) {
        // The id decides which component is made; T is just the type it is returned as, which lets
        // the edge-case table create different devices through CInstNetvox.
        auto* device = bench.Create<T>(id);
        addressSource = bench.Feed(device, 0, ConnectorType::String);
        addressSource->stringValue = address;
        // Trigger, Status and the watch below act on this member, so the device made last is the
        // one they use. A test that deletes it sets the member to null.
        component = device;
        statusWatch = bench.Watch(device, {0});
        // The statuses output 0 announced, each change once (reads announce it too).
        statusWatch->onArrival = [this](uint32_t, int) {
            // The status is taken from the component itself, not pulled from output 0, as a pull
            // would announce it again. Only neighbouring repeats are dropped: a status that
            // returns after another one is listed a second time.
            const std::string status = component->GetStatus().GetString();
            if (statuses.empty() || statuses.back() != status)
                statuses.push_back(status);
        };
        return device;
    }
    // A trigger on an input, and the posted work done.
    void Trigger(int pin) {
        // Advancing by 10 runs work that was posted but is much shorter than a search step, so a
        // search that has just started is still at its beginning afterwards. Tests that must see
        // the state before posted work runs call L2R_TriggerId directly.
        component->L2R_TriggerId(bench.NewTriggerId(), pin);
        bench.Advance(10);
    }
    void Set(const std::string& field, int value) {
        // The key is the address and the field joined by a dot, so this scripts the node at
        // kAddress and leaves the library-wide values, such as "init", alone.
        m_fake.control->setValue((std::string(kAddress) + "." + field).c_str(), value);
    }
    // A report from the fake's thread, then the posted read.
    void Report() {
        Set("report", 1);
        bench.Advance(10);
    }
    // The tests use kind 0 for the alarm, 1 for the light sensor, 2 for the outlet and 3 for the
    // temperature sensor. The kind has to suit the component under test.
    void Present(int kind) {
        Set("present", 1);
        Set("kind", kind);
    }
    // The calls since the last ClearLog; the scripted nodes stay.
    std::vector<std::string> Log() {
        std::vector<std::string> lines = Lines(m_fake.control->callLog());
        // The mark is held to the current number of lines, so the erase stays in range even if the
        // log is shorter than when the mark was taken.
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(m_logMark, lines.size())));
        return lines;
    }
    // Moves the mark and leaves the fake's log untouched, which is why scripted nodes survive it,
    // unlike ResetFake.
    void ClearLog() { m_logMark = Lines(m_fake.control->callLog()).size(); }
    void ResetFake() {
        // The fake's log starts again from nothing, so the mark must go back to 0 with it; an old
        // mark would hide the first new calls.
        m_fake.control->reset();
        m_logMark = 0;
    }
    std::string Status() { return bench.PullString(component, 0).GetString(); }

    TemporaryHome m_home;
    FakeHandle m_fake{"tkfake_zbdevice"};
    ComponentBench bench;
    CInstNetvox* component = nullptr;
    BenchSource* addressSource = nullptr;
    TriggerRecorder* statusWatch = nullptr;
    std::vector<std::string> statuses;
    size_t m_logMark = 0;
};

TEST_F(ZigBee, NetworkStartResults) {
    struct Case {
        int first, second, result;
        bool ready;
        const char* status;
        std::vector<std::string> log;
    };
    // Only result 0 leads to ZBClearNode and a ready network. The last two rows never reach the
    // library, so the result they script has no effect, and their "Not Connected" is simply the
    // status of a fresh ZigBeeNetwork.
    const Case cases[] = {
        {3, 7, 0, true, "Connected", {"ZBDevInitialize(0,3,7)", "ZBClearNode()"}},
        {0, 1, -1, false, "ZigBee DLLs Missing", {"ZBDevInitialize(0,0,1)"}},
        {0, 1, -2, false, "Device Not Found", {"ZBDevInitialize(0,0,1)"}},
        {0, 1, 5, false, "Not Connected", {"ZBDevInitialize(0,0,1)"}},
        // Input 2 below 1 or input 1 below 0: ready cleared, no call, the status stays.
        {0, 0, 0, false, "Not Connected", {}},
        {-1, 4, 0, false, "Not Connected", {}},
    };
    for (const Case& c : cases) {
        GetZigBeeNetwork() = ZigBeeNetwork{};
        // Ready starts as true so that the failing rows show it being cleared, not merely left
        // false.
        GetZigBeeNetwork().ready = true;
        ResetFake();
        m_fake.control->setValue("init", c.result);
        CInstNetvoxUSB* usb = MakeNetwork(c.first, c.second);
        TriggerRecorder* outputs = bench.Watch(usb, {0, 1});
        const uint32_t id = bench.NewTriggerId();
        usb->L2R_TriggerId(id, 0);
        EXPECT_EQ(GetZigBeeNetwork().ready, c.ready) << c.result;
        EXPECT_EQ(bench.PullBoolean(usb, 0), c.ready) << c.result;
        EXPECT_EQ(bench.PullString(usb, 1), c.status) << c.result;
        EXPECT_EQ(Log(), c.log) << c.result;
        // Both outputs pass on the id of the trigger that came in, once each, even in the rows
        // that call nothing.
        EXPECT_EQ(outputs->Ids(), (std::vector<uint32_t>{id, id})) << c.result;
        // Only input 0 starts the network.
        usb->L2R_TriggerId(bench.NewTriggerId(), 1);
        EXPECT_EQ(Log(), c.log) << c.result;
    }
}

// An unplug makes a library call only if the network was started: the first one leaves the log
// empty, the second gives a single ZBDevInvalidate and puts the status back.
TEST_F(ZigBee, UnpluggingTheNetworkShutsItDown) {
    CInstNetvoxUSB* usb = MakeNetwork();
    usb->OnUnplug();
    EXPECT_TRUE(Log().empty());
    usb->L2R_TriggerId(bench.NewTriggerId(), 0);
    ClearLog();
    usb->OnUnplug();
    EXPECT_EQ(Log(), (std::vector<std::string>{"ZBDevInvalidate()"}));
    EXPECT_FALSE(GetZigBeeNetwork().ready);
    EXPECT_EQ(bench.PullString(usb, 1), "Not Connected");
}

TEST_F(ZigBee, MissingLibraryIsReportedOnceAndNothingStarts) {
    // Replaces the fake library chosen in SetUp with a path in the temporary home where no file
    // exists, so loading has to fail.
    SetDeviceLibrarySetting("ZBDevice", m_home.Root().string() + "/none/libZBDevice.so");
    DiagnosticsCapture capture;
    CInstNetvoxUSB* first = MakeNetwork();
    CInstNetvoxUSB* second = MakeNetwork();
    first->L2R_TriggerId(bench.NewTriggerId(), 0);
    second->L2R_TriggerId(bench.NewTriggerId(), 0);
    first->L2R_TriggerId(bench.NewTriggerId(), 0);
    // One box stands for three triggers over two components, so the report is remembered outside
    // the single component. The device's connect further down must not add another.
    EXPECT_EQ(MessageBoxCount(capture), 1);
    EXPECT_NE(capture.Records().front().text.find("libZBDevice.so"), std::string::npos);
    EXPECT_FALSE(GetZigBeeNetwork().ready);
    MakeDevice<CInstNetvoxLightSensor>(CInstNetvoxLightSensor::kPrimitiveId);
    Trigger(1);
    EXPECT_EQ(Status(), "No Network Found");
    EXPECT_EQ(MessageBoxCount(capture), 1);
}

// The edge cases, one row each: the device the row makes, what it does, the
// status the device ends in and, where given, the library calls of its last steps.
TEST_F(ZigBee, EdgeCases) {
    // run is a plain function pointer, so the lambdas capture nothing: they reach the fixture
    // through their argument and use kAddress instead of the local a. A log of nullopt leaves the
    // calls unchecked, while an empty vector demands that there were none.
    struct Case {
        const char* name;
        short id;
        void (*run)(ZigBee&);
        const char* status;
        std::optional<std::vector<std::string>> log;
    };
    const std::string a = kAddress;
    const Case cases[] = {
        {"a trigger before any network start reports no network and clears the values",
         CInstNetvoxPowerOutlet::kPrimitiveId,
         [](ZigBee& t) {
             t.StartNetwork();
             t.Present(2);
             t.Set("current", 12);
             t.Set("energy", 1500);
             t.Trigger(1);
             t.Report();
             EXPECT_EQ(t.bench.PullInt(t.component, 3), 12);
             // Clearing the flag directly, without a shutdown through the network component,
             // leaves the device holding a usable end point. The next trigger therefore lets go of
             // it with one DelCallBack and sets the values back to zero.
             GetZigBeeNetwork().ready = false;
             t.ClearLog();
             t.Trigger(1);
             EXPECT_EQ(t.bench.PullInt(t.component, 3), 0);
             EXPECT_EQ(t.bench.PullFloat(t.component, 6), 0.0f);
         },
         "No Network Found",
         std::vector<std::string>{"DelCallBack(" + a + ")"}},
        {"an address nobody answers: searching, one add, not found after 31 steps; a connect meanwhile adds nothing",
         CInstNetvoxLightSensor::kPrimitiveId,
         [](ZigBee& t) {
             t.StartNetwork();
             t.Trigger(1);
             EXPECT_EQ(t.Status(), "Searching");
             // A step comes every 1000 units. The clock stands at 5530 when the count is read,
             // giving 5 steps; 25000 more makes 30530 and 30 steps, still searching; the last 1000
             // brings step 31, which gives up.
             t.bench.Advance(5500);
             t.Trigger(1);
             t.Trigger(2);
             EXPECT_EQ(t.component->GetSearchCount(), 5);
             t.bench.Advance(25000);
             EXPECT_EQ(t.Status(), "Searching");
             t.bench.Advance(1000);
             const std::vector<std::string> log = t.Log();
             EXPECT_EQ(Count(log, std::string("AddDeviceByIEEE(") + kAddress + ")"), 1);
             // Two lookups at the start, one at each extra connect, one a step.
             EXPECT_EQ(Count(log, std::string("ZBGetZBNodeByIEEE(") + kAddress + ")"), 2 + 2 + 31);
             // The whole log is 36 calls: the single add and 35 lookups. Checking the total as
             // well as the two counts rules out calls of another kind.
             EXPECT_EQ(log.size(), 1u + 2 + 2 + 31);
             EXPECT_EQ(t.statuses, (std::vector<std::string>{"Searching", "Not Found"}));
             // No step is left queued.
             t.bench.Advance(3000);
             // Three more steps would fit into this time, so an unchanged log shows that the
             // search has stopped.
             EXPECT_EQ(t.Log().size(), log.size());
         },
         "Not Found", std::nullopt},
        {"an alarm zone of type 13 keeps the previous zone type text", CInstNetvoxAlarmSecurity::kPrimitiveId,
         [](ZigBee& t) {
             t.StartNetwork();
             t.Present(0);
             t.Trigger(1);
             t.Set("zoneType", 3);
             t.Report();
             t.Set("zoneType", 13);
             t.Report();
             EXPECT_EQ(t.bench.PullString(t.component, 2), "Fire Sensor");
         },
         "Connected", std::nullopt},
        {"the outlet switches only while connected", CInstNetvoxPowerOutlet::kPrimitiveId,
         [](ZigBee& t) {
             t.StartNetwork();
             BenchSource* on = t.bench.Feed(t.component, 3, ConnectorType::Boolean);
             on->boolValue = true;
             t.Trigger(3);
             t.Trigger(4);
             // Neither the switch nor the toggle reached the library, since the device has not
             // been connected yet.
             EXPECT_TRUE(t.Log().empty());
             t.Present(2);
             t.Trigger(1);
             t.ClearLog();
             t.Trigger(3);
             on->boolValue = false;
             t.Trigger(3);
             t.Trigger(4);
         },
         "Connected", std::vector<std::string>{"TurnOn(" + a + ")", "TurnOff(" + a + ")", "Toggle(" + a + ")"}},
        {"the network component with input 2 = 0 clears ready and calls nothing", CInstNetvoxTempSensor::kPrimitiveId,
         [](ZigBee& t) {
             // The device in this row is never triggered, so its own status stays "Not Connected"
             // although the shared network status still reads "Connected".
             GetZigBeeNetwork().ready = true;
             GetZigBeeNetwork().status = "Connected";
             t.MakeNetwork(1, 0)->L2R_TriggerId(t.bench.NewTriggerId(), 0);
             EXPECT_FALSE(GetZigBeeNetwork().ready);
             EXPECT_EQ(GetZigBeeNetwork().status, "Connected");
         },
         "Not Connected", std::vector<std::string>{}},
    };
    // Each row starts from a fresh network, fake and status list. The status and log are checked
    // before the device is deleted, because deleting a connected device adds a DelCallBack to the
    // log.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GetZigBeeNetwork() = ZigBeeNetwork{};
        ResetFake();
        statuses.clear();
        MakeDevice<CInstNetvox>(c.id);
        ASSERT_NE(component, nullptr);
        c.run(*this);
        EXPECT_EQ(Status(), c.status);
        if (c.log) {
            EXPECT_EQ(Log(), *c.log);
        }
        bench.Delete(component);
        component = nullptr;
    }
}

TEST_F(ZigBee, SearchToConnectedCallLog) {
    StartNetwork();
    MakeDevice<CInstNetvoxTempSensor>(CInstNetvoxTempSensor::kPrimitiveId);
    // The node turns up at the third lookup after the add. The first of those follows the add at
    // once and the other two come one step apart, so the 2000 advanced below is enough.
    Set("joinAfter", 3);
    Set("kind", 3);
    Trigger(1);
    bench.Advance(2000);
    EXPECT_EQ(Status(), "Connected");
    const std::string a = kAddress;
    EXPECT_EQ(Log(), SearchToConnectedCalls(a));
    EXPECT_EQ(statuses, (std::vector<std::string>{"Searching", "Connected"}));
    EXPECT_EQ(component->GetSearchCount(), 0);
    // Reports configure through inputs 3 to 5 with the trigger's id.
    bench.Feed(component, 3, ConnectorType::Int)->intValue = 10;
    bench.Feed(component, 4, ConnectorType::Int)->intValue = 600;
    bench.Feed(component, 5, ConnectorType::Int)->intValue = 50;
    ClearLog();
    // Called without advancing the clock: the report configuration is sent within the trigger,
    // unlike the alarm's heartbeat period, which is posted.
    component->L2R_TriggerId(bench.NewTriggerId(), 4);
    // The record is written as hex, low byte first: type 29, then 0A00 for the minimum 10, 5802
    // for the maximum 600 (0x0258) and 32000000 for the change 50.
    EXPECT_EQ(Log(), (std::vector<std::string>{"ConfigureReport(" + a + ",1026,1,000000002900" + "0A005802" +
                                               "0000" + "32000000" + "00000000)"}));
    // Values come with the device's reports.
    Set("temperature", 2150);
    Set("humidity", 4025);
    Set("ultraviolet", 3);
    Set("powerLevel", 80);
    TriggerRecorder* values = bench.Watch(component, {0, 1, 2, 3, 4});
    Report();
    // One report triggers each of the five outputs once, in ascending order.
    EXPECT_EQ(values->Pins(), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_FLOAT_EQ(bench.PullFloat(component, 2), 21.5f);
    EXPECT_FLOAT_EQ(bench.PullFloat(component, 3), 40.25f);
    EXPECT_EQ(bench.PullInt(component, 4), 3);
    EXPECT_EQ(bench.PullInt(component, 1), 80);
}

TEST_F(ZigBee, StateWalkConnectedLostReconnectingConnected) {
    StartNetwork();
    MakeDevice<CInstNetvoxLightSensor>(CInstNetvoxLightSensor::kPrimitiveId);
    // The node is there before the first connect, so the status goes straight to "Connected" and
    // "Searching" is never announced.
    Present(1);
    Trigger(1);
    EXPECT_EQ(Status(), "Connected");
    // A test while the device answers refreshes it.
    ClearLog();
    Trigger(2);
    const std::string a = kAddress;
    EXPECT_EQ(Log(), (std::vector<std::string>{"ZBGetZBNodeByIEEE(" + a + ")", "GetCount(" + a + ")",
                                               "GetEndPointByIndex(" + a + ",0)", "ZBGetZBNodeByIEEE(" + a + ")",
                                               "ZBCheckDeviceAlive(" + a + ",3)", "Refresh(" + a + ",0)"}));
    // The device goes away; the next test loses it.
    Set("lose", 1);
    bench.Advance(10);
    Trigger(2);
    EXPECT_EQ(Status(), "Lost Connection");
    // A connect while it is still away stays lost and lets go of the end point.
    ClearLog();
    Trigger(1);
    EXPECT_EQ(Status(), "Lost Connection");
    EXPECT_EQ(component->GetEndPoint(), nullptr);
    EXPECT_EQ(Count(Log(), "DelCallBack(" + a + ")"), 1);
    // It comes back.
    Set("lose", 0);
    Trigger(1);
    EXPECT_EQ(Status(), "Connected");
    // The failed test gives the first loss. Each later connect announces "Reconnecting" before its
    // result, so the first ends in a second loss and the other in "Connected".
    EXPECT_EQ(statuses, (std::vector<std::string>{"Connected", "Lost Connection", "Reconnecting", "Lost Connection",
                                                  "Reconnecting", "Connected"}));
}

TEST_F(ZigBee, AlarmZoneValues) {
    StartNetwork();
    MakeDevice<CInstNetvoxAlarmSecurity>(CInstNetvoxAlarmSecurity::kPrimitiveId);
    Present(0);
    Trigger(1);
    struct Case {
        int zoneType;
        const char* text;
    };
    // Type 13 has no text: the previous one stays.
    for (const Case& c : {Case{2, "Contact Switch"}, Case{13, "Contact Switch"}, Case{0, "Standard CIE"},
                          Case{12, "Invalid"}, Case{-1, "Invalid"}}) {
        // The order of the rows matters: -1 has no text either, so it shows the "Invalid" that
        // type 12 left behind, just as 13 keeps "Contact Switch".
        Set("zoneType", c.zoneType);
        Report();
        EXPECT_EQ(bench.PullString(component, 2), c.text) << c.zoneType;
    }
    Set("zone0", 1);
    Set("zone2", 2);
    Set("zone6", 1);
    // Only the low byte reaches output 1, so 0x1234 is read as 0x34. Likewise a zone2 of 2 leaves
    // output 5 false: a value that is merely not zero is not enough.
    Set("zone8", 0x1234);
    Set("heartbeat", 30);
    Report();
    EXPECT_TRUE(bench.PullBoolean(component, 4));
    EXPECT_FALSE(bench.PullBoolean(component, 5));
    EXPECT_TRUE(bench.PullBoolean(component, 6));
    EXPECT_EQ(bench.PullInt(component, 1), 0x34);
    EXPECT_EQ(bench.PullInt(component, 3), 30);
    // Input 3 writes the heartbeat period, on the GUI thread.
    bench.Feed(component, 3, ConnectorType::Int)->intValue = 60;
    ClearLog();
    // The trigger alone must not write. The log stays empty until the clock advances and runs the
    // posted call.
    component->L2R_TriggerId(bench.NewTriggerId(), 3);
    EXPECT_TRUE(Log().empty());
    bench.Advance(10);
    EXPECT_EQ(Log(), (std::vector<std::string>{std::string("WriteHeartBeatPeriod(") + kAddress + ",60)"}));
}

TEST_F(ZigBee, LightAndOutletValues) {
    StartNetwork();
    auto* light = MakeDevice<CInstNetvoxLightSensor>(CInstNetvoxLightSensor::kPrimitiveId);
    Present(1);
    Trigger(1);
    Set("brightness", 812);
    Report();
    EXPECT_EQ(bench.PullInt(light, 2), 812);
    ClearLog();
    // Only the minimum interval is fed. In the expected record it is the 0100 after the type, and
    // the maximum and the change, whose inputs have no source, are zero.
    bench.Feed(light, 3, ConnectorType::Int)->intValue = 1;
    light->L2R_TriggerId(bench.NewTriggerId(), 3);
    EXPECT_EQ(Log(), (std::vector<std::string>{std::string("ConfigureReport(") + kAddress +
                                               ",1024,1,0000000021000100000000000000000000000000)"}));
    // The light sensor goes before the outlet is made, so that two components do not hold the same
    // node. The node stays present and only its kind changes.
    bench.Delete(light);

    auto* outlet = MakeDevice<CInstNetvoxPowerOutlet>(CInstNetvoxPowerOutlet::kPrimitiveId);
    Set("kind", 2);
    Trigger(1);
    for (const auto& [field, value] : {std::pair{"on", 1}, {"current", 250}, {"voltage", 230}, {"power", 57}, {"energy", 12345}})
        Set(field, value);
    Report();
    EXPECT_TRUE(bench.PullBoolean(outlet, 2));
    EXPECT_EQ(bench.PullInt(outlet, 3), 250);
    EXPECT_EQ(bench.PullInt(outlet, 4), 230);
    EXPECT_EQ(bench.PullInt(outlet, 5), 57);
    // Energy arrives in thousandths, so 12345 is read as 12.345, while current, voltage and power
    // are passed on as they are.
    EXPECT_FLOAT_EQ(bench.PullFloat(outlet, 6), 12.345f);
}

// Text that is no address never reaches the library: the device is not
// found, and each such text is logged once however often it is tried.
TEST_F(ZigBee, AddressesThatAreNotAddresses) {
    StartNetwork();
    MakeDevice<CInstNetvoxLightSensor>(CInstNetvoxLightSensor::kPrimitiveId);
    DiagnosticsCapture capture;
    const std::string longText(5000, 'Z');
    for (const std::string& text : {std::string("hello"), std::string("00124B00010203"), longText,
                                    std::string("00124B0001020304 extra"), std::string("%s%n%x"),
                                    std::string("00124B0001020304\0zz", 19)}) {
        // The view carries the length, so the last text keeps its NUL and the two letters after
        // it. Cut at the NUL it would be a good address, and the device would go on to search for
        // it.
        addressSource->stringValue = CString(std::string_view(text));
        for (int pin : {1, 2, 1})
            Trigger(pin);
        EXPECT_EQ(Status(), "Not Found") << text.substr(0, 20);
    }
    EXPECT_TRUE(Log().empty());
    const std::vector<std::string> logged = DebugLines(capture);
    // Six texts tried three times each make 18 attempts but six lines. The limit on line length
    // shows that the text of 5000 characters is shortened before it is logged.
    ASSERT_EQ(logged.size(), 6u);
    for (const std::string& line : logged)
        EXPECT_LT(line.size(), 200u);
    // A good address in any accepted form reaches the library normalised.
    addressSource->stringValue = "00:12:4b:00:01:02:03:04";
    Present(1);
    Trigger(1);
    EXPECT_EQ(Status(), "Connected");
    EXPECT_EQ(Log().front(), std::string("ZBGetZBNodeByIEEE(") + kAddress + ")");
}

// A deleted component is no longer called back, whatever end point it held.
TEST_F(ZigBee, DeletedDeviceIsNotCalledBack) {
    StartNetwork();
    MakeDevice<CInstNetvoxPowerOutlet>(CInstNetvoxPowerOutlet::kPrimitiveId);
    Present(2);
    Trigger(1);
    // A second connect while connected must not register the callback again, as the single
    // DelCallBack at deletion would then leave one registration behind.
    Trigger(1);
    EXPECT_EQ(Count(Log(), std::string("AddCallBack(") + kAddress + ")"), 1);
    bench.Delete(component);
    component = nullptr;
    EXPECT_EQ(Count(Log(), std::string("DelCallBack(") + kAddress + ")"), 1);
    // The report comes after the component is gone. Nothing is compared here: the test passes if
    // no callback or posted read reaches the deleted object.
    Set("report", 1);
    bench.Advance(10);
}

// A start or a shutdown of the network may free the library's nodes: end
// points held from before are never called again.
TEST_F(ZigBee, RestartedNetworkDropsHeldEndPointsUnused) {
    CInstNetvoxUSB* usb = MakeNetwork();
    usb->L2R_TriggerId(bench.NewTriggerId(), 0);
    auto* outlet = MakeDevice<CInstNetvoxPowerOutlet>(CInstNetvoxPowerOutlet::kPrimitiveId);
    Present(2);
    Set("on", 1);
    Trigger(1);
    Report();
    EXPECT_TRUE(bench.PullBoolean(outlet, 2));
    // The unary plus turns both lambdas into function pointers of one type, which the list needs.
    // The first restarts the running network, the second shuts it down, and the same checks must
    // hold after either.
    for (auto shutDown : {+[](CInstNetvoxUSB&network, ComponentBench&b) { network.L2R_TriggerId(b.NewTriggerId(), 0); },
                          +[](CInstNetvoxUSB&network, ComponentBench&) { network.OnUnplug(); }}) {
        shutDown(*usb, bench);
        ClearLog();
        Trigger(4);
        Report();
        EXPECT_EQ(outlet->GetEndPoint(), nullptr);
        EXPECT_FALSE(bench.PullBoolean(outlet, 2));
        // Not even a DelCallBack may appear, because it would be made on an end point whose node
        // may already be freed. The device just forgets the pointer and clears its values.
        EXPECT_EQ(Log(), std::vector<std::string>{});
        // A connect finds the device anew on a started network.
        usb->L2R_TriggerId(bench.NewTriggerId(), 0);
        Trigger(1);
        EXPECT_NE(outlet->GetEndPoint(), nullptr);
    }
    // After a shutdown, deleting the device makes no library call, in contrast to deletion on a
    // running network, which removes the callback.
    usb->OnUnplug();
    ClearLog();
    bench.Delete(outlet);
    component = nullptr;
    EXPECT_EQ(Log(), std::vector<std::string>{});
}

TEST_F(ZigBee, OnInitTriggersEveryOutput) {
    // Created as if read from a file, the component has its initialisation still waiting, so the
    // watch can be attached before RunPendingInits triggers the outputs.
    auto* alarm = bench.CreateAsLoaded<CInstNetvoxAlarmSecurity>(CInstNetvoxAlarmSecurity::kPrimitiveId);
    TriggerRecorder* outputs = bench.Watch(alarm, {0, 1, 2, 3, 4, 5, 6});
    bench.RunPendingInits();
    EXPECT_EQ(outputs->Pins(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(alarm->GetDeviceCategory(), 64);
    EXPECT_EQ(bench.PullString(alarm, 0), "Not Connected");
    EXPECT_EQ(bench.PullString(alarm, 2), "Unknown");
    EXPECT_FALSE(alarm->TriggerOnLink(2));
    EXPECT_TRUE(alarm->TriggerOnLink(3));
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& prefix = {}) {
    // Binary mode keeps the bytes as they are. The prefix goes into the file first, although it is
    // the last parameter.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(prefix.data()), static_cast<std::streamsize>(prefix.size()));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A schematic holding the five components, linked, saves, loads and saves
// again to the same file, in both builds the bytes of the stored fuzz seed.
// TESSARK_ZIGBEE_CORPUS names a file to receive it as that seed instead (a
// first byte 1, then the schematic).
TEST(ZigBeeSchematic, SavesAndLoadsByteIdentically) {
    TemporaryHome home;
    ComponentBench bench;
    std::vector<CInst*> components;
    for (short id : {CInstNetvoxUSB::kPrimitiveId, CInstNetvoxPowerOutlet::kPrimitiveId,
                     CInstNetvoxTempSensor::kPrimitiveId, CInstNetvoxAlarmSecurity::kPrimitiveId,
                     CInstNetvoxLightSensor::kPrimitiveId}) {
        CInst* component = bench.Create(id);
        ASSERT_NE(component, nullptr) << id;
        // The size is read before the component is added, so the five stand at x = 10, 70, 130,
        // 190 and 250. Positions are part of the saved bytes, so changing them breaks the match
        // with the stored seed.
        component->m_x = static_cast<short>(10 + 60 * components.size());
        component->m_y = 20;
        components.push_back(component);
    }
    components[3]->SetLabel("door");
    bench.Join(components[0], 0, components[1], 3);  // ready -> switch
    bench.Join(components[3], 0, components[4], 0);  // status text -> address
    bench.Join(components[2], 4, components[4], 3);  // ultraviolet -> minimum interval
    const std::vector<uint8_t> saved = SaveSchematicBytes(bench.Root());
    std::unique_ptr<CInstCustom> loaded = LoadRootModuleFromBytes(saved, &bench.Engine());
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->GetContents().m_insts.size(), 5u);
    // Loading must keep the order of the components: the alarm was created fourth and has to be at
    // index 3 again.
    EXPECT_NE(dynamic_cast<CInstNetvoxAlarmSecurity*>(loaded->GetContents().m_insts[3]), nullptr);
    const std::string first = (home.Root() / "first.tks").string();
    const std::string second = (home.Root() / "second.tks").string();
    WriteFile(first, saved);
    WriteFile(second, SaveSchematicBytes(*loaded));
    // cmp -s prints nothing and exits with 0 only if the two files are identical.
    EXPECT_EQ(std::system(("cmp -s '" + first + "' '" + second + "'").c_str()), 0);
    if (const char* corpus = std::getenv("TESSARK_ZIGBEE_CORPUS")) {
        WriteFile(corpus, saved, {1});
        // A run that writes the seed ends here and makes no comparison with the stored one.
        return;
    }
    // Both builds write the bytes of the stored seed, which the 64-bit build made.
    const std::string seed =
        std::string(std::getenv("TESSARK_SOURCE_DIR")) + "/tests/fuzz/corpus/zigbee_address/schematic_five_components";
    std::ifstream in(seed, std::ios::binary);
    const std::vector<uint8_t> stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Besides reporting a seed that could not be read, this makes sure there is a first byte to
    // skip in the comparison below.
    ASSERT_FALSE(stored.empty()) << seed;
    EXPECT_EQ(std::vector<uint8_t>(stored.begin() + 1, stored.end()), saved);
}

}  // namespace
