// The preset table text and preset file components: table text in and out,
// the list of preset components, program and bank files saved and loaded.
#include "PresetRig.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/StringHelpers.h"
#include "components/midi/PresetFile.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "presets/PresetChunk.h"
#include "support/TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;
using Floats = std::vector<float>;

// Every field of every preset component, as their own data and current program.
std::vector<Bytes> Fields(PresetRig& rig) {
    // Two entries go in for each component, its saved data and then its current program as one
    // byte, so comparing two results with == notices a change in stored values as well as a change
    // of the selected program. The byte is wide enough because these tests run with four programs,
    // 0 to 3.
    std::vector<Bytes> fields;
    for (CInst* component : rig.presets) {
        fields.push_back(rig.bench.SaveData(component));
        fields.push_back(Bytes{static_cast<uint8_t>(dynamic_cast<CInstPresetBase*>(component)->GetCurrentProgram())});
    }
    return fields;
}

// A directory iterator gives no fixed order, so the names are sorted before they are compared with
// an expected list.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Each byte is widened to uint32_t before the shift; a plain byte would become a signed int, and a
// top byte of 0x80 or more would then be shifted into the sign bit. The bytes 00 00 01 02 give
// 258. There is no range check, so callers first assert that the file is long enough.
int32_t BigEndianAt(const Bytes& file, size_t at) {
    return static_cast<int32_t>(uint32_t{file[at]} << 24 | uint32_t{file[at + 1]} << 16 |
                                uint32_t{file[at + 2]} << 8 | uint32_t{file[at + 3]});
}

// Every test starts from four programs in which program p holds the array {p, p + 0.5} and the
// text "text p", with program 1 selected. A value therefore tells which program it came from:
// {2.0, 2.5} can only be program 2.
class PresetFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The order keys are 0 for the array and 1 for the text, which is why the array's rows
        // come first in the expected table. The 0.5 is the default element value, not a key.
        array = rig.AddArray(2, 0.0f, 0.5f);
        text = rig.Add<CInstPresetString>(536, 1.0f);
        // A row's name field cannot be empty: the table reader skips blanks.
        rig.bench.Feed(array, 4, ConnectorType::String)->stringValue = "Arr";
        rig.bench.Feed(text, 2, ConnectorType::String)->stringValue = "Txt";
        // The programs must exist before the loop below selects and fills them.
        rig.SetPrograms(4);
        arrayInput = rig.bench.Feed(array, 10, ConnectorType::FloatArray);
        textInput = rig.bench.Feed(text, 1, ConnectorType::String);
        for (int program = 0; program < 4; ++program) {
            // SetValues writes to whichever program is selected, so the selection has to come
            // first in each round.
            rig.manager->SetCurrentProgram(program, false, false);
            SetValues({static_cast<float>(program), static_cast<float>(program) + 0.5f}, FormatText("text %d", program));
        }
        rig.manager->SetCurrentProgram(1, false, false);
    }

    // Writes to the current program of both components. Each source gets its value before it
    // fires, since firing is what makes the component take the value over.
    void SetValues(const Floats& values, const CString& value) {
        arrayInput->floatArray = values;
        arrayInput->Fire();
        textInput->stringValue = value;
        textInput->Fire();
    }

    // The recorder reports positions in the watched list, not output numbers: position 0 is output
    // 1, fired after a successful save, and position 1 is output 2, fired after a failed one.
    struct Saver {
        CInstPresetSave* component;
        BenchSource* path;
        BenchSource* names;
        BenchSource* programFile;
        BenchSource* pluginId;
        BenchSource* version;
        BenchSource* trigger;
        TriggerRecorder* out;
    };
    Saver MakeSaver() {
        auto* save = rig.AddStorage<CInstPresetSave>(1164);
        Saver saver{save,
                    rig.bench.Feed(save, 0, ConnectorType::String),
                    rig.bench.Feed(save, 1, ConnectorType::String),
                    rig.bench.Feed(save, 2, ConnectorType::Boolean),
                    rig.bench.Feed(save, 3, ConnectorType::String),
                    rig.bench.Feed(save, 4, ConnectorType::Int),
                    rig.bench.Feed(save, 5, ConnectorType::Trigger),
                    rig.bench.Watch(save, {1, 2})};
        // The loader below uses the same id by default, so a file from this saver passes the
        // loader's id check unless a test changes one of the two.
        saver.pluginId->stringValue = "TkPl";
        return saver;
    }

    // Watched positions 0 to 3 are outputs 1 to 4: the program names, success, failure and the
    // version. A successful load reads {0, 3, 1}, so names and version are announced before
    // success; a refused one reads {0, 2}.
    struct Loader {
        CInstPresetLoad* component;
        BenchSource* path;
        BenchSource* programFile;
        BenchSource* pluginId;
        BenchSource* lowest;
        BenchSource* trigger;
        TriggerRecorder* out;

        // MakeLoader leaves this null and input 5 unconnected. Only the version range test feeds
        // it, so other tests must not dereference it.
        BenchSource* highest = nullptr;
    };
    Loader MakeLoader() {
        auto* load = rig.AddStorage<CInstPresetLoad>(1163);
        Loader loader{load,
                      rig.bench.Feed(load, 0, ConnectorType::String),
                      rig.bench.Feed(load, 2, ConnectorType::Boolean),
                      rig.bench.Feed(load, 3, ConnectorType::String),
                      rig.bench.Feed(load, 4, ConnectorType::Int),
                      rig.bench.Feed(load, 6, ConnectorType::Trigger),
                      rig.bench.Watch(load, {1, 2, 3, 4})};
        loader.pluginId->stringValue = "TkPl";
        return loader;
    }

    PresetRig rig;
    CInstPresetFloatArray* array = nullptr;
    CInstPresetString* text = nullptr;
    BenchSource* arrayInput = nullptr;
    BenchSource* textInput = nullptr;
    TemporaryFolder folder;
};

