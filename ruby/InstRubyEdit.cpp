/*
 * Runs a component's Ruby code and connects it to the pins of a schematic. Triggers, MIDI and
 * timed events pass through DeliverInput into a work item, which PostWork hands to the Ruby
 * thread; the methods that touch interpreter objects belong there. Outputs leave as queued events,
 * and pulls read snapshots copied under a mutex instead of Ruby values. Ruby objects sit in slots
 * registered with the collector, so taking a component down involves Dispose, the destructor and
 * the collector's free function. Texts, snapshots and the parent pointer each have their own
 * mutex.
 */
#include "ruby/InstRubyEdit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "base/Preferences.h"
#include "base/StreamLock.h"
#include "base/RunMode.h"
#include "engine/Synth.h"
#include "engine/Ticker.h"
#include "engine/TimedEventValue.h"
#include "platform/crt/Format.h"
#include "platform/crt/Parse.h"
#include "ruby/InstRubyEditGui.h"
#include "ruby/RubyGuiItems.h"
#include "ruby/RubyHost.h"
#include "ruby/RubyObjects.h"
#include "ruby/RubyScriptClasses.h"
#include "ruby/RubySnippets.h"
#include "ruby/RubyWorkItems.h"

namespace {

// Where the globals point while no component is bound, so they never point
// into a released component.
RubyValue g_unbound[5] = {kRubyNil, kRubyNil, kRubyNil, kRubyNil, kRubyNil};

bool EvalText(const std::string& code, RubyValue* result = nullptr) {
    const bool ok = RubyEvalCode(code, result);
    return ok;
}

// "method" when the script object defines it.
bool DefinesMethod(const char* name) {
    RubyValue answer = kRubyNil;
    // Ruby's `defined?` names the kind of an expression without running it, so the method is
    // looked up but not called. An unknown name gives nil, whose text does not match.
    const std::string text = std::string("$intern_this.instance_eval do \n defined? ") + name + " \n end";
    if (!EvalText(text, &answer)) {
        // An error left pending here would be picked up by the next BuildErrorText and reported
        // for something else.
        Ruby().rb_set_errinfo(kRubyNil);
        return false;
    }
    return RubyToText(answer) == "method";
}

// Trailing ">" and "^" go first, then white space at both ends, so " bad value ^>" becomes "bad
// value". A ">" followed by spaces stays, because the marks are not looked for a second time.
CString Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '>' || text.back() == '^')) {
        text.pop_back();
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.pop_back();
    }
    size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) {
        ++start;
    }
    return CString(std::string_view(text).substr(start));
}

// Sends the outputs a handed-over trigger wrote, at the item's time, in order.
class CTimedEventRubyOutputs : public CTimedEventBase {
public:
    CTimedEventRubyOutputs(CInstRubyEdit* target, double time, std::vector<int32_t> pins)
        : CTimedEventBase(target, time), m_pins(std::move(pins)) {}
    const char* GetName() const override { return "RubyOutputs"; }
    void Execute() override { static_cast<CInstRubyEdit*>(m_target)->SendDeferredOutputs(m_pins); }

private:
    std::vector<int32_t> m_pins;
};

// An output value whose time has come, fired from the GUI thread: the value
// kept under its id goes into the component's outputs on the Ruby thread
// while the GUI thread waits, so the pulls the trigger causes read it.
class CTimedEventTrigger : public CTimedEventBase {
public:
    CTimedEventTrigger(CInstRubyEdit* target, double time, int pin, int32_t keepId)
        : CTimedEventBase(target, time), m_pin(pin), m_keepId(keepId) {}
    int GetKind() const override { return 1; }
    const char* GetName() const override { return "Trigger"; }
    void Execute() override {
        auto* component = static_cast<CInstRubyEdit*>(m_target);
        component->PostWork(new CTimedEventRunRubySetOutValue(component, m_pin, m_keepId, kRubyNil, true));
        // The output count is checked when the event fires, since outputs may have been removed
        // while it was queued.
        if (m_pin < component->GetOutputCount()) {
            component->m_outputs[static_cast<size_t>(m_pin)]->SendTrigger(component->NewTriggerId());
        }
    }

private:
    int m_pin;
    int32_t m_keepId;
};

// A value sent at a later time or through a Value output. The Ruby object
// stays in the component's pending values until it is stored in the output,
// so what a later run or pull sees is the object itself (pens and bitmaps
// included); the engine value travels over a Value output's links.
class CTimedEventRubyValueOut : public CTimedEventValue {
public:
    CTimedEventRubyValueOut(CInstRubyEdit* target, double time, ScriptValue value, int pin, int32_t keepId)
        : CTimedEventValue(target, time, std::move(value)), m_pin(pin), m_keepId(keepId) {}
    void Execute() override {
        auto* component = static_cast<CInstRubyEdit*>(m_target);
        if (m_pin >= component->GetOutputCount()) {
            return;
        }
        // The output is looked up by index now instead of being kept as a pointer from the time of
        // queueing, when the list may have been different.
        CConnectorOut* out = component->m_outputs[static_cast<size_t>(m_pin)].get();
        if (out->GetType() == ConnectorType::Value) {
            component->PostWork(new CTimedEventRunRubySetOutValue(component, m_pin, m_keepId, kRubyNil, true));
            m_targetPin = out;
            CTimedEventValue::Execute();
            return;
        }
        // The timed queue runs under the stream lock, where posts do not wait.
        if (CSynth* engine = component->GetSynth()) {
            // The keep id travels on with the new event, so the Ruby object stays among the
            // pending values until that event has it stored.
            engine->QueueGuiEvent(new CTimedEventTrigger(component, m_time, m_pin, m_keepId));
        }
    }

private:
    int m_pin;
    int32_t m_keepId;
};

}  // namespace

// Picks one of three routes: a MIDI event, a timed value event, or storing the value at once and
// triggering. A Midi output given something other than a MIDI message falls through to the other
// two. It calls the interpreter and changes the run state, so it belongs on the Ruby thread, and
// `pin` must be a valid output index because it is not checked here.
void SendRubyOutput(CInstRubyEdit& component, int pin, RubyValue value, double time, double now) {
    CConnectorOut* out = component.m_outputs[static_cast<size_t>(pin)].get();
    if (out->GetType() == ConnectorType::Midi) {
        if (const MidiMessage* message = RubyMidiOf(value)) {
            auto* event = new CTimedEventMIDI(&component);
            event->m_message = *message;
            event->m_time = time;
            event->m_targetPin = out;
            RubyHost::GetInstance().QueueTimedEvent(event);
            return;
        }
    }
    // Value outputs travel as events whatever the time; other types do so only when the time lies
    // ahead. With `now` at 10.0, a Float output for 10.5 is queued here and one for 10.0 goes on
    // to the immediate route below.
    if (out->GetType() == ConnectorType::Value || time > now) {
        // A Value output that is already due is also stored at once, so its output entry is
        // current before the event runs.
        if (time <= now) {
            component.SetOutputValue(pin, value);
        }
        // Masking keeps the id from becoming negative: 0x80000005 turns into 5.
        const int32_t keepId = static_cast<int32_t>(component.NewTriggerId() & 0x7fffffff);
        // The value goes into the pending hash before the event is queued. The hash is reachable
        // for the collector, while an id inside a C++ event would not keep the object alive.
        component.KeepPendingValue(keepId, value);
        RubyHost::GetInstance().QueueTimedEvent(
            new CTimedEventRubyValueOut(&component, time, ScriptValueFromRuby(value), pin, keepId));
        return;
    }
    component.SetOutputValue(pin, value);
    // During a trigger run the pin is only noted; FinishTriggerRun passes the list on once the run
    // is over, so receivers are triggered after the script has finished. Outside such a run a GUI
    // event sends it.
    if (component.GetRunState().inTrigger) {
        component.GetRunState().deferredPins.push_back(pin);
        return;
    }
    RubyHost::GetInstance().QueueGuiEvent(new CTimedEventRubyOutputs(&component, now, {pin}));
}

