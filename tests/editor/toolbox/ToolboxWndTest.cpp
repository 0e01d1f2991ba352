// The toolbox's lists: search scores and order, filters, the recent list and
// the tag files with their readers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ToolboxFixture.h"
#include "catalogue/CreationTable.h"
#include "catalogue/PrimitiveCatalogue.h"
#include "catalogue/PrimitiveSymbol.h"
#include "editor/toolbox/Module.h"
#include "editor/toolbox/ToolboxItem.h"
#include "editor/toolbox/ToolboxItemsWnd.h"
#include "editor/toolbox/ToolboxLoading.h"
#include "editor/toolbox/ToolboxWnd.h"
#include "core/InstCustom.h"
#include "editor/InstHandle.h"
#include "drawing/BitmapResources.h"
#include "base/Preferences.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/RunLoop.h"

#include <sys/resource.h>

#include <csignal>

namespace {

using Strings = std::vector<CString>;

// Base for the toolbox tests, holding one toolbox with an empty list. The Add helpers fill the
// full list and ApplyFilter then works out the shown list, so a test that adds items must filter
// before it looks at what is shown.
class ToolboxListTest : public ToolboxTest {
protected:
    void SetUp() override {
        ToolboxTest::SetUp();
        // Set before the toolbox is built so that the recent list, tag files and user modules it
        // writes land in the test's temporary folder instead of the user's own data folder.
        setenv("XDG_DATA_HOME", folder.Path("data").c_str(), 1);
        toolbox = std::make_unique<CToolboxWnd>();
    }
    void TearDown() override {
        // The toolbox goes first, while its data folder and the base fixture still exist.
        toolbox.reset();
        unsetenv("XDG_DATA_HOME");
        ToolboxTest::TearDown();
    }

    // Makes an entry from a name and a category alone, with no file behind it. The toolbox owns
    // the item; the returned pointer is valid for as long as the item stays in the full list.
    CGOToolboxItem* AddModule(const char* name) {
        return toolbox->AppendToFullList(CGOToolboxItem::ConstructForModule(toolbox.get(), new CModule(name, "Other")));
    }
    // Reads a fixture file into a new entry, whose ownership passes on through release(). A failed
    // load is reported with the file name but does not stop the test, so the entry is appended in
    // any case and later checks may fail as a result.
    CGOToolboxItem* AddModuleFile(const std::string& file) {
        auto entry = std::make_unique<CModule>();
        short version = 0;
        EXPECT_TRUE(entry->LoadFromFile(Hom(file), true, version)) << file;
        return toolbox->AppendToFullList(CGOToolboxItem::ConstructForModule(toolbox.get(), entry.release()));
    }
    // Builds an instance from the id with no engine and no parent, to serve as the item's
    // prototype. As in the file helper, a failure is reported without ending the test.
    CGOToolboxItem* AddComponent(short id) {
        CInst* prototype = CreateInstById(id, nullptr, nullptr, 0, 0);
        EXPECT_NE(prototype, nullptr) << id;
        return toolbox->AppendToFullList(std::make_unique<CGOToolboxItem>(toolbox.get(), prototype));
    }
    Strings ShownLabels() const {
        Strings labels;
        for (CGOToolboxItem* item : toolbox->GetShownItems())
            labels.push_back(item->GetLabel());
        return labels;
    }
    // Gives the ranks in display order, so that entry n here belongs to entry n of ShownLabels.
    std::vector<int> ShownScores() const {
        std::vector<int> scores;
        for (CGOToolboxItem* item : toolbox->GetShownItems())
            scores.push_back(item->GetSearchRank());
        return scores;
    }
    // Has a separate Python reader print the file as text, so the writer is not checked by the
    // reader it shares code with. The toolbox's paths use backslashes and are turned round first;
    // the quotes keep a path with spaces in one argument.
    std::string Decode(const char* kind, const CString& path) const {
        std::string native = path.GetString();
        std::replace(native.begin(), native.end(), '\\', '/');
        return CommandOutput("/usr/bin/python3 " + SourcePath("tests/oracles/toolbox_files.py").string() + " " + kind +
                             " '" + native + "'");
    }
    // Turns a toolbox path with backslashes into one that the standard file functions accept on
    // this platform.
    std::filesystem::path Native(const CString& path) const {
        std::string native = path.GetString();
        std::replace(native.begin(), native.end(), '\\', '/');
        return native;
    }

