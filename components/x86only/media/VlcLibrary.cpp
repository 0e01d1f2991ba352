/*
 * Loads libvlc at run time and checks that the plug-in modules needed for sound or pictures are
 * present. The first request binds the library and fills one shared table of entry points, which
 * later requests reuse. The Ensure functions bind first, because the plug-in folder is normally
 * worked out from where the loaded library lies, and then search that folder for the group's
 * modules. One mutex guards the table, the bound flag and both path overrides; functions that
 * expect it to be held already must not take it again.
 */
#include "components/x86only/media/VlcLibrary.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>

#include "platform/dynlib/DeviceLibraries.h"
#include "platform/dynlib/MissingLibraryNotice.h"

namespace {

constexpr const char* kLibraryFile = "libvlc.so.5";

// Not recursive: a function that holds it calls PluginFolderUnlocked, since GetVlcPluginFolder
// would lock a second time.
std::mutex g_vlcLock;
std::string g_vlcPathOverride;
std::string g_pluginFolderOverride;
VlcApi g_vlcApi{};
bool g_vlcBound = false;

// In the order of VlcApi's fields.
std::vector<std::string> EntryPoints() {
    return {"libvlc_new", "libvlc_release", "libvlc_errmsg", "libvlc_media_new_location", "libvlc_media_new_path",
            "libvlc_media_add_option", "libvlc_media_release", "libvlc_media_player_new_from_media",
            "libvlc_media_player_release", "libvlc_media_player_play", "libvlc_media_player_set_pause",
            "libvlc_media_player_stop", "libvlc_media_player_get_state", "libvlc_media_player_get_position",
            "libvlc_media_player_next_frame", "libvlc_media_player_event_manager", "libvlc_event_attach",
            "libvlc_event_detach", "libvlc_audio_set_mute", "libvlc_video_set_callbacks", "libvlc_video_set_format",
            "libvlc_video_set_format_callbacks", "libvlc_video_get_size"};
}

std::string LibraryPath() {
    return g_vlcPathOverride.empty() ? std::string(kLibraryFile) : g_vlcPathOverride;
}

// Built on first use with the path valid at that moment. Later path changes have to go through
// SetFiles, as the static is not constructed again.
OptionalLibrary& VlcLoader() {
    static OptionalLibrary loader({{"Vlc", LibraryPath()}}, EntryPoints());
    return loader;
}

// Under g_vlcLock.
bool BindVlc(std::string& problem) {
    if (g_vlcBound)
        return true;
    OptionalLibrary& loader = VlcLoader();
    if (!loader.Bind()) {
        problem = loader.GetProblem();
        return false;
    }
    // Filled as a local first, so a failed match leaves the shared table as it was. The arguments
    // below must keep the order of the names in EntryPoints, because they are paired by position.
    VlcApi api{};
    if (!loader.TakeEntryPoints(api.newInstance, api.release, api.errmsg, api.mediaNewLocation, api.mediaNewPath,
                                api.mediaAddOption, api.mediaRelease, api.playerNewFromMedia, api.playerRelease,
                                api.play, api.setPause, api.stop, api.getState, api.getPosition, api.nextFrame,
                                api.eventManager, api.eventAttach, api.eventDetach, api.setMute,
                                api.videoSetCallbacks, api.videoSetFormat, api.videoSetFormatCallbacks,
                                api.videoGetSize)) {
        problem = "libvlc's entry points do not match its table";
        return false;
    }
    g_vlcApi = api;
    g_vlcBound = true;
    return true;
}

// An override wins even before the library is bound. Otherwise dladdr names the file that holds
// libvlc_new: for /usr/lib/libvlc.so.5 the result is /usr/lib/vlc/plugins. An empty result means
// the folder is unknown.
std::string PluginFolderUnlocked() {
    if (!g_pluginFolderOverride.empty())
        return g_pluginFolderOverride;
    if (!g_vlcBound)
        return {};
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(g_vlcApi.newInstance), &info) == 0 || info.dli_fname == nullptr)
        return {};
    return (std::filesystem::path(info.dli_fname).parent_path() / "vlc" / "plugins").string();
}

struct GroupCheck {
    VlcGroup group;
    MissingLibraryNotice notice;
};

GroupCheck g_audioCheck{VlcGroup::Audio,
                        {19213,
                         "Media playback into audio streams needs libvlc.so.5 with its stream output modules "
                         "(Debian packages libvlc5 and vlc-plugin-base).\n%s."}};
GroupCheck g_videoCheck{VlcGroup::Video,
                        {19214,
                         "Media playback into images needs libvlc.so.5 with its decoder, scaler and memory video "
                         "output modules (Debian packages libvlc5 and vlc-plugin-base).\n%s."}};

