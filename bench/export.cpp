// Cost of exporting: a plug-in export of a module of 500 components (header,
// tree and archive written to a file), and the start-up of an exported
// application up to its first played blocks and its exit (a process run of
// `--render-wav` with 10 ms of sound).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "catalogue/CreationTable.h"
#include "core/InstCustom.h"
#include "engine/Folders.h"
#include "engine/Preferences.h"
#include "engine/RunMode.h"
#include "engine/Synth.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "platform/win/WindowBackend.h"
#include "stream/InstOptionSelector.h"

namespace fs = std::filesystem;

namespace {

constexpr short kSineId = 33;
constexpr short kAsioOutputId = 160;

// A private folder with an install folder whose templates are /bin/true
// (the plug-in export) or the built application template; removed at the end.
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
        const fs::path runtime = ApplicationTemplate();
        if (!runtime.empty())
            fs::copy_file(runtime, install / "apprt64");
        OverrideInstallFolder(install.string().c_str());
        SetWindowBackend(&m_backend);
        RunMode.store(0);
        RegisterAllCreators();
        m_root = new CInstCustom(0, &m_engine, m_engine.GetTopModule(), 10, 10);
        m_engine.GetTopModule()->GetContents().AddInst(m_root);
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
        CInst* component = CreateInstById(id, &m_engine, m_root, x, y);
        if (component != nullptr)
            m_root->GetContents().AddInst(component);
        return component;
    }

    // The template beside the benchmark's build: PROJECT_BINARY_DIR/apprt64.
    static fs::path ApplicationTemplate() {
        std::error_code error;
        const fs::path self = fs::read_symlink("/proc/self/exe", error);
        if (error)
            return {};
        const fs::path candidate = self.parent_path().parent_path() / "apprt64";
        return fs::exists(candidate) ? candidate : fs::path();
    }

private:
    HeadlessWindowBackend m_backend;
    fs::path m_folder;
    CSynth m_engine;
    CInstCustom* m_root = nullptr;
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

// An ASIO output with two channels, its stored record read as a load does.
void AddAsioOutput(ExportRig& rig) {
    CInst* output = rig.Add(kAsioOutputId, 40, 2);
    if (output == nullptr)
        return;
    CMemFile record;
    {
        CArchive ar(&record, CArchive::store);
        ar << 12.0f << 8.0f << int32_t{-1} << int32_t{2};
    }
    record.SeekToBegin();
    CArchive ar(&record, CArchive::load);
    output->LoadBinData(ar, rig.Engine().m_formatVersion);
    static_cast<CInstOptionSelector*>(output)->SetOptionSelected(0);
}

void ApplicationStartup(benchmark::State& state) {
    ExportRig rig;
    if (!rig.Ready() || ExportRig::ApplicationTemplate().empty()) {
        state.SkipWithError("the application template is not built");
        return;
    }
    AddAsioOutput(rig);
    ExeExportTarget options;
    options.m_name = "Bench App";
    options.m_applyUpxCompression = false;
    const fs::path application = rig.Folder() / "out" / "Bench App";
    if (!rig.Root().ExportApplication(application.string().c_str(), options, true)) {
        state.SkipWithError("the export failed");
        return;
    }
    const std::string command = "TESSARK_WINDOW_BACKEND=headless '" + application.string() + "' --render-wav '" +
                                (rig.Folder() / "out.wav").string() + "' --seconds 0.01 > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("the application failed");
            return;
        }
    }
}
BENCHMARK(ApplicationStartup)->Unit(benchmark::kMillisecond);

}  // namespace
