/*
 * Defines the jobs queued for the Ruby thread and the engine event that posts one of them. Most
 * component jobs share CRubyComponentItem::Run, which binds the component's globals, opens a
 * status entry, calls the job's RunFor, closes the entry and refreshes the output snapshots. Jobs
 * that need something else override Run. Answers travel back through shared records, and script
 * values wait in the component under a keep id, so a job must look its value up before dropping
 * the entry.
 */
#include "ruby/RubyWorkItems.h"

#include <utility>

#include "ruby/InstRubyEdit.h"
#include "ruby/RubyHost.h"

namespace {
constexpr int kRubyWorkKind = 22;
}

namespace {

// Items run on a Ruby-level thread, where the C evaluator has no frame to
// evaluate in: code goes through the top-level binding instead.
RubyValue EvaluateInTopLevel(RubyValue source) {
    // The library pointer is used unchecked here because RubyEvalCode has already tested it and
    // the thread.
    const RubyLibrary* library = RubyHost::GetInstance().GetLibrary();
    const RubyValue binding = library->rb_const_get(*library->rb_cObject, library->rb_intern("TOPLEVEL_BINDING"));
    // Named "eval" from line 1, so error locations read "eval:<line>".
    const RubyValue arguments[3] = {source, library->rb_utf8_str_new_cstr("eval"), library->rb_ll2inum(1)};
    return library->rb_funcallv(binding, library->rb_intern("eval"), 3, arguments);
}

}  // namespace

// Both checks come before any interpreter call. On this early exit `result` is left untouched,
// while code that raises sets it to nil, so callers should go by the return value.
bool RubyEvalCode(const std::string& code, RubyValue* result) {
    const RubyLibrary* library = RubyHost::GetInstance().GetLibrary();
    if (library == nullptr || !RubyHost::GetInstance().IsRubyThread()) {
        return false;
    }
    const std::string text = "#encoding:Windows-1252\n" + code;
    int failed = 0;
    // The length is passed explicitly, so a zero byte inside the code does not cut the source
    // short.
    const RubyValue source = library->rb_str_new(text.data(), static_cast<long>(text.size()));
    const RubyValue value = RubyProtect(*library, EvaluateInTopLevel, source, &failed);
    if (result != nullptr) {
        *result = failed != 0 ? kRubyNil : value;
    }
    return failed == 0;
}

CTimedEventRunRubyCode::CTimedEventRunRubyCode(std::string code, CInst* target) : CTimedEventBase(target, 0.0), m_code(std::move(code)) {}

int CTimedEventRunRubyCode::GetKind() const { return kRubyWorkKind; }

const char* CTimedEventRunRubyCode::GetName() const { return "RunRubyCode"; }

void CTimedEventRunRubyCode::Run() {
    if (!m_code.empty()) {
        RubyEvalCode(m_code);
    }
}

CRubyComponentItem::CRubyComponentItem(CInstRubyEdit* target) : CTimedEventBase(target, 0.0) {}

int CRubyComponentItem::GetKind() const { return kRubyWorkKind; }

// The cast relies on the constructor, which accepts only a CInstRubyEdit. A target that is null by
// the time the job runs makes the whole job a no-op.
void CRubyComponentItem::Run() {
    auto* component = static_cast<CInstRubyEdit*>(m_target);
    if (component == nullptr) {
        return;
    }
    // Ruby globals belong to the interpreter and not to one component, so they are bound anew
    // ahead of each RunFor.
    component->BindGlobals();
    // `before` holds what BeginStatusKind returned and must go back to EndStatusKind under the
    // same name, so RunFor has to return normally.
    const CString before = component->BeginStatusKind(GetName());
    RunFor(*component);
    component->EndStatusKind(GetName(), before);
    component->RefreshOutputSnapshots();
}

const char* CTimedEventCleanupRuby::GetName() const { return "CleanupRuby"; }

// Replaces the base Run so that releasing the objects is not wrapped in binding globals beforehand
// or refreshing snapshots afterwards.
void CTimedEventCleanupRuby::Run() {
    if (m_target != nullptr) {
        RunFor(*static_cast<CInstRubyEdit*>(m_target));
    }
}

void CTimedEventCleanupRuby::RunFor(CInstRubyEdit& component) { component.ReleaseRubyObjects(); }

CTimedEventRunRuby::CTimedEventRunRuby(CInstRubyEdit* target, int16_t pin, RubyValueRecord value, bool callInit,
                                       bool atTopLevel, bool resetMethods)
    : CRubyComponentItem(target),
      m_pin(pin),
      m_value(std::move(value)),
      m_callInit(callInit),
      m_atTopLevel(atTopLevel),
      m_resetMethods(resetMethods) {}