TEST_F(PresetFilesTest, TableTextOutAndBack) {
    auto* writer = rig.AddStorage<CInstPresetToPlainText>(1160);
    // Two names for four programs: the remaining columns are filled with "Program 3" and "Program
    // 4", counted from one.
    rig.bench.Feed(writer, 0, ConnectorType::String)->stringValue = "One, Two";
    TriggerRecorder* written = rig.bench.Watch(writer, {1, 2});
    rig.bench.Feed(writer, 2, ConnectorType::Trigger)->Fire();
    EXPECT_EQ(written->Pins(), (std::vector<int>{0, 1}));
    const CString table = rig.bench.PullString(writer, 1);
    // An array takes a row with its element count in brackets, followed by one row per element,
    // numbered from one and with an empty type column. A string takes a single row.
    EXPECT_EQ(table,
              "Preset Table Format\r\nNumber of programs = 4\r\nNumber of parameters = 2\r\n\r\n"
              "Parameter\tType\tOne\tTwo\tProgram 3\tProgram 4\r\n"
              "Arr\tFloat Array\t(2)\r\n1\t\t0.000000\t1.000000\t2.000000\t3.000000\r\n"
              "2\t\t0.500000\t1.500000\t2.500000\t3.500000\r\n"
              "Txt\tString\ttext 0\ttext 1\ttext 2\ttext 3\r\n");

    // The snapshot is taken before the edits, so the comparison after reading shows that the table
    // alone brings the old state back.
    const std::vector<Bytes> before = Fields(rig);
    // Programs 1 and 3 are both altered, one of them selected during the read and the other not,
    // so restoring just the visible values would not be enough.
    SetValues({9, 9}, "changed");
    rig.manager->SetCurrentProgram(3, false, false);
    SetValues({8, 8}, "changed too");
    rig.manager->SetCurrentProgram(1, false, false);
    auto* reader = rig.AddStorage<CInstPresetFromPlainText>(1159);
    rig.bench.Feed(reader, 0, ConnectorType::String)->stringValue = table;
    TriggerRecorder* read = rig.bench.Watch(reader, {1, 2, 3});
    rig.bench.Feed(reader, 3, ConnectorType::Trigger)->Fire();
    EXPECT_EQ(read->Pins(), (std::vector<int>{0, 1}));
    // The reader takes the names from the table's header row and joins them with line ends,
    // without one after the last.
    EXPECT_EQ(rig.bench.PullString(reader, 1), "One\r\nTwo\r\nProgram 3\r\nProgram 4");
    EXPECT_EQ(Fields(rig), before);
    EXPECT_EQ(array->GetValues(), (Floats{1.0f, 1.5f})) << "the current program is shown again";
}

