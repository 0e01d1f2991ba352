// The poly impulse through the engine and the host output, the envelope
// stage and the mono-to-poly hand-over.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "asm/templates/ExecutableStreamCodeWriter.h"
#include "engine/TimedEvent.h"
#include "platform/win/Diagnostics.h"
#include "stream/InstStreamEnvelope.h"
#include "stream/InstStreamMonoToPoly.h"
#include "stream/InstStreamPolyImpulse.h"
#include "stream/code/InstStreamCode.h"
#include "tests/stream/PolyRig.h"

namespace {

using namespace polytest;

// Creates a code component whose text is written as assignments, such as y = x, instead of
// assembler instructions.
constexpr int kDspCode = 154;

// A Boolean output with a fixed value, used to set the envelope's input 1.
class BoolSource : public CInst {
public:
    explicit BoolSource(bool value) : CInst(0, nullptr, nullptr, 0, 0), m_value(value) {
        auto pin = std::make_unique<CConnectorOut>(this, 0, 0, 0);
        pin->SetType(ConnectorType::Boolean);
        m_outputs.push_back(std::move(pin));
    }
    bool R2L_GetBoolean(uint32_t, int) override { return m_value; }
    bool m_value;
};

class FloatSource : public CInst {
public:
    // Unlike BoolSource this source takes a parent, so that it can be placed in the rig's top
    // component.
    FloatSource(CInstCustom* parent, float value) : CInst(0, nullptr, parent, 0, 0), m_value(value) {
        auto pin = std::make_unique<CConnectorOut>(this, 0, 0, 0);
        pin->SetType(ConnectorType::Float);
        m_outputs.push_back(std::move(pin));
    }
    // The value is read on request. Writing m_value therefore does not reach a running voice until
    // the output is refreshed.
    float R2L_GetFloat(uint32_t, int) override { return m_value; }
    float m_value;
};

// Fires the impulse from inside a block.
class TriggerEvent : public CTimedEventBase {
public:
    TriggerEvent(CInst* target, double time) : CTimedEventBase(target, time) {}
    // The same call as ImpulseRoad::Trigger, but made by the engine while it is processing a
    // block.
    void Execute() override { m_target->L2R_TriggerId(m_target->NewTriggerId(), 0); }
};

// Impulse → section → sum end point → host output 0.
struct ImpulseRoad {
    // Makes the host channels and the two ends of the chain. Nothing is linked until Chain is
    // called, so each test can put its own sections in between.
    ImpulseRoad() {
        rig.m_engine.AddHostAudioInput(0);
        rig.m_engine.AddHostAudioOutput(0);
        impulse = dynamic_cast<CInstStreamPolyImpulse*>(rig.Create(kImpulse));
        endPoint = dynamic_cast<CInstStreamPolyToMonoBase*>(rig.Create(kSum));
    }
    // Links the impulse through the components (input 0, output `output`) to the end point.
    void Chain(std::initializer_list<std::pair<CInst*, int>> components) {
        // Each pair names the output that feeds the next component, because it is not always 0: a
        // code component has its text there and its first stream at 1. The streams are generated
        // last, when the links are complete.
        CInst* previous = impulse;
        int previousOutput = 0;
        for (const auto& [component, output] : components) {
            rig.Link(previous, previousOutput, component, 0);
            previous = component;
            previousOutput = output;
        }
        rig.Link(previous, previousOutput, endPoint, 0);
        rig.Link(endPoint, 0, rig.HostOutput(), 0);
        rig.m_engine.RegenerateStreams(false);
    }
    std::vector<float> Render(int count) {
        // The output starts at -1, a value none of the tests expects, so a sample the engine
        // leaves unwritten is noticed and not taken for silence.
        std::vector<float> in(count, 0.0f), out(count, -1.0f);
        float* inputs[1] = {in.data()};
        float* outputs[1] = {out.data()};
        rig.m_engine.Process(inputs, outputs, 0, count, true);
        return out;
    }
    // Called between two blocks, so the impulse falls on the first sample of the next one.
    void Trigger() { impulse->L2R_TriggerId(impulse->NewTriggerId(), 0); }
    // Counts the processes the engine is holding. For these tests that is the number of impulse
    // voices still alive.
    size_t EngineProcesses() { return rig.m_engine.m_soundProcesses.size(); }

