/*
 * Connects the host to the stream graph. Host input goes through a small generated program:
 * CopyHostInputs sets the block's range and buffers, and each program call then moves one sample
 * per channel into the data memory. On the output side BindChannelSources resolves each input pin
 * to an address in that memory, and the sample, span and host-run methods read these addresses to
 * fill the host's buffers. MIDI and key presses enter as timed events and triggers. Components
 * tell the engine when they are plugged in, unplugged or destroyed, and RegisterStreamCreators
 * makes the classes creatable by name.
 */
#include "stream/HostComponents.h"

#include <algorithm>
#include <memory>

#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "engine/Synth.h"
#include "engine/TimedEvent.h"
#include "stream/InstFPVoices.h"
#include "stream/InstStreamAsio.h"
#include "stream/InstStreamDirectSound.h"
#include "stream/InstStreamDezip.h"
#include "stream/InstStreamEnvelope.h"
#include "stream/InstStreamMonoToPoly.h"
#include "stream/InstStreamPolyImpulse.h"
#include "stream/PolyReductions.h"
#include "stream/SoundProcess.h"
#include "stream/StreamConversion.h"
#include "stream/StreamDelays.h"
#include "stream/StreamFilters.h"
#include "stream/StreamMath.h"
#include "stream/StreamOscillators.h"
#include "stream/StreamPitchTransport.h"
#include "stream/StreamShaping.h"
#include "stream/StreamTransport.h"
#include "stream/StreamValueExchange.h"
#include "stream/StreamWaveMemory.h"
#include "stream/code/InstStreamCode.h"
#include "base/StreamMessages.h"

namespace {

// Copies one host sample per call while the current index is before the
// last: the bound is exclusive, so a program that runs once too often
// reads nothing past the block.
constexpr const char* kHostInputText =
    "__const p_channels;__const p_curIndex;__const p_lastIndex;__const p_buffers;__const p_outOffsetArray;"
    "mov rax,p_buffers;mov rax,[rax];cmp rax,0;jz end;push rbx;push rcx;mov rbx,p_curIndex;mov ebx,[rbx];"
    "mov rcx,p_lastIndex;cmp ebx,[rcx];jge buffercomplete;mov rcx,p_channels;mov ecx,[rcx];push rdx;"
    "next:cmp ecx,0;jle channelscomplete;dec ecx;mov rdx,[rax+8*rcx];fld [rdx+4*rbx];mov rdx,p_outOffsetArray;"
    "mov edx,[rdx+4*rcx];fst [rbp+rdx];fst [rbp+rdx+4];fst [rbp+rdx+8];fstp [rbp+rdx+12];jmp next;"
    "channelscomplete:pop rdx;inc ebx;mov rcx,p_curIndex;mov [rcx],ebx;buffercomplete:pop rcx;pop rbx;end:";

// The same with 4-byte channel pointers; esi counts the channels down, as
// ecx must keep the sample counter.
constexpr const char* kHostInputText32 =
    "__const p_channels;__const p_curIndex;__const p_lastIndex;__const p_buffers;__const p_outOffsetArray;"
    "mov eax,[p_buffers];cmp eax,0;jz end;push ebx;push edx;push esi;mov ebx,[p_curIndex];"
    "cmp ebx,[p_lastIndex];jge buffercomplete;mov esi,[p_channels];"
    "next:cmp esi,0;jle channelscomplete;dec esi;mov edx,[eax+esi*4];fld [edx+ebx*4];"
    "mov edx,[p_outOffsetArray+esi*4];fst [ebp+edx];fst [ebp+edx+4];fst [ebp+edx+8];fstp [ebp+edx+12];jmp next;"
    "channelscomplete:inc ebx;mov [p_curIndex],ebx;buffercomplete:pop esi;pop edx;pop ebx;end:";

}  // namespace

// The two texts differ in pointer width, so the choice must follow the architecture the code is
// assembled for; any value other than ArchitectureX86_32 gets the 64-bit text.
CString CInstStreamVstInput::GetTemplateText(int architecture) {
    return architecture == CAsmMem::ArchitectureX86_32 ? kHostInputText32 : kHostInputText;
}

