// The host input through a code component into the host output, rendered by
// the engine's block road in random pieces.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/StreamLock.h"
#include "stream/code/InstStreamCode.h"
#include "tests/stream/StreamRig.h"
#include "tests/support/TemporaryFolder.h"

namespace {

using streamtest::Rig;

// Long enough for many random pieces: with lengths up to 4096, at least 12 are needed to cover it.
constexpr int kLength = 48000;
constexpr int kDspCode = 154;
constexpr int kAssemblerCode = 22;

// The fixed seed gives the same samples at each call, so a failing frame number can be reproduced.
std::vector<float> MakeInput() {
    std::mt19937 random(1214);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> x(kLength);
    for (float& sample : x)
        sample = value(random);
    return x;
}

CMultiLineStateData StateOf(const char* text) {
    CMultiLineStateData state;
    state.text = text;
    return state;
}

// Host input 0 → code input 0, code output 1 → host output 0.
class CodeRoad {
public:
    // The text is set before wiring because it declares the pins that the wires attach to. If
    // creation fails, the pointer stays null and Ready reports it without touching the rig.
    CodeRoad(int id, const char* text) {
        m_rig.m_engine.AddHostAudioInput(0);
        m_rig.m_engine.AddHostAudioOutput(0);
        m_code = dynamic_cast<CInstStreamCode*>(m_rig.Create(id));
        if (m_code == nullptr)
            return;
        CMultiLineStateData state = StateOf(text);
        m_code->SetData(&state);
        m_rig.WireBetweenHost(m_code);
    }

    bool Ready() { return m_code != nullptr && m_rig.IsProgramReady(); }

    // Frames first .. first + count - 1, in pieces of random length 1..4096.
    void Render(std::vector<float>& x, std::vector<float>& out, int first, int count, unsigned seed = 7) {
        // The pointers name the start of the whole buffers, and the engine gets the offset with
        // each piece. A caller can therefore render one buffer in several calls and change the
        // code in between.
        float* inputs[1] = {x.data()};
        float* outputs[1] = {out.data()};
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> length(1, 4096);
        const int end = first + count;
        while (first < end) {
            // The last piece is cut to what is left: with 100 frames to go and a drawn length of
            // 3000, 100 are rendered. Uneven pieces show whether state is carried correctly across
            // block borders.
            const int piece = std::min(length(random), end - first);
            m_rig.m_engine.Process(inputs, outputs, first, piece, true);
            first += piece;
        }
    }

    Rig m_rig;
    CInstStreamCode* m_code = nullptr;
};

// Runs the numpy/scipy judge over the samples; empty when it agrees.
std::string JudgeOnePole(const char* kind, const std::vector<float>& x, const std::vector<float>& y) {
    TemporaryFolder folder;
    // Writes the samples as raw floats with no header. The buffers go out whole, so the judge sees
    // exactly the bits that the engine produced.
    auto write = [&](const char* name, const std::vector<float>& samples) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples.data());
        WriteFileBytes(folder.Path(name), Bytes(bytes, bytes + samples.size() * sizeof(float)));
    };
    write("x.f32", x);
    write("y.f32", y);
    const std::string command = "/usr/bin/python3 " + SourcePath("tests/oracles/onepole_check.py").string() + " " +
                                kind + " " + folder.Path("x.f32").string() + " " + folder.Path("y.f32").string() +
                                " 2>&1";
    std::string answer;
    // The exit code decides the result. On a non-zero exit the script's output, error stream
    // included, is returned and so appears in the failed comparison.
    return CaptureCommand(command, answer) == 0 ? std::string() : answer;
}

