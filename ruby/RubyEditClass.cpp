// The script object's class and its helpers, defined once on the Ruby thread.
#include <cmath>
#include <cstdio>
#include <map>

#include "base/Preferences.h"
#include "core/ConnectorOut.h"
#include "engine/Synth.h"
#include "ruby/InstRubyEdit.h"
#include "ruby/RubyHost.h"
#include "ruby/RubyObjects.h"
#include "ruby/RubyScriptInterface.h"
#include "ruby/RubyWorkItems.h"

namespace {

// Zero until SetupRubyEditClasses has run, so that call has to come before the first WrapRubyEdit.
RubyValue g_rubyEditClass = 0;

// A live call of a script method: the handle given to kelvRunMethod is its
// key, never its address.
struct CallRecord {
    RubyValue receiver;
    RubyId method;
    int count;
    // Borrowed, not copied: the caller's array has to outlive the call, and count gives its
    // length.
    const RubyValue* arguments;
};
// An entry lives exactly as long as its CallScriptMethod call. A script method that leads to
// another call adds a second entry beside the first, so nested calls don't disturb each other.
std::map<long long, CallRecord> g_calls;  // Ruby thread only
// Counts up and is never reused, so a handle that a script kept from a finished call finds nothing
// in g_calls.
long long g_nextHandle = 1;

// rb_check_typeddata raises a Ruby TypeError for an object of another type, so such a call doesn't
// return here. A null result means the object has no component behind it, and callers have to test
// for that.
CInstRubyEdit* ComponentOf(RubyValue self) {
    auto* handle = static_cast<RubyEditHandle*>(Ruby().rb_check_typeddata(self, &kRubyEditType));
    return handle != nullptr ? handle->component.load() : nullptr;
}

// The output a pin designation names: an Integer, a connector's index, or a
// pin name; -1 when none.
int ResolveOutput(CInstRubyEdit& component, RubyValue pin) {
    // The number is not checked against the output count here; a negative or too large index is
    // left to the caller's range check. An Integer too big for a fixnum gives -1.
    if (RubyIsInteger(pin)) {
        return RubyIsFixnum(pin) ? static_cast<int>(RubyFixnumValue(pin)) : -1;
    }
    // Looked up by name because the class comes from the Ruby text below and has no C++ variable
    // of its own.
    const RubyValue connector = Ruby().rb_const_get(*Ruby().rb_cObject, Ruby().rb_intern("RubyEditConnector"));
    if (Ruby().rb_obj_is_kind_of(pin, connector) == kRubyTrue) {
        const RubyValue index = Ruby().rb_funcallv(pin, Ruby().rb_intern("index"), 0, nullptr);
        return RubyIsFixnum(index) ? static_cast<int>(RubyFixnumValue(index)) : -1;
    }
    // Anything else is read as a name. The comparison is exact, and with duplicate names the
    // lowest index wins.
    const CString name = RubyToText(pin);
    for (int i = 0; i < component.GetOutputCount(); ++i) {
        if (component.m_outputs[static_cast<size_t>(i)]->m_name == name) {
            return i;
        }
    }
    return -1;
}

// Takes output(value), output(pin, value) or output(pin, value, time). With one argument the value
// goes to pin 0; with three, as in output(1, 0.5, 2.0), output 1 gets 0.5 at engine time 2.0. A
// wrong argument count, an unknown pin or a lacking engine returns nil without raising.
RubyValue MethodOutput(int argc, RubyValue* argv, RubyValue self) {
    CInstRubyEdit* component = ComponentOf(self);
    if (component == nullptr || argc < 1 || argc > 3) {
        return kRubyNil;
    }
    const RubyValue value = argc == 1 ? argv[0] : argv[1];
    const int pin = argc == 1 ? 0 : ResolveOutput(*component, argv[0]);
    CSynth* engine = component->GetSynth();
    if (pin < 0 || pin >= component->GetOutputCount() || engine == nullptr) {
        return kRubyNil;
    }
    // Read once, so that without a time argument time and now are exactly equal.
    const double now = engine->GetCurrentTime();
    const double time = argc == 3 ? Ruby().rb_num2dbl(argv[2]) : now;
    SendRubyOutput(*component, pin, value, time, now);
    return kRubyNil;
}

// scheduleMethod(name, arguments..., time): calls the method at the engine
// time given, with the arguments kept until then.
RubyValue MethodScheduleMethod(int argc, RubyValue* argv, RubyValue self) {
    CInstRubyEdit* component = ComponentOf(self);
    if (component == nullptr || argc < 2) {
        return kRubyNil;
    }
    const CString name = RubyToText(argv[0]);
    if (name.IsEmpty()) {
        return kRubyNil;
    }
    const RubyValue last = argv[argc - 1];
    // nil and false count as time 0.0. Another value that isn't numeric raises here, before an id
    // is taken or an event is queued, so nothing is left behind.
    const double time = last == kRubyNil || last == kRubyFalse ? 0.0 : Ruby().rb_num2dbl(last);
    const RubyValue arguments = Ruby().rb_ary_new();
    // Skips the name in front and the time at the end: scheduleMethod("tick", 7, 8, 5.0) has argc
    // 4 and keeps [7, 8], matching the count argc - 2 given to the event.
    for (int i = 1; i < argc - 1; ++i) {
        Ruby().rb_ary_push(arguments, argv[i]);
    }
    // The mask clears the top bit, so the id stays non-negative as an int32_t.
    const int32_t id = static_cast<int32_t>(component->NewTriggerId() & 0x7fffffff);
    // The event carries only the id, so the array has to be stored under it before the event is
    // queued.
    component->KeepPendingValue(id, arguments);
    RubyHost::GetInstance().QueueTimedEvent(
        new CTimedEventScheduledMethod(component, time, name.GetString(), id, argc - 2));
    return kRubyNil;
}

RubyValue MethodTime(RubyValue self) {
    CInstRubyEdit* component = ComponentOf(self);
    CSynth* engine = component != nullptr ? component->GetSynth() : nullptr;
    return engine != nullptr ? Ruby().rb_float_new(engine->GetCurrentTime()) : kRubyNil;
}

RubyValue MethodClearEvents(int, RubyValue*, RubyValue self) {
    if (CInstRubyEdit* component = ComponentOf(self)) {
        // Deferred pins are held in the run state, apart from the host's events, so both have to
        // be emptied.
        component->GetRunState().deferredPins.clear();
        RubyHost::GetInstance().ClearEventsOf(component);
    }
    return kRubyNil;
}

// doLoad calls this just before the script's init, so that init already finds the input variables
// set.
RubyValue MethodSetupInputVariables(int, RubyValue*, RubyValue self) {
    if (CInstRubyEdit* component = ComponentOf(self)) {
        component->SetInstanceVariables();
    }
    return kRubyNil;
}

RubyValue MethodClearErrors(int, RubyValue*, RubyValue self) {
    if (CInstRubyEdit* component = ComponentOf(self)) {
        component->ClearErrors();
    }
    return kRubyNil;
}

RubyValue MethodCaption(RubyValue self) {
    CInstRubyEdit* component = ComponentOf(self);
    const CString label = component != nullptr ? component->GetCaption() : CString();
    return RubyTextFromPin(std::string_view(label.GetString(), static_cast<size_t>(label.GetLength())));
}

// Has the one-value signature that RubyProtect expects, so the record's address travels as a
// RubyValue. rb_funcallv ignores visibility, which lets it reach private methods such as
// kelvRunMethod.
RubyValue CallRecordBody(RubyValue data) {
    const auto* call = reinterpret_cast<const CallRecord*>(data);
    return Ruby().rb_funcallv(call->receiver, call->method, call->count, call->arguments);
}

RubyValue MethodKelvRunMethod(RubyValue self, RubyValue handle) {
    // Called only for its type check, which raises for a foreign object; the component itself
    // isn't needed.
    ComponentOf(self);
    const auto found = RubyIsFixnum(handle) ? g_calls.find(RubyFixnumValue(handle)) : g_calls.end();
    if (found == g_calls.end()) {
        Ruby().rb_raise(*Ruby().rb_eArgError, "unknown call handle");
    }
    // rb_raise doesn't return, so found is a real entry here. The copy keeps the running call
    // independent of the map.
    const CallRecord call = found->second;
    return CallRecordBody(reinterpret_cast<RubyValue>(&call));
}

RubyValue MethodTimeout(RubyValue self) {
    CInstRubyEdit* component = ComponentOf(self);
    if (component == nullptr) {
        return kRubyNil;
    }
    const int ms = component->GetTimeoutMs();
    // A negative stored limit stands for the preference, while 0 is returned as it is.
    return Ruby().rb_ll2inum(ms < 0 ? GetPreferences().m_rubyTimeout : ms);
}

RubyValue MethodSetTimeout(RubyValue self, RubyValue ms) {
    if (CInstRubyEdit* component = ComponentOf(self)) {
        // Texts and negative numbers mean the preference.
        const int32_t value = RubyIsString(ms) ? -1000 : RubyToInt(ms);
        component->SetTimeoutMs(value < 0 ? -1000 : value);
    }
    // Answers with the limit now in effect: setTimeout(200) gives 200, and setTimeout(-5) gives
    // the preference.
    return MethodTimeout(self);
}

// The class text: kept as the scripts have always seen it, with
// kelvRunMethodTimeout left for scripts that call it; the time limit itself
// is enforced by the host.
constexpr const char* kRubyEditText = R"RUBY(
class RubyEdit
  def doSave
    Marshal.dump([@ins, @outs, saveState])
  end
  def doLoad(data)
    return unless data.is_a?(String)
    a = Marshal.load(data)
    $intern_ins = a[0]
    $intern_outs = a[1]
    $intern_in = $intern_ins[0] if $intern_ins.is_a?(Array)
    if defined?(init) == "method"
      setupInputVariables
      begin
        init
      rescue Exception
      end
    end
    loadState(a[2]) if a.size > 2
  end
  def saveState
    nil
  end
  def loadState(v)
  end
  private :doLoad, :doSave, :setupInputVariables, :clearErrors
  def parse(t, f)
  end
  def methodArgCount(m)
    respond_to?(m) ? public_method(m).arity : -999
  end
  def marshal_dump
    nil
  end
  def marshal_load(v)
  end
  def kelvRunMethodTimeout(data, timeout)
    ret = nil
    t = Thread.new { ret = send("kelvRunMethod", data) }
    t.priority = 100
    if t.join(timeout)
      [ret]
    else
      t.kill
    end
  end
  def kelvEvalProc(proc)
    instance_eval(&proc)
  end
  private :kelvEvalProc, :kelvRunMethodTimeout, :kelvRunMethod
end

class RubyEditConnector
  include Comparable
  attr_reader :index, :name
  def initialize(i, s)
    @index = i
    @name = s
  end
  def ==(v)
    @index == v || @name == v
  end
  def coerce(v)
    [RubyEditConnector.new(v, ""), self]
  end
  def <=>(v)
    if v.is_a?(RubyEditConnector)
      @index <=> v.index
    elsif v.is_a?(Numeric)
      @index <=> v
    else
      a, b = v.coerce(self)
      a <=> b
    end
  rescue Exception
    nil
  end
  def +(v) = arith(:+, v)
  def -(v) = arith(:-, v)
  def *(v) = arith(:*, v)
  def /(v) = arith(:/, v)
  private def arith(op, v)
    if v.is_a?(RubyEditConnector)
      @index.send(op, v.index)
    elsif v.is_a?(Numeric)
      @index.send(op, v)
    else
      a, b = v.coerce(self)
      a.index.send(op, b.index)
    end
  end
end

class String
  def ==(s)
    s.is_a?(RubyEditConnector) ? s == self : eql?(s)
  end
  def ===(s)
    s.is_a?(RubyEditConnector) ? s == self : eql?(s)
  end
end

module RubyEditText
  PIN = Encoding::Windows_1252
  PLAIN = [Encoding::Windows_1252, Encoding::US_ASCII, Encoding::BINARY].freeze
  def self.to_pin(s)
    return s if PLAIN.include?(s.encoding)
    s.encode(PIN, invalid: :replace, undef: :replace, replace: "?")
  end
end

module Kernel
  def invertedColours
    false
  end
  alias exec system
end
)RUBY";

}  // namespace

