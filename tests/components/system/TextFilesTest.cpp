// Text files read whole and written back byte for byte, names taken against
// the document folder, and the free-space guard.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include <filesystem>
#include <string>

#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "components/system/InstTextFiles.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/support/TemporaryFolder.h"

namespace {

namespace CT = ConnectorType;

// Drives a text-load and a text-save component through fed inputs and compares what they leave on
// disk. A bench gives its engine a schematic path inside a fresh temporary folder, and that folder
// is where relative names are looked up. A load sets the name, fires the trigger and then pulls
// the text; a save sets name and text, fires, and is judged by the trigger that comes back. The
// free-space query is shared by the whole process, so the bench's destructor clears it, and the
// guard's test feeds its fake through two globals.
Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

struct TextBench {
    TextBench() {
        RegisterAllCreators();
        bench.Engine().m_schematicPath = (folder.Path().string() + "/song.tsk").c_str();
        load = bench.Create<CInstTextLoad>(CInstTextLoad::kPrimitiveId);
        loadName = bench.Feed(load, 0, CT::String);
        loadTrigger = bench.Feed(load, 1, CT::Trigger);
        loaded = bench.Watch(load, {0, 1});
        save = bench.Create<CInstTextSave>(CInstTextSave::kPrimitiveId);
        saveText = bench.Feed(save, 0, CT::String);
        saveName = bench.Feed(save, 1, CT::String);
        saveTrigger = bench.Feed(save, 2, CT::Trigger);
        saved = bench.Watch(save, {0});
    }
    // The query is set through a static call and would outlive this bench. Clearing it here also
    // covers a test that an ASSERT ends early.
    ~TextBench() { CInstTextSave::SetFreeSpaceQuery(nullptr); }

    // Clearing the recorder before the trigger leaves in it only the arrivals of this load, which
    // callers inspect afterwards. The text is returned whether or not the load worked.
    CString Load(const char* name) {
        loadName->stringValue = name;
        loaded->Clear();
        loadTrigger->Fire();
        return bench.PullString(load, 0);
    }
    // Success means exactly one arrival on output 0 since the clear, so a save that signals twice
    // counts as failed, just like a silent one.
    bool Save(const char* name, const CString& text) {
        saveName->stringValue = name;
        saveText->stringValue = text;
        saved->Clear();
        saveTrigger->Fire();
        return saved->arrivals.size() == 1;
    }

    TemporaryFolder folder;
    ComponentBench bench;
    CInstTextLoad* load;
    BenchSource* loadName;
    BenchSource* loadTrigger;
    TriggerRecorder* loaded;
    CInstTextSave* save;
    BenchSource* saveText;
    BenchSource* saveName;
    BenchSource* saveTrigger;
    TriggerRecorder* saved;
};

TEST(TextFiles, BytesRoundTripUnchanged) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"lf.txt", "one\ntwo\n"},
        {"bom.txt", "\xEF\xBB\xBFtext\r\n"},
        {"empty.txt", ""},
        // Zero bytes inside a piece used to cut the rest of it off.
        {"zeros.bin", std::string("a\0b\0\0c", 6) + std::string(250, 'x') + std::string("\0z", 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextBench t;
        // The view carries the length of the std::string, so zero bytes inside the text do not end
        // it.
        ASSERT_TRUE(t.Save(c.name, CString(std::string_view(c.bytes))));
        EXPECT_EQ(ReadFileBytes(t.folder.Path(c.name)), BytesOf(c.bytes));
        const std::filesystem::path copy = t.folder.Path(std::string("copy-") + c.name);
        EXPECT_EQ(t.Load(c.name).Bytes(), c.bytes);
        EXPECT_EQ(t.loaded->Pins(), (std::vector<int>{0, 1}));
        // What is saved here is the text pulled from the load component, so the comparison of the
        // two files covers load and save in one chain.
        ASSERT_TRUE(t.Save((std::string("copy-") + c.name).c_str(), t.bench.PullString(t.load, 0)));
        EXPECT_EQ(RunCommand("cmp -s '" + t.folder.Path(c.name).string() + "' '" + copy.string() + "'"), 0);
    }
}

