/*
 * Starts Mono inside the process, keeps one managed bridge object alive there and calls its
 * methods by name; a separate parser splits a text reply into ids and values. InvokeInt and
 * InvokeText both go through Invoke, which binds the library, creates the object when there is
 * none and runs the method. They convert the result only when its managed class is the expected
 * one. The call table and the domain are shared by the whole process, while the handle and the
 * class belong to one OwlBridge.
 */
#include "components/hardware/OwlBridge.h"

#include <dlfcn.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <mutex>

#include "platform/crt/Parse.h"
#include "platform/dynlib/DeviceLibraries.h"
#include "platform/exec/FaultGuard.h"

namespace {

// The embedding calls, in the order of the Owl entry point table
// (platform/dynlib/DeviceLibraries.cpp).
struct MonoApi {
    void* (*jitInitVersion)(const char* domainName, const char* runtimeVersion);
    void* (*domainAssemblyOpen)(void* domain, const char* name);
    void* (*assemblyGetImage)(void* assembly);
    void* (*classFromName)(void* image, const char* nameSpace, const char* name);
    void* (*objectNew)(void* domain, void* klass);
    void (*runtimeObjectInit)(void* object);
    void* (*classGetMethodFromName)(void* klass, const char* name, int parameterCount);
    void* (*runtimeInvoke)(void* method, void* object, void** parameters, void** exception);
    void* (*objectGetClass)(void* object);
    void* (*objectUnbox)(void* object);
    char* (*stringToUtf8)(void* string);
    void (*free)(void* memory);
    void* (*getInt32Class)();
    void* (*getStringClass)();
    uint32_t (*gchandleNew)(void* object, int pinned);
    void* (*gchandleGetTarget)(uint32_t handle);
    void (*gchandleFree)(uint32_t handle);
};

// Returns null while the library cannot be bound, so callers test the result before any Mono call.
// The table is filled once, after the first successful bind.
const MonoApi* GetMonoApi() {
    OptionalLibrary& library = GetDeviceLibrary(DeviceLibrary::Owl);
    if (!library.Bind())
        return nullptr;
    static const MonoApi calls = [&library] {
        MonoApi table{};
        size_t index = 0;
        // The slot's own type gives the function type, and the running index gives the entry
        // point. Two swapped bind lines would put a function behind the wrong signature without a
        // compile error.
        auto bind = [&library, &index](auto& slot) {
            slot = library.EntryPoint<std::remove_reference_t<decltype(slot)>>(index++);
        };
        bind(table.jitInitVersion);
        bind(table.domainAssemblyOpen);
        bind(table.assemblyGetImage);
        bind(table.classFromName);
        bind(table.objectNew);
        bind(table.runtimeObjectInit);
        bind(table.classGetMethodFromName);
        bind(table.runtimeInvoke);
        bind(table.objectGetClass);
        bind(table.objectUnbox);
        bind(table.stringToUtf8);
        bind(table.free);
        bind(table.getInt32Class);
        bind(table.getStringClass);
        bind(table.gchandleNew);
        bind(table.gchandleGetTarget);
        bind(table.gchandleFree);
        return table;
    }();
    return &calls;
}

// Mono cannot start twice in a process: one domain, made on first use.
void* Domain(const MonoApi& mono) {
    // A null domain from the first start is kept too: call_once does not run again, and
    // CreateBridge then fails each time.
    static std::once_flag once;
    static void* domain = nullptr;
    std::call_once(once, [&mono] {
        domain = mono.jitInitVersion("Tessark", "v4.0.30319");
        // Mono puts its signal handlers in; generated code's fault guard goes
        // back on top and hands other faults on to them.
        InstallFaultGuardOnTop();
    });
    return domain;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && CrtIsSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && CrtIsSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// Narrows to float without leaving its range: 1e300 becomes FLT_MAX. NaN and infinities skip the
// clamp, which would turn an infinity into FLT_MAX.
float OwlFloat(double value) {
    if (std::isnan(value) || std::isinf(value))
        return static_cast<float>(value);
    return static_cast<float>(std::clamp(value, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
}

}  // namespace

OwlBridge::~OwlBridge() { Drop(); }

std::string OwlBridge::AssemblyPath() {
    bool refused = false;
    std::string folder = OptionalLibrary::ResolveFile({"OwlAssembly", ""}, refused);
    if (refused)
        return {};
    if (folder.empty()) {
        // With no folder in the settings, the address of this very function tells dladdr which
        // loaded module holds it, and that module's folder is used.
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(&OwlBridge::AssemblyPath), &info) == 0 || info.dli_fname == nullptr)
            return {};
        folder = std::filesystem::absolute(info.dli_fname).parent_path().string();
    }
    return (std::filesystem::path(folder) / "theowl.dll").string();
}

// Both fields are reset even when the library cannot be bound, and a second call finds handle 0
// and frees nothing. The domain stays up.
void OwlBridge::Drop() {
    if (m_handle != 0) {
        if (const MonoApi* mono = GetMonoApi())
            mono->gchandleFree(m_handle);
    }
    m_handle = 0;
    m_class = nullptr;
}

bool OwlBridge::CreateBridge() {
    const MonoApi* mono = GetMonoApi();
    if (mono == nullptr)
        return false;
    void* domain = Domain(*mono);
    const std::string path = AssemblyPath();
    if (domain == nullptr || path.empty())
        return false;
    // Each step runs only if the one before gave a pointer, so a missing file, image or class all
    // end in the single object test.
    void* assembly = mono->domainAssemblyOpen(domain, path.c_str());
    void* image = assembly != nullptr ? mono->assemblyGetImage(assembly) : nullptr;
    void* klass = image != nullptr ? mono->classFromName(image, "owl", "Bridge") : nullptr;
    void* object = klass != nullptr ? mono->objectNew(domain, klass) : nullptr;
    if (object == nullptr)
        return false;
    // Held by a pinned handle: the collector neither frees nor moves it.
    m_handle = mono->gchandleNew(object, 1);
    m_class = klass;
    // The managed constructor runs after the handle exists, so the object is already held while
    // constructor code allocates and may start a collection.
    mono->runtimeObjectInit(object);
    return m_handle != 0;
}

OwlBridge::Outcome OwlBridge::Invoke(const char* method, void*& result) {
    result = nullptr;
    const MonoApi* mono = GetMonoApi();
    if (mono == nullptr)
        return Outcome::Failed;
    // Covers both the first call and the first one after Drop. A failed creation is dropped again
    // so that no half-set handle or class remains.
    if (m_handle == 0 && !CreateBridge()) {
        Drop();
        return Outcome::CreateFailed;
    }
    void* found = mono->classGetMethodFromName(m_class, method, 0);
    if (found == nullptr)
        return Outcome::Failed;
    void* exception = nullptr;
    result = mono->runtimeInvoke(found, mono->gchandleGetTarget(m_handle), nullptr, &exception);
    // A managed exception comes back through the out pointer. The result is cleared so that
    // callers cannot take it for a return value.
    if (exception != nullptr) {
        result = nullptr;
        return Outcome::Failed;
    }
    return Outcome::Ok;
}

OwlBridge::Outcome OwlBridge::InvokeInt(const char* method, int32_t& value) {
    value = 0;
    void* result = nullptr;
    const Outcome outcome = Invoke(method, result);
    const MonoApi* mono = GetMonoApi();
    // The outcome is tested first because Ok implies a bound table. The class check must precede
    // the unboxing, which yields a raw pointer: another boxed type would be misread as an Int32.
    if (outcome == Outcome::Ok && result != nullptr && mono->objectGetClass(result) == mono->getInt32Class())
        value = *static_cast<const int32_t*>(mono->objectUnbox(result));
    return outcome;
}

OwlBridge::Outcome OwlBridge::InvokeText(const char* method, std::string& text) {
    text.clear();
    void* result = nullptr;
    const Outcome outcome = Invoke(method, result);
    const MonoApi* mono = GetMonoApi();
    if (outcome == Outcome::Ok && result != nullptr && mono->objectGetClass(result) == mono->getStringClass()) {
        // Mono allocates this buffer, so it goes back through Mono's own free once the text is
        // copied.
        char* utf8 = mono->stringToUtf8(result);
        if (utf8 != nullptr) {
            text = utf8;
            mono->free(utf8);
        }
    }
    return outcome;
}

void ParseOwlReply(std::string_view reply, int32_t selector, std::vector<int32_t>& ids, std::vector<float>& values,
                   float& selected) {
    constexpr size_t kMaxPairs = 65536;
    ids.clear();
    values.clear();
    selected = 0;
    // Without this, a line break at the end of the reply would add an empty last field.
    while (!reply.empty() && CrtIsSpace(reply.back()))
        reply.remove_suffix(1);
    if (reply.empty())
        return;
    // Fields are copied into strings because the number parsers need terminated text, which a view
    // into the reply does not give.
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t end = reply.find_first_of(",\r\n", start);
        parts.emplace_back(Trim(reply.substr(start, end == std::string_view::npos ? std::string_view::npos
                                                                                  : end - start)));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    const int32_t count = CrtAtol(parts[0].c_str());
    for (int32_t i = 0; i < count && static_cast<size_t>(i) < kMaxPairs; ++i) {
        // Field 0 is the count, so pair i has its id at 2i + 1 and its value at 2i + 2. In
        // "2,5,1.5,7,2.5" pair 1 reads fields 3 and 4: id 7, value 2.5. A count larger than the
        // fields present stops here, and an id without a value is left out.
        const size_t m = 2 * static_cast<size_t>(i) + 2;
        if (m >= parts.size())
            break;
        const int32_t id = CrtAtol(parts[m - 1].c_str());
        const float value = OwlFloat(CrtAtof(parts[m].c_str()));
        ids.push_back(id);
        values.push_back(value);
        // The last match wins when an id repeats. With selector 0 the first pair is taken, but a
        // later pair whose id is 0 replaces it.
        if (id == selector || (selector == 0 && i == 0))
            selected = value;
    }
}
