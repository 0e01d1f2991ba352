// Cost of exporting: a plug-in export of a module of 500 components (header,
// tree and archive written to a file), and the start-up of the application
// exported from it (loaded, its window opened, one block played, ended).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/Folders.h"
#include "base/Preferences.h"
#include "base/RunMode.h"
#include "catalogue/CreationTable.h"
#include "core/InstCustom.h"
#include "engine/Synth.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "platform/win/WindowBackend.h"
#include "stream/InstOptionSelector.h"

// Times a plug-in export and the start of an exported application, both on a module of 500 sines
// built by a shared rig. The rig makes a temporary install folder, points the process-wide install
// folder and window backend at its own, and owns the engine and the module. A benchmark checks
// that the rig is ready, fills the module and exports into the rig's folder. The plug-in case
// times the export itself; the application case exports once and times a child process from spawn
// to exit.
extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr short kSineId = 33;
constexpr short kAsioOutId = 160;

// A private folder with an install folder whose plug-in template is
// /bin/true; removed at the end.
class ExportRig {
public:
    // When no folder can be made this returns early with m_root still null, so Ready has to be
    // checked before Root or Add is used.
    ExportRig() {
        // mkdtemp overwrites the six X's in this string, which then holds the real path.
        std::string pattern = (fs::temp_directory_path() / "tk-bench-export-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            return;
        m_folder = pattern;
        const fs::path install = m_folder / "install";
        fs::create_directories(install);
        fs::copy_file("/bin/true", install / "plugrt64.so");
        // The application template lies beside the bench programs' folder.
        std::error_code error;
        // From /build/bench/program the two parent steps lead to /build/apprt64. When that file is
        // missing, only the start-up benchmark is skipped.
        const fs::path self = fs::read_symlink("/proc/self/exe", error);
        if (!error && fs::exists(self.parent_path().parent_path() / "apprt64"))
            fs::copy_file(self.parent_path().parent_path() / "apprt64", install / "apprt64");
        OverrideInstallFolder(install.string().c_str());
        SetWindowBackend(&m_backend);
        RunMode.store(0);
        RegisterAllCreators();
        m_root = std::make_unique<CInstCustom>(0, &m_engine, m_engine.GetTopModule(), 10, 10);
    }
    ~ExportRig() {
        SetWindowBackend(nullptr);
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ignored;
        if (!m_folder.empty())
            fs::remove_all(m_folder, ignored);
    }

    bool Ready() const { return !m_folder.empty(); }
    bool HasApplicationTemplate() const { return fs::exists(m_folder / "install" / "apprt64"); }
    CInstCustom& Root() { return *m_root; }
    CSynth& Engine() { return m_engine; }
    fs::path Folder() const { return m_folder; }

    CInst* Add(short id, short x, short y) {
        CInst* component = CreateInstById(id, &m_engine, m_root.get(), x, y);
        if (component != nullptr)
            m_root->GetContents().AddInst(component);
        return component;
    }

    void AddSines(int count) {
        // Fills rows of 25: component 499 lands in column 24 of row 19, at (146, 154).
        for (int i = 0; i < count; ++i)
            Add(kSineId, static_cast<short>(2 + 6 * (i % 25)), static_cast<short>(2 + 8 * (i / 25)));
    }

    // An ASIO output of two channels with the first driver chosen, as a
    // load makes it: the application plays on it.
    bool AddAsioOutput() {
        CInst* output = Add(kAsioOutId, 160, 2);
        if (output == nullptr)
            return false;
        CMemFile record;
        {
            // The end of this scope destroys the archive, which flushes its buffer into the record
            // before it is read.
            CArchive ar(&record, CArchive::store);
            // The literal types fix the layout at four values of four bytes; 12.0 without the f
            // would be written as eight bytes.
            ar << 12.0f << 8.0f << int32_t{-1} << int32_t{2};
        }
        // Both archives use the file's one position, which stands at the end after writing.
        record.SeekToBegin();
        CArchive ar(&record, CArchive::load);
        output->LoadBinData(ar, m_engine.m_formatVersion);
        static_cast<CInstOptionSelector*>(output)->SetOptionSelected(0);
        return true;
    }

private:
    // Members are destroyed in reverse order: the module goes before the engine it was built on,
    // and the backend goes last.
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
    rig.AddSines(500);
    VstExportSettings settings;
    settings.m_kind = 1;
    settings.m_pluginId = "TkBe";
    settings.m_pluginName = "Bench";
    settings.m_vendorName = "Tessark";
    settings.m_pluginsFolder = (rig.Folder() / "out").string().c_str();
    settings.m_export = true;
    const CString target = settings.GetOutputPath("");
    // Each pass exports to the same path, so passes after the first meet the previous output.
    for (auto _ : state) {
        if (!rig.Root().ExportPlugin(target, settings, true)) {
            state.SkipWithError("the export failed");
            return;
        }
    }
}
BENCHMARK(PluginExport500)->Unit(benchmark::kMillisecond);

// The exit status of the program run with the arguments, headless; -1 when
// it could not be started.
int RunHeadless(const std::vector<std::string>& arguments) {
    // Set here and filtered out of the inherited variables, so that the child sees exactly one
    // value for it.
    std::vector<std::string> environment{"TESSARK_WINDOW_BACKEND=headless"};
    for (char** variable = environ; *variable != nullptr; ++variable)
        if (!std::string(*variable).starts_with("TESSARK_WINDOW_BACKEND="))
            environment.emplace_back(*variable);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // Gathered only once environment is complete, since a later push_back could move the strings
    // and leave these pointers dangling.
    std::vector<char*> envp;
    for (std::string& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    // Its window line would mix into the benchmark's report.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    // posix_spawn does not search PATH, so argv[0] has to be a path to the program; a failure
    // comes back as an error number.
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    // Waiting also reaps the child. One ended by a signal gives -1 too, so a crash counts as a
    // failure.
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

void ApplicationStartUp500(benchmark::State& state) {
    ExportRig rig;
    if (!rig.Ready() || !rig.HasApplicationTemplate()) {
        state.SkipWithError("no application template beside the bench programs");
        return;
    }
    rig.AddSines(500);
    if (!rig.AddAsioOutput()) {
        state.SkipWithError("no ASIO output component");
        return;
    }
    ExeExportTarget options;
    options.m_name = "Bench";
    options.m_folder = (rig.Folder() / "out").string().c_str();
    options.m_export = true;
    options.m_applyUpxCompression = false;
    options.m_showLoadingScreen = false;
    const CString target = options.GetOutputPath("");
    if (!rig.Root().ExportApplication(target, options, true)) {
        state.SkipWithError("the export failed");
        return;
    }
    const std::string wav = (rig.Folder() / "start-up.wav").string();
    for (auto _ : state) {
        // The measured time covers spawning, loading, the short render and the exit; each run
        // writes to the same file.
        if (RunHeadless({target.GetString(), "--render-wav", wav, "--seconds", "0.005"}) != 0) {
            state.SkipWithError("the application did not run");
            return;
        }
    }
}
BENCHMARK(ApplicationStartUp500)->Unit(benchmark::kMillisecond);

}  // namespace
