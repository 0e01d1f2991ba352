// The stream base's passes, the output's programs and loop, the host
// components and the scope probe.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "asm/image/DataMemoryOffsets.h"
#include "asm/listing/StreamCrashRecord.h"
#include "asm/templates/CodeTemplates.h"
#include "asm/templates/SpanGlue.h"
#include "asm/templates/StreamCodeWriter.h"
#include "base/Folders.h"
#include "base/RunMode.h"
#include "base/StreamLock.h"
#include "base/StreamMessages.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/RunLoop.h"
#include "tests/stream/StreamRig.h"

namespace {

using streamtest::Rig;
using streamtest::TestStream;
namespace Type = ConnectorType;

// Keeps only message boxes, in the order of the records, so other diagnostics cannot disturb the
// counts the tests check.
std::vector<std::string> MessageTexts(const DiagnosticsCapture& capture) {
    std::vector<std::string> texts;
    for (const DiagnosticsRecord& record : capture.Records()) {
        if (record.kind == DiagnosticsRecord::Kind::MessageBox)
            texts.push_back(record.text);
    }
    return texts;
}

TEST(StreamLayout, OutputsTakeSlotsByTypeAndUpstreamComesNext) {
    Rig rig;
    TestStream* target = rig.AddTest({Type::Stream}, {Type::Stream, Type::StreamDouble});
    TestStream* source = rig.AddTest({}, {Type::Stream});
    rig.Link(source, 0, target, 0);
    int cursor = 12528;
    // A Stream output takes 16 bytes and a StreamDouble output 32. From 12528 the target's outputs
    // land at 12528 and 12544 and end at 12576; only then does the pass follow the link, giving
    // the source 12576 and leaving the cursor at 12592.
    target->R2L_AllocateOffsets(5000, cursor, 0);
    EXPECT_EQ(target->GetOutputOffsets(), (std::vector<int32_t>{12528, 12544}));
    EXPECT_EQ(source->GetOutputOffsets(), (std::vector<int32_t>{12576}));
    EXPECT_EQ(cursor, 12592);
    // Once per pass id.
    target->R2L_AllocateOffsets(5000, cursor, 0);
    // The id 5000 was already used, so neither component takes slots a second time.
    EXPECT_EQ(cursor, 12592);
}

TEST(StreamLayout, AnInputWithTwoLinksReadsItsMixSlot) {
    Rig rig;
    TestStream* target = rig.AddTest({Type::Stream}, {Type::Stream});
    target->UseCode("test:copy", "movaps xmm0,in0;movaps out0,xmm0;");
    TestStream* first = rig.AddTest({}, {Type::Stream});
    TestStream* second = rig.AddTest({}, {Type::Stream});
    rig.Link(first, 0, target, 0);
    rig.Link(second, 0, target, 0);
    int cursor = 12528;
    target->R2L_AllocateOffsets(5001, cursor, 0);
    // Two sources have to be summed before the code can read them, so in0 resolves to the slot the
    // input itself holds for this pass and matches neither source.
    const int32_t in0 = target->VarOffset("in0");
    EXPECT_EQ(in0, target->m_inputs[0]->GetOffset(5001));
    EXPECT_NE(in0, first->GetOutputOffsets()[0]);
    EXPECT_NE(in0, second->GetOutputOffsets()[0]);
    EXPECT_EQ(target->VarOffset("out0"), 12528);
}

TEST(StreamLayout, OffsetsBeyondTheLimitAreRefusedInsteadOfWrapping) {
    // The overflow flag is kept outside the objects of this test, so it is cleared before the
    // first advance and again at the end; a leftover flag would spoil the first check here or a
    // later layout.
    ResetStreamLayoutOverflow();
    int offset = static_cast<int>(kMaxStreamDataSize - 16);
    // Starting 16 bytes below the limit, the first advance ends exactly on it and is accepted. The
    // second would pass it, so the flag is set and the offset stays at the limit.
    AdvanceStreamOffset(offset, 16);
    EXPECT_FALSE(HasStreamLayoutOverflowed());
    AdvanceStreamOffset(offset, 16);
    EXPECT_TRUE(HasStreamLayoutOverflowed());
    EXPECT_EQ(offset, kMaxStreamDataSize);
    ResetStreamLayoutOverflow();
}

TEST(StreamLayout, AMissingOutputOffsetIsReportedAfterThePass) {
    Rig rig;
    TestStream* component = rig.AddTest({}, {Type::Stream, Type::Stream});
    component->SetLabel("Probe");
    int cursor = 12528;
    component->R2L_AllocateOffsets(5002, cursor, 0);
    DiagnosticsCapture capture;
    // Two outputs were laid out, so index 3 is out of range. The call yields 0 and queues a
    // message, and the pass can go on.
    EXPECT_EQ(component->R2L_GetOffset(5002, 3), 0);
    EXPECT_TRUE(MessageTexts(capture).empty()) << "not shown inside the pass";
    FlushStreamMessages();
    const std::vector<std::string> texts = MessageTexts(capture);
    ASSERT_EQ(texts.size(), 1u);
    // The text carries the index asked for, the number of offsets and the type id, and names the
    // module by the parent's label, not by the component's own label Probe.
    EXPECT_EQ(texts[0],
              "CInstStreamBase::R2L_GetOffset> error: outIndex[=3]>=m_outOffsets.GetSize()[=2]\r\nTypeId=0\r\n"
              "Module=" +
                  std::string(rig.Top()->GetLabel().GetString()));
}

// The messages are the application's boxes: shown at once on the GUI thread,
// posted to it from another thread or from under the stream lock, so that the
// audio path never waits for a user.
TEST(StreamMessages, AreApplicationBoxesShownOnTheGuiThread) {
    // Posted tasks wait until RunPendingTasks is called, which lets the test look at the records
    // before and after the posting is carried out.
    ManualMode manual;
    const std::thread::id gui = std::this_thread::get_id();
    struct Case {
        const char* name;
        std::function<void()> flush;
        bool atOnce;
    };
    const Case cases[] = {
        {"on the GUI thread", [] { FlushStreamMessages(); }, true},
        {"from another thread", [] { std::thread(FlushStreamMessages).join(); }, false},
        {"under the stream lock",
         [] {
             // The guard lives until the lambda returns, so the flush runs with the lock held, and
             // the lock is free again before the posted task runs.
             StreamLockGuard lock;
             FlushStreamMessages();
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiagnosticsCapture capture;
        QueueStreamMessage("Releasing a free voice");
        c.flush();
        EXPECT_EQ(MessageTexts(capture).size(), c.atOnce ? 1u : 0u);
        // From here on each case must have exactly one box: a posted one appears now, and one
        // shown at once is not shown a second time.
        manual.Loop().RunPendingTasks();
        const std::vector<DiagnosticsRecord> records = capture.Records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].kind, DiagnosticsRecord::Kind::MessageBox);
        EXPECT_EQ(records[0].text, "Releasing a free voice");
        EXPECT_EQ(records[0].caption, GetProductName().GetString());
        EXPECT_EQ(records[0].thread, gui);
    }
}

// A source that asks for more code or data than a program may hold.
class Oversized : public TestStream {
public:
    Oversized(CSynth* engine, CInstCustom* parent, bool code) : TestStream(engine, parent, {}, {Type::Stream}), m_code(code) {}
    // The normal layout runs first, so the output has a regular slot. The data variant then asks
    // for 2^31 more bytes, one more than the largest int, which is why the amount is passed as 64
    // bits.
    void R2L_AllocateOffsets(uint32_t id, int& cursor, int pin) override {
        TestStream::R2L_AllocateOffsets(id, cursor, pin);
        if (!m_code)
            AdvanceStreamOffset(cursor, int64_t{1} << 31);
    }
    // The code variant adds two blocks of 40 MiB to stage 1, 80 MiB together, filled with 0x90,
    // the x86 no-operation byte. The data variant adds no code.
    void R2L_Compile(uint32_t, void*, int stage, IStreamCodeWriter& code, int) override {
        if (!m_code || stage != 1)
            return;
        std::vector<uint8_t> filler(std::size_t{40} << 20, 0x90);
        code.Append(filler.data(), filler.size());
        code.Append(filler.data(), filler.size());
    }
    bool m_code;
};

TEST(StreamProgram, TooMuchCodeOrDataFailsTheBuild) {
    for (bool code : {true, false}) {
        SCOPED_TRACE(code ? "code" : "data");
        Rig rig;
        rig.m_engine.AddHostAudioOutput(0);
        auto* source = rig.Add(new Oversized(&rig.m_engine, rig.Top(), code));
        rig.Link(source, 0, rig.HostOutput(), 0);
        DiagnosticsCapture capture;
        rig.m_engine.RegenerateStreams(false);
        EXPECT_FALSE(rig.HostOutput()->IsProgramReady());
        const std::vector<std::string> texts = MessageTexts(capture);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].rfind(code ? "Stream program too long" : "Stream data too large", 0), 0u) << texts[0];
        // The buffer starts at 5 so that silence has to be written: without a program, Process
        // must still clear the samples rather than leave the old ones.
        std::vector<float> out(8, 5.0f);
        float* outputs[1] = {out.data()};
        rig.m_engine.Process(nullptr, outputs, 0, 8, true);
        EXPECT_EQ(out, std::vector<float>(8, 0.0f));
    }
}

