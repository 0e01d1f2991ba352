// The script class Registry: one key of the settings store per object.
#include <string>
#include <string_view>

#include "base/RegistryKey.h"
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

// Longest text the store keeps, without its terminator.
constexpr int kMaxTextLength = 254;

// Run by Ruby's garbage collector once the script object is dead; the wrapped key is deleted
// nowhere else here.
void FreeRegistry(void* data) { delete static_cast<RegistryKey*>(data); }

// The address of this record is the type tag that KeyOf has checked. It has no mark function, so
// the collector is told of no Ruby values inside the key.
const RubyDataType kRegistryType = {
    "Registry", {nullptr, FreeRegistry, nullptr, nullptr, {nullptr}}, nullptr, nullptr, 0};

// The Ruby object owns the key from the moment it is wrapped. The root starts as
// HKEY_CURRENT_USER, so a first path without a root name is taken from there.
RubyValue AllocateRegistry(RubyValue klass) {
    auto* key = new RegistryKey;
    key->SetRoot(HKEY_CURRENT_USER);
    return Ruby().rb_data_typed_object_wrap(klass, key, &kRegistryType);
}

// Raises TypeError for an object of another type. The methods below call it before they build any
// CString, because a raise jumps out without running destructors.
RegistryKey& KeyOf(RubyValue self) {
    return *static_cast<RegistryKey*>(Ruby().rb_check_typeddata(self, &kRegistryType));
}