// Called by the collector when the script object goes. The handle is freed in every case; the
// component goes with it only when Dispose left it behind with the `disposed` mark. A null
// component means it has already let go of the handle.
void RubyEditFree(void* data) {
    auto* handle = static_cast<RubyEditHandle*>(data);
    CInstRubyEdit* component = handle->component.load();
    if (component != nullptr && handle->disposed) {
        // The component's destructor writes through its handle when it has one, and the handle is
        // deleted below, so the two are parted first.
        component->DetachHandle();
        // Deletion is meant for the GUI thread; when posting there fails, the component is deleted
        // right here instead of being left behind.
        if (!PostToGuiThread([component] { delete component; })) {
            delete component;
        }
    }
    delete handle;
}

CInstRubyEdit::CInstRubyEdit(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y) {
    if (synth != nullptr) {
        SetSize(44.0f, 27.0f);
    }
    if (RunMode.load() == 0 && synth != nullptr) {
        // The user's default code for new components, from the file "Set
        // Default" writes.
        m_code = LoadDefaultCode();
    }
    LoadViewEditor();
    // Unplugging the module tells it; a load calls `ready` once it is whole.
    RegisterWithModule();
    QueueInitAfterLoad();
    // Empty code has nothing to evaluate: the interpreter starts with the
    // first component that has some.
    if (!m_code.IsEmpty()) {
        PostRun(true, true);
    }
}

CInstRubyEdit::~CInstRubyEdit() {
    EndButtonSlide();
    m_liveEditor.OwnerGone();
    m_viewEditor.OwnerGone();
    CloseEditBoxSilently();
    if (m_hasScriptObject && m_slots != nullptr) {
        // The slots may be given up on the Ruby thread only: there they are released directly,
        // from any other thread a clean-up item does it while this one waits.
        if (RubyHost::GetInstance().IsRubyThread()) {
            ReleaseRubyObjects();
        } else if (!RubyHost::GetInstance().PostAndWait(new CTimedEventCleanupRuby(this))) {
            // The Ruby thread could not let go: leave the registered slots
            // behind rather than free what the collector still reads.
            m_slots = nullptr;
        }
    }
    if (m_handle != nullptr) {
        // The script object can outlive the component. The null tells RubyEditFree that there is
        // nothing left to delete but the handle.
        m_handle->component = nullptr;
    }
    LeaveModuleLists();
}

void CInstRubyEdit::LeaveModuleLists() {
    CSynth* engine = GetSynth();
    if (engine == nullptr || engine->m_tearingDown != 0) {
        return;
    }
    // Dispose and the destructor both come through here; erasing a pointer that is no longer in
    // the list does nothing.
    std::erase(engine->m_initAfterLoad, static_cast<CInst*>(this));
    // GetSynth takes the pointer lock itself.
    UnregisterFromModule();
}

CString CInstRubyEdit::GetTitle() { return "Ruby"; }

CString CInstRubyEdit::GetHelpText() {
    return "Allows you to run Ruby code within a schematic. You can process input data and send out results.";
}

CSynth* CInstRubyEdit::GetSynth() {
    // Dispose clears the parent pointer under this mutex while other threads may be asking for the
    // engine. The methods here that read m_parent themselves close their locked block before
    // calling GetSynth, so one thread does not take the mutex twice.
    std::lock_guard lock(m_pointerMutex);
    return CInst::GetSynth();
}

// ---------------------------------------------------------------------------
// Size, pins and stored data.

void CInstRubyEdit::SetSize(float width, float height) {
    // The arguments are outer sizes and the members inner ones: the constructor's 44 by 27 is kept
    // as 40 by 25. The height leaves 2 units for each pin of the fuller side, so 15 inputs need at
    // least 30.
    m_width = std::max(width - 4.0f, 1.0f);
    m_height = std::max(height - 2.0f, 2.0f * static_cast<float>(std::max(GetInputCount(), GetOutputCount())));
    // Outputs sit at the right edge, so their x follows the width: an inner width of 40 puts them
    // at 42.
    for (int i = 0; i < GetOutputCount(); ++i) {
        m_outputs[static_cast<size_t>(i)]->SetIndex(i);
        m_outputs[static_cast<size_t>(i)]->m_x = static_cast<short>(std::trunc(m_width + 2.0f));
    }
}

std::vector<int32_t> CInstRubyEdit::GetInputTypeChoices(int) { return GetRubyPinTypes(); }

std::vector<int32_t> CInstRubyEdit::GetOutputTypeChoices(int) { return GetRubyPinTypes(); }

// Reads C++ members only and leaves the blob empty. SaveBinData adds the script's own state, since
// that has to come from the Ruby thread.
RubyComponentRecord CInstRubyEdit::MakeRecord() const {
    RubyComponentRecord record;
    record.code = m_code;
    record.width = m_width;
    record.height = m_height;
    record.panelHeight = m_panelHeight;
    record.panelAltHeight = m_panelAltHeight;
    record.halted = m_halted;
    for (const auto& pin : m_inputs) {
        record.inputs.push_back({static_cast<int16_t>(pin->GetType()), pin->m_name});
    }
    for (const auto& pin : m_outputs) {
        record.outputs.push_back({static_cast<int16_t>(pin->GetType()), pin->m_name});
    }
    record.lineFlags = m_lineFlags;
    return record;
}

void CInstRubyEdit::SaveBinData(CArchive& ar) {
    if (!ar.IsStoring()) {
        AfxThrowArchiveException(CArchiveException::readOnly, ar.m_strFileName);
    }
    RubyComponentRecord record = MakeRecord();
    // Shared with the work item, because the item may still be running after PostWork has
    // returned. `answered` tells a real reply from a post that merely went through.
    auto blob = std::make_shared<RubyBlob>();
    // A component whose code never ran has nothing to ask: saving does not
    // start the interpreter.
    if (m_hasScriptObject && PostWork(new CTimedEventRunRubyLoadSave(this, blob, false)) && blob->answered) {
        // When the script gives no answer, for instance because it is halted, m_lastBlob still
        // holds the last state loaded or saved, and that is written instead of nothing.
        m_lastBlob = blob->bytes;
    }
    record.blob = m_lastBlob;
    WriteRubyComponentRecord(ar, record, true);
}

void CInstRubyEdit::LoadBinData(CArchive& ar, short version) {
    if (!ar.IsLoading()) {
        AfxThrowArchiveException(CArchiveException::writeOnly, ar.m_strFileName);
    }
    ApplyRecord(ReadRubyComponentRecord(ar, version), version);
}

