// The rest of the script interface: the global functions, the view, mouse
// and GUI methods of RubyEdit, and CustomModule. Methods never wait for
// another thread: GUI work is queued for the GUI thread.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>

#include "base/FileUtilities.h"
#include "catalogue/ConnectorTypes.h"
#include "core/ConnectorIn.h"
#include "core/GoalData.h"
#include "core/InstCustom.h"
#include "engine/Synth.h"
#include "engine/TimedEventValue.h"
#include "platform/audio/SoundPlayer.h"
#include "platform/crt/Parse.h"
#include "platform/win/FileSystem.h"
#include "platform/win/KeyState.h"
#include "ruby/InstRubyEdit.h"
#include "ruby/InstRubyEditGui.h"
#include "ruby/RubyDrawClasses.h"
#include "ruby/RubyGuiItems.h"
#include "ruby/RubyHost.h"
#include "ruby/RubyObjects.h"
#include "ruby/RubyScriptInterface.h"

namespace {

// Set once by SetupRubyScriptInterface and used by MethodParent to allocate its objects. The
// constant CustomModule keeps the class alive for the collector.
RubyValue g_customModuleClass = 0;

// Raises TypeError when self is no component's script object.
CInstRubyEdit* ScriptComponentOf(RubyValue self) {
    auto* handle = static_cast<RubyEditHandle*>(Ruby().rb_check_typeddata(self, &kRubyEditType));
    // The handle can outlive its component, so null here means the component is gone or being
    // disposed, and callers turn that into nil or false. The pointer is loaded once and then
    // tested, so both tests look at the same component.
    CInstRubyEdit* component = handle != nullptr ? handle->component.load() : nullptr;
    return component != nullptr && !component->IsDisposed() ? component : nullptr;
}

// Answers -1 for anything that is not an Array, which is below every minimum length the callers
// ask for. One comparison such as `length < 2` therefore rejects wrong types and short arrays
// alike.
long ArrayLength(RubyValue value) {
    if (!RubyIsArray(value)) {
        return -1;
    }
    const RubyValue size = Ruby().rb_funcallv(value, Ruby().rb_intern("size"), 0, nullptr);
    return RubyIsFixnum(size) ? static_cast<long>(RubyFixnumValue(size)) : -1;
}

bool IsNumber(RubyValue value) { return RubyIsInteger(value) || RubyIsFloat(value); }

// An Array of at least `count` numbers.
bool IsNumberArray(RubyValue value, long count) {
    if (ArrayLength(value) < count) {
        return false;
    }
    for (long i = 0; i < count; ++i) {
        if (!IsNumber(Ruby().rb_ary_entry(value, i))) {
            return false;
        }
    }
    return true;
}

// Lets the code recognise script classes by name. A class without a name answers nil to `name`,
// which becomes an empty string and matches none of the names compared here.
std::string ClassName(RubyValue value) {
    const RubyValue name = Ruby().rb_funcallv(Ruby().rb_obj_class(value), Ruby().rb_intern("name"), 0, nullptr);
    return RubyIsString(name) ? RubyStringBytes(name) : std::string();
}

// The input a pin designation names: an Integer is the index itself, a
// connector its index, anything else a pin name; -1 when none.
int ResolveInput(CInstRubyEdit& component, RubyValue pin) {
    if (pin == kRubyNil || pin == kRubyFalse) {
        return 0;
    }
    if (RubyIsInteger(pin)) {
        // The clamp comes before the narrowing cast: 4294967296 would otherwise be cut to 0 and
        // name the first input, while now it becomes 2147483647 and fails the range check.
        // Negative numbers end as -1, and so does an Integer too large for a Fixnum.
        return RubyIsFixnum(pin) ? static_cast<int>(std::clamp<long long>(RubyFixnumValue(pin), -1, INT32_MAX)) : -1;
    }
    if (ClassName(pin) == "RubyEditConnector") {
        const RubyValue index = Ruby().rb_funcallv(pin, Ruby().rb_intern("index"), 0, nullptr);
        return RubyIsFixnum(index) ? static_cast<int>(std::clamp<long long>(RubyFixnumValue(index), -1, INT32_MAX))
                                   : -1;
    }
    const CString name = RubyToText(pin);
    // The first match wins when several inputs share a name.
    for (int i = 0; i < component.GetInputCount(); ++i) {
        if (component.m_inputs[static_cast<size_t>(i)]->m_name == name) {
            return i;
        }
    }
    return -1;
}

bool IsInputIndex(CInstRubyEdit& component, int pin) { return pin >= 0 && pin < component.GetInputCount(); }

// The engine's clock for stamping queued events, or 0.0 when the component has no engine.
double Now(CInstRubyEdit& component) {
    CSynth* engine = component.GetSynth();
    return engine != nullptr ? engine->GetCurrentTime() : 0.0;
}

RubyValue FloatPair(float a, float b) {
    const RubyValue pair = Ruby().rb_ary_new();
    Ruby().rb_ary_push(pair, Ruby().rb_float_new(a));
    Ruby().rb_ary_push(pair, Ruby().rb_float_new(b));
    return pair;
}

// Capture bookkeeping and the pointer grab both belong to the GUI thread.
class CTimedEventRubyMouseCapture : public CTimedEventBase {
public:
    CTimedEventRubyMouseCapture(CInstRubyEdit* owner, double time, int pin, bool capture)
        : CTimedEventBase(owner, time), m_pin(pin), m_capture(capture) {}
    int GetKind() const override { return 1; }
    const char* GetName() const override { return m_capture ? "CaptureMouse" : "ReleaseMouse"; }
    void Execute() override {
        // The component may have gone while the event was queued, so it is looked up again before
        // anything in it is used.
        CInstRubyEdit* owner = LiveRubyOwner(static_cast<CInstRubyEdit*>(m_target));
        CSynth* engine = owner != nullptr ? owner->GetSynth() : nullptr;
        if (engine == nullptr) {
            return;
        }
        // The engine remembers a single capturing component. A release clears that entry only when
        // it is this component's own, so a late release cannot undo a capture that another
        // component has made since.
        if (m_capture) {
            engine->m_mouseCaptureInst = owner;
        } else if (engine->m_mouseCaptureInst == owner) {
            engine->m_mouseCaptureInst = nullptr;
        }
        // Checked on execution because QueueCapture passes -1 when the script named no input. The
        // engine's entry above is then still updated, and only the call to the input is left out.
        if (!IsInputIndex(*owner, m_pin)) {
            return;
        }
        CConnectorIn* input = owner->m_inputs[static_cast<size_t>(m_pin)].get();
        if (m_capture) {
            input->R2L_CaptureMouse(owner->NewTriggerId());
        } else {
            input->R2L_ReleaseMouse(owner->NewTriggerId());
        }
    }

private:
    int m_pin;
    bool m_capture;
};

// ---------------------------------------------------------------------------
// RubyEdit methods.

// input(value), input(pin, value), input(pin, value, time)
RubyValue MethodInput(int argc, RubyValue* argv, RubyValue self) {
    CInstRubyEdit* component = ScriptComponentOf(self);
    if (component == nullptr || argc < 1 || argc > 3 || component->GetSynth() == nullptr) {
        return kRubyNil;
    }
    const int pin = argc == 1 ? 0 : ResolveInput(*component, argv[0]);
    const RubyValue value = argc == 1 ? argv[0] : argv[1];
    if (!IsInputIndex(*component, pin)) {
        return kRubyNil;
    }
    // rb_num2dbl raises TypeError for a time that is no number; this happens before the event is
    // allocated, so nothing is left behind.
    const double time = argc == 3 ? Ruby().rb_num2dbl(argv[2]) : Now(*component);
    auto* event = new CTimedEventValue(component, time, ScriptValueFromRuby(value));
    // The event carries the index of the target input in its code.
    event->m_code = pin;
    RubyHost::GetInstance().QueueTimedEvent(event);
    return kRubyNil;
}

// Gives rb_obj_as_string the one-argument form that RubyProtect calls.
RubyValue ToSBody(RubyValue value) { return Ruby().rb_obj_as_string(value); }

// watch(value) or watch(label, value): the value's text under the label.
RubyValue MethodWatch(int argc, RubyValue* argv, RubyValue self) {
    CInstRubyEdit* component = ScriptComponentOf(self);
    if (component == nullptr || argc < 1) {
        return kRubyNil;
    }
    const CString label = argc >= 2 ? RubyToText(argv[0]) : CString();
    const RubyValue value = argc >= 2 ? argv[1] : argv[0];
    CString text;
    // nil is spelled out because its own `to_s` is an empty text, which would look like no value
    // at all.
    if (value == kRubyNil) {
        text = CString("nil");
    } else if (value == kRubyFalse) {
        text = CString("false");
    } else {
        int failed = 0;
        // Turning the value into text may run a `to_s` written in the script, which can raise. The
        // protection keeps that raise from jumping over the destructors of the CStrings above. On
        // failure the error is cleared from $! and the watch keeps its former text.
        const RubyValue string = RubyProtect(Ruby(), ToSBody, value, &failed);
        if (failed != 0 || !RubyIsString(string)) {
            Ruby().rb_set_errinfo(kRubyNil);
            return kRubyNil;
        }
        text = RubyToText(string);
    }
    component->SetWatch(label, text);
    component->RefreshPanel();
    return kRubyNil;
}

// The input of a view method's optional first argument; -1 when it names none.
int ViewPin(CInstRubyEdit& component, int argc, RubyValue* argv) {
    const int pin = argc >= 1 ? ResolveInput(component, argv[0]) : 0;
    return IsInputIndex(component, pin) ? pin : -1;
}

RubyValue MethodRedraw(int argc, RubyValue* argv, RubyValue self) {
    CInstRubyEdit* component = ScriptComponentOf(self);
    if (component == nullptr) {
        return kRubyNil;
    }
    const int pin = ViewPin(*component, argc, argv);
    if (pin < 0) {
        return kRubyNil;
    }
    CConnectorIn* input = component->m_inputs[static_cast<size_t>(pin)].get();
    // Repaints asked for off the GUI thread are queued there by the engine.
    if (argc >= 2 && IsNumberArray(argv[1], 4)) {
        const std::optional<Gdiplus::RectF> area = RubyToRect(argv[1]);
        if (area) {
            input->R2L_RedrawArea(component->NewTriggerId(), *area);
            return kRubyNil;
        }
    }
    input->R2L_Redraw(component->NewTriggerId());
    return kRubyNil;
}

RubyValue QueueCapture(int argc, RubyValue* argv, RubyValue self, bool capture) {
    CInstRubyEdit* component = ScriptComponentOf(self);
    if (component == nullptr || component->GetSynth() == nullptr) {
        return kRubyNil;
    }
    // A result of -1 is passed on rather than refused, because the engine's capture entry must
    // change even when no input is named.
    const int pin = ViewPin(*component, argc, argv);
    RubyHost::GetInstance().QueueGuiEvent(new CTimedEventRubyMouseCapture(component, Now(*component), pin, capture));
    return kRubyNil;
}

RubyValue MethodCaptureMouse(int argc, RubyValue* argv, RubyValue self) { return QueueCapture(argc, argv, self, true); }
RubyValue MethodReleaseMouse(int argc, RubyValue* argv, RubyValue self) {
    return QueueCapture(argc, argv, self, false);
}

// Reads the area the component holds for this input and returns either half of it, as [width,
// height] or [x, y]. The answer is nil when the input is unknown or no area is held for it.
RubyValue ViewAreaPart(int argc, RubyValue* argv, RubyValue self, bool size) {
    CInstRubyEdit* component = ScriptComponentOf(self);
    if (component == nullptr) {
        return kRubyNil;
    }
    const int pin = ViewPin(*component, argc, argv);
    if (pin < 0) {
        return kRubyNil;
    }
    const std::optional<Gdiplus::RectF> area = component->GetViewAreaOf(pin);
    if (!area) {
        return kRubyNil;
    }
    return size ? FloatPair(area->Width, area->Height) : FloatPair(area->X, area->Y);
}

RubyValue MethodGetViewSize(int argc, RubyValue* argv, RubyValue self) { return ViewAreaPart(argc, argv, self, true); }
RubyValue MethodGetViewPos(int argc, RubyValue* argv, RubyValue self) { return ViewAreaPart(argc, argv, self, false); }

RubyValue MethodSetViewSize(int argc, RubyValue* argv, RubyValue self) {
    CInstRubyEdit* component = ScriptComponentOf(self);
    if (component == nullptr || argc < 1 || component->GetSynth() == nullptr) {
        return kRubyNil;
    }
    const RubyValue size = argc == 1 ? argv[0] : argv[1];
    const int pin = argc == 1 ? 0 : ResolveInput(*component, argv[0]);
    const long length = ArrayLength(size);
    if (!IsInputIndex(*component, pin) || length < 2) {
        return kRubyNil;
    }
    // Accepts a size or a whole area: [300, 200] gives 300 by 200, and [10, 20, 300, 200] skips
    // the position and gives the same. An array of three is read as a size from its first two
    // entries.
    const long first = length >= 4 ? 2 : 0;
    const float width = RubyToFloat(Ruby().rb_ary_entry(size, first));
    const float height = RubyToFloat(Ruby().rb_ary_entry(size, first + 1));
    RubyHost::GetInstance().QueueGuiEvent(
        new CTimedEventSetViewSize(Now(*component), component, pin, component->NewTriggerId(), width, height));
    return kRubyNil;
}

RubyValue MethodShowInParent(int argc, RubyValue* argv, RubyValue self) {
    CInstRubyEdit* component = ScriptComponentOf(self);
    if (component == nullptr || argc < 1 || component->GetSynth() == nullptr) {
        return kRubyNil;
    }
    const RubyValue flag = argc == 1 ? argv[0] : argv[1];
    const int pin = argc == 1 ? 0 : ResolveInput(*component, argv[0]);
    // Only true and false are accepted. Another value, nil and 1 included, queues nothing, so it
    // cannot hide or show the view by accident.
    if (!IsInputIndex(*component, pin) || (flag != kRubyTrue && flag != kRubyFalse)) {
        return kRubyNil;
    }
    RubyHost::GetInstance().QueueGuiEvent(new CTimedEventSetShowInParent(Now(*component), component, pin,
                                                                         component->NewTriggerId(), flag == kRubyTrue));
    return kRubyNil;
}

RubyValue MethodParent(RubyValue self) {
    // Called for its type check alone: it raises when self is no component's object. A component
    // that has gone is accepted, and its caption is then empty.
    ScriptComponentOf(self);
    const RubyValue module = Ruby().rb_funcallv(g_customModuleClass, Ruby().rb_intern("allocate"), 0, nullptr);
    // A checked reference: the component's own object, asked at each call.
    Ruby().rb_ivar_set(module, Ruby().rb_intern("component"), self);
    return module;
}

RubyValue MethodCustomModuleCaption(RubyValue self) {
    const RubyValue owner = Ruby().rb_ivar_get(self, Ruby().rb_intern("component"));
    CInstRubyEdit* component = nullptr;
    // Tests the type without raising, since a CustomModule that the script created itself has no
    // component. Such an object, like one whose component has gone, answers an empty caption.
    if (owner != kRubyNil && Ruby().rb_typeddata_is_kind_of(owner, &kRubyEditType) != 0) {
        auto* handle = static_cast<RubyEditHandle*>(Ruby().rb_check_typeddata(owner, &kRubyEditType));
        component = handle != nullptr ? handle->component.load() : nullptr;
    }
    const CString caption = component != nullptr && !component->IsDisposed() ? component->GetModuleCaption() : CString();
    return RubyTextFromPin(std::string_view(caption.GetString(), static_cast<size_t>(caption.GetLength())));
}

// Gives no value for anything but a Color with a colour in its snapshot, which lets the caller put
// its own default in place.
std::optional<uint32_t> ColourArgument(RubyValue value) {
    if (ClassName(value) != "Color") {
        return std::nullopt;
    }
    const auto drawing = SnapshotDrawing(value, static_cast<int>(ConnectorType::Colour));
    return drawing != nullptr ? drawing->colour : std::nullopt;
}

// createEdit(pin, id, area [, text [, font [, text colour [, back colour [, multi-line [, password]]]]]])
RubyValue MethodCreateEdit(int argc, RubyValue* argv, RubyValue self) {
    CInstRubyEdit* component = ScriptComponentOf(self);
    if (component == nullptr || component->GetSynth() == nullptr || argc < 3) {
        return kRubyFalse;
    }
    const int pin = ResolveInput(*component, argv[0]);
    // The four numbers are checked before the conversion, and all refusals come before the item is
    // allocated. The answer false therefore means that nothing was queued; true means queued, not
    // that the edit box exists yet.
    const std::optional<Gdiplus::RectF> area = IsNumberArray(argv[2], 4) ? RubyToRect(argv[2]) : std::nullopt;
    if (!IsInputIndex(*component, pin) || !area) {
        return kRubyFalse;
    }
    auto* item = new CTimedEventCreateEdit();
    item->m_target = component;
    item->m_time = Now(*component);
    item->m_pin = pin;
    item->m_id = RubyToInt(argv[1]);
    item->m_area = *area;
    item->m_text = argc > 3 ? RubyToText(argv[3]) : CString();
    if (argc > 4 && ClassName(argv[4]) == "Font") {
        if (const auto drawing = SnapshotDrawing(argv[4], static_cast<int>(ConnectorType::Font));
            drawing != nullptr && drawing->font != nullptr) {
            // The item takes its own clone of the font, made here on the Ruby thread, so it does
            // not depend on the script's Font object when the GUI thread uses it later. Without a
            // usable Font the member stays as the item's constructor left it.
            item->m_font = ScaledFontClone(*drawing->font, 1.0);
        }
    }
    // A missing or unusable colour falls back to opaque black text on an opaque white background;
    // the top byte FF is the alpha.
    item->m_textColour = (argc > 5 ? ColourArgument(argv[5]) : std::nullopt).value_or(0xFF000000u);
    item->m_backColour = (argc > 6 ? ColourArgument(argv[6]) : std::nullopt).value_or(0xFFFFFFFFu);
    item->m_multiLine = argc > 7 && argv[7] == kRubyTrue;
    item->m_password = argc > 8 && argv[8] == kRubyTrue;
    item->m_owner = component;
    RubyHost::GetInstance().QueueGuiEvent(item);
    return kRubyTrue;
}

// createDropList(pin, id, position, items [, checked [, style [, disabled]]])
RubyValue MethodCreateDropList(int argc, RubyValue* argv, RubyValue self) {
    CInstRubyEdit* component = ScriptComponentOf(self);
    if (component == nullptr || component->GetSynth() == nullptr || argc < 4) {
        return kRubyFalse;
    }
    const int pin = ResolveInput(*component, argv[0]);
    const std::optional<Gdiplus::PointF> position =
        IsNumberArray(argv[2], 2) ? RubyToPoint(argv[2]) : std::nullopt;
    if (!IsInputIndex(*component, pin) || !position) {
        return kRubyFalse;
    }
    auto* item = new CTimedEventCreateDropList();
    item->m_target = component;
    item->m_time = Now(*component);
    item->m_pin = pin;
    item->m_id = RubyToInt(argv[1]);
    item->m_x = position->X;
    item->m_y = position->Y;
    item->m_items = RubyToText(argv[3]);
    // With no argument -1 is stored, an index that no item can have.
    item->m_checked = argc > 4 ? RubyToInt(argv[4]) : -1;
    item->m_options = argc > 5 ? RubyToText(argv[5]) : CString();
    if (argc > 6) {
        const long length = ArrayLength(argv[6]);
        // An Array disables each entry it lists, and a single number from 0 up disables just that
        // one: [0, 3] gives 0 and 3, while 2 gives 2. A lone negative number leaves the list
        // empty, so a script can pass -1 for none.
        if (length >= 0) {
            for (long i = 0; i < length; ++i) {
                item->m_disabled.push_back(RubyToInt(Ruby().rb_ary_entry(argv[6], i)));
            }
        } else if (IsNumber(argv[6]) && RubyToInt(argv[6]) >= 0) {
            item->m_disabled.push_back(RubyToInt(argv[6]));
        }
    }
    item->m_owner = component;
    RubyHost::GetInstance().QueueGuiEvent(item);
    return kRubyTrue;
}

// The virtual key a key designation names: a number (a text's leading
// digits first), else a key name or the key of the text's first character.
int KeyCodeOf(RubyValue key) {
    if (!RubyIsString(key)) {
        return RubyToInt(key);
    }
    const std::string bytes = RubyStringBytes(key);
    const int code = CrtAtol(bytes.c_str());
    // "65" gives the code 65 directly. A text without leading digits, such as "a", converts to 0
    // and goes on to the names below. An empty text returns 0 here, so text[0] is not read from it
    // further down.
    if (code != 0 || bytes.empty()) {
        return code;
    }
    std::string text = bytes;
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // Modifier names are found anywhere in the text and the first test that fits decides, so "LEFT
    // SHIFT" gives 16 and "CTRL SHIFT" gives 17. Their order is part of the behaviour.
    const auto has = [&text](const char* word) { return text.find(word) != std::string::npos; };
    if (has("CTRL") || has("CONTROL")) {
        return 17;
    }
    if (has("SHIFT")) {
        return 16;
    }
    if (has("ALT")) {
        return 18;
    }
    if (has("SPACE")) {
        return 32;
    }
    if (has("RETURN") || has("ENTER")) {
        return 13;
    }
    // Arrow names must match the whole text. By then "LEFT SHIFT" has already been taken as a
    // modifier, and a longer text that merely contains UP is not read as the arrow.
    if (text == "UP" || text == "ARROW UP") {
        return 38;
    }
    if (text == "DOWN" || text == "ARROW DOWN") {
        return 40;
    }
    if (text == "LEFT" || text == "ARROW LEFT") {
        return 37;
    }
    if (text == "RIGHT" || text == "ARROW RIGHT") {
        return 39;
    }
    // VkKeyScanA puts the virtual key in the low byte and the shift state above it. The text is
    // upper case by now, so "a" is looked up as `A`: on a US layout that gives 0x141, and taking
    // off 0x100 leaves 0x41, which is 65. A character without a key gives -1, which the caller
    // rejects.
    int virtualKey = VkKeyScanA(text[0]);
    if (virtualKey >= 0x100) {
        virtualKey -= 0x100;
    }
    return virtualKey;
}

RubyValue MethodIsKeyPressed(RubyValue self, RubyValue key) {
    ScriptComponentOf(self);
    const int code = KeyCodeOf(key);
    // Bit 0x8000 says the key is down at this moment; the other bits are ignored. The state is
    // read directly on this thread, with nothing queued. Codes of 0 and below mean no key and
    // answer false.
    return code > 0 && (GetAsyncKeyState(code) & 0x8000) != 0 ? kRubyTrue : kRubyFalse;
}

// ---------------------------------------------------------------------------
// Global functions.

CString LowerCase(CString text) {
    std::string bytes(text.GetString(), static_cast<size_t>(text.GetLength()));
    for (char& c : bytes) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return CString(bytes);
}

// Shared by alert and messageBox, which differ in `report`: alert passes false and messageBox
// true. Callers must have checked that the component has an engine. The texts are copied into the
// item, so it needs no Ruby object once it is queued.
void QueueMessageBox(CInstRubyEdit& component, int32_t id, const CString& text, const CString& caption,
                     unsigned type, bool report) {
    auto* item = new CTimedEventMessageBox();
    item->m_target = &component;
    item->m_time = Now(component);
    item->m_id = id;
    item->m_text = text;
    item->m_caption = caption;
    item->m_type = static_cast<int32_t>(type);
    item->m_owner = &component;
    item->m_report = report;
    RubyHost::GetInstance().QueueGuiEvent(item);
}

// Shown on the GUI thread like messageBox without its callback: a box held
// on this thread would keep its poster waiting, possibly the audio thread.
RubyValue FunctionAlert(RubyValue self, RubyValue text) {
    // The function is defined on every object, yet self must wrap a component. The check comes
    // first so that its raise happens before the text is built.
    CInstRubyEdit* component = ScriptComponentOf(self);
    const CString body = RubyToText(text);
    if (component != nullptr && component->GetSynth() != nullptr) {
        QueueMessageBox(*component, 0, body, CString("Alert"), 0, false);
    }
    return kRubyNil;
}

RubyValue FunctionShowCursor(RubyValue self, RubyValue flag) {
    CInstRubyEdit* component = ScriptComponentOf(self);
    if (component != nullptr && component->GetSynth() != nullptr) {
        // Everything except false is passed on as true, nil included.
        auto* item = new CTimedEventShowCursor(Now(*component), flag != kRubyFalse);
        item->m_target = component;
        RubyHost::GetInstance().QueueGuiEvent(item);
    }
    return kRubyNil;
}

// messageBox(text) or messageBox(id, text [, caption [, type]])
RubyValue FunctionMessageBox(int argc, RubyValue* argv, RubyValue self) {
    CInstRubyEdit* component = ScriptComponentOf(self);
    if (component == nullptr || component->GetSynth() == nullptr || argc < 1) {
        return kRubyNil;
    }
    const int32_t id = argc >= 2 ? RubyToInt(argv[0]) : 0;
    RubyValue textValue = argc >= 2 ? argv[1] : argv[0];
    // Stricter than alert: rb_string_value_cstr raises for a value that is no string and for a
    // text with a zero byte inside. It takes an address because it may replace the value with the
    // string it converted to.
    const CString text(Ruby().rb_string_value_cstr(&textValue));
    CString caption("Alert");
    if (argc >= 3) {
        RubyValue captionValue = argv[2];
        caption = CString(Ruby().rb_string_value_cstr(&captionValue));
    }
    // The type name is lower-cased first, so its spelling in the script may use either case.
    // Without one the type is 0.
    const unsigned type = argc >= 4 ? RubyMessageBoxType(LowerCase(RubyToText(argv[3]))) : 0;
    QueueMessageBox(*component, id, text, caption, type, true);
    return kRubyTrue;
}

RubyValue FunctionSchematicLocation(RubyValue self) {
    CInstRubyEdit* component = ScriptComponentOf(self);
    CSynth* engine = component != nullptr ? component->GetSynth() : nullptr;
    std::string folder;
    std::string file;
    if (engine != nullptr) {
        const CString path = engine->GetSchematicPath();
        folder = GetFolderPart(path).Bytes();
        file = GetFileNamePart(path).Bytes();
    }
    const RubyValue hash = Ruby().rb_hash_new();
    // Both keys are symbols, made through `to_sym`, so a script reads
    // `schematicLocation[:folder]`. They are present even without an engine, with empty texts.
    const RubyValue folderKey = Ruby().rb_funcallv(Ruby().rb_utf8_str_new_cstr("folder"), Ruby().rb_intern("to_sym"), 0, nullptr);
    const RubyValue fileKey = Ruby().rb_funcallv(Ruby().rb_utf8_str_new_cstr("filename"), Ruby().rb_intern("to_sym"), 0, nullptr);
    Ruby().rb_hash_aset(hash, folderKey, Ruby().rb_utf8_str_new_cstr(folder.c_str()));
    Ruby().rb_hash_aset(hash, fileKey, Ruby().rb_utf8_str_new_cstr(file.c_str()));
    return hash;
}

// Runs while this thread does not hold the interpreter lock, so it must not touch any Ruby object
// or call into Ruby.
void* WaitForSound(void*) {
    SoundPlayer::Instance().WaitUntilDone();
    return nullptr;
}

// Ruby calls this from another thread to interrupt the wait. It just asks the player to stop, so
// that WaitForSound can return.
void StopSound(void*) { SoundPlayer::Instance().RequestStop(); }

// playSound([file [, mode]]): no file stops the sound; a name that is no
// file here is looked for beside the schematic.
RubyValue FunctionPlaySound(int argc, RubyValue* argv, RubyValue self) {
    SoundPlayer& player = SoundPlayer::Instance();
    // A first argument that is not a String counts as an empty name, so it stops the sound as a
    // call without arguments does.
    const std::string file = argc >= 1 && RubyIsString(argv[0]) ? RubyStringBytes(argv[0]) : std::string();
    if (argc == 0 || file.empty()) {
        player.Stop();
        return kRubyTrue;
    }
    SoundPlayer::Mode mode = SoundPlayer::Mode::Async;
    if (argc >= 2 && ClassName(argv[1]) == "String") {
        std::string text = RubyStringBytes(argv[1]);
        for (char& c : text) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        // The comparison is on upper-cased text, so "sync" and "Sync" both wait. An unknown mode
        // plays without waiting.
        mode = text == "SYNC" ? SoundPlayer::Mode::Sync : text == "LOOP" ? SoundPlayer::Mode::Loop
                                                                         : SoundPlayer::Mode::Async;
    }
    std::string path = file;
    // A name that exists as given wins over one beside the schematic. For "kick.wav" and a
    // schematic at `C:\songs\demo.tkm` the second try is `C:\songs/kick.wav`. Without an engine or
    // a folder in its path, the player gets the name unchanged.
    if (!std::filesystem::exists(path)) {
        CInstRubyEdit* component = ScriptComponentOf(self);
        CSynth* engine = component != nullptr ? component->GetSynth() : nullptr;
        const CString schematic = engine != nullptr ? engine->GetSchematicPath() : CString();
        const std::string text(schematic.GetString(), static_cast<size_t>(schematic.GetLength()));
        const size_t slash = text.find_last_of("/\\");
        if (slash != std::string::npos) {
            path = text.substr(0, slash) + "/" + file;
        }
    }
    player.Play(path, mode);
    if (mode == SoundPlayer::Mode::Sync) {
        // Waits without the interpreter lock: the script's time limit stops it.
        Ruby().rb_thread_call_without_gvl(WaitForSound, nullptr, StopSound, nullptr);
    }
    return kRubyTrue;
}

RubyValue PinText(const CString& text) {
    return RubyTextFromPin(std::string_view(text.GetString(), static_cast<size_t>(text.GetLength())));
}

// The goal entries of the schematic files of one folder, by file name.
RubyValue GoalFilesOf(const CString& folder) {
    const RubyValue files = Ruby().rb_hash_new();
    for (const FolderEntry& entry : FindEntries(folder + "\\*.tkm")) {
        if (entry.isFolder) {
            continue;
        }
        std::string name(entry.name.GetString(), static_cast<size_t>(entry.name.GetLength()));
        if (const size_t dot = name.find_last_of('.'); dot != std::string::npos) {
            // Only the last extension is dropped, so `a.b.tkm` becomes the key `a.b`.
            name.resize(dot);
        }
        const RubyValue goals = Ruby().rb_hash_new();
        for (const CString& goal : ReadGoalDataFromFile(folder + "\\" + entry.name)) {
            const std::string text(goal.GetString(), static_cast<size_t>(goal.GetLength()));
            const size_t comma = text.find(',');
            const std::string key = text.substr(0, comma);
            // An entry reads as name, flag and number. "score,1,250" has its comma at 5 and a 1 at
            // index 6, so the number starts at 8 and gives 250. "score,0,250" keeps -1. "score,1"
            // ends before index 8 and gives 0. An entry without a comma is all name, with -1.
            long long value = -1;
            if (comma != std::string::npos && comma + 1 < text.size() && text[comma + 1] == '1') {
                value = comma + 3 <= text.size() ? std::atoll(text.c_str() + comma + 3) : 0;
            }
            Ruby().rb_hash_aset(goals, PinText(CString(key)), Ruby().rb_ll2inum(value));
        }
        Ruby().rb_hash_aset(files, PinText(CString(name)), goals);
    }
    return files;
}

// Stops at the first file, so a folder is tested without reading the goals in it.
bool HasGoalFiles(const CString& folder) {
    for (const FolderEntry& entry : FindEntries(folder + "\\*.tkm")) {
        if (!entry.isFolder) {
            return true;
        }
    }
    return false;
}

RubyValue FunctionExtractGoalData(RubyValue, RubyValue folderValue) {
    const RubyValue result = Ruby().rb_hash_new();
    if (!RubyIsString(folderValue)) {
        return result;
    }
    const CString root(RubyStringBytes(folderValue));
    // The root goes in first at depth 0, before its subfolders are listed. The two vectors run in
    // parallel, one depth for each folder, and the loop below relies on a folder being followed
    // directly by what it contains.
    std::vector<CString> folders{root};
    std::vector<int> depths{0};
    int depth = 0;
    ListFoldersRecursive(root, folders, depths, depth);
    std::vector<RubyValue> stack{result};
    for (size_t i = 0; i < folders.size(); ++i) {
        if (i > 0 && depths[i] < depths[i - 1]) {
            // Going back up drops one hash for each level left, and the outermost hash always
            // stays. With depths 0, 1, 2, 1 the first two folders push their hashes, the third is
            // stored in the innermost, and the fourth pops one level and lands beside the second.
            for (int pop = depths[i - 1] - depths[i]; pop > 0 && stack.size() > 1; --pop) {
                stack.pop_back();
            }
        }
        const RubyValue key = PinText(GetFileNamePart(folders[i]));
        // A deeper folder coming next means this one has subfolders, so its hash holds those. Goal
        // files are read only for a folder with nothing below it.
        if (i + 1 < folders.size() && depths[i + 1] > depths[i]) {
            const RubyValue inner = Ruby().rb_hash_new();
            // Stored in its parent before it is pushed: the collector does not scan the vector's
            // heap memory, so the new hash stays alive only by being reachable from `result`.
            Ruby().rb_hash_aset(stack.back(), key, inner);
            stack.push_back(inner);
        } else if (HasGoalFiles(folders[i])) {
            Ruby().rb_hash_aset(stack.back(), key, GoalFilesOf(folders[i]));
        } else {
            Ruby().rb_hash_aset(stack.back(), key, Ruby().rb_hash_new());
        }
    }
    return result;
}

}  // namespace

