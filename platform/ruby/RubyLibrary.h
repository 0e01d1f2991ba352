// The embedded interpreter's entry points, opened with dlopen on first use:
// the plug-in must load on a machine without libruby.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

using RubyValue = std::uintptr_t;
using RubyId = std::uintptr_t;

// The special constants: a 64-bit interpreter has flonums and numbers its
// constants around them; a 32-bit one has none.
constexpr bool kRubyFlonums = sizeof(RubyValue) == 8;
constexpr RubyValue kRubyFalse = 0x00;
constexpr RubyValue kRubyNil = kRubyFlonums ? 0x08 : 0x04;
constexpr RubyValue kRubyTrue = kRubyFlonums ? 0x14 : 0x02;
// The low bits set in every immediate value (fixnums, flonums, symbols, true).
constexpr RubyValue kRubyImmediateMask = kRubyFlonums ? 0x07 : 0x03;
constexpr bool RubyIsFlonum(RubyValue value) { return kRubyFlonums && (value & 3) == 2; }

// The interpreter's description of a wrapped native type (its layout in 3.1).
struct RubyDataType {
    const char* wrapStructName;
    struct {
        void (*mark)(void*);
        void (*free)(void*);
        size_t (*size)(const void*);
        void (*compact)(void*);
        void* reserved[1];
    } function;
    const RubyDataType* parent;
    void* data;
    RubyValue flags;
};

constexpr bool RubyIsFixnum(RubyValue value) { return (value & 1) != 0; }
constexpr long long RubyFixnumValue(RubyValue value) { return static_cast<long long>(static_cast<std::intptr_t>(value) >> 1); }

struct RubyLibrary {
    void (*ruby_init_stack)(volatile RubyValue*);
    void (*ruby_sysinit)(int*, char***);
    int (*ruby_setup)();
    void* (*ruby_options)(int, char**);
    int (*ruby_executable_node)(void*, int*);
    void (*ruby_init_loadpath)();
    void (*ruby_script)(const char*);
    RubyValue (*rb_eval_string_protect)(const char*, int*);
    RubyValue (*rb_protect)(RubyValue (*)(RubyValue), RubyValue, int*);
    RubyValue (*rb_errinfo)();
    void (*rb_set_errinfo)(RubyValue);
    RubyValue (*rb_obj_as_string)(RubyValue);
    char* (*rb_string_value_cstr)(volatile RubyValue*);
    RubyValue (*rb_gv_set)(const char*, RubyValue);
    RubyValue (*rb_utf8_str_new_cstr)(const char*);
    RubyValue (*rb_thread_create)(RubyValue (*)(void*), void*);
    RubyValue (*rb_thread_kill)(RubyValue);
    void* (*rb_thread_call_without_gvl)(void* (*)(void*), void*, void (*)(void*), void*);
    RubyValue (*rb_funcallv)(RubyValue, RubyId, int, const RubyValue*);
    RubyId (*rb_intern)(const char*);
    void (*rb_gc_register_address)(RubyValue*);
    void (*rb_gc_unregister_address)(RubyValue*);
    RubyValue (*rb_thread_current)();
    RubyValue (*rb_str_new)(const char*, long);
    RubyValue (*rb_const_get)(RubyValue, RubyId);
    RubyValue* rb_cObject;

    // Classes, methods and wrapped objects.
    RubyValue (*rb_define_class)(const char*, RubyValue);
    void (*rb_define_method)(RubyValue, const char*, RubyValue (*)(...), int);
    void (*rb_define_private_method)(RubyValue, const char*, RubyValue (*)(...), int);
    void (*rb_define_variable)(const char*, RubyValue*);
    RubyValue (*rb_data_typed_object_wrap)(RubyValue, void*, const RubyDataType*);
    void* (*rb_check_typeddata)(RubyValue, const RubyDataType*);
    RubyValue (*rb_obj_is_kind_of)(RubyValue, RubyValue);
    RubyValue (*rb_ivar_set)(RubyValue, RubyId, RubyValue);
    RubyValue (*rb_ivar_get)(RubyValue, RubyId);
    RubyValue (*rb_gv_get)(const char*);
    void (*rb_raise)(RubyValue, const char*, ...);
    RubyValue (*rb_gc_start)();

    // Numbers, arrays, hashes and text.
    RubyValue (*rb_float_new)(double);
    double (*rb_num2dbl)(RubyValue);
    long long (*rb_num2ll)(RubyValue);
    RubyValue (*rb_ll2inum)(long long);
    RubyValue (*rb_ary_new)();
    RubyValue (*rb_ary_entry)(RubyValue, long);
    void (*rb_ary_store)(RubyValue, long, RubyValue);
    RubyValue (*rb_ary_push)(RubyValue, RubyValue);
    RubyValue (*rb_hash_new)();
    RubyValue (*rb_hash_aset)(RubyValue, RubyValue, RubyValue);
    RubyValue (*rb_hash_aref)(RubyValue, RubyValue);
    RubyValue (*rb_hash_delete)(RubyValue, RubyValue);
    char* (*rb_string_value_ptr)(volatile RubyValue*);
    void* (*rb_enc_find)(const char*);
    void* (*rb_enc_get)(RubyValue);
    void* (*rb_usascii_encoding)();
    void* (*rb_ascii8bit_encoding)();
    RubyValue (*rb_enc_str_new)(const char*, long, void*);
    RubyValue* rb_cString;
    RubyValue* rb_cFloat;
    RubyValue* rb_cInteger;
    RubyValue* rb_cArray;
    RubyValue* rb_cNumeric;
    RubyValue* rb_eArgError;
    // The interpreter's process-wide state: set once any copy of libruby in
    // this link map has started one.
    void* const* ruby_current_vm_ptr;

    // Classes whose objects wrap native records.
    void (*rb_define_alloc_func)(RubyValue, RubyValue (*)(RubyValue));
    void (*rb_define_singleton_method)(RubyValue, const char*, RubyValue (*)(...), int);
    RubyValue* rb_eNoMemError;
    // Exact types of wrapped natives, classes without allocators.
    void (*rb_undef_alloc_func)(RubyValue);
    RubyValue (*rb_obj_class)(RubyValue);
    int (*rb_typeddata_is_kind_of)(RubyValue, const RubyDataType*);
    long (*rb_num2long)(RubyValue);
    RubyValue* rb_eTypeError;
    // Wrapped records that keep other objects alive mark them.
    void (*rb_gc_mark)(RubyValue);
};

// rb_protect, and afterwards, when the call raised, the stack of the frames
// the interpreter jumped out of is cleared of their sanitizer poison: the
// interpreter's jumps bypass the sanitizer's own handling of longjmp.
RubyValue RubyProtect(const RubyLibrary& library, RubyValue (*function)(RubyValue), RubyValue data, int* state);
// The same clearing for native methods, of the stack below `top` (their own
// frame included): a script's own rescue leaves the poison of the frames it
// jumped out of where the next method's frame lies.
void RubyClearUnwoundStack(const void* top);

// The loaded library, or null with the reason in `error`. Loaded once per
// process and never closed: an interpreter cannot be finalised and restarted.
const RubyLibrary* LoadRubyLibrary(std::string& error);
