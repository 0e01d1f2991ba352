/*
 * Carries values between Ruby objects, connector pins and ScriptValue, a form that holds no Ruby
 * handles. Pin values go through RubyValueRecord, which FromPin fills and ToRuby turns into an
 * object. Script results go through ScriptValueFromRuby, or through SnapshotRubyValue, whose
 * getters later answer from stored data without calling Ruby. Objects with no native form stay in
 * a Hash on the Ruby side and cross as numeric ids; ids released elsewhere are queued under a lock
 * and removed when the Hash is next used. Method calls into script objects go through
 * ProtectedCall, so an exception there turns into a fallback value.
 */
#include "ruby/RubyValues.h"

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "core/ConnectorIn.h"
#include "ruby/RubyDrawClasses.h"
#include "platform/crt/Arithmetic.h"
#include "platform/crt/Parse.h"
#include "ruby/RubyHost.h"
#include "ruby/RubyScriptClasses.h"

namespace {

// Arrays nested deeper than this cross as nil: a script's self-nesting
// Array must not exhaust the native stack.
constexpr int kMaxNesting = 64;

// Packs a call into the single data word that RubyProtect passes on. It points at the caller's own
// variables, which works because the call finishes before ProtectedCall returns.
struct ValueCallRecord {
    RubyValue receiver;
    const char* method;
    int count;
    const RubyValue* arguments;
};

// Runs inside RubyProtect, so a Ruby exception stops there and does not jump across the C++ frames
// above it.
RubyValue CallBody(RubyValue data) {
    const auto* call = reinterpret_cast<const ValueCallRecord*>(data);
    return Ruby().rb_funcallv(call->receiver, Ruby().rb_intern(call->method), call->count, call->arguments);
}

// Calls a method under protection; false (and $! cleared) when it raised.
bool ProtectedCall(RubyValue receiver, const char* method, RubyValue& result, int count = 0,
                   const RubyValue* arguments = nullptr) {
    ValueCallRecord call{receiver, method, count, arguments};
    int failed = 0;
    result = RubyProtect(Ruby(), CallBody, reinterpret_cast<RubyValue>(&call), &failed);
    if (failed != 0) {
        Ruby().rb_set_errinfo(kRubyNil);
        // A caller may use result without testing the return value, as ToRuby does for a pin
        // reference, because a failure always leaves nil in it.
        result = kRubyNil;
        return false;
    }
    return true;
}

void* Windows1252() {
    // Looked up once and then compared by pointer, so the first call has to come when Ruby is
    // already running.
    static void* const encoding = Ruby().rb_enc_find("Windows-1252");
    return encoding;
}

// The bytes of a String in its own encoding, cut at the first zero byte.
CString StringBytes(RubyValue text) {
    RubyValue size = kRubyNil;
    if (!ProtectedCall(text, "bytesize", size) || !RubyIsFixnum(size)) {
        return {};
    }
    // The volatile local keeps the String visible to the collector while the raw pointer into it
    // is in use.
    volatile RubyValue held = text;
    const char* bytes = Ruby().rb_string_value_ptr(&held);
    const long length = static_cast<long>(RubyFixnumValue(size));
    std::string_view view(bytes, static_cast<size_t>(length));
    // Pin text ends at a zero byte: a five-byte String "ab\0cd" becomes "ab".
    if (const size_t zero = view.find('\0'); zero != std::string_view::npos) {
        view = view.substr(0, zero);
    }
    return CString(view);
}

// Windows-1252, US-ASCII and binary Strings are taken byte for byte; other encodings are converted
// by the script helper's to_pin. If that raises or gives something other than a String, the text
// is empty. The RubyEditText constant must already be defined, since its lookup runs outside
// ProtectedCall.
CString StringToPinText(RubyValue text) {
    void* encoding = Ruby().rb_enc_get(text);
    if (encoding == Windows1252() || encoding == Ruby().rb_usascii_encoding() ||
        encoding == Ruby().rb_ascii8bit_encoding()) {
        return StringBytes(text);
    }
    RubyValue converted = kRubyNil;
    const RubyValue helper = Ruby().rb_const_get(*Ruby().rb_cObject, Ruby().rb_intern("RubyEditText"));
    if (!ProtectedCall(helper, "to_pin", converted, 1, &text) || !RubyIsString(converted)) {
        return {};
    }
    return StringBytes(converted);
}

// Script objects that crossed as references, by id. The Hash is a collector
// root; an entry goes once the last value referring to it is released, which
// may happen on any thread, so released ids wait here for the Ruby thread.
struct ReleasedObjects {
    std::mutex lock;
    std::vector<int64_t> ids;
};
ReleasedObjects& Released() {
    static auto* released = new ReleasedObjects;  // outlives values released at exit
    return *released;
}
RubyValue g_sentObjects = 0;  // Ruby thread
int64_t g_nextObjectId = 1;   // Ruby thread

// May run on any thread, so it only notes the id under the lock and makes no Ruby call;
// SentObjects does the deleting.
void OnObjectReleased(int64_t id) {
    ReleasedObjects& released = Released();
    std::lock_guard guard(released.lock);
    released.ids.push_back(id);
}

// Gives the table of sent objects, creating it on first use, and first clears out entries whose
// ids were released. Call it on the Ruby thread only. The release hook is installed together with
// the table, before ObjectReference can hand out the first id.
RubyValue SentObjects() {
    if (g_sentObjects == 0) {
        const RubyValue table = Ruby().rb_hash_new();
        g_sentObjects = table;
        Ruby().rb_gc_register_address(&g_sentObjects);
        ScriptObjectReference::SetReleaseHook(OnObjectReleased);
    }
    // Swapping the list out keeps the lock short: releasing threads do not wait for the Hash
    // deletions below.
    std::vector<int64_t> ids;
    {
        ReleasedObjects& released = Released();
        std::lock_guard guard(released.lock);
        ids.swap(released.ids);
    }
    for (int64_t id : ids) {
        Ruby().rb_hash_delete(g_sentObjects, Ruby().rb_ll2inum(id));
    }
    return g_sentObjects;
}

// Each crossing takes a fresh id, even for an object already in the table. An object sent twice as
// ids 1 and 2 stays reachable through 2 after 1 is released.
ScriptValue ObjectReference(RubyValue value) {
    const RubyValue table = SentObjects();
    const int64_t id = g_nextObjectId++;
    Ruby().rb_hash_aset(table, Ruby().rb_ll2inum(id), value);
    return ScriptValue::FromObject(std::make_shared<const ScriptObjectReference>(id));
}

// The order of the tests matters: Fixnums are settled before the general Integer test, so only big
// Integers pay for the range checks, and the object reference is the last resort.
ScriptValue FromRubyAt(RubyValue value, int depth) {
    if (value == kRubyNil) {
        return {};
    }
    if (value == kRubyFalse || value == kRubyTrue) {
        return ScriptValue::FromBool(value == kRubyTrue);
    }
    if (RubyIsFixnum(value)) {
        return ScriptValue::FromInteger(RubyFixnumValue(value));
    }
    if (RubyIsFloat(value)) {
        return ScriptValue::FromFloat(Ruby().rb_num2dbl(value));
    }
    if (RubyIsString(value)) {
        return ScriptValue::FromText(StringToPinText(value));
    }
    if (RubyIsInteger(value)) {
        RubyValue fits = kRubyNil;
        const RubyValue limit = Ruby().rb_ll2inum(INT64_MAX);
        // Only an Integer within 64 bits may reach rb_num2ll, which raises a RangeError otherwise.
        // 2**62 is no longer a Fixnum but passes both comparisons; 2**64 fails the first and
        // crosses as an object reference.
        if (ProtectedCall(value, "<=", fits, 1, &limit) && fits == kRubyTrue) {
            const RubyValue low = Ruby().rb_ll2inum(INT64_MIN);
            if (ProtectedCall(value, ">=", fits, 1, &low) && fits == kRubyTrue) {
                return ScriptValue::FromInteger(Ruby().rb_num2ll(value));
            }
        }
        return ObjectReference(value);
    }
    if (RubyIsArray(value)) {
        // The outermost Array has depth 0, so 64 levels are kept and an Array at depth 64 becomes
        // nil.
        if (depth >= kMaxNesting) {
            return {};
        }
        RubyValue size = kRubyNil;
        ScriptValue::Array items;
        if (ProtectedCall(value, "size", size) && RubyIsFixnum(size)) {
            // The size is read once, but converting an element can run script code. If the Array
            // shrinks meanwhile, rb_ary_entry answers nil for the missing places.
            for (long i = 0; i < RubyFixnumValue(size); ++i) {
                items.push_back(FromRubyAt(Ruby().rb_ary_entry(value, i), depth + 1));
            }
        }
        return ScriptValue::FromArray(std::move(items));
    }
    if (const MidiMessage* message = RubyMidiOf(value)) {
        return ScriptValue::FromMidi(*message);
    }
    if (const FrameRecord* frame = RubyFrameOf(value)) {
        // The samples are copied, so the result no longer depends on the Ruby frame; a frame
        // without samples becomes an empty one.
        const float* samples = frame->samples;
        return ScriptValue::FromFrame(ScriptFrame(
            samples != nullptr ? std::vector<float>(samples, samples + frame->count) : std::vector<float>()));
    }
    return ObjectReference(value);
}

// What an Area or array input carries, copied while the pull's answer is
// valid: Floats, Integers or Strings; no elements when the pin answered null.
ScriptValue ElementsFromPin(CConnectorIn* pin, uint32_t id, int type) {
    ScriptValue::Array items;
    switch (type) {
        case ConnectorType::Area: {
            if (const Gdiplus::RectF* area = pin->R2L_GetArea(id)) {
                // An area always travels as four Floats in this order: X, Y, Width, Height.
                for (float value : {area->X, area->Y, area->Width, area->Height}) {
                    items.push_back(ScriptValue::FromFloat(value));
                }
            }
            break;
        }
        case ConnectorType::FloatArray:
            if (const std::vector<float>* values = pin->GetFloatArray(id)) {
                for (float value : *values) {
                    items.push_back(ScriptValue::FromFloat(value));
                }
            }
            break;
        case ConnectorType::IntArray:
            if (const std::vector<int32_t>* values = pin->GetIntArray(id)) {
                for (int32_t value : *values) {
                    items.push_back(ScriptValue::FromInteger(value));
                }
            }
            break;
        case ConnectorType::StringArray:
            if (const std::vector<CString>* values = pin->GetStringArray(id)) {
                for (const CString& value : *values) {
                    items.push_back(ScriptValue::FromText(value));
                }
            }
            break;
        default:
            break;
    }
    return ScriptValue::FromArray(std::move(items));
}

}  // namespace

