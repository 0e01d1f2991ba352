// Poly end points driven by a test start point: the folds, lane set-up,
// layout of several end points, process limits and the counter's wrap.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "stream/PolyReductions.h"
#include "stream/code/InstStreamCode.h"
#include "tests/stream/PolyRig.h"

namespace {

using namespace polytest;
namespace Offset = DataMemoryOffset;

// A maximum or minimum that meets no active lane keeps its start value, minus infinity for the
// maximum and plus infinity for the minimum. Any real lane value replaces it.
constexpr float kInf = std::numeric_limits<float>::infinity();

// Every lane of v, the section's output, set by the test.
const char* const kValueKey = "polytest:value";
// The text does not read in0, so the link from the start point only places the section in the
// voices' chain. What comes out is whatever the test last wrote to v in that process.
const char* const kValueText = "float v=0;movaps xmm0,v;movaps out0,xmm0;";

// An Int output whose value the test sets.
class EndPointIntSource : public CInst {
public:
    // The pin is built by hand and owned by m_outputs. Its type has to be set here for the source
    // to be linked as an Int output.
    explicit EndPointIntSource(int32_t value) : CInst(0, nullptr, nullptr, 0, 0), m_value(value) {
        auto pin = std::make_unique<CConnectorOut>(this, 0, 0, 0);
        pin->SetType(ConnectorType::Int);
        m_outputs.push_back(std::move(pin));
    }
    // The value is handed over on request, whatever the trigger id or pin, so a reader sees it
    // only when it asks.
    int32_t R2L_GetInt(uint32_t, int) override { return m_value; }
    int32_t m_value;
};

// Start point → value section → end point → host output 0.
struct FoldRoad {
    // Links the chain but does not rebuild, so a test can still swap the section's code or link
    // input 1 of the end point. Rebuild has to come before Process, which looks up the offset of
    // v.
    explicit FoldRoad(int id) {
        section = rig.Section(kValueKey, kValueText);
        endPoint = rig.EndPoint(id);
        rig.Link(rig.m_start, 0, section, 0);
        rig.Link(section, 0, endPoint, 0);
        rig.Link(endPoint, 0, rig.HostOutput(), 0);
    }
    // A process with the lanes' values; inactive lanes hold 100.
    CSoundProcess* Process(std::initializer_list<bool> active, float first, float second) {
        // The masks are written directly instead of through StartVoice, so no initialisation
        // touches the lanes. The 100s expose a fold that ignores its mask: lanes 1, 2, 100, 100
        // would then sum to 203 instead of 3.
        CSoundProcess* process = rig.m_start->NewProcess();
        SetMasks(process, active);
        SetLanes(process, section->VarOffset("v"), {first, second, 100.0f, 100.0f});
        return process;
    }
    // Reads the end point's slot in the main program's memory, which holds the fold of the last
    // sample rendered. The host output's buffer carries one value per sample, so the four lanes
    // can only be compared here.
    std::vector<float> Output() {
        const float* lanes = rig.MainLanes(endPoint->GetOutputOffset());
        return {lanes[0], lanes[1], lanes[2], lanes[3]};
    }