std::vector<uint8_t> StageBytes(const CAsmMem& image, int stage) {
    const uint8_t* code = image.GetStageCode(stage);
    return std::vector<uint8_t>(code, code + image.GetStageSize(stage));
}

// A writer over a plain vector: the span glue around expected sections.
class VectorWriter : public IStreamCodeWriter {
public:
    bool Append(const void* bytes, std::size_t count) override {
        auto* begin = static_cast<const uint8_t*>(bytes);
        m_bytes.insert(m_bytes.end(), begin, begin + count);
        return true;
    }
    // Only raw bytes are taken. The three stream appenders add nothing and return false, so
    // everything in the expected program comes through Append.
    bool AppendStreamLoad(int, int, int32_t, int32_t, int) override { return false; }
    bool AppendStreamSum(int, int, int32_t, int32_t, int) override { return false; }
    bool AppendStreamStore(int, int32_t, int) override { return false; }
    std::size_t GetPosition() const override { return m_bytes.size(); }
    bool HasOverflowed() const override { return false; }
    std::vector<uint8_t> m_bytes;
};

// The per-sample program frames the sections with the prologue and epilogue;
// the span program puts the same bytes inside its loop, followed by the host
// output's hand-over of its one channel.
TEST(StreamProgram, SectionsRunStageOneThenTwoThenThree) {
    // RunMode is global and affects the code that is built, so its value is saved here and
    // restored after the loops; the rendering switch is left at false.
    const int32_t savedMode = RunMode.load();
    for (bool perSample : {true, false}) {
        for (int mode : {2, 0}) {
            SCOPED_TRACE(std::string(perSample ? "per sample, mode " : "span, mode ") + std::to_string(mode));
            RunMode.store(mode);
            SetPerSampleRendering(perSample);
            Rig rig;
            rig.m_engine.AddHostAudioInput(0);
            rig.m_engine.AddHostAudioOutput(0);
            TestStream* delay = rig.AddTest({Type::Stream}, {Type::Stream});
            // The code plays the held value to out0 and later stores in0 into held, so the output
            // trails the input by one sample. The xorps does not touch the output; it gives its
            // stage some bytes to find in the program.
            delay->UseCode("test:three stages",
                           "float held=0;stage 1;movaps xmm0,held;movaps out0,xmm0;stage 2;xorps xmm1,xmm1;"
                           "stage 3;movaps xmm0,in0;movaps held,xmm0;");
            CInst* add = rig.Create(15);
            rig.Link(rig.HostInput(), 0, delay, 0);
            rig.Link(delay, 0, add, 0);
            rig.Link(add, 0, rig.HostOutput(), 0);
            rig.m_engine.RegenerateStreams(false);
            ASSERT_TRUE(rig.HostOutput()->IsProgramReady());
            // The 32-bit build renders per sample only.
            const bool span = !perSample && CAsmMem::kBuildArchitecture == CAsmMem::ArchitectureX86_64;
            EXPECT_EQ(rig.HostOutput()->HasSpanProgram(), span);

            std::vector<uint8_t> sections;
            auto append = [&](const std::vector<uint8_t>& bytes) { sections.insert(sections.end(), bytes.begin(), bytes.end()); };
            auto* addBase = dynamic_cast<CInstStreamBase*>(add);
            // The expected order goes by the image's stage index: index 2 first, then index 1 of
            // the host input, the delay and the adder along the links, then index 3. Mode 0 adds
            // stage 1 of glue 2 at the end.
            append(StageBytes(*delay->GetImage(), 2));
            append(StageBytes(*rig.HostInput()->GetImage(), 1));
            append(StageBytes(*delay->GetImage(), 1));
            append(StageBytes(*addBase->GetImage(), 1));
            append(StageBytes(*delay->GetImage(), 3));
            if (mode == 0)
                append(StageBytes(*GetGlueCode(2), 1));

            VectorWriter expected;
            if (!span) {
                AppendImageStage(expected, *GetGlueCode(0), 1);
                expected.Append(sections.data(), sections.size());
                AppendImageStage(expected, *GetGlueCode(1), 1);
            } else {
                std::size_t head = 0;
                // The value in head goes from AppendEntry to AppendTailAndExit, so both have to
                // frame the same sections. The hand-over stands after the sections because it
                // reads the adder's slot, which they fill.
                SpanGlue::AppendEntry(expected, head);
                expected.Append(sections.data(), sections.size());
                const int32_t source = addBase->GetOutputOffsets().at(0);
                SpanGlue::AppendHandOver(expected, &source, 1);
                SpanGlue::AppendTailAndExit(expected, head);
            }
            const ExecutableBuffer& code = rig.HostOutput()->GetSampleCode();
            EXPECT_EQ(std::vector<uint8_t>(code.Data(), code.Data() + code.Size()), expected.m_bytes);
            // Empty stages would let the byte comparison pass without proving their place in the
            // order.
            EXPECT_GT(delay->GetImage()->GetStageSize(2), 0);
            EXPECT_GT(delay->GetImage()->GetStageSize(3), 0);
        }
    }
    SetPerSampleRendering(false);
    RunMode.store(savedMode);
}