TEST(TextFiles, NamesAreTakenAgainstTheDocumentFolder) {
    TextBench t;
    std::filesystem::create_directories(t.folder.Path("sub"));
    WriteFileBytes(t.folder.Path("sub/in.txt"), BytesOf("from sub"));
    EXPECT_EQ(t.Load("sub\\in.txt"), "from sub");
    // A folder chain that does not exist yet is made.
    ASSERT_TRUE(t.Save("new\\deeper\\out.txt", "made"));
    EXPECT_EQ(ReadFileBytes(t.folder.Path("new/deeper/out.txt")), BytesOf("made"));
    ASSERT_TRUE(t.Save("bare.txt", "bare"));
    EXPECT_EQ(ReadFileBytes(t.folder.Path("bare.txt")), BytesOf("bare"));
}

TEST(TextFiles, AMissingFileSendsNothingAndEmptiesTheText) {
    TextBench t;
    WriteFileBytes(t.folder.Path("there.txt"), BytesOf("there"));
    // This first load fills the text, so the empty result below proves that a failed load clears
    // it.
    EXPECT_EQ(t.Load("there.txt"), "there");
    EXPECT_EQ(t.Load("missing.txt"), "");
    EXPECT_TRUE(t.loaded->arrivals.empty());
}

TEST(TextFiles, AFailedSaveLeavesTheOldFileWhole) {
    TextBench t;
    ASSERT_TRUE(t.Save("keep.txt", "the old text"));
    // A file-size limit makes the write of the new text fail half-way.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit previous = limit;
    // Only the soft limit is lowered, because an unprivileged process could not raise a lowered
    // hard limit again. The old text has 12 bytes and fits under 16; the new one has 100 and does
    // not.
    limit.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const bool saved = t.Save("keep.txt", CString(std::string(100, 'n')));
    // The limit applies to the whole process, so it is lifted before the checks, whose output may
    // itself go to a file.
    setrlimit(RLIMIT_FSIZE, &previous);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_FALSE(saved);
    EXPECT_EQ(ReadFileBytes(t.folder.Path("keep.txt")), BytesOf("the old text"));
}

TEST(TextFiles, AFailedRenameLeavesNoTemporaryFile) {
    TextBench t;
    ASSERT_TRUE(t.Save("keep.txt", "the old text"));
    // The target is a folder now: the rename over it fails after the write.
    std::filesystem::remove(t.folder.Path("keep.txt"));
    // The inner folder makes the target a non-empty directory, which a rename of a file cannot
    // replace.
    std::filesystem::create_directories(t.folder.Path("keep.txt/inside"));
    EXPECT_FALSE(t.Save("keep.txt", "new"));
    EXPECT_TRUE(std::filesystem::is_directory(t.folder.Path("keep.txt/inside")));
    // No temporary file is left beside it.
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(t.folder.Path())) {
        (void)entry;
        ++entries;
    }
    // The one entry is the folder keep.txt; the iterator does not descend, so "inside" is not
    // counted.
    EXPECT_EQ(entries, 1);
}

int g_freeKilobytes = 0;
bool g_freeKnown = true;

// A false return means the free space is unknown, and the number written is then of no use to the
// caller.
bool FakeFreeSpace(const CString&, int& kilobytes) {
    kilobytes = g_freeKilobytes;
    return g_freeKnown;
}

TEST(TextFiles, TheFreeSpaceGuardStopsASaveThatWouldNotFit) {
    struct Case {
        const char* name;
        int length;
        int freeKilobytes;
        bool known;
        bool saved;
    };
    // The known cases fit a need of the text's whole KiB plus 2: 0 bytes need 0 + 2 = 2, and 2500
    // bytes need 2 + 2 = 4, so 3 is refused. An unknown amount lets the save go on.
    const Case cases[] = {
        {"empty text, 2 KiB free", 0, 2, true, true},
        {"empty text, 1 KiB free", 0, 1, true, false},
        {"2500 bytes, 3 KiB free", 2500, 3, true, false},
        {"2500 bytes, 4 KiB free", 2500, 4, true, true},
        {"unknown free space", 5000, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextBench t;
        g_freeKilobytes = c.freeKilobytes;
        g_freeKnown = c.known;
        CInstTextSave::SetFreeSpaceQuery(FakeFreeSpace);
        EXPECT_EQ(t.Save("guarded.txt", CString(std::string(static_cast<size_t>(c.length), 'g'))), c.saved);
        EXPECT_EQ(std::filesystem::exists(t.folder.Path("guarded.txt")), c.saved);
    }
}

}  // namespace
