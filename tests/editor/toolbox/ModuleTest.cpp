// Module entries of the toolbox: reading module files of every header layout,
// writing them back, previews, instances and the component's lifetime.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <limits>
#include <memory>
#include <vector>

#include "ToolboxFixture.h"
#include "core/InstCustom.h"
#include "editor/toolbox/Module.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/mfc/Exceptions.h"

namespace {

using Strings = std::vector<CString>;

// Loads, saves, draws and copies CModule entries, using module files generated afresh for each
// test. Inputs come from the hom folder through Hom, and results go to the top of the same
// temporary folder through Out. Many tests load a header alone and then ask for something that
// needs the component, which shows when an entry goes back to its own file. ModuleFileHeaders
// covers the layouts and ordinary use, while ModuleFileMends covers damaged input and failing
// writes, with FileSizeLimit stopping a write midway.
class ModuleFileHeaders : public ToolboxTest {};

// Every file is loaded twice, into a fresh entry each time, once by header and once in full. Both
// ways must give the same header fields; only the presence of the component may differ.
TEST_F(ModuleFileHeaders, ReadsEveryHeaderLayout) {
    struct Case {
        short version;
        const char* category;
        Strings fileTags;
        short reserved;
        bool front;
        const char* description;
    };
    // Neighbouring rows straddle the changes between layouts: the reserved word turns 1 between 91
    // and 100, the front panel appears between 115 and 122, and the second file tag between 129
    // and 130.
    const Case cases[] = {
        {8, "", {}, 0, false, ""},
        {77, "", {}, 0, false, ""},
        {91, "Filters", {"Filters"}, 0, false, "About v91"},
        {100, "Filters", {"Filters"}, 1, false, "About v100"},
        {114, "Filters", {"Filters"}, 1, false, "About v114"},
        {115, "Filters", {"Filters"}, 1, false, "About v115"},
        {122, "Filters", {"Filters"}, 1, true, "About v122"},
        {123, "Filters", {"Filters"}, 1, true, "About v123"},
        {129, "Filters", {"Filters"}, 1, true, "About v129"},
        {130, "Filters", {"Filters", "Osc"}, 1, true, "About v130"},
        {145, "Filters", {"Filters", "Osc"}, 1, true, "About v145"},
        {146, "Filters", {"Filters", "Osc"}, 1, true, "About v146"},
        {155, "Filters", {"Filters", "Osc"}, 1, true, "About v155"},
        {156, "Filters", {"Filters", "Osc"}, 1, true, "About v156"},
    };
    for (const Case& c : cases) {
        char name[16];
        // Three digits with leading zeros, so version 8 opens v008.hom and 156 opens v156.hom,
        // which needs nine bytes with its terminator.
        std::snprintf(name, sizeof name, "v%03d.hom", c.version);
        for (const bool headerOnly : {true, false}) {
            CModule entry;
            short version = 0;
            ASSERT_TRUE(entry.LoadFromFile(Hom(name), headerOnly, version)) << name;
            EXPECT_EQ(version, c.version);
            CString expectedName;
            expectedName.Format("Fixture v%03d", c.version);
            EXPECT_EQ(entry.GetName(), expectedName);
            EXPECT_EQ(entry.GetCategory(), c.category) << name;
            EXPECT_EQ(entry.GetFileTags(), c.fileTags) << name;
            // Tags read from a file show up among the file tags only; this separate list stays
            // empty after a load.
            EXPECT_TRUE(entry.GetTags().empty());
            EXPECT_EQ(entry.GetReservedWord(), c.reserved) << name;
            EXPECT_EQ(entry.HasFrontPanel(), c.front) << name;
            EXPECT_EQ(entry.GetDescription(), c.description) << name;
            EXPECT_EQ(entry.GetFilePath(), Hom(name));
            EXPECT_TRUE(entry.HasDerivedData()) << name;
            EXPECT_EQ(entry.GetPinTypes().size(), 2u) << name;
            // The oldest two layouts are held only to the number of pins, checked above, not to
            // their types.
            if (c.version >= 91) {
                EXPECT_EQ(entry.GetPinTypes(), (std::vector<int32_t>{2, 2})) << name;
                EXPECT_TRUE(entry.IsHighPriority()) << name;
            }
            // The header alone leaves the component unread, except in the
            // oldest files, and in those whose derived data it had to give.
            const bool componentRead = !headerOnly || c.version < 91;
            EXPECT_EQ(entry.GetComponent() != nullptr, componentRead) << name << " header only " << headerOnly;
            if (c.version >= 123) {
                EXPECT_EQ(entry.GetSymbolSize().Width, 6.0f) << name;
            }
            // A header load leaves the component pointer null from version 91 on, so the contents
            // are followed only after a full load.
            if (!headerOnly) {
                EXPECT_EQ(entry.GetComponent()->GetContents().m_insts.size(), 2u) << name;
            }
        }
    }
}

TEST_F(ModuleFileHeaders, EdgeCasesOfTheHeader) {
    CModule unnamed;
    short version = 0;
    ASSERT_TRUE(unnamed.LoadFromFile(Hom("unnamed.hom"), true, version));
    // A file without a usable name gets this fallback, so the entry still has something to show.
    EXPECT_EQ(unnamed.GetName(), "Unnamed Module");

    struct PinCase {
        const char* file;
        std::vector<int32_t> pins;
    };
    const PinCase pinCases[] = {
        {"pins140.hom", {3, 5, 11}},
        {"pins146.hom", {3, 6, 12}},
    };
    for (const PinCase& c : pinCases) {
        CModule entry;
        ASSERT_TRUE(entry.LoadFromFile(Hom(c.file), true, version));
        EXPECT_EQ(entry.GetPinTypes(), c.pins) << c.file;
        // Asks for the middle type of the row, 5 or 6, and then for 4, which neither list holds.
        EXPECT_TRUE(entry.HasPinType(c.pins[1]));
        EXPECT_FALSE(entry.HasPinType(4));
    }

    struct TagCase {
        const char* file;
        Strings fileTags;
    };
    const TagCase tagCases[] = {
        {"tags129.hom", {"Filters"}},
        {"tags130.hom", {"Filters", "Osc"}},
    };
    for (const TagCase& c : tagCases) {
        CModule entry;
        ASSERT_TRUE(entry.LoadFromFile(Hom(c.file), true, version));
        // The second load into the same entry must replace the tags, not append to them:
        // tags130.hom still gives two, not four.
        ASSERT_TRUE(entry.LoadFromFile(Hom(c.file), false, version));
        EXPECT_EQ(entry.GetFileTags(), c.fileTags) << c.file << " after a second load";
    }
}

// Version 157 is one above the 156 that SaveToFile writes. The load fails, yet version and name
// are still filled in, and the entry remembers the refusal.
TEST_F(ModuleFileHeaders, NewerFilesAreRefusedForGood) {
    CModule entry;
    short version = 0;
    EXPECT_FALSE(entry.LoadFromFile(Hom("newer.hom"), true, version));
    EXPECT_EQ(version, 157);
    EXPECT_TRUE(entry.IsUnreadable());
    EXPECT_EQ(entry.GetName(), "From the future");
    // Even a readable file at that path is not opened again.
    std::filesystem::copy_file(folder.Path("hom/v156.hom"), folder.Path("hom/newer.hom"),
                               std::filesystem::copy_options::overwrite_existing);
    // Cleared so that the next check means something: a version still at 0 shows the header was
    // not read a second time.
    version = 0;
    EXPECT_FALSE(entry.LoadFromFile(Hom("newer.hom"), true, version));
    EXPECT_EQ(version, 0);
    EXPECT_FALSE(entry.LoadFromFile("", true, version));
    CModule fresh;
    EXPECT_FALSE(fresh.LoadFromFile(Out("missing.hom"), true, version));
    // A missing file fails the load without marking the entry unreadable, unlike a file of a newer
    // version.
    EXPECT_FALSE(fresh.IsUnreadable());
}

TEST_F(ModuleFileHeaders, HostedRunModesRenameTheVstCategory) {
    struct Case {
        int runMode;
        const char* file;
        const char* category;
    };
    const Case cases[] = {
        {3, "vst_preset.hom", "Preset"},
        {3, "vst_level.hom", "Other"},
        {4, "vst_level.hom", "Other"},
        {0, "vst_preset.hom", "VST"},
        {0, "vst_level.hom", "VST"},
    };
    for (const Case& c : cases) {
        // Set before the load, because the category is renamed according to the mode: the level
        // file reads as Other in modes 3 and 4 but as VST in mode 0.
        RunMode = c.runMode;
        CModule entry;
        short version = 0;
        ASSERT_TRUE(entry.LoadFromFile(Hom(c.file), true, version));
        EXPECT_EQ(entry.GetCategory(), c.category) << c.file << " in run mode " << c.runMode;
    }
    // The mode is shared by the whole process, so it goes back to 0 for whatever runs next.
    RunMode = 0;
}

// Only the header is asked for before saving, yet the written file must load back in full with
// both instances. The result is judged twice, by the separate decoder and by CModule itself.
TEST_F(ModuleFileHeaders, SavesAtTheFormatVersionWithoutTheSkippedBytes) {
    CModule entry;
    short version = 0;
    ASSERT_TRUE(entry.LoadFromFile(Hom("v120.hom"), true, version));
    entry.AddTag("Mine");
    // Adding the same tag again has no effect: the file lists Mine once.
    entry.AddTag("Mine");
    // The test does not make the saved folder itself; SaveToFile has to cope with a parent that is
    // not there yet.
    ASSERT_TRUE(entry.SaveToFile(Out("saved/again.hom")));
    EXPECT_EQ(entry.GetFilePath(), Out("saved/again.hom"));
    std::map<std::string, std::string> fields = DecodeModuleFile(folder.Path("saved/again.hom"));
    const std::map<std::string, std::string> expected = {
        {"version", "156"},
        {"name", "Middle"},
        {"skipped", ""},
        {"pins", "2|6"},
        {"priority", "1"},
        {"description", "Kept"},
        {"category", "Filters"},
        {"reserved", "-2"},
        {"front", "0"},
        {"tags", "Mine"},
        {"record_id", "1"},
    };
    // Walks the expected pairs and not the decoded map, so further keys such as width do not fail
    // here.
    for (const auto& [key, value] : expected)
        EXPECT_EQ(fields[key], value) << key;
    // count looks a key up without adding it, which the square brackets would do.
    EXPECT_EQ(fields.count("gap"), 0u);
    // The old file had no size; it is measured when first asked for.
    EXPECT_EQ(fields["width"], "-1");

    CModule back;
    ASSERT_TRUE(back.LoadFromFile(Out("saved/again.hom"), false, version));
    EXPECT_EQ(version, 156);
    EXPECT_EQ(back.GetPinTypes(), (std::vector<int32_t>{2, 6}));
    EXPECT_EQ(back.GetFileTags(), (Strings{"Mine"}));
    EXPECT_EQ(back.GetReservedWord(), -2);
    ASSERT_NE(back.GetComponent(), nullptr);
    EXPECT_EQ(back.GetComponent()->GetContents().m_insts.size(), 2u);
}

TEST_F(ModuleFileHeaders, PreviewsAreRebuiltOnlyForANewSize) {
    CModule entry;
    short version = 0;
    ASSERT_TRUE(entry.LoadFromFile(Hom("v156.hom"), true, version));
    // Each side is rounded up to whole pixels and then grows by 10: 40.2 gives 41 + 10 = 51, and
    // 30 gives 40.
    EXPECT_TRUE(entry.UpdatePreview(40.2f, 30.0f));
    ASSERT_NE(entry.GetPreview(), nullptr);
    EXPECT_EQ(entry.GetPreview()->GetWidth(), 51u);
    EXPECT_EQ(entry.GetPreview()->GetHeight(), 40u);
    const Gdiplus::Bitmap* first = entry.GetPreview();
    // 40.9 also rounds up to 41, so the wanted bitmap is again 51 by 40. The call returns false
    // and keeps the very same object, as the pointer check shows.
    EXPECT_FALSE(entry.UpdatePreview(40.9f, 30.0f));
    EXPECT_EQ(entry.GetPreview(), first);
    EXPECT_TRUE(entry.UpdatePreview(42.0f, 30.0f));
    EXPECT_EQ(entry.GetPreview()->GetWidth(), 52u);
    // The picture keeps 5 pixels of room on each side for the symbol's shadow.
    EXPECT_FALSE(entry.UpdatePreview(std::numeric_limits<float>::quiet_NaN(), 30.0f));
    // Releasing the component drops only the component; the picture already drawn from it stays.
    entry.ReleaseComponent();
    EXPECT_EQ(entry.GetComponent(), nullptr);
    EXPECT_NE(entry.GetPreview(), nullptr);
}

// The coloured pixels' bounds of a bitmap, as {left, top, right, bottom}, or all -1.
std::vector<int> InkBounds(Gdiplus::Bitmap& bitmap) {
    // Edges are inclusive, and -1 on the left doubles as the sign that no pixel has been found
    // yet.
    std::vector<int> bounds{-1, -1, -1, -1};
    Gdiplus::BitmapBits bits(bitmap, Gdiplus::ImageLockModeRead, Gdiplus::PixelFormat32bppARGB);
    for (unsigned y = 0; y < bitmap.GetHeight(); ++y) {
        for (unsigned x = 0; x < bitmap.GetWidth(); ++x) {
            // Alpha is the top byte of a 32-bit ARGB pixel, so a shift by 24 leaves it alone;
            // fully transparent pixels do not count as ink.
            if ((bits.Row(y)[x] >> 24) == 0)
                continue;
            const int xi = static_cast<int>(x);
            const int yi = static_cast<int>(y);
            // The first pixel sets all four edges, since taking a minimum with -1 would never move
            // off it. Pixels (3, 7) and then (1, 9) give {3, 7, 3, 7} and then {1, 7, 3, 9}.
            if (bounds[0] < 0) {
                bounds = {xi, yi, xi, yi};
                continue;
            }
            bounds = {std::min(bounds[0], xi), std::min(bounds[1], yi), std::max(bounds[2], xi),
                      std::max(bounds[3], yi)};
        }
    }
    return bounds;
}

TEST_F(ModuleFileHeaders, PreviewIsDrawnFivePixelsUpAndLeft) {
    CModule entry;
    short version = 0;
    ASSERT_TRUE(entry.LoadFromFile(Hom("v156.hom"), true, version));
    Gdiplus::Bitmap target(200, 200, Gdiplus::PixelFormat32bppARGB);
    {
        // The inner block ends the Graphics before InkBounds locks the pixels of the same bitmap.
        Gdiplus::Graphics graphics(target);
        entry.DrawPreview(graphics, Gdiplus::RectF(60.0f, 80.0f, 40.2f, 30.0f));
    }
    ASSERT_NE(entry.GetPreview(), nullptr);
    const std::vector<int> own = InkBounds(*entry.GetPreview());
    // An empty picture would have no edges to compare, so some ink is required first.
    ASSERT_GE(own[0], 0);
    const std::vector<int> drawn = InkBounds(target);
    // The rectangle starts at (60, 80) and the bitmap lands at (55, 75), so each edge of the
    // picture's ink is shifted by those amounts. At 51 by 40 pixels it fits the target without
    // clipping.
    EXPECT_EQ(drawn, (std::vector<int>{own[0] + 55, own[1] + 75, own[2] + 55, own[3] + 75}));
}

TEST_F(ModuleFileHeaders, InstancesAndTheComponentsLifetime) {
    CModule entry;
    short version = 0;
    ASSERT_TRUE(entry.LoadFromFile(Hom("v156.hom"), true, version));
    CInstCustom target(1, nullptr, nullptr, 0, 0);
    CInstCustom* copy = entry.CreateInstance(&target, 100, 50, 8.0f);
    ASSERT_NE(copy, nullptr);
    // The position is divided by the scale of 8 and rounded to the nearest unit: 100 / 8 = 12.5
    // becomes 13, and 50 / 8 = 6.25 becomes 6.
    EXPECT_EQ(copy->m_x, 13);
    EXPECT_EQ(copy->m_y, 6);
    EXPECT_EQ(copy->GetParent(), &target);
    EXPECT_EQ(entry.CreateInstance(nullptr, 0, 0, 8.0f), nullptr);

    // While the entry is in use ReleaseComponent does nothing; the same call succeeds once the
    // mark is cleared.
    entry.SetInUse(true);
    entry.ReleaseComponent();
    EXPECT_NE(entry.GetComponent(), nullptr);
    entry.SetInUse(false);
    entry.ReleaseComponent();
    EXPECT_EQ(entry.GetComponent(), nullptr);
    // Read again from the file when needed.
    EXPECT_GT(entry.GetScaledWidth(2.0f), 0.0f);
    EXPECT_NE(entry.CreateInstance(&target, 0, 0, 8.0f), nullptr);

    // The constructor copies the component it is given, so each entry holds its own. The calls
    // just above brought the original back after its release.
    CModule copied("Copy", "Other", entry.GetComponent());
    ASSERT_NE(copied.GetComponent(), nullptr);
    EXPECT_NE(copied.GetComponent(), entry.GetComponent());
    EXPECT_TRUE(copied.GetFilePath().IsEmpty());
    // This entry has no file to take pin types from; they are worked out from its component.
    copied.UpdateDerivedData(false);
    EXPECT_EQ(copied.GetPinTypes().size(), 2u);
    EXPECT_EQ(copied.GetName(), "Copy");
}

// Groups the cases in which a load or save fails and nothing on disk or in memory may be left half
// done.
class ModuleFileMends : public ToolboxTest {};

// Files of this process may not grow beyond the limit while it lasts.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        // The default action of SIGXFSZ ends the process. With the signal ignored, a write past
        // the limit fails with an error that the code under test can handle.
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the
        // soft one again without special rights.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit is lifted before the old handler returns, so no write can meet the small limit
    // with the signal active again.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    // A second copy would restore the limit and handler at the wrong time, so copying is ruled
    // out.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
};