RubyValueRecord RubyValueRecord::String(CString text) {
    RubyValueRecord record;
    record.type = ConnectorType::String;
    record.text = std::move(text);
    return record;
}

RubyValueRecord RubyValueRecord::Float(float value) {
    RubyValueRecord record;
    record.type = ConnectorType::Float;
    record.payload.f = value;
    return record;
}

RubyValueRecord RubyValueRecord::Int(int32_t value) {
    RubyValueRecord record;
    record.type = ConnectorType::Int;
    record.payload.i = value;
    return record;
}

RubyValueRecord RubyValueRecord::Boolean(bool value) {
    RubyValueRecord record;
    record.type = ConnectorType::Boolean;
    record.payload.b = value;
    return record;
}

RubyValueRecord RubyValueRecord::Value(RubyValue value) {
    RubyValueRecord record;
    record.type = ConnectorType::Value;
    // Stores the bare handle and registers nothing with the collector, so the object must be kept
    // reachable elsewhere while the record is in use.
    record.payload.value = value;
    return record;
}

RubyValueRecord RubyValueRecord::Midi(const MidiMessage& message) {
    RubyValueRecord record;
    record.type = ConnectorType::Midi;
    // The message is copied once, and copies of the record share that constant copy.
    record.midi = std::make_shared<const MidiMessage>(message);
    return record;
}