TEST_F(PresetFilesTest, RefusedTableTextChangesNothing) {
    // Its row comes last and is the one that fails.
    rig.AddArray(2, 5.0f);
    rig.manager->SetCurrentProgram(1, false, false);
    auto* reader = rig.AddStorage<CInstPresetFromPlainText>(1159);
    BenchSource* input = rig.bench.Feed(reader, 0, ConnectorType::String);
    BenchSource* trigger = rig.bench.Feed(reader, 3, ConnectorType::Trigger);
    TriggerRecorder* read = rig.bench.Watch(reader, {1, 2, 3});
    // Taken after the third component was added, so its data is covered by the comparison too.
    const std::vector<Bytes> before = Fields(rig);
    // The first text lacks the title line. The second gets as far as the third component, where
    // "not a count" stands in place of a bracketed number such as "(2)".
    const char* texts[] = {
        "Number of programs = 4\r\n",
        // The first two rows read; the third row's failure puts them back.
        "Preset Table Format\r\nNumber of programs = 4\r\nNumber of parameters = 3\r\n\r\nParameter\tType\r\n"
        "Arr\tFloat Array\t(2)\r\n1\t7\t7\t7\t7\r\n2\t7\t7\t7\t7\r\nTxt\tString\tx\tx\tx\tx\r\n"
        "Arr2\tFloat Array\tnot a count\r\n",
    };
    for (const char* value : texts) {
        SCOPED_TRACE(value);
        // Without this the recorder would still hold the previous text's triggers.
        read->Clear();
        input->stringValue = value;
        trigger->Fire();
        EXPECT_EQ(read->Pins(), (std::vector<int>{0, 2}));
        EXPECT_EQ(rig.bench.PullString(reader, 1), "");
        EXPECT_EQ(Fields(rig), before);
    }
}

TEST_F(PresetFilesTest, ShowOrderInStorageAndHostOrder) {
    // The array is not automatable and has the smaller order key.
    rig.bench.Feed(array, 7, ConnectorType::Boolean)->boolValue = false;
    // The key 0.5 lies between the array's 0 and the text's 1, so storage order is Arr, Flt, Txt.
    auto* single = rig.Add<CInstPresetFloat>(189, 0.5f);
    rig.bench.Feed(single, 2, ConnectorType::String)->stringValue = "Flt";
    auto* show = rig.AddStorage<CInstPresetShowOrder>(1161);
    BenchSource* hostOrder = rig.bench.Feed(show, 0, ConnectorType::Boolean);
    BenchSource* trigger = rig.bench.Feed(show, 1, ConnectorType::Trigger);
    TriggerRecorder* out = rig.bench.Watch(show, {1});
    trigger->Fire();
    EXPECT_EQ(rig.bench.PullString(show, 1), "Arr\r\nFlt\r\nTxt");
    // In host order the automatable float moves to the front, and the two others follow in their
    // storage order.
    hostOrder->boolValue = true;
    trigger->Fire();
    // The text is never a host parameter.
    EXPECT_EQ(rig.bench.PullString(show, 1), "Flt\r\nArr\r\nTxt");
    EXPECT_EQ(out->CountAt(0), 2);
}