    Rig rig;
    CInstStreamPolyImpulse* impulse = nullptr;
    CInstStreamPolyToMonoBase* endPoint = nullptr;
};

// Silence with a single 1 at index at, which has to be less than count.
std::vector<float> Impulse(int count, int at) {
    std::vector<float> expected(count, 0.0f);
    expected[at] = 1.0f;
    return expected;
}

TEST(PolyImpulse, OneSampleOfOneThroughADspSectionIntoTheHostOutput) {
    ImpulseRoad road;
    auto* code = dynamic_cast<CInstStreamCode*>(road.rig.Create(kDspCode));
    ASSERT_NE(code, nullptr);
    CMultiLineStateData state;
    state.text = "streamin x; streamout y; y = x;";
    code->SetData(&state);
    road.Chain({{code, 1}});
    ASSERT_TRUE(road.rig.IsProgramReady());
    ASSERT_EQ(road.impulse->GetEndPoints().size(), 1u);
    // Without a trigger the chain is silent, so the 1 seen later can only come from the impulse.
    EXPECT_EQ(road.Render(64), std::vector<float>(64, 0.0f));

    road.Trigger();
    // The voice exists as soon as the trigger returns, before a sample has been rendered.
    EXPECT_EQ(road.EngineProcesses(), 1u);
    EXPECT_TRUE(road.impulse->IsBusy());
    EXPECT_EQ(road.Render(256), Impulse(256, 0));
    // One block is enough to end the voice, since no envelope holds it. Engine, impulse and end
    // point each keep their own record of it, and all three have to let go.
    EXPECT_EQ(road.EngineProcesses(), 0u);
    EXPECT_FALSE(road.impulse->IsBusy());
    EXPECT_EQ(road.endPoint->GetProcessCount(), 0);

    // Inside a block, at the first sample whose time is not before the event.
    const double rate = road.rig.m_engine.GetSampleRate();
    // The event lies 100 sample periods after the engine's current time, so the 1 is expected at
    // index 100 of the next block and not at its start.
    road.rig.m_engine.QueueTimedEvent(new TriggerEvent(road.impulse, road.rig.m_engine.GetCurrentTime() + 100 / rate));
    EXPECT_EQ(road.Render(256), Impulse(256, 100));
    EXPECT_EQ(road.EngineProcesses(), 0u);
}

TEST(PolyImpulse, ASecondTriggerWhileTheVoiceLivesStartsNothing) {
    ImpulseRoad road;
    TestStream* section = road.rig.AddTest({ConnectorType::Poly}, {ConnectorType::Poly});
    section->UseCode("polytest:through", "movaps xmm0,in0;movaps out0,xmm0;");
    road.Chain({{section, 0}});
    road.Trigger();
    // The first voice has not been rendered yet, so the impulse is still busy and this trigger is
    // ignored. Were a second voice started, the sum would begin with 2 instead of 1.
    road.Trigger();
    EXPECT_EQ(road.EngineProcesses(), 1u);
    EXPECT_EQ(road.impulse->GetProcesses().size(), 1u);
    EXPECT_EQ(road.Render(8), Impulse(8, 0));
    // The block before has ended the voice, so a trigger works again.
    road.Trigger();
    EXPECT_EQ(road.impulse->GetProcesses().size(), 1u);
    EXPECT_EQ(road.Render(8), Impulse(8, 0));
}

// The process is as large as the largest section; a fixed size would end
// inside this array.
TEST(PolyImpulse, TheVoiceMemoryHoldsALargeSection) {
    ImpulseRoad road;
    TestStream* section = road.rig.AddTest({ConnectorType::Poly}, {ConnectorType::Poly});
    // An element is four floats, so the array takes 8000 × 16 = 128000 bytes. The index counts
    // single floats: 31996 = 4 × 7999 is the last element, so the write touches the very end of
    // the array.
    section->UseCode("polytest:large", "float big[8000];movaps xmm0,in0;movaps big[31996],xmm0;movaps out0,xmm0;");
    road.Chain({{section, 0}});
    // Makes sure the section really is large; with a small one the check of the process size below
    // would prove little.
    ASSERT_GT(road.endPoint->GetDataSize(), 120000);
    road.Trigger();
    ASSERT_EQ(road.impulse->GetProcesses().size(), 1u);
    // The memory is sized when the voice starts, and must cover everything the end point's program
    // addresses.
    EXPECT_GE(road.impulse->GetProcesses()[0]->GetDataSize(), static_cast<size_t>(road.endPoint->GetDataSize()));
    EXPECT_EQ(road.Render(16), Impulse(16, 0));
}

TEST(PolyImpulse, ARebuildEndsTheImpulseVoices) {
    // The argument of RegenerateStreams must make no difference to the voices: they end either
    // way.
    for (bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "with reset" : "without reset");
        ImpulseRoad road;
        TestStream* section = road.rig.AddTest({ConnectorType::Poly}, {ConnectorType::Poly});
        section->UseCode("polytest:through", "movaps xmm0,in0;movaps out0,xmm0;");
        road.Chain({{section, 0}});
        road.Trigger();
        ASSERT_EQ(road.EngineProcesses(), 1u);
        // The voice has been started but not rendered. Its memory was laid out for the old
        // program, so it must not outlive the rebuild.
        road.rig.m_engine.RegenerateStreams(reset);
        EXPECT_EQ(road.EngineProcesses(), 0u);
        EXPECT_TRUE(road.impulse->GetProcesses().empty());
        EXPECT_EQ(road.endPoint->GetProcessCount(), 0);
        EXPECT_FALSE(road.impulse->IsBusy());
        // The impulse must not stay busy with the voice it lost, or this trigger would be ignored.
        road.Trigger();
        EXPECT_EQ(road.Render(4), Impulse(4, 0));
    }
}

