#include "tools/tessark-host/Editor.h"
std::unique_ptr<EditorSession> MakeEditorSession(PluginHost&, const HostOptions&) { throw EditorError("not yet"); }
