// The application writer: its header against an independent decoder, the
// private working copy, the packer run with an argument vector, the icon and
// the mode of the written file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "catalogue/CreationTable.h"
#include "core/InstModuleGui.h"
#include "core/StateData.h"
#include "core/SchematicIO.h"
#include "editor/export/ExportSupport.h"
#include "package/AppendedArchive.h"
#include "package/ApplicationHeader.h"
#include "base/Folders.h"
#include "base/Preferences.h"
#include "base/RunMode.h"
#include "support/ProcessState.h"
#include "platform/arch/BuildArchitecture.h"
#include "platform/audio/WavFile.h"
#include "platform/mfc/Archive.h"
#include "platform/win/DialogWindows.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/FileSystem.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"
#include "support/TemporaryFolder.h"
#include "support/AsioSchematic.h"
#include "support/PrivateDisplay.h"
#include "support/TemporaryHome.h"
#include "tools/plugrt64/PluginFixture.h"
#include "tools/tessark-demo-schematic/PolySynth.h"

namespace fs = std::filesystem;

namespace {

// Exports small schematics as applications into temporary folders and checks them by their bytes,
// with outside tools and by running them. The ApplicationExport fixture prepares a private home,
// an install folder with a template and default options. A test changes the options, builds a
// schematic with PluginBuilder, calls ExportApplication on its root and then examines the written
// file. Packer tests put a shell script named upx into the install folder before they export.
// Tests that run the result copy the built template over the fixture's one first, since an export
// begins with the template's bytes.
std::string ReadText(const std::string& path) {
    const Bytes bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Gives the names in the order of the archive's directory. A file that can't be opened or has no
// readable directory gives an empty list, so the caller's comparison fails instead of the helper.
std::vector<std::string> EntryNames(const fs::path& file) {
    CFile opened;
    std::vector<std::string> names;
    if (!opened.Open(file.string().c_str(), CFile::modeRead | CFile::typeBinary))
        return names;
    std::vector<ArchiveEntry> entries;
    if (AppendedArchiveReader::ReadDirectory(opened, entries))
        for (const ArchiveEntry& entry : entries)
            names.push_back(entry.name.GetString());
    return names;
}

// A 440 Hz sine on a mono output, which the ASIO output takes.
constexpr const char* kSineCode =
    "monoout out;\r\n"
    "float phase = 0;\r\n"
    "phase = phase + 0.0091666667;\r\n"
    "phase = phase - ((phase >= 1) & 1);\r\n"
    "out = 0.3*sin1(phase);\r\n";

// Exports are for this build's architecture, from the template it builds.
constexpr bool kIs64 = kBuildArchitecture == 2;
// SetUp copies the template under this name and the exports pass kIs64 as their last argument.
// Both have to follow the same choice, or the export would look for another template.
constexpr const char* kTemplate = kIs64 ? "apprt64" : "apprt32";

std::vector<fs::path> WorkingCopies(const fs::path& folder) {
    std::vector<fs::path> found;
    // A recursive iterator throws on a folder that does not exist, and the data folder need not
    // exist when nothing was written there. No folder counts as no copies.
    if (!fs::exists(folder))
        return found;
    // Matches the beginning of the name, so a copy with a suffix of its own is found as well as a
    // plain "rtsource", at any depth.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().filename().string().starts_with("rtsource"))
            found.push_back(entry.path());
    return found;
}

// A message on the GUI loop that answers the packer once it has started;
// until then it posts itself again.
struct PackerAnswer {
    // The packer script creates this file as its first act.
    fs::path started;
    // The script waits for this file before it packs.
    fs::path answer;
    // After this moment the message stops posting itself, so a packer that never starts can't keep
    // the loop busy for good.
    std::chrono::steady_clock::time_point giveUp;
};

// Each posted message holds its own share of the reply, which therefore outlives the caller's
// temporary. The chain ends when the answer is written or the time is up; in both cases nothing is
// posted again.
void AnswerOnceStarted(std::shared_ptr<const PackerAnswer> reply) {
    GuiRunLoop().Post([reply] {
        if (fs::exists(reply->started))
            std::ofstream(reply->answer) << "go";
        else if (std::chrono::steady_clock::now() < reply->giveUp)
            AnswerOnceStarted(reply);
    });
}

// Holds what the export tests share. The folders are private to each test, so a leftover working
// copy or packer script can't reach the next one, and a search for working copies sees just this
// test's exports.
class ApplicationExport : public ::testing::Test {
public:
    void SetUp() override {
        SetWindowBackend(&m_backend);
        RunMode.store(0);
        // Blanks and parentheses: no shell may see this path.
        m_install = m_folder.Path("inst (x) y");
        fs::create_directories(m_install);
        // Tests that compare bytes need no working runtime, so /bin/true is copied under the
        // template's name. Tests that run the application replace it with overwrite_existing
        // before they export.
        fs::copy_file("/bin/true", m_install / kTemplate);
        OverrideInstallFolder(m_install.string().c_str());
        m_options.m_name = "My App";
        // Off by default, so an export looks for no packer unless a test asks for one.
        m_options.m_applyUpxCompression = false;
        m_options.m_iconPath = "";
    }
    void TearDown() override {
        // The backend is a member of the fixture: the process must stop pointing to it before the
        // fixture is destroyed.
        SetWindowBackend(nullptr);
        ResetProcessState();
    }

    Bytes TemplateBytes() const { return ReadFileBytes(m_install / kTemplate); }
    // The folder "out" is not created here. The export has to make it, and the cancel test relies
    // on its absence.
    fs::path Target() const { return m_folder.Path("out") / "My App"; }
    // The per-user data folder below the temporary home, where the tests look for working copies.
    fs::path DataFolder() const { return m_home.Home() / ".local" / "share"; }

    // Writes a stub packer that records its arguments and answers with status.
    void StubPacker(int status, const std::string& marker) {
        const fs::path packer = m_install / "upx";
        // The script writes one argument a line, so the test can tell them apart even with blanks
        // in a path. "$2" is the file to pack; with status 0 the marker is appended to it, which
        // leaves the template's bytes at its start intact. The stream is a temporary and closes at
        // the end of this statement, so the script is complete before it can run.
        std::ofstream(packer) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" << m_folder.Path("packer-args").string()
                              << "'\necho packer says hello\n"
                              << (status == 0 ? "printf '" + marker + "' >> \"$2\"\n" : "") << "exit " << status << "\n";
        fs::permissions(packer, fs::perms::owner_all);
    }

    TemporaryHome m_home;
    HeadlessWindowBackend m_backend;
    ManualMode m_manual;
    TemporaryFolder m_folder;
    fs::path m_install;
    ExeExportTarget m_options;
};

// Writes the header alone into memory and has a Python script decode it, so that a mistake shared
// by the program's own writer and reader would still show. The script prints numbered fields, and
// the test searches its text for the expected ones.
TEST_F(ApplicationExport, TheHeaderDecodesFieldByField) {
    struct Case {
        bool presetManager;
        bool deviceMenu;
        bool escapeQuits;
        const char* options;
        const char* preset;
    };
    // The option numbers follow the flags that differ between the cases: 37 is 36 + 1 with the
    // device menu and the preset manager on, 44 is 36 + 8 with Escape on.
    const Case cases[] = {
        {true, true, false, "3 options=37", "1"},
        {false, false, true, "3 options=44", ""},
    };
    for (const Case& c : cases) {
        PluginShape shape = LowPassShape();
        shape.presetManager = c.presetManager;
        shape.code.clear();
        PluginBuilder builder(shape);
        CInstCustom& root = builder.Root();
        // A zoom other than 1 shows that the header's size is the panel's area times the zoom; at
        // zoom 1 both would look alike.
        builder.Source().GetTopModule()->m_zoom = 2.0f;
        ExeExportTarget options = m_options;
        options.m_showDeviceMenu = c.deviceMenu;
        // The flags that are the same in both cases are set here too, because the expected option
        // numbers hold just for this combination.
        options.m_showRightClickMenu = false;
        options.m_startDefaultAudio = true;
        options.m_allowEscapeToQuit = c.escapeQuits;
        options.m_startFullScreen = false;
        options.m_showLoadingScreen = true;
        CMemFile file;
        {
            // The archive lives in a block of its own: it must be closed, with everything it
            // buffers written out, before the memory file is read.
            CArchive archive(&file, CArchive::store);
            root.WriteApplicationHeader(archive, options, true);
        }
        const fs::path header = m_folder.Path("app-header.bin");
        WriteFileBytes(header, Bytes(file.GetBufferPtr(), file.GetBufferPtr() + file.GetLength()));
        size_t tree = 0;
        {
            // The module record is saved once more just to learn its length, which the decoder
            // takes as an argument. The export scope has to be active during that save and ends
            // with the block.
            ExportSaveScope exporting(&builder.Source());
            tree = SaveModuleRecord(root).size();
        }
        const fs::path decoded = m_folder.Path("decoded.txt");
        ASSERT_EQ(RunCommand("/usr/bin/python3 " + SourcePath("tests/oracles/app_header.py").string() + " " +
                             header.string() + " " + std::to_string(tree) + " > " + decoded.string()),
                  0);
        const std::string text = ReadText(decoded.string());
        const PanelRect panel = root.GetGuiArea();
        const ExportDate date = GetExportDateUtc();
        char size[64];
        // %g prints a whole number without decimals, the form in which the decoder's text is
        // expected.
        std::snprintf(size, sizeof size, "1 width=%g\n2 height=%g\n", panel.width * 2.0f, panel.height * 2.0f);
        // Neighbouring fields are joined into one string, so each string checks their order as
        // well as their values.
        const std::string expected[] = {size,
                                        c.options,
                                        "4 zoom=2\n5 constant=8\n6 name=My App\n",
                                        "8 nowave=0\n9 codesize=500000\n10 ruby=8000\n",
                                        "11 date=" + std::to_string(date.day) + "." + std::to_string(date.month) + "." +
                                            std::to_string(date.year) + "\n12 trigger=1000\n13 images=0\n",
                                        std::string("15 preset=") + c.preset + "\n16 background=255,255,255\n"};
        for (const std::string& line : expected)
            EXPECT_NE(text.find(line), std::string::npos) << line << "\n"
                                                          << text;
    }
}

TEST_F(ApplicationExport, TheApplicationIsWrittenExecutableWithNoWorkingCopyLeft) {
    // A file under the old shared name is somebody else's: it stays.
    fs::create_directories(DataFolder() / "Tessark");
    // The name matches the prefix that WorkingCopies looks for, so this file must turn up below as
    // the one result, with its two bytes unchanged.
    WriteFileBytes(DataFolder() / "Tessark" / "rtsource", Bytes{9, 9});
    PluginBuilder builder(LowPassShape());
    // The file's mode depends on the process's mask. With 022 the full 0777 becomes 0755, the
    // value expected below; the old mask is put back for the tests that follow.
    const mode_t mask = umask(022);
    ASSERT_TRUE(builder.Root().ExportApplication(Target().string().c_str(), m_options, kIs64));
    umask(mask);
    const Bytes written = ReadFileBytes(Target());
    const Bytes runtime = TemplateBytes();
    ASSERT_GT(written.size(), runtime.size());
    // The template stands unchanged at the start of the application, and the archive with the
    // schematic follows it.
    EXPECT_TRUE(std::equal(runtime.begin(), runtime.end(), written.begin()));
    EXPECT_EQ(fs::status(Target()).permissions() & fs::perms::all, fs::perms(0755));
    // No icon path is set, so the schematic is the only entry.
    EXPECT_EQ(EntryNames(Target()), (std::vector<std::string>{"mod.tks"}));
    EXPECT_EQ(WorkingCopies(DataFolder()), (std::vector<fs::path>{DataFolder() / "Tessark" / "rtsource"}));
    EXPECT_EQ(ReadFileBytes(DataFolder() / "Tessark" / "rtsource"), (Bytes{9, 9}));
}

TEST_F(ApplicationExport, CancelLeavesNoFileAndNoWorkingCopy) {
    PluginBuilder builder(LowPassShape());
    // Posted before the export begins, the message runs once the export turns the GUI loop with
    // its box open. If no dialog is active it does nothing, and the export would then succeed and
    // fail the test.
    GuiRunLoop().Post([] {
        if (ModalDialogWindow* box = ActiveDialog())
            box->Cancel();
    });
    EXPECT_FALSE(builder.Root().ExportApplication(Target().string().c_str(), m_options, kIs64));
    // Cancelling must not even leave the target's folder, which the export would have created.
    EXPECT_FALSE(fs::exists(Target().parent_path()));
    EXPECT_TRUE(WorkingCopies(DataFolder()).empty());
}

// The packer gets its arguments as a vector; a failing one leaves the
// unpacked copy and its output in the log.
TEST_F(ApplicationExport, ThePackerRunsWithoutAShellAndOnlyItsSuccessCounts) {
    for (int status : {0, 3}) {
        StubPacker(status, "PACKED");
        // Removes the list of the round before, so that arguments read below must come from this
        // round's packer.
        fs::remove(m_folder.Path("packer-args"));
        PluginBuilder builder(LowPassShape());
        m_options.m_applyUpxCompression = true;
        DiagnosticsCapture capture;
        // The export succeeds for status 3 too: a failed packer costs the packing, not the
        // application.
        ASSERT_TRUE(builder.Root().ExportApplication(Target().string().c_str(), m_options, kIs64)) << status;
        const std::string arguments = ReadText(m_folder.Path("packer-args").string());
        // The script wrote one argument a line, so the line break after the option proves that it
        // arrived as an argument of its own.
        EXPECT_TRUE(arguments.starts_with("--compress-resources=0\n")) << arguments;
        const Bytes written = ReadFileBytes(Target());
        const Bytes runtime = TemplateBytes();
        const bool packed = std::search(written.begin(), written.end(), std::begin("PACKED"), std::end("PACKED") - 1) !=
                            written.end();
        EXPECT_EQ(packed, status == 0) << status;
        // Holds in both rounds, because the script appends its marker at the end and leaves the
        // beginning alone.
        EXPECT_TRUE(std::equal(runtime.begin(), runtime.end(), written.begin())) << status;
        bool logged = false;
        for (const DiagnosticsRecord& record : capture.Records())
            logged = logged || record.text.find("packer says hello") != std::string::npos;
        // The packer's own output is worth keeping just when something went wrong, so a successful
        // run must not log it.
        EXPECT_EQ(logged, status != 0) << status;
        EXPECT_TRUE(WorkingCopies(DataFolder()).empty()) << status;
    }
}

// Packing was asked for: a packer that is missing or fails is said in a box,
// and the application is still written, unpacked.
TEST_F(ApplicationExport, APackerThatIsMissingOrFailsIsSaid) {
    struct Case {
        const char* what;
        bool havePacker;
        int status;
        // How the message begins, or null where no box may appear. The first text stops at the
        // bracket, since what follows depends on the install folder.
        const char* box;
    };
    const Case cases[] = {
        {"no packer", false, 0, "The application was not packed: there is no packer ("},
        {"a failing packer", true, 3, "The application was not packed: the packer failed with status 3."},
        {"a packer that works", true, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The script of the previous case would otherwise still be there for a case that wants no
        // packer.
        fs::remove(m_install / "upx");
        if (c.havePacker)
            StubPacker(c.status, "PACKED");
        PluginBuilder builder(LowPassShape());
        m_options.m_applyUpxCompression = true;
        DiagnosticsCapture capture;
        ASSERT_TRUE(builder.Root().ExportApplication(Target().string().c_str(), m_options, kIs64));
        std::vector<std::string> boxes;
        // The capture also holds plain log records, such as a failing packer's output; just the
        // message boxes are counted.
        for (const DiagnosticsRecord& record : capture.Records())
            if (record.kind == DiagnosticsRecord::Kind::MessageBox)
                boxes.push_back(record.text);
        if (c.box == nullptr) {
            // The text after << is evaluated only when the expectation fails, so front() is not
            // called on an empty list.
            EXPECT_TRUE(boxes.empty()) << boxes.front();
            continue;
        }
        // Has to be an ASSERT: the lines below read the first box.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes.front().starts_with(c.box)) << boxes.front();
        EXPECT_NE(boxes.front().find("It is written unpacked."), std::string::npos) << boxes.front();
        const Bytes written = ReadFileBytes(Target());
        const Bytes runtime = TemplateBytes();
        ASSERT_GT(written.size(), runtime.size());
        EXPECT_TRUE(std::equal(runtime.begin(), runtime.end(), written.begin()));
    }
}

// Packing takes its time: the GUI loop turns meanwhile, so the editor keeps
// drawing. A message that answers the packer is posted (and posts itself
// again) until the packer has started; the stand-in packs only once the
// answer came, and gives up after 20 s.
TEST_F(ApplicationExport, TheGuiLoopTurnsWhileThePackerRuns) {
    const fs::path started = m_folder.Path("packer-started");
    const fs::path answer = m_folder.Path("packer-answer");
    // The script creates its start file, then looks for the answer every 10 ms. After 2000 tries,
    // about 20 s, it exits with 9 and packs nothing. An export that blocked the GUI loop would
    // keep the answer from being written, and the marker would be absent below.
    std::ofstream(m_install / "upx") << "#!/bin/sh\n: > '" << started.string() << "'\ni=0\nwhile [ ! -e '"
                                     << answer.string()
                                     << "' ]; do\n  i=$((i+1)); [ $i -gt 2000 ] && exit 9\n  sleep 0.01\ndone\n"
                                     << "printf PACKED >> \"$2\"\n";
    fs::permissions(m_install / "upx", fs::perms::owner_all);
    // The 30 s are longer than the script's 20 s, so the message does not give up while the packer
    // may still be waiting.
    AnswerOnceStarted(std::make_shared<const PackerAnswer>(
        PackerAnswer{started, answer, std::chrono::steady_clock::now() + std::chrono::seconds(30)}));
    PluginBuilder builder(LowPassShape());
    m_options.m_applyUpxCompression = true;
    DiagnosticsCapture capture;
    ASSERT_TRUE(builder.Root().ExportApplication(Target().string().c_str(), m_options, kIs64));
    const Bytes written = ReadFileBytes(Target());
    EXPECT_NE(std::search(written.begin(), written.end(), std::begin("PACKED"), std::end("PACKED") - 1), written.end());
    for (const DiagnosticsRecord& record : capture.Records())
        EXPECT_NE(record.kind, DiagnosticsRecord::Kind::MessageBox) << record.text;
}

TEST_F(ApplicationExport, TheIconGoesAlongAsPngAndABadOneIsLeftOut) {
    const fs::path good = m_folder.Path("good.ico");
    const fs::path largest = m_folder.Path("largest.png");
    const fs::path bad = m_folder.Path("bad.ico");
    const std::string script = "/usr/bin/python3 " + SourcePath("tests/data/make_ico.py").string() + " ";
    // With "three" the script also writes the largest image as a PNG of its own, against which the
    // stored icon is compared; "offset_past_end" makes an icon file that is broken.
    ASSERT_EQ(RunCommand(script + good.string() + " three " + largest.string()), 0);
    ASSERT_EQ(RunCommand(script + bad.string() + " offset_past_end"), 0);
    struct Case {
        fs::path icon;
        std::vector<std::string> entries;
    };
    // A broken icon and one that does not exist end alike: the export succeeds and the archive has
    // no icon entry.
    const Case cases[] = {{good, {"icon.png", "mod.tks"}}, {bad, {"mod.tks"}}, {m_folder.Path("none.ico"), {"mod.tks"}}};
    for (const Case& c : cases) {
        PluginBuilder builder(LowPassShape());
        m_options.m_iconPath = c.icon.string().c_str();
        ASSERT_TRUE(builder.Root().ExportApplication(Target().string().c_str(), m_options, kIs64)) << c.icon;
        std::vector<std::string> names = EntryNames(Target());
        // The expected lists are alphabetical; the order inside the archive does not matter here.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.entries) << c.icon;
    }
    // The entry holds the largest image's PNG.
    PluginBuilder builder(LowPassShape());
    m_options.m_iconPath = good.string().c_str();
    ASSERT_TRUE(builder.Root().ExportApplication(Target().string().c_str(), m_options, kIs64));
    CFile opened;
    ASSERT_TRUE(opened.Open(Target().string().c_str(), CFile::modeRead | CFile::typeBinary));
    std::vector<ArchiveEntry> entries;
    ASSERT_TRUE(AppendedArchiveReader::ReadDirectory(opened, entries));
    const auto icon = std::find_if(entries.begin(), entries.end(), [](const ArchiveEntry& e) { return e.name == "icon.png"; });
    ASSERT_NE(icon, entries.end());
    const Bytes written = ReadFileBytes(Target());
    // The sum is taken in 64 bits so that it can't wrap round, and it is checked before the
    // iterators below are formed from the same two numbers.
    ASSERT_LE(uint64_t{icon->offset} + icon->size, written.size());
    Bytes stored(written.begin() + icon->offset, written.begin() + icon->offset + icon->size);
    // Entries are stored with their bytes rotated. This turns the copy back in place, after which
    // it can be compared with the PNG.
    UnrotateArchiveBytes(stored.data(), stored.size());
    EXPECT_EQ(stored, ReadFileBytes(largest));
}

// The icon and a desktop entry beside the application; the entry quotes a
// path with blanks, parentheses and a dollar as the format requires.
TEST_F(ApplicationExport, ADesktopEntryAndTheIconLieBesideTheApplication) {
    const fs::path icon = m_folder.Path("good.ico");
    const fs::path largest = m_folder.Path("largest.png");
    ASSERT_EQ(RunCommand("/usr/bin/python3 " + SourcePath("tests/data/make_ico.py").string() + " " + icon.string() +
                         " three " + largest.string()),
              0);
    // Each odd character matters: the blank and the parentheses force the quotes in the Exec line,
    // and the dollar forces the escape.
    const fs::path target = m_folder.Path("apps (1) $HOME") / "My App";
    m_options.m_iconPath = icon.string().c_str();
    PluginBuilder builder(LowPassShape());
    ASSERT_TRUE(builder.Root().ExportApplication(target.string().c_str(), m_options, kIs64));
    // The extension is appended to the whole name, so "My App" gets "My App.png" beside it, and
    // "My App.desktop" in the same way.
    EXPECT_EQ(ReadFileBytes(target.string() + ".png"), ReadFileBytes(largest));
    const std::string entry = ReadText(target.string() + ".desktop");
    // A dollar needs two backslashes in the Exec line: the rule for string values turns the pair
    // into one, and the rule for quoted arguments then turns that one and the dollar into a plain
    // dollar. The Icon line holds the path as it is, without quotes.
    for (const std::string& line :
         {std::string("[Desktop Entry]\n"), std::string("Type=Application\n"), std::string("Name=My App\n"),
          "Exec=\"" + m_folder.Path("apps (1) \\\\$HOME").string() + "/My App\"\n",
          "Icon=" + target.string() + ".png\n", std::string("Terminal=false\n")})
        EXPECT_NE(entry.find(line), std::string::npos) << line << "\n"
                                                       << entry;
    // The validator is an optional tool. Without it the text comparisons above still count, and
    // the test ends here without failing.
    if (RunCommand("command -v desktop-file-validate > /dev/null") != 0) {
        std::printf("desktop-file-validate is not installed: the entry is not validated\n");
        return;
    }
    // The single quotes keep the shell from expanding the dollar in the path.
    EXPECT_EQ(RunCommand("desktop-file-validate '" + target.string() + ".desktop'"), 0);
}

// Two processes export at once from the same install and data folders. The
// packer is held for a moment so that both working copies exist together:
// each export keeps its own copy, and each application carries its own
// schematic.
TEST_F(ApplicationExport, TwoExportsAtOnceShareNoWorkingCopy) {
    const fs::path packer = m_install / "upx";
    // $$ stands outside the quotes and becomes the script's process number, so each run notes the
    // path of its working copy in a file of its own. The script then fails on purpose, which
    // leaves both applications unpacked and their archives readable.
    std::ofstream(packer) << "#!/bin/sh\necho \"$2\" > '" << m_folder.Path("packed-").string()
                          << "'$$\nsleep 1\nexit 3\n";
    fs::permissions(packer, fs::perms::owner_all);
    const std::string child = BinaryPath("tests/editor/export/tk_export_child").string();
    const std::string names[] = {"Left App", "Right App"};
    std::string command;
    // Each child is started in the background and its process number kept in p0 or p1.
    for (size_t i = 0; i < 2; ++i)
        command += "'" + child + "' '" + m_install.string() + "' '" + m_folder.Path(names[i]).string() + "' '" +
                   names[i] + "' & p" + std::to_string(i) + "=$!; ";
    // Each process is waited for by number, because a plain wait returns 0 whatever the children
    // returned. The && makes the command fail if either export did.
    ASSERT_EQ(RunCommand(command + "wait $p0 && wait $p1"), 0);

    std::vector<std::string> copies;
    // Path() is used here just to get at the temporary folder itself, where the packer scripts
    // left their notes.
    for (const auto& entry : fs::directory_iterator(m_folder.Path("packer").parent_path()))
        if (entry.path().filename().string().starts_with("packed-"))
            copies.push_back(ReadText(entry.path().string()));
    ASSERT_EQ(copies.size(), 2u);
    // Equal paths would mean that both exports had worked on the same copy.
    EXPECT_NE(copies[0], copies[1]);
    // No PluginBuilder is made in this process, so the test registers the creators itself before
    // it reads the two streams back.
    RegisterAllCreators();
    for (const std::string& name : names) {
        AppendedArchiveReader reader;
        reader.Read(m_folder.Path(name).string().c_str());
        ASSERT_FALSE(reader.m_schematicFiles.empty()) << name;
        const ApplicationHeaderLoad load = ReadApplicationStream(*reader.m_schematicFiles.front(), "");
        // Each child was given its own name for the application, so a mixed-up working copy would
        // show up as the other name.
        EXPECT_EQ(std::string(load.header.name.GetString()), name);
    }
    EXPECT_TRUE(WorkingCopies(DataFolder()).empty());
}

// The template run as an exported application: it reads its own header,
// shows the panel's window (headless here) and plays on the fake driver what
// the stand-alone player plays of the same schematic as a plug-in stream.
TEST_F(ApplicationExport, TheExportedApplicationPlaysWhatThePlayerPlays) {
    const fs::path runtime = BinaryPath(kTemplate);
    ASSERT_TRUE(fs::exists(runtime)) << runtime;
    fs::copy_file(runtime, m_install / kTemplate, fs::copy_options::overwrite_existing);
    PluginShape shape;
    shape.monoInputs = 0;
    shape.monoOutputs = 0;
    shape.midiInput = false;
    shape.presetManager = false;
    // The phase grows by 0.0091666667 a sample, which at 48000 samples a second makes 440 periods.
    // The half second rendered below is 24000 frames at that rate.
    shape.code = kSineCode;
    shape.panelWidth = 120;
    shape.panelHeight = 80;
    PluginBuilder builder(shape);
    // At zoom 1 the window has the panel's own size, the 120x80 expected in the output.
    builder.Source().GetTopModule()->m_zoom = 1.0f;
    CInstCustom& root = builder.Root();
    CInst* code = FindFirstInTree(root, 154);
    ASSERT_NE(code, nullptr);
    CInst* output = asio_schematic::AddDevice(builder.Source(), root, 160, 40);
    // The mono output of the code goes to each channel of the device, so the recorded file carries
    // the sine on all of them.
    for (int channel = 0; channel < asio_schematic::kChannels; ++channel)
        root.LinkInsts(code, output, 1, channel);
    // Told once, after the links of all channels are in place.
    code->OnOutputLinksChanged(1);
    m_options.m_allowEscapeToQuit = true;
    ASSERT_TRUE(root.ExportApplication(Target().string().c_str(), m_options, kIs64));

    const fs::path played = m_folder.Path("application.wav");
    std::string out;
    ASSERT_EQ(CaptureCommand("TESSARK_WINDOW_BACKEND=headless '" + Target().string() + "' --render-wav '" +
                                 played.string() + "' --seconds 0.5",
                             out),
              0)
        << out;
    EXPECT_NE(out.find(" 120x80 background ffffff icon none (headless)"), std::string::npos) << out;

    const fs::path stream = m_folder.Path("plugin.tks");
    // The same builder gives the reference, so both programs play one schematic and any difference
    // comes from the way they run it.
    WriteFileBytes(stream, builder.Stream());
    const fs::path reference = m_folder.Path("player.wav");
    ASSERT_EQ(RunCommand("'" + BinaryPath("tools/tessark-play/tessark-play").string() + "' '" + stream.string() +
                         "' --fake-driver --out '" + reference.string() + "' --seconds 0.5"),
              0);
    ASSERT_EQ(CaptureCommand("/usr/bin/python3 " + SourcePath("tests/oracles/wav_peak.py").string() + " '" +
                                 played.string() + "' '" + reference.string() + "'",
                             out),
              0);
    // The same samples, and not silence: the fixture's sine.
    EXPECT_NE(out.find("frames=24000 channels=2 equal=1 peak=440.0 "), std::string::npos) << out;
}

// A module without a front panel is written with a panel of 0 x 0; the
// application still loads it and plays, in the smallest window.
TEST_F(ApplicationExport, AModuleWithoutAFrontPanelRuns) {
    const fs::path runtime = BinaryPath(kTemplate);
    ASSERT_TRUE(fs::exists(runtime)) << runtime;
    fs::copy_file(runtime, m_install / kTemplate, fs::copy_options::overwrite_existing);
    // The panel's width and height are left as PluginShape has them. The expected window is 1x1
    // rather than 0x0.
    PluginShape shape;
    shape.monoInputs = 0;
    shape.monoOutputs = 0;
    shape.midiInput = false;
    shape.presetManager = false;
    shape.code = kSineCode;
    PluginBuilder builder(shape);
    CInstCustom& root = builder.Root();
    CInst* code = FindFirstInTree(root, 154);
    ASSERT_NE(code, nullptr);
    CInst* output = asio_schematic::AddDevice(builder.Source(), root, 160, 40);
    root.LinkInsts(code, output, 1, 0);
    code->OnOutputLinksChanged(1);
    ASSERT_TRUE(root.ExportApplication(Target().string().c_str(), m_options, kIs64));
    std::string out;
    EXPECT_EQ(CaptureCommand("TESSARK_WINDOW_BACKEND=headless '" + Target().string() + "' --render-wav '" +
                                 m_folder.Path("panelless.wav").string() + "' --seconds 0.1 2>&1",
                             out),
              0)
        << out;
    EXPECT_NE(out.find(" 1x1 background ffffff"), std::string::npos) << out;
}

// The sine fixture on an ASIO output, exported with the options as set.
class ApplicationOptions : public ApplicationExport {
public:
    // The application's output of a short render.
    std::string ExportAndRender() {
        // Exports with m_options as the caller left them, so these must be set first. The render
        // is just 0.05 s long, because the callers read the printed lines and not the sound.
        fs::copy_file(BinaryPath(kTemplate), m_install / kTemplate, fs::copy_options::overwrite_existing);
        PluginShape shape;
        shape.monoInputs = 0;
        shape.monoOutputs = 0;
        shape.midiInput = false;
        shape.presetManager = false;
        shape.code = kSineCode;
        shape.panelWidth = 60;
        shape.panelHeight = 40;
        PluginBuilder builder(shape);
        builder.Source().GetTopModule()->m_zoom = 1.0f;
        CInstCustom& root = builder.Root();
        CInst* code = FindFirstInTree(root, 154);
        CInst* output = asio_schematic::AddDevice(builder.Source(), root, 160, 40);
        root.LinkInsts(code, output, 1, 0);
        code->OnOutputLinksChanged(1);
        // EXPECT and not ASSERT, because an ASSERT returns without a value and this function
        // returns a string.
        EXPECT_TRUE(root.ExportApplication(Target().string().c_str(), m_options, kIs64));
        std::string out;
        EXPECT_EQ(CaptureCommand("TESSARK_WINDOW_BACKEND=headless '" + Target().string() + "' --render-wav '" +
                                     m_folder.Path("options.wav").string() + "' --seconds 0.05",
                                 out),
                  0)
            << out;
        return out;
    }

    // The loading window shows from the header's reading until the panel's
    // window is open; full screen is asked of the window manager.
    void Check(bool loading, bool fullScreen) {
        m_options.m_showLoadingScreen = loading;
        m_options.m_startFullScreen = fullScreen;
        // Each line starts after a line break.
        const std::string out = "\n" + ExportAndRender();
        const size_t shown = out.find("\nloading window: 0x");
        // The leading line break keeps this from matching inside "loading window: 0x", which
        // contains the same words.
        const size_t panel = out.find("\nwindow: 0x");
        const size_t closed = out.find("\nloading window: closed\n");
        ASSERT_NE(panel, std::string::npos) << out;
        if (loading) {
            // A line that was not found has the largest possible position, so this comparison
            // fails for it as well.
            EXPECT_LT(shown, panel) << out;
            // The comparison after this one would hold for a line that was not found, whose
            // position is the largest possible, so that case is ruled out first.
            EXPECT_NE(closed, std::string::npos) << out;
            EXPECT_GT(closed, panel) << out;
        } else {
            EXPECT_EQ(shown, std::string::npos) << out;
            EXPECT_EQ(closed, std::string::npos) << out;
        }
        // The piece starts with the line break that was searched for; the search for the end
        // begins one character later so as not to find that one again.
        const std::string line = out.substr(panel, out.find('\n', panel + 1) - panel);
        EXPECT_EQ(line.ends_with(" (headless) full screen"), fullScreen) << line;
    }
};

// The two tests turn on one option each with the other off, so neither can pass through the
// other's effect.
TEST_F(ApplicationOptions, LoadingWindowWithoutFullScreen) { Check(true, false); }

TEST_F(ApplicationOptions, FullScreenWithoutLoadingWindow) { Check(false, true); }

// A MIDI file plays into the schematic's MIDI input selector during a
// render: the demo's poly synth is silent until the note at 0.25 s.
TEST_F(ApplicationExport, AMidiFilePlaysIntoTheRender) {
    fs::copy_file(BinaryPath(kTemplate), m_install / kTemplate, fs::copy_options::overwrite_existing);
    PluginShape shape;
    shape.monoInputs = 0;
    shape.monoOutputs = 0;
    shape.streamOutputs = 0;
    shape.midiInput = false;
    shape.presetManager = false;
    PluginBuilder builder(shape);
    CSynth& engine = builder.Source();
    CInstCustom& root = builder.Root();
    CInst* selector = CreateInstById(144, &engine, &root, 2, 2);
    ASSERT_NE(selector, nullptr);
    root.GetContents().AddInst(selector);
    CInst* level = CreateInstById(11, &engine, &root, 2, 12);
    ASSERT_NE(level, nullptr);
    root.GetContents().AddInst(level);
    CEditBaseStateData one("1");
    level->SetData(&one);
    const PolySynth synth = AddPolySynth(&engine, root, selector, 0, level, 0);
    CInst* output = asio_schematic::AddDevice(engine, root, 160, 60);
    // The schematic has no plug-in inputs or outputs; the synth's level goes straight to the
    // device's first channel, which is the one examined below.
    root.LinkInsts(synth.level, output, 0, 0);
    synth.level->OnOutputLinksChanged(0);
    ASSERT_TRUE(root.ExportApplication(Target().string().c_str(), m_options, kIs64));

    // Format 0, 480 ticks a quarter at 120 bpm: tick 240 is 0.25 s.
    const std::vector<uint8_t> midi{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0,
                                    'M', 'T', 'r', 'k', 0, 0, 0, 8, 0x81, 0x70, 0x90, 60, 100, 0x00, 0xFF, 0x2F, 0x00};
    // The note's delta time 0x81 0x70 is 1 * 128 + 112 = 240 ticks.
    std::vector<uint8_t> file = midi;
    // Byte 21 is the last of the track's length field. The file header takes 14 bytes and the
    // track's name and length 8, so 31 - 22 = 9 bytes of events follow. One byte is enough while
    // the track stays below 256 bytes.
    file[21] = static_cast<uint8_t>(midi.size() - 22);
    const fs::path script = m_folder.Path("note.mid");
    WriteFileBytes(script, file);
    const fs::path played = m_folder.Path("midi.wav");
    std::string out;
    ASSERT_EQ(CaptureCommand("TESSARK_WINDOW_BACKEND=headless '" + Target().string() + "' --render-wav '" +
                                 played.string() + "' --seconds 0.5 --midi '" + script.string() + "' 2>&1",
                             out),
              0)
        << out;
    const WavAudio audio = ReadWavFile(played.string());
    ASSERT_EQ(audio.FrameCount(), 24000u);
    // Device MIDI has no place inside a block: the note sounds from the start
    // of the 256-frame block that holds frame 12000.
    const std::vector<float>& left = audio.channels[0];
    const auto first = std::find_if(left.begin(), left.end(), [](float sample) { return sample != 0.0f; });
    // At 48000 frames a second 0.25 s is frame 12000. 12000 / 256 is 46.875, so the block begins
    // at 46 * 256 = 11776.
    EXPECT_EQ(first - left.begin(), 11776);
    // One sample that is not zero could be a mere trace; the peak shows that a note really sounds.
    EXPECT_GT(*std::max_element(left.begin(), left.end()), 0.01f);
}

// Copied without an archive, the template says so and fails.
TEST_F(ApplicationExport, TheTemplateAloneRefusesToRun) {
    const fs::path runtime = BinaryPath(kTemplate);
    ASSERT_TRUE(fs::exists(runtime)) << runtime;
    std::string out;
    // The built template is run where it lies. Exit code 1 is expected exactly, so a crash does
    // not pass as a refusal, and 2>&1 brings error output into the text searched below.
    EXPECT_EQ(CaptureCommand("TESSARK_WINDOW_BACKEND=headless '" + runtime.string() + "' 2>&1", out), 1) << out;
    EXPECT_NE(out.find("no schematic is appended"), std::string::npos) << out;
}

// On the display: the window has the panel's size, carries the chosen icon,
// is full screen and follows a loading window only with their options,
// and closes on Escape only when the option asks for it. One case a test:
// each exports and runs the application once.
class ApplicationWindowX11 : public ApplicationExport {
public:
    // Full screen and the loading window go with Escape.
    void Run(bool escapeQuits, bool withIcon, const std::string& expected) {
        // Asked before anything is built, so a machine without a display skips the test without
        // exporting.
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "no X display";
        fs::copy_file(BinaryPath(kTemplate), m_install / kTemplate, fs::copy_options::overwrite_existing);
        const fs::path icon = m_folder.Path("good.ico");
        ASSERT_EQ(RunCommand("/usr/bin/python3 " + SourcePath("tests/data/make_ico.py").string() + " " +
                             icon.string() + " three " + m_folder.Path("largest.png").string()),
                  0);
        PluginShape shape = LowPassShape();
        shape.presetManager = false;
        shape.panelWidth = 150;
        shape.panelHeight = 90;
        PluginBuilder builder(shape);
        // With zoom 1 the window measures 150x90 like the panel, which the first expected line
        // states.
        builder.Source().GetTopModule()->m_zoom = 1.0f;
        m_options.m_allowEscapeToQuit = escapeQuits;
        m_options.m_startFullScreen = escapeQuits;
        m_options.m_showLoadingScreen = escapeQuits;
        m_options.m_iconPath = withIcon ? icon.string().c_str() : "";
        ASSERT_TRUE(builder.Root().ExportApplication(Target().string().c_str(), m_options, kIs64));
        std::string out;
        ASSERT_EQ(CaptureCommand(XvfbRun() + "/usr/bin/python3 " +
                                     SourcePath("tests/editor/export/apprt_x11.py").string() + " '" +
                                     Target().string() + "'",
                                 out),
                  0)
            << out;
        // The script's whole output is compared, so a line too many fails like a wrong one.
        EXPECT_EQ(out, expected);
    }
};

TEST_F(ApplicationWindowX11, EscapeQuitsWithTheOptionAndTheIconIsSet) {
    Run(true, true, "size=150x90\nicon=yes\nfullscreen=yes\nloading=closed\nescape=quits\n");
}

TEST_F(ApplicationWindowX11, EscapeStaysWithoutTheOptionAndNoIcon) {
    Run(false, false, "size=150x90\nicon=no\nfullscreen=no\nloading=none\nescape=stays\n");
}

}  // namespace