// A value feeding the section reaches the voice's memory when the voice
// starts and whenever it changes.
TEST(PolyImpulse, ValuesReachTheVoice) {
    ImpulseRoad road;
    TestStream* section = road.rig.AddTest({ConnectorType::Poly, ConnectorType::Poly}, {ConnectorType::Poly});
    // Adds the value to the impulse, so the first sample shows both and the following one the
    // value alone.
    section->UseCode("polytest:plusValue", "movaps xmm0,in1;addps xmm0,in0;movaps out0,xmm0;");
    FloatSource* value = road.rig.Add(new FloatSource(road.rig.Top(), 0.5f));
    road.rig.Link(value, 0, section, 1);
    road.Chain({{section, 0}});
    road.Trigger();
    // 1 + 0.5 on the first sample, then 0 + 0.5. The value was in the voice's memory before its
    // first sample.
    EXPECT_EQ(road.Render(2), (std::vector<float>{1.5f, 0.5f}));
    road.Trigger();
    // The second voice has already started with 0.5. The refresh has to carry the new value into
    // its memory, giving 1 + 2 and then 0 + 2.
    value->m_value = 2.0f;
    value->m_outputs[0]->RefreshStreamValue(value->NewTriggerId());
    EXPECT_EQ(road.Render(2), (std::vector<float>{3.0f, 2.0f}));
}

TEST(PolyImpulse, AnEndPointThatIsFullRefusesTheVoice) {
    ImpulseRoad road;
    TestStream* section = road.rig.AddTest({ConnectorType::Poly}, {ConnectorType::Poly});
    section->UseCode("polytest:through", "movaps xmm0,in0;movaps out0,xmm0;");
    road.Chain({{section, 0}});
    std::vector<std::unique_ptr<CSoundProcess>> others;
    // Fills the end point to its limit with processes that belong to the test and not to the
    // engine.
    for (int i = 0; i < CInstStreamPolyToMonoBase::kMaxProcesses; ++i) {
        others.push_back(std::make_unique<CSoundProcess>(nullptr, 12528));
        road.endPoint->AttachProcess(others.back().get());
    }
    // Created before the trigger, so that it catches the message the refusal writes.
    DiagnosticsCapture capture;
    road.Trigger();
    // A refused voice leaves nothing behind: no process in the engine or the impulse, and no busy
    // state that would block later triggers.
    EXPECT_EQ(road.EngineProcesses(), 0u);
    EXPECT_TRUE(road.impulse->GetProcesses().empty());
    EXPECT_FALSE(road.impulse->IsBusy());
    EXPECT_EQ(road.endPoint->GetProcesses().size(), 1000u);
    const auto records = capture.Records();
    // The refusal is reported exactly once, as a debug output that names AttachProcess.
    EXPECT_EQ(std::count_if(records.begin(), records.end(),
                            [](const DiagnosticsRecord& record) {
                                return record.kind == DiagnosticsRecord::Kind::DebugOutput &&
                                       record.text.find("AttachProcess") != std::string::npos;
                            }),
              1);
    // These processes are destroyed before the road, so they have to leave the end point's list
    // first.
    for (auto& process : others)
        process->DetachAll(nullptr);
}

