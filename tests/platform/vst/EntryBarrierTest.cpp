// No exception crosses an entry the host calls: a failing block is silence,
// the error is reported once, and the next call works again.
#include "platform/vst/AudioEffect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/win/Diagnostics.h"

namespace {

// The two failures differ in what can catch them: Standard derives from std::exception, while
// Foreign is a plain int that only a catch-all handler stops. An entry that caught std::exception
// alone would pass the first and let the second through.
enum class Failure { None,
                     Standard,
                     Foreign };

// Returns normally for None, so each override below places this call at the exact point where its
// work should break off.
void FailIf(Failure failure) {
    if (failure == Failure::Standard)
        throw std::runtime_error("pool exhausted");
    if (failure == Failure::Foreign)
        throw 42;
}

// Holds a reference to the plug-in's failure field, not a copy, so a test that changes that one
// field switches the audio entries and the editor entries together.
class FailingEditor : public AEffEditor {
public:
    FailingEditor(AudioEffect* effect, const Failure& failure) : AEffEditor(effect), m_failure(failure) {}
    bool getRect(ERect** rect) override {
        FailIf(m_failure);
        *rect = &m_rect;
        return true;
    }
    bool open(void* parent) override {
        FailIf(m_failure);
        AEffEditor::open(parent);
        return true;
    }
    void idle() override { FailIf(m_failure); }
    bool onKeyDown(int32_t, int32_t, int32_t) override {
        FailIf(m_failure);
        return true;
    }

private:
    const Failure& m_failure;
    ERect m_rect{0, 0, 10, 10};
};

class FailingPlugin : public AudioEffectX {
public:
    // The body runs after the member initialisers, so failure already holds None when the editor
    // binds to it. Two outputs are set because the overrides below write outputs[0] and outputs[1]
    // without checking.
    explicit FailingPlugin(bool& destroyed) : AudioEffectX(nullptr, 1, 1), m_destroyed(destroyed) {
        setNumOutputs(2);
        setEditor(new FailingEditor(this, failure));
    }
    // Writes through the reference to a flag owned by the test, which can therefore still be read
    // once the object is gone.
    ~FailingPlugin() override { m_destroyed = true; }

    void processReplacing(float**, float** outputs, int32_t frames) override {
        // One sample is written before the throw, leaving a half-done block. The case table
        // expects 0.0 after a failure, so the caller of this override has to clear what was
        // already written as well as catch.
        outputs[0][0] = 0.25f;
        FailIf(failure);
        Fill(outputs, frames, 0.5f);
    }
    void processDoubleReplacing(double**, double** outputs, int32_t frames) override {
        // The early sample goes to the right channel here, which is the position the matching case
        // reads back.
        outputs[1][0] = 0.25;
        FailIf(failure);
        for (int channel = 0; channel < 2; ++channel)
            std::fill_n(outputs[channel], frames, 0.5);
    }
    void process(float**, float** outputs, int32_t frames) override {
        // Fails before touching the buffers: this entry adds to what is there, so a failed call
        // must leave the earlier samples as they were.
        FailIf(failure);
        for (int channel = 0; channel < 2; ++channel)
            for (int32_t i = 0; i < frames; ++i)
                outputs[channel][i] += 0.5f;
    }
    void setParameter(int32_t, float value) override {
        // The throw comes before the store, so m_value keeps its old value and the test can tell a
        // failed call from a good one.
        FailIf(failure);
        m_value = value;
    }
    float getParameter(int32_t) override {
        FailIf(failure);
        return m_value;
    }
    int32_t getChunk(void** data, bool) override {
        // On success the pointer leads into this object and is good only while the plug-in lives.
        // The size returned is that of one float, 4 bytes.
        FailIf(failure);
        *data = &m_value;
        return sizeof m_value;
    }
    int32_t setChunk(void*, int32_t, bool) override {
        FailIf(failure);
        return 1;
    }
    int32_t processEvents(VstEvents*) override {
        FailIf(failure);
        return 1;
    }
    // Fails on request only, which lets the same class serve for an ordinary close and for one
    // that throws.
    void close() override { FailIf(failure); }

