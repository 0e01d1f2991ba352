/*
 * Connects a C host to a C++ plug-in object. The host calls the function pointers in the AEffect
 * record, and the static entries behind them find the object through the record's object field and
 * run a virtual method inside Guarded, which turns an exception into a zero answer. Opcodes reach
 * the virtual dispatcher, where AudioEffectX takes the extended ones and hands the rest down to
 * AudioEffect. Calls the other way go through CallHost, which answers 0 without a host or while
 * calls are held. The record is a member of the object, so both end together when the host sends
 * effClose.
 */
#include "platform/vst/AudioEffect.h"

#include "platform/crt/Arithmetic.h"
#include "platform/win/Diagnostics.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <type_traits>
#include <utility>

namespace {

// What an entry that failed answers the host.
template <typename Result>
Result FailedAnswer() {
    // void is split off at compile time; other results are value-initialised, which gives 0 for
    // the dispatcher's intptr_t and 0.0f for getParameter.
    if constexpr (std::is_void_v<Result>)
        return;
    else
        return Result{};
}

// Serves both replacing entries, with float and with double samples. With 2 channels and 64 frames
// it writes 64 zeros into each of two buffers.
template <typename Sample>
void SilenceOutputs(Sample** outputs, int32_t channels, int32_t sampleFrames) {
    if (outputs == nullptr || sampleFrames <= 0)
        return;
    for (int32_t channel = 0; channel < channels; ++channel) {
        // A null channel pointer is skipped, and the channels after it are still cleared.
        if (outputs[channel] != nullptr)
            std::fill_n(outputs[channel], sampleFrames, Sample{0});
    }
}

// A text the host reads back is terminated even when nothing is written into it.
char* TerminatedText(void* buffer) {
    // The buffer must not be null; the dispatcher tests ptr before it calls this.
    auto* text = static_cast<char*>(buffer);
    // The terminator goes in before the getter runs, so a getter that throws or writes nothing
    // leaves an empty string and not the buffer's old content.
    text[0] = 0;
    return text;
}

// What a host answers before it holds the plug-in object: a host that looks
// the object up for any other call finds nothing yet.
bool IsAnswerableWithoutObject(int32_t opcode) {
    switch (opcode) {
        case audioMasterVersion:
        case audioMasterCanDo:
        case audioMasterGetVendorString:
        case audioMasterGetProductString:
        case audioMasterGetVendorVersion:
            return true;
        default:
            // An opcode not listed above counts as needing the object, so CallHost drops it while
            // calls are held.
            return false;
    }
}

}  // namespace

// The one place where an exception stops: nothing may unwind into the host,
// which is C and may run any frame in between. An error that repeats every
// block is reported the first time only.
template <typename Body>
auto AudioEffect::Guarded(AEffect* effect, int32_t slot, const char* where, int32_t code, Body&& body)
    -> decltype(body(std::declval<AudioEffect&>())) {
    using Result = decltype(body(std::declval<AudioEffect&>()));
    // FromAeffect reads the record, so the null test on effect has to come first. A record without
    // an object is answered like a failure, but nothing is reported and the body does not run.
    AudioEffect* self = effect != nullptr ? FromAeffect(effect) : nullptr;
    if (self == nullptr)
        return FailedAnswer<Result>();
    try {
        return body(*self);
    } catch (const std::exception& error) {
        self->ReportEscaped(slot, where, code, error.what());
    } catch (...) {
        // Catches what does not derive from std::exception, such as a thrown int, and so has no
        // what() to quote.
        self->ReportEscaped(slot, where, code, "unknown error");
    }
    // Both handlers end up here after reporting.
    return FailedAnswer<Result>();
}

// Runs inside the handlers of Guarded, so it must not throw itself: an exception leaving a
// noexcept function ends the process.
void AudioEffect::ReportEscaped(int32_t slot, const char* where, int32_t code, const char* what) noexcept {
    // The range is tested before the slot is used as an index. exchange returns the previous
    // value, so when two threads fail in the same slot at once, only the one that gets false goes
    // on to report. The mark is set before the text is built, so a report that fails is not tried
    // again.
    if (slot < 0 || static_cast<size_t>(slot) >= m_reported.size() || m_reported[slot].exchange(true))
        return;
    try {
        // Opcode 5 failing with "bad" gives "plug-in: dispatcher 5: bad". Building the strings can
        // throw, which is why this sits in its own try block.
        const std::string text =
            std::string("plug-in: ") + where + " " + std::to_string(code) + ": " + what + "\n";
        OutputDebugStringA(text.c_str());
    } catch (...) {
        // Out of memory while reporting: the report is lost, the host is not.
    }
}