    PolyRig rig;
    // Both pointers refer to components made through rig and are valid for as long as it lives.
    TestStream* section = nullptr;
    CInstStreamPolyToMonoBase* endPoint = nullptr;
};

// None attaches no process at all, while NoneActive attaches one whose four masks are clear. The
// two reach the folds differently but must give the same start values.
enum class Voices { None,
                    NoneActive,
                    TwoProcesses };

TEST(PolyFolds, FoldOverTheActiveLanesOfEveryProcess) {
    struct Case {
        const char* name;
        int id;
        Voices voices;
        std::vector<float> expected;
    };
    // The two processes hold 1, 2 and 3, 4 in their active lanes. A plain fold joins all of them
    // and spreads the result: 1 + 2 + 3 + 4 = 10 in each lane. A packed fold joins lane with lane:
    // 1 + 3 = 4 and 2 + 4 = 6, and lanes 2 and 3 keep the start value. Selective passes one
    // process on, the first when nothing is linked to its select input, with 0 in the inactive
    // lanes.
    const Case cases[] = {
        {"sum", kSum, Voices::TwoProcesses, {10, 10, 10, 10}},
        {"packed sum", kPackedSum, Voices::TwoProcesses, {4, 6, 0, 0}},
        {"maximum", kMaximum, Voices::TwoProcesses, {4, 4, 4, 4}},
        {"packed maximum", kPackedMaximum, Voices::TwoProcesses, {3, 4, -kInf, -kInf}},
        {"minimum", kMinimum, Voices::TwoProcesses, {1, 1, 1, 1}},
        {"packed minimum", kPackedMinimum, Voices::TwoProcesses, {1, 2, kInf, kInf}},
        {"hop", kHop, Voices::TwoProcesses, {10, 10, 10, 10}},
        {"packed hop", 1176, Voices::TwoProcesses, {4, 6, 0, 0}},
        {"selective, select unlinked", kSelective, Voices::TwoProcesses, {1, 2, 0, 0}},
        {"sum, no lane active", kSum, Voices::NoneActive, {0, 0, 0, 0}},
        {"maximum, no lane active", kMaximum, Voices::NoneActive, {-kInf, -kInf, -kInf, -kInf}},
        {"minimum, no lane active", kMinimum, Voices::NoneActive, {kInf, kInf, kInf, kInf}},
        {"sum, no process", kSum, Voices::None, {0, 0, 0, 0}},
        {"maximum, no process", kMaximum, Voices::None, {-kInf, -kInf, -kInf, -kInf}},
        {"minimum, no process", kMinimum, Voices::None, {kInf, kInf, kInf, kInf}},
        {"selective, no process", kSelective, Voices::None, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, so no process from the case before is still attached.
        FoldRoad road(c.id);
        ASSERT_NE(road.endPoint, nullptr);
        road.rig.Rebuild();
        ASSERT_TRUE(road.rig.IsProgramReady());
        ASSERT_TRUE(road.endPoint->IsCompiled());
        if (c.voices == Voices::TwoProcesses) {
            road.Process({true, true, false, false}, 1, 2);
            road.Process({true, true, false, false}, 3, 4);
        } else if (c.voices == Voices::NoneActive) {
            road.Process({false, false, false, false}, 1, 2);
        }
        // The count is of attached processes, not of active lanes: a process with four clear masks
        // still counts as one.
        EXPECT_EQ(road.endPoint->GetProcessCount(), c.voices == Voices::None ? 0 : c.voices == Voices::NoneActive ? 1
                                                                                                                  : 2);
        // Four samples show that the fold starts afresh on each one. A result carried over between
        // samples would give a sum of 40 here instead of 10.
        road.rig.Render(4);
        EXPECT_EQ(road.Output(), c.expected);
        // Index 3 is the last of the four samples. The host output takes lane 0, infinities
        // included.
        EXPECT_EQ(road.rig.m_out[0][3], c.expected[0]);
    }
}

TEST(PolyFolds, SelectiveRoundsTheSelectInputToAProcessIndex) {
    struct Case {
        const char* key;
        const char* text;
        std::vector<float> expected;
    };
    // 0.4 rounds to 0 and picks the first process, 0.6 rounds to 1 and picks the second. 7 names
    // no attached process, and the output is then 0 in all lanes.
    const Case cases[] = {
        {"polytest:select0.4", "float s=0.4;movaps xmm0,s;movaps out0,xmm0;", {1, 2, 0, 0}},
        {"polytest:select0.6", "float s=0.6;movaps xmm0,s;movaps out0,xmm0;", {3, 4, 0, 0}},
        {"polytest:select7", "float s=7.0;movaps xmm0,s;movaps out0,xmm0;", {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        FoldRoad road(kSelective);
        // The select value comes from a Mono section without inputs, so it does not depend on a
        // voice.
        TestStream* select = road.rig.AddTest({}, {ConnectorType::Mono});
        select->UseCode(c.key, c.text);
        road.rig.Link(select, 0, road.endPoint, 1);
        road.rig.Rebuild();
        // The order of these two calls decides the indices: the process with 1, 2 becomes index 0,
        // the one with 3, 4 index 1.
        road.Process({true, true, false, false}, 1, 2);
        road.Process({true, true, false, false}, 3, 4);
        road.rig.Render(2);
        EXPECT_EQ(road.Output(), c.expected);
    }
}

TEST(PolyFolds, HopMaskIsTheNextPowerOfTwoLessOne) {
    // 5 goes up to 8 and gives 7, while 4 is a power of two already and gives 3. Hops 1 and 2 both
    // give 1, and zero or a negative hop gives 0. The mask is capped at 4095, so 5000 does not
    // reach 8191.
    const std::pair<int32_t, int32_t> cases[] = {{3, 3}, {1, 1}, {0, 0}, {-2, 0}, {2, 1}, {4, 3}, {5, 7}, {4096, 4095}, {5000, 4095}};
    for (const auto& [hop, mask] : cases)
        EXPECT_EQ(CInstStreamPolyToMonoHop::HopMaskFor(hop), mask) << hop;
}

TEST(PolyFolds, HopRunsTheSectionOnlyWhenTheCounterMeetsTheMask) {
    FoldRoad road(kHop);
    // The section counts its own runs: n grows by 1 each time the code is executed, so the output
    // tells how often that was. The code is replaced before Rebuild, which compiles it.
    road.section->UseCode("polytest:count", "float n=0;float one=1.0;movaps xmm0,n;addps xmm0,one;movaps n,xmm0;movaps out0,xmm0;");
    EndPointIntSource* hop = road.rig.Add(new EndPointIntSource(3));
    road.rig.Link(hop, 0, road.endPoint, 1);
    // The trigger on input 1 makes the end point fetch the hop from the linked source. The mask is
    // therefore already 3 before the rebuild.
    road.endPoint->L2R_TriggerId(road.endPoint->NewTriggerId(), 1);
    auto* hopper = dynamic_cast<CInstStreamPolyToMonoHop*>(road.endPoint);
    ASSERT_NE(hopper, nullptr);
    EXPECT_EQ(hopper->GetHopMask(), 3);
    road.rig.Rebuild();
    // Only lane 0 is started. The count runs in all four lanes, and with more of them active the
    // sum would be a multiple of the number of runs.
    road.rig.m_start->StartVoice(road.rig.m_start->NewProcess(), 0, 60, 100);
    road.rig.Render(12);
    // With mask 3 the section runs at samples 0, 4 and 8, and the end point repeats its last
    // result in between.
    const std::vector<float> expected = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3};
    EXPECT_EQ(road.rig.m_out[0], expected);
}

// ---------------------------------------------------------------------------
// Lanes.

TEST(PolyLanes, StartingAVoiceReinitialisesItsLaneOnly) {
    PolyRig rig;
    // The stage0 part puts 7 into state when a voice starts, the stage2 part adds 1 per sample.
    // Both write whole registers, so keeping the other lanes intact is up to the code that starts
    // the voice.
    TestStream* section = rig.Section(
        "polytest:state",
        "float state=0;float seed=7.0;float one=1.0;stage0;movaps xmm0,seed;movaps state,xmm0;stage2;movaps "
        "xmm0,state;addps xmm0,one;movaps state,xmm0;movaps out0,xmm0;");
    CInstStreamPolyToMonoBase* endPoint = rig.EndPoint(kSum);
    rig.Link(rig.m_start, 0, section, 0);
    rig.Link(section, 0, endPoint, 0);
    rig.Link(endPoint, 0, rig.HostOutput(), 0);
    rig.Rebuild();
    CSoundProcess* process = rig.m_start->NewProcess();
    for (int lane = 0; lane < 4; ++lane)
        rig.m_start->StartVoice(process, lane, 60, 100);
    const int32_t state = section->VarOffset("state");
    // No sample has been rendered yet: StartVoice itself runs the initialisation.
    EXPECT_EQ(std::vector<float>(process->FloatLanes(state), process->FloatLanes(state) + 4),
              (std::vector<float>{7, 7, 7, 7}));
    rig.Render(5);
    // Five samples have taken each lane from 7 to 12. Different values per lane now make it
    // visible which of them the next start overwrites.
    SetLanes(process, state, {12, 13, 14, 15});
    rig.HostOutput()->SetSampleCounter(5000);
    rig.m_start->StartVoice(process, 2, 64, 90);
    // Lane 2 is back at its seed of 7, its neighbours keep 12, 13 and 15.
    EXPECT_EQ(std::vector<float>(process->FloatLanes(state), process->FloatLanes(state) + 4),
              (std::vector<float>{12, 13, 7, 15}));
    // The sample position behaves differently from the section's state: starting lane 2 sets it to
    // the output's counter in all four lanes.
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_EQ(process->IntLanes(Offset::kSamplePosition)[lane], 5000) << lane;
}

TEST(PolyLanes, PerVoiceValuesComeFromTheProcessLane) {
    struct Case {
        short note;
        float frequency;
    };
    // The frequency slot holds the note's frequency divided by half the sample rate, here 24000.
    // Notes outside 0 to 127 have no table entry and give 0.
    const Case cases[] = {
        {69, static_cast<float>(440.0 / 24000.0)},
        {81, static_cast<float>(880.0 / 24000.0)},
        {57, static_cast<float>(220.0 / 24000.0)},
        {0, static_cast<float>(GetMidiNoteFrequencies()[0] / 24000.0)},
        {-1, 0.0f},
        {128, 0.0f},
        {300, 0.0f},
    };
    PolyRig rig;
    TestStream* section = rig.Section("polytest:through", "movaps xmm0,in0;movaps out0,xmm0;");
    CInstStreamPolyToMonoBase* endPoint = rig.EndPoint(kSum);
    rig.Link(rig.m_start, 0, section, 0);
    rig.Link(section, 0, endPoint, 0);
    rig.Link(endPoint, 0, rig.HostOutput(), 0);
    rig.Rebuild();
    const PolyInitRecord& record = endPoint->GetInitRecord();
    // The offset is used to index the process memory below, so a record without a frequency slot
    // has to end the test here.
    ASSERT_NE(record.frequencyOffset, -1);
    CSoundProcess* process = rig.m_start->NewProcess();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        // The same lane is started again for each case without being stopped, so each start has to
        // replace the values of the one before.
        rig.m_start->StartVoice(process, 1, c.note, 100);
        EXPECT_EQ(Lane(process, record.frequencyOffset, 1), c.frequency);
        // The note slot keeps the number as given, even for -1 or 300, where the frequency is 0.
        EXPECT_EQ(Lane(process, record.noteOffset, 1), static_cast<float>(c.note));
        EXPECT_EQ(Lane(process, record.velocityOffset, 1), 100.0f / 127.0f);
    }
    // Three notes an octave apart pin the table: 57, 69 and 81 must be exactly 220, 440 and 880.
    EXPECT_EQ(GetMidiNoteFrequencies()[69], 440.0f);
    EXPECT_EQ(GetMidiNoteFrequencies()[81], 880.0f);
    EXPECT_EQ(GetMidiNoteFrequencies()[57], 220.0f);
    // The section passes the frequency slot through: lane 1 alone is active.
    rig.m_start->StartVoice(process, 1, 69, 100);
    // The loop left note 300 with frequency 0 in the lane, hence the new start with 69 before
    // rendering.
    rig.Render(2);
    EXPECT_EQ(rig.m_out[0][1], static_cast<float>(440.0 / 24000.0));
}

// A note held while the host stops, changes the rate and starts again
// (effMainsChanged 0, effSetSampleRate, effMainsChanged 1 end in
// SetSampleRate) sounds at the pitch of the same note started at the new rate.
TEST(HeldVoices, AVoiceHeldAcrossARateChangeTakesTheNewRate) {
    struct Case {
        int32_t from;
        int32_t to;
    };
    // One change goes up and one goes down. From 22050 to 96000 the divisor grows from 11025 to
    // 48000, so the value held in the slot has to shrink by the same ratio.
    for (const Case c : {Case{22050, 96000}, Case{96000, 44100}}) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        PolyRig rig;
        TestStream* section = rig.Section("polytest:through", "movaps xmm0,in0;movaps out0,xmm0;");
        CInstStreamPolyToMonoBase* endPoint = rig.EndPoint(kSum);
        rig.Link(rig.m_start, 0, section, 0);
        rig.Link(section, 0, endPoint, 0);
        rig.Link(endPoint, 0, rig.HostOutput(), 0);
        // The first rate is set before the rebuild and before the voice starts, so the held voice
        // begins with a value that belongs to the old rate.
        rig.m_engine.SetSampleRate(c.from, false);
        rig.Rebuild();
        const PolyInitRecord& record = endPoint->GetInitRecord();
        ASSERT_NE(record.frequencyOffset, -1);
        CSoundProcess* held = rig.m_start->NewProcess();
        rig.m_start->StartVoice(held, 1, 60, 100);
        EXPECT_EQ(Lane(held, record.frequencyOffset, 1), GetMidiNoteFrequency(60) / (c.from / 2.0f));

        // Neither Rebuild nor StartVoice is called for the held voice after this. The rate change
        // alone has to rewrite its slot.
        rig.m_engine.SetSampleRate(c.to, false);
        CSoundProcess* fresh = rig.m_start->NewProcess();
        // The reference voice sits in another process and another lane, so it cannot overwrite the
        // held one.
        rig.m_start->StartVoice(fresh, 2, 60, 100);
        const float atNewRate = Lane(fresh, record.frequencyOffset, 2);
        EXPECT_EQ(atNewRate, static_cast<float>(GetMidiNoteFrequency(60) / (c.to / 2.0)));
        EXPECT_EQ(Lane(held, record.frequencyOffset, 1), atNewRate);
        // And it is what sounds: the section passes the slot through.
        SetMasks(fresh, {false, false, false, false});
        // With the masks of the fresh process clear, the sum contains the held lane alone.
        // Otherwise the output would be twice the expected value.
        rig.Render(2);
        EXPECT_EQ(rig.m_out[0][1], atNewRate);
    }
}

TEST(PolySizeReport, NoCompiledYetThenTheSizes) {
    PolyRig rig;
    TestStream* section = rig.Section("polytest:through", "movaps xmm0,in0;movaps out0,xmm0;");
    CInstStreamPolyToMonoBase* endPoint = rig.EndPoint(kSum);
    // Asked before the first rebuild, the end point has no program to measure and answers with a
    // fixed text.
    EXPECT_EQ(endPoint->R2L_GetString(endPoint->NewTriggerId(), 1), CString("No compiled yet"));
    rig.Link(rig.m_start, 0, section, 0);
    rig.Link(section, 0, endPoint, 0);
    rig.Link(endPoint, 0, rig.HostOutput(), 0);
    rig.Rebuild();
    const std::string report = endPoint->R2L_GetString(endPoint->NewTriggerId(), 1).GetString();
    const std::string head = "Data Size=" + std::to_string(endPoint->GetDataSize()) +
                             "\r\nInit Code Size=" + std::to_string(endPoint->GetInitCodeSize()) +
                             "\r\nCode Size=" + std::to_string(endPoint->GetSampleCodeSize()) + "\r\n";
    // Only the head is compared; what follows the three sizes is left open.
    EXPECT_EQ(report.substr(0, head.size()), head);
    EXPECT_GT(endPoint->GetSampleCodeSize(), endPoint->GetInitCodeSize());
    // Two slots of 16 bytes are the least this chain needs, one for the start point's output and
    // one for the section's.
    EXPECT_GE(endPoint->GetDataSize(), DataMemoryOffset::kFirstVariable + 32);
}

// ---------------------------------------------------------------------------
// Layout of several end points.

struct Range {
    // A block of bytes from first up to but not including first + size, measured from the start of
    // the process memory.
    int32_t first;
    int32_t size;
};

// The slots and own variables a section component holds in the voices' memory.
void CollectRanges(TestStream* component, std::vector<Range>& ranges) {
    // An output slot is four floats, one per lane, hence 16 bytes.
    for (int32_t offset : component->GetOutputOffsets())
        ranges.push_back({offset, 16});
    for (const auto& var : component->GetImage()->GetVars()) {
        const CString name = var->GetName();
        // Pins also appear among the image's variables, but outputs are counted above and an input
        // shares the slot of the component feeding it, so counting them would report false
        // overlaps. An own variable whose name begins with in or out is skipped too, so the test
        // sections avoid such names.
        if (name.Left(2) != "in" && name.Left(3) != "out")
            ranges.push_back({var->GetDataOffset(), var->GetByteSize()});
    }
}

TEST(PolyLayout, TwoEndPointsOnOneStartPointNeverShareBytes) {
    for (bool shared : {true, false}) {
        SCOPED_TRACE(shared ? "one shared section" : "two sections");
        PolyRig rig;
        const int second = rig.AddOutputChannel();
        // ph grows by 0.25 per sample and is kept in the voice's memory, so a section that ran
        // twice per sample or shared its bytes with another would show in the output. The 60 and
        // 64 in the expected values come from output 1 of the start point, the note number.
        const char* const ramp = "float ph=0;float step=0.25;movaps xmm0,ph;addps xmm0,step;movaps ph,xmm0;addps xmm0,in0;movaps out0,xmm0;";
        TestStream* first = rig.Section("polytest:ramp", ramp);
        TestStream* other = shared ? first : rig.Section("polytest:ramp", ramp);
        TestStream* doubled = rig.Section("polytest:double", "movaps xmm0,in0;addps xmm0,in0;movaps out0,xmm0;");
        TestStream* squared = rig.Section("polytest:square", "movaps xmm0,in0;mulps xmm0,in0;movaps out0,xmm0;");
        CInstStreamPolyToMonoBase* a = rig.EndPoint(kSum);
        CInstStreamPolyToMonoBase* b = rig.EndPoint(kSum);
        rig.Link(rig.m_start, 1, first, 0);
        if (!shared)
            rig.Link(rig.m_start, 1, other, 0);
        rig.Link(first, 0, doubled, 0);
        rig.Link(other, 0, squared, 0);
        rig.Link(doubled, 0, a, 0);
        rig.Link(squared, 0, b, 0);
        rig.Link(a, 0, rig.HostOutput(), 0);
        rig.Link(b, 0, rig.HostOutput(), second);
        rig.Rebuild();
        // Both end points must hang on the one start point, or the layouts compared below would
        // not concern the same memory.
        ASSERT_EQ(rig.m_start->m_endPoints.size(), 2u);

        std::vector<Range> ranges;
        for (int32_t offset : rig.m_start->GetOutputOffsets())
            ranges.push_back({offset, 16});
        // In the shared case other is the same component as first. Collecting it again would make
        // its ranges overlap themselves, so it is added only when it is separate.
        for (TestStream* component : {first, doubled, squared})
            CollectRanges(component, ranges);
        if (!shared)
            CollectRanges(other, ranges);
        // Each end point has its own data size, and the ranges of both are in the list, so the
        // larger one is the bound.
        const int32_t end = std::max(a->GetDataSize(), b->GetDataSize());
        for (size_t i = 0; i < ranges.size(); ++i) {
            EXPECT_GE(ranges[i].first, DataMemoryOffset::kFirstVariable);
            EXPECT_LE(ranges[i].first + ranges[i].size, end);
            // Each pair is compared once. Ranges may touch, but one has to end before the other
            // begins.
            for (size_t j = i + 1; j < ranges.size(); ++j)
                EXPECT_TRUE(ranges[i].first + ranges[i].size <= ranges[j].first ||
                            ranges[j].first + ranges[j].size <= ranges[i].first)
                    << ranges[i].first << "+" << ranges[i].size << " and " << ranges[j].first << "+" << ranges[j].size;
        }

        CSoundProcess* process = rig.m_start->NewProcess();
        rig.m_start->StartVoice(process, 0, 60, 100);
        rig.m_start->StartVoice(process, 1, 64, 100);
        constexpr int kFrames = 8;
        rig.Render(kFrames);
        for (int k = 0; k < kFrames; ++k) {
            // ph is raised before it is used, so sample 0 already has 0.25. There x0 = 60.25 and
            // x1 = 64.25: the first output is 120.5 + 128.5 = 249, the second 3630.0625 +
            // 4128.0625 = 7758.125. In the shared case this also requires the ramp to advance once
            // per sample, although two end points depend on it.
            const float step = 0.25f * static_cast<float>(k + 1);
            const float x0 = step + 60.0f;
            const float x1 = step + 64.0f;
            EXPECT_EQ(rig.m_out[0][k], (x0 + x0) + (x1 + x1)) << k;
            EXPECT_EQ(rig.m_out[second][k], x0 * x0 + x1 * x1) << k;
        }
    }
}

// ---------------------------------------------------------------------------
// Limits.

TEST(PolyProcesses, TheThousandAndFirstProcessIsRefused) {
    PolyRig rig;
    CInstStreamPolyToMonoBase* endPoint = rig.EndPoint(kSum);
    std::vector<std::unique_ptr<CSoundProcess>> processes;
    // The bound is inclusive on purpose: it makes one process more than the end point accepts.
    for (int i = 0; i <= CInstStreamPolyToMonoBase::kMaxProcesses; ++i)
        processes.push_back(std::make_unique<CSoundProcess>(nullptr, 12528));
    for (int i = 0; i < CInstStreamPolyToMonoBase::kMaxProcesses; ++i)
        ASSERT_TRUE(endPoint->AttachProcess(processes[i].get())) << i;
    // Attaching a process that is already in the list succeeds even when the list is full, and
    // adds no second entry.
    EXPECT_TRUE(endPoint->AttachProcess(processes[0].get()));
    EXPECT_FALSE(endPoint->AttachProcess(processes.back().get()));
    EXPECT_EQ(endPoint->GetProcesses().size(), 1000u);
    EXPECT_EQ(endPoint->GetProcessCount(), 1000);
    // The processes are declared after the rig and so are destroyed before it. Detaching them
    // first keeps the end point from holding pointers to memory that is gone.
    for (auto& process : processes)
        process->DetachAll(nullptr);
    EXPECT_EQ(endPoint->GetProcessCount(), 0);
}

// The voice's counter is the output's counter less its start: when the
// output brings its counter back, the start positions follow.
TEST(PolyProcesses, TheVoiceCounterRunsOnAcrossTheCounterWrap) {
    PolyRig rig;
    auto* code = dynamic_cast<CInstStreamCode*>(rig.Create(kAssemblerCode));
    ASSERT_NE(code, nullptr);
    CMultiLineStateData state;
    // The code turns ecx, the voice's sample counter, into a float and spreads it over the four
    // lanes, so the output is the counter itself.
    state.text = "streamin in;streamout out;cvtsi2ss xmm0,ecx;shufps xmm0,xmm0,0;movaps out,xmm0;";
    code->SetData(&state);
    CInstStreamPolyToMonoBase* endPoint = rig.EndPoint(kSum);
    rig.Link(rig.m_start, 0, code, 0);
    // Output 0 of a code component is its text.
    rig.Link(code, 1, endPoint, 0);
    rig.Link(endPoint, 0, rig.HostOutput(), 0);
    rig.Rebuild();
    ASSERT_TRUE(rig.IsProgramReady());
    // Set before the voice starts, so the start position is 999999990 and the voice's counter
    // begins at 0.
    rig.HostOutput()->SetSampleCounter(999999990);
    CSoundProcess* process = rig.m_start->NewProcess();
    rig.m_start->StartVoice(process, 0, 60, 100);
    std::vector<float> counted;
    // The 34 samples would take the output's counter to 1000000024. The blocks are uneven, so
    // 1000000000 is crossed inside the second one, after 10 samples, and not at a block border.
    for (int block : {7, 13, 9, 5}) {
        rig.Render(block);
        // The output buffer is read after each block, and the pieces are joined into one run.
        counted.insert(counted.end(), rig.m_out[0].begin(), rig.m_out[0].end());
    }
    EXPECT_LT(rig.HostOutput()->GetSampleCounter(), 100);
    // The values must run from 0 to 33 without a jump. If the counter were brought back without
    // the start positions, the difference would turn hugely negative at that point.
    for (size_t k = 0; k < counted.size(); ++k)
        EXPECT_EQ(counted[k], static_cast<float>(k)) << k;
}

}  // namespace