// Borrows the Int payload for the pin's index and the text for its name; only the type tells such
// a record from a plain Int.
RubyValueRecord RubyValueRecord::PinReference(int index, CString name) {
    RubyValueRecord record;
    record.type = kPinReference;
    record.payload.i = index;
    record.text = std::move(name);
    return record;
}

// Everything is cleared first so that a reused record cannot show parts of its former value. A
// null pin or a type not listed leaves type 0, while a Trigger keeps its type but carries no
// value.
void RubyValueRecord::FromPin(CConnectorIn* pin, uint32_t id) {
    text = CString();
    payload = {};
    drawing.reset();
    midi.reset();
    engineValue.reset();
    if (pin == nullptr) {
        type = 0;
        return;
    }
    type = pin->GetType();
    switch (type) {
        case ConnectorType::String:
            text = pin->GetString(id);
            break;
        case ConnectorType::Float:
            payload.f = pin->GetFloat(id);
            break;
        case ConnectorType::Int:
            payload.i = pin->GetInt(id);
            break;
        case ConnectorType::Boolean:
            payload.b = pin->GetBoolean(id);
            break;
        case ConnectorType::Colour:
        case ConnectorType::Pen:
        case ConnectorType::Font:
        case ConnectorType::StringFormat:
        case ConnectorType::Bitmap:
            drawing = CloneDrawingFromPin(pin, id, type);
            break;
        case ConnectorType::Area:
        case ConnectorType::FloatArray:
        case ConnectorType::IntArray:
        case ConnectorType::StringArray:
            // Stored as a ScriptValue and not as a Ruby Array, so filling the record creates no
            // Ruby object; ToRuby builds the Array.
            engineValue = std::make_shared<const ScriptValue>(ElementsFromPin(pin, id, type));
            break;
        case ConnectorType::Trigger:
            break;
        default:
            type = 0;
            break;
    }
}