// Builds a program with one host output and no source, which is enough to drive the counter and
// the clock.
class StreamLoop : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so the tests can rely on a ready
    // program.
    void SetUp() override {
        m_rig.m_engine.AddHostAudioOutput(0);
        m_rig.m_engine.RegenerateStreams(false);
        ASSERT_TRUE(Output()->IsProgramReady());
    }
    CInstStreamVstOutput* Output() { return m_rig.HostOutput(); }
    Rig m_rig;
};

TEST_F(StreamLoop, TheSampleCounterWrapsAtOneBillion) {
    // The first of the two samples takes the counter from 999999999 to 0, the second to 1.
    Output()->SetSampleCounter(999999999);
    std::vector<float> out(2);
    float* outputs[1] = {out.data()};
    m_rig.m_engine.Process(nullptr, outputs, 0, 2, true);
    EXPECT_EQ(Output()->GetSampleCounter(), 1);
}

TEST_F(StreamLoop, ThePlayingClockWritesTheFramePositionAndAdvancesThePosition) {
    CSynth& engine = m_rig.m_engine;
    engine.GetServices()->m_playing = 1;
    // 120 beats per minute at 48000 samples per second is 1 / 24000 beat per sample, so ten
    // samples move the position from 0 to 10 / 24000, about 0.000417. The check below leaves a
    // small tolerance for rounding.
    engine.SetBeatsPerSample(120.0 / 60.0 / 48000.0);
    engine.m_samplePosition = 100;
    engine.GetPlaybackInfo().SetHostPpqPosition(0.0);
    std::vector<float> out(10);
    float* outputs[1] = {out.data()};
    engine.Process(nullptr, outputs, 0, 10, true);
    EXPECT_EQ(engine.m_samplePosition, 110);
    // The frame position lies as a float in the data memory; after ten samples from 100 it agrees
    // with the engine's own 110.
    EXPECT_EQ(Output()->GetProcess()->FloatLanes(DataMemoryOffset::kFramePosition)[0], 110.0f);
    EXPECT_NEAR(engine.GetPlaybackInfo().GetValue(2), 10.0 / 24000.0, 1e-15);

    engine.GetServices()->m_playing = 0;
    engine.Process(nullptr, outputs, 0, 10, true);
    EXPECT_EQ(engine.m_samplePosition, 110);
}