// Its address is the type's identity for rb_check_typeddata. There is no mark function, so Ruby
// values reachable only through the handle are not kept alive by the object.
const RubyDataType kRubyEditType = {"RubyEdit", {nullptr, RubyEditFree, nullptr, nullptr, {nullptr}}, nullptr, nullptr, 0};

// Ruby runs RubyEditFree on the handle once the object is collected.
RubyValue WrapRubyEdit(RubyEditHandle* handle) {
    return Ruby().rb_data_typed_object_wrap(g_rubyEditClass, handle, &kRubyEditType);
}

// Files the call under a new handle and runs kelvRunMethod with it, which looks the record up and
// makes the real call. The return value tells a failed call from a method that returned nil, as
// result is nil in both cases.
bool CallScriptMethod(RubyValue receiver, const char* method, int count, const RubyValue* arguments,
                      RubyValue& result) {
    const long long handle = g_nextHandle++;
    g_calls[handle] = CallRecord{receiver, Ruby().rb_intern(method), count, arguments};
    const RubyValue argument = Ruby().rb_ll2inum(handle);
    CallRecord viaKelv{receiver, Ruby().rb_intern("kelvRunMethod"), 1, &argument};
    int failed = 0;
    // The protection also guards the bookkeeping: an unprotected Ruby exception would jump past
    // the erase below and leave a record pointing at dead arguments.
    result = RubyProtect(Ruby(), CallRecordBody, reinterpret_cast<RubyValue>(&viaKelv), &failed);
    g_calls.erase(handle);
    if (failed != 0) {
        result = kRubyNil;
    }
    return failed == 0;
}

