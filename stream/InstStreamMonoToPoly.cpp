/*
 * Carries a mono signal from the main program into poly programs through one heap cell, whose
 * address is patched into two code images. Compile, LayOut and InitData serve the main program,
 * where the mono image fills the cell after the upstream code has run. The R2L methods serve the
 * poly programs and stop here instead of going upstream. Each side keeps its own pass memos, so a
 * pass id used on one side does not block the other.
 */
#include "stream/InstStreamMonoToPoly.h"

#include "asm/image/Var.h"
#include "asm/templates/CodeTemplates.h"
#include "base/StreamLock.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "engine/Synth.h"
#include "stream/InstStreamBase.h"
#include "stream/PolyInitRecord.h"
#include "stream/SoundProcess.h"

const char* const CInstStreamMonoToPoly::kMonoKey = "CInstStreamMonoToPolyM";
// The shufps with 0 spreads lane 0, so an input of {0.5, 0, 0, 0} is stored as four times 0.5.
// movaps needs a 16-byte aligned address, which the alignment of Cell provides.
const char* const CInstStreamMonoToPoly::kMonoText =
    "__const p_value;movaps xmm0,in;shufps xmm0,xmm0,0;mov rax,p_value;movaps [rax],xmm0;";
const char* const CInstStreamMonoToPoly::kPolyKey = "CInstStreamMonoToPolyP";
const char* const CInstStreamMonoToPoly::kPolyText = "__const p_value;mov rax,p_value;movaps xmm0,[rax];movaps out,xmm0;";
// The 32-bit texts address the cell directly, while the others load its 64-bit address into rax
// first.
const char* const CInstStreamMonoToPoly::kMonoText32 =
    "__const p_value;movaps xmm0,in;shufps xmm0,xmm0,0;movaps [p_value],xmm0;";
const char* const CInstStreamMonoToPoly::kPolyText32 = "__const p_value;movaps xmm0,[p_value];movaps out,xmm0;";

