/*
 * Carries 16-bit stereo blocks between the sound device and the float streams of the generated
 * programs. SetInputBlock fills a buffer and rewinds a counter; the machine code added by
 * R2L_Compile then reads one frame per sample into two outputs. In the other direction,
 * GenerateStreamProgram locates both inputs in the process memory, OutputSample captures them
 * frame by frame and ConvertBlockToSamples makes 16-bit samples. Both device components register
 * with the engine and share one device, so each looks at the other before stopping it on unplug.
 * Layout must run before the code and data passes that use its offsets.
 */
#include "stream/InstStreamDirectSound.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "asm/listing/CodeListing.h"
#include "asm/templates/CodeTemplates.h"
#include "base/Preferences.h"
#include "base/RunMode.h"
#include "base/StringHelpers.h"
#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "engine/AudioDevices.h"
#include "engine/Synth.h"
#include "platform/mfc/Array.h"
#include "stream/SoundProcess.h"
#include "stream/devices/DirectSoundLayer.h"

namespace {

constexpr const char* kDirectSoundInputTemplateKey = "CInstStreamDirectSoundIn";
constexpr const char* kHostInputTemplateKey = "CInstStreamFruityIn";
constexpr int32_t kDirectSoundListingInstructions = 400;
constexpr Gdiplus::ARGB kDirectSoundOutlineColour = 0xFF8080FF;
constexpr Gdiplus::ARGB kDirectSoundFillColour = 0xFF000080;
constexpr int64_t kOutputDataBytes = 120000;

// The counter indexes floats, so a frame is the pair at counter and counter + 1 and the step is 2.
// Each value goes to all four lanes of its output, and the closing fstp pops it so that the x87
// stack ends balanced. The 64-bit text loads the addresses into registers because they need not
// fit a 32-bit displacement; rcx is saved around that use.
constexpr const char* kInputTextHead =
    "__const p_counter;__const p_bufferSize;__const p_buffer;mov rax,p_counter;mov eax,[rax];push rcx;mov "
    "rcx,p_buffer;fld [rax*4+rcx]; fst out0[0]; fst out0[1]; fst out0[2]; fstp out0[3];fld [rax*4+rcx+4]; fst "
    "out1[0]; fst out1[1]; fst out1[2]; fstp out1[3];add eax,2;";
constexpr const char* kInputTextTail = "mov rcx,p_counter;mov [rcx],eax;pop rcx;";
constexpr const char* kInputTextHead32 =
    "__const p_counter;__const p_buffer;mov eax,[p_counter];fld [p_buffer+eax*4]; fst "
    "out0[0]; fst out0[1]; fst out0[2]; fstp out0[3];fld [p_buffer+eax*4+4]; fst out1[0]; fst out1[1]; fst "
    "out1[2]; fstp out1[3];add eax,2;";
constexpr const char* kInputTextTail32 = "mov [p_counter],eax;";

// Here the counter indexes frames, because each channel has a buffer of its own: it steps by 1 and
// goes from 16383 back to 0. The mask is also applied before the first read, so even a stray
// counter value stays within the 16384 floats.
constexpr const char* kDirectSoundHostInputText =
    "__const p_counter;__const p_buffer0;__const p_buffer1;mov rax,p_counter;mov eax,[rax];and eax,16383;push "
    "rcx;mov rcx,p_buffer0;fld [rax*4+rcx];fst out0[0];fst out0[1];fst out0[2];fstp out0[3];mov "
    "rcx,p_buffer1;fld [rax*4+rcx];fst out1[0];fst out1[1];fst out1[2];fstp out1[3];inc eax;and eax,16383;mov "
    "rcx,p_counter;mov [rcx],eax;pop rcx;";
constexpr const char* kDirectSoundHostInputText32 =
    "__const p_counter;__const p_buffer0;__const p_buffer1;mov eax,[p_counter];and eax,16383;"
    "fld [p_buffer0+eax*4];fst out0[0];fst out0[1];fst out0[2];fstp out0[3];"
    "fld [p_buffer1+eax*4];fst out1[0];fst out1[1];fst out1[2];fstp out1[3];inc eax;and eax,16383;"
    "mov [p_counter],eax;";

// Records the id as well as testing it, so a component reached along several links handles a pass
// once: id 7 gives true, a second 7 gives false, 8 gives true again. Each kind of pass needs its
// own last id, or one would suppress another.
bool IsNewDirectSoundPassId(uint32_t id, int32_t& last) {
    if (static_cast<int32_t>(id) == last) return false;
    last = static_cast<int32_t>(id);
    return true;
}

// Two options need 2 * 2 + 3 = 7 rows; none or one gives the minimum of 5.
int OptionRows(int options) { return std::max(2 * options + 3, 5); }

// Names and ids arrive as parallel lists. DeviceIdOf later uses an option's index to look up its
// id, so the options must keep the order of the ids.
template <typename Lister>
void FillDeviceOptions(std::vector<CString>& options, std::vector<int32_t>& ids, Lister lister) {
    CStringArray names;
    lister(names, ids);
    for (INT_PTR i = 0; i < names.GetSize(); ++i) options.push_back(names[i]);
}

// Returns -1 when nothing is selected or the index has no id.
int32_t DeviceIdOf(int selected, const std::vector<int32_t>& ids) {
    if (selected < 0 || selected >= static_cast<int>(ids.size())) return -1;
    return ids[static_cast<size_t>(selected)];
}

bool MayRedraw(const CSynth* engine, const CInstCustom* parent) {
    return RunMode.load() != 1 && !RunModeOverride.load() && engine != nullptr && parent == engine->m_viewedModule;
}

}  // namespace

