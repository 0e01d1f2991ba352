// The plug-in export: the header against the independent writer, index
// paths in leave-out mode, the written file in a host, cancel, templates and
// the user libraries that go along.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "components/system/InstExternalDll.h"
#include "core/SchematicIO.h"
#include "editor/export/ExportSupport.h"
#include "package/AppendedArchive.h"
#include "base/Folders.h"
#include "package/PluginHeader.h"
#include "base/Preferences.h"
#include "base/RunMode.h"
#include "support/ProcessState.h"
#include "core/ZipStream.h"
#include "platform/mfc/Archive.h"
#include "platform/win/DialogWindows.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/FileSystem.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"
#include "support/TemporaryFolder.h"
#include "support/TemporaryHome.h"
#include "support/PluginRuntime.h"
#include "tools/plugrt64/PluginFixture.h"
#include "tools/tessark-host/HostToolRunner.h"

namespace fs = std::filesystem;

namespace {

// The exports run in this build's host: each build exports for its own architecture.
constexpr bool kOwnIs64 = kBuildArchitecture == 2;

// Gives the tests one set of export settings whose values they look for again in the header, the
// host's listing and the file name. Tests that only write a header pass "/x", as nothing is
// created there; the others pass a path inside their temporary folder.
VstExportSettings FixtureSettings(const std::string& folder) {
    VstExportSettings settings;
    settings.m_kind = 1;
    settings.m_pluginId = "TkEx";
    settings.m_pluginName = "Export Fixture";
    settings.m_vendorName = "Tessark Tests";
    settings.m_pluginsFolder = folder.c_str();
    settings.m_version = 1234;
    settings.m_export = true;
    return settings;
}

// Copies from the start of the buffer whatever the file position is. An archive that still holds
// unflushed data must be closed first, or its last bytes are missing from the copy.
Bytes Stored(CMemFile& file) { return Bytes(file.GetBufferPtr(), file.GetBufferPtr() + file.GetLength()); }

// Gives each test an install folder of its own that holds just a link to the plug-in runtime,
// which the export takes as its template. PlainHeader writes a header to memory for tests that
// need no file; the others call ExportPlugin and look at the result on disk or in a host.
class PluginExport : public ::testing::Test {
public:
    void SetUp() override {
        SetWindowBackend(&m_backend);
        RunMode.store(0);
        m_install = m_folder.Path("install");
        fs::create_directories(m_install);
        // The link target is made absolute because a relative one would be resolved from the
        // install folder, not from the working directory.
        fs::create_symlink(fs::absolute(PluginRuntime()), m_install / fs::path(PluginRuntime()).filename());
        OverrideInstallFolder(m_install.string().c_str());
        GetPreferences().m_fileCompression = true;
    }
    // The backend is a member of the fixture and is destroyed after TearDown, so the global
    // pointer to it has to be cleared here.
    void TearDown() override {
        SetWindowBackend(nullptr);
        ResetProcessState();
    }

    // The header and tree, plain, as the exporter writes them.
    static Bytes PlainHeader(CInstCustom& root, const VstExportSettings& settings) {
        CMemFile file;
        {
            // The archive buffers its output and flushes it when destroyed. The inner scope ends
            // its life before Stored reads the file.
            CArchive archive(&file, CArchive::store);
            root.WritePluginHeader(archive, settings, kOwnIs64);
        }
        return Stored(file);
    }

