// tessark-render FILE --out PNG [--run-mode 0|2] [--zoom Z] [--size WxH]:
// loads a plug-in's schematic stream, or a packed plug-in, builds its engine
// in the run mode, paints a schematic window on the headless window backend
// and writes the window's surface as PNG. In run mode 2 the window is sized
// and placed as the plug-in's editor does; in run mode 0 it shows the
// schematic's root sheet from its corner at --size (400 x 300).
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/RunMode.h"
#include "catalogue/CreationTable.h"
#include "core/InstCustom.h"
#include "editor/SchematicWnd.h"
#include "engine/Synth.h"
#include "package/AppendedArchive.h"
#include "package/PluginHeader.h"
#include "platform/crt/Crt.h"
#include "platform/mfc/File.h"
#include "platform/win/RunLoop.h"
#include "platform/win/UserFile.h"
#include "platform/win/WindowBackend.h"
#include "plugin/VstEditor.h"
#include "plugin/VstSynth.h"
#include "presets/InstPresetManager.h"
#include "tools/common/SchematicFileKinds.h"
#include "tools/common/ToolMain.h"
#include "tools/common/ToolOptions.h"

namespace {

const ToolDescription Tool{"tessark-render",
                           "usage: tessark-render FILE --out PNG [--run-mode 0|2] [--zoom Z] [--size WxH]\n"
                           "  FILE: a plug-in's schematic stream, or a plug-in with one appended\n"};

// Any parent id will do on the headless backend.
constexpr NativeWindowId kRenderHost = 0x7e570001;

struct Options {
    std::string file;
    std::string out;
    int runMode = 2;
    float zoom = 0.0f;
    int width = 400;
    int height = 300;
};

Options ParseOptions(const std::vector<std::string>& arguments) {
    Options options;
    OptionReader reader(arguments);
    while (reader.Next()) {
        if (reader.Is("--out")) {
            options.out = reader.Value();
        } else if (reader.Is("--run-mode")) {
            const std::string& mode = reader.Value();
            if (mode != "0" && mode != "2") throw ToolUsageError("--run-mode is 0 or 2");
            options.runMode = mode[0] - '0';
        } else if (reader.Is("--zoom")) {
            options.zoom = static_cast<float>(ParseNumberOption(
                reader.Value(), [](double zoom) { return zoom > 0.0 && zoom <= 64.0; },
                "--zoom takes a number above 0, at most 64"));
        } else if (reader.Is("--size")) {
            ParseSizeOption(reader.Value(), options.width, options.height);
        } else {
            reader.TakeFile(options.file);
        }
    }
    if (options.file.empty() || options.out.empty()) throw ToolUsageError("FILE and --out are needed");
    return options;
}

// A plug-in, a plug-in stream or a schematic file as the plug-in reads it.
std::unique_ptr<CMemFile> OpenStream(const std::string& path, std::vector<uint8_t>& bytes) {
    try {
        bytes = ToPluginStream(ReadSchematicFileBytes(path), std::filesystem::path(path).stem().string());
    } catch (const UserFileError&) {
        throw;
    } catch (const std::exception& error) {
        throw ToolFailure(1, path + ": does not load: " + error.what());
    }
    return std::make_unique<CMemFile>(bytes.data(), static_cast<UINT>(bytes.size()));
}

std::vector<uint8_t> Render(const Options& options, PluginHeaderLoad& load) {
    CSynth* engine = load.engine.get();
    CInstCustom* root = engine->GetRootModule();
    const float zoom = options.zoom > 0 ? options.zoom : load.header.zoom;
    std::unique_ptr<VstEditor> editor;
    std::unique_ptr<CSchematicWnd> ownWindow;
    CSchematicWnd* window = nullptr;
    if (options.runMode == 2) {
        editor = std::make_unique<VstEditor>(nullptr, engine, root, zoom);
        editor->open(reinterpret_cast<void*>(kRenderHost));
        window = editor->GetSchematicWindow();
    } else {
        ownWindow = std::make_unique<CSchematicWnd>();
        if (ownWindow->CreateEx(0, "Window name", CSchematicWnd::kChildVisibleStyle, 0, 0, options.width,
                                options.height, kRenderHost)) {
            window = ownWindow.get();
            root->m_zoom = zoom;
            root->m_viewX = 0;
            root->m_viewY = 0;
            engine->m_viewedModule = root;
            window->BindEngine(engine);
            engine->m_schematicWindow = window;
            window->Repaint();
        }
    }
    std::vector<uint8_t> png;
    if (window == nullptr || window->Window().Surface() == nullptr)
        throw ToolFailure(1, "the window has no pixels (an empty or oversized front panel)");
    window->OnPaint();
    if (!window->Window().Surface()->SavePng(png)) throw ToolFailure(1, "the picture could not be encoded as PNG");
    engine->m_schematicWindow = nullptr;
    editor.reset();
    ownWindow.reset();
    return png;
}

int Run(const std::vector<std::string>& arguments) {
    const Options options = ParseOptions(arguments);
    RunMode.store(options.runMode);
    RegisterAllCreators();
    HeadlessWindowBackend backend;
    SetWindowBackend(&backend);
    std::vector<uint8_t> png;
    std::string failure;
    // The engine, its window and its painting belong to the GUI thread.
    GuiRunLoop().Invoke([&] {
        try {
            std::vector<uint8_t> bytes;
            std::unique_ptr<CMemFile> stream = OpenStream(options.file, bytes);
            PluginHeaderLoad load = ReadPluginStream(*stream, PluginStartup{});
            if (options.runMode == 2) {
                // As the plug-in opens: presets send their values to what
                // draws them before the editor paints.
                auto* manager = dynamic_cast<CInstPresetManager*>(load.presetManager);
                FinishPluginEngine(*load.engine, manager);
                SelectPluginProgram(*load.engine, load.engine->GetRootModule(), manager, load.header.programs, 0);
            }
            png = Render(options, load);
        } catch (const ToolFailure&) {
            throw;
        } catch (const UserFileError&) {
            throw;
        } catch (const std::exception& error) {
            failure = error.what();
        }
    });
    SetWindowBackend(nullptr);
    StopGuiRunLoop();
    if (!failure.empty()) throw ToolFailure(1, options.file + ": does not load: " + failure);
    WriteUserFile(options.out, png);
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return RunTool(Tool, argc, argv, Run); }
