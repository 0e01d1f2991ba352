// The hosted run modes with a fake hosting side: the hosted-mode output
// rendered in host blocks of any length, its code text, and the controller's
// talk with the host over code 12.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asm/listing/CodeListing.h"
#include "components/midi/InstFPOut.h"
#include "core/Link.h"
#include "base/RunMode.h"
#include "editor/MultiLineEditor.h"
#include "stream/code/InstStreamCode.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/stream/StreamRig.h"

namespace {

using Floats = std::vector<float>;
using streamtest::Rig;

// Checks that the hosted output renders the same samples whatever block length is asked for, and
// that a controller reports its name and value through a callback and takes its index from the
// reply. HostedRoad links a counting DSP code to the output, so a sample's value gives away its
// position, and Render pulls blocks through the engine's ProcessHosted. FakeHost sits behind the
// controller's callback and logs what arrives. The run mode is shared by the whole process: it
// goes to 3 before the components are created and back to 0 at the end.
constexpr int kHostedOutput = 487;
constexpr int kHostedController = 538;
constexpr int kDspCode = 154;

// A DSP code component counting samples into both hosted-mode inputs.
struct HostedRoad {
    // Code outputs 1 and 2 feed hosted inputs 0 and 1. With linkRight false, input 1 has no link
    // and `right` stays null. The streams are regenerated last, once text and links are in place.
    explicit HostedRoad(bool linkRight = true) {
        RunMode.store(3);
        output = dynamic_cast<CInstFPOut*>(rig.Create(kHostedOutput));
        code = dynamic_cast<CInstStreamCode*>(rig.Create(kDspCode));
        CMultiLineStateData state;
        // n is raised before it is written, so frame 0 carries 1 on the left, and frame 39999
        // carries 40000 on the left and -40000 on the right.
        state.text = "streamout a; streamout b; float n; n = n + 1; a = n; b = 0 - n;";
        code->SetData(&state);
        left = rig.Top()->LinkInsts(code, output, 1, 0);
        if (linkRight)
            right = rig.Top()->LinkInsts(code, output, 2, 1);
        rig.m_engine.RegenerateStreams(false);
    }
    // This body runs before the members are destroyed, so the rig is torn down with the run mode
    // already at 0.
    ~HostedRoad() { RunMode.store(0); }

    // The fake hosting side: frames in host blocks of `block`.
    void Render(Floats& l, Floats& r, int block) {
        // The last block is cut to what is left: 40000 frames in blocks of 8193 give four full
        // blocks and one of 7228. `block` has to be above 0 or the loop would not advance.
        for (size_t first = 0; first < l.size(); first += static_cast<size_t>(block)) {
            const int count = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), l.size() - first));
            rig.m_engine.ProcessHosted(l.data() + first, r.data() + first, count);
        }
    }

    Rig rig;
    CInstFPOut* output = nullptr;
    CInstStreamCode* code = nullptr;
    CLink* left = nullptr;
    CLink* right = nullptr;
};

}  // namespace

// Exact float comparison works because whole numbers up to 40000 have an exact float value. A
// dropped, repeated or swapped frame would break the count.
TEST(HostedOutput, AnyHostBlockEqualsSmallBlocks) {
    constexpr size_t kFrames = 40000;
    Floats expectedLeft(kFrames), expectedRight(kFrames);
    {
        HostedRoad road;
        ASSERT_TRUE(road.output->IsProgramReady());
        EXPECT_EQ(road.rig.m_engine.GetActiveOutputProcessing(), road.output);
        road.Render(expectedLeft, expectedRight, 64);
    }
    EXPECT_EQ(expectedLeft[0], 1.0f);
    EXPECT_EQ(expectedLeft[kFrames - 1], static_cast<float>(kFrames));
    EXPECT_EQ(expectedRight[kFrames - 1], -static_cast<float>(kFrames));
    // Each length gets a new road, because the count in the DSP code runs on from one Render to
    // the next.
    for (int block : {1, 8192, 8193, 20000}) {
        SCOPED_TRACE(block);
        HostedRoad road;
        // Filled with 7 so that a frame the engine did not write shows up; 7 is the right value at
        // left frame 6 and nowhere else.
        Floats l(kFrames, 7.0f), r(kFrames, 7.0f);
        road.Render(l, r, block);
        EXPECT_EQ(l, expectedLeft);
        EXPECT_EQ(r, expectedRight);
    }
}

// An input without a value leaves its buffer silent from the next block on.
TEST(HostedOutput, UnlinkedInputGivesSilence) {
    HostedRoad road;
    Floats l(100), r(100);
    road.Render(l, r, 100);
    EXPECT_EQ(r[99], -100.0f);
    // The link is detached and deleted first; the regenerated code then finds input 1 without a
    // value.
    road.right->Detach(true);
    delete road.right;
    road.rig.m_engine.RegenerateStreams(false);
    road.Render(l, r, 100);
    // Left is just checked for sound, so the test does not depend on whether the count starts
    // again after regenerating.
    EXPECT_NE(l[99], 0.0f);
    EXPECT_EQ(r, Floats(100, 0.0f));
}

