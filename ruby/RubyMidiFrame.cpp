// The script classes Midi and Frame: native records wrapped as Ruby objects.
// Methods may raise (the interpreter's own conversions do), which unwinds
// past native frames without running destructors: every conversion that can
// raise happens before a native object with a destructor is made.
#include <cctype>
#include <span>
#include <string>
#include <vector>

#include "components/midi/SysexText.h"
#include "ruby/RubyHost.h"
#include "ruby/RubyScriptClasses.h"
#include "ruby/RubyValues.h"

namespace {

// A raise unwinds native frames by the interpreter's own jump, which leaves
// their stack poison behind under AddressSanitizer; methods that may be
// unwound keep no poisoned locals.
#if defined(__SANITIZE_ADDRESS__)
#define UNWOUND_BY_RUBY __attribute__((no_sanitize_address))
#else
#define UNWOUND_BY_RUBY
#endif

RubyValue g_midiClass = 0;
RubyValue g_frameClass = 0;

// The garbage collector calls these when the Ruby object dies; the object is the record's sole
// owner, so a pointer obtained from MidiOf or FrameOf must not be kept beyond the object's life.
void FreeMidi(void* data) { delete static_cast<MidiMessage*>(data); }
void FreeFrame(void* data) { delete static_cast<FrameRecord*>(data); }

// The address of this description is what rb_check_typeddata compares, so wrapping and unwrapping
// must name the same constant. The first function slot, the mark function, is null: the collector
// sees no references through a record, so records must not hold Ruby values.
const RubyDataType kMidiType = {"Midi", {nullptr, FreeMidi, nullptr, nullptr, {nullptr}}, nullptr, nullptr, 0};
const RubyDataType kFrameType = {"Frame", {nullptr, FreeFrame, nullptr, nullptr, {nullptr}}, nullptr, nullptr, 0};

// Also used for `allocate` and `dup`, which skip `initialize`, so a default-constructed record
// must already be valid for each method below.
RubyValue AllocateMidi(RubyValue klass) { return Ruby().rb_data_typed_object_wrap(klass, new MidiMessage, &kMidiType); }
RubyValue AllocateFrame(RubyValue klass) {
    return Ruby().rb_data_typed_object_wrap(klass, new FrameRecord, &kFrameType);
}

// Raise TypeError for objects of another class.
MidiMessage& MidiOf(RubyValue self) { return *static_cast<MidiMessage*>(Ruby().rb_check_typeddata(self, &kMidiType)); }
FrameRecord& FrameOf(RubyValue self) {
    return *static_cast<FrameRecord*>(Ruby().rb_check_typeddata(self, &kFrameType));
}

// rb_raise jumps out and does not come back. Callers must have destroyed or freed their native
// objects by then, because nothing after the call runs.
[[noreturn]] void RaiseNoMemory() {
    Ruby().rb_raise(*Ruby().rb_eNoMemError, "failed to allocate memory");
    __builtin_unreachable();
}

RubyValue Text(const std::string& text) { return RubyTextFromPin(text); }

// The interpreter's integer conversion (TypeError for nil and non-numbers).
long long ToInteger(RubyValue value) { return Ruby().rb_num2ll(value); }
// Wraps instead of clamping: 300 becomes 44 and -1 becomes 255.
uint8_t LowByte(long long value) { return static_cast<uint8_t>(value & 0xFF); }

// ---------------------------------------------------------------------------
// Midi

int StatusFromName(std::string name) {
    // Case is ignored, so "NoteOn" and "noteon" both give 0x90. The cast to unsigned char is
    // needed because tolower is undefined for negative values, which bytes above 0x7F are where
    // char is signed.
    for (char& c : name) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    static const struct {
        const char* name;
        int status;
    } kNames[] = {
        {"noteon", 0x90},
        {"on", 0x90},
        {"noteoff", 0x80},
        {"off", 0x80},
        {"cc", 0xB0},
        {"control", 0xB0},
        {"controlchange", 0xB0},
        {"pb", 0xE0},
        {"bend", 0xE0},
        {"pitch", 0xE0},
        {"pitchbend", 0xE0},
        {"at", 0xD0},
        {"cp", 0xD0},
        {"after", 0xD0},
        {"touch", 0xD0},
        {"aftertouch", 0xD0},
        {"channelpressure", 0xD0},
        {"pat", 0xA0},
        {"pp", 0xA0},
        {"pafter", 0xA0},
        {"ptouch", 0xA0},
        {"paftertouch", 0xA0},
        {"polypressure", 0xA0},
        {"pc", 0xC0},
        {"program", 0xC0},
        {"programchange", 0xC0},
    };
    for (const auto& entry : kNames) {
        if (name == entry.name) {
            return entry.status;
        }
    }
    // An unknown name is not an error: it gives status 0, which the constructor then stores as an
    // ordinary status.
    return 0;
}

// An Integer as it is; anything else is a name (TypeError when it is not
// text).
UNWOUND_BY_RUBY long long StatusArgument(RubyValue value) {
    if (RubyIsInteger(value)) {
        return ToInteger(value);
    }
    // The conversion may replace the value with the string it got from the object, so the bytes
    // are read from `held` afterwards. It is volatile to stay on the stack, where the collector
    // finds it. A TypeError leaves from the conversion, before the std::string exists.
    volatile RubyValue held = value;
    Ruby().rb_string_value_ptr(&held);
    return StatusFromName(RubyStringBytes(held));
}

// Registered with arity -1, so it checks the count itself; with no arguments or more than four the
// message stays as allocated. The record is assigned only after the integer arguments and status
// are converted, so a raise among them leaves it unchanged.
UNWOUND_BY_RUBY RubyValue MidiInitialize(int argc, RubyValue* argv, RubyValue self) {
    MidiMessage& message = MidiOf(self);
    // A lone string is always taken as sysex hex text, never as a status name; a name needs at
    // least one more argument.
    if (argc == 1 && RubyIsString(argv[0])) {
        message = MidiFromSysexBytes(SysexFromHexText(RubyStringBytes(argv[0])));
        return self;
    }
    if (argc >= 1 && argc <= 3) {
        const long long data1 = argc >= 2 ? ToInteger(argv[1]) : 0;
        const bool hasData2 = argc >= 3;
        const long long data2Given = hasData2 ? ToInteger(argv[2]) : 0;
        const long long status = StatusArgument(argv[0]);
        // A missing second data byte becomes 127 only when the status is exactly 0x90:
        // `Midi.new("on", 60)` gets 127, while 0x91 or "cc" gets 0.
        const long long data2 = hasData2 ? data2Given : (status == 0x90 ? 127 : 0);
        if (status >= 0xF0) {
            message = MidiMessage::ConstructFromStatus(LowByte(status), LowByte(data1), LowByte(data2));
        } else {
            // Without a channel argument the channel is 1, and the low half of the status is
            // dropped: 0x93 is stored as status 0x90 on channel 1, not 4.
            message = MidiMessage(static_cast<uint8_t>(status & 0xF0), 1, LowByte(data1), LowByte(data2));
        }
    } else if (argc == 4) {
        const long long channel = ToInteger(argv[1]);
        const long long data1 = ToInteger(argv[2]);
        const long long data2 = ToInteger(argv[3]);
        const long long status = StatusArgument(argv[0]);
        message = MidiMessage(static_cast<uint8_t>(status & 0xF0), LowByte(channel), LowByte(data1), LowByte(data2));
    }
    return self;
}

UNWOUND_BY_RUBY RubyValue MidiInitializeCopy(RubyValue self, RubyValue other) {
    if (self != other) {
        MidiOf(self) = MidiOf(other);
    }
    return self;
}

// System messages keep their low half in the channel field, counted from 1: status 0xF0 with
// channel 9 reads back as 0xF0 + 8 = 0xF8. Channel 0 is let through separately so that the
// subtraction cannot give 0xEF.
int MidiStatus(const MidiMessage& message) {
    if (message.status != 0xF0) {
        return message.status;
    }
    return message.channel == 0 ? 0xF0 : 0xF0 + (message.channel - 1);
}

int MidiChannel(const MidiMessage& message) { return message.status == 0xF0 ? 0 : message.channel; }

// Reports 0 without a buffer, whatever the length field says, so a span built from both never
// covers a null pointer.
uint32_t SysexLength(const MidiMessage& message) { return message.sysexData ? message.sysexLength : 0; }

void DropSysex(MidiMessage& message) {
    message.sysexData.reset();
    message.sysexLength = 0;
}

UNWOUND_BY_RUBY RubyValue MidiGetStatus(RubyValue self) { return Ruby().rb_ll2inum(MidiStatus(MidiOf(self))); }
UNWOUND_BY_RUBY RubyValue MidiGetChannel(RubyValue self) { return Ruby().rb_ll2inum(MidiChannel(MidiOf(self))); }
UNWOUND_BY_RUBY RubyValue MidiGetData1(RubyValue self) { return Ruby().rb_ll2inum(MidiOf(self).data1); }
UNWOUND_BY_RUBY RubyValue MidiGetData2(RubyValue self) { return Ruby().rb_ll2inum(MidiOf(self).data2); }
UNWOUND_BY_RUBY RubyValue MidiGetSysex(RubyValue self) {
    const MidiMessage& message = MidiOf(self);
    return Text(HexTextOfSysex(std::span<const uint8_t>(message.sysexData.get(), SysexLength(message))));
}
UNWOUND_BY_RUBY RubyValue MidiGetBytes(RubyValue self) { return Ruby().rb_ll2inum(SysexLength(MidiOf(self))); }

UNWOUND_BY_RUBY RubyValue MidiSetStatus(RubyValue self, RubyValue value) {
    MidiMessage& message = MidiOf(self);
    const uint8_t byte = LowByte(RubyToInt(value));
    // 0xF0 and 0xF7 are the sysex start and end bytes; assigning them changes nothing and keeps
    // existing sysex data.
    if (byte == 0xF0 || byte == 0xF7) {
        return value;
    }
    message.status = byte & 0xF0;
    // The inverse of MidiStatus: 0xF8 is stored as status 0xF0 with channel 9. For a byte below
    // 0xF0 the low half is discarded and the channel stays: assigning 0x93 on channel 5 gives 0x90
    // on channel 5.
    if (byte > 0xF0) {
        message.channel = static_cast<uint8_t>((byte & 0x0F) + 1);
    }
    DropSysex(message);
    return value;
}

// One body serves channel, data1 and data2, chosen by the member pointer in the registration. Any
// such write turns the message into a short one by dropping its sysex data.
template <uint8_t MidiMessage::*Field>
UNWOUND_BY_RUBY RubyValue MidiSetField(RubyValue self, RubyValue value) {
    MidiMessage& message = MidiOf(self);
    message.*Field = LowByte(RubyToInt(value));
    DropSysex(message);
    return value;
}

UNWOUND_BY_RUBY RubyValue MidiSetSysex(RubyValue self, RubyValue value) {
    MidiMessage& message = MidiOf(self);
    const CString text = RubyToText(value);
    MidiMessage sysex = MidiFromSysexBytes(SysexFromHexText(text.View()));
    // The new message replaces every field, so the port has to be carried over first.
    sysex.port = message.port;
    message = std::move(sysex);
    return value;
}

UNWOUND_BY_RUBY RubyValue MidiToArray(RubyValue self) {
    const MidiMessage& message = MidiOf(self);
    const RubyValue array = Ruby().rb_ary_new();
    // Status 0 together with data marks a sysex message, which becomes [hex text, byte count].
    // Other messages become [status, channel, data1, data2], so a script can tell them apart by
    // size.
    if (message.status == 0 && SysexLength(message) > 0) {
        Ruby().rb_ary_push(array, MidiGetSysex(self));
        Ruby().rb_ary_push(array, Ruby().rb_ll2inum(SysexLength(message)));
        return array;
    }
    for (int number : {MidiStatus(message), MidiChannel(message), int{message.data1}, int{message.data2}}) {
        Ruby().rb_ary_push(array, Ruby().rb_ll2inum(number));
    }
    return array;
}

// Marshal calls this with a depth limit, which is ignored because the text contains no nested
// objects. MidiLoad reads the text back.
UNWOUND_BY_RUBY RubyValue MidiDump(RubyValue self, RubyValue) { return Text(MidiDumpText(MidiOf(self))); }

UNWOUND_BY_RUBY RubyValue MidiLoad(RubyValue klass, RubyValue text) {
    // Asks the class itself for a blank object, so a subclass loads as that subclass and
    // `initialize` is not run.
    const RubyValue object = Ruby().rb_funcallv(klass, Ruby().rb_intern("allocate"), 0, nullptr);
    MidiMessage& message = MidiOf(object);
    const CString bytes = RubyToText(text);
    message = MidiLoadText(bytes.View());
    return object;
}

// ---------------------------------------------------------------------------
// Frame

UNWOUND_BY_RUBY RubyValue FrameInitialize(RubyValue self, RubyValue value) {
    FrameRecord& frame = FrameOf(self);
    if (RubyIsInteger(value)) {
        const long long count = ToInteger(value);
        // A negative count leaves the record as it was, before Clear is reached.
        if (count < 0) {
            return self;
        }
        frame.Clear();
        if (!frame.Resize(count)) {
            RaiseNoMemory();
        }
        return self;
    }
    if (RubyIsArray(value)) {
        RubyValue size = Ruby().rb_funcallv(value, Ruby().rb_intern("size"), 0, nullptr);
        // `size` can be redefined by a script; anything but a Fixnum is treated as 0 and yields an
        // empty frame.
        const long long count = RubyIsFixnum(size) ? RubyFixnumValue(size) : 0;
        frame.Clear();
        if (!frame.Resize(count)) {
            RaiseNoMemory();
        }
        // The record's own count bounds the loop, so writes stay inside what Resize set up;
        // rb_ary_entry returns nil past the array's end, should `size` have claimed too much.
        for (int32_t i = 0; i < frame.count; ++i) {
            frame.samples[i] = RubyToFloat(Ruby().rb_ary_entry(value, i), 1.0f);
        }
        return self;
    }
    frame.Clear();
    return self;
}

UNWOUND_BY_RUBY RubyValue FrameInitializeCopy(RubyValue self, RubyValue other) {
    if (self != other) {
        const FrameRecord& source = FrameOf(other);
        // A source without a buffer is copied as zero samples, whatever its count. Skipping self
        // above avoids assigning a buffer from itself.
        if (!FrameOf(self).Assign(source.samples, source.samples != nullptr ? source.count : 0)) {
            RaiseNoMemory();
        }
    }
    return self;
}

UNWOUND_BY_RUBY RubyValue FrameSize(RubyValue self) { return Ruby().rb_ll2inum(FrameOf(self).count); }

UNWOUND_BY_RUBY RubyValue FrameGet(RubyValue self, RubyValue index) {
    // The index is converted before the record is looked at, since the conversion can raise or run
    // a script's own method. Negative indices give nil here; they do not count from the end as in
    // Array.
    const long long i = ToInteger(index);
    const FrameRecord& frame = FrameOf(self);
    if (i < 0 || i >= frame.count || frame.samples == nullptr) {
        return kRubyNil;
    }
    return Ruby().rb_float_new(frame.samples[i]);
}

UNWOUND_BY_RUBY RubyValue FrameSet(RubyValue self, RubyValue index, RubyValue value) {
    const long long i = ToInteger(index);
    FrameRecord& frame = FrameOf(self);
    // Writes outside the range are ignored and the frame never grows; `resize` is the way to
    // enlarge it.
    if (i >= 0 && i < frame.count && frame.samples != nullptr) {
        frame.samples[i] = RubyToFloat(value, 1.0f);
    }
    return kRubyNil;
}

UNWOUND_BY_RUBY RubyValue FrameToArray(RubyValue self) {
    const FrameRecord& frame = FrameOf(self);
    // The array is a separate copy: changing it does not affect the frame.
    const RubyValue array = Ruby().rb_ary_new();
    for (int32_t i = 0; i < frame.count && frame.samples != nullptr; ++i) {
        Ruby().rb_ary_push(array, Ruby().rb_float_new(frame.samples[i]));
    }
    return array;
}

// Hands the buffer's address to the script as a plain Integer, which does not keep the Frame
// alive. It is 0 without a buffer, and must be read again after the storage changes.
UNWOUND_BY_RUBY RubyValue FrameData(RubyValue self) {
    return Ruby().rb_ll2inum(static_cast<long long>(reinterpret_cast<uintptr_t>(FrameOf(self).samples)));
}

UNWOUND_BY_RUBY RubyValue FrameResize(RubyValue self, RubyValue count) {
    // Unlike `initialize`, a negative count is not filtered here but passed to Resize.
    const long long n = ToInteger(count);
    if (!FrameOf(self).Resize(n)) {
        RaiseNoMemory();
    }
    return self;
}

UNWOUND_BY_RUBY RubyValue FrameFillSine(RubyValue self) {
    FrameOf(self).FillSine();
    return self;
}

UNWOUND_BY_RUBY RubyValue FrameDump(RubyValue self, RubyValue) {
    const FrameRecord& frame = FrameOf(self);
    return Text(FrameDumpText(frame.samples, frame.samples != nullptr ? frame.count : 0));
}

UNWOUND_BY_RUBY RubyValue FrameLoad(RubyValue klass, RubyValue text) {
    const RubyValue object = Ruby().rb_funcallv(klass, Ruby().rb_intern("allocate"), 0, nullptr);
    FrameRecord& frame = FrameOf(object);
    FrameLoadResult result = FrameLoadResult::Loaded;
    bool stored = true;
    {
        // This block exists for its closing brace: the text and the vector must be destroyed
        // before a raise below jumps past their destructors. Only the two plain results outlive
        // it.
        const CString bytes = RubyToText(text);
        std::vector<float> samples;
        result = FrameLoadText(bytes.View(), samples);
        if (result == FrameLoadResult::Loaded) {
            stored = frame.Assign(samples.data(), static_cast<int32_t>(samples.size()));
        }
    }
    // Reported as ArgumentError, not as lack of memory, since the limit is a fixed count. The
    // half-built object is left to the collector.
    if (result == FrameLoadResult::TooLarge) {
        Ruby().rb_raise(*Ruby().rb_eArgError, "frame text holds more than %d samples", FrameRecord::kMaxLoadCount);
    }
    if (!stored) {
        RaiseNoMemory();
    }
    return object;
}

}  // namespace

