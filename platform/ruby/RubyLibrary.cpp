/*
 * Loads the Ruby interpreter at run time and fills a table of pointers to its symbols, so the
 * program can start without Ruby installed. LoadRubyLibrary does the work once and hands out the
 * shared table, or null with a reason. Calls into Ruby that may raise go through RubyProtect,
 * which takes the table as its argument. In AddressSanitizer builds it also repairs the stack
 * markings after Ruby has jumped out of a function.
 */
#include "platform/ruby/RubyLibrary.h"

#include <dlfcn.h>
#include <pthread.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include <mutex>

namespace {

constexpr const char* kLibraryName = "libruby-3.1.so.3.1";

// When loading fails halfway the table is partly filled, so it may be handed out only if `loaded`
// is true.
struct LoadResult {
    RubyLibrary library{};
    bool loaded = false;
    std::string error;
};

// The slot's own type is deduced and used for the cast, so the field's declaration alone decides
// the signature; dlsym cannot check it.
template <typename Function>
bool Resolve(void* handle, const char* name, Function& slot, std::string& error) {
    slot = reinterpret_cast<Function>(::dlsym(handle, name));
    if (slot == nullptr) {
        error = std::string(kLibraryName) + " lacks " + name;
        return false;
    }
    return true;
}

// The `&&` stops at the first missing symbol, so `error` keeps that name and later lookups do not
// overwrite it. The field must be spelled exactly like the exported symbol.
#define TESSARK_RESOLVE(name) ok = ok && Resolve(handle, #name, library.name, error)

// One missing symbol fails the whole load, so users of the table need no null checks. A new field
// in it needs its own line here.
bool ResolveAll(void* handle, RubyLibrary& library, std::string& error) {
    bool ok = true;
    TESSARK_RESOLVE(ruby_init_stack);
    TESSARK_RESOLVE(ruby_sysinit);
    TESSARK_RESOLVE(ruby_setup);
    TESSARK_RESOLVE(ruby_options);
    TESSARK_RESOLVE(ruby_executable_node);
    TESSARK_RESOLVE(ruby_init_loadpath);
    TESSARK_RESOLVE(ruby_script);
    TESSARK_RESOLVE(rb_eval_string_protect);
    TESSARK_RESOLVE(rb_protect);
    TESSARK_RESOLVE(rb_errinfo);
    TESSARK_RESOLVE(rb_set_errinfo);
    TESSARK_RESOLVE(rb_obj_as_string);
    TESSARK_RESOLVE(rb_string_value_cstr);
    TESSARK_RESOLVE(rb_gv_set);
    TESSARK_RESOLVE(rb_utf8_str_new_cstr);
    TESSARK_RESOLVE(rb_thread_create);
    TESSARK_RESOLVE(rb_thread_kill);
    TESSARK_RESOLVE(rb_thread_call_without_gvl);
    TESSARK_RESOLVE(rb_funcallv);
    TESSARK_RESOLVE(rb_intern);
    TESSARK_RESOLVE(rb_gc_register_address);
    TESSARK_RESOLVE(rb_gc_unregister_address);
    TESSARK_RESOLVE(rb_thread_current);
    TESSARK_RESOLVE(rb_str_new);
    TESSARK_RESOLVE(rb_const_get);
    // This is a variable of the library, not a function: the slot receives its address, and the
    // class must be read through it once Ruby has set it.
    TESSARK_RESOLVE(rb_cObject);
    TESSARK_RESOLVE(ruby_current_vm_ptr);
    TESSARK_RESOLVE(rb_define_class);
    TESSARK_RESOLVE(rb_define_method);
    TESSARK_RESOLVE(rb_define_private_method);
    TESSARK_RESOLVE(rb_define_variable);
    TESSARK_RESOLVE(rb_data_typed_object_wrap);
    TESSARK_RESOLVE(rb_check_typeddata);
    TESSARK_RESOLVE(rb_obj_is_kind_of);
    TESSARK_RESOLVE(rb_ivar_set);
    TESSARK_RESOLVE(rb_ivar_get);
    TESSARK_RESOLVE(rb_gv_get);
    TESSARK_RESOLVE(rb_raise);
    TESSARK_RESOLVE(rb_gc_start);
    TESSARK_RESOLVE(rb_float_new);
    TESSARK_RESOLVE(rb_num2dbl);
    TESSARK_RESOLVE(rb_num2ll);
    TESSARK_RESOLVE(rb_ll2inum);
    TESSARK_RESOLVE(rb_ary_new);
    TESSARK_RESOLVE(rb_ary_entry);
    TESSARK_RESOLVE(rb_ary_store);
    TESSARK_RESOLVE(rb_ary_push);
    TESSARK_RESOLVE(rb_hash_new);
    TESSARK_RESOLVE(rb_hash_aset);
    TESSARK_RESOLVE(rb_hash_aref);
    TESSARK_RESOLVE(rb_hash_delete);
    TESSARK_RESOLVE(rb_string_value_ptr);
    TESSARK_RESOLVE(rb_enc_find);
    TESSARK_RESOLVE(rb_enc_get);
    TESSARK_RESOLVE(rb_usascii_encoding);
    TESSARK_RESOLVE(rb_ascii8bit_encoding);
    TESSARK_RESOLVE(rb_enc_str_new);
    TESSARK_RESOLVE(rb_cString);
    TESSARK_RESOLVE(rb_cFloat);
    TESSARK_RESOLVE(rb_cInteger);
    TESSARK_RESOLVE(rb_cArray);
    TESSARK_RESOLVE(rb_cNumeric);
    TESSARK_RESOLVE(rb_eArgError);
    TESSARK_RESOLVE(rb_define_alloc_func);
    TESSARK_RESOLVE(rb_define_singleton_method);
    TESSARK_RESOLVE(rb_eNoMemError);
    TESSARK_RESOLVE(rb_undef_alloc_func);
    TESSARK_RESOLVE(rb_obj_class);
    TESSARK_RESOLVE(rb_typeddata_is_kind_of);
    TESSARK_RESOLVE(rb_num2long);
    TESSARK_RESOLVE(rb_eTypeError);
    TESSARK_RESOLVE(rb_gc_mark);
    return ok;
}

#undef TESSARK_RESOLVE

LoadResult LoadOnce() {
    LoadResult result;
    // Global, so that the standard library's extensions find the interpreter;
    // never unloaded, since the interpreter's thread lives as long as the process.
    void* handle = ::dlopen(kLibraryName, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
    if (handle == nullptr) {
        // dlerror may return null, which must not reach std::string, and it forgets the message
        // once read, so it is called just once.
        const char* reason = ::dlerror();
        result.error = std::string("Ruby is not available: ") + (reason ? reason : kLibraryName);
        return result;
    }
    result.loaded = ResolveAll(handle, result.library, result.error);
    return result;
}

}  // namespace

const RubyLibrary* LoadRubyLibrary(std::string& error) {
    // The static is initialised once even if several threads arrive together. A failure is kept as
    // well: later calls return the same error without trying again.
    static const LoadResult result = LoadOnce();
    error = result.error;
    return result.loaded ? &result.library : nullptr;
}

namespace {

#if defined(__SANITIZE_ADDRESS__)
// Ruby raises by a long jump, which skips the code that unmarks the redzones of the abandoned
// frames. Later calls reusing that stack would then be reported falsely. It must not be inlined,
// because the frame address below has to be its own and not the caller's.
__attribute__((noinline)) void ClearUnwoundStack() {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) {
        return;
    }
    // This is the lowest address of the stack; the stack grows down towards it, so the abandoned
    // frames lie between it and the current frame.
    void* low = nullptr;
    size_t size = 0;
    pthread_attr_getstack(&attributes, &low, &size);
    pthread_attr_destroy(&attributes);
    // Everything below this frame was unwound (its own locals lose only
    // their redzones until it returns).
    char* here = static_cast<char*>(__builtin_frame_address(0));
    char* bottom = static_cast<char*>(low);
    // Keeps the difference positive, as it would otherwise wrap to a huge size.
    if (here > bottom) {
        ASAN_UNPOISON_MEMORY_REGION(bottom, static_cast<size_t>(here - bottom));
    }
}
#else
void ClearUnwoundStack() {}
#endif

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// Does the same up to an address the caller supplies. Frames below `top` lose their redzones, so
// it should not lie above frames whose checks are still wanted.
void RubyClearUnwoundStack(const void* top) {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) {
        return;
    }
    void* low = nullptr;
    size_t size = 0;
    pthread_attr_getstack(&attributes, &low, &size);
    pthread_attr_destroy(&attributes);
    const char* end = static_cast<const char*>(top);
    char* bottom = static_cast<char*>(low);
    // Ignores an address outside this thread's stack. With a bottom of 0x1000 and a size of
    // 0x8000, a `top` of 0x5000 clears 0x4000 bytes, while 0x1000 and 0x9001 clear nothing.
    if (end > bottom && end <= bottom + size) {
        ASAN_UNPOISON_MEMORY_REGION(bottom, static_cast<size_t>(end - bottom));
    }
}
#else
// Without the sanitizer there are no markings to clear, but callers can keep the call in every
// build.
void RubyClearUnwoundStack(const void*) {}
#endif

// `state` must not be null, as it is read after the call. A nonzero value means that `function`
// was left by a jump, so check it before using the result; the pending exception is left for the
// caller to fetch and clear.
RubyValue RubyProtect(const RubyLibrary& library, RubyValue (*function)(RubyValue), RubyValue data, int* state) {
    const RubyValue result = library.rb_protect(function, data, state);
    if (*state != 0) {
        ClearUnwoundStack();
    }
    return result;
}
