/*
 * Loads libcurl at run time and fills a table of its functions, all or nothing. GetCurlApi runs
 * the load once and keeps its outcome, so a failure lasts for the life of the process and is
 * logged a single time.
 */
#include "platform/http/CurlApi.h"

#include <dlfcn.h>

#include <memory>
#include <mutex>

#include "platform/win/Diagnostics.h"

namespace {

constexpr const char* kLibraryName = "libcurl.so.4";

// The target's own type drives the cast, so each name must be paired with the field declared from
// the same curl function.
template <typename T>
bool Bind(void* handle, const char* name, T& target) {
    target = reinterpret_cast<T>(::dlsym(handle, name));
    return target != nullptr;
}

std::unique_ptr<CurlApi> LoadApi() {
    // RTLD_NOW makes unresolved symbols fail here and not in a later call; RTLD_LOCAL keeps curl's
    // symbols from serving libraries loaded afterwards.
    void* handle = ::dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return nullptr;
    auto api = std::make_unique<CurlApi>();
    decltype(&curl_global_init) globalInit = nullptr;
    // The chain stops at the first missing name. Global init is called below only if every name
    // was found, so its pointer is not null there.
    const bool bound =
        Bind(handle, "curl_global_init", globalInit) && Bind(handle, "curl_easy_init", api->easyInit) &&
        Bind(handle, "curl_easy_setopt", api->easySetOption) && Bind(handle, "curl_easy_getinfo", api->easyGetInfo) &&
        Bind(handle, "curl_easy_cleanup", api->easyCleanup) && Bind(handle, "curl_multi_init", api->multiInit) &&
        Bind(handle, "curl_multi_add_handle", api->multiAdd) &&
        Bind(handle, "curl_multi_remove_handle", api->multiRemove) &&
        Bind(handle, "curl_multi_perform", api->multiPerform) && Bind(handle, "curl_multi_poll", api->multiPoll) &&
        Bind(handle, "curl_multi_wakeup", api->multiWakeup) &&
        Bind(handle, "curl_multi_info_read", api->multiInfoRead) &&
        Bind(handle, "curl_multi_cleanup", api->multiCleanup) && Bind(handle, "curl_slist_append", api->listAppend) &&
        Bind(handle, "curl_slist_free_all", api->listFree);
    // The library stays loaded: transfers made from it may still run.
    if (!bound || globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        return nullptr;
    return api;
}

}  // namespace

const CurlApi* GetCurlApi() {
    static std::once_flag once;
    static std::unique_ptr<CurlApi> api;
    std::call_once(once, [] {
        api = LoadApi();
        if (!api)
            OutputDebugStringA("HTTP is not available: the library libcurl.so.4 is missing or unusable (install libcurl4)\n");
    });
    return api.get();
}