TEST(CodeMainRoad, OnePoleSmootherMatchesTheRecurrenceAndLfilter) {
    struct Case {
        const char* kind;
        const char* text;
    };
    // Both texts run the same recurrence and differ in the precision of s, which is why the judge
    // is told the kind. With x held at 1 and s starting at 0, s goes to 0.1 and then 0.19.
    const Case cases[] = {
        {"float", "streamin x; streamout y; float s; s = s + (x - s)*0.1; y = s;"},
        {"double", "streamin x; streamout y; double s; s = s + (x - s)*0.1; y = s;"},
    };
    std::vector<float> x = MakeInput();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // A new road for each case, so the smoother does not start from the state the previous
        // text left behind.
        CodeRoad road(kDspCode, c.text);
        ASSERT_TRUE(road.Ready());
        EXPECT_EQ(road.m_code->GetOutputCount(), 2);
        EXPECT_EQ(road.m_code->GetInputCount(), 1);
        std::vector<float> y(kLength, -9.0f);
        road.Render(x, y, 0, kLength);
        EXPECT_EQ(JudgeOnePole(c.kind, x, y), "");
    }
}

TEST(CodeMainRoad, AssemblerModeSquaresBitForBit) {
    CodeRoad road(kAssemblerCode, "streamin a; streamout b; movaps xmm0,a; mulps xmm0,a; movaps b,xmm0;");
    ASSERT_TRUE(road.Ready());
    std::vector<float> x = MakeInput();
    std::vector<float> y(kLength, -9.0f);
    road.Render(x, y, 0, kLength);
    // The expected value is a single float multiplication, just as mulps does it, so no tolerance
    // is needed.
    for (int i = 0; i < kLength; ++i)
        ASSERT_EQ(std::bit_cast<uint32_t>(y[i]), std::bit_cast<uint32_t>(x[i] * x[i])) << "frame " << i;
}

TEST(CodeMainRoad, ABrokenTextSilencesTheLinkedPinsUntilAFixedTextIsRebuilt) {
    const char* squaring = "streamin x; streamout y; y = x*x;";
    CodeRoad road(kDspCode, squaring);
    ASSERT_TRUE(road.Ready());
    std::vector<float> x = MakeInput();
    // One buffer in three parts: frames 0 to 999 from the working text, 1000 to 1999 from the
    // broken one and 2000 to 2999 from the repaired one.
    std::vector<float> y(3000, -9.0f);
    road.Render(x, y, 0, 1000);

    CMultiLineStateData broken = StateOf("streamin x; streamout y; y = x*;");
    road.m_code->SetData(&broken);
    // The pins must outlive the failed text, because removing them would cut the links and the
    // repaired text would then have nothing to play through.
    EXPECT_EQ(road.m_code->GetInputCount(), 1) << "linked pins stay";
    EXPECT_EQ(road.m_code->GetOutputCount(), 2);
    // Setting a text does not replace the program by itself in this test; the rebuild asked for
    // here brings the change into what is rendered next.
    road.m_rig.m_engine.Rebuild(true, false, true);
    road.Render(x, y, 1000, 1000);

    CMultiLineStateData fixed = StateOf(squaring);
    road.m_code->SetData(&fixed);
    road.m_rig.m_engine.Rebuild(true, false, true);
    road.Render(x, y, 2000, 1000);

    for (int i = 0; i < 3000; ++i) {
        const float want = i >= 1000 && i < 2000 ? 0.0f : x[i] * x[i];
        ASSERT_EQ(std::bit_cast<uint32_t>(y[i]), std::bit_cast<uint32_t>(want)) << "frame " << i;
    }
}