TEST_F(ModuleFileMends, AFailedSaveLeavesTheEarlierFileIntact) {
    std::filesystem::copy_file(folder.Path("hom/v156.hom"), folder.Path("target.hom"));
    const Bytes before = ReadFileBytes(folder.Path("target.hom"));

    // No component and an own file that cannot be read: nothing to write.
    std::filesystem::copy_file(folder.Path("hom/cut.hom"), folder.Path("cut.hom"));
    CModule damaged;
    short version = 0;
    // The header of the cut file is whole, so this load succeeds; the damage shows only when the
    // component is wanted, here by SaveToFile.
    ASSERT_TRUE(damaged.LoadFromFile(Out("cut.hom"), true, version));
    EXPECT_EQ(damaged.GetComponent(), nullptr);
    EXPECT_FALSE(damaged.SaveToFile(Out("target.hom")));
    EXPECT_EQ(ReadFileBytes(folder.Path("target.hom")), before);

    // A write that fails halfway (the file size limit stands in for a full disk).
    CModule entry;
    ASSERT_TRUE(entry.LoadFromFile(Hom("v120.hom"), false, version));
    {
        // The module does not fit in 40 bytes, so the write breaks off. The block lifts the limit
        // again before the checks and the later save.
        FileSizeLimit limit(40);
        EXPECT_FALSE(entry.SaveToFile(Out("target.hom")));
    }
    EXPECT_EQ(ReadFileBytes(folder.Path("target.hom")), before);
    // The entry takes over a new path only after a successful save.
    EXPECT_EQ(entry.GetFilePath(), Hom("v120.hom"));
    // The three are the hom folder, target.hom and cut.hom; a partly written file left behind
    // would make four.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 3);
    EXPECT_TRUE(entry.SaveToFile(Out("target.hom")));
    EXPECT_NE(ReadFileBytes(folder.Path("target.hom")), before);
}