// The host components.
class Host : public ::testing::Test {
protected:
    // Adds pins only. A test links them and then calls RegenerateStreams, which lays out the pins
    // and links present at that moment.
    void Build(int inputs, int outputs) {
        for (int pin = 0; pin < inputs; ++pin)
            m_rig.m_engine.AddHostAudioInput(pin);
        for (int pin = 0; pin < outputs; ++pin)
            m_rig.m_engine.AddHostAudioOutput(pin);
    }
    float Slot(int output) const {
        CInstStreamVstInput* input = const_cast<Rig&>(m_rig).HostInput();
        return const_cast<Rig&>(m_rig).HostOutput()->GetProcess()->FloatLanes(input->GetOutputOffsets()[output])[0];
    }
    Rig m_rig;
};

TEST_F(Host, TheSpeakerLimitAndTheLaidOutPinsBoundTheCopiedChannels) {
    Build(3, 3);
    for (int pin = 0; pin < 3; ++pin)
        m_rig.Link(m_rig.HostInput(), pin, m_rig.HostOutput(), pin);
    // The limit of 2 wins over the three linked pins: channels 0 and 1 pass through and channel 2
    // gives 0. The 7 in z shows that its buffer is overwritten with silence, not skipped.
    m_rig.m_engine.SetHostInputChannels(2);
    m_rig.m_engine.RegenerateStreams(false);
    std::vector<float> a(4, 1.0f), b(4, 2.0f), c(4, 3.0f), x(4), y(4), z(4, 7.0f);
    float* inputs[3] = {a.data(), b.data(), c.data()};
    float* outputs[3] = {x.data(), y.data(), z.data()};
    m_rig.m_engine.Process(inputs, outputs, 0, 4, true);
    EXPECT_EQ(x, a);
    EXPECT_EQ(y, b);
    EXPECT_EQ(z, std::vector<float>(4, 0.0f)) << "channel 2 not copied";

    // A pin added after the layout has no slot: it is not copied.
    m_rig.m_engine.SetHostInputChannels(-1);
    // The input now has four pins but three laid-out slots, and the count stays 3. The inputs
    // array holds just three pointers, so copying a fourth channel would read past its end.
    m_rig.HostInput()->AddAudioOutputPin();
    m_rig.HostInput()->CopyHostInputs(inputs, 0, 4);
    EXPECT_EQ(m_rig.HostInput()->GetChannelCount(), 3);
}