// Copies the message, so the caller keeps its own. The class must be set up first.
RubyValue NewRubyMidi(const MidiMessage& message) {
    return Ruby().rb_data_typed_object_wrap(g_midiClass, new MidiMessage(message), &kMidiType);
}

// Returns null where MidiOf would raise. Fixnums, nil, true and false are sorted out before the
// class test, and subclasses pass it. The pointer leads into the Ruby object, so the caller must
// keep the value reachable while using it.
const MidiMessage* RubyMidiOf(RubyValue value) {
    if (g_midiClass == 0 || RubyIsFixnum(value) || value == kRubyNil || value == kRubyFalse || value == kRubyTrue ||
        Ruby().rb_obj_is_kind_of(value, g_midiClass) != kRubyTrue) {
        return nullptr;
    }
    return &MidiOf(value);
}

RubyValue NewRubyFrame(const float* samples, int32_t count) {
    auto* record = new FrameRecord;
    if (!record->Assign(samples, samples != nullptr ? count : 0)) {
        // No Ruby object owns the record yet, so it is freed by hand before the raise, which would
        // otherwise leak it.
        delete record;
        RaiseNoMemory();
    }
    return Ruby().rb_data_typed_object_wrap(g_frameClass, record, &kFrameType);
}

FrameRecord* RubyFrameOf(RubyValue value) {
    if (g_frameClass == 0 || RubyIsFixnum(value) || value == kRubyNil || value == kRubyFalse || value == kRubyTrue ||
        Ruby().rb_obj_is_kind_of(value, g_frameClass) != kRubyTrue) {
        return nullptr;
    }
    return &FrameOf(value);
}