// Creates Ruby objects, so it belongs on the Ruby thread. Types without a case of their own,
// Trigger among them, come out as nil.
RubyValue RubyValueRecord::ToRuby() const {
    switch (type) {
        case ConnectorType::String:
            return RubyTextFromPin(std::string_view(text.GetString(), static_cast<size_t>(text.GetLength())));
        case ConnectorType::Float:
            return Ruby().rb_float_new(payload.f);
        case ConnectorType::Int:
            return Ruby().rb_ll2inum(payload.i);
        case ConnectorType::Boolean:
            return payload.b ? kRubyTrue : kRubyFalse;
        case ConnectorType::Midi:
            return midi != nullptr ? NewRubyMidi(*midi) : kRubyNil;
        case ConnectorType::Value:
            // An engine value takes precedence; the bare Ruby handle is used only when there is
            // none.
            return engineValue ? ScriptValueToRuby(*engineValue) : payload.value;
        case ConnectorType::Area:
        case ConnectorType::FloatArray:
        case ConnectorType::IntArray:
        case ConnectorType::StringArray:
            // Without stored elements the script still gets an Array, an empty one, so it can
            // iterate without a nil check.
            return engineValue ? ScriptValueToRuby(*engineValue) : Ruby().rb_ary_new();
        case ConnectorType::Colour:
        case ConnectorType::Pen:
        case ConnectorType::Font:
        case ConnectorType::StringFormat:
        case ConnectorType::Bitmap:
            return drawing ? DrawingToRuby(*drawing) : kRubyNil;
        case kPinReference: {
            const RubyValue klass = Ruby().rb_const_get(*Ruby().rb_cObject, Ruby().rb_intern("RubyEditConnector"));
            const RubyValue arguments[2] = {
                Ruby().rb_ll2inum(payload.i),
                RubyTextFromPin(std::string_view(text.GetString(), static_cast<size_t>(text.GetLength())))};
            RubyValue connector = kRubyNil;
            // The result can go unchecked: if the constructor raises, connector is nil.
            ProtectedCall(klass, "new", connector, 2, arguments);
            return connector;
        }
        default:
            return kRubyNil;
    }
}