TEST_F(PresetFilesTest, ProgramFileHeader) {
    Saver saver = MakeSaver();
    // The test creates neither of the two folders in this path itself.
    const fs::path path = folder.Path("sub/dir/one.fxp");
    saver.path->stringValue = path.c_str();
    saver.programFile->boolValue = true;
    // The id field is four bytes wide; a shorter id is filled up with spaces, as the check for "AB
    // " shows.
    saver.pluginId->stringValue = "AB";
    saver.version->intValue = 3;
    struct Case {
        const char* names;
        const char* programName;
    };
    // Program 1 is current, so the second name in the list is the one written. A list with one
    // name has none for it and gives "Program". A long name is cut to 27 characters, which leaves
    // the last byte of the 28-byte field for the terminating zero.
    for (const Case c : {Case{"Lead, Pad", "Pad"}, Case{"Lead", "Program"},
                         Case{"Lead, A name longer than twenty-seven bytes", "A name longer than twenty-s"}}) {
        SCOPED_TRACE(c.names);
        saver.names->stringValue = c.names;
        saver.trigger->Fire();
        const Bytes file = ReadFileBytes(path);
        ASSERT_GE(file.size(), 64u);
        EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "CcnK");
        EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 12), "FPCh");
        EXPECT_EQ(BigEndianAt(file, 12), 1);
        EXPECT_EQ(std::string(file.begin() + 16, file.begin() + 20), "AB  ");
        EXPECT_EQ(BigEndianAt(file, 20), 3);
        EXPECT_EQ(BigEndianAt(file, 24), 1);
        const std::string name(reinterpret_cast<const char*>(file.data()) + 28);
        EXPECT_EQ(name, c.programName);
        EXPECT_EQ(file[55], 0);
        // The header takes 60 bytes, and its last four hold the length of the chunk that follows.
        EXPECT_EQ(BigEndianAt(file, 56), static_cast<int32_t>(file.size()) - 60);
        // The size at offset 4 counts what comes after the first eight bytes, so it is the chunk
        // length plus 60 - 8 = 52. A file of 100 bytes has a chunk of 40 and the value 92 here.
        EXPECT_EQ(BigEndianAt(file, 4), BigEndianAt(file, 56) + 52);
        EXPECT_EQ(std::string(file.begin() + 60, file.begin() + 63), "/C/");
    }
    // One success trigger for each of the three saves, and no failure among them.
    EXPECT_EQ(saver.out->Pins(), (std::vector<int>{0, 0, 0}));

    Loader loader = MakeLoader();
    loader.path->stringValue = path.c_str();
    loader.programFile->boolValue = true;
    loader.pluginId->stringValue = "AB";
    loader.trigger->Fire();
    EXPECT_EQ(loader.out->Pins(), (std::vector<int>{0, 3, 1}));
    EXPECT_EQ(rig.bench.PullInt(loader.component, 4), 3);
}

TEST_F(PresetFilesTest, BankFileRoundTrip) {
    Saver saver = MakeSaver();
    const fs::path path = folder.Path("bank.fxb");
    saver.path->stringValue = path.c_str();
    saver.names->stringValue = "A, B, C, D";
    // The bank is saved with program 3 selected and loaded with program 0 selected, so the
    // selection afterwards must come from the file.
    rig.manager->SetCurrentProgram(3, false, false);
    saver.trigger->Fire();
    const Bytes file = ReadFileBytes(path);
    ASSERT_GE(file.size(), 164u);
    EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 12), "FBCh");
    EXPECT_EQ(BigEndianAt(file, 24), 4);
    // A bank header is 160 bytes long, with the chunk length in its last four. The size at offset
    // 4 is therefore the chunk length plus 160 - 8 = 152.
    EXPECT_EQ(BigEndianAt(file, 156), static_cast<int32_t>(file.size()) - 160);
    EXPECT_EQ(BigEndianAt(file, 4), BigEndianAt(file, 156) + 152);
    EXPECT_TRUE(std::all_of(file.begin() + 28, file.begin() + 156, [](uint8_t b) { return b == 0; }));

    // Includes the current program of each component, so the final comparison covers the switch
    // back to 3 as well as the overwritten program 0.
    const std::vector<Bytes> saved = Fields(rig);
    rig.manager->SetCurrentProgram(0, false, false);
    SetValues({5, 5}, "five");
    Loader loader = MakeLoader();
    loader.path->stringValue = path.c_str();
    loader.trigger->Fire();
    EXPECT_EQ(loader.out->Pins(), (std::vector<int>{0, 3, 1}));
    EXPECT_EQ(rig.bench.PullString(loader.component, 1), "A\r\nB\r\nC\r\nD");
    EXPECT_EQ(array->GetCurrentProgram(), 3) << "the bank names program 3";
    EXPECT_EQ(text->GetText(), "text 3");
    EXPECT_EQ(Fields(rig), saved);
}

