// Answers to the Mono embedding calls the OWL bridge makes, with an
// "owl.Bridge" whose methods answer what the test sets: "init" and
// "available" (integers, default 1; "init_text" makes init answer a string),
// the query reply (tkfake_monosgen_set_reply), "throw_<method>" to make a
// method throw, and "no_bridge" to make the type missing. Starting the run
// time installs a SIGSEGV handler, as Mono does. Calls go to the call log.
#include <signal.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FakeLibrary.h"

namespace {

// Models the Mono runtime with one tagged Object type and with the addresses of dummy globals as
// domain, assembly, image and class tokens. A caller goes from starting the runtime through the
// assembly, image and class to a bridge object, then calls its methods through
// mono_runtime_invoke, which turns a method name into a result or an exception. A bridge object is
// freed through its GC handle, while results stay in g_results. The shared state has no lock, so
// calls must not overlap.
struct Object {
    enum Kind { Bridge,
                Int32,
                String } kind;
    int32_t number = 0;
    std::string text;
};

// Only the addresses matter, as tokens to compare; the integers are never read.
int g_domain, g_assembly, g_image, g_bridgeClass, g_int32Class, g_stringClass;
// A handle owns its target, since mono_gchandle_free deletes it. Only objects from mono_object_new
// may go in, one handle each: a result belongs to g_results and would be deleted twice.
std::map<uint32_t, Object*> g_handles;
uint32_t g_nextHandle = 1;
std::string g_reply = "0";
// The address of an entry serves as the method token, and mono_runtime_invoke reads the name back
// through it.
const char* g_methods[] = {"init", "available", "query"};
Object g_exception{Object::String, 0, "exception"};
// Results live until the process ends, as on a collected heap between collections.
std::vector<std::unique_ptr<Object>> g_results;

// Each object has its own allocation, so pointers already handed out stay valid when the vector
// grows.
Object* Result(Object object) {
    g_results.push_back(std::make_unique<Object>(std::move(object)));
    return g_results.back().get();
}

// Ends the process at once, without exit handlers; status 86 tells a parent process that this
// handler received the signal.
void MonoLikeHandler(int, siginfo_t*, void*) { std::_Exit(86); }

}  // namespace

extern "C" {

__attribute__((visibility("default"))) TkFakeControl* tkfake_monosgen_control() { return tkfake::Control(); }

__attribute__((visibility("default"))) void tkfake_monosgen_set_reply(const char* reply) { g_reply = reply; }

__attribute__((visibility("default"))) int tkfake_monosgen_live_handles() { return static_cast<int>(g_handles.size()); }

__attribute__((visibility("default"))) void* mono_jit_init_version(const char* name, const char* version) {
    tkfake::Record(std::string("jit_init(") + name + "," + version + ")");
    struct sigaction action = {};
    action.sa_sigaction = MonoLikeHandler;
    action.sa_flags = SA_SIGINFO;
    // Replaces the current SIGSEGV handler without saving it, so a caller that wants its own back
    // must save it before this call and restore it afterwards.
    sigaction(SIGSEGV, &action, nullptr);
    return &g_domain;
}

__attribute__((visibility("default"))) void* mono_domain_assembly_open(void*, const char* name) {
    tkfake::Record(std::string("assembly_open(") + name + ")");
    return &g_assembly;
}

__attribute__((visibility("default"))) void* mono_assembly_get_image(void*) { return &g_image; }

__attribute__((visibility("default"))) void* mono_class_from_name(void*, const char* nameSpace, const char* name) {
    tkfake::Record(std::string("class(") + nameSpace + "." + name + ")");
    if (tkfake::Value("no_bridge", 0) != 0 || std::strcmp(nameSpace, "owl") != 0 || std::strcmp(name, "Bridge") != 0)
        return nullptr;
    return &g_bridgeClass;
}

__attribute__((visibility("default"))) void* mono_object_new(void*, void* klass) {
    tkfake::Record("object_new");
    return klass == &g_bridgeClass ? new Object{Object::Bridge} : nullptr;
}

__attribute__((visibility("default"))) void mono_runtime_object_init(void*) { tkfake::Record("object_init"); }

__attribute__((visibility("default"))) void* mono_class_get_method_from_name(void*, const char* name, int count) {
    // Iterates by reference because the element's address is returned; a by-value copy would be
    // gone after the loop. Only lookups with zero parameters match.
    for (const char*& method : g_methods) {
        if (std::strcmp(method, name) == 0 && count == 0)
            return &method;
    }
    return nullptr;
}

// A scripted throw is checked first, then the query reply, then the text form of init; otherwise
// the method name is the key of an integer, 1 if unset. *exception is written only on a throw, so
// the caller must clear it beforehand.
__attribute__((visibility("default"))) void* mono_runtime_invoke(void* method, void* object, void**,
                                                                 void** exception) {
    const std::string name = *static_cast<const char**>(method);
    tkfake::Record("invoke(" + name + ")");
    if (object == nullptr || static_cast<Object*>(object)->kind != Object::Bridge)
        std::abort();
    if (tkfake::Value(("throw_" + name).c_str(), 0) != 0) {
        *exception = &g_exception;
        return nullptr;
    }
    if (name == "query")
        return Result({Object::String, 0, g_reply});
    if (name == "init" && tkfake::Value("init_text", 0) != 0)
        return Result({Object::String, 0, "1"});
    return Result({Object::Int32, tkfake::Value(name.c_str(), 1)});
}

__attribute__((visibility("default"))) void* mono_object_get_class(void* object) {
    switch (static_cast<Object*>(object)->kind) {
        case Object::Int32:
            return &g_int32Class;
        case Object::String:
            return &g_stringClass;
        default:
            return &g_bridgeClass;
    }
}

// The pointer leads into the object itself and is valid only as long as the object is.
__attribute__((visibility("default"))) void* mono_object_unbox(void* object) {
    return &static_cast<Object*>(object)->number;
}

// The copy comes from strdup and is the caller's, to be released with mono_free.
__attribute__((visibility("default"))) char* mono_string_to_utf8(void* string) {
    return strdup(static_cast<Object*>(string)->text.c_str());
}

__attribute__((visibility("default"))) void mono_free(void* memory) { std::free(memory); }

__attribute__((visibility("default"))) void* mono_get_int32_class() { return &g_int32Class; }

__attribute__((visibility("default"))) void* mono_get_string_class() { return &g_stringClass; }

__attribute__((visibility("default"))) uint32_t mono_gchandle_new(void* object, int pinned) {
    tkfake::Record("gchandle_new(" + std::to_string(pinned) + ")");
    g_handles[g_nextHandle] = static_cast<Object*>(object);
    return g_nextHandle++;
}

__attribute__((visibility("default"))) void* mono_gchandle_get_target(uint32_t handle) {
    const auto found = g_handles.find(handle);
    return found != g_handles.end() ? found->second : nullptr;
}

// Aborts on an unknown handle or one already freed, so a double release ends the test at once.
__attribute__((visibility("default"))) void mono_gchandle_free(uint32_t handle) {
    tkfake::Record("gchandle_free");
    const auto found = g_handles.find(handle);
    if (found == g_handles.end())
        std::abort();
    delete found->second;
    g_handles.erase(found);
}
}