AudioEffect::AudioEffect(audioMasterCallback host, int32_t numPrograms, int32_t numParams)
    : m_host(host), m_numPrograms(numPrograms), m_numParams(numParams) {
    // Has to come before the assignments below, which it would wipe. It leaves the fields not set
    // here, such as uniqueID, initialDelay and the reserved ones, at zero.
    std::memset(&m_effect, 0, sizeof m_effect);
    m_effect.magic = kEffectMagic;
    // The entries are static because the host calls plain function pointers; each gets the record
    // as its first argument and finds the object from there.
    m_effect.dispatcher = &AudioEffect::DispatchEntry;
    m_effect.process = &AudioEffect::ProcessEntry;
    m_effect.setParameter = &AudioEffect::SetParameterEntry;
    m_effect.getParameter = &AudioEffect::GetParameterEntry;
    m_effect.processReplacing = &AudioEffect::ProcessReplacingEntry;
    m_effect.processDoubleReplacing = &AudioEffect::ProcessDoubleReplacingEntry;
    m_effect.numPrograms = numPrograms;
    m_effect.numParams = numParams;
    // One input and two outputs are only the starting values; a subclass changes them with
    // setNumInputs and setNumOutputs. SilenceOutputs later relies on numOutputs matching the
    // buffers the host passes.
    m_effect.numInputs = 1;
    m_effect.numOutputs = 2;
    m_effect.flags = effFlagsCanReplacing;
    m_effect.ioRatio = 1;
    // Stored as an AudioEffect pointer, the type FromAeffect casts back to, so the round trip
    // through void* is exact for a subclass object too.
    m_effect.object = this;
    m_effect.version = 1;
}

// The subclass part is already destroyed when the editor is deleted here, so an editor's
// destructor must not use it. Deleting a null editor does nothing.
AudioEffect::~AudioEffect() {
    delete m_editor;
}

void AudioEffect::setEditor(AEffEditor* editor) {
    // Setting the editor that is already in place must not free it. Passing null frees the old one
    // and clears the flag in the record.
    if (editor != m_editor)
        delete m_editor;
    m_editor = editor;
    SetFlag(effFlagsHasEditor, editor != nullptr);
}

// Changes the given bit and leaves the others: flags of 16 become 17 when effFlagsHasEditor is set
// and 16 again when it is cleared.
void AudioEffect::SetFlag(int32_t flag, bool state) {
    if (state)
        m_effect.flags |= flag;
    else
        m_effect.flags &= ~flag;
}

// Every call to the host in these classes passes through here, so the null test and the hold apply
// to all of them. A caller cannot tell a dropped call from a host that answered 0.
intptr_t AudioEffect::CallHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    if (m_host == nullptr)
        return 0;
    // The acquire load pairs with the release store in HoldHostCalls, so a thread that sees the
    // hold lifted also sees what was written before it.
    if (m_hostCallsHeld.load(std::memory_order_acquire) && !IsAnswerableWithoutObject(opcode))
        return 0;
    return m_host(&m_effect, opcode, index, value, ptr, opt);
}

int32_t AudioEffect::getMasterVersion() {
    const intptr_t version = CallHost(audioMasterVersion);
    // 0 also comes back when there is no host; callers get 1 then, so the result is never 0.
    return version == 0 ? 1 : static_cast<int32_t>(version);
}

int32_t AudioEffect::getCurrentUniqueId() {
    return static_cast<int32_t>(CallHost(audioMasterCurrentId));
}

void AudioEffect::masterIdle() {
    CallHost(audioMasterIdle);
}

// The value is stored before the host is told, so a host that reads the parameter back during the
// call gets the new one. While calls are held the parameter still changes, but the host hears
// nothing of it.
void AudioEffect::setParameterAutomated(int32_t index, float value) {
    setParameter(index, value);
    CallHost(audioMasterAutomate, index, 0, nullptr, value);
}