TEST_F(PresetFilesTest, ProgramFileFillsTheCurrentProgram) {
    Saver saver = MakeSaver();
    const fs::path path = folder.Path("one.fxp");
    saver.path->stringValue = path.c_str();
    saver.programFile->boolValue = true;
    // Saved from program 2 and loaded into program 0: the file's values must land in the selected
    // program without changing the selection.
    rig.manager->SetCurrentProgram(2, false, false);
    saver.trigger->Fire();
    rig.manager->SetCurrentProgram(0, false, false);
    Loader loader = MakeLoader();
    loader.path->stringValue = path.c_str();
    loader.programFile->boolValue = true;
    loader.trigger->Fire();
    EXPECT_EQ(loader.out->Pins(), (std::vector<int>{0, 3, 1}));
    EXPECT_EQ(array->GetCurrentProgram(), 0);
    // Both the stored program and the displayed text are checked, since a load could update one
    // and leave the other stale.
    EXPECT_EQ(array->GetPrograms()[0], (Floats{2.0f, 2.5f}));
    EXPECT_EQ(text->GetPrograms()[0], "text 2");
    EXPECT_EQ(text->GetText(), "text 2");
}

TEST_F(PresetFilesTest, HeaderAndChunkVersionsMustBothBeInRange) {
    CMemFile memory(256);
    {
        // The inner scope ends the archive before the buffer is read. Closing it flushes its own
        // buffer into the memory file; before that the length could be too small.
        CArchive archive(&memory, CArchive::store, 256);
        // The chunk says version 7 while the file header built below says 5, so the two checks can
        // be told apart.
        WriteChunkHeader(archive, 7);
        std::vector<CString> names;
        WriteBankChunkOf({array, text}, archive, names, false, false);
        archive.Close();
    }
    const Bytes chunk(memory.GetBufferPtr(), memory.GetBufferPtr() + memory.GetLength());
    const fs::path path = folder.Path("versions.fxb");
    WriteFileBytes(path, BuildPresetFile(false, "TkPl", 5, 4, "", chunk));
    Loader loader = MakeLoader();
    loader.path->stringValue = path.c_str();
    loader.highest = rig.bench.Feed(loader.component, 5, ConnectorType::Int);
    struct Case {
        int32_t lowest;
        int32_t highest;
        bool loaded;
    };
    // Both ends of the range are inclusive. 5..7 admits both versions, 6..8 shuts out the header's
    // 5, and 4..6 shuts out the chunk's 7.
    for (const Case c : {Case{5, 7, true}, Case{6, 8, false}, Case{4, 6, false}, Case{0, 100, true}}) {
        SCOPED_TRACE(testing::Message() << c.lowest << ".." << c.highest);
        loader.out->Clear();
        loader.lowest->intValue = c.lowest;
        loader.highest->intValue = c.highest;
        loader.trigger->Fire();
        EXPECT_EQ(loader.out->Pins(), c.loaded ? (std::vector<int>{0, 3, 1}) : (std::vector<int>{0, 2}));
        if (c.loaded) {
            // The version output reports the chunk's 7, not the header's 5.
            EXPECT_EQ(rig.bench.PullInt(loader.component, 4), 7);
        }
    }
}