// ---------------------------------------------------------------------------
// Envelopes.

// The envelope's input 0 turns true once its gate counts 600 samples.
TEST(PolyEnvelope, OnlyAnEnvelopeOfTheFirstListHoldsAReleasedVoice) {
    // The Boolean on the envelope's input 1 decides which list it joins, true for the first.
    // Nothing else differs between the two runs.
    for (bool firstList : {true, false}) {
        SCOPED_TRACE(firstList ? "first list" : "second list");
        ImpulseRoad road;
        TestStream* gate = road.rig.AddTest({ConnectorType::Poly}, {ConnectorType::PolyBoolean});
        // t is raised before the comparison, and predicate 5 of cmpps means "not less than". The
        // output is thus a false mask for 599 samples and a true one from the 600th on.
        gate->UseCode("polytest:gate",
                      "float t=0;float one=1.0;float limit=600.0;movaps xmm0,t;addps xmm0,one;movaps t,xmm0;cmpps "
                      "xmm0,limit,5;movaps out0,xmm0;");
        CInst* envelope = road.rig.Create(kEnvelope);
        road.rig.Link(road.rig.Add(new BoolSource(firstList)), 0, envelope, 1);
        road.Chain({{gate, 0}, {envelope, 0}});
        road.Trigger();
        road.Render(512);
        // After 512 samples the gate is still false. An envelope of the first list keeps the voice
        // for another block, one of the second does not.
        EXPECT_EQ(road.EngineProcesses(), firstList ? 1u : 0u);
        // The gate turns true within this block, at 600 of 1024 samples, and the held voice ends
        // too.
        road.Render(512);
        EXPECT_EQ(road.EngineProcesses(), 0u);
    }
}

// Main-program envelope: stage cells and gate lanes set per lane.
struct EnvelopeRoad {
    // No impulse and no end point here: the envelope feeds the host output directly and runs in
    // the main program. Its cells are therefore found in the host output's process.
    EnvelopeRoad() {
        rig.m_engine.AddHostAudioInput(0);
        rig.m_engine.AddHostAudioOutput(0);
        gate = rig.AddTest({}, {ConnectorType::MonoBoolean});
        // The gate passes the four lanes of g on unchanged, so each lane of the envelope can be
        // driven separately.
        gate->UseCode("polytest:mainGate", "float g=0;movaps xmm0,g;movaps out0,xmm0;");
        envelope = dynamic_cast<CInstStreamEnvelope*>(rig.Create(kEnvelope));
        rig.Link(gate, 0, envelope, 0);
        rig.Link(envelope, 0, rig.HostOutput(), 0);
        rig.m_engine.RegenerateStreams(false);
    }
    float* Lanes(int32_t offset) { return rig.HostOutput()->GetProcess()->FloatLanes(offset); }
    // The cell is looked up by name in the envelope's image, and its offset is meaningful once the
    // streams have been generated.
    float* Stage() { return Lanes(envelope->GetImage()->FindVar("stage")->GetDataOffset()); }
    void SetGate(const std::vector<bool>& open) {
        int lane = 0;
        // A true lane is a mask with all bits set, which is -1 as an integer. The list may have at
        // most four entries, and lanes it leaves out keep their old value.
        for (bool on : open)
            rig.HostOutput()->GetProcess()->IntLanes(gate->VarOffset("g"))[lane++] = on ? -1 : 0;
    }
    void RenderOne() {
        // One sample per call, so the stage can be read after each single step.
        float in = 0.0f, out = 0.0f;
        float* inputs[1] = {&in};
        float* outputs[1] = {&out};
        rig.m_engine.Process(inputs, outputs, 0, 1, true);
    }
    std::vector<float> Read(float* lanes) { return {lanes[0], lanes[1], lanes[2], lanes[3]}; }

    Rig rig;
    TestStream* gate = nullptr;
    CInstStreamEnvelope* envelope = nullptr;
};

