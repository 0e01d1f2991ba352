// The embedded interpreter's entry points, opened with dlopen on first use:
// the plug-in must load on a machine without libruby.
#pragma once

#include <cstdint>
#include <string>

using RubyValue = std::uintptr_t;
using RubyId = std::uintptr_t;

// The special constants of a 64-bit build with flonums.
constexpr RubyValue kRubyFalse = 0x00;
constexpr RubyValue kRubyNil = 0x08;
constexpr RubyValue kRubyTrue = 0x14;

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
    // The interpreter's process-wide state: set once any copy of libruby in
    // this link map has started one.
    void* const* ruby_current_vm_ptr;
};

// The loaded library, or null with the reason in `error`. Loaded once per
// process and never closed: an interpreter cannot be finalised and restarted.
const RubyLibrary* LoadRubyLibrary(std::string& error);