// Code that writes its unlinked input must not change what other unlinked
// inputs read: each gets a zeroed slot of its own.
TEST(CodeMainRoad, WritingAnUnlinkedInputLeavesOtherUnlinkedInputsSilent) {
    struct Case {
        int id;
        const char* writer;
    };
    // Each writer turns its silent input into 1, for example 0*2 + 1. If the unlinked inputs
    // shared one slot, the reader or the open host channel would then give 1 and not 0. The third
    // case does the same with a double input.
    const Case cases[] = {
        {kDspCode, "streamin x; streamout y; x = x*2 + 1; y = x;"},
        {kAssemblerCode, "streamin in0; streamout y; movaps xmm0,_one; movaps in0,xmm0; movaps y,xmm0; float _one = 1;"},
        {kDspCode, "streamdoublein x; streamout y; x = x + 1; y = x;"},
    };
    std::vector<float> x = MakeInput();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writer);
        Rig rig;
        rig.m_engine.AddHostAudioInput(0);
        rig.m_engine.AddHostAudioOutput(0);
        // Channel 1 carries the reader and channel 2 is left without a link, so an unlinked code
        // input and an unlinked host input are both watched.
        rig.m_engine.AddHostAudioOutput(1);
        rig.m_engine.AddHostAudioOutput(2);
        auto* writer = dynamic_cast<CInstStreamCode*>(rig.Create(c.id));
        auto* reader = dynamic_cast<CInstStreamCode*>(rig.Create(kDspCode));
        ASSERT_NE(writer, nullptr);
        ASSERT_NE(reader, nullptr);
        CMultiLineStateData writing = StateOf(c.writer);
        writer->SetData(&writing);
        CMultiLineStateData reading = StateOf("streamin u; streamout v; v = u;");
        reader->SetData(&reading);
        ASSERT_EQ(writer->GetOutputCount(), 2);
        // The writer runs first: its output feeds channel 0.
        rig.Link(writer, 1, rig.HostOutput(), 0);
        rig.Link(reader, 1, rig.HostOutput(), 1);
        rig.m_engine.RegenerateStreams(false);
        ASSERT_TRUE(rig.HostOutput()->IsProgramReady());

        std::vector<float> out0(4096, -9.0f), out1(4096, -9.0f), out2(4096, -9.0f);
        float* inputs[1] = {x.data()};
        float* outputs[3] = {out0.data(), out1.data(), out2.data()};
        rig.m_engine.Process(inputs, outputs, 0, 4096, true);
        // Shows that the writer really ran. Were it silent, the zeros checked below would prove
        // nothing.
        EXPECT_NE(out0[10], 0.0f) << "the writer sounds";
        for (int i = 0; i < 4096; ++i) {
            ASSERT_EQ(out1[i], 0.0f) << "frame " << i << " of the reader";
            ASSERT_EQ(out2[i], 0.0f) << "frame " << i << " of the unlinked host channel";
        }
    }
}

// A float array value that the code reads; every pull notes whether the
// stream lock was held at that moment.
class ArraySource : public CInst {
public:
    ArraySource(CSynth* engine, CInstCustom* parent) : CInst(0, engine, parent, 0, 0) {
        auto out = std::make_unique<CConnectorOut>(this, 0, 0, 0);
        out->SetType(ConnectorType::FloatArray);
        m_outputs.push_back(std::move(out));
    }
    std::vector<float>* R2L_GetFloatArray(uint32_t, int) override {
        ++pulls;
        bool free = false;
        // The lock is tried from a second thread because the pulling thread may be the one holding
        // it, and a try from the holder would not give a reliable answer. Joining before the flag
        // is read makes the plain bool sufficient.
        std::thread other([&] {
            free = TryLockStreamMutex();
            if (free)
                UnlockStreamMutex();
        });
        other.join();
        if (free)
            ++pullsWithLockFree;
        // Hands out the address of its own vector, so the source must stay alive while the caller
        // uses the array.
        return &values;
    }
    std::vector<float> values{0.25f, 0.5f};
    int pulls = 0;
    int pullsWithLockFree = 0;
};