CInstStreamVstInput::CInstStreamVstInput(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamBase(id, engine, parent, x, y) {
    // The built-in text is set only when TryCodeTemplate reports that it could not supply one.
    if (!TryCodeTemplate("CInstStreamVstInput"))
        SetCodeTemplate("CInstStreamVstInput", kHostInputText);
    // The program reads these members through their addresses on each call, so later changes reach
    // it without new code. The names must match the __const names in the template text, and the
    // object must stay where it is while the program can run.
    if (m_image) {
        m_image->SetExternalAddress("p_channels", &m_channels);
        m_image->SetExternalAddress("p_curIndex", &m_curIndex);
        m_image->SetExternalAddress("p_lastIndex", &m_lastIndex);
        m_image->SetExternalAddress("p_buffers", &m_buffers);
        m_image->SetExternalAddress("p_outOffsetArray", m_outOffsetArray.data());
    }
    if (m_engine != nullptr)
        m_engine->SetVstInput(this);
}

CInstStreamVstInput::~CInstStreamVstInput() {
    if (m_engine != nullptr)
        m_engine->ClearVstInput(this);
}

// Leaves the engine as the destructor does, so an unplugged component is no longer registered as
// the host's input; OnReplug registers it again.
void CInstStreamVstInput::OnUnplug() {
    CInstStreamBase::OnUnplug();
    if (m_engine != nullptr)
        m_engine->ClearVstInput(this);
}

void CInstStreamVstInput::OnReplug() {
    CInstStreamBase::OnReplug();
    if (m_engine != nullptr)
        m_engine->SetVstInput(this);
}

// Copies no samples itself: it sets up the state that the program reads. With first 64 and count
// 32 the calls take samples 64 to 95; a 33rd call finds the index at 96, copies nothing, and the
// slots keep sample 95.
void CInstStreamVstInput::CopyHostInputs(float** inputs, int32_t first, int32_t count) {
    // Pins added since the last layout have no slot yet: they are not copied.
    int32_t channels = std::min<int32_t>(GetOutputCount(), kMaxChannels);
    // A negative limit means none. With 70 pins, no limit and 2 laid-out offsets, the count goes
    // from 64 to 2; with a limit of 1 it ends at 1.
    if (m_channelLimit >= 0)
        channels = std::min(channels, m_channelLimit);
    channels = std::min<int32_t>(channels, static_cast<int32_t>(m_outOffsets.size()));
    // The offsets go into a fixed array because the program was given that array's address once,
    // in the constructor.
    std::copy_n(m_outOffsets.begin(), channels, m_outOffsetArray.begin());
    m_channels = channels;
    m_curIndex = first;
    m_lastIndex = first + count;
    m_buffers = inputs;
}

// The pin count before the insertion is the new pin's index, which is also what the caller gets
// back.
int CInstStreamVstInput::AddAudioOutputPin() {
    const int index = GetOutputCount();
    auto output = std::make_unique<CConnectorOut>(this, index, 0, 0);
    output->SetType(ConnectorType::Mono);
    m_outputs.push_back(std::move(output));
    return index;
}

CInstStreamVstOutput::CInstStreamVstOutput(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInst(id, engine, parent, x, y), m_engine(engine) {
    if (m_engine != nullptr)
        m_engine->SetVstOutput(this);
}

CInstStreamVstOutput::~CInstStreamVstOutput() {
    // Done in this destructor's body, while the members and overrides of this class still exist;
    // once the base destructors run, a virtual call would no longer reach them.
    ReleaseProgram();
    if (m_engine != nullptr)
        m_engine->ClearVstOutput(this);
}

void CInstStreamVstOutput::Unplug() {
    CInst::Unplug();
    if (m_engine != nullptr)
        m_engine->ClearVstOutput(this);
}

void CInstStreamVstOutput::Replug() {
    CInst::Replug();
    if (m_engine != nullptr)
        m_engine->SetVstOutput(this);
}

// The new pin has no entry in m_sources until the next BindChannelSources. Until then OutputSample
// treats it as silent, and the span and host-run methods refuse a channel count that includes it.
int CInstStreamVstOutput::AddAudioInputPin() {
    const int index = GetInputCount();
    auto input = std::make_unique<CConnectorIn>(this, index, 0, 0);
    input->SetType(ConnectorType::Mono);
    m_inputs.push_back(std::move(input));
    return index;
}

// The channel sources are bound before the programs are written, so that the
// span program's hand-over reads the same floats as OutputSample.
bool CInstStreamVstOutput::GenerateStreamProgram(uint32_t passId) {
    BindChannelSources(passId);
    return CAudioOutputProcessing::GenerateStreamProgram(passId);
}

void CInstStreamVstOutput::BindChannelSources(uint32_t passId) {
    CSoundProcess* process = GetProcess();
    if (process == nullptr)
        return;
    // Also fixes the planned channel count: the size of m_sources is what the span and host-run
    // methods compare their channels with. Pins start as null, which means silence.
    m_sources.assign(m_inputs.size(), nullptr);
    for (size_t i = 0; i < m_inputs.size(); ++i) {
        const int32_t offset = m_inputs[i]->GetOffset(passId);
        // The whole 4-byte float must lie inside the data memory: with 1024 bytes, offset 1020 is
        // accepted and 1021 is not. The sign is tested first, because a negative offset would
        // become huge in the unsigned cast. A negative offset leaves the pin null, and one past
        // the end is bound to the lanes at offset 0.
        if (offset >= 0 && static_cast<size_t>(offset) + 4 <= process->GetDataSize())
            m_sources[i] = process->FloatLanes(offset);
        else if (offset >= 0)
            m_sources[i] = process->FloatLanes(0);
    }
}

// Writes one sample per channel. The channel count may exceed the bound sources; the extra
// channels count as silent. When adding, a silent channel leaves the host's value alone, while
// replacing must write a zero over whatever the buffer held.
void CInstStreamVstOutput::OutputSample(int32_t index, int32_t channels) {
    if (m_hostOutputs == nullptr)
        return;
    for (int32_t i = 0; i < channels; ++i) {
        float* source = static_cast<size_t>(i) < m_sources.size() ? m_sources[i] : nullptr;
        if (source != nullptr) {
            if (m_replacing != 0)
                m_hostOutputs[i][index] = *source;
            else
                m_hostOutputs[i][index] += *source;
        } else if (m_replacing != 0) {
            m_hostOutputs[i][index] = 0.0f;
        }
    }
}

// OutputSample for a whole block: the host's buffers and the channel
// sources do not change while the block renders.
bool CInstStreamVstOutput::PlanSampleCopies(int32_t channels, SampleCopies& copies) {
    // Static because the plan keeps its address after this method has returned. Like the other
    // sources it is a single float, to be read again for each sample.
    static constexpr float kSilence = 0.0f;
    if (channels > SampleCopies::kMaxCopies)
        return false;
    copies.count = 0;
    copies.adding = m_replacing == 0;
    // No host buffers is still a valid plan, with zero copies; false is kept for a channel count
    // that the plan cannot hold.
    if (m_hostOutputs == nullptr)
        return true;
    for (int32_t i = 0; i < channels; ++i) {
        const float* source = static_cast<size_t>(i) < m_sources.size() ? m_sources[i] : nullptr;
        // For two channels of which the second is silent, adding plans one copy, while replacing
        // plans two, the second reading kSilence.
        if (source == nullptr && copies.adding)
            continue;
        copies.copies[copies.count++] = {source != nullptr ? source : &kSilence, m_hostOutputs[i]};
    }
    return true;
}

// Turns the bound addresses into byte offsets from the start of the data memory, so a source 256
// bytes in becomes 256. This needs sources that were bound to this same process, since the
// subtraction only has a meaning within one memory block.
bool CInstStreamVstOutput::PlanSpanHandOver(SpanHandOver& plan) {
    const CSoundProcess* process = GetProcess();
    if (process == nullptr || m_sources.size() > static_cast<size_t>(StreamSpanRecord::kMaxChannels))
        return false;
    plan.channels = static_cast<int32_t>(m_sources.size());
    for (size_t i = 0; i < m_sources.size(); ++i) {
        const auto* source = reinterpret_cast<const uint8_t*>(m_sources[i]);
        plan.sources[i] = source != nullptr ? static_cast<int32_t>(source - process->GetDataMemory()) : SpanGlue::kSilentSource;
    }
    return true;
}

// Only a replacing block of the planned channels: adding, or a pin added
// since the last generation, goes one sample per call.
bool CInstStreamVstOutput::GetSpanDestinations(int32_t channels, int32_t start, float** destinations) {
    if (m_replacing == 0 || m_hostOutputs == nullptr || channels != static_cast<int32_t>(m_sources.size()))
        return false;
    // Each pointer is moved to the span's first sample: with start 32, element 0 of a destination
    // is the host's sample 32.
    for (int32_t i = 0; i < channels; ++i)
        destinations[i] = m_hostOutputs[i] + start;
    return true;
}

bool CInstStreamVstOutput::RenderHostRun(float** outputs, int32_t first, int32_t count, int32_t channels) {
    // Checked before any member is written, so a refused run leaves the replacing mode and the
    // host buffers as they were.
    if (outputs == nullptr || channels != static_cast<int32_t>(m_sources.size()))
        return false;
    // What a fault inside the run silences, as RenderOutput leaves them.
    m_replacing = 1;
    m_hostOutputs = outputs;
    // The qualified name calls this class's GetSynth directly, without virtual dispatch.
    return ProcessSpanInto(first, count, channels, outputs, CInstStreamVstOutput::GetSynth());
}

bool CInstStreamVstOutput::PlanHostRun(QuietBlockPlan& plan, int32_t channels) {
    return channels == static_cast<int32_t>(m_sources.size()) && PlanSpanInto(plan, channels);
}

// OutputSilence writes only with host buffers set and in replacing mode, so both are set here
// before the rest of the span is finished.
void CInstStreamVstOutput::FinishFaultedHostRun(float** outputs, int32_t first, int32_t count, int32_t channels,
                                                bool clockRuns) {
    m_replacing = 1;
    m_hostOutputs = outputs;
    FinishFaultedSpan(first, count, channels, clockRuns, CInstStreamVstOutput::GetSynth());
}

// When adding, silence changes nothing, so the host's samples stay untouched.
void CInstStreamVstOutput::OutputSilence(int32_t index, int32_t channels) {
    if (m_hostOutputs == nullptr || m_replacing == 0)
        return;
    for (int32_t i = 0; i < channels; ++i)
        m_hostOutputs[i][index] = 0.0f;
}

void CInstStreamVstOutput::L2R_ReLink(uint32_t id, int) {
    if (RegenerateForRelink(id))
        FlushStreamMessages();
}

// The incoming id is not used: the pin is set back to Mono under a new trigger id, and pin numbers
// out of range are ignored.
void CInstStreamVstOutput::L2R_SetStreamId(uint32_t, int pin) {
    if (pin >= 0 && pin < GetInputCount())
        m_inputs[pin]->R2L_SetInOutType(NewTriggerId(), ConnectorType::Mono);
}

CInstMidiVstInput::CInstMidiVstInput(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInst(id, engine, parent, x, y), m_engine(engine) {
}

CInstMidiVstInput::~CInstMidiVstInput() {
    if (m_engine != nullptr)
        m_engine->ClearMidiVstInput(this);
}

void CInstMidiVstInput::QueueHostMidi(const MidiMessage& message) {
    CSynth* engine = GetSynth();
    if (engine == nullptr)
        return;
    // Handed to the engine as a raw pointer and not touched after QueueTimedEvent. It carries the
    // engine's current time, and a null target when the component has no output pin.
    auto* event = new CTimedEventMIDI(this);
    event->m_message = message;
    event->m_time = engine->GetCurrentTime();
    event->m_targetPin = GetOutputCount() > 0 ? m_outputs[0].get() : nullptr;
    engine->QueueTimedEvent(event);
}

// Does not join a listener list yet. That waits for OnInit, because a virtual call made here would
// not reach the overrides in CInstKeyUp.
CInstKeyDown::CInstKeyDown(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInst(id, engine, parent, x, y), m_engine(engine) {
}

// Also runs for a CInstKeyUp, which joins the other list, so the engine's removal must accept a
// component that is not listed.
CInstKeyDown::~CInstKeyDown() {
    if (m_engine != nullptr)
        m_engine->RemoveKeyDownListener(this);
}

void CInstKeyDown::AddToList(CSynth* engine) {
    engine->AddKeyDownListener(this);
}

void CInstKeyDown::RemoveFromList(CSynth* engine) {
    engine->RemoveKeyDownListener(this);
}

// Without an input pin the component counts as disabled. The flag is stored before the engine is
// looked up, so IsEnabled is right even with no engine. It runs on each trigger, so adding or
// removing may repeat the current state.
void CInstKeyDown::ReadEnable() {
    const bool enabled = GetInputCount() > 0 && m_inputs[0]->GetBoolean(NewTriggerId());
    m_enabled = enabled ? 1 : 0;
    CSynth* engine = GetSynth();
    if (engine == nullptr)
        return;
    if (enabled)
        AddToList(engine);
    else
        RemoveFromList(engine);
}

void CInstKeyDown::OnInit() {
    CInst::OnInit();
    ReadEnable();
}

void CInstKeyDown::L2R_TriggerId(uint32_t, int) {
    ReadEnable();
}

void CInstKeyDown::OnKey(int virtualKey, int repeat, int flags) {
    // Stored before the triggers go out, because a receiver may ask for the values through
    // R2L_GetInt while it handles the trigger. The outputs share one id, which marks them as one
    // key event.
    m_keyCode = virtualKey;
    m_repeat = repeat;
    m_flags = flags;
    if (GetSynth() == nullptr)
        return;
    const uint32_t id = NewTriggerId();
    for (int pin = 0; pin < std::min(3, GetOutputCount()); ++pin)
        m_outputs[pin]->SendTrigger(id);
}

int32_t CInstKeyDown::R2L_GetInt(uint32_t, int pin) {
    switch (pin) {
        case 0:
            return m_keyCode;
        case 1:
            return m_repeat;
        case 2:
            return m_flags;
        default:
            return 0;
    }
}

// Must be done here: the base destructor removes the object only from the key-down list, and
// virtual calls made there no longer reach this class.
CInstKeyUp::~CInstKeyUp() {
    if (CSynth* engine = GetSynth())
        engine->RemoveKeyUpListener(this);
}

void CInstKeyUp::AddToList(CSynth* engine) {
    engine->AddKeyUpListener(this);
}

void CInstKeyUp::RemoveFromList(CSynth* engine) {
    engine->RemoveKeyUpListener(this);
}

void RegisterStreamCreators() {
    // A static local is initialised once, even with several threads calling, so later calls
    // register nothing. The names are the keys under which the classes are created.
    static const bool registered = [] {
        RegisterCreator("CInstStreamVstInput", CreateInstOfClass<CInstStreamVstInput>);
        RegisterCreator("CInstStreamVstOutput", CreateInstOfClass<CInstStreamVstOutput>);
        RegisterCreator("CInstMidiVstInput", CreateInstOfClass<CInstMidiVstInput>);
        RegisterCreator("CInstKeyDown", CreateInstOfClass<CInstKeyDown>);
        RegisterCreator("CInstKeyUp", CreateInstOfClass<CInstKeyUp>);
        RegisterCreator("CInstStreamEnvelope", CreateInstOfClass<CInstStreamEnvelope>);
        RegisterCreator("CInstStreamPolyImpulse", CreateInstOfClass<CInstStreamPolyImpulse>);
        RegisterCreator("CInstStreamMonoToPoly", CreateInstOfClass<CInstStreamMonoToPoly>);
        RegisterCreator("CInstFPVoices", CreateInstOfClass<CInstFPVoices>);
        RegisterPolyReductionCreators();
        RegisterStreamMathCreators();
        RegisterStreamOscillatorCreators();
        RegisterStreamFilterCreators();
        RegisterStreamDelayCreators();
        RegisterStreamTransportCreators();
        RegisterStreamWaveMemoryCreators();
        RegisterStreamPitchTransportCreators();
        RegisterStreamConversionCreators();
        RegisterStreamShapingCreators();
        RegisterStreamValueExchangeCreators();
        RegisterCreator("CInstStreamDezip", CreateInstOfClass<CInstStreamDezip>);
        RegisterStreamCodeCreators();
        RegisterAsioStreamCreators();
        RegisterDirectSoundStreamCreators();
        return true;
    }();
    (void)registered;
}