CInstStreamMonoToPoly::CInstStreamMonoToPoly(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInst(id, engine, parent, x, y),
      IStreamEndPoint(engine),
      m_engine(engine),
      m_cell(std::make_unique<Cell>(Cell{{1.0f, 2.0f, 3.0f, 4.0f}})) {
    // Without an engine neither image is made and nothing is subscribed, so the methods below test
    // the images before using them.
    if (m_engine == nullptr)
        return;
    {
        StreamLockGuard streamLock;
        const bool is32 = CAsmMem::kBuildArchitecture == CAsmMem::ArchitectureX86_32;
        m_monoImage = TakeImage(kMonoKey, is32 ? kMonoText32 : kMonoText);
        m_polyImage = TakeImage(kPolyKey, is32 ? kPolyText32 : kPolyText);
        Subscribe();
    }
    RegisterWithModule();
}

// Leaves the engine's list under the stream lock before the cell and the images are destroyed.
CInstStreamMonoToPoly::~CInstStreamMonoToPoly() {
    if (m_engine == nullptr)
        return;
    StreamLockGuard streamLock;
    Unsubscribe();
}

// The template is looked up by key and compiled if it is not found. The clone gives this instance
// an image of its own, since the cell address patched into it differs per instance. m_cell must
// exist before this runs. Returns null if compiling fails.
std::unique_ptr<CAsmMem> CInstStreamMonoToPoly::TakeImage(const char* key, const char* text) {
    const CAsmMem* found = FindCodeTemplate(key);
    if (found == nullptr)
        found = CompileCodeTemplate(key, text);
    if (found == nullptr)
        return nullptr;
    std::unique_ptr<CAsmMem> image = found->Clone();
    image->SetExternalAddress("p_value", m_cell->lanes);
    return image;
}

// Unsubscribes before the base class unplugs; Replug mirrors this and subscribes last.
void CInstStreamMonoToPoly::Unplug() {
    OnUnplug();
    CInst::Unplug();
}

void CInstStreamMonoToPoly::Replug() {
    CInst::Replug();
    OnReplug();
}

void CInstStreamMonoToPoly::OnUnplug() {
    if (m_engine != nullptr) {
        StreamLockGuard streamLock;
        Unsubscribe();
    }
    CInst::OnUnplug();
}

void CInstStreamMonoToPoly::OnReplug() {
    if (m_engine == nullptr)
        return;
    StreamLockGuard streamLock;
    Subscribe();
}

// ---------------------------------------------------------------------------
// The poly side: a stream source wherever the output is used.

void CInstStreamMonoToPoly::R2L_AllocateOffsets(uint32_t id, int& cursor, int) {
    // With several users in one pass, the first reserves the slot and the others read the same
    // m_outOffset.
    if (!IsNewTriggerId(id, m_poly.layout))
        return;
    if (m_polyImage)
        m_polyImage->SetVarOffset("out", cursor);
    m_outOffset = cursor;
    AdvanceStreamOffset(cursor, kOutputSlotSize);
}

void CInstStreamMonoToPoly::R2L_Compile(uint32_t id, void*, int stage, IStreamCodeWriter& code, int) {
    // The stage range is tested first because the stage indexes the memo array.
    if (stage < 0 || stage > 3 || !IsNewTriggerId(id, m_poly.compile[stage]) || !m_polyImage)
        return;
    // The input is not compiled here: its code belongs to the main program and would otherwise run
    // again in each poly section.
    AppendImageStage(code, *m_polyImage, stage);
}

void CInstStreamMonoToPoly::R2L_InitSound(uint32_t id, PolyInitRecord* target, int) {
    if (!IsNewTriggerId(id, m_poly.initSound) || !m_polyImage || target == nullptr)
        return;
    if (CVar* out = m_polyImage->FindVar("out"))
        target->variables.push_back(out);
}

void CInstStreamMonoToPoly::R2L_InitData(uint32_t id, CSoundProcess* process, int) {
    // Stored before the memo test, so a repeated visit or a null process also updates it.
    m_soundProcess = process;
    if (!IsNewTriggerId(id, m_poly.initData) || !m_polyImage || process == nullptr)
        return;
    if (CVar* out = m_polyImage->FindVar("out")) {
        for (int lane = 0; lane < 4; ++lane)
            out->PlaceInMemory(this, process->GetDataMemory(), lane);
    }
}

// The input side lives in the main program, so the engine's active output is relinked instead of
// passing the call to the outputs.
void CInstStreamMonoToPoly::L2R_ReLink(uint32_t id, int) {
    if (m_engine != nullptr)
        m_engine->RelinkActiveOutput(id);
}

void CInstStreamMonoToPoly::L2R_OffsetChange(uint32_t id, CInst*, int) {
    if (IsNewTriggerId(id, m_mono.offsetChange))
        PlaceMonoInput(id);
}

void CInstStreamMonoToPoly::L2R_GetPolyStreamEndPoints(uint32_t id, std::vector<IPolyStreamEndPoint*>& points, int) {
    // Both search directions share this memo, which ends the walk when it comes back here through
    // another connection.
    if (!IsNewTriggerId(id, m_poly.endPoints))
        return;
    for (auto& output : m_outputs)
        output->L2R_GetPolyStreamEndPoints(id, points);
    for (auto& input : m_inputs)
        input->R2L_GetPolyStreamEndPoints(id, points);
}

void CInstStreamMonoToPoly::R2L_GetPolyStreamEndPoints(uint32_t id, std::vector<IPolyStreamEndPoint*>& points, int) {
    if (!IsNewTriggerId(id, m_poly.endPoints))
        return;
    for (auto& input : m_inputs)
        input->R2L_GetPolyStreamEndPoints(id, points);
    for (auto& output : m_outputs)
        output->L2R_GetPolyStreamEndPoints(id, points);
}

// ---------------------------------------------------------------------------
// The mono side: an end point of the main program.

void CInstStreamMonoToPoly::PlaceMonoInput(uint32_t id) {
    if (m_monoImage && m_monoImage->FindVar("in") != nullptr && GetInputCount() > 0)
        m_monoImage->SetVarOffset("in", m_inputs[0]->GetOffset(id));
}

void CInstStreamMonoToPoly::Compile(uint32_t passId, int32_t*, int32_t stage, IStreamCodeWriter& code) {
    if (stage < 0 || stage > 3 || !IsNewTriggerId(passId, m_mono.compile[stage]))
        return;
    // Upstream code goes in first, because the mono image reads the value it produces.
    if (GetInputCount() > 0)
        m_inputs[0]->R2L_Compile(passId, nullptr, stage, code);
    if (m_monoImage)
        AppendImageStage(code, *m_monoImage, stage);
}

void CInstStreamMonoToPoly::LayOut(uint32_t passId, int32_t* offset) {
    if (offset == nullptr || !IsNewTriggerId(passId, m_mono.layout))
        return;
    int cursor = *offset;
    if (GetInputCount() > 0)
        m_inputs[0]->R2L_AllocateOffsets(passId, cursor);
    *offset = cursor;
    // Has to follow the upstream layout, which is what settles the offset read here.
    PlaceMonoInput(passId);
}

void CInstStreamMonoToPoly::InitData(uint32_t passId, CSoundProcess* process) {
    if (!IsNewTriggerId(passId, m_mono.initData) || GetInputCount() == 0)
        return;
    // The poly side's R2L_InitData does not go upstream, so the input's memory is set up through
    // this call.
    m_inputs[0]->R2L_InitData(passId, process);
}