TEST(PolyEnvelope, TheStageAdvancesPerLane) {
    struct Case {
        std::vector<float> stage;
        std::vector<bool> gate;
        std::vector<float> output;
        std::vector<float> next;
    };
    // The output is the stage as it was before the step. With the gate true the lanes go to 5,
    // whether they come from 4, 3 or 0.5. With the gate false 1 goes to 3 and 2.5 to 4.5, two
    // further, while 0, 0.4, 3, 4, 4.5 and 5 stay where they are.
    const Case cases[] = {
        {{1.0f, 3.0f, 4.0f, 4.0f}, {false, false, false, true}, {1.0f, 3.0f, 4.0f, 4.0f}, {3.0f, 3.0f, 4.0f, 5.0f}},
        {{3.0f, 0.0f, 2.5f, 0.4f}, {true, false, false, false}, {3.0f, 0.0f, 2.5f, 0.4f}, {5.0f, 0.0f, 4.5f, 0.4f}},
        {{5.0f, 4.0f, 0.5f, 4.5f}, {false, false, true, false}, {5.0f, 4.0f, 0.5f, 4.5f}, {5.0f, 4.0f, 5.0f, 4.5f}},
    };
    EnvelopeRoad road;
    ASSERT_NE(road.envelope, nullptr);
    ASSERT_TRUE(road.rig.IsProgramReady());
    // A freshly generated envelope starts at stage 1 in each lane.
    EXPECT_EQ(road.Read(road.Stage()), (std::vector<float>{1, 1, 1, 1}));
    for (const Case& c : cases) {
        // Stage and gate are overwritten for each case, so the rows do not depend on one another.
        std::copy(c.stage.begin(), c.stage.end(), road.Stage());
        road.SetGate(c.gate);
        road.RenderOne();
        EXPECT_EQ(road.Read(road.Lanes(road.envelope->GetOutputOffsets()[0])), c.output);
        EXPECT_EQ(road.Read(road.Stage()), c.next);
    }
}

TEST(PolyEnvelope, AStageOfOneOutputsOneOnceThenThree) {
    EnvelopeRoad road;
    std::vector<float> outputs;
    for (int k = 0; k < 3; ++k) {
        road.RenderOne();
        outputs.push_back(road.Lanes(road.envelope->GetOutputOffsets()[0])[0]);
    }
    // The gate is false throughout. The first sample puts out 1 and moves the stage to 3, where it
    // stays.
    EXPECT_EQ(outputs, (std::vector<float>{1.0f, 3.0f, 3.0f}));
}

TEST(PolyEnvelope, AVelocityZeroUpdateCutsTheLaneShort) {
    EnvelopeRoad road;
    road.RenderOne();
    // Lane 2 gets note 60 with velocity 0. The sample rendered next passes this on to the
    // envelope's output 1.
    road.rig.HostOutput()->GetProcess()->UpdateChannelVoice(2, 60, 0, 0, 0.0f, 0.0f);
    road.RenderOne();
    // Read as integers, because a true mask is a NaN when taken as a float and would not compare
    // equal even to itself.
    const int32_t* fast = road.rig.HostOutput()->GetProcess()->IntLanes(road.envelope->GetOutputOffsets()[1]);
    EXPECT_EQ(std::vector<int32_t>(fast, fast + 4), (std::vector<int32_t>{0, 0, -1, 0}));
}

// ---------------------------------------------------------------------------
// Mono to poly.

TEST(PolyMonoToPoly, TheMonoLaneZeroReachesEveryVoiceLane) {
    PolyRig rig;
    TestStream* mono = rig.AddTest({}, {ConnectorType::Mono});
    mono->UseCode("polytest:mono", "float m=0;movaps xmm0,m;movaps out0,xmm0;");
    CInst* handOver = rig.Create(kMonoToPoly);
    TestStream* section = rig.AddTest({ConnectorType::Poly, ConnectorType::Poly}, {ConnectorType::Poly});
    // The section puts out in1 alone. Its in0 is linked only so that it belongs to the start
    // point's voices.
    section->UseCode("polytest:second", "movaps xmm0,in1;movaps out0,xmm0;");
    CInstStreamPolyToMonoBase* endPoint = rig.EndPoint(kPackedSum);
    rig.Link(mono, 0, handOver, 0);
    rig.Link(rig.m_start, 0, section, 0);
    rig.Link(handOver, 0, section, 1);
    rig.Link(section, 0, endPoint, 0);
    rig.Link(endPoint, 0, rig.HostOutput(), 0);
    rig.Rebuild();
    ASSERT_TRUE(rig.IsProgramReady());
    // Lanes 1 to 3 hold other values on purpose: if they were handed over as well, they would show
    // up in the output.
    SetLanes(rig.MainProcess(), mono->VarOffset("m"), {0.25f, 9.0f, 8.0f, 7.0f});
    CSoundProcess* process = rig.m_start->NewProcess();
    // With one process and four active lanes the packed sum passes the lanes through as they are,
    // so the end point's slot shows what each voice lane received.
    SetMasks(process, {true, true, true, true});
    const float* output = rig.MainLanes(endPoint->GetOutputOffset());
    // The mono side runs after the fold: the first sample sees the cell's first content.
    rig.Render(1);
    // 1, 2, 3, 4 is the content the cell is created with.
    EXPECT_EQ(std::vector<float>(output, output + 4), (std::vector<float>{1, 2, 3, 4}));
    rig.Render(1);
    // The first sample has filled the cell, so the second one finds lane 0 of the mono value in
    // each lane.
    EXPECT_EQ(std::vector<float>(output, output + 4), (std::vector<float>{0.25f, 0.25f, 0.25f, 0.25f}));
}

