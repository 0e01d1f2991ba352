#include "tools/tessark-host/Editor.h"

// Built without X11: the editor cannot be shown.
std::unique_ptr<EditorSession> MakeEditorSession(PluginHost&, const HostOptions&) {
    throw EditorError("this build has no X11 support");
}
