/*
 * Carries the passes that run over connected stream components: layout gives output pins and image
 * variables their offsets, compiling writes code stage by stage, and others set up memory or query
 * the connections. A pass brings an id that the component remembers, so being reached over several
 * connections does the work once. Walks such as R2L_Compile go on to the inputs, walks such as
 * L2R_ReLink to the outputs. The image, cloned from a shared template, may be missing; those walks
 * are still handed on. Layout comes first, as it fills the offsets R2L_GetOffset returns.
 */
#include "stream/InstStreamBase.h"

#include <atomic>

#include "asm/image/Var.h"
#include "asm/templates/CodeTemplates.h"
#include "asm/templates/SpanRegisters.h"
#include "asm/templates/StreamCodeWriter.h"
#include "base/StreamLock.h"
#include "base/StreamMessages.h"
#include "base/StringHelpers.h"
#include "catalogue/ConnectorTypes.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "stream/PolyInitRecord.h"
#include "stream/SoundProcess.h"
#include "stream/StreamTemplateTable.h"

namespace {

// One flag for all components, built on first use and atomic, so threads can set and read it
// without a lock.
std::atomic<bool>& LayoutOverflow() {
    static std::atomic<bool> overflow{false};
    return overflow;
}

// Keeps only the latest id, so 7, 7 counts once but 7, 8, 7 counts three times. The id is stored
// before the caller walks on, which also ends a walk that loops back.
bool IsNewPass(uint32_t id, int32_t& last) {
    if (static_cast<int32_t>(id) == last)
        return false;
    last = static_cast<int32_t>(id);
    return true;
}

}  // namespace

// Other connector types get 0 bytes, which leaves the layout cursor where it is.
int GetStreamSlotSize(int connectorType) {
    if (!IsConnectorTypeOfKind(connectorType, ConnectorTypeKind::AnyStream))
        return 0;
    return GetStreamValueKind(connectorType) == 1 ? 32 : 16;
}

bool HasStreamLayoutOverflowed() {
    return LayoutOverflow().load();
}

// The flag stays set through later offsets that do fit, so it has to be cleared before a new
// layout is judged.
void ResetStreamLayoutOverflow() {
    LayoutOverflow().store(false);
}

// On failure the offset stays put and later slots overlap, so a layout is usable only if
// HasStreamLayoutOverflowed says no. Ending exactly at kMaxStreamDataSize still fits.
void AdvanceStreamOffset(int& offset, std::int64_t size) {
    const std::int64_t next = static_cast<std::int64_t>(offset) + size;
    if (size < 0 || next > kMaxStreamDataSize) {
        LayoutOverflow().store(true);
        return;
    }
    offset = static_cast<int>(next);
}

CInstStreamBase::CInstStreamBase(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, engine, parent, x, y), m_engine(engine) {
}

CInstStreamBase::~CInstStreamBase() = default;

// The hook runs before the base class unplugs, and in Replug after it has replugged.
void CInstStreamBase::Unplug() {
    OnUnplug();
    CInst::Unplug();
}

void CInstStreamBase::Replug() {
    CInst::Replug();
    OnReplug();
}

void CInstStreamBase::OnUnplug() {
    // m_error itself is kept, so OnReplug can raise the flag again from it.
    if (m_error != 0 && m_parent != nullptr)
        m_parent->ClearErrorFlag();
    if (m_image) {
        for (const auto& var : m_image->GetVars())
            var->ClearMemory();
    }
    CInst::OnUnplug();
}

void CInstStreamBase::OnReplug() {
    if (m_error != 0 && m_parent != nullptr)
        m_parent->RaiseErrorFlag();
}

// Only a change reaches the parent, which keeps raises and clears paired: setting true twice
// raises once. Without a parent the state is just stored.
void CInstStreamBase::SetError(bool error) {
    if ((m_error != 0) == error)
        return;
    m_error = error ? 1 : 0;
    if (m_parent == nullptr)
        return;
    if (error)
        m_parent->RaiseErrorFlag();
    else
        m_parent->ClearErrorFlag();
}

bool CInstStreamBase::IsOutputPinName(const CString& name) {
    return name.Left(3) == "out";
}

// A prefix test, so a variable called "index" counts as an input pin too; a template's internal
// variables must avoid both prefixes.
bool CInstStreamBase::IsInputPinName(const CString& name) {
    return name.Left(2) == "in";
}