TEST(CodeMainRoad, ATriggeredArrayInputRefreshesUnderTheStreamLock) {
    Rig rig;
    rig.m_engine.AddHostAudioOutput(0);
    auto* code = dynamic_cast<CInstStreamCode*>(rig.Create(kAssemblerCode));
    ASSERT_NE(code, nullptr);
    CMultiLineStateData state = StateOf("floatarrayin f[2]; streamout y; movaps xmm0,f; movaps y,xmm0;");
    code->SetData(&state);
    ASSERT_EQ(code->GetInputCount(), 1);
    auto* source = rig.Add(new ArraySource(&rig.m_engine, rig.Top()));
    rig.Link(source, 0, code, 0);
    rig.Link(code, 1, rig.HostOutput(), 0);
    rig.m_engine.RegenerateStreams(false);
    ASSERT_TRUE(rig.HostOutput()->IsProgramReady());

    std::vector<float> in(64), out(64, -9.0f);
    float* inputs[1] = {in.data()};
    float* outputs[1] = {out.data()};
    rig.m_engine.Process(inputs, outputs, 0, 32, true);
    // The first array value has reached the output before anything is triggered, so the later 4
    // can only come from the refresh.
    EXPECT_EQ(out[31], 0.25f);

    source->values = {4.0f, 8.0f};
    // Building the program may already have pulled the array. Resetting both counters leaves only
    // the pulls that the trigger causes.
    source->pulls = 0;
    source->pullsWithLockFree = 0;
    source->m_outputs[0]->SendTrigger(source->NewTriggerId());
    // At least one pull is required first, as the lock check after it would otherwise pass with
    // nothing measured.
    EXPECT_GT(source->pulls, 0);
    EXPECT_EQ(source->pullsWithLockFree, 0);
    rig.m_engine.Process(inputs, outputs, 32, 32, true);
    EXPECT_EQ(out[63], 4.0f);
}

}  // namespace

namespace {

// The code's generic stream output reaches the host output through a wireless
// pair: the host output's Mono travels up through the pair into the code.
TEST(CodeMainRoad, AWirelessPairFromAStreamOutputToTheHostSettlesToMono) {
    Rig rig;
    rig.m_engine.AddHostAudioInput(0);
    rig.m_engine.AddHostAudioOutput(0);
    auto* code = dynamic_cast<CInstStreamCode*>(rig.Create(kDspCode));
    ASSERT_NE(code, nullptr);
    CMultiLineStateData state = StateOf("streamin x; streamout y; y = x*2;");
    code->SetData(&state);
    rig.Link(rig.HostInput(), 0, code, 0);
    streamtest::WirelessRoad road(rig, ConnectorType::Stream);
    // Output 1 is the one the text declares. Before the pair is finished its pin still has the
    // generic Stream type, which the next line records as the starting point.
    CInstWirelessOut* output = road.AddOutput(code, 1);
    EXPECT_EQ(output->GetPinType(), ConnectorType::Stream);
    road.Finish();
    ASSERT_EQ(output->m_targets.size(), 1u);
    // The type must have reached both ends of the pair and the code's own output. One pin left at
    // Stream would mean that it stopped on the way.
    EXPECT_EQ(road.m_input->GetPinType(), ConnectorType::Mono);
    EXPECT_EQ(output->GetPinType(), ConnectorType::Mono);
    EXPECT_EQ(code->m_outputs[1]->GetType(), ConnectorType::Mono);
    ASSERT_TRUE(rig.IsProgramReady());

    std::vector<float> x = MakeInput();
    std::vector<float> out(kLength, -9.0f);
    float* inputs[1] = {x.data()};
    float* outputs[1] = {out.data()};
    std::mt19937 random(3);
    std::uniform_int_distribution<int> length(1, 4096);
    // Random pieces again, so the wireless road is tested across uneven block borders too. Each
    // piece is cut to the frames that remain.
    for (int first = 0; first < kLength;) {
        const int piece = std::min(length(random), kLength - first);
        rig.m_engine.Process(inputs, outputs, first, piece, true);
        first += piece;
    }
    // Doubling changes only the exponent of these floats, so the result is exact and the bits can
    // be compared.
    for (int i = 0; i < kLength; ++i)
        ASSERT_EQ(std::bit_cast<uint32_t>(out[i]), std::bit_cast<uint32_t>(x[i] * 2.0f)) << "frame " << i;
}

}  // namespace