    static void Fill(float** outputs, int32_t frames, float value) {
        for (int channel = 0; channel < 2; ++channel)
            std::fill_n(outputs[channel], frames, value);
    }

    // Public so that a test can switch failing on and off between calls to the same object.
    Failure failure = Failure::None;
    float m_value = 0.0f;

private:
    bool& m_destroyed;
};

constexpr int32_t kFrames = 8;
// Differs from silence (0) and from the values the plug-in writes (0.25 and 0.5), so a buffer
// nobody touched shows up. These values are exact in binary, which is why the sums can be compared
// with EXPECT_EQ.
constexpr float kStale = 0.75f;

// What a call left for the host to read, as one number: a sample, a value or an answer.
struct Host {
    // Not owned in the usual sense: effClose destroys the plug-in, after which neither this
    // pointer nor effect may be used.
    FailingPlugin* plugin;
    AEffect* effect;
    float left[kFrames];
    float right[kFrames];
    double leftDouble[kFrames];
    double rightDouble[kFrames];

    // Must run before each call. Without it a block silenced in one round would still read as
    // silent in the next, even if that call had done nothing.
    void Refill() {
        std::fill_n(left, kFrames, kStale);
        std::fill_n(right, kFrames, kStale);
        std::fill_n(leftDouble, kFrames, kStale);
        std::fill_n(rightDouble, kFrames, kStale);
    }
    intptr_t Dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr) {
        return effect->dispatcher(effect, opcode, index, value, ptr, 0.0f);
    }
};

// One row per entry: call goes through the AEffect function pointers as a host would and reduces
// the outcome to one double, so that a single loop can check audio, parameters and dispatcher
// answers alike.
struct Case {
    const char* entry;  // as the report names it
    std::function<double(Host&)> call;
    double failed;     // what the host reads after a failed call
    double recovered;  // and after a good one
};

// For the dispatcher rows the number in the name is the opcode sent, so the two must be changed
// together: effGetChunk is 23, for instance.
std::vector<Case> Cases() {
    return {
        {"processReplacing",
         [](Host& host) {
             float* outputs[] = {host.left, host.right};
             host.effect->processReplacing(host.effect, nullptr, outputs, kFrames);
             // Reads the first sample of one channel and the last of the other. A good block gives
             // 0.5 + 0.5 = 1.0, a silenced one 0.0, and an untouched one would give 0.75 + 0.75 =
             // 1.5.
             return static_cast<double>(host.left[0] + host.right[kFrames - 1]);
         },
         0.0, 1.0},
        {"processDoubleReplacing",
         [](Host& host) {
             double* outputs[] = {host.leftDouble, host.rightDouble};
             host.effect->processDoubleReplacing(host.effect, nullptr, outputs, kFrames);
             // rightDouble[0] is the sample written just before the throw, so a leftover 0.25
             // would spoil the expected 0.0.
             return host.leftDouble[kFrames - 1] + host.rightDouble[0];
         },
         0.0, 1.0},
        // Accumulating: a failed block adds nothing.
        {"process",
         [](Host& host) {
             float* outputs[] = {host.left, host.right};
             host.effect->process(host.effect, nullptr, outputs, kFrames);
             // Refill puts 0.75 back before each call, so a good block reads 0.75 + 0.5 = 1.25 and
             // not a running total.
             return static_cast<double>(host.left[0]);
         },
         kStale, kStale + 0.5},
        {"setParameter",
         [](Host& host) {
             host.effect->setParameter(host.effect, 0, 0.5f);
             return static_cast<double>(host.plugin->m_value);
         },
         0.0, 0.5},
        {"getParameter",
         [](Host& host) {
             // Stored directly, past the entry, so the 0.0 expected after a failure cannot be the
             // stored value coming back.
             host.plugin->m_value = 0.5f;
             return static_cast<double>(host.effect->getParameter(host.effect, 0));
         },
         0.0, 0.5},
        {"dispatcher 23",
         [](Host& host) {
             void* data = nullptr;
             return static_cast<double>(host.Dispatch(effGetChunk, 0, 0, &data));
         },
         0.0, 4.0},
        {"dispatcher 24",
         [](Host& host) {
             float chunk = 0;
             return static_cast<double>(host.Dispatch(effSetChunk, 0, sizeof chunk, &chunk));
         },
         0.0, 1.0},
        {"dispatcher 25",
         [](Host& host) {
             VstEvents events{};
             return static_cast<double>(host.Dispatch(effProcessEvents, 0, 0, &events));
         },
         0.0, 1.0},
        {"dispatcher 13",
         [](Host& host) {
             ERect* rect = nullptr;
             return static_cast<double>(host.Dispatch(effEditGetRect, 0, 0, &rect));
         },
         0.0, 1.0},
        {"dispatcher 14",
         [](Host& host) {
             int parent = 0;
             return static_cast<double>(host.Dispatch(effEditOpen, 0, 0, &parent));
         },
         0.0, 1.0},
        {"dispatcher 19",
         [](Host& host) {
             // There is no answer to compare, so both expected values are 0.0. This row rests on
             // the checks for escaping exceptions and for the single report.
             host.Dispatch(effEditIdle);
             return 0.0;
         },
         0.0, 0.0},
        {"dispatcher 59",
         [](Host& host) { return static_cast<double>(host.Dispatch(effEditKeyDown, 'a')); },
         0.0, 1.0},
    };
}