void CInstRubyEdit::ApplyRecord(RubyComponentRecord record, short) {
    m_code = record.code;
    m_width = record.width;
    m_height = record.height;
    // SetSize expects outer sizes, so the 4 and 2 it takes off are added first: 40 goes in as 44
    // and comes out as 40. The call also applies the minimum sizes and moves the outputs.
    SetSize(m_width + 4.0f, m_height + 2.0f);
    if (record.hasPanel) {
        m_panelHeight = record.panelHeight;
        m_panelAltHeight = record.panelAltHeight;
    }
    if (record.hasHalted) {
        m_halted = record.halted;
    }
    const Preferences& preferences = GetPreferences();
    if (preferences.m_forceOnAllRubyComponents) {
        m_halted = false;
    }
    // Applied last, so switching off wins when both preferences are set, and either one overrides
    // the stored halt state.
    if (preferences.m_forceOffAllRubyComponents) {
        m_halted = true;
    }
    if (record.hasPins) {
        // Pins present on both sides are kept and only retyped and renamed. With 3 inputs now and
        // 5 in the record, all 3 stay and indices 3 and 4 are appended below; with 5 now and 2 in
        // the record, the last 3 go.
        m_inputs.resize(std::min(m_inputs.size(), record.inputs.size()));
        m_outputs.resize(std::min(m_outputs.size(), record.outputs.size()));
        for (size_t i = 0; i < record.inputs.size(); ++i) {
            if (i == m_inputs.size()) {
                m_inputs.push_back(
                    std::make_unique<CConnectorIn>(this, static_cast<int>(i), short{0}, static_cast<short>(2 * i + 1)));
            }
            m_inputs[i]->SetIndex(static_cast<int>(i));
            m_inputs[i]->SetType(record.inputs[i].type);
            m_inputs[i]->SetName(record.inputs[i].name);
        }
        const auto outX = static_cast<short>(std::trunc(m_width) + 2.0f);
        for (size_t i = 0; i < record.outputs.size(); ++i) {
            if (i == m_outputs.size()) {
                m_outputs.push_back(
                    std::make_unique<CConnectorOut>(this, static_cast<int>(i), outX, static_cast<short>(2 * i + 1)));
            }
            m_outputs[i]->SetIndex(static_cast<int>(i));
            m_outputs[i]->SetType(record.outputs[i].type);
            m_outputs[i]->SetName(record.outputs[i].name);
        }
    }
    if (record.hasLineFlags) {
        m_lineFlags = record.lineFlags;
    }
    LoadViewEditor();
    // This is a plain text search, so a "def " inside a comment counts as well. Code without one
    // is not run on loading; its stored line flags are turned into an error text instead.
    const bool hasMethods = std::string_view(m_code.GetString()).find("def ") != std::string_view::npos;
    if (hasMethods) {
        // The script's methods have to exist before its state is handed back further down.
        PostRun(false, true);
    } else {
        for (const auto& [line, flag] : m_lineFlags) {
            if (flag != 0) {
                SetStatusText(CString(CrtFormat("Line %d: ", line + 1)) + "error", line);
                break;
            }
        }
    }
    // An empty block is no state: Marshal would refuse it.
    if (record.hasBlob && !record.blob.empty()) {
        m_lastBlob = record.blob;
        // The item gets bytes of its own, so m_lastBlob stays as loaded whatever the script does
        // with them.
        auto blob = std::make_shared<RubyBlob>();
        blob->bytes = record.blob;
        PostWork(new CTimedEventRunRubyLoadSave(this, blob, true));
    }
    if (GetStatusText().IsEmpty() && hasMethods) {
        // With the state in place the code runs once more, again without `init`. After an error
        // this is left out, because a new run begins by clearing the error text.
        PostRun(false, true);
    }
}

void CInstRubyEdit::OnInit() {
    if (std::string_view(m_code.GetString()).find("def ") != std::string_view::npos) {
        CallMethod("ready", {});
    }
}

bool CInstRubyEdit::HasError() { return !GetStatusText().IsEmpty(); }

// Each hook format gets the same four arguments and uses as many as it has places for. For a swap
// of 2 and 3 they read 2, 3, 3, 2, which gives "@ins[2],@ins[3] = @ins[3],@ins[2]"; the one-place
// formats take just the first.
void CInstRubyEdit::RunPinHookText(const char* format, int a, int b) {
    PostWork(new CTimedEventRunRubyCode(CrtFormat(format, a, b, b, a), this));
}

void CInstRubyEdit::OnInputRemoved(int pin) {
    // The script's list loses the same entry as the pin list, so the values behind it stay with
    // their pins. The code is then evaluated again without `init`, against the new pins.
    RunPinHookText("$intern_this.instance_eval do \n @ins.delete_at %d \n end", pin);
    PostRun(false, true);
}

void CInstRubyEdit::OnInputInserted(int pin) {
    // The order of the three posts matters: the set-up comes first, then the change to the list,
    // then the run that sees the result.
    PostWork(new CTimedEventSetupGlobalAndInputVars(this));
    RunPinHookText("$intern_this.instance_eval do \n @ins.insert %d,nil \n end", pin);
    PostRun(false, true);
}

void CInstRubyEdit::OnInputMoved(int pin, bool towardsLower) {
    PostWork(new CTimedEventSetupGlobalAndInputVars(this));
    // The pin trades places with its neighbour: pin 3 moved towards lower exchanges entries 3 and
    // 2, otherwise entries 3 and 4.
    RunPinHookText("$intern_this.instance_eval do \n @ins[%d],@ins[%d] = @ins[%d],@ins[%d] \n end", pin,
                   towardsLower ? pin - 1 : pin + 1);
    PostRun(false, true);
}

void CInstRubyEdit::OnOutputRemoved(int pin) {
    RunPinHookText("$intern_this.instance_eval do \n @outs.delete_at %d \n end", pin);
    PostRun(false, true);
}

void CInstRubyEdit::OnOutputInserted(int pin) {
    PostWork(new CTimedEventSetupGlobalAndInputVars(this));
    RunPinHookText("$intern_this.instance_eval do \n @outs.insert %d,nil \n end", pin);
    PostRun(false, true);
}

void CInstRubyEdit::OnOutputMoved(int pin, bool towardsLower) {
    PostWork(new CTimedEventSetupGlobalAndInputVars(this));
    RunPinHookText("$intern_this.instance_eval do \n @outs[%d],@outs[%d] = @outs[%d],@outs[%d] \n end", pin,
                   towardsLower ? pin - 1 : pin + 1);
    PostRun(false, true);
}

void CInstRubyEdit::SetInputType(int pin, int type) {
    CInst::SetInputType(pin, type);
    // After a type change the script gets a fresh value. Other types are read from the pin by a
    // trigger; Value and Midi pins are handed nil instead, and L2R_TriggerId would turn a Value
    // pin away.
    if (type != ConnectorType::Value && type != ConnectorType::Midi) {
        L2R_TriggerId(NewTriggerId(), pin);
        return;
    }
    CSynth* engine = GetSynth();
    DeliverInput(pin, RubyValueRecord::Value(kRubyNil), engine != nullptr ? engine->GetCurrentTime() : 0.0, true);
}

// ---------------------------------------------------------------------------
// Halting, disposal and posting.

void CInstRubyEdit::SetHalted(bool halt, bool report) {
    // The exchange lets one caller through per change, so halting a halted component or starting a
    // running one does nothing.
    if (m_halted.exchange(halt) == halt) {
        return;
    }
    if (halt) {
        // The old text is cleared first, so a halt without a report leaves the component with no
        // status text.
        SetStatusText("", -1);
        {
            std::lock_guard lock(m_textMutex);
            m_resultText = CString();
            m_resultNotNil = false;
        }
        if (report) {
            const int limit = RubyHost::ScriptLimit(m_timeoutMs, GetPreferences().m_rubyTimeout);
            SetStatusText(CrtFormat("Script stopped: it did not finish within %d ms", limit).c_str(), -1);
            UpdateModuleErrorFlag();
        }
        return;
    }
    // The flag is already false at this point; while it is set, PostWork would delete the items
    // Restart posts.
    Restart();
}