const char* CTimedEventRunRuby::GetName() const { return "RunRuby"; }

void CTimedEventRunRuby::RunFor(CInstRubyEdit& component) {
    // The run state is cleared first, so no flag or time from an earlier run survives. It has to
    // be filled in before the input is set and the code evaluated.
    component.GetRunState() = {};
    component.GetRunState().inTrigger = m_trigger;
    // Asked while this job is the host's current item; the constructor would be too early for
    // that.
    component.GetRunState().handedOver = RubyHost::GetInstance().CurrentItemIsHandOver();
    component.GetRunState().time = m_eventTime;
    // A negative pin means the run has no input value to store.
    if (m_pin >= 0) {
        component.SetInputValue(m_pin, m_value);
    }
    component.EvaluateCode(m_callInit, m_atTopLevel, m_resetMethods);
    // Also called for runs without a trigger; the pointer is null unless the poster supplied a
    // list.
    component.FinishTriggerRun(m_deferredOutputs.get());
}

CTimedEventRunRubyEventMethod::CTimedEventRunRubyEventMethod(CInstRubyEdit* target, RubyValueRecord pin,
                                                             RubyValueRecord value, RubyValueRecord time)
    : CRubyComponentItem(target), m_records{std::move(pin), std::move(value), std::move(time)} {}

const char* CTimedEventRunRubyEventMethod::GetName() const { return "RunRubyEventMethod"; }

void CTimedEventRunRubyEventMethod::RunFor(CInstRubyEdit& component) {
    component.GetRunState() = {};
    component.GetRunState().inTrigger = m_trigger;
    component.GetRunState().handedOver = RubyHost::GetInstance().CurrentItemIsHandOver();
    component.GetRunState().time = m_eventTime;
    // Only these two record types are read as an integer pin number; all others select input 0. A
    // kPinReference record with payload 2 stores the value in input 2.
    const int pin = m_records[0].type == 3 || m_records[0].type == RubyValueRecord::kPinReference
                        ? m_records[0].payload.i
                        : 0;
    component.SetInputValue(pin, m_records[1]);
    // The script receives the pin record as posted, even where input 0 was chosen above. The null
    // first argument means no result is collected.
    component.InvokeMethod(nullptr, "event", {m_records[0], m_records[1], m_records[2]});
    component.FinishTriggerRun(m_deferredOutputs.get());
}

// m_displayName is built from m_name, which works because m_name is declared first in the class. A
// method "refresh" shows as "RunRubyMethod-refresh".
CTimedEventRunRubyMethod::CTimedEventRunRubyMethod(CInstRubyEdit* target, std::string name,
                                                   std::vector<RubyValueRecord> arguments,
                                                   std::shared_ptr<RubyMethodResult> result)
    : CRubyComponentItem(target),
      m_name(std::move(name)),
      m_displayName("RunRubyMethod-" + m_name),
      m_arguments(std::move(arguments)),
      m_result(std::move(result)) {}

// The pointer refers to a member string, so it is valid only while the item exists.
const char* CTimedEventRunRubyMethod::GetName() const { return m_displayName.c_str(); }

void CTimedEventRunRubyMethod::Run() {
    // The component is gone: its caller gets an empty answer, not the one it prepared.
    if (m_target == nullptr && m_result) {
        m_result->value = RubyValueRecord{};
        return;
    }
    // Reached with a null target only when nobody waits for a result; the base then returns at
    // once.
    CRubyComponentItem::Run();
}

void CTimedEventRunRubyMethod::RunFor(CInstRubyEdit& component) {
    // No input run: what the method outputs triggers from the GUI thread.
    component.GetRunState() = {};
    component.InvokeMethod(m_result ? &m_result->value : nullptr, m_name.c_str(), m_arguments);
}

CTimedEventRunRubyLoadSave::CTimedEventRunRubyLoadSave(CInstRubyEdit* target, std::shared_ptr<RubyBlob> blob,
                                                       bool load)
    : CRubyComponentItem(target), m_blob(std::move(blob)), m_load(load) {}

const char* CTimedEventRunRubyLoadSave::GetName() const { return "RunRubyLoadSave"; }

// Needs a non-null blob. `answered` keeps its initial false if the component is gone, since the
// base Run then never gets here.
void CTimedEventRunRubyLoadSave::RunFor(CInstRubyEdit& component) {
    m_blob->answered = component.RunLoadSave(m_blob->bytes, m_load);
}