intptr_t AudioEffect::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    switch (opcode) {
        case effOpen:
            open();
            return 0;
        case effClose:
            close();
            return 0;
        case effSetProgram:
            // The full intptr_t is compared before it is narrowed, so a large value cannot wrap
            // into a valid program. With 16 programs, 0 to 15 pass and 16 is ignored.
            if (value >= 0 && value < m_numPrograms)
                setProgram(static_cast<int32_t>(value));
            return 0;
        case effGetProgram:
            return getProgram();
        case effSetProgramName:
            if (ptr != nullptr)
                setProgramName(static_cast<char*>(ptr));
            return 0;
        case effGetProgramName:
            if (ptr != nullptr)
                getProgramName(TerminatedText(ptr));
            return 0;
        case effGetParamLabel:
            if (ptr != nullptr)
                getParameterLabel(index, TerminatedText(ptr));
            return 0;
        case effGetParamDisplay:
            if (ptr != nullptr)
                getParameterDisplay(index, TerminatedText(ptr));
            return 0;
        case effGetParamName:
            if (ptr != nullptr)
                getParameterName(index, TerminatedText(ptr));
            return 0;
        case effSetSampleRate:
            // The rate arrives in opt, the only float argument, while the block size below arrives
            // in value.
            setSampleRate(opt);
            return 0;
        case effSetBlockSize:
            setBlockSize(static_cast<int32_t>(value));
            return 0;
        case effMainsChanged:
            // Zero suspends; any other value resumes.
            if (value == 0)
                suspend();
            else
                resume();
            return 0;
        case effEditGetRect:
            // The tests run left to right, so the editor is asked only when it exists and ptr is
            // usable. A missing editor answers 0, the same as one that refuses.
            return m_editor != nullptr && ptr != nullptr && m_editor->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
        case effEditOpen:
            return m_editor != nullptr && ptr != nullptr && m_editor->open(ptr) ? 1 : 0;
        case effEditClose:
            if (m_editor != nullptr)
                m_editor->close();
            return 0;
        case effEditIdle:
            if (m_editor != nullptr)
                m_editor->idle();
            return 0;
        case effGetChunk:
            if (ptr == nullptr)
                return 0;
            // A nonzero index asks for the single preset. The default getChunk writes null through
            // ptr, which is why ptr is tested first.
            return getChunk(static_cast<void**>(ptr), index != 0);
        case effSetChunk:
            if (ptr == nullptr)
                return 0;
            // The byte count travels in value and is narrowed to 32 bits here.
            return setChunk(ptr, static_cast<int32_t>(value), index != 0);
        default:
            return 0;
    }
}

intptr_t AudioEffect::DispatchEntry(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                    float opt) {
    // A known opcode is its own report slot; -1 and 500 both share kSlotOtherOpcode, which keeps
    // the index inside m_reported.
    const int32_t slot = opcode >= 0 && opcode < effOpcodeCount ? opcode : kSlotOtherOpcode;
    const intptr_t result =
        Guarded(effect, slot, "dispatcher", opcode,
                [&](AudioEffect& self) { return self.dispatcher(opcode, index, value, ptr, opt); });
    // The host gives the object up with effClose, also when closing failed.
    if (opcode == effClose && effect != nullptr && effect->object != nullptr) {
        AudioEffect* self = FromAeffect(effect);
        // The record is part of the object, so it is cleared before the delete and must not be
        // touched afterwards.
        effect->object = nullptr;
        delete self;
        // A close that released the object answers 1 whatever the dispatcher returned; a close
        // that finds no object falls through to the 0 from Guarded.
        return 1;
    }
    return result;
}

void AudioEffect::ProcessEntry(AEffect* effect, float** inputs, float** outputs, int32_t sampleFrames) {
    // Accumulating: what was added before the failure stays; nothing more is added.
    Guarded(effect, kSlotProcess, "process", sampleFrames,
            [&](AudioEffect& self) { self.process(inputs, outputs, sampleFrames); });
}

void AudioEffect::ProcessReplacingEntry(AEffect* effect, float** inputs, float** outputs, int32_t sampleFrames) {
    // The two flags tell three cases apart: the body never ran, it threw midway, or it finished.
    // Only the middle case is silenced, because the outputs may then hold part of a block.
    bool started = false;
    bool finished = false;
    Guarded(effect, kSlotProcessReplacing, "processReplacing", sampleFrames, [&](AudioEffect& self) {
        started = true;
        self.processReplacing(inputs, outputs, sampleFrames);
        finished = true;
    });
    // started proves that effect is not null, so numOutputs can be read here.
    if (started && !finished)
        SilenceOutputs(outputs, effect->numOutputs, sampleFrames);
}