    // Run mode 0 reads and writes the settings file: never the real one.
    TemporaryHome m_home;
    HeadlessWindowBackend m_backend;
    ManualMode m_manual;
    TemporaryFolder m_folder;
    fs::path m_install;
};

// Every field against tests/oracles/plugin_header.py, given the settings.
TEST_F(PluginExport, TheHeaderMatchesTheIndependentWriter) {
    struct Case {
        bool presetManager;
        int kind;
        const char* id;
        const char* preset;  // the oracle's path entries
        int programs;
        int parameters;
    };
    // The second case turns everything to its smallest: kind 0, an id of two characters instead of
    // four, no preset manager and so an empty path with no programs or parameters.
    const Case cases[] = {
        {true, 1, "TkEx", "1", 1, 1},  // the stream port comes first
        {false, 0, "ab", "", 0, 0},
    };
    for (const Case& c : cases) {
        PluginShape shape = LowPassShape();
        shape.presetManager = c.presetManager;
        shape.code.clear();
        PluginBuilder builder(shape);
        CInstCustom& root = builder.Root();
        // The oracle is told zoom=2.5, a value that a float holds exactly, so the bytes can match
        // without rounding.
        builder.Source().GetTopModule()->m_zoom = 2.5f;
        VstExportSettings settings = FixtureSettings("/x");
        settings.m_kind = c.kind;
        settings.m_pluginId = c.id;
        const Bytes written = PlainHeader(root, settings);

        const fs::path module = m_folder.Path("module.bin");
        // The oracle takes the module part as a finished file: a four-byte image count of zero,
        // then the tree. It therefore checks the fields around the tree and where the tree sits,
        // not how the tree itself is encoded.
        Bytes record{0, 0, 0, 0};  // no images
        {
            // The tree must be saved in export mode, as WritePluginHeader saves it. The scope ends
            // with the block, so the schematic is back in its normal state afterwards.
            ExportSaveScope exporting(&builder.Source());
            const std::vector<uint8_t> tree = SaveModuleRecord(root);
            record.insert(record.end(), tree.begin(), tree.end());
        }
        WriteFileBytes(module, record);
        // The header carries the day of the export, so the oracle gets its day, month and year
        // from the UTC date too.
        const ExportDate date = GetExportDateUtc();
        const fs::path expected = m_folder.Path("expected.bin");
        const std::string command =
            "/usr/bin/python3 " + SourcePath("tests/oracles/plugin_header.py").string() + " " + expected.string() +
            " programs=" + std::to_string(c.programs) + " parameters=" + std::to_string(c.parameters) +
            " id=" + c.id + " synth=" + std::to_string(c.kind) + " zoom=2.5 'name=Export Fixture'" +
            " 'vendor=Tessark Tests' version=1234 day=" + std::to_string(date.day) +
            " month=" + std::to_string(date.month) + " year=" + std::to_string(date.year) +
            " nowave=0 codesize=500000 ruby=8000 trigger=1000 module=" + module.string() + " preset=" + c.preset +
            " delay=";
        ASSERT_EQ(RunCommand(command), 0) << command;
        const Bytes oracle = ReadFileBytes(expected);
        // With both ends given, mismatch stops at the shorter range. If the written bytes were a
        // mere prefix of the oracle's, no difference would be found, which is why the sizes are
        // compared as well.
        const auto difference = std::mismatch(written.begin(), written.end(), oracle.begin(), oracle.end());
        EXPECT_EQ(written.size(), oracle.size()) << c.id;
        EXPECT_EQ(difference.first, written.end()) << c.id << ": first difference at byte "
                                                   << (difference.first - written.begin());
        if (!c.presetManager) {
            // No manager: the path is a single int32 0 before the delay path.
            ASSERT_GE(written.size(), 8u);
            // The last eight bytes are two int32 zeros: the empty preset path and, after it, the
            // empty delay path.
            EXPECT_EQ(Bytes(written.end() - 8, written.end()), Bytes(8, 0));
        }
    }
}

// The header carries the code size as GetMaxCodeSize gives it: the stored
// setting, within its limits.
TEST_F(PluginExport, TheHeaderCarriesTheCodeSizeWithinItsLimits) {
    PluginBuilder builder(LowPassShape());
    struct Case {
        int stored;
        int written;
    };
    // A size within the limits is kept, zero and negative values fall back to 500000, and 300 MiB
    // is cut to 256 MiB.
    const Case cases[] = {{750000, 750000}, {-7, 500000}, {0, 500000}, {300 * 1024 * 1024, 256 * 1024 * 1024}};
    for (const Case& c : cases) {
        GetPreferences().m_lastMaxCodeSize = c.stored;
        // The size is remembered between calls. Without this the second case would still be given
        // the first one's 750000.
        ForgetMaxCodeSize();
        const Bytes written = PlainHeader(builder.Root(), FixtureSettings("/x"));
        CMemFile file;
        file.Write(written.data(), static_cast<UINT>(written.size()));
        // Writing leaves the position at the end, so the file is rewound before the loading
        // archive starts.
        file.SeekToBegin();
        CArchive archive(&file, CArchive::load);
        PluginHeader header;
        header.ReadFields(archive);
        EXPECT_EQ(header.maxCodeSize, c.written) << c.stored;
    }
}

TEST_F(PluginExport, AReadingArchiveIsRefused) {
    PluginBuilder builder(LowPassShape());
    CMemFile file;
    // The direction of an archive is fixed when it is built. Writing a header into one opened for
    // loading must end in an exception, not in a header that is silently lost.
    CArchive archive(&file, CArchive::load);
    EXPECT_THROW(builder.Root().WritePluginHeader(archive, FixtureSettings("/x"), true), CArchiveException);
}

// A module left out of the export before the preset manager: the path counts
// the tree as written, so the plug-in finds its manager.
TEST_F(PluginExport, IndexPathsFollowTheTreeAsWritten) {
    PluginBuilder builder(LowPassShape());
    CInstCustom& root = builder.Root();
    auto* leftOut = new CInstCustom(1, &builder.Source(), &root, 2, 2);
    leftOut->m_excludedFromExport = true;
    auto& children = root.GetContents().m_insts;
    // Placed at the front, the left-out module moves every later one up by one. A manager that is
    // written at index 1 is then at index 2 in the live tree, and a path taken from the live tree
    // would lead the plug-in to the wrong module.
    children.insert(children.begin(), leftOut);
    // The insertion goes straight into the list, so the numbering has to be brought up to date by
    // hand.
    root.GetContents().Renumber();

    const Bytes written = PlainHeader(root, FixtureSettings("/x"));
    CMemFile stream;
    stream.Write(written.data(), static_cast<UINT>(written.size()));
    stream.SeekToBegin();
    // Reading the stream builds components from their type ids, so the creators must be registered
    // first.
    RegisterAllCreators();
    PluginHeaderLoad load = ReadPluginStream(stream, PluginStartup{});
    ASSERT_NE(load.presetManager, nullptr);
    EXPECT_EQ(load.presetManager->GetPrimitiveId(), PresetManagerTypeId);
    // The variable children refers to the live list, which still holds the left-out module; the
    // loaded tree must have exactly one fewer.
    EXPECT_EQ(load.engine->GetRootModule()->GetContents().m_insts.size(), children.size() - 1);
    // Both marks must be back at zero, or a later ordinary save of this schematic would still be
    // treated as an export.
    EXPECT_EQ(builder.Source().m_exportStrip, 0);
    EXPECT_EQ(builder.Source().m_exporting, 0);
}

// The exported file in a host: what it lists, and the same samples as the
// same schematic packed by the packer.
TEST_F(PluginExport, TheExportedPluginLoadsAndPlaysInTheHost) {
    PluginBuilder builder(LowPassShape());
    const VstExportSettings settings = FixtureSettings(m_folder.Path("out/vst").string());
    const CString target = settings.GetOutputPath(" (64)");
    ASSERT_TRUE(builder.Root().ExportPlugin(target, settings, kOwnIs64));
    // The export works with a CString path; std::filesystem and the host's command line need its
    // native form.
    const std::string exported = ToNativePath(target);
    EXPECT_EQ(fs::path(exported).filename(), "Export Fixture (64).so");

    // The quotes are needed because the file name contains spaces.
    const HostRun list = RunHostTool("--list '" + exported + "'");
    ASSERT_EQ(list.exitCode, 0) << list.err;
    // The id is the four characters in order, one byte each: T is 54, k is 6b, E is 45 and x is 78
    // in hexadecimal.
    for (const char* text : {"unique id: 0x546b4578 'TkEx'", "effect name: Export Fixture\n",
                             "vendor: Tessark Tests\n", "vendor version: 1234\n", "programs: 1\n", "parameters: 1\n",
                             "(2)\n"})
        EXPECT_NE(list.out.find(text), std::string::npos) << text << "\n"
                                                          << list.out;

    // The reference holds the same schematic stream on the same runtime but is put together by the
    // packer, so a difference in sound can only come from the export.
    const std::string packed = PackPlugin(m_folder, PluginRuntime(), {{"mod.tks", builder.Stream()}});
    ASSERT_FALSE(packed.empty());
    const std::string ours = m_folder.Path("exported.wav").string();
    const std::string theirs = m_folder.Path("packed.wav").string();
    ASSERT_EQ(RunHostTool("--frames 4096 --block 256 --out " + ours + " '" + exported + "'").exitCode, 0);
    ASSERT_EQ(RunHostTool("--frames 4096 --block 256 --out " + theirs + " " + packed).exitCode, 0);
    const Bytes rendered = ReadFileBytes(ours);
    // Two files that are both empty would also be equal, so the size is checked before the
    // comparison.
    EXPECT_GT(rendered.size(), 4096u);
    EXPECT_EQ(rendered, ReadFileBytes(theirs));
}

// A host's own plug-in scanner, where one is installed (Debian's ardour
// package), on the exported file: it loads it out of process and reports the
// name and the unique id (0x546b4578 is 1416316280) in its output or cache.
std::string FindHostScanner() {
    // Returns an empty string when no scanner is found. The directory iterators take an error
    // code, so a folder that does not exist gives no entries instead of an exception.
    std::vector<fs::path> candidates;
    std::error_code error;
    for (const char* root : {"/usr/lib", "/usr/lib/x86_64-linux-gnu", "/usr/local/lib"}) {
        for (const auto& entry : fs::directory_iterator(root, error)) {
            if (!entry.path().filename().string().starts_with("ardour"))
                continue;
            for (const auto& file : fs::directory_iterator(entry.path(), error)) {
                const std::string name = file.path().filename().string();
                if (name.starts_with("ardour") && name.ends_with("vst-scanner"))
                    candidates.push_back(file.path());
            }
        }
    }
    // The order is that of the whole path as text, so a scanner under /usr/local/lib comes after
    // those under /usr/lib and is the one chosen.
    std::sort(candidates.begin(), candidates.end());
    return candidates.empty() ? std::string() : candidates.back().string();
}

TEST_F(PluginExport, AHostScannerReadsTheNameAndId) {
    const std::string scanner = FindHostScanner();
    if (scanner.empty())
        GTEST_SKIP() << "no ardour-vst-scanner is installed (package ardour): the host check is left out";
    PluginBuilder builder(LowPassShape());
    const VstExportSettings settings = FixtureSettings(m_folder.Path("scan").string());
    const CString target = settings.GetOutputPath(" (64)");
    ASSERT_TRUE(builder.Root().ExportPlugin(target, settings, kOwnIs64));
    // A cache folder of its own keeps the scanner from answering out of an earlier scan, and lets
    // the test read whatever it stores.
    const fs::path cache = m_folder.Path("scanner-cache");
    fs::create_directories(cache);
    // The host's launcher puts its own folder, which holds its libraries, on
    // the library path; the scanner does not run without it.
    const std::string libraries = fs::path(scanner).parent_path().string();
    std::string out;
    // The ${...:+...} form adds a colon and the old library path only when there is one. A bare
    // trailing colon would make the loader search the current folder too. Error output is joined
    // in, since the report may come out on either stream.
    ASSERT_EQ(CaptureCommand("LD_LIBRARY_PATH='" + libraries + "'${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH} XDG_CACHE_HOME='" +
                                 cache.string() + "' '" + scanner + "' -f -v '" + ToNativePath(target) + "' 2>&1",
                             out),
              0)
        << out;
    std::string reported = out;
    // The name and id may be in the cache and not in the output, so the bytes of each cache file
    // are added to the text that is searched.
    for (const auto& entry : fs::recursive_directory_iterator(cache)) {
        if (!entry.is_regular_file())
            continue;
        const Bytes bytes = ReadFileBytes(entry.path());
        reported.append(bytes.begin(), bytes.end());
    }
    EXPECT_NE(reported.find("Export Fixture"), std::string::npos) << reported;
    EXPECT_TRUE(reported.find("1416316280") != std::string::npos || reported.find("TkEx") != std::string::npos)
        << reported;
}

TEST_F(PluginExport, CancelLeavesNoFileBehind) {
    PluginBuilder builder(LowPassShape());
    const fs::path out = m_folder.Path("cancelled");
    const VstExportSettings settings = FixtureSettings(out.string());
    // Posted before the export because ExportPlugin does not return while its progress dialog is
    // open; the task runs from the run loop in the meantime. If no dialog were open, nothing would
    // be cancelled and the export would succeed, failing the check below.
    GuiRunLoop().Post([] {
        if (ModalDialogWindow* box = ActiveDialog())
            box->Cancel();
    });
    DiagnosticsCapture capture;
    EXPECT_FALSE(builder.Root().ExportPlugin(settings.GetOutputPath(""), settings, kOwnIs64));
    EXPECT_FALSE(fs::exists(out)) << "nothing was made, not even the folder";
    EXPECT_EQ(ActiveDialog(), nullptr);
    // The schematic must not keep a pointer to the progress dialog, which is gone by now.
    EXPECT_EQ(builder.Source().m_progress, nullptr);
    // Cancelling is the user's own choice, so no message box may report it as an error.
    for (const DiagnosticsRecord& record : capture.Records())
        EXPECT_NE(record.kind, DiagnosticsRecord::Kind::MessageBox) << record.text;
}

TEST_F(PluginExport, WithoutATemplateNothingIsWritten) {
    struct Case {
        const char* name;
        bool emptyFolder;
    };
    for (const Case& c : {Case{"missing template", false}, Case{"no install folder", true}}) {
        PluginBuilder builder(LowPassShape());
        const fs::path empty = m_folder.Path("empty-install");
        fs::create_directories(empty);
        // Replaces the folder that SetUp prepared. The first case has an install folder with no
        // runtime in it, the second has no install folder at all.
        OverrideInstallFolder(c.emptyFolder ? CString() : CString(empty.string().c_str()));
        RunMode.store(c.emptyFolder ? 2 : 0);
        const VstExportSettings settings = FixtureSettings(m_folder.Path("none").string());
        DiagnosticsCapture capture;
        EXPECT_FALSE(builder.Root().ExportPlugin(settings.GetOutputPath(" (64)"), settings, kOwnIs64)) << c.name;
        EXPECT_FALSE(fs::exists(ToNativePath(settings.GetOutputPath(" (64)")))) << c.name;
        ASSERT_FALSE(capture.Records().empty()) << c.name;
        bool warned = false;
        // Other records may be captured as well; one message box with this text is enough.
        for (const DiagnosticsRecord& record : capture.Records())
            warned = warned || (record.kind == DiagnosticsRecord::Kind::MessageBox &&
                                record.text.find("Couldn't create VST!") != std::string::npos);
        EXPECT_TRUE(warned) << c.name;
        // With an empty install folder, a temporary file named after the template would land in
        // the root directory. This makes sure none does.
        EXPECT_FALSE(fs::exists("/plugrt64.so.tmp")) << c.name;
    }
}

// A library component's file goes into the archive by its stored path,
// without being loaded; a missing one is named and the export goes on.
TEST_F(PluginExport, UserLibrariesGoAlongWithoutBeingLoaded) {
    const fs::path marker = m_folder.Path("constructor-ran");
    // Set before the export, because the library's constructor does nothing without this variable
    // and the marker check would then prove nothing.
    ASSERT_EQ(setenv("TK_EXPORT_MARKER", marker.string().c_str(), 1), 0);
    const std::string library = fs::absolute(BinaryPath("tests/editor/export/libtk_export_marker.so")).string();
    ASSERT_TRUE(fs::exists(library));
    PluginBuilder builder(LowPassShape());
    CInstCustom& root = builder.Root();
    // Builds the component's stored record by hand (path, function name, a parameter count of zero
    // and a closing byte) and loads it, so the component gets its path as it would from a saved
    // schematic.
    auto addLibrary = [&](const std::string& path) {
        CInst* component = CreateInstById(CInstExternalDll::kPrimitiveId, &builder.Source(), &root, 60, 60);
        root.GetContents().AddInst(component);
        CMemFile record;
        {
            CArchive archive(&record, CArchive::store);
            archive << CString(path.c_str()) << CString("tk_marker_value") << int32_t{0} << uint8_t{0};
        }
        record.SeekToBegin();
        CArchive archive(&record, CArchive::load);
        component->LoadBinData(archive, PluginSchematicVersion);
    };
    // Three cases in one export: a real library, a path where no file exists, and a file that
    // exists but is no library.
    addLibrary(library);
    addLibrary(m_folder.Path("gone/missing.so").string());
    addLibrary(SourcePath("tests/oracles/plugin_header.py").string());

    VstExportSettings settings = FixtureSettings(m_folder.Path("libs").string());
    settings.m_embedAllDlls = true;
    DiagnosticsCapture capture;
    ASSERT_TRUE(root.ExportPlugin(settings.GetOutputPath(""), settings, kOwnIs64));
    unsetenv("TK_EXPORT_MARKER");
    EXPECT_FALSE(fs::exists(marker)) << "the library's constructor ran in the exporting process";

    CFile file;
    ASSERT_TRUE(file.Open(settings.GetOutputPath(""), CFile::modeRead | CFile::typeBinary));
    std::vector<ArchiveEntry> entries;
    ASSERT_TRUE(AppendedArchiveReader::ReadDirectory(file, entries));
    std::vector<std::string> names;
    for (const ArchiveEntry& entry : entries)
        names.push_back(entry.name.GetString());
    EXPECT_EQ(std::count(names.begin(), names.end(), library), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "mod.tks"), 1);
    // Just the schematic and the real library may be in the archive; the two refused files must
    // not leave even an empty entry.
    EXPECT_EQ(names.size(), 2u);