void CInstRubyEdit::UpdateModuleErrorFlag() {
    // The parent module is not touched from the Ruby thread or under the stream lock. The flag
    // then has to follow later, which is what the GUI event queued by SetStatusText is for.
    if (RubyHost::GetInstance().IsRubyThread() || HoldsStreamLock()) {
        return;
    }
    CInstCustom* parent = nullptr;
    {
        std::lock_guard lock(m_pointerMutex);
        parent = m_parent;
    }
    CSynth* engine = GetSynth();
    if (parent == nullptr || engine == nullptr || engine->m_tearingDown != 0) {
        return;
    }
    const bool error = !GetStatusText().IsEmpty();
    // The parent's flag is changed only when it differs from this component's state, so repeated
    // posts with the same outcome do not raise or clear it again.
    if (error && !parent->HasError()) {
        parent->RaiseErrorFlag();
    } else if (!error && parent->HasError()) {
        parent->ClearErrorFlag();
    }
}

void CInstRubyEdit::ReportCannotKeepUp() {
    // The text is set by the first report only, so a burst of dropped events does not rewrite it
    // each time.
    if (!m_saidCannotKeepUp.exchange(true)) {
        SetStatusText("Script cannot keep up: events handed to it were dropped", -1);
    }
}

bool CInstRubyEdit::IsHalted() const { return m_halted; }

void CInstRubyEdit::Restart() {
    // The order counts: the code has to be evaluated, with `init`, before `ready` can be called,
    // and the view inputs are redrawn once both have been posted.
    ClearWatches();
    PostRun(true, true);
    CallMethod("ready", {});
    for (auto& input : m_inputs) {
        if (input->GetType() == ConnectorType::View) {
            input->R2L_Redraw(NewTriggerId());
        }
    }
}

// Takes the component out of use and, in most cases, deletes it, so the caller must not use the
// pointer afterwards. If the Ruby thread cannot be reached for the clean-up, the object stays
// behind without pins or parent until the collector releases it.
void CInstRubyEdit::Dispose() {
    m_disposed = true;
    EndButtonSlide();
    m_liveEditor.OwnerGone();
    {
        std::lock_guard lock(m_textMutex);
        m_moduleCaptionCopy = CString();
    }
    // An open edit box closes unreported and a pending drop-list choice is
    // dropped: nothing calls back into a disposed component.
    m_dropListOpen = false;
    m_snippetMenuOpen = false;
    CloseEditBoxSilently();
    // The base destructor does this through the engine, which the component
    // no longer knows by then: queued events and registrations go now.
    if (CSynth* engine = GetSynth(); engine != nullptr && engine->m_tearingDown == 0) {
        engine->RemoveEventsFor(this, false);
        engine->UnregisterComponent(this);
    }
    LeaveModuleLists();
    if (!m_hasScriptObject) {
        // BindGlobals has not run, so there are no registered slots and no script object that
        // could lead back here.
        delete this;
        return;
    }
    // Items handed over earlier run before the clean-up and read the pins:
    // they go only once the Ruby thread is done with them.
    const bool cleaned = RubyHost::GetInstance().PostAndWait(new CTimedEventCleanupRuby(this));
    m_inputs.clear();
    m_outputs.clear();
    {
        // Other threads copy the parent under this mutex, so it is cleared under it as well.
        std::lock_guard lock(m_pointerMutex);
        m_parent = nullptr;
    }
    if (cleaned) {
        delete this;
        return;
    }
    // The Ruby thread still holds the script object: the collector's free
    // function deletes the component once the object goes.
    if (m_handle != nullptr) {
        // From here on the deletion belongs to RubyEditFree, which looks for exactly this mark.
        m_handle->disposed = true;
    }
}

// Takes ownership of `item` in every case: a halted component deletes it, otherwise the host has
// it. Callers must not touch it afterwards, so results come back through shared objects such as
// the blob, the method result or the deferred pins. False means halted or not done by the host.
bool CInstRubyEdit::PostWork(CTimedEventBase* item) {
    if (m_halted) {
        delete item;
        // A halt made on the Ruby thread reaches the module here.
        UpdateModuleErrorFlag();
        return false;
    }
    // Kept to see whether the work changed the text; the panel is repainted only if it did.
    const CString statusBefore = GetStatusText();
    RubyHost& host = RubyHost::GetInstance();
    // The script reads labels from copies taken where they may be read.
    if (!HoldsStreamLock() && !host.IsRubyThread()) {
        RefreshCaptionCopies();
    }
    const bool done = host.Post(item, m_timeoutMs);
    // Without an interpreter nothing of the script runs: the component says why.
    if (!done && !host.IsAvailable()) {
        const CString reason(host.GetUnavailableReason().c_str());
        // Every post fails the same way without an interpreter, so the reason is set once and not
        // again while it is already showing.
        if (statusBefore != reason) {
            SetStatusText(reason, -1);
        }
    }
    UpdateModuleErrorFlag();
    if (GetStatusText() != statusBefore) {
        RefreshPanel();
    }
    return done;
}

void CInstRubyEdit::RefreshPanel() {
    if (RubyHost::GetInstance().IsRubyThread() || HoldsStreamLock()) {
        return;
    }
    CInstCustom* parent = nullptr;
    {
        std::lock_guard lock(m_pointerMutex);
        parent = m_parent;
    }
    CSynth* engine = GetSynth();
    const float panel = GetPanelHeight();
    // Nothing to repaint unless the component's own module is the one on view and its panel is
    // open.
    if (engine == nullptr || parent == nullptr || parent != engine->m_viewedModule || panel <= 0.5f) {
        return;
    }
    // The panel is the bottom strip of the component: with a height of 25 and a panel of 10 the
    // area starts at y 15.
    engine->AddRedrawArea(this, Gdiplus::RectF{1.0f, m_height - panel, m_width, panel}, true);
}

bool CInstRubyEdit::PostRun(bool callInit, bool resetMethods, int pin, RubyValueRecord value) {
    // Whether the component sits in the system module is looked up at posting time and carried by
    // the item, so the run itself does not have to read the parent.
    return PostWork(new CTimedEventRunRuby(this, static_cast<int16_t>(pin), std::move(value), callInit,
                                           IsInSystemModule(), resetMethods));
}

bool CInstRubyEdit::IsInSystemModule() {
    std::lock_guard lock(m_pointerMutex);
    return m_parent != nullptr && m_parent->GetLabel() == "___SYSTEM___";
}

bool CInstRubyEdit::CallMethod(const char* name, std::vector<RubyValueRecord> arguments, RubyValueRecord* result) {
    // The shared value starts as the caller's and is copied back only when the item is done.
    // Otherwise `result` keeps what it held, and an item still running writes into the shared
    // object, not into the caller's variable.
    auto shared = std::make_shared<RubyMethodResult>();
    if (result != nullptr) {
        shared->value = *result;
    }
    const bool done = PostWork(new CTimedEventRunRubyMethod(this, name, std::move(arguments), shared));
    if (done && result != nullptr) {
        *result = shared->value;
    }
    return done;
}

bool CInstRubyEdit::PostEventMethod(int pin, RubyValueRecord value, double time) {
    // A pin outside the inputs gets an empty name instead of being refused.
    const CString name = pin >= 0 && pin < GetInputCount() ? m_inputs[static_cast<size_t>(pin)]->m_name : CString();
    auto* item = new CTimedEventRunRubyEventMethod(this, RubyValueRecord::PinReference(pin, name), std::move(value),
                                                   RubyValueRecord::Float(static_cast<float>(time)));
    return PostWork(item);
}

