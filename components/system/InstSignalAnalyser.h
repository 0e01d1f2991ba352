// Runs the poly stream code that feeds it, sample by sample, and reports it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Inst.h"
#include "engine/StreamInterfaces.h"
#include "platform/exec/ExecutableBuffer.h"

class CSoundProcess;

// 145: in 0 the poly signal, in 1 the number of samples, a trigger at in 2
// analyses; out 0 the value after each sample, out 1 the listing of the two
// programs, out 2 the processor cycles of each sample. It only watches its
// section: start points leave it out, and it lays out, compiles and runs the
// section itself, on a memory of its own and never on the audio thread.
class CInstSignalAnalyser : public CInst, public IPolyStreamEndPoint {
public:
    static constexpr std::size_t kCodeCapacity = 120000;
    // Programs above this size are reported but still run.
    static constexpr std::size_t kCodeWarningSize = 90000;
    // The analysis holds the stream lock: its length must stay bounded.
    static constexpr std::int32_t kMaxSamples = 1048576;
    static constexpr std::int32_t kListedInstructions = 400;

    CInstSignalAnalyser(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstSignalAnalyser() override;

    // CInst.
    void OnInit() override;
    void L2R_SetStreamId(uint32_t id, int pin) override;
    void L2R_GetPolyStreamEndPoints(uint32_t id, std::vector<IPolyStreamEndPoint*>& points, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;
    bool TriggerOnLink(int pin) override;
    void Unplug() override;

    // IPolyStreamEndPoint: compiles the section for the stream memory, then measures.
    bool IsObserver() override { return true; }
    void CompileAndInit(uint32_t passId, void* streamMemory) override;

    bool IsCompiled() const { return m_compiled != 0; }
    std::int32_t GetSampleCount() const { return m_sampleCount; }
    const ExecutableBuffer& GetSampleCode() const { return m_sampleCode; }
    const ExecutableBuffer& GetInitCode() const { return m_initCode; }

private:
    void Analyse();
    // Writes one program into a fresh buffer; false when it did not fit.
    bool WriteProgram(uint32_t passId, void* streamMemory, ExecutableBuffer& buffer, bool sampleProgram);
    void Measure(uint32_t passId);
    // Runs both programs under one fault guard; false after a fault.
    bool RunPrograms(std::int32_t position, std::vector<std::uint32_t>& values,
                     std::vector<std::uint64_t>& cycles);
    void KeepResults(const std::vector<std::uint32_t>& values, const std::vector<std::uint64_t>& cycles,
                     std::size_t count);
    void ReplaceProcess(std::size_t memorySize);
    void DeleteProcess();

    ExecutableBuffer m_sampleCode;
    ExecutableBuffer m_initCode;
    CSoundProcess* m_process = nullptr;
    std::int32_t m_sampleCodeSize = 0;
    std::int32_t m_initCodeSize = 0;
    std::int32_t m_sampleCount = 256;
    std::uint8_t m_compiled = 0;
    std::int32_t m_lastStreamId = -1;
    std::vector<float> m_values;
    std::vector<float> m_cycles;
};