TEST_F(PresetFilesTest, RefusedFilesChangeNothing) {
    Saver saver = MakeSaver();
    const fs::path good = folder.Path("good.fxb");
    saver.path->stringValue = good.c_str();
    saver.trigger->Fire();
    const Bytes file = ReadFileBytes(good);
    // The values must differ from the saved ones; otherwise a load that wrongly went through would
    // leave the state looking unchanged.
    SetValues({6, 6}, "after the save");
    const std::vector<Bytes> before = Fields(rig);

    struct Case {
        const char* name;
        std::function<void(Bytes&)> spoil;
        const char* pluginId;
    };
    // Byte 9 turns the bank tag "FBCh" into "FPCh", and byte 15 is the low byte of the format
    // version at offset 12. Cutting three bytes off the end makes the chunk shorter than its
    // length field says, and cutting at 100 ends the file inside the 160-byte header. The chunk
    // starts at 160 with "/C/", followed by a four-byte version up to byte 166 and the chunk's tag
    // from byte 167.
    const Case cases[] = {
        {"wrong magic", [](Bytes& f) { f[0] = 'X'; }, "TkPl"},
        {"a program file tag", [](Bytes& f) { f[9] = 'P'; }, "TkPl"},
        {"format version 2", [](Bytes& f) { f[15] = 2; }, "TkPl"},
        {"another plug-in id", [](Bytes&) {}, "Othr"},
        {"chunk cut short", [](Bytes& f) { f.erase(f.end() - 3, f.end()); }, "TkPl"},
        {"header cut short", [](Bytes& f) { f.erase(f.begin() + 100, f.end()); }, "TkPl"},
        {"a chunk of another tag", [](Bytes& f) { f[167] = 'X'; }, "TkPl"},
        {"a chunk version out of range", [](Bytes& f) { f[166] = 0x80; }, "TkPl"},
        {"empty", [](Bytes& f) { f.clear(); }, "TkPl"},
    };
    Loader loader = MakeLoader();
    const fs::path path = folder.Path("spoilt.fxb");
    loader.path->stringValue = path.c_str();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case spoils its own copy, so exactly one thing is wrong at a time.
        Bytes spoilt = file;
        c.spoil(spoilt);
        WriteFileBytes(path, spoilt);
        loader.pluginId->stringValue = c.pluginId;
        loader.out->Clear();
        loader.trigger->Fire();
        EXPECT_EQ(loader.out->Pins(), (std::vector<int>{0, 2}));
        EXPECT_EQ(Fields(rig), before);
    }
    loader.out->Clear();
    loader.path->stringValue = folder.Path("missing.fxb").c_str();
    loader.trigger->Fire();
    EXPECT_EQ(loader.out->Pins(), (std::vector<int>{0, 2}));
    EXPECT_EQ(Fields(rig), before);
}

// The child's file size limit makes the write fail part-way, as a full disk
// would; root ignores folder permissions but not this limit.
TEST_F(PresetFilesTest, FailedSaveKeepsTheOldFile) {
    Saver saver = MakeSaver();
    const fs::path path = folder.Path("kept.fxb");
    const Bytes old = {'o', 'l', 'd'};
    WriteFileBytes(path, old);
    saver.path->stringValue = path.c_str();
    // The limit is set in a child process because it would otherwise hold for every later write of
    // the test program.
    const pid_t child = fork();
    if (child == 0) {
        // The default action of this signal ends the process. Ignored, it lets the write return an
        // error that the saver can handle.
        std::signal(SIGXFSZ, SIG_IGN);
        // The limit of 100 bytes is below the 160 bytes of a bank header, so the save cannot
        // complete.
        const rlimit small{100, 100};
        setrlimit(RLIMIT_FSIZE, &small);
        saver.trigger->Fire();
        // Leaves without running destructors or exit handlers, which would act on things the child
        // shares with its parent, such as the temporary folder. Exit code 0 means that the failure
        // output fired and nothing else did.
        _exit(saver.out->Pins() == std::vector<int>{1} ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // The exit code has a meaning only if the child ended by itself and not through a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failure output fired";
    EXPECT_EQ(ReadFileBytes(path), old);
    EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"kept.fxb"}) << "a temporary was left behind";

    // A folder in the way of the file fails the same way.
    fs::create_directory(folder.Path("taken.fxb"));
    saver.path->stringValue = folder.Path("taken.fxb").c_str();
    saver.trigger->Fire();
    // The child's trigger was recorded in the child's own memory, so the parent's recorder holds
    // just this one failure.
    EXPECT_EQ(saver.out->Pins(), std::vector<int>{1});
}

TEST_F(PresetFilesTest, TextWithoutTheHeaderFails) {
    auto* reader = rig.AddStorage<CInstPresetFromPlainText>(1159);
    // The column row alone is not enough: reading stops without the title line, the failure output
    // fires and the names stay empty.
    rig.bench.Feed(reader, 0, ConnectorType::String)->stringValue = "Parameter\tType\r\n";
    TriggerRecorder* out = rig.bench.Watch(reader, {1, 2, 3});
    rig.bench.Feed(reader, 3, ConnectorType::Trigger)->Fire();
    EXPECT_EQ(out->Pins(), (std::vector<int>{0, 2}));
    EXPECT_EQ(rig.bench.PullString(reader, 1), "");
}

}  // namespace