TEST_F(Host, OneSamplePerCallAndNothingPastTheBlock) {
    Build(1, 1);
    m_rig.Link(m_rig.HostInput(), 0, m_rig.HostOutput(), 0);
    m_rig.m_engine.RegenerateStreams(false);
    std::vector<float> in(65), out(65, -1.0f);
    for (int i = 0; i < 65; ++i)
        in[i] = static_cast<float>(i + 1);
    float* inputs[1] = {in.data()};
    float* outputs[1] = {out.data()};
    // The steps of a block are called one by one: input copied, output buffers and mode set, then
    // the program run. The 65th sample finds no new input and plays in[63], value 64, again;
    // in[64] holds 65 and must not appear.
    m_rig.HostInput()->CopyHostInputs(inputs, 0, 64);
    m_rig.HostOutput()->SetHostOutputs(outputs);
    m_rig.HostOutput()->SetReplacing(true);
    // One call more than the block has samples.
    m_rig.HostOutput()->Process(0, 65, 1);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(out[i], in[i]) << i;
    EXPECT_EQ(out[64], in[63]) << "the slot keeps the last sample";
}

// Up to 64 channels the hand-over is planned once per block; more take the
// per-sample path. Both give the same samples.
TEST_F(Host, AddModeUnlinkedChannelsAndChannelsWithoutSource) {
    // The field unlinked is the value expected on channel 1, which has a pin but no link; beyond
    // is for channels from 2 up, which have no pin.
    struct Case {
        const char* name;
        bool replace;
        float unlinked;
        float beyond;
    };
    Build(1, 2);
    m_rig.Link(m_rig.HostInput(), 0, m_rig.HostOutput(), 0);
    m_rig.m_engine.RegenerateStreams(false);
    for (const int channels : {3, 65}) {
        // Buffers start at 5 and the input is 2. Replacing gives 2 on channel 0 and clears the
        // others to 0; adding gives 5 + 2 = 7 on channel 0 and leaves 5 elsewhere.
        for (const Case& c : {Case{"replace", true, 0.0f, 0.0f}, Case{"add", false, 5.0f, 5.0f}}) {
            SCOPED_TRACE(std::string(c.name) + ", channels " + std::to_string(channels));
            std::vector<float> in(4, 2.0f);
            std::vector<std::vector<float>> buffers(channels, std::vector<float>(4, 5.0f));
            std::vector<float*> outputs;
            for (auto& buffer : buffers)
                outputs.push_back(buffer.data());
            float* inputs[1] = {in.data()};
            m_rig.HostInput()->CopyHostInputs(inputs, 0, 4);
            m_rig.HostOutput()->SetHostOutputs(outputs.data());
            m_rig.HostOutput()->SetReplacing(c.replace);
            m_rig.HostOutput()->Process(0, 4, channels);
            EXPECT_EQ(buffers[0], std::vector<float>(4, c.replace ? 2.0f : 7.0f));
            EXPECT_EQ(buffers[1], std::vector<float>(4, c.unlinked));
            for (int i = 2; i < channels; ++i)
                ASSERT_EQ(buffers[i], std::vector<float>(4, c.beyond)) << "channel " << i;
        }
    }
}