// Must run before a script can call `parent`, which needs the CustomModule class set here. The
// last number of each definition has to match the function's signature: -1 for argc, argv and
// self, 0 for self alone, 1 for self and one argument. With a mismatch Ruby would call the
// function with the wrong arguments.
void SetupRubyScriptInterface(RubyValue rubyEditClass) {
    const RubyLibrary& ruby = Ruby();
    const RubyValue k = rubyEditClass;
    ruby.rb_define_method(k, "input", AnyArgs(MethodInput), -1);
    ruby.rb_define_method(k, "watch", AnyArgs(MethodWatch), -1);
    ruby.rb_define_method(k, "redraw", AnyArgs(MethodRedraw), -1);
    ruby.rb_define_method(k, "captureMouse", AnyArgs(MethodCaptureMouse), -1);
    ruby.rb_define_method(k, "releaseMouse", AnyArgs(MethodReleaseMouse), -1);
    ruby.rb_define_method(k, "isKeyPressed", AnyArgs(MethodIsKeyPressed), 1);
    ruby.rb_define_method(k, "getViewSize", AnyArgs(MethodGetViewSize), -1);
    ruby.rb_define_method(k, "setViewSize", AnyArgs(MethodSetViewSize), -1);
    ruby.rb_define_method(k, "showInParent", AnyArgs(MethodShowInParent), -1);
    ruby.rb_define_method(k, "getViewPos", AnyArgs(MethodGetViewPos), -1);
    ruby.rb_define_method(k, "parent", AnyArgs(MethodParent), 0);
    ruby.rb_define_method(k, "createEdit", AnyArgs(MethodCreateEdit), -1);
    ruby.rb_define_method(k, "createDropList", AnyArgs(MethodCreateDropList), -1);

    g_customModuleClass = ruby.rb_define_class("CustomModule", *ruby.rb_cObject);
    ruby.rb_define_method(g_customModuleClass, "caption", AnyArgs(MethodCustomModuleCaption), 0);

    // Global functions: private methods of every object.
    const RubyValue object = *ruby.rb_cObject;
    ruby.rb_define_private_method(object, "alert", AnyArgs(FunctionAlert), 1);
    ruby.rb_define_private_method(object, "showCursor", AnyArgs(FunctionShowCursor), 1);
    ruby.rb_define_private_method(object, "messageBox", AnyArgs(FunctionMessageBox), -1);
    ruby.rb_define_private_method(object, "playSound", AnyArgs(FunctionPlaySound), -1);
    ruby.rb_define_private_method(object, "extractGoalData", AnyArgs(FunctionExtractGoalData), 1);
    ruby.rb_define_private_method(object, "schematicLocation", AnyArgs(FunctionSchematicLocation), 0);
}
