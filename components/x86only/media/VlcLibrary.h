// libvlc 3 (libvlc.so.5), opened on first use and never linked. The entry
// point types come from the library's own header. A presence check passes
// when the library binds and its plug-in folder holds the modules its group
// needs, so a missing plug-in package is named too.
#pragma once

#include <string>
#include <vector>

#include <vlc/vlc.h>

struct VlcApi {
    decltype(&libvlc_new) newInstance;
    decltype(&libvlc_release) release;
    decltype(&libvlc_errmsg) errmsg;
    decltype(&libvlc_media_new_location) mediaNewLocation;
    decltype(&libvlc_media_new_path) mediaNewPath;
    decltype(&libvlc_media_add_option) mediaAddOption;
    decltype(&libvlc_media_release) mediaRelease;
    decltype(&libvlc_media_player_new_from_media) playerNewFromMedia;
    decltype(&libvlc_media_player_release) playerRelease;
    decltype(&libvlc_media_player_play) play;
    decltype(&libvlc_media_player_set_pause) setPause;
    decltype(&libvlc_media_player_stop) stop;
    decltype(&libvlc_media_player_get_state) getState;
    decltype(&libvlc_media_player_get_position) getPosition;
    decltype(&libvlc_media_player_next_frame) nextFrame;
    decltype(&libvlc_media_player_event_manager) eventManager;
    decltype(&libvlc_event_attach) eventAttach;
    decltype(&libvlc_event_detach) eventDetach;
    decltype(&libvlc_audio_set_mute) setMute;
    decltype(&libvlc_video_set_callbacks) videoSetCallbacks;
    decltype(&libvlc_video_set_format) videoSetFormat;
    decltype(&libvlc_video_set_format_callbacks) videoSetFormatCallbacks;
    decltype(&libvlc_video_get_size) videoGetSize;
};

enum class VlcGroup { Audio,
                      Video };

// The bound interface, or null when libvlc is missing. Tries again at every
// call until bound.
const VlcApi* GetVlcApi();

// The plug-in modules a group needs ("smem", "transcode"; "avcodec",
// "swscale", "vmem").
const std::vector<std::string>& VlcModulesOf(VlcGroup group);
// Those of the group without a module file in the folder (searched two levels deep).
std::vector<std::string> MissingVlcModules(const std::string& pluginFolder, VlcGroup group);
// The folder libvlc loads its plug-ins from: "vlc/plugins" beside the bound
// library; empty while unbound.
std::string GetVlcPluginFolder();

// The arguments of every instance: no interface, no configuration file, no
// X calls, and no plug-in path (the library finds its own modules).
std::vector<std::string> VlcInstanceArguments(const std::vector<std::string>& extra = {});
// A new instance with those arguments, or null.
libvlc_instance_t* NewVlcInstance(const VlcApi& api, const std::vector<std::string>& extra = {});

// A media for a location: an address with a scheme ("file://", "http://")
// as it is, anything else as a file path. Null when libvlc refuses it.
libvlc_media_t* NewVlcMedia(const VlcApi& api, libvlc_instance_t* instance, const std::string& location);

// Tests: open libvlc from that path and look for modules in that folder from
// now on; empty returns to the defaults. Forgets the binding.
void SetVlcLibraryPath(const std::string& path);
void SetVlcPluginFolderOverride(const std::string& folder);
