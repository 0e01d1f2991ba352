// The index selector: its list from a comma-separated text, sorting, the
// selection repair and select-by-text, what a trigger passes on, clicks, the
// panel's edits and its stored records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "components/values/InstIndexSelector.h"
#include "core/GuiMouseEvent.h"
#include "core/InstCustom.h"
#include "core/ModulePorts.h"
#include "core/PropertyPanel.h"
#include "tests/components/bench/RecordFixtures.h"

namespace {

// Drives one selector through bench sources and reads back its list, its selection and what it
// sends on. SetUp links the options text to input 0 and the sort flag to input 1, and records
// outputs 0 and 1, the index and the text of the selected option. The sources hold values that the
// selector reads when a trigger arrives, so a test sets them first and fires afterwards. The
// recorder collects until it is cleared, so arrivals from filling the list must be cleared before
// the step whose sends are checked.
class IndexSelector : public ::testing::Test {
protected:
    void SetUp() override {
        selector = bench.Create<CInstIndexSelector>(CInstIndexSelector::kId);
        // A fatal failure here ends SetUp and keeps the test body from running, so the bodies use
        // the selector without checking it again.
        ASSERT_NE(selector, nullptr);
        options = bench.Feed(selector, 0, ConnectorType::String);
        sort = bench.Feed(selector, 1, ConnectorType::Boolean);
        out = bench.Watch(selector, {0, 1});
    }

    // A trigger at input 0 after the options text changed; its id.
    uint32_t Reread(const char* text, bool sorted = false) {
        // Both values are set before the one trigger, because the selector reads them when it
        // arrives. The sort source is not fired, as that would cause a second reread.
        options->stringValue = text;
        sort->boolValue = sorted;
        return options->Fire();
    }

    std::vector<std::string> Options() const {
        std::vector<std::string> texts;
        for (const CString& option : selector->GetOptions())
            texts.emplace_back(option.View());
        return texts;
    }

    void Click(int option) {
        GuiMouseEvent event;
        event.x = 5.0f;
        // Neighbouring options lie 2 units apart: option 0 is clicked at y = 3, option 2 at y = 7.
        event.y = 3.0f + 2.0f * static_cast<float>(option);
        selector->OnGuiMouse(&event);
    }

