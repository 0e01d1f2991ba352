#include "components/x86only/vision/VisionLibrary.h"

#include <atomic>
#include <mutex>

#include "engine/Folders.h"
#include "platform/dynlib/DeviceLibraries.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/StringTable.h"

namespace {

constexpr const char* kBridgeFile = "libtessark-vision.so";
constexpr UINT kMessageId = 19210;
constexpr const char* kMessageText =
    "The image components need OpenCV 4.6 (Debian packages libopencv-core406, libopencv-imgproc406, "
    "libopencv-video406, libopencv-objdetect406, libopencv-videoio406 and libopencv-contrib406) and the "
    "bridge libtessark-vision.so beside the plug-in.\n%s.";

std::mutex g_lock;
std::string g_pathOverride;
std::atomic<bool> g_told{false};

std::string BridgePath() {
    if (!g_pathOverride.empty())
        return g_pathOverride;
    const CString folder = GetPluginFolder();
    return folder.IsEmpty() ? std::string(kBridgeFile) : std::string(folder.GetString()) + "/" + kBridgeFile;
}

OptionalLibrary& Loader() {
    static OptionalLibrary loader({{"TessarkVision", BridgePath()}},
                                  {"tkv_version", "tkv_last_error", "tkv_grey", "tkv_canny", "tkv_gaussian",
                                   "tkv_colour_blobs"});
    return loader;
}

VisionApi g_api{};
bool g_bound = false;

// Binds under g_lock; the problem text when it fails.
bool Bind(std::string& problem) {
    if (g_bound)
        return true;
    OptionalLibrary& loader = Loader();
    if (!loader.Bind()) {
        problem = DescribeMissingVisionLibrary(loader.GetProblem());
        return false;
    }
    VisionApi api{loader.EntryPoint<int (*)()>(0),
                  loader.EntryPoint<const char* (*)()>(1),
                  loader.EntryPoint<int (*)(const TkvImage*, TkvImage*)>(2),
                  loader.EntryPoint<int (*)(const TkvImage*, TkvImage*, double, double, int)>(3),
                  loader.EntryPoint<int (*)(const TkvImage*, TkvImage*, int, int, double, double)>(4),
                  loader.EntryPoint<int (*)(const TkvImage*, TkvImage*, const double*, const double*, int, TkvBlobs*)>(5)};
    if (api.version() != TKV_INTERFACE_VERSION) {
        problem = loader.GetFiles().front().fileName + " speaks another interface version";
        return false;
    }
    g_api = api;
    g_bound = true;
    return true;
}

}  // namespace

std::string DescribeMissingVisionLibrary(const std::string& loaderProblem) {
    // The system loader reports a missing dependency as "(NAME: cannot open shared object file ...".
    const size_t start = loaderProblem.find("(libopencv_");
    if (start != std::string::npos) {
        const size_t end = loaderProblem.find(':', start);
        if (end != std::string::npos)
            return "The OpenCV library " + loaderProblem.substr(start + 1, end - start - 1) + " is missing (" +
                   loaderProblem + ")";
    }
    return loaderProblem;
}

const VisionApi* GetVisionApi() {
    std::lock_guard lock(g_lock);
    std::string problem;
    return Bind(problem) ? &g_api : nullptr;
}

void SetVisionLibraryPath(const std::string& path) {
    std::lock_guard lock(g_lock);
    g_pathOverride = path;
    g_bound = false;
    Loader().SetFiles({{"TessarkVision", BridgePath()}});
}

bool EnsureOpenCVDlls(bool showMessage, bool onlyOnce) {
    std::string problem;
    {
        std::lock_guard lock(g_lock);
        if (Bind(problem))
            return true;
    }
    if (!showMessage)
        return false;
    if (onlyOnce && g_told.exchange(true))
        return false;
    g_told.store(true);
    if (LoadResourceString(kMessageId).IsEmpty())
        SetResourceString(kMessageId, kMessageText);
    CString text = LoadResourceString(kMessageId);
    text.Replace("%s", CString(std::string_view(problem)).GetString());
    ShowMessageBox(text.GetString(), "", MB_OK | MB_ICONWARNING);
    return false;
}