// The problem in plain words, empty when the group can play.
std::string FindProblem(VlcGroup group) {
    std::string folder;
    {
        // The lock covers only binding and the folder lookup; the search through the folder runs
        // without it, so other callers need not wait for the disk.
        std::lock_guard lock(g_vlcLock);
        std::string problem;
        if (!BindVlc(problem))
            return problem;
        folder = PluginFolderUnlocked();
    }
    const std::vector<std::string> missing = MissingVlcModules(folder, group);
    if (missing.empty())
        return {};
    std::string names;
    for (const std::string& name : missing)
        names += (names.empty() ? "" : ", ") + name;
    return "The libvlc plug-in folder " + folder + " lacks the modules " + names;
}

// Checks afresh on every call and keeps no result, so modules installed while the program runs are
// found the next time. The return value does not depend on whether a message was asked for.
bool Ensure(GroupCheck& check, bool showMessage, bool onlyOnce) {
    const std::string problem = FindProblem(check.group);
    if (problem.empty())
        return true;
    if (showMessage)
        TellLibraryMissing(check.notice, problem, onlyOnce);
    return false;
}

}  // namespace

// Binds on demand and returns null on failure; as the bound flag then stays false, the next call
// tries again. The pointer leads to the shared table itself, not to a copy.
const VlcApi* GetVlcApi() {
    std::lock_guard lock(g_vlcLock);
    std::string problem;
    return BindVlc(problem) ? &g_vlcApi : nullptr;
}

const std::vector<std::string>& VlcModulesOf(VlcGroup group) {
    static const std::vector<std::string> kAudio{"smem", "transcode"};
    static const std::vector<std::string> kVideo{"avcodec", "swscale", "vmem"};
    return group == VlcGroup::Audio ? kAudio : kVideo;
}

std::vector<std::string> MissingVlcModules(const std::string& pluginFolder, VlcGroup group) {
    // Module files are lib<name>_plugin.so, with stream outputs as
    // libstream_out_<name>_plugin.so, one folder below the plug-in folder.
    std::vector<std::string> missing;
    for (const std::string& name : VlcModulesOf(group)) {
        // Either file name counts. For smem these are libsmem_plugin.so and
        // libstream_out_smem_plugin.so.
        const std::string files[] = {"lib" + name + "_plugin.so", "libstream_out_" + name + "_plugin.so"};
        bool found = false;
        std::error_code error;
        // The error code keeps the iterator from throwing. A folder that is empty, absent or
        // unreadable ends the loop at once, and the module is reported missing.
        for (std::filesystem::recursive_directory_iterator it(pluginFolder, error), end; !found && !error && it != end;
             it.increment(error)) {
            // Depth 0 is the plug-in folder's own entries and depth 1 those of its direct
            // subfolders. Anything deeper is neither compared nor entered.
            if (it.depth() > 1) {
                it.disable_recursion_pending();
                continue;
            }
            const std::string file = it->path().filename().string();
            found = file == files[0] || file == files[1];
        }
        if (!found)
            missing.push_back(name);
    }
    return missing;
}

std::string GetVlcPluginFolder() {
    std::lock_guard lock(g_vlcLock);
    return PluginFolderUnlocked();
}

// The extra arguments follow the fixed ones, in the order given.
std::vector<std::string> VlcInstanceArguments(const std::vector<std::string>& extra) {
    std::vector<std::string> arguments{"-I", "dummy", "--ignore-config", "--no-xlib"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
}

libvlc_instance_t* NewVlcInstance(const VlcApi& api, const std::vector<std::string>& extra) {
    const std::vector<std::string> arguments = VlcInstanceArguments(extra);
    // These pointers borrow the text of the strings in arguments, which must stay alive and
    // unchanged until newInstance returns.
    std::vector<const char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    return api.newInstance(static_cast<int>(argv.size()), argv.data());
}

libvlc_media_t* NewVlcMedia(const VlcApi& api, libvlc_instance_t* instance, const std::string& location) {
    if (location.find("://") != std::string::npos)
        return api.mediaNewLocation(instance, location.c_str());
    return api.mediaNewPath(instance, location.c_str());
}

// Clearing the bound flag makes the next request bind again and refill the table. An empty path
// goes back to the default library name. The override must be stored before LibraryPath is called,
// since that reads it.
void SetVlcLibraryPath(const std::string& path) {
    std::lock_guard lock(g_vlcLock);
    g_vlcPathOverride = path;
    g_vlcBound = false;
    VlcLoader().SetFiles({{"Vlc", LibraryPath()}});
}

// Needs no new binding, because the override is looked at each time the folder is asked for. An
// empty text returns to the folder derived from the library.
void SetVlcPluginFolderOverride(const std::string& folder) {
    std::lock_guard lock(g_vlcLock);
    g_pluginFolderOverride = folder;
}

bool EnsureVlcAudioDlls(bool showMessage, bool onlyOnce) {
    return Ensure(g_audioCheck, showMessage, onlyOnce);
}

bool EnsureVlcVideoDlls(bool showMessage, bool onlyOnce) {
    return Ensure(g_videoCheck, showMessage, onlyOnce);
}