// Upper-cases ASCII letters in its own copy, so `hkey_users` matches too: `h` is 104 and 104 - 32
// = 72 is `H`. When no name matches, `root` keeps the caller's value.
bool RootFromName(std::string name, HKEY& root) {
    for (char& c : name) {
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
    static const struct {
        const char* name;
        HKEY root;
    } kRoots[] = {
        {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
        {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
        {"HKEY_USERS", HKEY_USERS},
        {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
        {"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
    };
    for (const auto& entry : kRoots) {
        if (name == entry.name) {
            root = entry.root;
            return true;
        }
    }
    return false;
}

// A root name, a backslash and a sub-key, or a sub-key under the current
// root. A root the store does not keep (HKEY_CURRENT_CONFIG) leaves the whole
// path as a sub-key.
bool SetKey(RegistryKey& key, const CString& path, bool create) {
    if (path.IsEmpty()) {
        return false;
    }
    const std::string_view text = path.View();
    const size_t slash = text.find('\\');
    std::string_view subKey = slash == std::string_view::npos ? std::string_view() : text.substr(slash + 1);
    HKEY root = HKEY_CURRENT_USER;
    // `HKEY_LOCAL_MACHINE\Demo` splits at index 18 into the root name and `Demo`. Without a
    // backslash substr takes the whole text, so a bare root name just switches the root and leaves
    // no sub-key to open.
    bool result = RootFromName(std::string(text.substr(0, slash)), root) && key.SetRoot(root);
    // `Demo\Settings` starts with no root name, so SetRoot is not called and the whole text is
    // opened under the root the key already has.
    if (!result) {
        subKey = text;
    }
    if (!subKey.empty()) {
        result = key.Open(CString(subKey), create, false);
    }
    return result;
}

// Arguments: the path (text) and whether to create it.
void PathArguments(int argc, const RubyValue* argv, CString& path, bool& create) {
    path = argc >= 1 ? RubyToText(argv[0]) : CString();
    // Only true itself asks for creation; another truthy value such as 1 counts as false.
    create = argc >= 2 && argv[1] == kRubyTrue;
}

RubyValue Answer(bool value) { return value ? kRubyTrue : kRubyFalse; }

// Replaces the class's own `new` so that a path that cannot be opened answers nil instead of an
// object. It allocates directly and does not call `initialize`. A missing or empty path is no
// failure: the object then stays at its default root. An object that is not returned is left to
// the collector.
UNWOUND_BY_RUBY RubyValue RegistryNew(int argc, RubyValue* argv, RubyValue klass) {
    const RubyValue object = Ruby().rb_funcallv(klass, Ruby().rb_intern("allocate"), 0, nullptr);
    RegistryKey& key = KeyOf(object);
    bool made = true;
    {
        CString path;
        bool create = false;
        PathArguments(argc, argv, path, create);
        made = path.IsEmpty() || SetKey(key, path, create);
    }
    return made ? object : kRubyNil;
}

UNWOUND_BY_RUBY RubyValue RegistrySetKey(int argc, RubyValue* argv, RubyValue self) {
    RegistryKey& key = KeyOf(self);
    CString path;
    bool create = false;
    PathArguments(argc, argv, path, create);
    return Answer(SetKey(key, path, create));
}

// Stored as the integer 1 or 0, and every value except true writes 0. An empty name answers false
// before the store is touched.
UNWOUND_BY_RUBY RubyValue WriteBool(RubyValue self, RubyValue name, RubyValue value) {
    RegistryKey& key = KeyOf(self);
    const CString valueName = RubyToText(name);
    return Answer(!valueName.IsEmpty() && key.WriteInt(valueName, value == kRubyTrue ? 1 : 0));
}

UNWOUND_BY_RUBY RubyValue WriteInt(RubyValue self, RubyValue name, RubyValue value) {
    RegistryKey& key = KeyOf(self);
    const CString valueName = RubyToText(name);
    return Answer(!valueName.IsEmpty() && key.WriteInt(valueName, RubyToInt(value)));
}

// The value passes through a float before it is widened again, so 0.1 is stored as about
// 0.100000001.
UNWOUND_BY_RUBY RubyValue WriteFloat(RubyValue self, RubyValue name, RubyValue value) {
    RegistryKey& key = KeyOf(self);
    const CString valueName = RubyToText(name);
    return Answer(!valueName.IsEmpty() &&
                  key.WriteDouble(valueName, static_cast<double>(RubyToFloat(value, 1.0f))));
}

// A text of length 254 is written; one of 255 answers false and is not cut to fit.
UNWOUND_BY_RUBY RubyValue WriteString(RubyValue self, RubyValue name, RubyValue value) {
    RegistryKey& key = KeyOf(self);
    const CString valueName = RubyToText(name);
    const CString text = RubyToText(value);
    return Answer(!valueName.IsEmpty() && text.GetLength() <= kMaxTextLength && key.WriteString(valueName, text));
}

// Answers nil only when no usable name was given. Otherwise the result is true or false, with a
// missing fallback counting as false.
UNWOUND_BY_RUBY RubyValue ReadBool(int argc, RubyValue* argv, RubyValue self) {
    RegistryKey& key = KeyOf(self);
    const CString name = argc >= 1 ? RubyToText(argv[0]) : CString();
    if (name.IsEmpty()) {
        return kRubyNil;
    }
    const bool fallback = argc >= 2 && argv[1] == kRubyTrue;
    return Answer(key.ReadBool(name, fallback ? 1 : 0) != 0);
}

UNWOUND_BY_RUBY RubyValue ReadInt(int argc, RubyValue* argv, RubyValue self) {
    RegistryKey& key = KeyOf(self);
    const CString name = argc >= 1 ? RubyToText(argv[0]) : CString();
    if (name.IsEmpty()) {
        return kRubyNil;
    }
    return Ruby().rb_ll2inum(key.ReadInt(name, argc >= 2 ? RubyToInt(argv[1]) : 0));
}

UNWOUND_BY_RUBY RubyValue ReadFloat(int argc, RubyValue* argv, RubyValue self) {
    RegistryKey& key = KeyOf(self);
    const CString name = argc >= 1 ? RubyToText(argv[0]) : CString();
    if (name.IsEmpty()) {
        return kRubyNil;
    }
    const double fallback = argc >= 2 ? static_cast<double>(RubyToFloat(argv[1], 1.0f)) : 0.0;
    return Ruby().rb_float_new(key.ReadDouble(name, fallback));
}

UNWOUND_BY_RUBY RubyValue ReadString(int argc, RubyValue* argv, RubyValue self) {
    RegistryKey& key = KeyOf(self);
    CString text;
    {
        // The inner block releases the name and the fallback before the Ruby string is made.
        const CString name = argc >= 1 ? RubyToText(argv[0]) : CString();
        if (name.IsEmpty()) {
            return kRubyNil;
        }
        text = key.ReadString(name, argc >= 2 ? RubyToText(argv[1]) : CString());
    }
    return RubyTextFromPin(text.View());
}

}  // namespace

// An arity of -1 passes the arguments as argc and argv, which the methods with optional arguments
// need. With an arity of 2 Ruby itself raises ArgumentError for another count, so the write
// methods do not check it.
void SetupRegistryClass() {
    const RubyLibrary& ruby = Ruby();
    const RubyValue k = ruby.rb_define_class("Registry", *ruby.rb_cObject);
    ruby.rb_define_alloc_func(k, AllocateRegistry);
    ruby.rb_define_singleton_method(k, "new", AnyArgs(RegistryNew), -1);
    ruby.rb_define_method(k, "setKey", AnyArgs(RegistrySetKey), -1);
    ruby.rb_define_method(k, "writeBool", AnyArgs(WriteBool), 2);
    ruby.rb_define_method(k, "writeInt", AnyArgs(WriteInt), 2);
    ruby.rb_define_method(k, "writeFloat", AnyArgs(WriteFloat), 2);
    ruby.rb_define_method(k, "writeString", AnyArgs(WriteString), 2);
    ruby.rb_define_method(k, "readBool", AnyArgs(ReadBool), -1);
    ruby.rb_define_method(k, "readInt", AnyArgs(ReadInt), -1);
    ruby.rb_define_method(k, "readFloat", AnyArgs(ReadFloat), -1);
    ruby.rb_define_method(k, "readString", AnyArgs(ReadString), -1);
}