void AudioEffect::ProcessDoubleReplacingEntry(AEffect* effect, double** inputs, double** outputs,
                                              int32_t sampleFrames) {
    // Same scheme as the float entry. The default processDoubleReplacing writes nothing and counts
    // as finished, so a subclass should override it before announcing canDoubleReplacing.
    bool started = false;
    bool finished = false;
    Guarded(effect, kSlotProcessDoubleReplacing, "processDoubleReplacing", sampleFrames, [&](AudioEffect& self) {
        started = true;
        self.processDoubleReplacing(inputs, outputs, sampleFrames);
        finished = true;
    });
    if (started && !finished)
        SilenceOutputs(outputs, effect->numOutputs, sampleFrames);
}

// The report slot belongs to the entry, not to the parameter: after a failure on parameter 3 has
// been reported, one on parameter 7 is not.
void AudioEffect::SetParameterEntry(AEffect* effect, int32_t index, float value) {
    Guarded(effect, kSlotSetParameter, "setParameter", index,
            [&](AudioEffect& self) { self.setParameter(index, value); });
}

float AudioEffect::GetParameterEntry(AEffect* effect, int32_t index) {
    return Guarded(effect, kSlotGetParameter, "getParameter", index,
                   [&](AudioEffect& self) { return self.getParameter(index); });
}

AudioEffectX::AudioEffectX(audioMasterCallback host, int32_t numPrograms, int32_t numParams)
    : AudioEffect(host, numPrograms, numParams) {
}

// Reads the flag at each call, so isSynth may be called at any time before the host asks. A
// plug-in of another category overrides this.
VstPlugCategory AudioEffectX::getPlugCategory() {
    return (m_effect.flags & effFlagsIsSynth) != 0 ? kPlugCategSynth : kPlugCategUnknown;
}

intptr_t AudioEffectX::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    switch (opcode) {
        case effProcessEvents:
            // ptr is passed on untested here and for effString2Parameter below, so an override has
            // to expect null.
            return processEvents(static_cast<VstEvents*>(ptr));
        case effCanBeAutomated:
            return canParameterBeAutomated(index) ? 1 : 0;
        case effString2Parameter:
            return string2parameter(index, static_cast<char*>(ptr)) ? 1 : 0;
        case effGetProgramNameIndexed:
            if (ptr == nullptr)
                return 0;
            // The arguments change places: value carries the category and index the program.
            return getProgramNameIndexed(static_cast<int32_t>(value), index, static_cast<char*>(ptr)) ? 1 : 0;
        case effGetInputProperties:
            if (ptr == nullptr)
                return 0;
            return getInputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
        case effGetOutputProperties:
            if (ptr == nullptr)
                return 0;
            return getOutputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
        case effGetPlugCategory:
            return getPlugCategory();
        case effSetSpeakerArrangement:
            if (value == 0 || ptr == nullptr)
                return 0;
            // Two pointers are needed but there is only one ptr, so the input arrangement travels
            // as an integer in value, which intptr_t is wide enough to hold.
            return setSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement*>(value),
                                         static_cast<VstSpeakerArrangement*>(ptr))
                       ? 1
                       : 0;
        case effGetSpeakerArrangement:
            if (value == 0 || ptr == nullptr)
                return 0;
            // Here both are pointers to pointers, and the default writes null through each, so
            // both must be non-null.
            return getSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement**>(value),
                                         static_cast<VstSpeakerArrangement**>(ptr))
                       ? 1
                       : 0;
        case effSetBypass:
            return setBypass(value != 0) ? 1 : 0;
        case effGetEffectName:
            return ptr != nullptr && getEffectName(static_cast<char*>(ptr)) ? 1 : 0;
        case effGetVendorString:
            return ptr != nullptr && getVendorString(static_cast<char*>(ptr)) ? 1 : 0;
        case effGetProductString:
            return ptr != nullptr && getProductString(static_cast<char*>(ptr)) ? 1 : 0;
        case effGetVendorVersion:
            return getVendorVersion();
        case effVendorSpecific:
            return vendorSpecific(index, value, ptr, opt);
        case effCanDo:
            // A null question answers -1, unlike the 0 that the default canDo gives for any text.
            return ptr == nullptr ? -1 : canDo(static_cast<char*>(ptr));
        case effGetTailSize:
            return getTailSize();
        case effGetParameterProperties:
            if (ptr == nullptr)
                return 0;
            return getParameterProperties(index, static_cast<VstParameterProperties*>(ptr)) ? 1 : 0;
        case effGetVstVersion:
            return getVstVersion();
        case effEditKeyDown:
            // Three integers are needed and ptr is not used, so the third comes in the float opt
            // and is converted back.
            return m_editor != nullptr && m_editor->onKeyDown(index, static_cast<int32_t>(value), FloatToInt32(opt))
                       ? 1
                       : 0;
        case effEditKeyUp:
            return m_editor != nullptr && m_editor->onKeyUp(index, static_cast<int32_t>(value), FloatToInt32(opt))
                       ? 1
                       : 0;
        case effSetEditKnobMode:
            return m_editor != nullptr && m_editor->setKnobMode(static_cast<int32_t>(value)) ? 1 : 0;
        case effGetCurrentMidiProgram:
            return getCurrentMidiProgram(index, ptr);
        case effBeginSetProgram:
            return beginSetProgram() ? 1 : 0;
        case effEndSetProgram:
            return endSetProgram() ? 1 : 0;
        case effStartProcess:
            return startProcess();
        case effStopProcess:
            return stopProcess();
        case effSetProcessPrecision:
            return setProcessPrecision(static_cast<int32_t>(value)) ? 1 : 0;
        case effGetNumMidiInputChannels:
            return getNumMidiInputChannels();
        case effGetNumMidiOutputChannels:
            return getNumMidiOutputChannels();
        default:
            // The qualified name calls the base version directly; an unqualified call would be
            // virtual and come back here without end.
            return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