// The native methods have to be defined before the text is evaluated, because the text makes
// several of them private, and private raises for a name that doesn't exist yet.
void SetupRubyEditClasses() {
    const RubyLibrary& ruby = Ruby();
    g_rubyEditClass = ruby.rb_define_class("RubyEdit", *ruby.rb_cObject);
    const RubyValue k = g_rubyEditClass;
    // The last number has to match the C++ signature: -1 passes argc, argv and self, 0 passes self
    // alone, and 1 passes self and one argument.
    ruby.rb_define_method(k, "output", AnyArgs(MethodOutput), -1);
    ruby.rb_define_method(k, "time", AnyArgs(MethodTime), 0);
    ruby.rb_define_method(k, "scheduleMethod", AnyArgs(MethodScheduleMethod), -1);
    ruby.rb_define_method(k, "clearEvents", AnyArgs(MethodClearEvents), -1);
    ruby.rb_define_private_method(k, "setupInputVariables", AnyArgs(MethodSetupInputVariables), -1);
    ruby.rb_define_private_method(k, "clearErrors", AnyArgs(MethodClearErrors), -1);
    ruby.rb_define_method(k, "caption", AnyArgs(MethodCaption), 0);
    ruby.rb_define_private_method(k, "kelvRunMethod", AnyArgs(MethodKelvRunMethod), 1);
    ruby.rb_define_method(k, "setTimeout", AnyArgs(MethodSetTimeout), 1);
    ruby.rb_define_method(k, "timeout", AnyArgs(MethodTimeout), 0);
    SetupRubyScriptInterface(k);
    int failed = 0;
    ruby.rb_eval_string_protect(kRubyEditText, &failed);
    if (failed != 0) {
        // Clears the pending error so that it doesn't show up in later, unrelated calls.
        ruby.rb_set_errinfo(kRubyNil);
    }
}