// Replaces the whole record for booleans, nil, Fixnums, Floats and Strings. Any other value, such
// as an Array or an Integer too large for a Fixnum, leaves the record as it was. A Fixnum keeps
// its low 32 bits, so 4294967297 is stored as 1.
void RubyValueRecord::FromRuby(RubyValue value) {
    if (value == kRubyTrue || value == kRubyFalse) {
        *this = Boolean(value == kRubyTrue);
    } else if (value == kRubyNil) {
        *this = RubyValueRecord{};
    } else if (RubyIsFixnum(value)) {
        *this = Int(static_cast<int32_t>(static_cast<uint32_t>(RubyFixnumValue(value))));
    } else if (RubyIsFloat(value)) {
        *this = Float(static_cast<float>(Ruby().rb_num2dbl(value)));
    } else if (RubyIsString(value)) {
        *this = String(StringToPinText(value));
    }
}

// Labels the bytes as Windows-1252 without converting them. StringToPinText takes that encoding
// byte for byte, so text without zero bytes survives the round trip unchanged.
RubyValue RubyTextFromPin(std::string_view text) {
    return Ruby().rb_enc_str_new(text.data(), static_cast<long>(text.size()), Windows1252());
}

// A Fixnum wraps to its low 32 bits: 3000000000 becomes -1294967296. Floats go through
// DoubleToInt32, and everything else, including true, numeric Strings and Integers beyond a
// Fixnum, gives 0.
int32_t RubyToInt(RubyValue value) {
    if (RubyIsFixnum(value)) {
        return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(RubyFixnumValue(value))));
    }
    if (value != kRubyNil && value != kRubyFalse && RubyIsFloat(value)) {
        return DoubleToInt32(Ruby().rb_num2dbl(value));
    }
    return 0;
}

// A Fixnum is wrapped by RubyToInt before scaling: 4294967298 with scale 0.5 becomes 2 and then
// 1.0.
float RubyToFloat(RubyValue value, float scale) {
    if (RubyIsFixnum(value)) {
        return static_cast<float>(RubyToInt(value)) * scale;
    }
    if (value != kRubyNil && value != kRubyFalse && RubyIsFloat(value)) {
        return static_cast<float>(Ruby().rb_num2dbl(value)) * scale;
    }
    // The product is not always plain zero: a negative scale gives -0.0, and an infinite or NaN
    // scale gives NaN.
    return 0.0f * scale;
}

// Takes the address of the class because Ruby exports its classes as variables, which are read
// here at the time of the call. Instances of subclasses match too.
bool RubyIsKindOf(RubyValue value, RubyValue* klass) { return Ruby().rb_obj_is_kind_of(value, *klass) == kRubyTrue; }

// Many Floats are encoded in the handle itself and pass the quick bit test; those on the heap need
// the class check.
bool RubyIsFloat(RubyValue value) { return RubyIsFlonum(value) || RubyIsKindOf(value, Ruby().rb_cFloat); }

bool RubyIsInteger(RubyValue value) { return RubyIsFixnum(value) || RubyIsKindOf(value, Ruby().rb_cInteger); }

bool RubyIsString(RubyValue value) { return !RubyIsFixnum(value) && RubyIsKindOf(value, Ruby().rb_cString); }

bool RubyIsArray(RubyValue value) { return !RubyIsFixnum(value) && RubyIsKindOf(value, Ruby().rb_cArray); }

// Copies the bytes, so the result stays usable after the String has changed or been collected.
std::string RubyStringBytes(RubyValue text) { return std::string(RubyStringView(text)); }