VstTimeInfo* AudioEffectX::getTimeInfo(int32_t filter) {
    // The host answers with a pointer in the integer result. It is null when the call is dropped,
    // so the caller tests it before reading.
    return reinterpret_cast<VstTimeInfo*>(CallHost(audioMasterGetTime, 0, filter));
}

bool AudioEffectX::sendVstEventsToHost(VstEvents* events) {
    // Only an answer of exactly 1 counts as success, while the calls below accept any nonzero
    // answer.
    return CallHost(audioMasterProcessEvents, 0, 0, events) == 1;
}

bool AudioEffectX::ioChanged() {
    return CallHost(audioMasterIOChanged) != 0;
}

bool AudioEffectX::sizeWindow(int32_t width, int32_t height) {
    // The width travels as index and the height as value.
    return CallHost(audioMasterSizeWindow, width, height) != 0;
}

bool AudioEffectX::updateDisplay() {
    return CallHost(audioMasterUpdateDisplay) != 0;
}

bool AudioEffectX::beginEdit(int32_t index) {
    return CallHost(audioMasterBeginEdit, index) != 0;
}

bool AudioEffectX::endEdit(int32_t index) {
    return CallHost(audioMasterEndEdit, index) != 0;
}

int32_t AudioEffectX::canHostDo(const char* text) {
    // CallHost takes a plain void*, hence the cast. This question goes out even while calls are
    // held.
    return static_cast<int32_t>(CallHost(audioMasterCanDo, 0, 0, const_cast<char*>(text)));
}

bool AudioEffectX::getHostVendorString(char* text) {
    // The buffer is not terminated beforehand: without a host this returns false and leaves it as
    // the caller had it.
    return CallHost(audioMasterGetVendorString, 0, 0, text) != 0;
}

bool AudioEffectX::getHostProductString(char* text) {
    return CallHost(audioMasterGetProductString, 0, 0, text) != 0;
}

int32_t AudioEffectX::getHostVendorVersion() {
    return static_cast<int32_t>(CallHost(audioMasterGetVendorVersion));
}

int32_t AudioEffectX::getCurrentProcessLevel() {
    return static_cast<int32_t>(CallHost(audioMasterGetCurrentProcessLevel));
}

int32_t AudioEffectX::getAutomationState() {
    // A dropped call gives 0, which reads as kVstAutomationUnsupported.
    return static_cast<int32_t>(CallHost(audioMasterGetAutomationState));
}