// Counts the records that start with the entry's name and go on with a space or a colon. That next
// character keeps "process" from also counting reports of "processReplacing", while plain
// "dispatcher" still matches a name followed by an opcode.
size_t ReportsOf(const DiagnosticsCapture& capture, const std::string& entry) {
    size_t count = 0;
    const std::string prefix = "plug-in: " + entry;
    for (const DiagnosticsRecord& record : capture.Records()) {
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test.
        const bool named = record.text.rfind(prefix, 0) == 0 && record.text.size() > prefix.size() &&
                           (record.text[prefix.size()] == ' ' || record.text[prefix.size()] == ':');
        count += named ? 1 : 0;
    }
    return count;
}

TEST(EntryBarrier, EveryEntryCatchesSilencesReportsOnceAndRecovers) {
    for (const Case& c : Cases()) {
        for (const Failure failure : {Failure::Standard, Failure::Foreign}) {
            SCOPED_TRACE(std::string(c.entry) + (failure == Failure::Standard ? " std::exception" : " int"));
            // Created anew for each entry and kind of failure, together with the plug-in, so the
            // count of one report belongs to this combination alone.
            DiagnosticsCapture capture;
            bool destroyed = false;
            Host host{new FailingPlugin(destroyed), nullptr, {}, {}, {}, {}};
            host.effect = host.plugin->getAeffect();
            host.plugin->failure = failure;
            // Three failures in a row against one expected report: the repeats must be silenced in
            // the output but not reported again.
            for (int round = 0; round < 3; ++round) {
                host.Refill();
                try {
                    EXPECT_EQ(c.call(host), c.failed) << "round " << round;
                } catch (...) {
                    ADD_FAILURE() << "an exception crossed the entry in round " << round;
                }
            }
            // Counted before the recovery call, while the three failed calls are the only ones
            // made.
            EXPECT_EQ(ReportsOf(capture, c.entry), 1u);
            host.plugin->failure = Failure::None;
            host.Refill();
            EXPECT_EQ(c.call(host), c.recovered);
            // Failing is off by now, so this is an ordinary close. It deletes the plug-in, hence
            // it comes last.
            host.Dispatch(effClose);
            EXPECT_TRUE(destroyed);
        }
    }
}

// The host gives the object up with effClose even when closing fails.
TEST(EntryBarrier, CloseThatFailsStillReleasesTheObject) {
    DiagnosticsCapture capture;
    bool destroyed = false;
    auto* plugin = new FailingPlugin(destroyed);
    AEffect* effect = plugin->getAeffect();
    plugin->failure = Failure::Standard;
    // Starts at 0 so that the 1 expected below can only come from the dispatcher.
    intptr_t answer = 0;
    try {
        answer = effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    } catch (...) {
        ADD_FAILURE() << "an exception crossed effClose";
    }
    EXPECT_EQ(answer, 1);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(ReportsOf(capture, "dispatcher"), 1u);
}

}  // namespace