TEST(PolyMonoToPoly, WithoutAnEngineThereIsNoCode) {
    // Built directly with null pointers instead of through a rig, so there is no engine to provide
    // the two images.
    CInstStreamMonoToPoly handOver(kMonoToPoly, nullptr, nullptr, 0, 0);
    EXPECT_EQ(handOver.GetMonoImage(), nullptr);
    EXPECT_EQ(handOver.GetPolyImage(), nullptr);
    ExecutableBuffer buffer(4096);
    ExecutableStreamCodeWriter writer(buffer);
    // Both compile calls go through the four stages, and neither may write a byte or touch the
    // cell.
    for (int stage = 0; stage < 4; ++stage) {
        handOver.R2L_Compile(7, nullptr, stage, writer, 0);
        handOver.Compile(7, nullptr, stage, writer);
    }
    EXPECT_EQ(writer.GetPosition(), 0u);
    EXPECT_EQ(std::vector<float>(handOver.GetCell(), handOver.GetCell() + 4), (std::vector<float>{1, 2, 3, 4}));
}

TEST(PolyMonoToPoly, UnplugAndReplugKeepOneSubscription) {
    Rig rig;
    auto* handOver = dynamic_cast<CInstStreamMonoToPoly*>(rig.Create(kMonoToPoly));
    ASSERT_NE(handOver, nullptr);
    // Counts how often this component stands in the engine's list, which is fetched anew on each
    // call. The cast gives the pointer to the end point base, the form in which the list holds it.
    auto subscriptions = [&] {
        const std::vector<IStreamEndPoint*> endPoints = rig.m_engine.m_streamEndPoints.Entries();
        return std::count(endPoints.begin(), endPoints.end(), static_cast<IStreamEndPoint*>(handOver));
    };
    EXPECT_EQ(subscriptions(), 1);
    handOver->Unplug();
    EXPECT_EQ(subscriptions(), 0);
    handOver->Replug();
    EXPECT_EQ(subscriptions(), 1);
    // A second Replug without an Unplug in between must not enter the component again.
    handOver->Replug();
    EXPECT_EQ(subscriptions(), 1);
}

TEST(PolyMonoToPoly, OneLayoutPerPassId) {
    Rig rig;
    auto* handOver = dynamic_cast<CInstStreamMonoToPoly*>(rig.Create(kMonoToPoly));
    ASSERT_NE(handOver, nullptr);
    int cursor = 12528;
    handOver->R2L_AllocateOffsets(40, cursor, 0);
    // The same pass id as before: the layout is already made, so the cursor moves by 32 in total
    // and not by 64.
    handOver->R2L_AllocateOffsets(40, cursor, 0);
    EXPECT_EQ(cursor, 12528 + 32);
    EXPECT_EQ(handOver->R2L_GetOffset(40, 0), 12528);
    EXPECT_EQ(handOver->GetPolyImage()->FindVar("out")->GetDataOffset(), 12528);
    // A new id makes a new layout at the cursor's present position, 12528 + 32 = 12560, and moves
    // it on by another 32. The variable out follows the latest pass.
    handOver->R2L_AllocateOffsets(41, cursor, 0);
    EXPECT_EQ(cursor, 12528 + 64);
    EXPECT_EQ(handOver->GetPolyImage()->FindVar("out")->GetDataOffset(), 12560);
}

}  // namespace
