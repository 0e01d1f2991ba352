#pragma once

#include <cstdint>
#include <vector>

#include "asm/templates/SpanGlue.h"
#include "asm/templates/StreamCodeWriter.h"
#include "engine/StreamInterfaces.h"
#include "platform/exec/ExecutableBuffer.h"
#include "platform/exec/FaultGuard.h"

class CInst;
class CSoundProcess;
class CSynth;
class ExecutableStreamCodeWriter;
class GuardedCodeCaller;
struct StreamCodeReferences;

// What every audio output component carries: its main sound process, the
// sample and initialisation programs, and the render loop. The sample program
// is a span program (the per-sample code inside a generated loop that also
// hands the samples over, one call per span) or, with the debug switch
// UsesPerSampleRendering or on a 32-bit build, a per-sample program called
// once per sample.
class CAudioOutputProcessing : public IAudioOutputProcessing {
public:
    // The sample counter is brought back by this much once it exceeds it.
    static constexpr std::int32_t kCounterWrap = kSampleCounterWrap;

    CAudioOutputProcessing() = default;
    ~CAudioOutputProcessing() override;
    CAudioOutputProcessing(const CAudioOutputProcessing&) = delete;
    CAudioOutputProcessing& operator=(const CAudioOutputProcessing&) = delete;

    virtual CInst* GetOwner() = 0;
    // Hands sample `index` of every channel over to the device or host buffer.
    virtual void OutputSample(std::int32_t index, std::int32_t channels) = 0;
    // A sample that the program could not produce (a fault): silence, where
    // the output's mode calls for it.
    virtual void OutputSilence(std::int32_t index, std::int32_t channels);

    // One block's OutputSample in plain form: each copy's source float is
    // written to (when adding, added to) its destination at the sample's
    // index, in the order of the copies.
    struct SampleCopies {
        static constexpr std::int32_t kMaxCopies = 64;
        struct Copy {
            const float* source;
            float* destination;
        };
        std::int32_t count;
        bool adding;
        Copy copies[kMaxCopies];
    };
    // Asked before each block. An output whose OutputSample amounts to plain
    // copies for the whole block fills them in and answers true: the
    // per-sample loop then makes them without a virtual call.
    virtual bool PlanSampleCopies(std::int32_t channels, SampleCopies& copies);

    // The hand-over that a span program makes itself, planned when the
    // program is generated: channel i's sample is the float at data offset
    // sources[i], or 0.0 for SpanGlue::kSilentSource. False (the default)
    // when the output hands its samples over some other way.
    struct SpanHandOver {
        std::int32_t channels;
        std::int32_t sources[StreamSpanRecord::kMaxChannels];
    };
    virtual bool PlanSpanHandOver(SpanHandOver& plan);
    // Asked before each block: where each channel's sample `start` of the
    // block goes when the hand-over is the one planned (the same channels,
    // replacing); false otherwise, and the block runs one sample per call.
    virtual bool GetSpanDestinations(std::int32_t channels, std::int32_t start, float** destinations);

    virtual void CreateSoundProcess(std::int64_t dataSize);
    ISoundProcess* GetSoundProcess() override;
    CSoundProcess* GetProcess() const { return m_process; }
    virtual void EnableAllChannels();
    bool IsProgramReady() override { return m_ready; }
    // Writes both programs into fresh buffers and swaps them in; false (and
    // not ready) when either does not fit.
    virtual bool GenerateStreamProgram(std::uint32_t passId);
    void BuildStreamProgram() override;
    void InitStreamData(std::uint32_t passId) override;
    std::int32_t GetSampleCounter() override { return m_sampleCounter; }
    // The span program needs of its thunk only a frame (TessarkCallLeanSpan).
    bool CallsSpanLean() const { return m_spanLeanCall; }
    void SetSampleCounter(std::int32_t counter) { m_sampleCounter = counter; }
    void RunInitCode() override;
    // A relink pass's programs, once per pass and never while the schematic
    // is being changed: written anew under the stream lock and initialised.
    // False when the pass was passed over.
    bool RegenerateForRelink(std::uint32_t passId);
    void Process(std::int32_t start, std::int32_t count, std::int32_t channels) override;
    // Process for a run that needs nothing but one span call: channel i's
    // samples go straight to buffers[i] + start, replacing. False, with
    // nothing done, when the run needs Process: no ready span program for
    // these channels, a fault on record, or a clock that the program reads
    // while the transport plays.
    bool ProcessSpanInto(std::int32_t start, std::int32_t count, std::int32_t channels, float* const* buffers,
                         CSynth* engine);
    // What ProcessSpanInto reads of the program for `channels` channels, for
    // a plan kept while nothing took the stream lock (QuietBlockPlan). False
    // when ProcessSpanInto would answer false for any run of them.
    bool PlanSpanInto(QuietBlockPlan& plan, std::int32_t channels);
    // After a planned span call faulted: ProcessSpanInto's road from there.
    void FinishFaultedSpan(std::int32_t start, std::int32_t count, std::int32_t channels, bool clockRuns,
                           CSynth* engine);