    int boxes = 0;
    for (const DiagnosticsRecord& record : capture.Records()) {
        if (record.kind != DiagnosticsRecord::Kind::MessageBox)
            continue;
        ++boxes;
        // One box names both refused files, in the order they were added and without their
        // folders.
        EXPECT_NE(record.text.find("missing.so, plugin_header.py"), std::string::npos) << record.text;
    }
    EXPECT_EQ(boxes, 1);
}

// A Windows user library (tests/data/pe/arith.c) in the signal path: the
// preset float goes through its "twice" to the code's cutoff. The export
// carries the .dll; the plug-in loads it from memory and plays as a plug-in
// whose code doubles the cutoff itself, and unlike one that does not.
TEST_F(PluginExport, AWindowsUserLibraryPlaysInTheHost) {
    const fs::path built = BinaryPath("tests/data/pe/tk_pe_arith.dll");
    ASSERT_TRUE(fs::exists(built)) << "built by the MinGW cross compiler (gcc-mingw-w64)";
    // A copy, removed before the plug-in runs: it must come from the archive.
    const std::string library = m_folder.Path("arith.dll").string();
    fs::copy_file(built, library);
    // The code is a sawtooth through a one-pole low-pass, and only the expression for the cutoff
    // differs between plug-ins. With the preset's 0.3, k is 0.002 + 0.09 * 0.3 = 0.029; doubled to
    // 0.6 it is 0.002 + 0.36 * 0.3 = 0.11, so the two sound clearly different.
    const auto code = [](const char* cutoff) {
        return std::string(
                   "streamin direct;\r\nstreamin cutoff;\r\nstreamout out;\r\n"
                   "float phase = 0;\r\nfloat lp = 0;\r\nfloat k;\r\nfloat c;\r\n"
                   "phase = phase + 0.0045833;\r\nphase = phase - (phase >= 1) & 1;\r\n") +
               "c = " + cutoff + ";\r\nk = 0.002 + c*c*0.3;\r\nlp = lp + (2*phase - 1 - lp)*k;\r\nout = lp*0.5;\r\n";
    };
    const auto shape = [&](const char* cutoff) {
        PluginShape result = LowPassShape();
        result.storedFirstFloat = 0.3f;
        result.code = code(cutoff);
        return result;
    };

    PluginBuilder builder(shape("cutoff"));
    CInstCustom& root = builder.Root();
    CInst* value = nullptr;
    CInst* stream = nullptr;
    // Of the components with id 189 the first is kept, of those with id 154 the last.
    for (CInst* component : root.GetContents().m_insts) {
        if (component->GetPrimitiveId() == 189 && value == nullptr)
            value = component;
        if (component->GetPrimitiveId() == 154)
            stream = component;
    }
    ASSERT_NE(value, nullptr);
    ASSERT_NE(stream, nullptr);
    // The library's result goes to input 1, the code's "cutoff", while input 0 stays "direct".
    ASSERT_GE(stream->GetInputCount(), 2);
    CInst* dll = CreateInstById(CInstExternalDll::kPrimitiveId, &builder.Source(), &root, 60, 90);
    root.GetContents().AddInst(dll);
    {
        CMemFile record;
        {
            CArchive archive(&record, CArchive::store);
            // Unlike the records in the test above, this one has a parameter count of 1, followed
            // by that parameter's type and name. It is loaded before any link is made, because the
            // links below use the connector of this row.
            archive << CString(library.c_str()) << CString("twice") << int32_t{1} << static_cast<short>(ConnectorType::Float)
                    << CString("x") << uint8_t{0};
        }
        record.SeekToBegin();
        CArchive archive(&record, CArchive::load);
        dll->LoadBinData(archive, PluginSchematicVersion);
    }
    CInst* afterLoad = CreateInstById(258, &builder.Source(), &root, 40, 90);
    root.GetContents().AddInst(afterLoad);
    // Called after the load and whenever the value changes (a program load).
    root.LinkInsts(value, dll, 0, CInstExternalDll::kFirstRow);
    root.LinkInsts(value, dll, 0, 4);
    root.LinkInsts(afterLoad, dll, 0, 4);
    // The arguments are source, target, output and input: the result in the library's first row
    // feeds the code's second input.
    root.LinkInsts(dll, stream, CInstExternalDll::kFirstRow, 1);

    VstExportSettings settings = FixtureSettings(m_folder.Path("windows").string());
    settings.m_embedAllDlls = true;
    ASSERT_TRUE(root.ExportPlugin(settings.GetOutputPath(""), settings, kOwnIs64));
    const std::string exported = ToNativePath(settings.GetOutputPath(""));
    {
        CFile file;
        ASSERT_TRUE(file.Open(settings.GetOutputPath(""), CFile::modeRead | CFile::typeBinary));
        std::vector<ArchiveEntry> entries;
        ASSERT_TRUE(AppendedArchiveReader::ReadDirectory(file, entries));
        EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                                [&](const ArchiveEntry& entry) { return library == entry.name.GetString(); }),
                  1);
    }
    // This can only happen after the export, which still reads the file from disk.
    fs::remove(library);

    // A failed run is reported with EXPECT because the lambda returns a value, which rules out
    // ASSERT.
    const auto render = [&](const std::string& plugin, const char* name) {
        const std::string out = m_folder.Path(name).string();
        const HostRun run = RunHostTool("--frames 4096 --block 256 --out " + out + " '" + plugin + "'");
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return ReadFileBytes(out);
    };
    const Bytes ours = render(exported, "windows.wav");
    // The two references use "direct" and contain no library, so they show what the doubled and
    // the plain cutoff sound like without it.
    const Bytes doubled = render(PackPlugin(m_folder, PluginRuntime(), {{"mod.tks", PluginBuilder(shape("direct*2")).Stream()}}, "doubled.so"),
                                 "doubled.wav");
    const Bytes single = render(PackPlugin(m_folder, PluginRuntime(), {{"mod.tks", PluginBuilder(shape("direct")).Stream()}}, "single.so"),
                                "single.wav");
    EXPECT_GT(ours.size(), 4096u);
    EXPECT_EQ(ours, doubled);
    // Without this check the test would also pass if the cutoff had no effect on the sound.
    EXPECT_NE(ours, single);
}

}  // namespace