CTimedEventRunRubyDraw::CTimedEventRunRubyDraw(CInstRubyEdit* target, int32_t pin, CString name,
                                               std::shared_ptr<RubyDrawSurface> surface)
    : CRubyComponentItem(target), m_pin(pin), m_name(std::move(name)), m_surface(std::move(surface)) {}

const char* CTimedEventRunRubyDraw::GetName() const { return "RunRubyDraw"; }

void CTimedEventRunRubyDraw::RunFor(CInstRubyEdit& component) { component.RunDraw(m_pin, m_name, m_surface); }

// Reports 14 instead of the shared kind, yet still runs through the base Run, so globals are bound
// before the instance variables are set.
int CTimedEventSetupGlobalAndInputVars::GetKind() const { return 14; }

const char* CTimedEventSetupGlobalAndInputVars::GetName() const { return "SetupGlobalAndInputVars"; }

void CTimedEventSetupGlobalAndInputVars::RunFor(CInstRubyEdit& component) { component.SetInstanceVariables(); }

// `value` is a bare handle in C++ heap memory, which Ruby's collector does not scan, so the item
// by itself does not keep the object alive.
CTimedEventRunRubySetOutValue::CTimedEventRunRubySetOutValue(CInstRubyEdit* target, int32_t output, int32_t keepId,
                                                             RubyValue value, bool takeKeptValue)
    : CRubyComponentItem(target), m_output(output), m_keepId(keepId), m_value(value), m_takeKeptValue(takeKeptValue) {}

const char* CTimedEventRunRubySetOutValue::GetName() const { return "SetOutValue"; }

void CTimedEventRunRubySetOutValue::RunFor(CInstRubyEdit& component) {
    const RubyValue value = m_takeKeptValue ? component.LookupPendingValue(m_keepId) : m_value;
    component.SetOutputValue(m_output, value);
    // Dropped after the output has been set, and also when m_value was used instead of the kept
    // one.
    component.DropPendingValue(m_keepId);
}

CTimedEventRunRubyScheduledMethod::CTimedEventRunRubyScheduledMethod(CInstRubyEdit* target, std::string name,
                                                                     int32_t keepId, int32_t count)
    : CRubyComponentItem(target),
      m_name(std::move(name)),
      m_displayName("RunRubyScheduledMethod-" + m_name),
      m_keepId(keepId),
      m_count(count) {}

const char* CTimedEventRunRubyScheduledMethod::GetName() const { return m_displayName.c_str(); }

void CTimedEventRunRubyScheduledMethod::RunFor(CInstRubyEdit& component) {
    component.RunScheduledMethod(m_name.c_str(), component.LookupPendingValue(m_keepId), m_count);
    // A negative keep id stands for no kept entry, so there is nothing to drop. Otherwise the
    // entry must outlast the call that uses its arguments.
    if (m_keepId >= 0) {
        component.DropPendingValue(m_keepId);
    }
}

CTimedEventScheduledMethod::CTimedEventScheduledMethod(CInstRubyEdit* target, double time, std::string name,
                                                       int32_t keepId, int32_t count)
    : CTimedEventBase(target, time), m_name(std::move(name)), m_keepId(keepId), m_count(count) {}

int CTimedEventScheduledMethod::GetKind() const { return 21; }

const char* CTimedEventScheduledMethod::GetName() const { return "ScheduleMethod"; }

// Runs on the engine's side and calls no Ruby itself: it only wraps the same name, keep id and
// count in a job for PostWork. Without a target nothing is posted.
void CTimedEventScheduledMethod::Execute() {
    if (auto* component = static_cast<CInstRubyEdit*>(m_target)) {
        component->PostWork(new CTimedEventRunRubyScheduledMethod(component, m_name, m_keepId, m_count));
    }
}

CTimedEventRunRubyToS::CTimedEventRunRubyToS(RubyValue value, std::shared_ptr<RubyText> result)
    : CTimedEventBase(nullptr, 0.0), m_value(value), m_result(std::move(result)) {}

int CTimedEventRunRubyToS::GetKind() const { return kRubyWorkKind; }

const char* CTimedEventRunRubyToS::GetName() const { return "RunRubyToS"; }

// Nil gives an empty text and false gives "false" without calling RubyToText; other values go
// through it. With no result record the value is not converted at all.
void CTimedEventRunRubyToS::Run() {
    if (m_result != nullptr) {
        m_result->text = m_value == kRubyNil || m_value == kRubyFalse
                             ? CString(m_value == kRubyNil ? "" : "false")
                             : RubyToText(m_value);
    }
}