// Must run before Ruby code or the New functions use these classes. The last number of each
// registration is the argument count without self and has to match the function, because AnyArgs
// hides its type from the compiler; -1 selects the argc/argv form.
void SetupMidiFrameClasses() {
    const RubyLibrary& ruby = Ruby();
    g_midiClass = ruby.rb_define_class("Midi", *ruby.rb_cObject);
    RubyValue k = g_midiClass;
    ruby.rb_define_alloc_func(k, AllocateMidi);
    ruby.rb_define_method(k, "initialize", AnyArgs(MidiInitialize), -1);
    ruby.rb_define_method(k, "initialize_copy", AnyArgs(MidiInitializeCopy), 1);
    ruby.rb_define_method(k, "status", AnyArgs(MidiGetStatus), 0);
    ruby.rb_define_method(k, "channel", AnyArgs(MidiGetChannel), 0);
    ruby.rb_define_method(k, "data1", AnyArgs(MidiGetData1), 0);
    ruby.rb_define_method(k, "data2", AnyArgs(MidiGetData2), 0);
    ruby.rb_define_method(k, "sysex", AnyArgs(MidiGetSysex), 0);
    ruby.rb_define_method(k, "bytes", AnyArgs(MidiGetBytes), 0);
    ruby.rb_define_method(k, "status=", AnyArgs(MidiSetStatus), 1);
    ruby.rb_define_method(k, "channel=", AnyArgs(MidiSetField<&MidiMessage::channel>), 1);
    ruby.rb_define_method(k, "data1=", AnyArgs(MidiSetField<&MidiMessage::data1>), 1);
    ruby.rb_define_method(k, "data2=", AnyArgs(MidiSetField<&MidiMessage::data2>), 1);
    ruby.rb_define_method(k, "sysex=", AnyArgs(MidiSetSysex), 1);
    ruby.rb_define_method(k, "to_array", AnyArgs(MidiToArray), 0);
    ruby.rb_define_method(k, "_dump", AnyArgs(MidiDump), 1);
    // `_load` belongs to the class, not to instances, because Marshal calls it before an object
    // exists.
    ruby.rb_define_singleton_method(k, "_load", AnyArgs(MidiLoad), 1);

    g_frameClass = ruby.rb_define_class("Frame", *ruby.rb_cObject);
    k = g_frameClass;
    ruby.rb_define_alloc_func(k, AllocateFrame);
    ruby.rb_define_method(k, "initialize", AnyArgs(FrameInitialize), 1);
    ruby.rb_define_method(k, "initialize_copy", AnyArgs(FrameInitializeCopy), 1);
    ruby.rb_define_method(k, "size", AnyArgs(FrameSize), 0);
    ruby.rb_define_method(k, "[]", AnyArgs(FrameGet), 1);
    ruby.rb_define_method(k, "[]=", AnyArgs(FrameSet), 2);
    ruby.rb_define_method(k, "to_array", AnyArgs(FrameToArray), 0);
    ruby.rb_define_method(k, "data", AnyArgs(FrameData), 0);
    ruby.rb_define_method(k, "resize", AnyArgs(FrameResize), 1);
    ruby.rb_define_method(k, "fill_sine", AnyArgs(FrameFillSine), 0);
    ruby.rb_define_method(k, "_dump", AnyArgs(FrameDump), 1);
    ruby.rb_define_singleton_method(k, "_load", AnyArgs(FrameLoad), 1);
}
