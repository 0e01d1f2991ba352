// The library binding and the component base: the address text, attach and
// detach, accepted device ids, linked inputs sent again, a missing library.
#include <algorithm>

#include "components/hardware/phidgets/InstPhidgetsIfKit.h"
#include "hardware/phidgets/PhidgetsFixture.h"
#include "platform/win/Diagnostics.h"

namespace {

// Checks the Phidgets binding, the address parser and the component base against fake libraries.
// The fixture tests make an interface kit component, open it with an address text, and compare
// three things: the fake's call log, the triggers on output 0 and the attached state read from pin
// 0. The log and trigger counts add up over a test, so a test clears them before the step it
// measures or expects the running total.
TEST(PhidgetsBinding, EveryCallIsInTheLoadersTable) {
    const std::vector<std::string>& names = GetDeviceLibrary(DeviceLibrary::Phidgets).GetEntryPointNames();
    ASSERT_EQ(names.size(), std::size(kPhidgetsCallNames));
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(names[i], kPhidgetsCallNames[i]) << i;
}

TEST(PhidgetsBinding, LibraryLackingOneCallBindsNothingAndNamesIt) {
    // The partial library is checked against the full name table. Binding is all or nothing: one
    // absent call makes even entry point 0 read null, so no caller can work with half a library.
    OptionalLibrary library({{"", PhidgetsFakePath("tkfake_phidget21_partial")}},
                            GetDeviceLibrary(DeviceLibrary::Phidgets).GetEntryPointNames());
    EXPECT_FALSE(library.Bind());
    EXPECT_EQ(library.GetState(), OptionalLibrary::State::MissingSymbol);
    EXPECT_NE(library.GetProblem().find("CPhidgetLED_setCurrentLimit"), std::string::npos) << library.GetProblem();
    EXPECT_EQ(library.GetEntryPoint(0), nullptr);
}

TEST(PhidgetsBinding, MissingLibraryOpensNothingAndTellsOnce) {
    TemporaryHome home;
    DiagnosticsCapture capture;
    // The path points into the temporary home, where nothing has been put, so the load fails
    // whatever is installed on the machine.
    const std::string missing = (home.Root() / "libphidget21.so.0").string();
    RegistryCreateKey(HKEY_CURRENT_USER, kDeviceLibrariesKey);
    RegistrySetValue(HKEY_CURRENT_USER, kDeviceLibrariesKey, "Phidgets", REG_SZ, missing.c_str(), missing.size() + 1);
    ComponentBench bench;
    CInst* kit = bench.Create(CInstPhidgets8_8_8::kPrimitiveId);
    TriggerRecorder* outputs = bench.Watch(kit, {0});
    // Input 0 is the open command. It is triggered twice because the message box must appear for
    // the first failure and not again for the second.
    kit->L2R_TriggerId(bench.NewTriggerId(), 0);
    kit->L2R_TriggerId(bench.NewTriggerId(), 0);
    EXPECT_FALSE(bench.PullBoolean(kit, 0));
    // An open normally fires output 0 even when no device answers; without the library it must
    // stay silent.
    EXPECT_EQ(outputs->CountAt(0), 0);
    int boxes = 0;
    for (const DiagnosticsRecord& record : capture.Records())
        boxes += record.kind == DiagnosticsRecord::Kind::MessageBox ? 1 : 0;
    EXPECT_EQ(boxes, 1);
}

// The third field decides the call: a number is a port and gives Address, other text is a password
// and gives Server. The host's form does not matter, so "mybox,5001" is an Address and "1.2.3,pw"
// a Server.
TEST(PhidgetsAddress, FieldsChooseTheOpenCall) {
    struct Case {
        const char* text;
        PhidgetAddress::Kind kind;
        int serial;
        const char* where;
        int port;
        const char* password;
    };
    using K = PhidgetAddress::Kind;
    // Blank text gives serial -1, while text that is not a number gives 0. Spaces around fields
    // are trimmed and a fifth field is ignored. Ports run from 1 to 65535; 0, -1 and 65536 are
    // Refused, but the parsed fields are still filled in.
    const Case cases[] = {
        {"", K::Local, -1, "", 0, ""},
        {"   ", K::Local, -1, "", 0, ""},
        {"12345", K::Local, 12345, "", 0, ""},
        {"box", K::Local, 0, "", 0, ""},
        {"12345,mybox", K::Server, 12345, "mybox", 0, ""},
        {"12345, mybox , secret", K::Server, 12345, "mybox", 0, "secret"},
        {"12345,10.0.0.7,5001", K::Address, 12345, "10.0.0.7", 5001, ""},
        {"12345,10.0.0.7,5001,pw", K::Address, 12345, "10.0.0.7", 5001, "pw"},
        {"12345,10.0.0.7,5001,pw,ignored", K::Address, 12345, "10.0.0.7", 5001, "pw"},
        {"12345,1.2.3,pw", K::Server, 12345, "1.2.3", 0, "pw"},
        {"12345,server.local,pw", K::Server, 12345, "server.local", 0, "pw"},
        {"12345,192.168.0.5,80", K::Address, 12345, "192.168.0.5", 80, ""},
        {"12345,mybox,5001,pw", K::Address, 12345, "mybox", 5001, "pw"},
        {"12345,10.0.0.7,0", K::Refused, 12345, "10.0.0.7", 0, ""},
        {"12345,10.0.0.7,65536", K::Refused, 12345, "10.0.0.7", 65536, ""},
        {"12345,10.0.0.7,-1,pw", K::Refused, 12345, "10.0.0.7", -1, "pw"},
        {"12345,10.0.0.7,65535", K::Address, 12345, "10.0.0.7", 65535, ""},
    };
    for (const Case& c : cases) {
        const PhidgetAddress address = ParsePhidgetAddress(CString(c.text));
        EXPECT_EQ(address.kind, c.kind) << c.text;
        EXPECT_EQ(address.serial, c.serial) << c.text;
        EXPECT_EQ(address.where, c.where) << c.text;
        EXPECT_EQ(address.port, c.port) << c.text;
        EXPECT_EQ(address.password, c.password) << c.text;
    }
}

class PhidgetsBase : public PhidgetsTest {};

TEST_F(PhidgetsBase, AddressTextReachesTheLibrary) {
    struct Case {
        const char* text;
        std::vector<std::string> calls;
    };
    // The last row's port is out of range, so no open call is expected, yet the close and the
    // trigger checked below must still happen.
    const Case cases[] = {
        {"", {"CPhidget_open(-1)"}},
        {"12345", {"CPhidget_open(12345)"}},
        {"12345,mybox", {"CPhidget_openRemote(12345,\"mybox\",\"\")"}},
        {"12345,mybox,secret", {"CPhidget_openRemote(12345,\"mybox\",\"secret\")"}},
        {"12345,10.0.0.7,5001", {"CPhidget_openRemoteIP(12345,\"10.0.0.7\",5001,\"\")"}},
        {"12345,10.0.0.7,5001,pw,more", {"CPhidget_openRemoteIP(12345,\"10.0.0.7\",5001,\"pw\")"}},
        {"12345,1.2.3,pw", {"CPhidget_openRemote(12345,\"1.2.3\",\"pw\")"}},
        {"12345,10.0.0.7,99999", {}},
    };
    // One component serves all rows, so each row after the first is a reopen. No device is added
    // to the fake, which is why attached stays false throughout.
    CInstPhidgets* kit = Make(CInstPhidgets8_8_8::kPrimitiveId);
    TriggerRecorder* outputs = m_bench.Watch(kit, {0});
    for (const Case& c : cases) {
        m_fake.ClearLog();
        outputs->Clear();
        Open(kit, c.text);
        EXPECT_EQ(m_fake.Calls("CPhidget_open"), c.calls) << c.text;
        // Each open closes first and fires output 0.
        EXPECT_EQ(m_fake.Calls("CPhidget_close").size(), 1u) << c.text;
        EXPECT_EQ(outputs->CountAt(0), 1) << c.text;
        EXPECT_FALSE(kit->R2L_GetBoolean(0, 0)) << c.text;
    }
    // The log now holds only the last row's calls: the handle made by the first open is still in
    // use.
    EXPECT_EQ(m_fake.Calls("CPhidgetInterfaceKit_create").size(), 0u);
}

TEST_F(PhidgetsBase, HandlersAreRegisteredOnceDeviceFirst) {
    CInstPhidgets* kit = Make(CInstPhidgets8_8_8::kPrimitiveId);
    Open(kit);
    Open(kit);
    const std::vector<std::string> log = m_fake.Log();
    // One create and four handler registrations come first, ahead of any open, so that an attach
    // or change reported right after opening finds its handler in place.
    const std::vector<std::string> first(log.begin(), log.begin() + 5);
    EXPECT_EQ(first, (std::vector<std::string>{"CPhidgetInterfaceKit_create()",
                                               "CPhidgetInterfaceKit_set_OnSensorChange_Handler()",
                                               "CPhidgetInterfaceKit_set_OnInputChange_Handler()",
                                               "CPhidget_set_OnDetach_Handler()", "CPhidget_set_OnAttach_Handler()"}));
    EXPECT_EQ(m_fake.Calls("CPhidgetInterfaceKit_create").size(), 1u);
}

TEST_F(PhidgetsBase, BeforeAnyOpenAttachedReadsFalse) {
    CInstPhidgets* kit = Make(CInstPhidgets8_8_8::kPrimitiveId);
    EXPECT_FALSE(m_bench.PullBoolean(kit, 0));
    // Reading the attached state must not create a handle or reach the library in any other way.
    EXPECT_TRUE(m_fake.Log().empty());
    EXPECT_EQ(kit->GetDeviceCategory(), 2);
}

TEST_F(PhidgetsBase, AcceptedDeviceAttachesAndAnotherKindIsClosed) {
    struct Case {
        int deviceId;
        bool attached;
    };
    // The 8/8/8 component accepts ids 69 and 125; 64 is an interface kit too, but one it must
    // refuse.
    for (const Case& c : {Case{69, true}, Case{125, true}, Case{64, false}}) {
        PhidgetsFake fake;
        fake.Add("InterfaceKit", 500, c.deviceId);
        CInstPhidgets* kit = Make(CInstPhidgets8_8_8::kPrimitiveId);
        TriggerRecorder* outputs = m_bench.Watch(kit, {0});
        Attach(kit);
        // One trigger comes from the open and one from the attach, and the refused device causes
        // both as well.
        EXPECT_EQ(outputs->CountAt(0), 2) << c.deviceId;
        EXPECT_EQ(m_bench.PullBoolean(kit, 0), c.attached) << c.deviceId;
        const std::vector<std::string> log = fake.Log();
        const auto id = std::find(log.begin(), log.end(), "CPhidget_getDeviceID()");
        ASSERT_NE(id, log.end());
        // A refused device must be closed by the very next call after its id is read. The end
        // check comes first because the id may be the last entry, which counts as not closed.
        EXPECT_EQ(id + 1 != log.end() && *(id + 1) == "CPhidget_close()", !c.attached) << c.deviceId;
        m_bench.Delete(kit);
    }
}

TEST_F(PhidgetsBase, DetachAndAttachSendLinkedInputsAgain) {
    m_fake.Add("InterfaceKit", 500, 69);
    CInstPhidgets* kit = Make(CInstPhidgets8_8_8::kPrimitiveId);
    // Input pin n drives device output n - 2, so pins 2 and 4 are outputs 0 and 2. Pin 3 is left
    // unlinked, and output 1 must therefore never appear in the log.
    BenchSource* first = m_bench.Feed(kit, 2, ConnectorType::Boolean);
    BenchSource* third = m_bench.Feed(kit, 4, ConnectorType::Boolean);
    first->boolValue = true;
    TriggerRecorder* outputs = m_bench.Watch(kit, {0});
    Attach(kit, "500");
    // A linked input is sent even when it is false: the third source still holds false and gives
    // (2,0).
    EXPECT_EQ(m_fake.Calls("CPhidgetInterfaceKit_setOutputState"),
              (std::vector<std::string>{"CPhidgetInterfaceKit_setOutputState(0,1)",
                                        "CPhidgetInterfaceKit_setOutputState(2,0)"}));
    m_fake.ClearLog();
    m_fake.Detach(500);
    m_fake.Settle();
    EXPECT_FALSE(m_bench.PullBoolean(kit, 0));
    // Changed while the device is away and without a trigger, so the (2,1) expected below proves
    // that attaching pulls the inputs afresh instead of repeating old values.
    third->boolValue = true;
    m_fake.Reattach(500);
    m_fake.Settle();
    EXPECT_TRUE(m_bench.PullBoolean(kit, 0));
    // Open, attach, detach and reattach each fire output 0 once.
    EXPECT_EQ(outputs->CountAt(0), 4);
    // The handle stays open across a detach, so the device comes back without a second open call.
    EXPECT_TRUE(m_fake.Calls("CPhidget_open").empty());
    EXPECT_EQ(m_fake.Calls("CPhidgetInterfaceKit_setOutputState"),
              (std::vector<std::string>{"CPhidgetInterfaceKit_setOutputState(0,1)",
                                        "CPhidgetInterfaceKit_setOutputState(2,1)"}));
}

TEST_F(PhidgetsBase, LinkingAnInputAppliesItButLinkingOpenDoesNot) {
    CInstPhidgets* kit = Make(CInstPhidgets8_8_8::kPrimitiveId);
    // Pin 0 is the open command, and drawing a link to it must not open the device. Pins 1 and 2
    // carry settings, which take effect as soon as they are linked.
    EXPECT_FALSE(kit->TriggerOnLink(0));
    EXPECT_TRUE(kit->TriggerOnLink(1));
    EXPECT_TRUE(kit->TriggerOnLink(2));
}

TEST_F(PhidgetsBase, UnplugClosesAnAttachedDevice) {
    m_fake.Add("InterfaceKit", 500, 69);
    CInstPhidgets* kit = Make(CInstPhidgets8_8_8::kPrimitiveId);
    Attach(kit);
    m_fake.ClearLog();
    kit->OnUnplug();
    EXPECT_FALSE(kit->R2L_GetBoolean(0, 0));
    EXPECT_EQ(m_fake.Calls("CPhidget_close").size(), 1u);
    // Replugging does not reopen the device; it stays closed until the open input is triggered
    // again.
    kit->OnReplug();
    EXPECT_TRUE(m_fake.Calls("CPhidget_open").empty());
}

TEST_F(PhidgetsBase, DestructionClosesAndDeletesTheHandle) {
    CInstPhidgets* kit = Make(CInstPhidgets8_8_8::kPrimitiveId);
    Open(kit);
    m_fake.ClearLog();
    m_bench.Delete(kit);
    // The whole log is compared, so the order counts: the handle is closed before it is deleted.
    // The close is made although no device ever attached.
    EXPECT_EQ(m_fake.Log(), (std::vector<std::string>{"CPhidget_close()", "CPhidget_delete()"}));
}

TEST_F(PhidgetsBase, InitFiresEveryOutput) {
    CInstPhidgets* kit = Make(CInstPhidgets8_8_8::kPrimitiveId);
    TriggerRecorder* outputs = m_bench.Watch(kit, {0, 1, 16});
    kit->OnInit();
    // Pins() gives positions in the watched list, not component pins: output 16 is the third one
    // watched and is reported as 2.
    EXPECT_EQ(outputs->Pins(), (std::vector<int>{0, 1, 2}));
    // Outputs 0 and 1 must fire under different trigger ids, not share a single one.
    EXPECT_NE(outputs->Ids()[0], outputs->Ids()[1]);
}

}  // namespace