void CInstRubyEdit::FinishTriggerRun(std::vector<int32_t>* forPoster) {
    // The run is over: a later call of a method is no part of it.
    m_run.inTrigger = false;
    // Taking the list out leaves it empty, so the next run does not send these pins again.
    std::vector<int32_t> pins = std::exchange(m_run.deferredPins, {});
    // A handed-over run has nobody waiting for it, so its pins go out as an event at the run's own
    // time. Otherwise they are given to the waiting poster, which sends them itself; with neither,
    // they are dropped.
    if (m_run.handedOver) {
        if (!pins.empty()) {
            RubyHost::GetInstance().QueueTimedEvent(new CTimedEventRubyOutputs(this, m_run.time, std::move(pins)));
        }
    } else if (forPoster != nullptr) {
        *forPoster = std::move(pins);
    }
}

void CInstRubyEdit::DeliverInput(int pin, RubyValueRecord value, double time, bool trigger) {
    if (m_halted) {
        return;
    }
    // Asked before posting, because it decides who sends the outputs: the waiting caller below, or
    // the item itself through FinishTriggerRun.
    const bool handOver = RubyHost::WillHandOver(this);
    // Shared because a handed-over item outlives this call and still writes its pins there.
    auto deferred = std::make_shared<std::vector<int32_t>>();
    CTimedEventBase* item = nullptr;
    // A script with an `event` method gets pin, value and time as arguments. Without one the whole
    // code is evaluated again with the new input value. EvaluateCode keeps the flag current.
    if (m_hasEventMethod) {
        const CString name =
            pin >= 0 && pin < GetInputCount() ? m_inputs[static_cast<size_t>(pin)]->m_name : CString();
        auto* event = new CTimedEventRunRubyEventMethod(this, RubyValueRecord::PinReference(pin, name),
                                                        std::move(value),
                                                        RubyValueRecord::Float(static_cast<float>(time)));
        event->m_trigger = trigger;
        event->m_eventTime = time;
        event->m_deferredOutputs = deferred;
        item = event;
    } else {
        auto* run = new CTimedEventRunRuby(this, static_cast<int16_t>(pin), std::move(value), false, false, true);
        run->m_trigger = trigger;
        run->m_eventTime = time;
        run->m_deferredOutputs = deferred;
        item = run;
    }
    // For a handed-over item the list may still be empty or in use by the Ruby thread, and its
    // outputs are sent elsewhere, so it is not read here.
    if (!PostWork(item) || handOver) {
        return;
    }
    // The run state belongs to the Ruby thread, which may already be running
    // a handed-over item of this component: the pins come back with the item.
    SendDeferredOutputs(*deferred);
}

void CInstRubyEdit::SendDeferredOutputs(const std::vector<int32_t>& pins) {
    for (int32_t pin : pins) {
        // The pins were noted during the run, and outputs may have been removed since. A pin
        // written twice is triggered twice, in the order of writing.
        if (pin >= 0 && pin < GetOutputCount()) {
            m_outputs[static_cast<size_t>(pin)]->SendTrigger(NewTriggerId());
        }
    }
}

void CInstRubyEdit::L2R_TriggerId(uint32_t id, int pin) {
    // Value inputs take values only as timed value events.
    if (pin < 0 || pin >= GetInputCount() || m_halted ||
        m_inputs[static_cast<size_t>(pin)]->GetType() == ConnectorType::Value) {
        return;
    }
    RubyValueRecord value;
    // The value is taken from the pin here, on the calling thread, and travels to the Ruby thread
    // inside the record.
    value.FromPin(m_inputs[static_cast<size_t>(pin)].get(), id);
    CSynth* engine = GetSynth();
    DeliverInput(pin, std::move(value), engine != nullptr ? engine->GetCurrentTime() : 0.0, true);
}

void CInstRubyEdit::L2R_Midi(uint32_t, const MidiMessage& message, int pin) {
    if (pin < 0 || pin >= GetInputCount() || m_halted) {
        return;
    }
    CSynth* engine = GetSynth();
    DeliverInput(pin, RubyValueRecord::Midi(message), engine != nullptr ? engine->GetCurrentTime() : 0.0, false);
}

void CInstRubyEdit::T_Event(CTimedEventBase* event, int32_t pin) {
    if (pin < 0 || pin >= GetInputCount()) {
        return;
    }
    if (event->GetKind() == CTimedEventBase::kKindMidi) {
        DeliverInput(pin, RubyValueRecord::Midi(static_cast<CTimedEventMIDI*>(event)->m_message), event->m_time,
                     false);
        return;
    }
    // The event carries an engine value, so the engine's thread never calls
    // the interpreter.
    if (event->GetKind() != CTimedEventBase::kKindScriptValue) {
        return;
    }
    RubyValueRecord value = RubyValueRecord::Value(kRubyNil);
    // The record gets its own copy, so it does not depend on how long the event lives. The nil in
    // it is a placeholder: the engine value is what carries the content.
    value.engineValue =
        std::make_shared<const ScriptValue>(CopyScriptValue(static_cast<CTimedEventValue*>(event)->m_value));
    DeliverInput(pin, std::move(value), event->m_time, false);
}

// ---------------------------------------------------------------------------
// Output pulls: from the snapshots only.

RubyOutputSnapshot CInstRubyEdit::GetOutputSnapshot(int output) const {
    std::lock_guard lock(m_snapshotMutex);
    // An index without a snapshot, such as any output before the first refresh, answers with a
    // default one.
    if (output < 0 || static_cast<size_t>(output) >= m_snapshots.size()) {
        return {};
    }
    const RubyOutputSnapshot& held = m_snapshots[static_cast<size_t>(output)];
    RubyOutputSnapshot copy;
    // The value is copied through CopyScriptValue while the lock is held, so the caller can use it
    // after the Ruby thread has swapped in new snapshots.
    copy.value = CopyScriptValue(held.value);
    copy.text = held.text;
    copy.isObject = held.isObject;
    copy.drawing = held.drawing;
    copy.elements = held.elements;
    return copy;
}

bool CInstRubyEdit::R2L_GetBoolean(uint32_t, int pin) { return GetOutputSnapshot(pin).GetBoolean(); }

int32_t CInstRubyEdit::R2L_GetInt(uint32_t, int pin) { return GetOutputSnapshot(pin).GetInt(); }

float CInstRubyEdit::R2L_GetFloat(uint32_t, int pin) { return GetOutputSnapshot(pin).GetFloat(); }

CString CInstRubyEdit::R2L_GetString(uint32_t, int pin) { return GetOutputSnapshot(pin).GetString(); }

// ---------------------------------------------------------------------------
// Texts.

void CInstRubyEdit::SetStatusText(const CString& text, int line) {
    const bool onRubyThread = RubyHost::GetInstance().IsRubyThread();
    bool refresh = false;
    {
        std::lock_guard lock(m_textMutex);
        // The module's error flag follows on the GUI thread when the Ruby
        // thread sets or clears the text.
        refresh = line != m_errorLine || (onRubyThread && text.IsEmpty() != m_statusText.IsEmpty());
        m_statusText = text;
        m_errorLine = line;
    }
    // The engine is looked up after the text lock is released, so the text and pointer mutexes are
    // not held together here.
    CSynth* engine = refresh ? GetSynth() : nullptr;
    if (engine == nullptr || engine->m_tearingDown != 0) {
        return;
    }
    auto* event = new CTimedEventRefreshRubyEditor(this);
    if (onRubyThread) {
        RubyHost::GetInstance().QueueGuiEvent(event);
        return;
    }
    event->m_time = engine->GetCurrentTime();
    engine->QueueGuiEvent(event);
}