// The view points into the String's own memory: the caller must keep the String alive and
// unchanged while using it. Zero bytes are kept and no encoding is converted, unlike in
// StringToPinText. A value that is not a String gives an empty view.
std::string_view RubyStringView(RubyValue text) {
    RubyValue size = kRubyNil;
    if (!RubyIsString(text) || !ProtectedCall(text, "bytesize", size) || !RubyIsFixnum(size)) {
        return {};
    }
    volatile RubyValue held = text;
    const char* bytes = Ruby().rb_string_value_ptr(&held);
    return std::string_view(bytes, static_cast<size_t>(RubyFixnumValue(size)));
}

// Both nil and false give empty text; other values that are not Strings are asked for to_s, and a
// to_s that raises or returns something else gives empty text as well.
CString RubyToText(RubyValue value) {
    if (value == kRubyNil || value == kRubyFalse) {
        return {};
    }
    if (RubyIsString(value)) {
        return StringToPinText(value);
    }
    RubyValue text = kRubyNil;
    if (!ProtectedCall(value, "to_s", text) || !RubyIsString(text)) {
        return {};
    }
    return StringToPinText(text);
}

// Builds new Strings, Arrays, frames and MIDI objects on each call, so a script that changes the
// result does not touch the ScriptValue. Must run on the Ruby thread, since the object case uses
// the shared table.
RubyValue ScriptValueToRuby(const ScriptValue& value) {
    switch (value.GetKind()) {
        case ScriptValue::Kind::Nil:
            return kRubyNil;
        case ScriptValue::Kind::False:
            return kRubyFalse;
        case ScriptValue::Kind::True:
            return kRubyTrue;
        case ScriptValue::Kind::Integer:
            return Ruby().rb_ll2inum(value.AsInteger());
        case ScriptValue::Kind::Float:
            return Ruby().rb_float_new(value.AsFloat());
        case ScriptValue::Kind::Text: {
            const CString& text = value.AsText();
            return RubyTextFromPin(std::string_view(text.GetString(), static_cast<size_t>(text.GetLength())));
        }
        case ScriptValue::Kind::Array: {
            const RubyValue array = Ruby().rb_ary_new();
            for (const ScriptValue& item : value.AsArray()) {
                Ruby().rb_ary_push(array, ScriptValueToRuby(item));
            }
            return array;
        }
        case ScriptValue::Kind::Frame: {
            const ScriptFrame& frame = value.AsFrame();
            return NewRubyFrame(frame.GetSamples(), frame.GetCount());
        }
        case ScriptValue::Kind::Midi:
            return NewRubyMidi(value.AsMidi());
        case ScriptValue::Kind::Object:
            // SentObjects may delete entries just before the lookup, but not this one: its id is
            // queued only after the last reference to it is gone, and value still holds one.
            return Ruby().rb_hash_aref(SentObjects(), Ruby().rb_ll2inum(value.AsObject()->GetId()));
    }
    return kRubyNil;
}

// Arrays are copied item by item and frames sample by sample, without calling Ruby. An object
// shares the existing reference and takes no new id, so its table entry lives until the last copy
// is released.
ScriptValue CopyScriptValue(const ScriptValue& value) {
    switch (value.GetKind()) {
        case ScriptValue::Kind::Nil:
            return {};
        case ScriptValue::Kind::False:
        case ScriptValue::Kind::True:
            return ScriptValue::FromBool(value.GetKind() == ScriptValue::Kind::True);
        case ScriptValue::Kind::Integer:
            return ScriptValue::FromInteger(value.AsInteger());
        case ScriptValue::Kind::Float:
            return ScriptValue::FromFloat(value.AsFloat());
        case ScriptValue::Kind::Text:
            return ScriptValue::FromText(value.AsText());
        case ScriptValue::Kind::Array: {
            ScriptValue::Array items;
            for (const ScriptValue& item : value.AsArray()) {
                items.push_back(CopyScriptValue(item));
            }
            return ScriptValue::FromArray(std::move(items));
        }
        case ScriptValue::Kind::Frame: {
            const ScriptFrame& frame = value.AsFrame();
            return ScriptValue::FromFrame(
                ScriptFrame(std::vector<float>(frame.GetSamples(), frame.GetSamples() + frame.GetCount())));
        }
        case ScriptValue::Kind::Midi:
            return ScriptValue::FromMidi(value.AsMidi());
        case ScriptValue::Kind::Object:
            return ScriptValue::FromObject(value.AsObject());
    }
    return {};
}