    // Some tests replace this object to imitate a restart. Item pointers taken from the old
    // toolbox are then dead and must be fetched again.
    std::unique_ptr<CToolboxWnd> toolbox;
};

// Runs one set of items through several searches. The two items labelled "Osc" differ in that one
// comes from a file with a description, and "Beta" and "beta" differ only in case, so both ties
// and case folding show in the results.
TEST_F(ToolboxListTest, SearchScoresAndOrder) {
    AddModule("Sine Osc");
    AddModule("Oscilloscope Display");
    AddModule("Osc");
    AddModuleFile("osc.hom");  // "Osc", described as "A plain sine osc"
    AddModule("\xE9lan");
    AddModule("Beta");
    AddModule("beta");
    struct Case {
        const char* search;
        Strings labels;
        std::vector<int> scores;
    };
    // A whole word earns one point more than a mere prefix: "osc" gives 8 * (1 + 1 + 31) = 264 as
    // the second word of "Sine Osc", but 8 * (1 + 81) = 656 without that point at the start of
    // "Oscilloscope". For "sine osc" the first term weighs 12 and the last 8: 12 * (1 + 1 + 81) +
    // 8 * (1 + 1 + 31) = 996 + 264 = 1260. One "Osc" stays in that list with a mere 2, since its
    // label holds no "sine" and the match comes from its description.
    const Case cases[] = {
        {"osc",
         {"Osc", "Osc", "Oscilloscope Display", "Sine Osc"},
         {8 * (1 + 100000 + 1 + 81), 8 * (1 + 100000 + 1 + 81), 8 * (1 + 81), 8 * (1 + 1 + 31)}},
        {"sine osc", {"Sine Osc", "Osc"}, {1260, 2}},
        {"  OSC  ", {"Osc", "Osc", "Oscilloscope Display", "Sine Osc"}, {800664, 800664, 656, 264}},
        {"\xC9", {"\xE9lan"}, {12 * 0 + 8 * (1 + 81)}},
        // Case-blind byte order of the code page; equal labels keep the loading order.
        {"", {"Beta", "beta", "Osc", "Osc", "Oscilloscope Display", "Sine Osc", "\xE9lan"}, {0, 0, 0, 0, 0, 0, 0}},
        {"nothing", {}, {}},
    };
    // The same toolbox serves each search in turn, so a case also shows that nothing of the
    // previous search lingers in the ranks.
    for (const Case& c : cases) {
        toolbox->GetFilter().searchText = c.search;
        toolbox->ApplyFilter();
        EXPECT_EQ(ShownLabels(), c.labels) << c.search;
        EXPECT_EQ(ShownScores(), c.scores) << c.search;
        // Filtering moves the selection to the first shown item, or clears it when nothing is
        // shown.
        EXPECT_EQ(toolbox->GetSelectedItem(), c.labels.empty() ? nullptr : toolbox->GetShownItems().front());
    }
}

// Calls the scoring function directly, without a toolbox, to pin down when it turns from the label
// to the name and what it reports when a term is missing.
TEST(ToolboxSearchScore, TermsSearchTheLabelThenTheName) {
    struct Case {
        const char* label;
        const char* name;
        Strings terms;
        // No score comes back as an empty optional, which the loop below maps to -1 so that one
        // int column can hold both outcomes.
        int score;  // -1 left out
        // Tells whether the first term was found at all, and is set even when a later term fails:
        // "sine", "saw" gives no score but still true, while "y" against "x" gives false.
        bool firstFound;
    };
    // With "two", "add" against the name "add two", the first term weighs 12 and stands second, 12
    // * 33 = 396; the last weighs 8 and stands first, 8 * 83 = 664; the total is 1060. With
    // "plus", "add" the first term equals the whole label, which adds 100000 before the weight of
    // 12 is applied.
    const Case cases[] = {
        {"Osc", "Osc", {"osc"}, 800664, true},
        {"Sine Osc", "Sine Osc", {"sine", "osc"}, 1260, true},
        {"Sine Osc", "Sine Osc", {"sine", "saw"}, -1, true},
        // Found only in the name: 10 instead of 100000 for the whole text.
        {"Plus", "add", {"add"}, 8 * (1 + 10 + 1 + 81), true},
        // Later terms search the name too, with one pass.
        {"Plus", "add two", {"two", "add"}, 12 * (1 + 1 + 31) + 8 * (1 + 1 + 81), true},
        // A term missing from the label moves the search to the name for good.
        {"Plus", "add two", {"plus", "add"}, 12 * (1 + 100000 + 1 + 81) + 8 * (1 + 1 + 81), true},
        {"Plus", "add two", {"plus", "minus"}, -1, true},
        {"a b c d e f", "", {"f"}, 8 * (1 + 1 + 1 + 10 * 0), true},
        {"x", "", {"y"}, -1, false},
    };
    for (const Case& c : cases) {
        bool firstFound = false;
        const std::optional<int> score = ScoreSearchTerms(c.label, c.name, c.terms, firstFound);
        EXPECT_EQ(score.value_or(-1), c.score) << c.label;
        EXPECT_EQ(firstFound, c.firstFound) << c.label;
    }
}

// Sets one filter at a time on three items chosen so that each filter has a clear answer: a module
// with a front panel, a module without one, and a component.
TEST_F(ToolboxListTest, FiltersByClassPinTypeTagAndFavourite) {
    CGOToolboxItem* front = AddModuleFile("v156.hom");     // front panel, pins 2 2, tags Filters Osc read from the file
    CGOToolboxItem* plain = AddModuleFile("pins146.hom");  // pins 3 6 12
    CGOToolboxItem* component = AddComponent(256);
    front->GetModule()->AddTag("Filters");
    plain->GetFavouriteButton().SetChecked(true);
    struct Case {
        const char* what;
        // A mask of 0 sets no limit on the class, which is why the pin, tag and favourite cases
        // leave it at 0. A module with a front panel has a bit of its own and is not matched by
        // the plain module bit, so finding both kinds of module takes both bits.
        int classMask;
        std::vector<int32_t> pins;
        Strings tags;
        // Mode 1 narrows the list to favourites; mode 0 shows the list without that limit.
        int listMode;
        std::vector<CGOToolboxItem*> shown;
    };
    const Case cases[] = {
        {"components", kComponentItemClass, {}, {}, 0, {component}},
        {"modules without a panel", kModuleItemClass, {}, {}, 0, {plain}},
        {"front panels", kFrontPanelModuleClass, {}, {}, 0, {front}},
        {"all modules", kModuleItemClass | kFrontPanelModuleClass, {}, {}, 0, {front, plain}},
        {"pin type 6", 0, {6}, {}, 0, {plain}},
        {"pin types 3 and 12", 0, {3, 12}, {}, 0, {plain}},
        {"tag Filters", 0, {}, {"Filters"}, 0, {front}},
        {"favourites", 0, {}, {}, 1, {plain}},
    };
    for (const Case& c : cases) {
        // All four fields are written for each case, so no setting carries over from the one
        // before.
        ToolboxFilter& filter = toolbox->GetFilter();
        filter.classMask = c.classMask;
        filter.requiredPinTypes = c.pins;
        filter.selectedTags = c.tags;
        filter.listMode = c.listMode;
        toolbox->ApplyFilter();
        std::vector<CGOToolboxItem*> shown = toolbox->GetShownItems();
        std::vector<CGOToolboxItem*> expected = c.shown;
        // The order of the list is not under test here, so both sides are sorted by address and
        // compared as sets.
        std::sort(shown.begin(), shown.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(shown, expected) << c.what;
    }
    // The last case left the list mode at 1. A reset keeps that mode, so the one favourite is
    // still the whole list instead of all three items returning.
    toolbox->ResetFilters();
    EXPECT_EQ(toolbox->GetShownItems(), (std::vector<CGOToolboxItem*>{plain})) << "the list mode stays";
}

// Follows the recent list from an empty file, through additions and a repeat, to a new toolbox
// that must find the same items again although their positions have changed.
TEST_F(ToolboxListTest, RecentListFileWrittenAndReadBack) {
    // Saving with no entries still writes a complete file of six bytes, a version and an end mark,
    // instead of leaving no file.
    ASSERT_TRUE(toolbox->SaveRecentList());
    EXPECT_EQ(ReadFileBytes(Native(toolbox->GetRecentListPath())), (Bytes{0x9C, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));

    const short ids[] = {1, 6, 8, 11, 12, 15, 16, 20};
    std::vector<CGOToolboxItem*> components;
    for (short id : ids)
        components.push_back(AddComponent(id));
    CGOToolboxItem* module = AddModuleFile("v156.hom");  // position 8
    // AddToRecent writes the file itself, so the file can be decoded straight after the call. An
    // entry is written as position in the full list, kind and key: "7 1 20" is position 7, a
    // component, id 20. A module has kind 0 and its file path as the key.
    toolbox->AddToRecent({components[7]});
    EXPECT_EQ(Decode("recent", toolbox->GetRecentListPath()), "version 156\nentry 7 1 20\nend\n");
    toolbox->AddToRecent({module, components[1]});
    // Adding an item that an earlier call put in the list moves it to the front without a second
    // entry, so component 20 comes before the module and component 6.
    toolbox->AddToRecent({components[7]});
    const std::string path = Hom("v156.hom").GetString();
    EXPECT_EQ(Decode("recent", toolbox->GetRecentListPath()),
              "version 156\nentry 7 1 20\nentry 8 0 " + path + "\nentry 1 1 6\nend\n");

    // After a restart, with the items loaded in another order.
    toolbox = std::make_unique<CToolboxWnd>();
    // Loading the module first shifts each component by one. Saved position 7 now holds component
    // 16 and position 8 holds component 20, so a reader that went by position alone would pick the
    // wrong items. The id and the path have to decide.
    CGOToolboxItem* moduleAgain = AddModuleFile("v156.hom");
    std::vector<CGOToolboxItem*> again;
    for (short id : ids)
        again.push_back(AddComponent(id));
    toolbox->ReadRecentList();
    EXPECT_EQ(toolbox->GetRecentList(), (std::vector<CGOToolboxItem*>{again[7], moduleAgain, again[1]}));
}

// Checks how the size preference bounds the list, then the order after items are added again.
TEST_F(ToolboxListTest, RecentListLimits) {
    CGOToolboxItem* item = AddComponent(256);
    CGOToolboxItem* other = AddComponent(11);
    struct Case {
        int size;
        size_t kept;
    };
    // The preference is clamped at both ends: 150 is cut to 100, and 0 or a negative size keeps
    // nothing.
    const Case cases[] = {{150, 100}, {0, 0}, {-5, 0}, {3, 3}};
    for (const Case& c : cases) {
        GetPreferences().m_recentToolboxItemsSize = c.size;
        // Copies of one item within a single call each take a place, so one component is enough to
        // fill the list to its limit.
        toolbox->AddToRecent(std::vector<CGOToolboxItem*>(150, item));
        EXPECT_EQ(toolbox->GetRecentList().size(), c.kept) << c.size;
    }
    // Adding with a size of 0 empties what the last case left behind, so the order check below
    // starts from a clean list.
    GetPreferences().m_recentToolboxItemsSize = 0;
    toolbox->AddToRecent({item});
    GetPreferences().m_recentToolboxItemsSize = 20;
    toolbox->AddToRecent({item});
    toolbox->AddToRecent({other});
    // The second use of the item brings it forward past the other one, giving two entries from
    // three calls.
    toolbox->AddToRecent({item});
    EXPECT_EQ(toolbox->GetRecentList(), (std::vector<CGOToolboxItem*>{item, other}));
}

// Adds a module taken from a schematic and follows it through its label, the filter, the selection
// and the file on disk.
TEST_F(ToolboxListTest, AddToToolboxSavesIntoTheUserFolder) {
    CModule source;
    short version = 0;
    ASSERT_TRUE(source.LoadFromFile(Hom("v156.hom"), false, version));
    // With an empty label the entry has to get a name of its own; "New Module" then serves as
    // label, as file name and as the name inside the file.
    source.GetComponent()->SetLabel("");
    // A search that the new entry does not match would hide it. Adding clears the search and
    // selects the entry, so the user sees what was just added.
    toolbox->GetFilter().searchText = "zzz";
    toolbox->AddToToolbox({CInstHandle(source.GetComponent())});
    ASSERT_EQ(toolbox->GetFullList().size(), 1u);
    CGOToolboxItem* item = toolbox->GetFullList()[0].get();
    EXPECT_EQ(item->GetLabel(), "New Module");
    EXPECT_EQ(item->GetCategory(), "Other");
    EXPECT_TRUE(toolbox->GetFilter().searchText.IsEmpty());
    EXPECT_EQ(toolbox->GetSelectedItem(), item);
    const CModule& entry = *item->GetModule();
    // Once the file is written the entry no longer counts as in use. Compare
    // AFailedAddKeepsTheModuleAndSaysWhy, where the save fails and the entry stays in use.
    EXPECT_FALSE(entry.IsInUse());
    const std::filesystem::path saved = Native(entry.GetFilePath());
    EXPECT_EQ(saved.parent_path(), folder.Path("data/Tessark/Modules/User"));
    EXPECT_EQ(saved.filename(), "New Module.hom");
    EXPECT_EQ(DecodeModuleFile(saved)["name"], "New Module");
    EXPECT_EQ(DecodeModuleFile(saved)["category"], "Other");
    EXPECT_EQ(DecodeModuleFile(saved)["record_id"], "1");
    // The saved file loads back whole.
    CModule back;
    ASSERT_TRUE(back.LoadFromFile(entry.GetFilePath(), false, version));
    ASSERT_NE(back.GetComponent(), nullptr);
    EXPECT_EQ(back.GetComponent()->GetContents().m_insts.size(), 2u);
}

// The selection view swaps the list for entries made from the instances selected in the schematic,
// and ending it must bring back the full list and drop what referred to those entries.
TEST_F(ToolboxListTest, TheSelectionViewShowsOnlyTheSelection) {
    AddComponent(11);
    AddComponent(256);
    AddModuleFile("v156.hom");
    CModule holder;
    short version = 0;
    ASSERT_TRUE(holder.LoadFromFile(Hom("v156.hom"), false, version));
    CInstCustom& parent = *holder.GetComponent();
    CInst* component = CreateInstById(256, nullptr, &parent, 0, 0);
    parent.GetContents().AddInst(component);
    CModule inner;
    ASSERT_TRUE(inner.LoadFromFile(Hom("v130.hom"), false, version));
    inner.GetComponent()->SetLabel("Picked");

    toolbox->ApplyFilter();
    EXPECT_EQ(toolbox->GetShownItems().size(), 3u);
    // The order of the handles is the order of the selection items, so index 1 below is the module
    // labelled "Picked".
    toolbox->ShowSelection({CInstHandle(component), CInstHandle(inner.GetComponent())});
    toolbox->OnSchematicSelectionChanged();
    EXPECT_FALSE(toolbox->IsTagBarShown());
    EXPECT_EQ(ShownLabels().size(), 2u);
    ASSERT_EQ(toolbox->GetSelectionItems().size(), 2u);
    CGOToolboxItem* picked = toolbox->GetSelectionItems()[1].get();
    EXPECT_EQ(picked->GetLabel(), "Picked");
    // This entry stands for a module that lives in the schematic, hence it counts as in use.
    EXPECT_TRUE(picked->GetModule()->IsInUse());
    toolbox->AddToRecent({picked});
    EXPECT_EQ(toolbox->GetRecentList().size(), 1u);

    // The recent list points at the selection's items, so its entry goes away together with them.
    // Ending the view here also matters for the test: the selected modules are locals that die
    // with the test body, while the toolbox lives on until TearDown.
    toolbox->EndSelectionView();
    toolbox->OnSchematicSelectionChanged();
    EXPECT_TRUE(toolbox->IsTagBarShown());
    EXPECT_TRUE(toolbox->GetRecentList().empty());
    EXPECT_EQ(toolbox->GetShownItems().size(), 3u);
}

// Component 243 is a beta one and 256 is not. Beta components are held back from the list until
// the preference allows them, while the flag on a row depends on the item itself.
TEST_F(ToolboxListTest, BetaAndOlderPlatformRowsCarryAFlag) {
    CGOToolboxItem* beta = AddComponent(243);
    CGOToolboxItem* plain = AddComponent(256);
    EXPECT_TRUE(beta->IsBeta());
    toolbox->ApplyFilter();
    EXPECT_EQ(toolbox->GetShownItems(), (std::vector<CGOToolboxItem*>{plain}));
    GetPreferences().m_showBetaComponents = true;
    toolbox->ApplyFilter();
    EXPECT_EQ(toolbox->GetShownItems().size(), 2u);
    GetPreferences().m_showBetaComponents = false;
    // The flag is asked for after the row has been given its rectangle, and with the preference
    // switched off again, so the flag does not depend on that setting.
    beta->SetRect(Gdiplus::RectF(0.0f, 0.0f, 300.0f, 21.0f));
    ASSERT_NE(beta->GetFlag(), nullptr);
    EXPECT_EQ(beta->GetFlag()->GetKind(), CGOToolboxItemFlag::kBeta);
    EXPECT_EQ(beta->GetFlag()->GetRect().Width, 3.5f);
    plain->SetRect(Gdiplus::RectF(0.0f, 0.0f, 300.0f, 21.0f));
    EXPECT_EQ(plain->GetFlag(), nullptr);
    // The hatch patterns are looked up by id when needed, so a missing resource would otherwise
    // show up only when such a row is drawn.
    for (int id : {kExcludedFromExportHatch, kXpFlagHatch})
        EXPECT_NE(LoadBitmapResource(id), nullptr) << id;
}

// Loads a folder of good and bad files in one go. Two of the five module files fail and are
// counted in the return value; the text file is passed over and counts neither as loaded nor as
// left out.
TEST_F(ToolboxListTest, LoadingLeavesOutFilesThatFailOnce) {
    const std::filesystem::path modules = folder.Path("modules/User");
    std::filesystem::create_directories(modules);
    for (const char* file : {"v156.hom", "cut.hom", "huge_pins.hom", "newer.hom", "tags129.hom"})
        std::filesystem::copy_file(folder.Path(std::string("hom/") + file), modules / file);
    std::ofstream(modules / "notes.txt") << "not a module";
    DiagnosticsCapture capture;
    EXPECT_EQ(LoadToolboxItems(*toolbox, {Out("modules")}, false), 2);
    Strings labels;
    for (const auto& item : toolbox->GetFullList())
        labels.push_back(item->GetLabel());
    // The order follows the file names: cut.hom, tags129.hom, then v156.hom. No filter has been
    // applied, so this is the loading order and not the order by label.
    EXPECT_EQ(labels, (Strings{"Cut", "Old", "Fixture v156"}));
    // The files' own tags are the entries' tags.
    EXPECT_EQ(toolbox->GetFullList()[1]->GetTags(), (Strings{"Filters"}));
    EXPECT_EQ(toolbox->GetFullList()[2]->GetTags(), (Strings{"Filters", "Osc"}));
    // Counts the log lines to make sure that each failing file is reported once, not again on some
    // later pass.
    int logged = 0;
    for (const DiagnosticsRecord& record : capture.Records())
        logged += record.text.find("Toolbox: left out") != std::string::npos ? 1 : 0;
    EXPECT_EQ(logged, 2);
}

// Loading in slices on the GUI loop: the list pane shows "Loading..." and
// the bar while files are read, then what was loaded, or "<no items>".
class ToolboxSlicedLoading : public ToolboxListTest {
protected:
    // The loop runs by hand, so a test decides when the next slice happens. The pane draws into a
    // 300 by 200 bitmap, whose pixels can then be checked without a display.
    void SetUp() override {
        ToolboxListTest::SetUp();
        std::filesystem::create_directories(folder.Path("modules/User"));
        manualMode = std::make_unique<ManualMode>();
        listPane = std::make_unique<CToolboxItemsWnd>(toolbox.get());
        bitmap = std::make_unique<Gdiplus::Bitmap>(300, 200, Gdiplus::PixelFormat32bppARGB);
        listPane->SetSurface(bitmap.get());
        listPane->SetClientSize(300, 200);
        toolbox->SetPanes(listPane.get(), nullptr, nullptr);
    }
    void TearDown() override {
        // The toolbox lets go of the pane before the pane is destroyed, and the pane goes before
        // the bitmap it draws into.
        toolbox->SetPanes(nullptr, nullptr, nullptr);
        listPane.reset();
        bitmap.reset();
        manualMode.reset();
        ToolboxListTest::TearDown();
    }
    void AddFile(const std::string& name, const std::string& bytes) {
        std::ofstream(folder.Path("modules/User/" + name), std::ios::binary) << bytes;
    }
    // The copy can take another name, which lets a test choose the order in which the fixtures are
    // read.
    void CopyFixture(const std::string& fixture, const std::string& name) {
        std::filesystem::copy_file(folder.Path("hom/" + fixture), folder.Path("modules/User/" + name));
    }
    // Puts the background line before the expected figures and swaps the first FONT for the real
    // font path. An empty result means the bitmap matches. The figures must contain FONT, because
    // replacing at a position that was not found throws.
    std::string OracleFailures(const char* figures) {
        std::string text = std::string("background FFF5F5F5\n") + figures;
        text.replace(text.find("FONT"), 4, "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf");
        return PixelOracleFailures(*bitmap, text);
    }
    RunLoop& Loop() { return manualMode->Loop(); }
    void Advance(uint64_t milliseconds) { manualMode->Advance(milliseconds); }

    std::unique_ptr<ManualMode> manualMode;
    std::unique_ptr<CToolboxItemsWnd> listPane;
    std::unique_ptr<Gdiplus::Bitmap> bitmap;
};

// Four files that cannot be loaded, one to a slice, so that the progress moves by a quarter each
// time and the list is still empty at the end.
TEST_F(ToolboxSlicedLoading, FilesThatAllFailShowLoadingThenNoItems) {
    CopyFixture("newer.hom", "a.hom");
    CopyFixture("huge_pins.hom", "b.hom");
    AddFile("c.hom", "not a module");
    AddFile("d.hom", "");
    DiagnosticsCapture capture;
    CToolboxLoader loader(*toolbox, {Out("modules")}, false);
    loader.SetItemsPerSlice(1);
    int done = 0;
    loader.Start(Loop(), [&] { ++done; });
    // Start reads nothing by itself; the first file waits for the first timer tick.
    EXPECT_EQ(listPane->GetLoadingProgress(), 0.0f);
    struct Step {
        float progress;
        const char* figures;
    };
    // The bar's width is the progress times the pane's 300 pixels: 0.25 gives 75, 0.5 gives 150
    // and 0.75 gives 225. At 1 the bar is gone and the text changes. Quarters are exact in a
    // float, so the progress can be compared for equality.
    const Step steps[] = {
        {0.25f, "fill 0 0 75 3 FF6E96E6\ntext 150 100 1 1 11 FONT Loading...\n"},
        {0.5f, "fill 0 0 150 3 FF6E96E6\ntext 150 100 1 1 11 FONT Loading...\n"},
        {0.75f, "fill 0 0 225 3 FF6E96E6\ntext 150 100 1 1 11 FONT Loading...\n"},
        {1.0f, "text 150 100 1 1 11 FONT <no items>\n"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.progress);
        // One minimum interval lets one slice run.
        Advance(RunLoop::kMinimumTimerInterval);
        EXPECT_EQ(listPane->GetLoadingProgress(), step.progress);
        EXPECT_EQ(OracleFailures(step.figures), "");
    }
    EXPECT_TRUE(loader.IsDone());
    EXPECT_EQ(done, 1);
    EXPECT_EQ(loader.GetLeftOut(), 4);
    EXPECT_TRUE(toolbox->GetFullList().empty());
    // A finished loader leaves no timer behind; one left running would keep waking the loop for
    // nothing.
    EXPECT_EQ(Loop().TimerCount(), 0u);
    int logged = 0;
    for (const DiagnosticsRecord& record : capture.Records())
        logged += record.text.find("Toolbox: left out") != std::string::npos ? 1 : 0;
    EXPECT_EQ(logged, 4);
    // Nothing more happens once done.
    Advance(100);
    EXPECT_EQ(done, 1);
}

// The files are read as bad.hom, cut.hom, tags129.hom, v156.hom, two to a slice. The first slice
// therefore adds one item and the second adds two.
TEST_F(ToolboxSlicedLoading, TheListGetsEveryItemOnceTheLastSliceHasRun) {
    for (const char* file : {"v156.hom", "cut.hom", "tags129.hom"})
        CopyFixture(file, file);
    AddFile("bad.hom", "not a module");
    CToolboxLoader loader(*toolbox, {Out("modules")}, false);
    EXPECT_TRUE(toolbox->GetFullList().empty());
    loader.SetItemsPerSlice(2);
    int done = 0;
    loader.Start(Loop(), [&] { ++done; });
    Advance(RunLoop::kMinimumTimerInterval);
    EXPECT_FALSE(loader.IsDone());
    // "bad.hom" is left out, "cut.hom" read.
    EXPECT_EQ(toolbox->GetFullList().size(), 1u);
    // The items come in slices; the list shows them once all are read.
    EXPECT_TRUE(listPane->GetItems().empty());
    Advance(RunLoop::kMinimumTimerInterval);
    ASSERT_TRUE(loader.IsDone());
    EXPECT_EQ(done, 1);
    EXPECT_EQ(loader.GetLeftOut(), 1);
    Strings labels;
    for (CGOToolboxItem* item : listPane->GetItems())
        labels.push_back(item->GetLabel());
    // The pane shows the filtered list, sorted by label, so "Fixture v156" comes before "Old"
    // although it was read after it.
    EXPECT_EQ(labels, (Strings{"Cut", "Fixture v156", "Old"}));
    EXPECT_EQ(listPane->GetLoadingProgress(), 1.0f);
    EXPECT_EQ(Loop().TimerCount(), 0u);
}

// Destroying a loader between slices has to remove its timer, since a tick after that would reach
// a dead object. What was already loaded stays in the toolbox, and the completion callback is not
// called.
TEST_F(ToolboxSlicedLoading, ALoaderEndedMidwayStopsItsSlices) {
    for (const char* file : {"v156.hom", "cut.hom", "tags129.hom"})
        CopyFixture(file, file);
    int done = 0;
    {
        CToolboxLoader loader(*toolbox, {Out("modules")}, false);
        loader.SetItemsPerSlice(1);
        loader.Start(Loop(), [&] { ++done; });
        Advance(RunLoop::kMinimumTimerInterval);
        EXPECT_EQ(toolbox->GetFullList().size(), 1u);
    }
    EXPECT_EQ(Loop().TimerCount(), 0u);
    Advance(100);
    EXPECT_EQ(toolbox->GetFullList().size(), 1u);
    EXPECT_EQ(done, 0);
}

class ToolboxFileMends : public ToolboxListTest {};

// Two entries that end up with the same default name must not share one file, or the second save
// would overwrite the first.
TEST_F(ToolboxFileMends, UnlabelledModulesGetFilesOfTheirOwn) {
    CModule source;
    short version = 0;
    ASSERT_TRUE(source.LoadFromFile(Hom("v156.hom"), false, version));
    source.GetComponent()->SetLabel("");
    toolbox->AddToToolbox({CInstHandle(source.GetComponent()), CInstHandle(source.GetComponent())});
    ASSERT_EQ(toolbox->GetFullList().size(), 2u);
    const CString first = toolbox->GetFullList()[0]->GetModule()->GetFilePath();
    const CString second = toolbox->GetFullList()[1]->GetModule()->GetFilePath();
    EXPECT_NE(first, second);
    EXPECT_TRUE(std::filesystem::exists(Native(first)));
    EXPECT_TRUE(std::filesystem::exists(Native(second)));
    // Saving again keeps the entry's own file.
    CString reason;
    EXPECT_TRUE(toolbox->SaveUserModule(toolbox->GetFullList()[0].get(), reason));
    EXPECT_EQ(toolbox->GetFullList()[0]->GetModule()->GetFilePath(), first);
}

// Makes the save fail and checks that the module survives in memory and that the user is told
// once.
TEST_F(ToolboxFileMends, AFailedAddKeepsTheModuleAndSaysWhy) {
    CModule source;
    short version = 0;
    ASSERT_TRUE(source.LoadFromFile(Hom("v156.hom"), false, version));
    source.GetComponent()->SetLabel("Keeper");
    DiagnosticsCapture capture;
    {
        // The file size limit stands in for a full disk.
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        // Writing past the limit raises SIGXFSZ, which ends the process by default. With the
        // signal ignored the write just fails with an error, as it would on a full disk.
        const auto handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        // Only the soft limit is lowered. The hard limit is left alone, so the old value can be
        // put back without special rights.
        limit.rlim_cur = 40;
        setrlimit(RLIMIT_FSIZE, &limit);
        toolbox->AddToToolbox({CInstHandle(source.GetComponent())});
        // The limit covers the whole process, so it is lifted before anything else is checked or
        // written, and the signal handler is restored after it.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, handler);
    }
    ASSERT_EQ(toolbox->GetFullList().size(), 1u);
    CModule& entry = *toolbox->GetFullList()[0]->GetModule();
    EXPECT_TRUE(entry.GetFilePath().IsEmpty());
    EXPECT_TRUE(entry.IsInUse());
    // With no file to read the module back from, releasing the component must leave it in place.
    // Dropping it here would lose the user's module.
    entry.ReleaseComponent();
    ASSERT_NE(entry.GetComponent(), nullptr);
    EXPECT_EQ(entry.GetComponent()->GetContents().m_insts.size(), 2u);
    int boxes = 0;
    for (const DiagnosticsRecord& record : capture.Records()) {
        if (record.kind != DiagnosticsRecord::Kind::MessageBox)
            continue;
        ++boxes;
        EXPECT_NE(record.text.find("Keeper"), std::string::npos) << record.text;
        EXPECT_NE(record.text.find("Keeper.hom"), std::string::npos) << record.text;
    }
    EXPECT_EQ(boxes, 1);
}

// Feeds the reader files that are cut short or hold odd values. Entries before the point where the
// file stops making sense are kept, the rest is dropped.
TEST_F(ToolboxFileMends, UntrustedRecentListsAreReadAsFarAsTheyMakeSense) {
    AddComponent(1);
    AddComponent(20);
    auto bytes = [](std::initializer_list<int> values) {
        Bytes out;
        for (int v : values)
            out.push_back(static_cast<uint8_t>(v));
        return out;
    };
    struct Case {
        const char* what;
        Bytes file;
        size_t read;
    };
    // A missing end mark does no harm to the entries already read, while an entry cut in the
    // middle is dropped whole. After an unknown kind the size of the entry cannot be known, so
    // reading stops there. An unknown id is merely skipped, a position outside the list does not
    // matter when the id is found, and a repeat counts once.
    const Case cases[] = {
        {"six bytes", bytes({0x9C, 0, 0xFF, 0xFF, 0xFF, 0xFF}), 0},
        {"one entry, no end", bytes({0x9C, 0, 1, 0, 0, 0, 1, 0, 0, 0, 20, 0, 0, 0}), 1},
        {"cut inside an entry", bytes({0x9C, 0, 1, 0, 0, 0, 1, 0, 0, 0, 20, 0}), 0},
        {"an unknown kind ends the list",
         bytes({0x9C, 0, 1, 0, 0, 0, 1, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}), 1},
        {"a path longer than the file", bytes({0x9C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
         0},
        {"an unknown id, a wild position, a repeat",
         bytes({0x9C, 0, 0, 0, 0, 0x80, 1, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0x39, 0x30, 0, 0,
                1, 0, 0, 0, 1, 0, 0, 0, 20, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}),
         1},
    };
    for (const Case& c : cases) {
        // An output stream does not create folders, so the folder has to exist first. The stream
        // is a temporary that closes at the end of its statement, before the list is read.
        std::filesystem::create_directories(Native(toolbox->GetRecentListPath()).parent_path());
        std::ofstream(Native(toolbox->GetRecentListPath()), std::ios::binary)
            .write(reinterpret_cast<const char*>(c.file.data()), static_cast<std::streamsize>(c.file.size()));
        // Reading replaces the list: the case that expects 0 after one that read 1 would fail if
        // old entries stayed.
        toolbox->ReadRecentList();
        EXPECT_EQ(toolbox->GetRecentList().size(), c.read) << c.what;
    }
}

// Covers the mapping from tags to file names, then writes the tag files, and finally reads them
// back into a new toolbox.
TEST_F(ToolboxFileMends, TagFilesStayInsideTheTagsFolder) {
    struct Case {
        const char* tag;
        const char* file;
    };
    // Letters, digits, spaces, hyphens and underscores stay as they are; other bytes become a
    // percent sign and two hex digits. Dots and both slashes are encoded too, so "../x" turns into
    // one plain file name. The percent sign is itself encoded, "50%" to "50%25", which keeps
    // decoding unambiguous.
    const Case cases[] = {
        {"Filters", "Filters"},
        {"My tag-1_x", "My tag-1_x"},
        {"../x", "%2E%2E%2Fx"},
        {"a\\b:c", "a%5Cb%3Ac"},
        {"50%", "50%25"},
        {"\xE9t\xE9", "%E9t%E9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeTagFileName(c.tag), c.file) << c.tag;
        EXPECT_EQ(DecodeTagFileName(c.file), c.tag) << c.file;
    }
    // An escape that is incomplete or not hex is kept as ordinary text instead of being dropped.
    EXPECT_EQ(DecodeTagFileName("%4"), "%4");
    EXPECT_EQ(DecodeTagFileName("%zz"), "%zz");

    CGOToolboxItem* module = AddModuleFile("v156.hom");
    module->GetModule()->AddTag("../x");
    module->GetModule()->AddTag("Beta");
    module->GetModule()->AddTag("Filters");
    CPrimitiveSymbol* symbol = GetPrimitiveSymbol(256);
    ASSERT_NE(symbol, nullptr);
    // The symbol belongs to the shared catalogue and outlives this toolbox, so its tags are saved
    // here and put back after use.
    const Strings savedTags = symbol->GetTags();
    symbol->SetTags({"beta"});
    std::filesystem::create_directories(Native(toolbox->GetTagsFolder()));
    // A tag file that no item uses any more must be gone after writing; the name list below would
    // show it otherwise.
    std::ofstream(Native(toolbox->GetTagsFolder() + "\\Gone.tag")) << "stale";
    toolbox->WriteTagFiles();
    symbol->SetTags(savedTags);

    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Native(toolbox->GetTagsFolder())))
        names.push_back(entry.path().filename().string());
    // A folder is listed in no particular order, hence the sort. In byte order the percent sign
    // comes before capitals and capitals before small letters.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"%2E%2E%2Fx.tag", "Filters.tag", "beta.tag"}));
    EXPECT_FALSE(std::filesystem::exists(folder.Path("data/x.tag")));
    const std::string path = Hom("v156.hom").GetString();
    EXPECT_EQ(Decode("tag", toolbox->GetTagsFolder() + "\\Filters.tag"), "version 156\nmodule " + path + "\nend\n");
    // The module's "Beta" and the primitive's "beta" differ only in case and end in a single file,
    // which lists the primitive. That is why "Beta" is not back on the module after the restart.
    EXPECT_EQ(Decode("tag", toolbox->GetTagsFolder() + "\\beta.tag"), "version 156\nprimitive 256\nend\n");

    // After a restart the tags come back from the files.
    toolbox = std::make_unique<CToolboxWnd>();
    CGOToolboxItem* again = AddModuleFile("v156.hom");
    toolbox->ReadTagFiles();
    const Strings tags = again->GetModule()->GetTags();
    // Counting instead of searching also catches a tag that was added twice, once from the
    // module's file and once from the tag file.
    EXPECT_EQ(std::count(tags.begin(), tags.end(), "../x"), 1);
    EXPECT_EQ(std::count(tags.begin(), tags.end(), "Filters"), 1);
    EXPECT_EQ(std::count(tags.begin(), tags.end(), "Beta"), 0);
    EXPECT_TRUE(symbol->HasToolboxTag("beta"));
    symbol->SetTags(savedTags);
}

}  // namespace

namespace {

// Generates the modules with the same script that the display tests use, runs the command line
// tool on them and compares its whole output with the stored tables.
TEST(ToolboxSearchTables, TheToolMatchesTheGoldenTables) {
    TemporaryFolder folder;
    const std::string modules = folder.Path("modules").string();
    ASSERT_EQ(RunCommand("/usr/bin/python3 " + SourcePath("tests/data/toolbox/make_hom.py").string() + " --search '" +
                         modules + "'"),
              0);
    // The tool is taken from the build folder named by TESSARK_BINARY_DIR, so the test needs both
    // that variable and a built tool. Leaving out the primitives keeps the tables down to the
    // generated modules.
    const std::string tool =
        std::string(std::getenv("TESSARK_BINARY_DIR")) + "/tools/toolbox-search/toolbox-search --no-primitives";
    struct Case {
        const char* table;
        const char* arguments;
    };
    // The arguments pass through the shell. The inner quotes keep "sine osc" one argument and let
    // an empty search reach the tool as an argument of its own.
    const Case cases[] = {
        {"search_osc.tsv", "osc"},
        {"search_sine_osc.tsv", "'sine osc'"},
        {"search_empty.tsv", "''"},
        {"search_accent.tsv", "\xC3\x89"},  // E acute, as UTF-8 on the command line
        {"search_class_front_panel.tsv", "--class 4 ''"},
        {"search_pin_3.tsv", "--pin 3 ''"},
        {"search_tag_osc.tsv", "--tag Osc osc"},
    };
    for (const Case& c : cases) {
        const std::string output = CommandOutput(tool + " --modules '" + modules + "' " + c.arguments);
        const Bytes golden = ReadFileBytes(SourcePath(std::string("tests/data/toolbox/") + c.table));
        EXPECT_EQ(output, std::string(golden.begin(), golden.end())) << c.table;
    }
}

}  // namespace
