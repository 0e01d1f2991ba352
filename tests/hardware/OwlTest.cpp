// The OWL component against the fake Mono run time and its scripted bridge:
// start, connection test, reply parsing, a throwing bridge, a missing bridge,
// and the generated-code fault guard after the run time started.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <sstream>
#include <string>
#include <vector>

#include "VendorFakes.h"
#include "catalogue/ConnectorTypes.h"
#include "components/bench/ComponentBench.h"
#include "components/hardware/InstOWL.h"
#include "platform/exec/ExecutableBuffer.h"
#include "platform/exec/FaultGuard.h"
#include "platform/win/Diagnostics.h"
#include "support/TemporaryHome.h"

namespace {

// Checks a CInstOWL on a ComponentBench while its library settings lead to one fake library. SetUp
// writes the settings and a default reply before it creates the component, then feeds the selector
// and records outputs 0 to 4. A test scripts the next answer through setReply or the fake's
// control values, triggers an input and reads the outputs back: input 0 starts the bridge, input 1
// queries it. The fake's call log shows what reached the run time.
class Owl : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string fake = FakeLibraryPath("tkfake_monosgen");
        // Three settings get the same file, so calls made through them land in one log and obey
        // one set of control values.
        for (const char* value : {"OwlHost", "OwlApi", "TenxHid"})
            SetDeviceLibrarySetting(value, fake);
        SetDeviceLibrarySetting("OwlAssembly", m_home.Root().string());
        setReply = m_fake.Get<void (*)(const char*)>("tkfake_monosgen_set_reply");
        setReply("0");
        owl = bench.Create<CInstOWL>(CInstOWL::kPrimitiveId);
        selector = bench.Feed(owl, 2, ConnectorType::Int);
        outputs = bench.Watch(owl, {0, 1, 2, 3, 4});
    }
    void Trigger(int pin) {
        outputs->Clear();
        owl->L2R_TriggerId(bench.NewTriggerId(), pin);
    }
    std::string Status() { return owl->R2L_GetString(0, 1).Bytes(); }
    // Returns a copy, so a later query cannot change a result already taken. The component must
    // answer with an array even before the start.
    std::vector<int32_t> Ids() { return *owl->R2L_GetIntArray(0, 2); }
    std::vector<float> Values() { return *owl->R2L_GetFloatArray(0, 3); }
    // Matches whole log lines, so a call logged with arguments must be given with them, as in
    // jit_init(Tessark,v4.0.30319).
    int Count(const std::string& call) {
        std::istringstream in(m_fake.control->callLog());
        int n = 0;
        for (std::string line; std::getline(in, line);)
            n += line == call ? 1 : 0;
        return n;
    }

    TemporaryHome m_home;
    FakeHandle m_fake{"tkfake_monosgen"};
    void (*setReply)(const char*) = nullptr;
    ComponentBench bench;
    CInstOWL* owl = nullptr;
    BenchSource* selector = nullptr;
    TriggerRecorder* outputs = nullptr;
};

