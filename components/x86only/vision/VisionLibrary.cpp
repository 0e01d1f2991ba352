#include "components/x86only/vision/VisionLibrary.h"

#include <atomic>
#include <mutex>

#include "base/Folders.h"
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
                                   "tkv_colour_blobs", "tkv_motion_create", "tkv_motion_destroy", "tkv_motion_update", "tkv_motion_regions", "tkv_tracker_create", "tkv_tracker_destroy", "tkv_tracker_start", "tkv_tracker_track", "tkv_cascade_load", "tkv_cascade_destroy", "tkv_cascade_detect", "tkv_capture_open", "tkv_capture_close", "tkv_capture_set", "tkv_capture_read", "tkv_flip_horizontal", "tkv_writer_open", "tkv_writer_close", "tkv_writer_write"});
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
    // Each entry in the order of the names above, typed by the field it fills.
    VisionApi api{};
    api.version = loader.EntryPoint<decltype(api.version)>(0);
    api.lastError = loader.EntryPoint<decltype(api.lastError)>(1);
    api.grey = loader.EntryPoint<decltype(api.grey)>(2);
    api.canny = loader.EntryPoint<decltype(api.canny)>(3);
    api.gaussian = loader.EntryPoint<decltype(api.gaussian)>(4);
    api.colourBlobs = loader.EntryPoint<decltype(api.colourBlobs)>(5);
    api.motionCreate = loader.EntryPoint<decltype(api.motionCreate)>(6);
    api.motionDestroy = loader.EntryPoint<decltype(api.motionDestroy)>(7);
    api.motionUpdate = loader.EntryPoint<decltype(api.motionUpdate)>(8);
    api.motionRegions = loader.EntryPoint<decltype(api.motionRegions)>(9);
    api.trackerCreate = loader.EntryPoint<decltype(api.trackerCreate)>(10);
    api.trackerDestroy = loader.EntryPoint<decltype(api.trackerDestroy)>(11);
    api.trackerStart = loader.EntryPoint<decltype(api.trackerStart)>(12);
    api.trackerTrack = loader.EntryPoint<decltype(api.trackerTrack)>(13);
    api.cascadeLoad = loader.EntryPoint<decltype(api.cascadeLoad)>(14);
    api.cascadeDestroy = loader.EntryPoint<decltype(api.cascadeDestroy)>(15);
    api.cascadeDetect = loader.EntryPoint<decltype(api.cascadeDetect)>(16);
    api.captureOpen = loader.EntryPoint<decltype(api.captureOpen)>(17);
    api.captureClose = loader.EntryPoint<decltype(api.captureClose)>(18);
    api.captureSet = loader.EntryPoint<decltype(api.captureSet)>(19);
    api.captureRead = loader.EntryPoint<decltype(api.captureRead)>(20);
    api.flipHorizontal = loader.EntryPoint<decltype(api.flipHorizontal)>(21);
    api.writerOpen = loader.EntryPoint<decltype(api.writerOpen)>(22);
    api.writerClose = loader.EntryPoint<decltype(api.writerClose)>(23);
    api.writerWrite = loader.EntryPoint<decltype(api.writerWrite)>(24);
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