// The pin's own name wins over the positional one, such as "in0" or "out2". The index is not
// checked, and null means no image or no match.
CVar* CInstStreamBase::FindPinVar(bool input, int index) const {
    if (!m_image)
        return nullptr;
    CConnectorBase* pin = input ? static_cast<CConnectorBase*>(m_inputs[index].get())
                                : static_cast<CConnectorBase*>(m_outputs[index].get());
    const CString own = pin->GetName();
    if (!own.IsEmpty()) {
        if (CVar* var = m_image->FindVar(own))
            return var;
    }
    return m_image->FindVar(FormatText(input ? "in%d" : "out%d", index));
}

// Pin variables are skipped because they take the offsets of pin slots. The rest are packed
// without padding: at cursor 64, a 16-byte variable gets 64 and the next one 80.
void CInstStreamBase::PlaceImageVariables(int& cursor) {
    for (const auto& var : m_image->GetVars()) {
        if (IsInputPinName(var->GetName()) || IsOutputPinName(var->GetName()))
            continue;
        const int offset = cursor;
        AdvanceStreamOffset(cursor, var->GetByteSize());
        m_image->SetVarOffset(var->GetName(), offset);
    }
}

// With the cursor at 0, outputs of 16 and 32 bytes get offsets 0 and 16, and the components behind
// the inputs continue from 48.
void CInstStreamBase::R2L_AllocateOffsets(uint32_t id, int& cursor, int) {
    if (!IsNewPass(id, m_layoutPassId))
        return;
    m_outOffsets.clear();
    m_outOffsets.reserve(m_outputs.size());
    for (int i = 0; i < GetOutputCount(); ++i) {
        if (CVar* var = FindPinVar(false, i))
            m_image->SetVarOffset(var->GetName(), cursor);
        m_outOffsets.push_back(cursor);
        AdvanceStreamOffset(cursor, GetStreamSlotSize(m_outputs[i]->GetType()));
    }
    // Has to precede the input loop below: a source knows its offset only after its own layout.
    for (auto& input : m_inputs)
        input->R2L_AllocateOffsets(id, cursor);
    if (!m_image)
        return;
    PlaceImageVariables(cursor);
    for (int i = 0; i < GetInputCount(); ++i) {
        if (CVar* var = FindPinVar(true, i))
            m_image->SetVarOffset(var->GetName(), m_inputs[i]->GetOffset(id));
    }
}

// Each stage has its own remembered id, so one pass id can run through all four stages, once each.
void CInstStreamBase::R2L_Compile(uint32_t id, void* memory, int stage, IStreamCodeWriter& code, int) {
    if (stage < 0 || stage > 3 || !IsNewPass(id, m_compilePassIds[stage]))
        return;
    // The sources write their code first, so their values are ready when this component's code
    // reads them.
    for (auto& input : m_inputs)
        input->R2L_Compile(id, memory, stage, code);
    if (!m_image)
        return;
    const std::size_t begin = code.GetPosition();
    AppendImageStage(code, *m_image, stage);
    NoteImageCode(code, begin);
}

void CInstStreamBase::NoteImageCode(IStreamCodeWriter& code, std::size_t begin) {
    const StreamCodeOrigin origin = GetCodeOrigin();
    if (origin == StreamCodeOrigin::Template || code.GetPosition() == begin)
        return;
    auto isPin = [this](const CString& name) { return IsInputPinName(name) || IsOutputPinName(name); };
    code.NoteCode({begin, code.GetPosition(), origin, this, SpanRegisters::OwnScalarSlots(*m_image, isPin)});
}

// The target receives plain pointers that m_image still owns, so replacing the image leaves them
// dangling.
void CInstStreamBase::R2L_InitSound(uint32_t id, PolyInitRecord* target, int) {
    if (!IsNewPass(id, m_initSoundPassId))
        return;
    for (auto& input : m_inputs)
        input->R2L_InitSound(id, target);
    if (!m_image || target == nullptr)
        return;
    for (const auto& var : m_image->GetVars()) {
        if (!IsInputPinName(var->GetName()))
            target->variables.push_back(var.get());
    }
}

void CInstStreamBase::R2L_InitData(uint32_t id, CSoundProcess* process, int pin) {
    // Set ahead of the pass check, so even a repeated call updates it, to null as well.
    m_soundProcess = process;
    if (!IsNewPass(id, m_initDataPassId))
        return;
    for (auto& input : m_inputs)
        input->R2L_InitData(id, process);
    if (process == nullptr)
        return;
    if (m_image) {
        for (const auto& var : m_image->GetVars()) {
            // An input variable shares its source's slot, so filling it is left to the source.
            if (IsInputPinName(var->GetName()))
                continue;
            for (int lane = 0; lane < 4; ++lane)
                var->PlaceInMemory(this, process->GetDataMemory(), lane);
        }
    }
    for (int lane = 0; lane < 4; ++lane)
        InitChannelData(id, process, lane, pin);
}