CString CInstRubyEdit::GetStatusText() const {
    std::lock_guard lock(m_textMutex);
    return m_statusText;
}

int CInstRubyEdit::GetErrorLine() const {
    std::lock_guard lock(m_textMutex);
    return m_errorLine;
}

CString CInstRubyEdit::GetResultText() const {
    std::lock_guard lock(m_textMutex);
    return m_resultText;
}

// Opens a stretch of work that EndStatusKind closes with the returned text. An error is removed
// only by new work of the kind that reported it, so a failed run's message survives, say, a later
// save. The return value is the text from before the clearing.
CString CInstRubyEdit::BeginStatusKind(const char* kind) {
    CString before;
    bool clear = false;
    {
        std::lock_guard lock(m_textMutex);
        before = m_statusText;
        clear = !m_statusKind.IsEmpty() && m_statusKind == kind;
    }
    // A new run of the kind of work that reported the error takes it away.
    if (clear) {
        // SetStatusText takes the text mutex itself, so the lock above is closed first.
        SetStatusText("", -1);
    }
    return before;
}

void CInstRubyEdit::EndStatusKind(const char* kind, const CString& before) {
    std::lock_guard lock(m_textMutex);
    // A text that differs from `before` came from this work and is marked with its kind. If the
    // same error comes back the texts are equal, and the kind noted earlier still applies.
    if (!m_statusText.IsEmpty() && m_statusText != before) {
        m_statusKind = kind;
    }
}

// Queues no refresh, unlike SetStatusText, and leaves the kind of the last error as it is.
void CInstRubyEdit::ClearErrors() {
    std::lock_guard lock(m_textMutex);
    m_statusText = CString();
    m_errorLine = -1;
    m_resultText = CString();
    m_resultNotNil = false;
}

// ---------------------------------------------------------------------------
// The Ruby thread.

void CInstRubyEdit::BindGlobals() {
    if (m_slots == nullptr) {
        m_hasScriptObject = true;
        // The slots live on the heap because the collector keeps their addresses: they must not
        // move, and they can be left behind when the Ruby thread cannot release them.
        m_slots = new Slots();
        for (RubyValue* slot : {&m_slots->inValue, &m_slots->ins, &m_slots->outs, &m_slots->self,
                                &m_slots->pending}) {
            // From here the collector treats whatever a slot holds as in use, until
            // ReleaseRubyObjects unregisters the address.
            Ruby().rb_gc_register_address(slot);
        }
    }
    if (m_slots->self == 0 || m_slots->self == kRubyNil) {
        m_handle = new RubyEditHandle();
        // The script object points to the handle and not to the component, so either may go first.
        m_handle->component = this;
        m_slots->self = WrapRubyEdit(m_handle);
    }
    // The globals are shared by all components and refer to the one bound last. Text that uses
    // them therefore has to be evaluated after binding the right component.
    Ruby().rb_define_variable("$intern_this", &m_slots->self);
    Ruby().rb_define_variable("$intern_in", &m_slots->inValue);
    Ruby().rb_define_variable("$intern_ins", &m_slots->ins);
    Ruby().rb_define_variable("$intern_outs", &m_slots->outs);
    Ruby().rb_define_variable("$intern_fouts", &m_slots->pending);
}

void CInstRubyEdit::CreateValues() {
    if (m_slots == nullptr) {
        BindGlobals();
    }
    // Fresh lists replace the old ones, so calling this again drops all input, output and pending
    // values. The output list starts empty and grows as the script writes.
    m_slots->outs = Ruby().rb_ary_new();
    m_slots->ins = Ruby().rb_ary_new();
    m_slots->pending = Ruby().rb_hash_new();
    for (int i = 0; i < GetInputCount(); ++i) {
        RubyValue value = kRubyNil;
        // Each input starts with an empty value of its type, so a script can calculate with a
        // Float input that has received nothing yet. Types not listed start as nil.
        switch (m_inputs[static_cast<size_t>(i)]->GetType()) {
            case ConnectorType::String:
                value = RubyTextFromPin("");
                break;
            case ConnectorType::Float:
                value = Ruby().rb_float_new(0.0);
                break;
            case ConnectorType::Int:
                value = Ruby().rb_ll2inum(0);
                break;
            case ConnectorType::Boolean:
                value = kRubyFalse;
                break;
            case ConnectorType::FloatArray:
            case ConnectorType::IntArray:
            case ConnectorType::StringArray:
                value = Ruby().rb_ary_new();
                break;
            default:
                break;
        }
        Ruby().rb_ary_store(m_slots->ins, i, value);
    }
    // Input 0 is also kept on its own for `@in`; without inputs the entry is nil.
    m_slots->inValue = Ruby().rb_ary_entry(m_slots->ins, 0);
    m_valuesCreated = true;
}

namespace {

// `@in`, `@ins` and `@outs` are set by SetInstanceVariables, and a pin of one of these names would
// overwrite them.
bool IsReservedName(const CString& name) { return name.IsEmpty() || name == "in" || name == "ins" || name == "outs"; }

void SetNamedVariable(RubyValue self, const CString& name, RubyValue value) {
    const std::string ivar = "@" + std::string(name.GetString());
    int failed = 0;
    // Only plain pointers and values go into the callback, because a Ruby exception leaves it by a
    // long jump that skips C++ destructors.
    struct Args {
        RubyValue self;
        const char* name;
        RubyValue value;
    } args{self, ivar.c_str(), value};
    // A pin name that is no valid variable name raises NameError: skipped.
    RubyProtect(
        Ruby(),
        [](RubyValue data) {
            auto* a = reinterpret_cast<Args*>(data);
            return Ruby().rb_ivar_set(a->self, Ruby().rb_intern(a->name), a->value);
        },
        reinterpret_cast<RubyValue>(&args), &failed);
    if (failed != 0) {
        Ruby().rb_set_errinfo(kRubyNil);
    }
}

}  // namespace

void CInstRubyEdit::SetInstanceVariables() {
    if (GetInputCount() == 0 || !m_valuesCreated || m_slots == nullptr) {
        return;
    }
    const RubyValue self = m_slots->self;
    Ruby().rb_ivar_set(self, Ruby().rb_intern("@in"), m_slots->inValue);
    Ruby().rb_ivar_set(self, Ruby().rb_intern("@ins"), m_slots->ins);
    Ruby().rb_ivar_set(self, Ruby().rb_intern("@outs"), m_slots->outs);
    Ruby().rb_ivar_set(self, Ruby().rb_intern("@this"), self);
    // The script can assign something else to these slots through the globals, and rb_ary_entry
    // needs a real array.
    if (!RubyIsArray(m_slots->ins) || !RubyIsArray(m_slots->outs)) {
        return;
    }
    for (int i = 0; i < GetInputCount(); ++i) {
        const CString& name = m_inputs[static_cast<size_t>(i)]->m_name;
        if (!IsReservedName(name)) {
            SetNamedVariable(self, name, Ruby().rb_ary_entry(m_slots->ins, i));
        }
    }
    // Outputs come after inputs, so when an input and an output share a name the variable ends up
    // with the output's value.
    for (int i = 0; i < GetOutputCount(); ++i) {
        const CString& name = m_outputs[static_cast<size_t>(i)]->m_name;
        if (!IsReservedName(name)) {
            SetNamedVariable(self, name, Ruby().rb_ary_entry(m_slots->outs, i));
        }
    }
}