// A boolean the test sets, and a counter of triggers.
class Switch : public CInst {
public:
    Switch(CSynth* engine, CInstCustom* parent) : CInst(0, engine, parent, 0, 0) {
        auto out = std::make_unique<CConnectorOut>(this, 0, 0, 0);
        out->SetType(Type::Boolean);
        m_outputs.push_back(std::move(out));
    }
    // Answers with the current m_on whenever it is asked. Changing the field notifies nobody, so
    // the component that reads it has to be triggered afterwards.
    bool R2L_GetBoolean(uint32_t, int) override { return m_on; }
    bool m_on = true;
};

class TriggerCounter : public CInst {
public:
    TriggerCounter(CSynth* engine, CInstCustom* parent) : CInst(0, engine, parent, 0, 0) {
        auto in = std::make_unique<CConnectorIn>(this, 0, 0, 0);
        in->SetType(Type::Int);
        m_inputs.push_back(std::move(in));
    }
    // Reads the input with the trigger's own id, so the vector shows both how often triggers came
    // and what they carried.
    void L2R_TriggerId(uint32_t id, int) override { m_values.push_back(m_inputs[0]->GetInt(id)); }
    std::vector<int32_t> m_values;
};

TEST_F(Host, ADisabledKeyComponentLeavesTheKeyList) {
    for (int id : {210, 211}) {
        SCOPED_TRACE(id);
        auto* key = dynamic_cast<CInstKeyDown*>(m_rig.Create(id));
        ASSERT_NE(key, nullptr);
        ASSERT_GE(key->GetOutputCount(), 3);
        auto* enable = m_rig.Add(new Switch(&m_rig.m_engine, m_rig.Top()));
        auto* counter = m_rig.Add(new TriggerCounter(&m_rig.m_engine, m_rig.Top()));
        m_rig.Link(enable, 0, key, 0);
        m_rig.Link(key, 1, counter, 0);
        // The switch is already linked and on, so the component enters its list, once: 210 the
        // key-down list, 211 the key-up list. The key call then sends its second argument, 3,
        // through output 1.
        key->OnInit();
        auto& list = id == 210 ? m_rig.m_engine.m_keyDownComponents : m_rig.m_engine.m_keyUpComponents;
        EXPECT_EQ(std::count(list.begin(), list.end(), key), 1);
        if (id == 210)
            m_rig.m_engine.KeyDown(65, 3, 9);
        else
            m_rig.m_engine.KeyUp(65, 3, 9);
        EXPECT_EQ(counter->m_values, (std::vector<int32_t>{3}));

        enable->m_on = false;
        // The trigger on input 0 makes the component ask the switch again and leave the list. Both
        // key calls that follow must leave the counter at its single entry.
        key->L2R_TriggerId(key->NewTriggerId(), 0);
        EXPECT_EQ(std::count(list.begin(), list.end(), key), 0);
        m_rig.m_engine.KeyDown(66, 1, 0);
        m_rig.m_engine.KeyUp(66, 1, 0);
        EXPECT_EQ(counter->m_values.size(), 1u);
    }
}