    ComponentBench bench;
    CInstIndexSelector* selector = nullptr;
    BenchSource* options = nullptr;
    BenchSource* sort = nullptr;
    TriggerRecorder* out = nullptr;
};

TEST_F(IndexSelector, OptionsFromTheText) {
    struct Case {
        const char* text;
        bool sorted;
        std::vector<std::string> options;
    };
    // Commas and line breaks both separate options, and blanks around an option are dropped. The
    // rows share one selector, so the second row also shows that turning sorting on rebuilds the
    // list from an unchanged text.
    const Case cases[] = {
        {"b, a ,c", false, {"b", "a", "c"}},
        {"b, a ,c", true, {"a", "b", "c"}},
        {"b,B,a,A", true, {"A", "B", "a", "b"}},  // byte order: capitals first
        {"one\r\ntwo,three  ", false, {"one", "two", "three"}},
        {"x", false, {"x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Reread(c.text, c.sorted);
        EXPECT_EQ(Options(), c.options);
    }
}

TEST_F(IndexSelector, EmptyListAnswersNothing) {
    // The list is filled first, so that emptying it is a real change. Sorting is on in both calls
    // because with it off an empty text can leave the old list standing.
    Reread("a,b", true);
    Reread("", true);
    EXPECT_EQ(selector->GetOptionCount(), 0);
    EXPECT_EQ(selector->GetSelectedIndex(), -1);
    // The output answers 0 although the selected index is -1, so from this output alone an empty
    // list looks the same as its first option being selected.
    EXPECT_EQ(bench.PullInt(selector, 0), 0);
    EXPECT_EQ(bench.PullString(selector, 1), "");
    EXPECT_EQ(selector->GetEmptyListText(), "<no options>");
    EXPECT_EQ(selector->GetMinHeight(), 9) << "three inputs";
}

TEST_F(IndexSelector, SelectionRepair) {
    struct Case {
        const char* name;
        int before;
        const char* text;
        int after;
    };
    // Each row starts from seven options, so index 5 is valid until the list shrinks to three and
    // the selection falls back to 0. An index that still fits is kept even if its option changed:
    // 2 stood for r before and stands for c afterwards.
    const Case cases[] = {
        {"beyond a shrunk list", 5, "a,b,c", 0},
        {"none with options", -1, "a,b", 0},
        {"inside the list", 2, "a,b,c", 2},
        {"an empty list", 1, "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reread("p,q,r,s,t,u,v", true);
        selector->SetOptionSelected(c.before);
        Reread(c.text, true);
        EXPECT_EQ(selector->GetSelectedIndex(), c.after);
    }
}

// With sorting off the last sorted text is kept: an empty text equal to it
// leaves the list as it was.
TEST_F(IndexSelector, EmptyTextWithSortingOffKeepsTheList) {
    Reread("a,b");
    Reread("");
    EXPECT_EQ(Options(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(IndexSelector, SelectByText) {
    struct Case {
        const char* name;
        int before;
        int after;
    };
    BenchSource* name = bench.Feed(selector, 2, ConnectorType::String);
    // With the options a, c, c a text selects its first match, so "c" moves 0 to 1. If the
    // selected option already has that text it stays, so 2 is not pulled back to 1. Case counts,
    // and a text that matches nothing leaves the selection alone.
    const Case cases[] = {{"c", 0, 1}, {"c", 2, 2}, {"C", 0, 0}, {"", 2, 2}, {"d", 2, 2}, {"a", 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "'" << c.name << "' from " << c.before);
        Reread("a,c,c");
        // Set after the reread, which can move the selection itself, so that each row starts from
        // its own index.
        selector->SetOptionSelected(c.before);
        name->stringValue = c.name;
        name->Fire();
        EXPECT_EQ(selector->GetSelectedIndex(), c.after);
    }
}

TEST_F(IndexSelector, TriggersPassOnOnlyWhatChanged) {
    Reread("a,b,c", true);
    EXPECT_EQ(out->Pins(), (std::vector<int>{0, 1})) << "a new list";
    out->Clear();
    sort->Fire();
    EXPECT_TRUE(out->arrivals.empty()) << "sorting on, same text, same selection";
    // Sorting off keeps the sorted text: a reread of another text rebuilds the
    // list every time, so each new id passes on, once.
    const uint32_t id = Reread("c,b,a", false);
    options->FireWith(id);
    // The two entries are one for each output, both from the first trigger. The repeat with the
    // same id rebuilt the list but added no arrival.
    EXPECT_EQ(out->Ids(), (std::vector<uint32_t>{id, id}));
    out->Clear();
    options->Fire();
    EXPECT_EQ(out->Pins(), (std::vector<int>{0, 1}));
    EXPECT_EQ(Options(), (std::vector<std::string>{"c", "b", "a"}));
    // The index stays 0 across the new list, so the option behind it has changed from a to c.
    EXPECT_EQ(bench.PullInt(selector, 0), 0);
    EXPECT_EQ(bench.PullString(selector, 1), "c");
}

TEST_F(IndexSelector, ClicksSelectAndSendAFreshId) {
    Reread("a,b,c", true);
    out->Clear();
    Click(0);
    EXPECT_TRUE(out->arrivals.empty()) << "the selected option stays selected";
    EXPECT_EQ(selector->GetSelectedIndex(), 0);
    Click(2);
    EXPECT_EQ(selector->GetSelectedIndex(), 2);
    // Fatal if it fails, because the next line reads the first two ids by position.
    ASSERT_EQ(out->Pins(), (std::vector<int>{0, 1}));
    EXPECT_EQ(out->Ids()[0], out->Ids()[1]);
    EXPECT_EQ(bench.PullInt(selector, 0), 2);
    EXPECT_EQ(bench.PullString(selector, 1), "c");
}

TEST_F(IndexSelector, PanelEditsSelectWithoutNotifyingTwice) {
    Reread("a,b,c", true);
    out->Clear();
    selector->OnEditChanged(bench.NewTriggerId(), 0);
    EXPECT_TRUE(out->arrivals.empty()) << "no panel";
    selector->CreatePanel();
    // Moves the selection away from 0, so that the 0 read from the panel is a change and has
    // something to send.
    selector->SetOptionSelected(2);
    const uint32_t id = bench.NewTriggerId();
    // Without an editor module the panel reads 0.
    selector->OnEditChanged(id, 0);
    EXPECT_EQ(selector->GetSelectedIndex(), 0);
    // The edit's own id goes out once on each output. Nothing was cleared since SetOptionSelected,
    // so this also shows that setting the option from code sends nothing.
    EXPECT_EQ(out->Ids(), (std::vector<uint32_t>{id, id}));
}

// An editor module that answers the index it is given.
class IndexEditorStub : public CInstCustom {
public:
    explicit IndexEditorStub(int32_t index) : CInstCustom(1, nullptr, nullptr, 0, 0), m_index(index) {}
    // Ignores the id and the output asked for, so whichever way the panel reads its module it gets
    // the index of the current row.
    int32_t R2L_GetInt(uint32_t, int) override { return m_index; }

private:
    int32_t m_index;
};

// An index from the editor panel outside the options changes nothing and
// sends nothing; one inside selects as a click does.
TEST_F(IndexSelector, PanelIndicesOutsideTheOptionsAreRefused) {
    Reread("a,b,c", true);
    selector->CreatePanel();
    selector->SetOptionSelected(1);
    struct Case {
        int32_t index;
        int32_t selected;
        bool sent;
    };
    // The selection is set to 1 once, before the loop, so the refused rows must leave it there for
    // the next one. With three options, 3 is the first index past the end and 2 the last valid
    // one. The row that is accepted comes last because it moves the selection.
    for (const Case c : {Case{3, 1, false}, Case{-1, 1, false}, Case{INT32_MAX, 1, false}, Case{2, 2, true}}) {
        SCOPED_TRACE(c.index);
        selector->GetPanel()->SetModule(new IndexEditorStub(c.index));
        out->Clear();
        selector->OnEditChanged(bench.NewTriggerId(), 0);
        EXPECT_EQ(selector->GetSelectedIndex(), c.selected);
        EXPECT_EQ(out->arrivals.empty(), !c.sent);
        // The test deletes its stub itself. It takes the stub off the panel first, so that the
        // panel is not left pointing at a deleted module when the next row or the teardown uses
        // it.
        CInstCustom* stub = selector->GetPanel()->m_module;
        selector->GetPanel()->SetModule(nullptr);
        delete stub;
    }
}

TEST_F(IndexSelector, JoinedOptionsOnlyWhileThePanelIsShown) {
    // Width, row height, selection; shown, has-panel; no layout items or keys.
    const std::vector<uint8_t> shown{0, 0, 0x40, 0x41, 0, 0, 0x10, 0x41, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    // Loading a record gives a selector whose panel is already shown, without opening an editor.
    // Its list is still empty, as the options come from input 0 and nothing is linked yet.
    auto* loaded = bench.LoadData<CInstIndexSelector>(CInstIndexSelector::kId, shown, 156);
    ASSERT_NE(loaded, nullptr);
    ASSERT_TRUE(loaded->IsPanelShown());
    EXPECT_EQ(loaded->GetEditValue(), 1);
    EXPECT_EQ(loaded->GetEditObject(), loaded->GetPanel());
    EXPECT_EQ(loaded->R2L_GetString(bench.NewTriggerId(), 3), "") << "an empty list";
    BenchSource* text = bench.Feed(loaded, 0, ConnectorType::String);
    text->stringValue = "b,a";
    text->Fire();
    EXPECT_EQ(loaded->R2L_GetString(bench.NewTriggerId(), 3), "b,a");
    // The fixture's own selector gets the same text but has no shown panel, so the difference in
    // the answer comes from the panel and not from the list.
    Reread("b,a");
    EXPECT_EQ(selector->R2L_GetString(bench.NewTriggerId(), 3), "") << "the panel is not shown";
}

TEST_F(IndexSelector, MinHeight) {
    // Three options or fewer need 9, and each further one adds 2: four give 11 and five give 13.
    const std::pair<const char*, int> cases[] = {{"", 9}, {"a,b,c", 9}, {"a,b,c,d", 11}, {"a,b,c,d,e", 13}};
    for (const auto& [text, height] : cases) {
        Reread(text);
        EXPECT_EQ(selector->GetMinHeight(), height) << text;
    }
}

TEST_F(IndexSelector, StoredRecords) {
    for (const char* name : {"index_selector_v12", "index_selector_v13"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> stored = ReadRecordFixture("properties", std::string(name) + ".bin");
        const std::vector<uint8_t> saved = ReadRecordFixture("properties", std::string(name) + ".saved.bin");
        // Takes the version from the last character of the name: '2' means 12 and anything else
        // 13. A further fixture name needs this choice extended.
        const short version = name[std::string(name).size() - 1] == '2' ? 12 : 13;
        // Starts at a value other than 0, so the check below passes only if loading has really
        // reported that no bytes were left over.
        uint64_t left = 99;
        auto* loaded = bench.LoadData<CInstIndexSelector>(CInstIndexSelector::kId, stored, version, &left);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(left, 0u);
        EXPECT_EQ(bench.SaveData(loaded), saved);
        // A record saved in the current form must load and save again to the same bytes, so
        // repeated saving does not alter it.
        auto* again = bench.LoadData<CInstIndexSelector>(CInstIndexSelector::kId, saved, 156);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(bench.SaveData(again), saved);
    }
    auto* v12 = bench.LoadData<CInstIndexSelector>(
        CInstIndexSelector::kId, ReadRecordFixture("properties", "index_selector_v12.bin"), 12);
    EXPECT_EQ(v12->GetSelectedIndex(), -1) << "version 12 restores no selection";
    EXPECT_FALSE(v12->IsPanelShown());
    auto* v13 = bench.LoadData<CInstIndexSelector>(
        CInstIndexSelector::kId, ReadRecordFixture("properties", "index_selector_v13.bin"), 13);
    EXPECT_EQ(v13->GetSelectedIndex(), 2);
    EXPECT_FLOAT_EQ(v13->GetWidth(), 16.0f);
    EXPECT_TRUE(v13->IsPanelShown());
    EXPECT_NE(v13->GetPanel(), nullptr);
}

// With the drop-list editor module of the resources.
class IndexSelectorEditor : public IndexSelector {
protected:
    void SetUp() override {
        IndexSelector::SetUp();
        // Runs before the test bodies, because opening the editor there must find a module to
        // build; the plain fixture leaves the panel without one.
        bench.Root().EnsureAutoPGUI();
    }
};

TEST_F(IndexSelectorEditor, ToggleBuildsTheDropListAndKeepsItUntilDestroyed) {
    Reread("b,a");
    selector->ToggleEdit();
    ASSERT_NE(selector->GetPanel(), nullptr);
    CInstCustom* editor = selector->GetPanel()->m_module;
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(selector->IsPanelShown());
    EXPECT_EQ(std::string(editor->GetLabel().View()), "Drop List");
    ASSERT_GE(editor->m_inputPorts.size(), 4u);
    // Reads through the module's own input, which shows that the link back to the selector's
    // joined options was made. They are answered because the panel is shown at this point.
    EXPECT_EQ(editor->m_inputPorts[3]->R2L_GetString(bench.NewTriggerId(), 0), "b,a") << "the options it drops";
    selector->ToggleEdit();
    EXPECT_FALSE(selector->IsPanelShown());
    EXPECT_EQ(selector->GetPanel()->m_module, editor) << "closing keeps the module";
    selector->DestroyEditor();
    // Destroying the editor drops the module but keeps the panel, which is still dereferenced here
    // and gets a new module at the next toggle.
    EXPECT_EQ(selector->GetPanel()->m_module, nullptr);
    selector->ToggleEdit();
    EXPECT_NE(selector->GetPanel()->m_module, nullptr) << "rebuilt";
}

TEST_F(IndexSelectorEditor, AnEditSelectsTheModulesIndexAndFiresItsId) {
    Reread("a,b,c", true);
    selector->SetOptionSelected(1);
    out->Clear();
    selector->ToggleEdit();
    selector->NotifyEditor();
    EXPECT_TRUE(out->arrivals.empty()) << "refreshing the editor is no edit";
    EXPECT_EQ(selector->GetSelectedIndex(), 1);
    CInstCustom* editor = selector->GetPanel()->m_module;
    ASSERT_NE(editor, nullptr);
    ASSERT_FALSE(editor->m_outputPorts.empty());
    selector->SetOptionSelected(2);
    out->Clear();
    const uint32_t id = bench.NewTriggerId();
    // The module's index is not assumed. It is read through the panel first, and the selection
    // must equal it once the module's output has fired.
    const int32_t chosen = selector->GetPanel()->GetInt(id);
    editor->m_outputPorts[0]->L2R_TriggerId(id, 0);
    EXPECT_EQ(selector->GetSelectedIndex(), chosen);
    EXPECT_EQ(out->Ids(), (std::vector<uint32_t>{id, id}));
}

}  // namespace