    // Frees the process and both programs; the output's destructor calls it.
    void ReleaseProgram();

    const ExecutableBuffer& GetSampleCode() const { return m_sampleCode; }
    const ExecutableBuffer& GetInitCode() const { return m_initCode; }
    bool HasFaulted() const { return m_faulted; }
    bool HasSpanProgram() const { return m_spanProgram; }
    // Whether the sample program's relocations reach the engine's clock (the
    // frame count, the playback record or a sample-position cell): a span
    // program then runs one sample per call while the clock runs.
    bool ProgramReadsClock() const { return m_readsClock; }

    // The per-sample loop's state; a member so that it survives the guard's jump.
    struct RenderRun {
        const void* entry;
        std::size_t size;
        void* data;
        float* frameLane;
        CSynth* engine;
        std::int32_t start;
        std::int32_t count;
        std::int32_t channels;
        std::int32_t done;
        bool clockRuns;
        bool copying;
        // A span program renders the whole run in one call.
        bool spanning;
        SampleCopies copies;
        StreamSpanRecord span;
        // Where a span program called for one sample leaves the sample.
        float sink[StreamSpanRecord::kMaxChannels];
    };

private:
    static void RenderCalls(void* context);
    static void RenderSpanCalls(void* context);
    template <typename Call, typename HandOver>
    void RenderEachSample(Call call, HandOver handOver);
    template <typename Call>
    void RenderEachSampleHandingOver(Call call);
    void PrepareSpan();
    void AdvanceSpanClock(std::int32_t samples);
    void RecordSpanRun(float* frameLane, CSynth* engine, std::int32_t start, std::int32_t count, std::int32_t channels,
                       bool clockRuns);
    // After the run's call: the counter and clock of the samples done, the
    // silence and note of a fault, the counter's wrap.
    void FinishRun(bool ran, CSynth* engine);
    void WriteSections(std::uint32_t passId, int firstSection, int sectionCount, IStreamCodeWriter& writer);
    bool WriteProgram(std::uint32_t passId, int firstSection, int sectionCount, ExecutableBuffer& buffer,
                      StreamCodeReferences* references, bool* reachesFrameLane = nullptr);
    // Where a written span program's loop body lies and who wrote into it,
    // for the register pass.
    struct SpanBody {
        std::size_t head = 0;
        std::size_t end = 0;
        std::vector<StreamCodeNote> notes;
        SpanGlue::LoopSteps steps;
        std::size_t handOver = 0;
    };
    bool WriteSpanProgram(std::uint32_t passId, ExecutableBuffer& buffer, std::int32_t& channels,
                          StreamCodeReferences& references, SpanBody& body);
    bool ReadsEngineClock(const StreamCodeReferences& references);
    SpanGlue::LoopSteps PlanLoopSteps(const ExecutableBuffer& buffer, std::size_t sectionsBegin,
                                      const ExecutableStreamCodeWriter& writer);
    bool MayCall() const;
    void FailGeneration(const char* which, std::size_t size);

    CSoundProcess* m_process = nullptr;
    ExecutableBuffer m_sampleCode;
    ExecutableBuffer m_initCode;
    std::int32_t m_sampleCounter = 0;
    bool m_ready = false;
    bool m_faulted = false;
    bool m_spanProgram = false;
    bool m_readsClock = false;
    // Channels of the span program's hand-over; -1 when it hands nothing over.
    std::int32_t m_spanChannels = -1;
    // The registers the span program keeps variables in, for the fault guard.
    RegisterWriteBack m_spanWriteBack{};
    // The span program leaves the caller's state alone: the quiet block calls it lean.
    bool m_spanLeanCall = false;
    std::int32_t m_relinkPassId = -1;
    RenderRun m_run{};
};
