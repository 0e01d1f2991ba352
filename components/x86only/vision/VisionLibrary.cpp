/*
 * Opens the bridge library on demand, checks it and publishes its functions as one process-wide
 * table. GetVisionApi and EnsureOpenCVDlls both go through Bind, which loads the file, takes the
 * entry points and compares the interface version; once it has succeeded, later calls return at
 * once. The mutex g_lock guards the path, the loader and the table, and has to be held before the
 * helpers here are called.
 */
#include "components/x86only/vision/VisionLibrary.h"

#include <mutex>

#include "base/Folders.h"
#include "platform/dynlib/DeviceLibraries.h"
#include "platform/dynlib/MissingLibraryNotice.h"

namespace {

constexpr const char* kBridgeFile = "libtessark-vision.so";
MissingLibraryNotice g_notice{
    19210,
    "The image components need OpenCV 4.6 (Debian packages libopencv-core406, libopencv-imgproc406, "
    "libopencv-video406, libopencv-objdetect406, libopencv-videoio406 and libopencv-contrib406) and the "
    "bridge libtessark-vision.so beside the plug-in.\n%s."};

std::mutex g_lock;
std::string g_pathOverride;

std::string BridgePath() {
    if (!g_pathOverride.empty())
        return g_pathOverride;
    const CString folder = GetPluginFolder();
    return folder.IsEmpty() ? std::string(kBridgeFile) : std::string(folder.GetString()) + "/" + kBridgeFile;
}

OptionalLibrary& Loader() {
    // The loader is built on the first call and takes the path of that moment, so a later path
    // change has to go through SetFiles. A new function needs the same position in this list and
    // in the arguments of TakeEntryPoints, or pointers land in the wrong members.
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
    // In the order of the names above.
    VisionApi api{};
    if (!loader.TakeEntryPoints(api.version, api.lastError, api.grey, api.canny, api.gaussian, api.colourBlobs,
                                api.motionCreate, api.motionDestroy, api.motionUpdate, api.motionRegions,
                                api.trackerCreate, api.trackerDestroy, api.trackerStart, api.trackerTrack,
                                api.cascadeLoad, api.cascadeDestroy, api.cascadeDetect, api.captureOpen,
                                api.captureClose, api.captureSet, api.captureRead, api.flipHorizontal,
                                api.writerOpen, api.writerClose, api.writerWrite)) {
        problem = "the vision bridge's entry points do not match its table";
        return false;
    }
    if (api.version() != TKV_INTERFACE_VERSION) {
        problem = loader.GetFiles().front().fileName + " speaks another interface version";
        return false;
    }
    // The table is filled in a local first and copied after the version matches, so a bridge
    // refused above leaves g_api as it was.
    g_api = api;
    g_bound = true;
    return true;
}

}  // namespace

std::string DescribeMissingVisionLibrary(const std::string& loaderProblem) {
    // The system loader reports a missing dependency as "(NAME: cannot open shared object file ...".
    const size_t start = loaderProblem.find("(libopencv_");
    if (start != std::string::npos) {
        // For "(libopencv_core.so.406: cannot open" start is 0 and the colon is at 22, so
        // substr(1, 21) gives "libopencv_core.so.406" without the parenthesis.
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
    // Clearing g_bound makes the next Bind load again. It refills g_api in place, so pointers
    // handed out earlier by GetVisionApi then see the new functions.
    g_bound = false;
    Loader().SetFiles({{"TessarkVision", BridgePath()}});
}

bool EnsureOpenCVDlls(bool showMessage, bool onlyOnce) {
    std::string problem;
    {
        // The inner scope releases g_lock before the notice, so other threads can bind while the
        // user is being told.
        std::lock_guard lock(g_lock);
        if (Bind(problem))
            return true;
    }
    if (showMessage)
        TellLibraryMissing(g_notice, problem, onlyOnce);
    return false;
}