TEST_F(Owl, QueryBeforeStartReportsNotStarted) {
    Trigger(1);
    EXPECT_FALSE(owl->R2L_GetBoolean(0, 0));
    EXPECT_EQ(Status(), "Not Started");
    EXPECT_TRUE(Ids().empty());
    // Output 0 stays silent because the connected flag was false and still is; the other outputs
    // trigger even though nothing was read.
    EXPECT_EQ(outputs->Pins(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(Count("jit_init(Tessark,v4.0.30319)"), 0);
}

TEST_F(Owl, RepliesBecomeIdsValuesAndASelection) {
    Trigger(0);
    EXPECT_EQ(Status(), "Started");
    EXPECT_EQ(outputs->Pins(), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(Count("assembly_open(" + (m_home.Root() / "theowl.dll").string() + ")"), 1);
    // selected is the value whose id equals selector. Selector 0 takes the first value, and an id
    // that is not in the reply gives 0.
    struct Case {
        const char* reply;
        int selector;
        std::vector<int32_t> ids;
        std::vector<float> values;
        float selected;
        const char* status;
    };
    // A reply is a count followed by id,value pairs: in 2,7,1.5,9,-3 the pairs are 7 with 1.5 and
    // 9 with -3. The count is only an upper bound, so 3,7,1.5 gives one pair. An empty part shifts
    // the numbers: the pairs become empty with 7 and 1.5 with 9, read as ids 0 and 1, and the
    // count of 2 leaves -3 unread. A count of -4 gives no pairs yet still reports data read,
    // unlike 0 or an empty reply.
    const Case cases[] = {
        {"2,7,1.5,9,-3", 9, {7, 9}, {1.5f, -3.0f}, -3.0f, "Connected - Data read successfully"},
        {"2,7,1.5,9,-3", 0, {7, 9}, {1.5f, -3.0f}, 1.5f, "Connected - Data read successfully"},
        {"2,7,1.5,9,-3", 4, {7, 9}, {1.5f, -3.0f}, 0.0f, "Connected - Data read successfully"},
        {"3,7,1.5", 0, {7}, {1.5f}, 1.5f, "Connected - Data read successfully"},
        {"0", 0, {}, {}, 0.0f, "Connected - Waiting for OWL data"},
        {"", 0, {}, {}, 0.0f, "Connected - Waiting for OWL data"},
        {" 2 \r 7 , 1.5\n9,-3 \r\n", 9, {7, 9}, {1.5f, -3.0f}, -3.0f, "Connected - Data read successfully"},
        // A line break after a comma is a separator of its own: an empty part.
        {"2,\n7,1.5,9,-3", 1, {0, 1}, {7.0f, 9.0f}, 9.0f, "Connected - Data read successfully"},
        {"2147483647,1,2", 1, {1}, {2.0f}, 2.0f, "Connected - Data read successfully"},
        {"-4,1,2", 0, {}, {}, 0.0f, "Connected - Data read successfully"},
    };
    for (const Case& c : cases) {
        setReply(c.reply);
        selector->intValue = c.selector;
        Trigger(1);
        EXPECT_EQ(Ids(), c.ids) << c.reply;
        EXPECT_EQ(Values(), c.values) << c.reply;
        EXPECT_EQ(owl->R2L_GetFloat(0, 4), c.selected) << c.reply;
        EXPECT_EQ(Status(), c.status) << c.reply;
    }
}

TEST(OwlReply, PairsAreBoundedByWhatIsPresentAndByTheLimit) {
    // The count promises 100000 pairs, 70000 are present, and the result stops at the smallest
    // bound, 65536. Id 5 lies inside that part, so its value 1 is selected.
    std::string reply = "100000";
    for (int i = 0; i < 70000; ++i)
        reply += "," + std::to_string(i) + ",1";
    std::vector<int32_t> ids;
    std::vector<float> values;
    float selected = 0;
    ParseOwlReply(reply, 5, ids, values, selected);
    EXPECT_EQ(ids.size(), 65536u);
    EXPECT_EQ(values.size(), 65536u);
    EXPECT_EQ(selected, 1.0f);
    // Numbers beyond the float range become infinities and keep their pair. The same vectors are
    // passed again, so a size of 2 also shows that the 65536 old entries were replaced.
    ParseOwlReply("2,1,1e400,2,-1e400", 2, ids, values, selected);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_TRUE(std::isinf(values[0]));
    EXPECT_TRUE(std::isinf(selected));
}

TEST_F(Owl, ConnectedFlagTriggersOnlyWhenItChanges) {
    Trigger(0);
    Trigger(1);
    EXPECT_TRUE(owl->R2L_GetBoolean(0, 0));
    EXPECT_EQ(outputs->Pins(), (std::vector<int>{0, 1, 2, 3, 4}));
    // A trigger on the selector input leaves the connection as it was, so output 0 stays quiet.
    Trigger(2);
    EXPECT_EQ(outputs->Pins(), (std::vector<int>{1, 2, 3, 4}));
    // Not available any more: the flag falls and output 0 tells.
    m_fake.control->setValue("available", 0);
    Trigger(1);
    EXPECT_FALSE(owl->R2L_GetBoolean(0, 0));
    EXPECT_EQ(Status(), "Not Connected");
    EXPECT_EQ(outputs->Pins(), (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(Owl, AThrowingBridgeIsDroppedAndTheNextQueryMakesANewOne) {
    Trigger(0);
    Trigger(1);
    ASSERT_TRUE(owl->R2L_GetBoolean(0, 0));
    // Empties the call log, so the counts below leave out the first start and query.
    m_fake.control->reset();
    m_fake.control->setValue("throw_query", 1);
    setReply("1,5,2");
    Trigger(1);
    EXPECT_EQ(Status(), "Not Connected");
    EXPECT_TRUE(Ids().empty());
    EXPECT_EQ(Count("gchandle_free"), 1);
    EXPECT_FALSE(owl->Bridge().HasBridge());
    m_fake.control->setValue("throw_query", 0);
    Trigger(1);
    // No start trigger came in between: the query itself builds the replacement.
    EXPECT_EQ(Count("object_new"), 1);
    EXPECT_EQ(Ids(), std::vector<int32_t>{5});
    EXPECT_EQ(Count("jit_init(Tessark,v4.0.30319)"), 0);  // the run time started once
    // Start again clears everything before init; an init that answers text is not 1.
    m_fake.control->setValue("init_text", 1);
    Trigger(0);
    EXPECT_EQ(Status(), "Not Started");
    EXPECT_TRUE(Ids().empty());
    EXPECT_FALSE(owl->R2L_GetBoolean(0, 0));
}

TEST_F(Owl, AMissingBridgeSaysSoInTheStatusAndAMessage) {
    DiagnosticsCapture capture;
    m_fake.control->setValue("no_bridge", 1);
    Trigger(0);
    EXPECT_NE(Status().find("could not be created"), std::string::npos);
    int boxes = 0;
    for (const DiagnosticsRecord& record : capture.Records())
        boxes += record.kind == DiagnosticsRecord::Kind::MessageBox ? 1 : 0;
    EXPECT_EQ(boxes, 1);
    EXPECT_FALSE(owl->Bridge().HasBridge());
}

struct FaultingCode {
    const ExecutableBuffer* code;
};

void RunFaultingCode(void* context) {
    const auto* run = static_cast<const FaultingCode*>(context);
    // The buffer's start is passed twice, first as the entry point and then, with the size, as the
    // range of generated code.
    CallGuardedCode(run->code->Data(), 0, nullptr, run->code->Data(), run->code->Size());
}

void RunNothing(void*) {}

// The run time installs its own SIGSEGV handler (the fake's ends the
// process); generated code that faults afterwards still comes back to the guard.
TEST_F(Owl, GeneratedCodeFaultsAreStillCaughtAfterTheRunTimeStarted) {
    CodeFaultRecord first;
    // Uses the guard once before the start, so the run time installs its handler after the guard
    // has already run.
    EXPECT_TRUE(RunGuardedBlock(&RunNothing, nullptr, first));
    Trigger(0);
    ASSERT_EQ(Status(), "Started");
    // mov rax, 16; mov dword [rax], 1; ret
    const unsigned char bytes[] = {0x48, 0xC7, 0xC0, 0x10, 0, 0, 0, 0xC7, 0x00, 0x01, 0, 0, 0, 0xC3};
    ExecutableBuffer code(64);
    ASSERT_TRUE(code.Append(bytes, sizeof bytes));
    code.Seal();
    FaultingCode run{&code};
    CodeFaultRecord record;
    int signal = 0;
    // The code stores to address 16, in the lowest page, which Linux does not map for ordinary
    // processes. A false result with SIGSEGV means the guard got the fault and control came back
    // here.
    EXPECT_FALSE(RunGuardedBlock(&RunFaultingCode, &run, record, &signal));
    EXPECT_EQ(signal, SIGSEGV);
}

TEST(OwlMissing, WithoutTheLibrariesNothingStartsAndTheMessageShowsOnce) {
    TemporaryHome home;
    DiagnosticsCapture capture;
    SetDeviceLibrarySetting("OwlHost", (home.Root() / "libmonosgen-2.0.so.1").string());
    ComponentBench bench;
    auto* owl = bench.Create<CInstOWL>(CInstOWL::kPrimitiveId);
    owl->L2R_TriggerId(bench.NewTriggerId(), 0);
    // The second start fails like the first but adds no message box: the count below stays 1.
    owl->L2R_TriggerId(bench.NewTriggerId(), 0);
    owl->L2R_TriggerId(bench.NewTriggerId(), 1);
    EXPECT_EQ(owl->R2L_GetString(0, 1).Bytes(), "Not Started");
    int boxes = 0;
    for (const DiagnosticsRecord& record : capture.Records())
        boxes += record.kind == DiagnosticsRecord::Kind::MessageBox ? 1 : 0;
    EXPECT_EQ(boxes, 1);
}

}  // namespace