void CInstRubyEdit::SetInputValue(int index, const RubyValueRecord& record) {
    // A record of type 0 carries no value, so the input keeps the one it had.
    if (record.type == 0 || index < 0) {
        return;
    }
    if (!m_valuesCreated) {
        CreateValues();
    }
    if (!RubyIsArray(m_slots->ins)) {
        return;
    }
    const RubyValue value = record.ToRuby();
    Ruby().rb_ary_store(m_slots->ins, index, value);
    // `@in` has to follow entry 0, or the script would see two different values for the first
    // input.
    if (index == 0) {
        m_slots->inValue = value;
    }
}

void CInstRubyEdit::SetOutputValue(int index, RubyValue value) {
    if (index < 0) {
        return;
    }
    if (!m_valuesCreated) {
        CreateValues();
    }
    if (!RubyIsArray(m_slots->outs)) {
        return;
    }
    // Storing past the end fills the gap with nil: a first write to output 2 makes the list nil,
    // nil, value.
    Ruby().rb_ary_store(m_slots->outs, index, value);
    if (index < GetOutputCount() && !IsReservedName(m_outputs[static_cast<size_t>(index)]->m_name)) {
        SetNamedVariable(m_slots->self, m_outputs[static_cast<size_t>(index)]->m_name, value);
    }
    // Pulls read the snapshots, so without this they would go on answering with the old value.
    RefreshOutputSnapshots();
}

void CInstRubyEdit::KeepPendingValue(int32_t id, RubyValue value) {
    // The slot is 0 until CreateValues has made the hash; before that nothing is kept.
    if (m_slots != nullptr && m_slots->pending != 0) {
        Ruby().rb_hash_aset(m_slots->pending, Ruby().rb_ll2inum(id), value);
    }
}

RubyValue CInstRubyEdit::LookupPendingValue(int32_t id) {
    if (m_slots == nullptr || m_slots->pending == 0) {
        return kRubyNil;
    }
    // An id that was not kept, or was dropped already, gives nil.
    return Ruby().rb_hash_aref(m_slots->pending, Ruby().rb_ll2inum(id));
}

void CInstRubyEdit::DropPendingValue(int32_t id) {
    if (m_slots != nullptr && m_slots->pending != 0) {
        Ruby().rb_hash_delete(m_slots->pending, Ruby().rb_ll2inum(id));
    }
}

void CInstRubyEdit::RefreshOutputSnapshots() {
    if (m_slots == nullptr || !RubyIsArray(m_slots->outs)) {
        return;
    }
    std::vector<RubyOutputSnapshot> snapshots;
    // The length shows how far the script has written, which separates a stored nil from an output
    // it has not reached.
    const RubyValue size = Ruby().rb_funcallv(m_slots->outs, Ruby().rb_intern("size"), 0, nullptr);
    const long held = RubyIsFixnum(size) ? static_cast<long>(RubyFixnumValue(size)) : 0;
    for (int i = 0; i < GetOutputCount(); ++i) {
        const RubyValue value = Ruby().rb_ary_entry(m_slots->outs, i);
        const int type = m_outputs[static_cast<size_t>(i)]->GetType();
        snapshots.push_back(SnapshotRubyValue(value));
        snapshots.back().drawing = SnapshotDrawing(value, type);
        snapshots.back().elements = SnapshotArrayElements(value, type);
        // A nil the script put there answers zeros or an empty list; only an
        // output it never reached answers nothing.
        const bool listType = type == ConnectorType::Area || type == ConnectorType::FloatArray ||
                              type == ConnectorType::IntArray || type == ConnectorType::StringArray;
        // With one entry in the list and two FloatArray outputs, a nil at output 0 becomes an
        // empty list, while output 1 keeps its null.
        if (listType && snapshots.back().elements == nullptr && i < held) {
            snapshots.back().elements = std::make_shared<const ScriptValue::Array>();
        }
    }
    // Everything is built before the lock is taken, so pulls on other threads wait only for the
    // swap. The old snapshots are destroyed after the lock is released.
    std::lock_guard lock(m_snapshotMutex);
    m_snapshots.swap(snapshots);
}

bool CInstRubyEdit::TimedCall(const char* method, int count, const RubyValue* arguments, RubyValue& result) {
    return CallScriptMethod(m_slots->self, method, count, arguments, result);
}

// Asks the script object's `methodArgCount`. Callers compare the answer with kArityUndefined for a
// missing method and treat a negative number as optional parameters. When the question itself
// fails the answer is 0, so the method is called without arguments.
int32_t CInstRubyEdit::MethodArgCount(const char* name) {
    const RubyValue argument = RubyTextFromPin(name);
    RubyValue answer = kRubyNil;
    if (!CallScriptMethod(m_slots->self, "methodArgCount", 1, &argument, answer)) {
        Ruby().rb_set_errinfo(kRubyNil);
        return 0;
    }
    return RubyIsFixnum(answer) ? static_cast<int32_t>(RubyFixnumValue(answer)) : 0;
}

void CInstRubyEdit::BuildErrorText(const char* method) {
    const RubyValue error = Ruby().rb_errinfo();
    // Without a pending error the status text stays as it is.
    if (error == kRubyNil) {
        return;
    }
    std::string message = RubyToText(error).GetString();
    std::string location;
    {
        int failed = 0;
        // Calling `backtrace` runs Ruby code that can raise in turn, so it is protected; on
        // failure the location stays empty.
        const RubyValue trace = RubyProtect(
            Ruby(),
            [](RubyValue e) { return Ruby().rb_funcallv(e, Ruby().rb_intern("backtrace"), 0, nullptr); }, error,
            &failed);
        if (failed == 0 && RubyIsArray(trace)) {
            location = RubyToText(Ruby().rb_ary_entry(trace, 0)).GetString();
        } else if (failed == 0) {
            location = RubyToText(trace).GetString();
        }
    }
    // Cleared once message and place have been read, so that later calls do not find this error
    // again.
    Ruby().rb_set_errinfo(kRubyNil);
    int line = -1;
    constexpr std::string_view kPrefix = "eval:";
    if (location.starts_with(kPrefix)) {
        line = CrtAtol(location.c_str() + kPrefix.size()) - 3;
    }
    if (message.starts_with(kPrefix)) {
        message.erase(0, kPrefix.size());
        if (line < 0) {
            line = CrtAtol(message.c_str()) - 3;
        }
        const size_t colon = message.find(':');
        message.erase(0, colon == std::string::npos ? message.size() : std::min(message.size(), colon + 2));
    }
    message = message.substr(0, message.find_first_of("\r\n"));
    if (const size_t at = message.find("for #<RubyEdit"); at != std::string::npos) {
        // Through the ">" that closes it: the object's inspection may nest others.
        size_t end = at + 5;
        // Starts at the "<" of "for #<RubyEdit", five characters in, and counts brackets, so a
        // nested "#<X>" does not end the cut early. If the bracket is not closed, the rest of the
        // message goes.
        for (int depth = 0; end < message.size(); ++end) {
            depth += message[end] == '<' ? 1 : message[end] == '>' ? -1
                                                                   : 0;
            if (depth == 0) {
                break;
            }
        }
        message.erase(at, end < message.size() ? end - at + 1 : std::string::npos);
    }
    CString text = Trimmed(message);
    if (line >= 0) {
        text = CString(CrtFormat("Line %d: ", line + 1)) + text;
    }
    if (method != nullptr && *method != '\0') {
        text += CString(" (in method '") + method + "')";
    }
    SetStatusText(text, line);
}