TEST(HostedOutput, CodeText) {
    HostedRoad road(false);
    const CString text = road.output->R2L_GetString(road.rig.m_engine.m_triggerId.load() + 1, 0);
    const std::string s(text);
    // rfind from position 0 matches a prefix only. An input without a link prints -1, which must
    // hold for in1 and not for in0.
    EXPECT_EQ(s.rfind("in0=", 0), 0u) << s;
    EXPECT_EQ(s.find("in0=-1"), std::string::npos);
    EXPECT_NE(s.find("\r\nin1=-1\r\n"), std::string::npos);
    const ExecutableBuffer& init = road.output->GetInitCode();
    const ExecutableBuffer& sample = road.output->GetSampleCode();
    // The expected text comes from the same buffers through the same formatter, so the comparison
    // is about headings, order and which buffer goes where, and nothing may follow the second
    // listing.
    const CString listings =
        CString("\r\n***** Init ***** \r\n") + FormatCodeListing(init.Data(), static_cast<int32_t>(init.Size()), 0, 400) +
        "\r\n***** Sample Rate ***** \r\n" +
        FormatCodeListing(sample.Data(), static_cast<int32_t>(sample.Size()), 0, 400);
    const size_t at = s.find("\r\n***** Init");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(s.substr(at), std::string(listings));
    EXPECT_EQ(s.find("error"), std::string::npos);
}

// A relink with an id already handled, or while a change is open, does nothing.
TEST(HostedOutput, Relinks) {
    // The address of the sample code shows whether a rebuild took place. The repeated id and the
    // open change must both leave it alone; using id + 2 at the end makes the last step hold
    // whether or not the refused call noted id + 1.
    HostedRoad road;
    const uint32_t id = road.rig.m_engine.m_triggerId.load() + 100;
    road.output->L2R_ReLink(id, 0);
    const uint8_t* code = road.output->GetSampleCode().Data();
    road.output->L2R_ReLink(id, 0);
    EXPECT_EQ(road.output->GetSampleCode().Data(), code);
    road.rig.m_engine.BeginChange(true, false, false);
    road.output->L2R_ReLink(id + 1, 0);
    EXPECT_EQ(road.output->GetSampleCode().Data(), code);
    road.rig.m_engine.EndChange(false, false, false);
    road.output->L2R_ReLink(id + 2, 0);
    EXPECT_NE(road.output->GetSampleCode().Data(), code);
}

TEST(HostedOutput, RegistersWithTheEngine) {
    HostedRoad road;
    CSynth& engine = road.rig.m_engine;
    EXPECT_EQ(engine.m_fpOut, static_cast<IHostedAudioOutput*>(road.output));
    EXPECT_TRUE(engine.IsAudioActive());
    road.output->Unplug();
    EXPECT_EQ(engine.m_fpOut, nullptr);
    road.output->Replug();
    EXPECT_EQ(engine.m_fpOut, static_cast<IHostedAudioOutput*>(road.output));
}

// ---------------------------------------------------------------------------
// Controller

namespace {

// The fake host's side of code 12: it logs the four texts and may rewrite
// the fourth.
struct FakeHost {
    std::vector<std::vector<std::string>> calls;
    const char* answer = nullptr;
    static intptr_t Callback(void* context, int code, intptr_t argument) {
        auto* host = static_cast<FakeHost*>(context);
        if (code != CInstFPController::kControllerCode)
            return 0;
        // The integer argument is the address of four texts: previous name, current name, value
        // and index. They are copied into the log before the answer overwrites the fourth, so the
        // log holds what the controller sent.
        auto* texts = reinterpret_cast<CString*>(argument);
        host->calls.push_back({std::string(texts[0]), std::string(texts[1]), std::string(texts[2]),
                               std::string(texts[3])});
        if (host->answer != nullptr)
            texts[3] = host->answer;
        return 0;
    }
};

}  // namespace

TEST(HostedController, TellsTheHost) {
    RunMode.store(3);
    ComponentBench bench;
    FakeHost host;
    bench.Engine().m_hostedCallback = &FakeHost::Callback;
    bench.Engine().m_hostedContext = &host;
    auto* controller = bench.CreateAsLoaded<CInstFPController>(kHostedController);
    BenchSource* name = bench.Feed(controller, 0, ConnectorType::String);
    BenchSource* value = bench.Feed(controller, 1, ConnectorType::Float);
    name->stringValue = "Cutoff";
    value->floatValue = 0.5f;
    host.answer = "7";
    // The first report has an empty previous name and index -1; the answer "7" then becomes the
    // index.
    bench.RunPendingInits();
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0], (std::vector<std::string>{"", "Cutoff", "0.500000", "-1"}));
    EXPECT_EQ(controller->GetHostIndex(), 7);

    // With no answer the fourth text comes back as sent, so index 7 survives the next two calls.
    host.answer = nullptr;
    value->floatValue = 0.25f;
    value->Fire();
    name->stringValue = "Drive";
    name->Fire();
    EXPECT_EQ(host.calls[1], (std::vector<std::string>{"Cutoff", "Cutoff", "0.250000", "7"}));
    EXPECT_EQ(host.calls[2], (std::vector<std::string>{"Cutoff", "Drive", "0.250000", "7"}));
    // The index is saved as four bytes, lowest first: 7 gives 7, 0, 0, 0 and -1 gives four times
    // 0xFF.
    EXPECT_EQ(bench.SaveData(controller), (std::vector<uint8_t>{7, 0, 0, 0}));

    // A host that answers -1 takes the name away.
    host.answer = "-1";
    value->Fire();
    EXPECT_EQ(controller->GetHostIndex(), -1);
    EXPECT_EQ(controller->GetName(), "");
    EXPECT_EQ(bench.SaveData(controller), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    controller->Unplug();
    EXPECT_EQ(host.calls.back()[1], "");

    // Without a callback nothing changes.
    bench.Engine().m_hostedCallback = nullptr;
    // Were the callback still reached, the index would turn to 3.
    host.answer = "3";
    const size_t calls = host.calls.size();
    value->Fire();
    EXPECT_EQ(host.calls.size(), calls);
    EXPECT_EQ(controller->GetHostIndex(), -1);
    RunMode.store(0);
}