// Truncates toward zero: 0.5 becomes 16383 and -1 becomes -32767, so -32768 never comes out. NaN
// is caught first because clamp would return it unchanged and converting it to an integer is
// undefined.
int16_t FloatToSample16(float value) {
    if (std::isnan(value)) return 0;
    const float limited = std::clamp(value, -1.0f, 1.0f);
    return static_cast<int16_t>(limited * 32767.0f);
}

// ---------------------------------------------------------------------------
// The input component.

CInstStreamDirectSoundIn::CInstStreamDirectSoundIn(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstOptionSelector(id, engine, parent, x, y), m_engine(engine), m_samples(new float[kBufferFloats]()) {
    m_showRoute = false;
    m_outlineColour = kDirectSoundOutlineColour;
    m_fillColour = kDirectSoundFillColour;
    m_optionsOnLeft = true;
    FillDeviceOptions(m_options, m_deviceIds, DirectSoundGetInputDevices);
    // The image is bound to the sample buffer, so that buffer has to exist by now; it is
    // allocated, zeroed, in the initialiser list.
    LoadCodeTemplate();
    if (m_engine != nullptr) {
        SetDirectSoundInput(*m_engine, this);
        NotifyAudioDevicesChanged(*m_engine);
    }
    RegisterWithModule();
}

CInstStreamDirectSoundIn::~CInstStreamDirectSoundIn() {
    if (m_engine != nullptr) ClearDirectSoundInput(*m_engine, this);
}

CString CInstStreamDirectSoundIn::GetTemplateText(int architecture) {
    const bool is32 = architecture == CAsmMem::ArchitectureX86_32;
    // The mask wraps the counter only because kBufferFloats is a power of two. After the last
    // frame at 16382 the counter becomes 16384, and 16384 & 16383 is 0. It also keeps the counter
    // even, so counter + 1 stays inside the buffer.
    return CString(is32 ? kInputTextHead32 : kInputTextHead) + FormatText("and eax,%d;", kBufferFloats - 1) +
           (is32 ? kInputTextTail32 : kInputTextTail);
}

void CInstStreamDirectSoundIn::LoadCodeTemplate() {
    StreamLockGuard streamLock;
    const CAsmMem* found = FindCodeTemplate(kDirectSoundInputTemplateKey);
    if (found == nullptr)
        found = CompileCodeTemplate(kDirectSoundInputTemplateKey, GetTemplateText(CAsmMem::kBuildArchitecture));
    // Without a template m_image stays null, and the stream passes below then add no offsets, code
    // or data.
    if (found == nullptr) return;
    // The registered template is shared by key, so this component binds its own addresses in a
    // clone.
    m_image = found->Clone();
    // The code refers to the counter and the buffer by address. Neither may move while a program
    // holds this code, so m_samples must not be reallocated.
    m_image->SetExternalAddress("p_counter", &m_readCounter);
    m_image->SetExternalAddress("p_buffer", m_samples.get());
}

int CInstStreamDirectSoundIn::GetMinHeight() {
    return std::max(2 * GetOutputCount() + 3, OptionRows(GetOptionCount()));
}

int32_t CInstStreamDirectSoundIn::GetSelectedDeviceId() const { return DeviceIdOf(GetSelectedIndex(), m_deviceIds); }

void CInstStreamDirectSoundIn::Unplug() {
    CInstOptionSelector::Unplug();
    OnUnplug();
    UnregisterFromModule();
}

void CInstStreamDirectSoundIn::Replug() {
    CInstOptionSelector::Replug();
    OnReplug();
    RegisterWithModule();
}

void CInstStreamDirectSoundIn::OnUnplug() {
    CInstOptionSelector::OnUnplug();
    // Another input may have taken the engine's slot since; then the device and the slot are left
    // alone.
    if (m_engine == nullptr || m_engine->m_dsIn != this) return;
    const CInstStreamDirectSoundOut* output = m_engine->m_dsOut;
    // The device also serves the output, so it stops here only if no output has a selection.
    if (output == nullptr || output->GetSelectedIndex() == -1) StopDirectSound(*m_engine, false);
    ClearDirectSoundInput(*m_engine, this);
    m_engine->GetCpuLoadMeter().Reset();
    SyncSampleRate(*m_engine, false);
    NotifyAudioDevicesChanged(*m_engine);
}

void CInstStreamDirectSoundIn::OnReplug() {
    CInstOptionSelector::OnReplug();
    if (m_engine == nullptr) return;
    SetDirectSoundInput(*m_engine, this);
    if (IsDirectSoundDeviceSelected(*m_engine)) StartDirectSound(*m_engine);
    NotifyAudioDevicesChanged(*m_engine);
    SyncSampleRate(*m_engine, false);
}

void CInstStreamDirectSoundIn::SelectOption(int index, bool byUser) {
    if (index < 0 || index >= GetOptionCount() || m_engine == nullptr) return;
    CInstOptionSelector::SelectOption(index, byUser);
    // The device is started before the streams are regenerated, and the rate is synchronised last.
    StartDirectSound(*m_engine);
    m_engine->RegenerateStreams(true);
    SyncSampleRate(*m_engine, false);
}

void CInstStreamDirectSoundIn::DeselectOption(int index) {
    if (index < 0 || index >= GetOptionCount()) return;
    CInstOptionSelector::DeselectOption(index);
    if (m_engine == nullptr) return;
    StopDirectSound(*m_engine, false);
    SyncSampleRate(*m_engine, false);
}

void CInstStreamDirectSoundIn::ClearSelection() {
    if (GetSelectedIndex() == -1) return;
    SetOptionSelected(-1);
    // Generated code may still read the buffer after the selection is gone; zeros make that
    // silence instead of a repeat of the last block.
    std::fill_n(m_samples.get(), kBufferFloats, 0.0f);
    if (MayRedraw(m_engine, m_parent)) RedrawOptions();
}

void CInstStreamDirectSoundIn::R2L_AllocateOffsets(uint32_t id, int& cursor, int) {
    if (!IsNewDirectSoundPassId(id, m_layoutPassId)) return;
    // Cleared before the image test, so that without an image R2L_GetOffset answers 0 and not an
    // offset from an older layout.
    m_outputOffsets.clear();
    if (!m_image) return;
    for (int i = 0; i < GetOutputCount(); ++i) {
        // Outputs come first, 16 bytes each for four float lanes. From a cursor of 64, out0 lies
        // at 64, out1 at 80 and the remaining variables start at 96.
        m_image->SetVarOffset(FormatText("out%d", i), cursor);
        m_outputOffsets.push_back(cursor);
        AdvanceStreamOffset(cursor, 16);
    }
    for (const auto& var : m_image->GetVars()) {
        // Names beginning with "out" are taken as already placed, so another variable with that
        // prefix would get no offset here.
        if (var->GetName().Left(3) == "out") continue;
        m_image->SetVarOffset(var->GetName(), cursor);
        AdvanceStreamOffset(cursor, var->GetByteSize());
    }
}

void CInstStreamDirectSoundIn::R2L_Compile(uint32_t id, void*, int stage, IStreamCodeWriter& code, int) {
    // The stage is checked before it indexes m_compilePassIds. Each stage keeps its own last id
    // because one id may come through for several stages.
    if (stage < 0 || stage > 3 || !IsNewDirectSoundPassId(id, m_compilePassIds[stage]) || !m_image) return;
    // Stage 0 is accepted but adds no code.
    if (stage >= 1) AppendImageStage(code, *m_image, stage);
}

void CInstStreamDirectSoundIn::R2L_InitData(uint32_t id, CSoundProcess* process, int) {
    // Stored ahead of the repeat check, so a repeated or null call still updates the pointer.
    m_soundProcess = process;
    if (!IsNewDirectSoundPassId(id, m_initDataPassId) || process == nullptr || !m_image) return;
    // Places the variables at the offsets set by R2L_AllocateOffsets, once for each of the four
    // lanes.
    for (const auto& var : m_image->GetVars())
        for (int lane = 0; lane < 4; ++lane) var->PlaceInMemory(this, process->GetDataMemory(), lane);
}

int32_t CInstStreamDirectSoundIn::R2L_GetOffset(uint32_t, int pin) {
    if (pin < 0 || pin >= static_cast<int>(m_outputOffsets.size())) return 0;
    return m_outputOffsets[static_cast<size_t>(pin)];
}

void CInstStreamDirectSoundIn::SetInputBlock(const int16_t* samples, int32_t frames) {
    // The generated code starts at the first frame of the new block, so the counter and the
    // samples must change together, with no rendering in between.
    m_readCounter = 0;
    // A block of 512 frames fills 1024 floats. Frames beyond 8192 are dropped, and floats past a
    // shorter block keep their old values.
    const int32_t count = std::clamp(2 * frames, 0, kBufferFloats);
    // 32767 maps to exactly 1.0, the inverse of the scale in FloatToSample16; -32768 comes out
    // slightly below -1.
    for (int32_t i = 0; i < count; ++i) m_samples[i] = static_cast<float>(samples[i] / 32767.0);
}

// ---------------------------------------------------------------------------
// The output component.

CInstStreamDirectSoundOut::CInstStreamDirectSoundOut(short id, CSynth* engine, CInstCustom* parent, short x,
                                                     short y)
    : CInstOptionSelector(id, engine, parent, x, y), m_engine(engine), m_capture(new float[kBufferFloats]()) {
    m_showRoute = false;
    m_outlineColour = kDirectSoundOutlineColour;
    m_fillColour = kDirectSoundFillColour;
    m_optionsOnLeft = false;
    FillDeviceOptions(m_options, m_deviceIds, DirectSoundGetOutputDevices);
    if (m_engine != nullptr) {
        {
            // The lock covers both creating the process and publishing this output to the engine,
            // and is released before the device notification.
            StreamLockGuard streamLock;
            CreateSoundProcess(kOutputDataBytes);
            SetDirectSoundOutput(*m_engine, this);
        }
        NotifyAudioDevicesChanged(*m_engine);
    }
    QueueInitAfterLoad();
    RegisterWithModule();
}

CInstStreamDirectSoundOut::~CInstStreamDirectSoundOut() {
    if (m_engine == nullptr) {
        ReleaseProgram();
        return;
    }
    StreamLockGuard streamLock;
    // The engine lets go of this output before its program is released, within one hold of the
    // lock, so no other holder of the lock finds it registered without a program.
    ClearDirectSoundOutput(*m_engine, this);
    ReleaseProgram();
}

int CInstStreamDirectSoundOut::GetMinHeight() {
    return std::max(2 * GetInputCount() + 3, OptionRows(GetOptionCount()));
}

int32_t CInstStreamDirectSoundOut::GetSelectedDeviceId() const {
    return DeviceIdOf(GetSelectedIndex(), m_deviceIds);
}

void CInstStreamDirectSoundOut::OnInit() {
    CInstOptionSelector::OnInit();
    if (m_engine != nullptr) L2R_SetStreamId(NewTriggerId(), 0);
}

void CInstStreamDirectSoundOut::L2R_SetStreamId(uint32_t id, int) {
    if (!IsNewDirectSoundPassId(id, m_lastPassId)) return;
    // Each input gets a fresh id: a source feeding both would otherwise take the second request
    // for a repeat of the first pass and skip it.
    for (auto& input : m_inputs) input->R2L_SetInOutType(NewTriggerId(), ConnectorType::Mono);
}

void CInstStreamDirectSoundOut::Unplug() {
    CInstOptionSelector::Unplug();
    OnUnplug();
    UnregisterFromModule();
}

void CInstStreamDirectSoundOut::Replug() {
    CInstOptionSelector::Replug();
    OnReplug();
    RegisterWithModule();
}

void CInstStreamDirectSoundOut::OnUnplug() {
    CInstOptionSelector::OnUnplug();
    if (m_engine == nullptr || m_engine->m_dsOut != this) return;
    const CInstStreamDirectSoundIn* input = m_engine->m_dsIn;
    // The mirror of the input's rule: a selected input keeps the shared device running.
    if (input == nullptr || input->GetSelectedIndex() == -1) StopDirectSound(*m_engine, false);
    ClearDirectSoundOutput(*m_engine, this);
    m_engine->GetCpuLoadMeter().Reset();
    SyncSampleRate(*m_engine, false);
    NotifyAudioDevicesChanged(*m_engine);
}

void CInstStreamDirectSoundOut::OnReplug() {
    CInstOptionSelector::OnReplug();
    if (m_engine == nullptr) return;
    SetDirectSoundOutput(*m_engine, this);
    if (IsDirectSoundDeviceSelected(*m_engine)) StartDirectSound(*m_engine);
    NotifyAudioDevicesChanged(*m_engine);
    m_engine->Rebuild(true, false, false);
    SyncSampleRate(*m_engine, false);
}

// A loaded selection starts the device only where the preference allows it.
void CInstStreamDirectSoundOut::SelectOption(int index, bool byUser) {
    // This return and the next one also skip the trigger at the end, whereas an index out of range
    // still sends it.
    if (IsHostedAuthoringMode()) return;
    if (m_engine != nullptr && m_engine->m_loadInProgress != 0 && !GetPreferences().m_allowStartAudio) return;
    if (index >= 0 && index < GetOptionCount()) {
        CInstOptionSelector::SelectOption(index, byUser);
        if (m_engine != nullptr) {
            StartDirectSound(*m_engine);
            m_engine->RegenerateStreams(true);
            SyncSampleRate(*m_engine, false);
        }
    }
    if (GetOutputCount() > 0) m_outputs[0]->SendTrigger(NewTriggerId());
}

void CInstStreamDirectSoundOut::DeselectOption(int index) {
    if (index >= 0 && index < GetOptionCount()) {
        CInstOptionSelector::DeselectOption(index);
        if (m_engine != nullptr) {
            StopDirectSound(*m_engine, false);
            m_engine->GetCpuLoadMeter().Reset();
            SyncSampleRate(*m_engine, false);
        }
    }
    if (GetOutputCount() > 0) m_outputs[0]->SendTrigger(NewTriggerId());
}

void CInstStreamDirectSoundOut::ClearSelection() {
    if (GetSelectedIndex() == -1) return;
    SetOptionSelected(-1);
    if (MayRedraw(m_engine, m_parent)) RedrawOptions();
}

void CInstStreamDirectSoundOut::L2R_ReLink(uint32_t id, int) {
    // These conditions come before the id is recorded, so a pass refused during an open change can
    // be accepted later under the same id.
    if (m_engine == nullptr || GetSelectedIndex() < 0 || m_engine->GetChangeDepth() > 0) return;
    if (!IsNewDirectSoundPassId(id, m_relinkPassId)) return;
    {
        // Generating the program and running its init code happen under one hold of the lock, so
        // rendering that takes the lock never meets a program whose init code has not run. The
        // trigger goes out after the release.
        StreamLockGuard streamLock;
        GenerateStreamProgram(id);
        RunInitCode();
    }
    if (GetOutputCount() > 0) m_outputs[0]->SendTrigger(m_engine->m_triggerId.load());
}

bool CInstStreamDirectSoundOut::L2R_StreamIsActive(uint32_t, int) { return GetSelectedIndex() >= 0; }

CString CInstStreamDirectSoundOut::R2L_GetString(uint32_t id, int) {
    // A stream fault report takes precedence over the listing, even when no device is selected.
    if (m_engine != nullptr && !m_engine->GetStreamFaultReport().IsEmpty()) return m_engine->GetStreamFaultReport();
    if (GetSelectedIndex() < 0 || !IsDirectSoundOutputActive(*m_engine)) return "No audio code compiled";
    CString text;
    for (int i = 0; i < GetInputCount(); ++i) text += FormatText("in%d=%d\r\n", i, m_inputs[i]->GetOffset(id));
    text += "\r\n***** Init ***** \r\n";
    const ExecutableBuffer& init = GetInitCode();
    text += FormatCodeListing(init.Data(), static_cast<int32_t>(init.Size()), 0, kDirectSoundListingInstructions);
    text += "\r\n***** Sample Rate ***** \r\n";
    const ExecutableBuffer& sample = GetSampleCode();
    text += FormatCodeListing(sample.Data(), static_cast<int32_t>(sample.Size()), 0, kDirectSoundListingInstructions);
    return text;
}

bool CInstStreamDirectSoundOut::GenerateStreamProgram(uint32_t passId) {
    const bool generated = CAudioOutputProcessing::GenerateStreamProgram(passId);
    CSoundProcess* process = GetProcess();
    // The sources point straight into the process memory, so they are dropped and looked up again
    // for each generated program. A source left null is captured as silence.
    m_sources[0] = nullptr;
    m_sources[1] = nullptr;
    if (process == nullptr) return generated;
    const int channels = std::min(GetInputCount(), 2);
    for (int i = 0; i < channels; ++i) {
        const int32_t offset = m_inputs[i]->GetOffset(passId);
        if (offset < 0) continue;
        // One float has to fit, as only the first lane is read: with 120000 bytes of data the last
        // accepted offset is 119996.
        if (static_cast<size_t>(offset) + 4 <= process->GetDataSize()) m_sources[i] = process->FloatLanes(offset);
    }
    return generated;
}

void CInstStreamDirectSoundOut::BuildStreamProgram() {
    CAudioOutputProcessing::BuildStreamProgram();
    if (m_engine != nullptr && GetOutputCount() > 0) m_outputs[0]->SendTrigger(m_engine->m_triggerId.load());
}

void CInstStreamDirectSoundOut::OutputSample(int32_t index, int32_t) {
    // The index counts frames: 8191 uses floats 16382 and 16383, while 8192 would pass the end and
    // is ignored.
    if (index < 0 || 2 * index + 1 >= kBufferFloats) return;
    m_capture[2 * index] = m_sources[0] != nullptr ? *m_sources[0] : 0.0f;
    m_capture[2 * index + 1] = m_sources[1] != nullptr ? *m_sources[1] : 0.0f;
}

void CInstStreamDirectSoundOut::ConvertBlockToSamples(int16_t* samples, int32_t frames) {
    // The target needs room for two samples per frame. Past 8192 frames nothing is written, so the
    // rest of the target keeps its contents.
    const int32_t count = std::clamp(2 * frames, 0, kBufferFloats);
    for (int32_t i = 0; i < count; ++i) samples[i] = FloatToSample16(m_capture[i]);
}

// ---------------------------------------------------------------------------
// The hosted input.

CString CInstStreamFruityIn::GetTemplateText(int architecture) {
    return architecture == CAsmMem::ArchitectureX86_32 ? kDirectSoundHostInputText32 : kDirectSoundHostInputText;
}

CInstStreamFruityIn::CInstStreamFruityIn(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamBase(id, engine, parent, x, y) {
    // Both buffers start as silence and must exist before their addresses are bound into the image
    // below.
    for (auto& buffer : m_buffers) buffer.reset(new float[kBufferFloats]());
    if (!TryCodeTemplate(kHostInputTemplateKey)) SetCodeTemplate(kHostInputTemplateKey, kDirectSoundHostInputText);
    if (m_image) {
        m_image->SetExternalAddress("p_counter", &m_readCounter);
        m_image->SetExternalAddress("p_buffer0", m_buffers[0].get());
        m_image->SetExternalAddress("p_buffer1", m_buffers[1].get());
    }
    CInstStreamBase::OnReplug();
    if (m_engine != nullptr) {
        StreamLockGuard streamLock;
        m_engine->m_fpIn = this;
    }
    RegisterWithModule();
}

CInstStreamFruityIn::~CInstStreamFruityIn() {
    // While the engine is being torn down the detaching is skipped; otherwise m_fpIn would keep
    // pointing at a destroyed component.
    if (m_engine != nullptr && m_engine->m_tearingDown == 0) OnUnplug();
}

void CInstStreamFruityIn::Unplug() {
    CInstStreamBase::Unplug();
    UnregisterFromModule();
}

void CInstStreamFruityIn::OnUnplug() {
    if (m_engine != nullptr) {
        StreamLockGuard streamLock;
        // The slot holds the component that was created or replugged last. An older one leaving
        // must not detach its successor.
        if (m_engine->m_fpIn == this) m_engine->m_fpIn = nullptr;
    }
    CInstStreamBase::OnUnplug();
}

void CInstStreamFruityIn::OnReplug() {
    CInstStreamBase::OnReplug();
    if (m_engine == nullptr) return;
    StreamLockGuard streamLock;
    m_engine->m_fpIn = this;
}

void RegisterDirectSoundStreamCreators() {
    // The static initialiser runs once, so repeated calls do not register the creators again.
    static const bool registered = [] {
        RegisterCreator("CInstStreamDirectSoundIn", CreateInstOfClass<CInstStreamDirectSoundIn>);
        RegisterCreator("CInstStreamDirectSoundOut", CreateInstOfClass<CInstStreamDirectSoundOut>);
        RegisterCreator("CInstStreamFruityIn", CreateInstOfClass<CInstStreamFruityIn>);
        return true;
    }();
    (void)registered;
}