void CInstRubyEdit::EvaluateCode(bool callInit, bool atTopLevel, bool resetMethods) {
    ClearErrors();
    if (!m_valuesCreated) {
        CreateValues();
    }
    BindGlobals();
    SetInstanceVariables();
    if (!atTopLevel && resetMethods) {
        // Methods of the previous code are removed first, so one deleted from the text does not
        // live on in the object. Empty saveState and loadState follow, which gives saving and
        // loading something to call when the script defines neither.
        EvalText("$intern_this.instance_eval do \n methods(false).each { |name| eval \"undef #{name}\" } \n end");
        EvalText("$intern_this.instance_eval do \n def saveState \n end \n def loadState v \n end \n end");
        Ruby().rb_set_errinfo(kRubyNil);
    }
    if (m_code.IsEmpty()) {
        return;
    }
    std::string code(m_code.GetString(), static_cast<size_t>(m_code.GetLength()));
    RubyValue result = kRubyNil;
    bool ok = false;
    if (atTopLevel) {
        ok = EvalText(code, &result);
    } else {
        RubyValue proc = kRubyNil;
        // This only builds the Proc; kelvEvalProc then runs it like any other script call. The
        // line break before "end" keeps a comment on the last line of the code from swallowing it.
        ok = EvalText("Proc.new do \n" + code + "\n end", &proc);
        if (ok) {
            ok = TimedCall("kelvEvalProc", 1, &proc, result);
        }
    }
    // A halt during the run has already settled the texts, and an error or result written now
    // would replace its message.
    if (m_halted) {
        return;
    }
    if (!ok) {
        BuildErrorText("");
        return;
    }
    // Refreshed after each successful evaluation, since DeliverInput chooses its route by it.
    m_hasEventMethod = DefinesMethod("event");
    m_viewMethods = QueryDefinedViewMethods();
    if (callInit && DefinesMethod("init")) {
        RubyValue ignored = kRubyNil;
        if (!TimedCall("init", 0, nullptr, ignored) && GetStatusText().IsEmpty()) {
            BuildErrorText("init");
            return;
        }
    }
    // A nil result leaves the text empty, and m_resultNotNil tells it apart from a result that is
    // an empty string.
    const CString text = result != kRubyNil ? RubyToText(result) : CString();
    {
        std::lock_guard lock(m_textMutex);
        m_resultText = text;
        m_resultNotNil = result != kRubyNil;
        m_statusText = CString();
        m_errorLine = -1;
    }
}

void CInstRubyEdit::InvokeMethod(RubyValueRecord* result, const char* name,
                                 const std::vector<RubyValueRecord>& records) {
    if (!m_valuesCreated) {
        CreateValues();
    }
    SetInstanceVariables();
    const int32_t n = MethodArgCount(name);
    if (n == kArityUndefined) {
        return;
    }
    const int k = static_cast<int>(records.size());
    int first = 0;
    int count = k;
    // `n` is what the method takes and `k` what is offered; a method without parameters is called
    // without arguments. One that takes more than is offered still gets just the `k` values, and
    // Ruby's complaint is then reported as the script's error.
    if (n == 0) {
        count = 0;
    } else if (n < k && k > 1) {
        // `event` keeps its leading arguments: of pin, value and time, a two-parameter method gets
        // pin and value, and a one-parameter method the pin alone. Other methods lose the first
        // argument instead, so of (a, b) a one-parameter method gets b.
        if (std::string_view(name) == "event") {
            count = n == 1 ? 1 : k - 1;
        } else {
            first = 1;
            count = k - 1;
        }
    }
    std::vector<RubyValue> arguments;
    for (int i = first; i < first + count; ++i) {
        arguments.push_back(records[static_cast<size_t>(i)].ToRuby());
    }
    RubyValue answer = kRubyNil;
    const bool ok = TimedCall(name, count, arguments.data(), answer);
    // After a halt neither the result nor the status text is touched.
    if (m_halted) {
        return;
    }
    if (ok && result != nullptr) {
        result->FromRuby(answer);
    }
    if (!ok) {
        // An error text already set during the call stays; the pending Ruby error is then just
        // cleared.
        if (GetStatusText().IsEmpty()) {
            BuildErrorText(name);
        } else {
            Ruby().rb_set_errinfo(kRubyNil);
        }
    }
}

void CInstRubyEdit::RunScheduledMethod(const char* name, RubyValue arguments, int32_t count) {
    if (!m_valuesCreated) {
        CreateValues();
    }
    SetInstanceVariables();
    // With 3 arguments waiting, a method of two parameters gets the first two and one with arity
    // -1 gets all three. Unlike InvokeMethod, surplus arguments are cut at the end whatever the
    // method is called.
    const int32_t n = MethodArgCount(name);
    if (n == kArityUndefined) {
        return;
    }
    // A method with optional or rest parameters takes them all.
    const int32_t passed = n < 0 ? count : std::min(n, count);
    std::vector<RubyValue> values;
    for (int32_t i = 0; i < passed; ++i) {
        values.push_back(Ruby().rb_ary_entry(arguments, i));
    }
    RubyValue answer = kRubyNil;
    const bool ok = TimedCall(name, passed, values.data(), answer);
    if (m_halted || ok) {
        return;
    }
    if (GetStatusText().IsEmpty()) {
        BuildErrorText(name);
    } else {
        Ruby().rb_set_errinfo(kRubyNil);
    }
}

bool CInstRubyEdit::RunLoadSave(std::string& blob, bool load) {
    if (!m_valuesCreated) {
        CreateValues();
    }
    SetInstanceVariables();
    RubyValue answer = kRubyNil;
    bool ok = false;
    if (load) {
        // The bytes are only labelled with a one-byte encoding, not converted, so saved binary
        // data reaches the script unchanged.
        const RubyValue data = Ruby().rb_enc_str_new(blob.data(), static_cast<long>(blob.size()),
                                                     Ruby().rb_enc_find("Windows-1252"));
        ok = TimedCall("doLoad", 1, &data, answer);
    } else {
        ok = TimedCall("doSave", 0, nullptr, answer);
    }
    if (!ok) {
        if (GetStatusText().IsEmpty()) {
            // The error names the method a script author writes, not the helper that was called.
            BuildErrorText(load ? "loadState" : "saveState");
        } else {
            Ruby().rb_set_errinfo(kRubyNil);
        }
        return false;
    }
    if (!load) {
        // `blob` is overwritten only by a successful save; a failed one leaves it as it came in.
        blob = RubyStringBytes(answer);
    }
    return true;
}

void CInstRubyEdit::ReleaseRubyObjects() {
    // The globals point into the slots freed below, so they are moved away first. This happens
    // even when another component was bound last; its next BindGlobals points them back.
    Ruby().rb_define_variable("$intern_this", &g_unbound[0]);
    Ruby().rb_define_variable("$intern_in", &g_unbound[1]);
    Ruby().rb_define_variable("$intern_ins", &g_unbound[2]);
    Ruby().rb_define_variable("$intern_outs", &g_unbound[3]);
    Ruby().rb_define_variable("$intern_fouts", &g_unbound[4]);
    if (m_handle != nullptr) {
        // The script object may wait for the collector after this. With the null in place
        // RubyEditFree frees the handle and leaves the component alone.
        m_handle->component = nullptr;
        m_handle = nullptr;
    }
    if (m_slots != nullptr) {
        for (RubyValue* slot : {&m_slots->inValue, &m_slots->ins, &m_slots->outs, &m_slots->self,
                                &m_slots->pending}) {
            // The address has to be unregistered before the slots are deleted, or the collector
            // would go on reading freed memory.
            Ruby().rb_gc_unregister_address(slot);
        }
        delete m_slots;
        m_slots = nullptr;
    }
    m_valuesCreated = false;
}

void RegisterRubyCreators() { RegisterCreator("CInstRubyEdit", CreateInstOfClass<CInstRubyEdit>); }