TEST_F(ModuleFileMends, UntrustedCountsAreRefusedBeforeAllocating) {
    const char* files[] = {"huge_pins.hom", "huge_tags.hom", "huge_skip.hom"};
    for (const char* file : files) {
        CModule entry;
        short version = 0;
        // Reading the header is enough to meet the bad count, and it throws instead of returning
        // false as a newer version does.
        EXPECT_THROW(entry.LoadFromFile(Hom(file), true, version), CArchiveException) << file;
        EXPECT_EQ(entry.GetComponent(), nullptr);
    }
    CModule cut;
    short version = 0;
    EXPECT_THROW(cut.LoadFromFile(Hom("cut.hom"), false, version), std::exception);
    EXPECT_EQ(cut.GetComponent(), nullptr);
    // Callers that need the component meet no exception, and get nothing.
    ASSERT_TRUE(cut.LoadFromFile(Hom("cut.hom"), true, version));
    CInstCustom target(1, nullptr, nullptr, 0, 0);
    EXPECT_EQ(cut.CreateInstance(&target, 0, 0, 8.0f), nullptr);
    EXPECT_FALSE(cut.UpdatePreview(40.0f, 30.0f));
    // A width is given even though the component cannot be read: 12 at scale 2, or 6 per unit of
    // scale.
    EXPECT_EQ(cut.GetScaledWidth(2.0f), 12.0f);
}

}  // namespace
