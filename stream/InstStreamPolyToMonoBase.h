#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "asm/image/AsmMem.h"
#include "core/Inst.h"
#include "engine/StreamInterfaces.h"
#include "platform/exec/ExecutableBuffer.h"
#include "stream/PolyInitRecord.h"

// 128 note frequencies in Hz: 440 at note 69, a semitone apart.
const std::array<float, 128>& GetMidiNoteFrequencies();
// The table's frequency; 0 for notes outside 0 .. 127.
float GetMidiNoteFrequency(int note);

// The base of the poly-to-mono end points. The end point owns its section's
// poly programs: it lays out the section upstream of input 0 in the memory of
// the poly processes, compiles the per-sample and initialisation programs,
// keeps the processes that run them and sets up single lanes when voices
// start. Inside the main program its fold code (the subclass's template)
// calls the poly program for every attached process and folds the results
// into output 0. The fold reaches the program, the process count and the
// data pointers through fields of this object, so a new poly program or a
// new process needs no new main program.
class CInstStreamPolyToMonoBase : public CInst, public IPolyStreamEndPoint {
public:
    static constexpr int kMaxProcesses = 1000;

    // The poly program's texts around its sections, for an architecture: the
    // counter made relative to the voice's start, and the counter put back.
    static CString RelativeCounterText(int architecture);
    static CString RestoreCounterText(int architecture);

    CInstStreamPolyToMonoBase(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstStreamPolyToMonoBase() override;

    // CInst.
    CSynth* GetSynth() override { return m_engine != nullptr ? m_engine : CInst::GetSynth(); }
    void OnUnplug() override;
    void OnReplug() override;
    void OnInit() override;
    void OnProcessDetached(CSoundProcess* process) override;
    void R2L_AllocateOffsets(uint32_t id, int& cursor, int pin) override;
    void R2L_Compile(uint32_t id, void* memory, int stage, IStreamCodeWriter& code, int pin) override;
    void R2L_InitData(uint32_t id, CSoundProcess* process, int pin) override;
    int32_t R2L_GetOffset(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;
    void L2R_ReLink(uint32_t id, int pin) override;
    void L2R_OffsetChange(uint32_t id, CInst* component, int pin) override;
    void L2R_GetPolyStreamEndPoints(uint32_t id, std::vector<IPolyStreamEndPoint*>& points, int pin) override;

    // IPolyStreamEndPoint.
    bool IsObserver() override { return false; }
    bool SetStartPoint(IPolyStreamStartPoint* startPoint) override;
    bool IsActive() override;
    void CompileAndInit(uint32_t passId, void* mainData) override;
    void Compile(uint32_t passId, void* mainData) override;
    void InitSound(uint32_t passId, bool reset) override;
    void AllocateOffsets(uint32_t passId, int32_t* offset) override;
    int32_t GetDataSize() override { return m_dataSize; }
    void StartVoiceLane(uint32_t passId, CSoundProcess* process, int lane) override;
    void InitLane(uint32_t passId, CSoundProcess* process, int lane) override;
    void InitAllLanes(uint32_t passId, CSoundProcess* process) override;
    void UpdateVoiceLane(uint32_t passId, CSoundProcess* process, int lane) override;
    bool AttachProcess(CSoundProcess* process) override;
    bool CanAttachProcess() override;
    void RegisterLaneEnvelopes(uint32_t passId) override;
    void WriteValueOutputs(void* data) override;
    void RebaseSamplePositions(uint32_t mark, int32_t amount) override;
    void RetuneVoiceLanes() override;

    // The fold's view of the process list: count (0 while the programs are
    // faulted) and data pointers, refreshed after every change.
    virtual void UpdateDataPointers();
    // Places the fold's own input variables; the selective end point's select input.
    virtual void PlaceInputVariables(uint32_t id);

    CAsmMem* GetImage() const { return m_image.get(); }
    const PolyInitRecord& GetInitRecord() const { return m_record; }
    const std::vector<CSoundProcess*>& GetProcesses() const { return m_processes; }
    int32_t GetProcessCount() const { return m_processCount; }
    int32_t GetPolyInputOffset() const { return m_polyInputOffset; }
    int32_t GetOutputOffset() const { return m_outMonoOffset; }
    bool IsCompiled() const { return m_compiled != 0; }
    bool HasFaulted() const { return m_faulted; }
    std::int32_t GetSampleCodeSize() const { return m_sampleCodeSize; }
    std::int32_t GetInitCodeSize() const { return m_initCodeSize; }

protected:
    // The end point's fold image: a clone of the template registered under
    // key, assembled from text when the key is new.
    void TakeTemplate(const CString& key, const CString& text);

    CSynth* m_engine;
    std::unique_ptr<CAsmMem> m_image;

private:
    struct FreeAligned {
        void operator()(std::uint8_t* block) const;
    };

    bool WriteSampleProgram(uint32_t passId, void* mainData, ExecutableBuffer& buffer);
    bool WriteInitProgram(uint32_t passId, void* mainData, ExecutableBuffer& buffer);
    // Whether the lane operations may touch the process: a compiled, healthy
    // section whose layout fits the process's memory.
    bool CanSetUpLane(const CSoundProcess* process, int lane) const;
    void WriteVoiceValues(CSoundProcess* process, int lane);
    // The lane's voice frequency at the engine's rate, and its note value.
    void VoiceFrequencyAndNote(const CSoundProcess* process, int lane, float& frequency, float& note);
    void SetSamplePositions(CSoundProcess* process);
    // Runs the initialisation program on data (counter 0) under its own guard;
    // a fault marks the programs faulted.
    bool RunInitProgram(void* data);
    void MarkFaulted();
    void ForgetProcesses();

    PolyInitRecord m_record;
    std::uint8_t m_compiled = 0;
    std::vector<CSoundProcess*> m_processes;
    std::int32_t m_initCodeSize = 0;
    std::int32_t m_sampleCodeSize = 0;
    std::int32_t m_layoutPassId = -1;
    std::int32_t m_mainLayoutPassId = -1;
    std::int32_t m_initDataPassId = -1;
    std::int32_t m_offsetChangePassId = -1;
    std::int32_t m_relinkPassId = -1;
    std::int32_t m_dataSize = 0;
    ExecutableBuffer m_sampleCode;
    ExecutableBuffer m_initCode;
    // The fold loads the program's entry from here (p_codeMem).
    const void* m_sampleEntry = nullptr;
    std::array<void*, kMaxProcesses> m_dataMems{};
    std::int32_t m_outMonoOffset = 0;
    std::int32_t m_processCount = 0;
    std::array<std::int32_t, 4> m_compilePassIds{-1, -1, -1, -1};
    std::int32_t m_patchPassId = -1;
    IPolyStreamStartPoint* m_startPoint = nullptr;
    std::int32_t m_polyInputOffset = -1;
    bool m_faulted = false;
    // InitLane's copy of a process's memory, sized at the last compile.
    std::unique_ptr<std::uint8_t, FreeAligned> m_scratch;
    std::size_t m_scratchSize = 0;
};
