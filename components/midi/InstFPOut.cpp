/*
 * Renders the engine's stream into two memory buffers for a hosting program, and reports a named
 * value to that host. After each program generation the output looks up where its inputs lie in
 * the process data, and OutputSample then copies one float per input and frame into the buffers
 * that GetBuffer exposes. The controller reads its name and value from its inputs and passes
 * changes on through the engine's hosted callback, which may answer with a new index.
 */
#include "components/midi/InstFPOut.h"

#include <algorithm>

#include "asm/listing/CodeListing.h"
#include "base/StreamLock.h"
#include "base/StringHelpers.h"
#include "catalogue/ConnectorTypes.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "engine/Synth.h"
#include "platform/crt/Parse.h"
#include "platform/mfc/Archive.h"
#include "stream/SoundProcess.h"

namespace {

enum FPOutControllerPin : int {
    kNamePin = 0,
    kValuePin = 1,
};

}  // namespace

// ---------------------------------------------------------------------------
// Hosted-mode output

CInstFPOut::CInstFPOut(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInst(id, engine, parent, x, y), m_engine(engine) {
    // The buffers get their full size before the engine learns of this output, so GetBuffer has
    // storage from the start.
    for (auto& buffer : m_buffers)
        buffer.assign(kBufferFrames, 0.0f);
    if (m_engine != nullptr) {
        StreamLockGuard streamLock;
        CreateSoundProcess(kInitialDataSize);
        m_engine->SetHostedOutput(this);
    }
    RegisterWithModule();
    QueueInitAfterLoad();
}

CInstFPOut::~CInstFPOut() {
    // The engine forgets this output before its program is released, except while the engine
    // itself is closing.
    if (m_engine != nullptr && !IsEngineClosing())
        m_engine->ClearHostedOutput(this);
    StreamLockGuard streamLock;
    ReleaseProgram();
}

const float* CInstFPOut::GetBuffer(int channel) const {
    // Channel 0 is the first buffer; any other number gives the second.
    return m_buffers[channel == 0 ? 0 : 1].data();
}

int32_t CInstFPOut::GetInputOffset(size_t input) {
    if (input >= m_inputs.size() || m_inputs[input]->GetLinkCount() == 0)
        return -1;
    return m_inputs[input]->GetOffset(m_generationPassId);
}

// An input that loses its value has its buffer zeroed, so the hosting side
// does not hear its last block again and again.
void CInstFPOut::SetValuePointers(uint32_t passId) {
    CSoundProcess* process = GetProcess();
    if (process == nullptr)
        return;
    StreamLockGuard streamLock;
    m_generationPassId = passId;
    for (size_t i = 0; i < m_values.size(); ++i) {
        const int32_t offset = GetInputOffset(i);
        const float* value = nullptr;
        // The sign test must come first: -1 cast to size_t and increased by 4 wraps to 3 and would
        // pass the size test. With 120000 bytes, the last offset accepted is 119996.
        if (offset >= 0 && static_cast<size_t>(offset) + sizeof(float) <= process->GetDataSize())
            value = process->FloatLanes(offset);
        // m_values still holds the previous pointer here, so the buffer is cleared once, when the
        // value disappears, and not on each generation.
        if (value == nullptr && m_values[i] != nullptr)
            std::fill(m_buffers[i].begin(), m_buffers[i].end(), 0.0f);
        m_values[i] = value;
    }
}

bool CInstFPOut::GenerateStreamProgram(uint32_t passId) {
    const bool generated = CAudioOutputProcessing::GenerateStreamProgram(passId);
    // Runs after the base has generated, because the offsets belong to that pass, and whatever
    // result the base returned.
    SetValuePointers(passId);
    return generated;
}

void CInstFPOut::BuildStreamProgram() {
    CAudioOutputProcessing::BuildStreamProgram();
    m_outputs[0]->SendTrigger(NewTriggerId());
}

// Indexes past the buffers are not written: the hosting side renders at
// most kBufferFrames at a time.
void CInstFPOut::OutputSample(int32_t index, int32_t) {
    if (index < 0 || index >= kBufferFrames)
        return;
    for (size_t i = 0; i < m_values.size(); ++i) {
        // An input without a value is skipped, which leaves the zeros already in its buffer.
        if (m_values[i] != nullptr)
            m_buffers[i][static_cast<size_t>(index)] = *m_values[i];
    }
}

void CInstFPOut::OutputSilence(int32_t index, int32_t) {
    if (index < 0 || index >= kBufferFrames)
        return;
    for (auto& buffer : m_buffers)
        buffer[static_cast<size_t>(index)] = 0.0f;
}

void CInstFPOut::OnInit() {
    if (m_engine != nullptr)
        L2R_SetStreamId(NewTriggerId(), 0);
}

void CInstFPOut::OnUnplug() {
    CInst::OnUnplug();
    if (m_engine != nullptr)
        m_engine->ClearHostedOutput(this);
}

void CInstFPOut::OnReplug() {
    CInst::OnReplug();
    if (m_engine != nullptr)
        m_engine->SetHostedOutput(this);
}

void CInstFPOut::L2R_ReLink(uint32_t id, int) {
    if (RegenerateForRelink(id))
        m_outputs[0]->SendTrigger(NewTriggerId());
}

void CInstFPOut::L2R_SetStreamId(uint32_t id, int) {
    // A pass that reaches this component by several paths is handled once.
    if (!IsNewTriggerId(id, m_lastPassId))
        return;
    for (auto& input : m_inputs)
        input->R2L_SetInOutType(NewTriggerId(), ConnectorType::Mono);
}

CString CInstFPOut::R2L_GetString(uint32_t, int) {
    CString text;
    // The listing begins with one line per input, such as "in0=64", or "in1=-1" for an input
    // without a link. The two code sections after it are limited by kListingInstructions.
    for (size_t i = 0; i < m_inputs.size(); ++i)
        text += FormatText("in%d=%d\r\n", static_cast<int>(i), GetInputOffset(i));
    const ExecutableBuffer& init = GetInitCode();
    const ExecutableBuffer& sample = GetSampleCode();
    text += "\r\n***** Init ***** \r\n";
    text += FormatCodeListing(init.Data(), static_cast<int32_t>(init.Size()), 0, kListingInstructions);
    text += "\r\n***** Sample Rate ***** \r\n";
    text += FormatCodeListing(sample.Data(), static_cast<int32_t>(sample.Size()), 0, kListingInstructions);
    return text;
}

// ---------------------------------------------------------------------------
// Hosted-mode controller

CInstFPController::CInstFPController(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInst(id, engine, parent, x, y) {
    RegisterWithModule();
    QueueInitAfterLoad();
}

void CInstFPController::OnInit() {
    // The old name is kept so the host can match the renamed controller; on the first init it is
    // empty.
    const CString oldName = m_name;
    const uint32_t id = NewTriggerId();
    m_name = m_inputs[kNamePin]->GetString(id);
    m_value = m_inputs[kValuePin]->GetFloat(id);
    TellHost(oldName, m_name);
}

void CInstFPController::OnUnplug() {
    CInst::OnUnplug();
    // An empty new name reports that the controller is gone, while m_name itself is kept.
    TellHost(m_name, CString());
}

void CInstFPController::L2R_TriggerId(uint32_t id, int pin) {
    if (pin == kValuePin) {
        m_value = m_inputs[kValuePin]->GetFloat(id);
        // The same name twice means that only the value changed.
        TellHost(m_name, m_name);
    } else if (pin == kNamePin) {
        const CString oldName = m_name;
        m_name = m_inputs[kNamePin]->GetString(id);
        TellHost(oldName, m_name);
    }
}

void CInstFPController::LoadBinData(CArchive& ar, short) {
    // The host's index is the only state stored here; OnInit reads name and value from the inputs
    // again.
    ArchiveReadInt32(ar, m_hostIndex);
}

void CInstFPController::SaveBinData(CArchive& ar) {
    ArchiveWriteInt32(ar, m_hostIndex);
}

// The hosted-mode callback is called directly: the engine's notification
// routine would hand this code to the plug-in shell in the plug-in run mode.
// The host may rewrite the fourth text, the index it gave the controller.
void CInstFPController::TellHost(const CString& oldName, const CString& newName) {
    CSynth* engine = GetSynth();
    if (engine == nullptr || engine->m_hostedCallback == nullptr || engine->m_hostedContext == nullptr)
        return;
    // The texts are copies, so callers may pass m_name itself even though it can be emptied below.
    // A value of 0.5 is sent as "0.500000". The array lives only for the duration of the call.
    CString texts[4] = {oldName, newName, FormatText("%f", static_cast<double>(m_value)),
                        FormatText("%d", m_hostIndex)};
    engine->m_hostedCallback(engine->m_hostedContext, kControllerCode, reinterpret_cast<intptr_t>(texts));
    m_hostIndex = CrtAtol(texts[3]);
    // An index of -1 after the call, which is also the starting value, clears the name. Later
    // value changes then send empty names until the name input is read again.
    if (m_hostIndex == -1)
        m_name.Empty();
}