TEST(Scope, ReadsTheRingInTimeOrderOnceCaptured) {
    const int32_t savedMode = RunMode.load();
    // The mode affects the code that is built, so it has to be set before RegenerateStreams.
    RunMode.store(0);
    GetStreamCrashRecord().Clear();
    Rig rig;
    rig.m_engine.AddHostAudioInput(0);
    rig.m_engine.AddHostAudioOutput(0);
    CInst* add = rig.Create(15);
    rig.Link(rig.HostInput(), 0, add, 0);
    rig.Link(add, 0, rig.HostOutput(), 0);
    rig.m_engine.RegenerateStreams(false);
    CConnectorOut& pin = *add->m_outputs[0];
    std::vector<float> samples(1024), minimum(4), maximum(4);
    // The block has to be processed after a first read has aimed the probe; samples run before
    // that would not be there to read.
    EXPECT_FALSE(pin.ReadScopeFloat(samples.data(), minimum.data(), maximum.data())) << "aims the probe";
    EXPECT_FALSE(pin.ReadScopeFloat(samples.data(), minimum.data(), maximum.data())) << "nothing captured yet";

    std::vector<float> in(300), out(300);
    // 37 and 101 have no common factor, so 101 entries in a row take each value from -50 to 50
    // once. A window of 256 therefore has minimum -50 and maximum 50 wherever it starts.
    for (int i = 0; i < 300; ++i)
        in[i] = static_cast<float>((i * 37) % 101) - 50.0f;
    float* inputs[1] = {in.data()};
    float* outputs[1] = {out.data()};
    rig.m_engine.Process(inputs, outputs, 0, 300, true);
    ASSERT_TRUE(pin.ReadScopeFloat(samples.data(), minimum.data(), maximum.data()));
    for (int lane = 0; lane < 4; ++lane) {
        // The ring holds 256 entries per lane, so of 300 samples the last 256 remain, in[44] to
        // in[299]. Writing has wrapped, yet the read must start with the oldest. Lanes lie one
        // after another, 256 floats each.
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(samples[256 * lane + i], in[44 + i]) << "lane " << lane << " entry " << i;
        EXPECT_EQ(minimum[lane], -50.0f);
        EXPECT_EQ(maximum[lane], 50.0f);
    }
    std::vector<double> wide(1024);
    EXPECT_FALSE(pin.ReadScopeDouble(wide.data(), nullptr, nullptr)) << "re-aimed at the other precision";
    RunMode.store(savedMode);
}

}  // namespace

namespace {

TEST(StreamRetype, GenericPinsTakeTheArrivingClass) {
    struct Case {
        int id;  // whose output 0 is generic Stream, StreamBoolean or StreamDouble
        int arriving;
        int expected;
    };
    // Arriving types 28 and 48 give the component's own generic type: 28 for 15, 31 for 318 and 48
    // for 522. The other listed types are taken over unchanged, so 5 arriving at 15 gives 5.
    const Case cases[] = {
        {15, 28, 28},
        {15, 48, 28},
        {15, 5, 5},
        {15, 6, 6},
        {15, 39, 39},
        {318, 28, 31},
        {318, 48, 31},
        {318, 25, 25},
        {318, 31, 31},
        {318, 44, 44},
        {522, 28, 48},
        {522, 48, 48},
        {522, 46, 46},
        {522, 47, 47},
        {522, 45, 45},
    };
    Rig rig;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " receiving " + std::to_string(c.arriving));
        CInst* component = rig.Create(c.id);
        ASSERT_NE(component, nullptr);
        component->R2L_SetInOutType(component->NewTriggerId(), c.arriving, 0);
        EXPECT_EQ(component->m_outputs[0]->GetType(), c.expected);
    }
}

}  // namespace
