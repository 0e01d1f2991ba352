// Cost of exporting: a plug-in export of a module of 500 components (header,
// tree and archive written to a file).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "catalogue/CreationTable.h"
#include "core/InstCustom.h"
#include "engine/Folders.h"
#include "engine/Preferences.h"
#include "engine/RunMode.h"
#include "engine/Synth.h"
#include "platform/win/WindowBackend.h"

namespace fs = std::filesystem;

namespace {

constexpr short kSineId = 33;

// A private folder with an install folder whose plug-in template is
// /bin/true; removed at the end.
class ExportRig {
public:
    ExportRig() {
        std::string pattern = (fs::temp_directory_path() / "tk-bench-export-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            return;
        m_folder = pattern;
        const fs::path install = m_folder / "install";
        fs::create_directories(install);
        fs::copy_file("/bin/true", install / "plugrt64.so");
        OverrideInstallFolder(install.string().c_str());
        SetWindowBackend(&m_backend);
        RunMode.store(0);
        RegisterAllCreators();
        m_root = std::make_unique<CInstCustom>(0, &m_engine, m_engine.GetTopModule(), 10, 10);
    }
    ~ExportRig() {
        SetWindowBackend(nullptr);
        std::error_code ignored;
        if (!m_folder.empty())
            fs::remove_all(m_folder, ignored);
    }

    bool Ready() const { return !m_folder.empty(); }
    CInstCustom& Root() { return *m_root; }
    CSynth& Engine() { return m_engine; }
    fs::path Folder() const { return m_folder; }

    CInst* Add(short id, short x, short y) {
        CInst* component = CreateInstById(id, &m_engine, m_root.get(), x, y);
        if (component != nullptr)
            m_root->GetContents().AddInst(component);
        return component;
    }

private:
    HeadlessWindowBackend m_backend;
    fs::path m_folder;
    CSynth m_engine;
    std::unique_ptr<CInstCustom> m_root;
};

void PluginExport500(benchmark::State& state) {
    ExportRig rig;
    if (!rig.Ready()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    for (int i = 0; i < 500; ++i)
        rig.Add(kSineId, static_cast<short>(2 + 6 * (i % 25)), static_cast<short>(2 + 8 * (i / 25)));
    VstExportSettings settings;
    settings.m_kind = 1;
    settings.m_pluginId = "TkBe";
    settings.m_pluginName = "Bench";
    settings.m_vendorName = "Tessark";
    settings.m_pluginsFolder = (rig.Folder() / "out").string().c_str();
    settings.m_export = true;
    const CString target = settings.GetOutputPath("");
    for (auto _ : state) {
        if (!rig.Root().ExportPlugin(target, settings, true)) {
            state.SkipWithError("the export failed");
            return;
        }
    }
}
BENCHMARK(PluginExport500)->Unit(benchmark::kMillisecond);

}  // namespace