void CInstStreamBase::InitChannelData(uint32_t, CSoundProcess*, int, int) {}

// Answers from the last layout and ignores the id. A bad pin queues a message and yields 0, which
// is also a valid offset.
int32_t CInstStreamBase::R2L_GetOffset(uint32_t, int pin) {
    if (pin >= 0 && pin < static_cast<int>(m_outOffsets.size()))
        return m_outOffsets[pin];
    const CString module = m_parent != nullptr ? m_parent->GetLabel() : GetLabel();
    QueueStreamMessage(
        FormatText("CInstStreamBase::R2L_GetOffset> error: outIndex[=%d]>=m_outOffsets.GetSize()[=%d]\r\nTypeId=%d\r\nModule=%s",
                   pin, static_cast<int>(m_outOffsets.size()), static_cast<int>(GetPrimitiveId()),
                   module.GetString()));
    return 0;
}

void CInstStreamBase::L2R_ReLink(uint32_t id, int) {
    if (!IsNewPass(id, m_relinkPassId))
        return;
    for (auto& output : m_outputs)
        output->L2R_ReLink(id);
}

void CInstStreamBase::L2R_OffsetChange(uint32_t id, CInst*, int pin) {
    // IsNewPass is tested last because it records the id; a call refused for its pin does not use
    // up the pass.
    if (!m_image || pin < 0 || pin >= GetInputCount() || !IsNewPass(id, m_offsetChangePassId))
        return;
    if (CVar* var = FindPinVar(true, pin))
        m_image->SetVarOffset(var->GetName(), m_inputs[pin]->GetOffset(id));
}

void CInstStreamBase::R2L_SetInOutType(uint32_t id, int type, int pin) {
    CInst::R2L_SetInOutType(id, type, pin);
}

bool CInstStreamBase::L2R_StreamIsActive(uint32_t id, int) {
    if (!IsNewPass(id, m_activityPassId))
        return m_activityAnswer != 0;
    // Set before the outputs are asked, so a loop leading back here reads "inactive" instead of
    // recursing.
    m_activityAnswer = 0;
    for (auto& output : m_outputs) {
        if (output->L2R_StreamIsActive(id)) {
            m_activityAnswer = 1;
            break;
        }
    }
    return m_activityAnswer != 0;
}

// Shares its pass id with the R2L version, so a component reached from both sides is walked once.
void CInstStreamBase::L2R_GetPolyStreamEndPoints(uint32_t id, std::vector<IPolyStreamEndPoint*>& points, int) {
    if (!IsNewPass(id, m_endPointPassId))
        return;
    for (auto& output : m_outputs)
        output->L2R_GetPolyStreamEndPoints(id, points);
    for (auto& input : m_inputs)
        input->R2L_GetPolyStreamEndPoints(id, points);
}

void CInstStreamBase::R2L_GetPolyStreamEndPoints(uint32_t id, std::vector<IPolyStreamEndPoint*>& points, int) {
    if (!IsNewPass(id, m_endPointPassId))
        return;
    for (auto& input : m_inputs)
        input->R2L_GetPolyStreamEndPoints(id, points);
    for (auto& output : m_outputs)
        output->L2R_GetPolyStreamEndPoints(id, points);
}

// Uses a template only if it is already there; on false, m_image is unchanged. The clone lets this
// component set offsets without touching the shared copy.
bool CInstStreamBase::TryCodeTemplate(const CString& key) {
    if (m_engine == nullptr)
        return false;
    StreamLockGuard streamLock;
    const CAsmMem* found = FindCodeTemplate(key);
    if (found == nullptr)
        return false;
    m_image = found->Clone();
    return true;
}

void CInstStreamBase::SetCodeTemplate(const CString& key, const CString& text) {
    if (m_engine == nullptr)
        return;
    StreamLockGuard streamLock;
    const CAsmMem* found = FindCodeTemplate(key);
    if (found == nullptr) {
        if (const auto selected = SelectStreamTemplateText(key, text, CAsmMem::kBuildArchitecture))
            found = CompileCodeTemplate(key, *selected);
    }
    // Unlike TryCodeTemplate, a failure here drops the previous image.
    m_image = found != nullptr ? found->Clone() : nullptr;
}

void CInstStreamBase::SetInputPinType(int pin, int type) {
    if (pin >= 0 && pin < GetInputCount())
        m_inputs[pin]->SetType(type);
}

void CInstStreamBase::SetOutputPinType(int pin, int type) {
    if (pin >= 0 && pin < GetOutputCount())
        m_outputs[pin]->SetType(type);
}