ScriptValue ScriptValueFromRuby(RubyValue value) { return FromRubyAt(value, 0); }

// Captures the value and its text together on the Ruby thread, so the getters below show the
// object as it was then, whatever the script does to it later.
RubyOutputSnapshot SnapshotRubyValue(RubyValue value) {
    RubyOutputSnapshot snapshot;
    if (value == kRubyNil) {
        return snapshot;
    }
    if (value == kRubyTrue || value == kRubyFalse) {
        snapshot.value = ScriptValue::FromBool(value == kRubyTrue);
        // The text is set here because RubyToText would turn false into empty text.
        snapshot.text = value == kRubyTrue ? "true" : "false";
        return snapshot;
    }
    if (RubyIsFixnum(value) || RubyIsFloat(value) || RubyIsString(value)) {
        snapshot.value = ScriptValueFromRuby(value);
    } else if (RubyIsInteger(value)) {
        // Beyond 64 bits: pulls take the low 32 bits.
        RubyValue low = kRubyNil;
        const RubyValue mask = Ruby().rb_ll2inum(0xFFFFFFFFLL);
        // For 2**64 + 5 the mask leaves 5, which GetInt returns, while the text keeps all the
        // digits.
        if (ProtectedCall(value, "&", low, 1, &mask) && RubyIsFixnum(low)) {
            snapshot.value = ScriptValue::FromInteger(RubyFixnumValue(low));
        }
    } else {
        // The value stays Nil for Arrays and other objects; this flag is what lets the number
        // getters tell them from a real nil and read their text.
        snapshot.isObject = true;
    }
    snapshot.text = RubyToText(value);
    return snapshot;
}

// An Integer counts by its low 32 bits, so 4294967296 is false. NaN is true, and text is false
// whatever it says, as are objects.
bool RubyOutputSnapshot::GetBoolean() const {
    switch (value.GetKind()) {
        case ScriptValue::Kind::True:
            return true;
        case ScriptValue::Kind::Integer:
            return static_cast<uint32_t>(value.AsInteger()) != 0;
        case ScriptValue::Kind::Float:
            return value.AsFloat() != 0.0 || std::isnan(value.AsFloat());
        default:
            return false;
    }
}

// Integers wrap to 32 bits, but Floats and Strings are parsed from the stored text, so for a Float
// it is the printed form that decides and not the double.
int32_t RubyOutputSnapshot::GetInt() const {
    switch (value.GetKind()) {
        case ScriptValue::Kind::Nil:
            return isObject ? CrtAtol(text.GetString()) : 0;
        case ScriptValue::Kind::False:
            return 0;
        case ScriptValue::Kind::True:
            return 1;
        case ScriptValue::Kind::Integer:
            return static_cast<int32_t>(static_cast<uint32_t>(value.AsInteger()));
        default:
            return CrtAtol(text.GetString());
    }
}

// An Integer is parsed from its text, not taken from the stored value. 2**64 + 5 therefore gives
// about 1.8e19 here although GetInt answers 5.
float RubyOutputSnapshot::GetFloat() const {
    switch (value.GetKind()) {
        case ScriptValue::Kind::Float:
            return static_cast<float>(value.AsFloat());
        case ScriptValue::Kind::True:
            return 1.0f;
        case ScriptValue::Kind::False:
            return 0.0f;
        case ScriptValue::Kind::Nil:
            return isObject ? static_cast<float>(CrtAtof(text.GetString())) : 0.0f;
        default:
            return static_cast<float>(CrtAtof(text.GetString()));
    }
}

// Needs no test of the kind: the snapshot has already settled the text, which stays empty for nil.
CString RubyOutputSnapshot::GetString() const { return text; }
