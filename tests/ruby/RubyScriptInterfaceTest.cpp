// The script interface's GUI and view calls: what the Ruby thread queues,
// what the GUI thread then does, and what comes back to the script.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/InstModuleGui.h"
#include "engine/TimedEventScheduler.h"
#include "platform/audio/SoundPlayer.h"
#include "platform/audio/WavFile.h"
#include "platform/gdiplus/Font.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/KeyState.h"
#include "platform/win/WindowBackend.h"
#include "platform/win/WindowInput.h"
#include "ruby/InstRubyEditGui.h"
#include "ruby/RubyGuiItems.h"
#include "tests/ruby/RubyComponentFixture.h"

namespace {

using namespace ConnectorType;

class RubyScriptInterfaceTest : public RubyComponentTest {
protected:
    // Lets the clock run until the output reads `want` (the GUI queue drains
    // on the clock's timer).
    std::string WaitForOutput(CInstRubyEdit* component, const std::string& want) {
        // The clock is advanced before the first comparison, so queued GUI work gets at least one
        // chance to run. The last text is returned even when it is not the wanted one, and the
        // caller's comparison then shows what came instead.
        std::string text;
        for (int i = 0; i < 300; ++i) {
            bench.Advance(10);
            text = component->GetOutputSnapshot(0).GetString().GetString();
            if (text == want) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return text;
    }

    // Keeps the order of the records and drops the other kinds, so that unrelated diagnostics do
    // not disturb the counts and indexes used by the tests.
    std::vector<DiagnosticsRecord> Boxes(const DiagnosticsCapture& capture) {
        std::vector<DiagnosticsRecord> boxes;
        for (const DiagnosticsRecord& record : capture.Records()) {
            if (record.kind == DiagnosticsRecord::Kind::MessageBox) {
                boxes.push_back(record);
            }
        }
        return boxes;
    }
};

TEST(RubyMessageBoxTexts, TypeTextsGiveTheirFlags) {
    struct Row {
        const char* type;
        unsigned flags;
    };
    // The words are independent of each other and their flags are joined. Several share one icon:
    // stop, error and hand give MB_ICONHAND, while exclaimation and warning give
    // MB_ICONEXCLAMATION. Without a button word the box keeps MB_OK, which is 0, so an icon word
    // alone yields just the icon flag.
    const Row rows[] = {
        {"", MB_OK},
        {"okcancel", MB_OKCANCEL},
        {"retrycancel", MB_RETRYCANCEL},
        {"yesnocancel question defbutton2", MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2},
        {"yesno", MB_YESNO},
        {"abortretryignore stop", MB_ABORTRETRYIGNORE | MB_ICONHAND},
        {"exclaimation", MB_ICONEXCLAMATION},
        {"warning defbutton3", MB_ICONEXCLAMATION | MB_DEFBUTTON3},
        {"information defbutton4", MB_ICONINFORMATION | MB_DEFBUTTON4},
        {"error", MB_ICONHAND},
        {"hand", MB_ICONHAND},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(RubyMessageBoxType(CString(row.type)), row.flags) << row.type;
    }
    struct Answer {
        int answer;
        const char* text;
    };
    // An answer outside the seven known ones, such as IDTRYAGAIN, gives an empty text.
    const Answer answers[] = {{IDOK, "ok"}, {IDCANCEL, "cancel"}, {IDABORT, "abort"}, {IDRETRY, "retry"}, {IDIGNORE, "ignore"}, {IDYES, "yes"}, {IDNO, "no"}, {IDTRYAGAIN, ""}};
    for (const Answer& row : answers) {
        EXPECT_STREQ(RubyMessageBoxAnswerText(row.answer), row.text) << row.answer;
    }
    // The close button of an OK/Cancel box answers its cancelling choice.
    EXPECT_STREQ(RubyMessageBoxAnswerText(CancellingAnswer(MB_OKCANCEL)), "cancel");
}

TEST(RubyDropListTexts, ChosenIndexesNameTheirItems) {
    struct Row {
        const char* items;
        int index;
        const char* text;
    };
    // The entry before << is the title of a sub-menu and cannot be chosen, so it gets no index: a
    // is 0, c is 1, d is 2 and e is 3. A separator does take an index, which is why y is 2 in the
    // second list. Indexes below 0 or past the end give an empty text.
    const Row rows[] = {
        {"a, b, <<, c, d, >>, e", 0, "a"},
        {"a, b, <<, c, d, >>, e", 1, "c"},
        {"a, b, <<, c, d, >>, e", 2, "d"},
        {"a, b, <<, c, d, >>, e", 3, "e"},
        {"a, b, <<, c, d, >>, e", 4, ""},
        {"x, -----, y", 1, "-----"},
        {"x, -----, y", 2, "y"},
        {"x, -----, y", -1, ""},
    };
    for (const Row& row : rows) {
        EXPECT_STREQ(RubyDropListItemText(CString(row.items), row.index).GetString(), row.text)
            << row.items << " " << row.index;
    }
}

TEST(RubyDropListTexts, MenusNumberLeavesCheckAndGrey) {
    struct Row {
        const char* items;
        int checked;
        std::vector<int32_t> disabled;
        std::vector<std::pair<UINT, UINT>> commands;  // id, flags that must be set
    };
    // A command's id is 64000 plus its index in the same numbering, so d has 64002 and is the
    // checked one for index 2. The separator uses up 64001 although it cannot be picked. In the
    // last row both the checked and the disabled index lie past the two items and must mark
    // nothing.
    const Row rows[] = {
        {"a, b, <<, c, d, >>, e", 2, {0}, {{64000, MF_GRAYED}, {64002, MF_CHECKED}, {64003, 0}}},
        {"x, -----, y", -1, {}, {{64001, MF_SEPARATOR}, {64002, 0}}},
        // A checked index equal to the item count checks nothing.
        {"x, y", 2, {2}, {{64000, 0}, {64001, 0}}},
    };
    for (const Row& row : rows) {
        HMENU bar = BuildRubyDropListMenu(CString(row.items), CString(), row.checked, row.disabled);
        std::map<UINT, UINT> flags;
        // The list hangs below the first entry of the bar. Sub-menus found on the way are put on
        // this stack, so leaves at any depth end up in the flags map under their id.
        std::vector<HMENU> menus{GetSubMenu(bar, 0)};
        while (!menus.empty()) {
            HMENU menu = menus.back();
            menus.pop_back();
            for (int i = 0; i < GetMenuItemCount(menu); ++i) {
                MenuItemInfo info;
                ASSERT_TRUE(GetMenuItem(menu, i, info));
                if (info.submenu != nullptr) {
                    menus.push_back(info.submenu);
                } else {
                    flags[info.id] = info.flags;
                }
            }
        }
        for (const auto& [id, wanted] : row.commands) {
            ASSERT_TRUE(flags.count(id)) << row.items << " " << id;
            // The mask limits the comparison to the three states under test. Being an equality, it
            // also fails when a state is set that was not wanted.
            EXPECT_EQ(flags[id] & (MF_GRAYED | MF_CHECKED | MF_SEPARATOR), wanted) << row.items << " " << id;
        }
        DestroyMenu(bar);
    }
}

TEST_F(RubyScriptInterfaceTest, MessageBoxShowsOnTheGuiQueueAndReportsItsAnswer) {
    DiagnosticsCapture capture;
    // Only one answer is prepared. The first box takes IDNO, and the second, with none left, is
    // expected to report ok.
    SetMessageBoxScript({IDNO});
    // The callback collects its calls in @t, so the output shows their order as well as their
    // content. The second call gives only a text: it is reported with id 0, caption Alert and type
    // MB_OK. The mixed case in the type text checks that case does not matter.
    auto* component = Make(
        "def event(p, v)\n  messageBox(7, 'Save?', 'Cap', 'YesNoCancel Question DefButton2')\n  messageBox('plain')\n"
        "end\ndef messageBoxFinished(id, a)\n  @t = \"#{@t}#{id}:#{a};\"\n  output 0, @t\nend",
        {{Float, "a"}}, {{String, "o"}});
    component->L2R_TriggerId(bench.NewTriggerId(), 0);
    // Nothing is shown while the script runs.
    EXPECT_TRUE(Boxes(capture).empty());
    EXPECT_EQ(WaitForOutput(component, "7:no;0:ok;"), "7:no;0:ok;");
    const std::vector<DiagnosticsRecord> boxes = Boxes(capture);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Save?");
    EXPECT_EQ(boxes[0].caption, "Cap");
    EXPECT_EQ(boxes[0].flags, MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2);
    EXPECT_EQ(boxes[1].caption, "Alert");
    EXPECT_EQ(boxes[1].flags, MB_OK);
}

TEST_F(RubyScriptInterfaceTest, AlertReturnsAtOnceAndTheGuiThreadShowsEveryBox) {
    DiagnosticsCapture capture;
    auto* component = Make(
        "def event(p, v)\n  1000.times { |i| alert(\"n#{i}\") }\n  output 0, 'done'\nend\n"
        "def messageBoxFinished(id, a)\n  output 0, 'called'\nend",
        {{Float, "a"}}, {{String, "o"}});
    component->L2R_TriggerId(bench.NewTriggerId(), 0);
    // Read before the clock is advanced at all: the script has finished although none of its
    // thousand boxes has been shown.
    EXPECT_STREQ(component->GetOutputSnapshot(0).GetString().GetString(), "done");
    EXPECT_TRUE(Boxes(capture).empty());
    // There is no sleep in this loop because the script is already over and all its boxes are
    // waiting; only the clock has to move.
    for (int i = 0; i < 100 && Boxes(capture).size() < 1000; ++i) {
        bench.Advance(10);
    }
    const std::vector<DiagnosticsRecord> boxes = Boxes(capture);
    // Has to be an ASSERT, since the next line reads index 999.
    ASSERT_EQ(boxes.size(), 1000u);
    EXPECT_EQ(boxes[999].text, "n999");
    EXPECT_EQ(boxes[0].caption, "Alert");
    // The bench's GUI thread is this one, never the Ruby thread.
    for (const DiagnosticsRecord& box : boxes) {
        // An ASSERT stops at the first box on a wrong thread instead of reporting a thousand of
        // them.
        ASSERT_EQ(box.thread, std::this_thread::get_id()) << box.text;
    }
    // alert has no callback.
    EXPECT_STREQ(component->GetOutputSnapshot(0).GetString().GetString(), "done");
}

// A method called after an input run (a mouse or list callback after the
// script answered a trigger) still sends what it outputs: the input run's
// state does not outlive it.
TEST_F(RubyScriptInterfaceTest, MethodCalledAfterAnInputRunSendsItsOutputs) {
    auto* component = Make("def event(p, v)\n  output 0, v\nend\ndef ping(x)\n  output 0, x\nend",
                           {{Float, "a"}}, {{Float, "o"}});
    BenchSource* a = bench.Feed(component, 0, Float);
    TriggerRecorder* recorder = bench.Watch(component, {0});
    a->floatValue = 1.0f;
    a->Fire();
    // The first output is counted before ping is called, so that the second one can only come from
    // ping.
    ASSERT_EQ(recorder->CountAt(0), 1);
    // The value 2 differs from the 1 of the input run, so the final reading tells which of the two
    // runs was the last to write the output.
    ASSERT_TRUE(component->CallMethod("ping", {RubyValueRecord::Float(2.0f)}));
    for (int i = 0; i < 100 && recorder->CountAt(0) < 2; ++i) {
        bench.Advance(10);
    }
    EXPECT_EQ(recorder->CountAt(0), 2);
    EXPECT_EQ(component->R2L_GetFloat(bench.NewTriggerId(), 0), 2.0f);
}

TEST_F(RubyScriptInterfaceTest, InputReachesEventAtTheNextDispatch) {
    // The event for input 0 sends 42 to input 1, and the else branch reports it when it arrives as
    // an event of its own. It prints as 42 and not 42.0, so the number arrives as the script gave
    // it although the pin is a Float. The unknown name 'nope' is ignored and does not end the run.
    auto* component = Make(
        "def event(p, v)\n  if p == 0\n    input 1, 42\n    input 'nope', 1\n  else\n"
        "    output 0, \"#{p.index}:#{v}\"\n  end\nend",
        {{Float, "a"}, {Float, "b"}}, {{String, "o"}});
    component->L2R_TriggerId(bench.NewTriggerId(), 0);
    EXPECT_EQ(WaitForOutput(component, "1:42"), "1:42");
}

TEST_F(RubyScriptInterfaceTest, CallsWithUnusableArgumentsChangeNothing) {
    auto* component = Make("", {{Float, "a"}}, {{String, "o"}});
    struct Row {
        const char* expression;
        const char* answer;
    };
    // The component has one Float input and no view, so even well-formed view calls find nothing
    // to work on. The order of the timeout rows matters: the first shows that a negative number
    // and a text both leave 8000 in place, and only the next sets 250, which would otherwise be
    // read there.
    const Row rows[] = {
        {"showInParent(1).inspect", "nil"},
        {"showInParent(0, 'yes').inspect", "nil"},
        {"setViewSize([1]).inspect", "nil"},
        {"setViewSize(5, [1, 2]).inspect", "nil"},
        {"getViewSize.inspect", "nil"},
        {"getViewPos('nope').inspect", "nil"},
        {"redraw(3).inspect", "nil"},
        {"createEdit(0, 1).inspect", "false"},
        {"createEdit(0, 1, [1, 2, 3]).inspect", "false"},
        {"createEdit('nope', 1, [1, 2, 3, 4]).inspect", "false"},
        {"createDropList(0, 1, [1], 'a').inspect", "false"},
        {"createDropList(9, 1, [1, 2], 'a').inspect", "false"},
        {"messageBox.inspect", "nil"},
        {"input(-1, 5).inspect", "nil"},
        {"(setTimeout(-5); @to = timeout; setTimeout('x'); [@to, timeout]).inspect", "[8000, 8000]"},
        {"(setTimeout(250); timeout).inspect", "250"},
        {"extractGoalData(5).inspect", "{}"},
        {"schematicLocation.keys.inspect", "[:folder, :filename]"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Ask(component, row.expression), row.answer) << row.expression;
    }
    // None of them queued GUI work.
    EXPECT_EQ(bench.Engine().m_scheduler->GuiCount(), 0u);
    EXPECT_STREQ(component->GetStatusText().GetString(), "");
}

TEST_F(RubyScriptInterfaceTest, WatchesKeepTheTextsOfTheirValues) {
    auto* component = Make("", {{Float, "a"}}, {{String, "o"}});
    // A watch without a label is filed under "Quick Watch". The object whose to_s raises gets no
    // entry, and its exception stays inside the call, as the empty status text shows. The closing
    // 0 gives the script a plain value to answer with.
    Ask(component,
        "watch 5\nwatch 'x', nil\nwatch 'y', false\nwatch 'n', [1, 'b']\n"
        "o = Object.new\ndef o.to_s\n  raise 'no'\nend\nwatch 'z', o\n0");
    const std::map<CString, CString> watches = component->GetWatches();
    // Copied into standard strings so that a mismatch prints readable texts.
    std::map<std::string, std::string> texts;
    for (const auto& [label, text] : watches) {
        texts[label.GetString()] = text.GetString();
    }
    EXPECT_EQ(texts, (std::map<std::string, std::string>{{"Quick Watch", "5"}, {"x", "nil"}, {"y", "false"}, {"n", "[1, \"b\"]"}}));
    EXPECT_STREQ(component->GetStatusText().GetString(), "");
}

TEST_F(RubyScriptInterfaceTest, MouseCaptureChangesOnTheGuiThread) {
    auto* component = Make("", {{View, "v"}}, {{String, "o"}});
    // Ask has its answer before the GUI queue has run, so the engine must still show no holder;
    // the Advance that follows is what makes the change.
    Ask(component, "captureMouse.inspect");
    // Queued: the engine's capture holder is the GUI thread's.
    EXPECT_EQ(bench.Engine().m_mouseCaptureInst, nullptr);
    bench.Advance(20);
    EXPECT_EQ(bench.Engine().m_mouseCaptureInst, component);
    // The surplus argument does not keep the release from being queued.
    Ask(component, "releaseMouse(7).inspect");
    bench.Advance(20);
    EXPECT_EQ(bench.Engine().m_mouseCaptureInst, nullptr);
}

TEST_F(RubyScriptInterfaceTest, ParentKeptPastItsComponentAnswersAnEmptyCaption) {
    bench.Root().SetLabel(CString("Top"));
    auto* keeper = Make("", {{Float, "a"}}, {{String, "o"}});
    auto* reader = Make("", {{Float, "a"}}, {{String, "o"}});
    // The global keeps the parent object alive in Ruby after the component that asked for it has
    // been deleted, and another component can reach it there.
    EXPECT_EQ(Ask(keeper, "($kept = parent).caption"), "Top");
    // Each call of parent gives a new Ruby object, so two of them are not the same object even for
    // the same parent.
    EXPECT_EQ(Ask(keeper, "parent.equal?(parent)"), "false");
    bench.Delete(keeper);
    // The root module still exists and is still labelled Top. The caption is empty because the
    // component through which the object was obtained is gone.
    EXPECT_EQ(Ask(reader, "$kept.caption.inspect"), "\"\"");
    EXPECT_STREQ(reader->GetStatusText().GetString(), "");
}

TEST_F(RubyScriptInterfaceTest, DisposedComponentsHearNothingFromTheirItems) {
    // Drops answers an earlier test may have left, so the box queued here does not depend on them.
    SetMessageBoxScript({});
    DiagnosticsCapture capture;
    auto* component = Make(
        "def event(p, v)\n  messageBox(1, 'x')\n  createDropList(0, 2, [1, 1], 'a, b')\n"
        "  createEdit(0, 3, [0, 0, 4, 2], 'text', Font.new('Arial', 1))\n  captureMouse\nend",
        {{View, "v"}, {Float, "a"}}, {{String, "o"}});
    // Triggers the second input, because the first is the View pin that the script's items refer
    // to.
    component->L2R_TriggerId(bench.NewTriggerId(), 1);
    // Proves that there was something in the queue, without which the zero after the deletion
    // would say nothing.
    EXPECT_GT(bench.Engine().m_scheduler->GuiCount(), 0u);
    bench.Delete(component);
    // Its queued items went with it.
    EXPECT_EQ(bench.Engine().m_scheduler->GuiCount(), 0u);
    // Lets the clock run after the deletion, so that an item that had escaped the clean-up would
    // show its box or take the mouse here.
    bench.Advance(50);
    EXPECT_TRUE(Boxes(capture).empty());
    EXPECT_EQ(bench.Engine().m_mouseCaptureInst, nullptr);
}

TEST_F(RubyScriptInterfaceTest, PanelSizeAndShowingFollowTheScript) {
    // Builds a module inside the root and a panel inside that module. The redraw cases further
    // down depend on this nesting.
    auto* module = new CInstCustom(1, &bench.Engine(), &bench.Root(), 0, 0);
    bench.Root().GetContents().AddInst(module);
    auto* gui = new CInstModuleGui(2, &bench.Engine(), module, 0, 0, true);
    module->GetContents().AddInst(gui);
    // A view chain whose panel is the module's.
    class Chain : public CInst {
    public:
        // Has a single View output and adds itself to its parent, which lets it be joined to the
        // component like any other part of the schematic.
        Chain(CInstCustom* parent, CInstModuleGui* panel) : CInst(0, nullptr, parent, 0, 0), m_panel(panel) {
            m_outputs.push_back(std::make_unique<CConnectorOut>(this, 0, 0, 0));
            m_outputs.back()->SetType(ConnectorType::View);
            parent->GetContents().AddInst(this);
        }
        CInstModuleGui* R2L_GetViewTarget(uint32_t, int) override { return m_panel; }

    private:
        // Borrowed: the panel sits in the module's contents and is not released from here.
        CInstModuleGui* m_panel;
    };
    auto* chain = new Chain(&bench.Root(), gui);
    auto* component = Make("", {{View, "v"}}, {{String, "o"}});
    ASSERT_NE(bench.Join(chain, 0, component, 0), nullptr);
    // Checks that the pin leads to the panel before the script runs; otherwise a broken chain
    // would look like a script call without effect.
    ASSERT_EQ(component->m_inputs[0]->R2L_GetViewTarget(bench.NewTriggerId()), gui);
    // Of four numbers the last two are the size, so the panel becomes 7 by 4. Both calls are only
    // queued, and the Advance carries them out.
    Ask(component, "setViewSize([1, 2, 7, 4])\nshowInParent(false)\n0");
    bench.Advance(20);
    EXPECT_EQ(gui->GetGuiRect().width, 7.0f);
    EXPECT_EQ(gui->GetGuiRect().height, 4.0f);
    EXPECT_FALSE(gui->m_drawFlag);
    // The whole view is redrawn only when the panel's module lies in the
    // module shown in the editor.
    struct Row {
        CInstCustom* viewed;
        bool redrawn;
    };
    CInstCustom other(1, &bench.Engine(), &bench.Root(), 0, 0);
    // The module with the panel lies in the root, so only viewing the root asks for a redraw.
    // Viewing the module itself, an unrelated module or none at all does not.
    const Row rows[] = {{&bench.Root(), true}, {module, false}, {&other, false}, {nullptr, false}};
    for (const Row& row : rows) {
        bench.Engine().m_viewedModule = row.viewed;
        // Emptied before each item, so that the entry counted afterwards can only come from the
        // item just executed.
        bench.Engine().m_redrawWholeViews.clear();
        // The items are built and executed directly, without a script or the queue, so each effect
        // can be checked right after its cause. The null key counted below is the entry for the
        // whole view.
        CTimedEventSetViewSize size(0.0, component, 0, bench.NewTriggerId(), 5.0f, 3.0f);
        size.Execute();
        EXPECT_EQ(bench.Engine().m_redrawWholeViews.count(nullptr), row.redrawn ? 1u : 0u);
        bench.Engine().m_redrawWholeViews.clear();
        CTimedEventSetShowInParent show(0.0, component, 0, bench.NewTriggerId(), true);
        show.Execute();
        EXPECT_EQ(bench.Engine().m_redrawWholeViews.count(nullptr), row.redrawn ? 1u : 0u);
    }
    // Has to be reset before the test ends, because the engine would otherwise keep a pointer to a
    // local module.
    bench.Engine().m_viewedModule = nullptr;
    EXPECT_TRUE(gui->m_drawFlag);
    EXPECT_EQ(gui->GetGuiRect().width, 5.0f);
}

TEST_F(RubyScriptInterfaceTest, ItemsWithoutAnOwnerDoNothing) {
    DiagnosticsCapture capture;
    // A default-constructed item has no component to report to, so Execute must return without
    // showing the box; the empty capture at the end confirms it.
    CTimedEventMessageBox box;
    box.m_text = CString("nobody");
    box.Execute();
    CTimedEventCreateDropList list;
    list.m_items = CString("a");
    list.Execute();
    // An edit item released unrun frees its font.
    const Gdiplus::FontFamily family(u"Arial");
    auto edit = std::make_unique<CTimedEventCreateEdit>();
    edit->m_font = std::make_unique<Gdiplus::Font>(family, 10.0f, 0, Gdiplus::UnitPixel);
    // The font is released by Execute even though no edit is created, which the null pointer
    // shows.
    edit->Execute();
    EXPECT_EQ(edit->m_font, nullptr);
    auto unrun = std::make_unique<CTimedEventCreateEdit>();
    unrun->m_font = std::make_unique<Gdiplus::Font>(family, 10.0f, 0, Gdiplus::UnitPixel);
    // Covers the other way out, destruction without Execute. There is nothing left to compare
    // afterwards; a font that was kept would show only in a leak check.
    unrun.reset();
    auto* component = Make("", {{Float, "a"}}, {{String, "o"}});
    // A view item whose pin leads to no panel does nothing.
    CTimedEventSetViewSize size(0.0, component, 0, 1, 5.0f, 5.0f);
    size.Execute();
    // The component has one input, so pin 3 does not exist, while the size item above names a pin
    // that exists but is no view.
    CTimedEventSetShowInParent show(0.0, component, 3, 1, false);
    show.Execute();
    EXPECT_TRUE(capture.Records().empty());
    struct Row {
        // A reference, so the rows look at the items themselves and the calls go to the derived
        // classes. The items must therefore outlive the table.
        const CTimedEventBase& item;
        const char* name;
        int kind;
    };
    CTimedEventShowCursor cursor(0.0, true);
    CTimedEventRefreshRubyEditor refresh(component);
    // The refresh item reports the name RunRuby and kind 22, unlike the six other items, which all
    // report kind 1.
    const Row rows[] = {{box, "MessageBox", 1}, {list, "CreateDropList", 1}, {*edit, "CreateEdit", 1}, {size, "SetViewSize", 1}, {show, "SetShowInParent", 1}, {cursor, "ShowCursor", 1}, {refresh, "RunRuby", 22}};
    for (const Row& row : rows) {
        EXPECT_STREQ(row.item.GetName(), row.name);
        EXPECT_EQ(row.item.GetKind(), row.kind) << row.name;
    }
}

TEST(RubyKeys, CharactersTypedOnAUsLayout) {
    struct Row {
        char character;
        int16_t key;
    };
    // The low byte is the virtual key and 0x100 means that Shift is needed: 'A' is 0x100 + 0x41 =
    // 0x141, and '?' is Shift with key 0xBF. A character that the layout cannot type, such as E9,
    // gives -1.
    const Row rows[] = {{'a', 0x41}, {'A', 0x141}, {'1', 0x31}, {'!', 0x131}, {'?', 0x1BF}, {' ', 0x20}, {';', 0xBA}, {'~', 0x1C0}, {'\xe9', -1}};
    for (const Row& row : rows) {
        EXPECT_EQ(VkKeyScanA(row.character), row.key) << row.character;
    }
}

TEST_F(RubyScriptInterfaceTest, KeyTextsAndNumbersTestTheirKeys) {
    HeadlessWindowBackend headless;
    // The backend is a local object, so it has to be taken out again before the test returns, as
    // the last line does.
    SetWindowBackend(&headless);
    auto* component = Make("", {{Float, "a"}}, {{String, "o"}});
    struct Row {
        WindowInput input;  // what is held
        const char* key;
        bool down;
    };
    using Kind = WindowInput::Kind;
    // Virtual key 17 is Control; the event carries the matching modifier flag as well.
    const WindowInput control{Kind::KeyDown, 0, 0, 0, 0, 17, 0, kInputControl, 0};
    const WindowInput letterA{Kind::KeyDown, 0, 0, 0, 0, 0x41, 0, 0, 0};
    const WindowInput question{Kind::KeyDown, 0, 0, 0, 0, 0xBF, 0, 0, 0};
    const WindowInput upArrow{Kind::KeyDown, 0, 0, 0, 0, 38, 0, 0, 0};
    const WindowInput leftButton{Kind::ButtonDown, 1, 0, 0, 0, 0, 0, 0, 0};
    // Key names ignore case and must match as a whole, so 'UP' works and 'upper' does not. Numbers
    // are virtual key codes with the fraction cut off: 17.9 tests 17. 'a' and '?' find their keys
    // without regard to Shift. Both 1 and '1' answer for the left mouse button. Zero, negative
    // numbers, an empty text and nil are never held.
    const Row rows[] = {
        {control, "'ctrl'", true},
        {control, "'Control'", true},
        {control, "17", true},
        {control, "17.9", true},
        {control, "'shift'", false},
        {letterA, "'a'", true},
        {letterA, "'A'", true},
        {letterA, "65", true},
        {letterA, "'b'", false},
        {question, "'?'", true},
        {upArrow, "'arrow up'", true},
        {upArrow, "'UP'", true},
        {upArrow, "'upper'", false},
        {leftButton, "'1'", true},
        {leftButton, "1", true},
        {leftButton, "'ctrl'", false},
        {control, "0", false},
        {control, "-17", false},
        {control, "''", false},
        {control, "nil", false},
    };
    for (const Row& row : rows) {
        // Without this the keys of earlier rows would still count as held, and the rows that
        // expect false could fail.
        ResetKeyState();
        UpdateKeyState(row.input);
        // The key is pasted into the script as Ruby source, which is why the texts in the table
        // carry their own quotes.
        EXPECT_EQ(Ask(component, std::string("isKeyPressed(") + row.key + ")"), row.down ? "true" : "false")
            << row.key;
    }
    ResetKeyState();
    SetWindowBackend(nullptr);
}

// A sound device that takes every frame, a millisecond per block.
struct FakeSinkLog {
    // Guards the fields below, since blocks can be written on another thread while the test reads
    // the numbers.
    std::mutex mutex;
    // Counts every attempt to open, also one that is then refused because no device is available.
    int opens = 0;
    size_t frames = 0;
    bool available = true;
};

class FakeSink : public SoundSink {
public:
    // Shares the log with the test, so the numbers can still be read after the player has dropped
    // the sink.
    explicit FakeSink(std::shared_ptr<FakeSinkLog> log) : m_log(std::move(log)) {}
    bool Open(uint32_t, int) override {
        std::lock_guard lock(m_log->mutex);
        ++m_log->opens;
        return m_log->available;
    }
    bool Write(const float*, size_t count) override {
        // Sleeps before taking the lock, so the test can read the log while a block is being
        // played.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::lock_guard lock(m_log->mutex);
        m_log->frames += count;
        return true;
    }
    void Close() override {}

private:
    std::shared_ptr<FakeSinkLog> m_log;
};

TEST_F(RubyScriptInterfaceTest, SoundsPlayFromTheSchematicFolder) {
    auto log = std::make_shared<FakeSinkLog>();
    // Each call of the factory makes a new sink, but all of them write to the one log, so the
    // counts run on over the whole test.
    SoundPlayer::Instance().SetSinkFactory([log] { return std::make_unique<FakeSink>(log); });
    // The process id in the name keeps test runs at the same time out of each other's folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tessark-sounds-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    WavAudio tone;
    tone.sampleRate = 44100;
    tone.channels.assign(2, std::vector<float>(5000, 0.25f));
    WriteWavFile((folder / "tone.wav").string(), tone);
    // Only the folder part matters here; song.tkm itself is never written.
    bench.Engine().m_schematicPath = CString((folder / "song.tkm").string());
    auto* component = Make("", {{Float, "a"}}, {{String, "o"}});
    // Not in the working folder: played from the schematic's.
    EXPECT_EQ(Ask(component, "playSound('tone.wav', 'Sync')"), "true");
    {
        std::lock_guard lock(log->mutex);
        EXPECT_EQ(log->opens, 1);
        // A synchronous call returns after the last block, so the total is already complete. It
        // counts frames and not single samples: two channels of 5000 give 5000.
        EXPECT_EQ(log->frames, 5000u);
    }
    // A file that is nowhere plays nothing and still answers true.
    EXPECT_EQ(Ask(component, "playSound('missing.wav', 'SYNC')"), "true");
    EXPECT_EQ(log->opens, 1);
    EXPECT_EQ(Ask(component, "playSound('tone.wav', 'loop')"), "true");
    EXPECT_TRUE(SoundPlayer::Instance().IsPlaying());
    // The synchronous play left 5000 frames in the log and one pass of the loop adds 5000 more, so
    // only a second pass can take the total above 10000.
    const auto wentRound = [&log] {
        std::lock_guard lock(log->mutex);
        return log->frames > 10000u;
    };
    for (int i = 0; i < 1000 && !wentRound(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(wentRound()) << "the loop goes round";
    // Without arguments playSound starts nothing and stops what is playing, which ends the loop.
    EXPECT_EQ(Ask(component, "playSound"), "true");
    EXPECT_FALSE(SoundPlayer::Instance().IsPlaying());
    // Without a device the player says so once and the script goes on.
    log->available = false;
    DiagnosticsCapture capture;
    // Two plays in a row while no device is available: both answer true, but only one message may
    // appear.
    EXPECT_EQ(Ask(component, "playSound('tone.wav', 'SYNC')\nplaySound('tone.wav', 'SYNC')"), "true");
    int said = 0;
    for (const DiagnosticsRecord& record : capture.Records()) {
        said += record.text.find("no sound device") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(said, 1);
    // A synchronous sound longer than the script may run is stopped with it.
    log->available = true;
    // Sixty seconds of silence at 44100 samples a second, far longer than the script's timeout
    // allows.
    tone.channels.assign(1, std::vector<float>(44100 * 60, 0.0f));
    WriteWavFile((folder / "long.wav").string(), tone);
    Ask(component, "setTimeout(300)");
    const auto start = std::chrono::steady_clock::now();
    // The answer is not checked, since this script is expected to be stopped in the middle of the
    // call.
    Ask(component, "playSound('long.wav', 'SYNC')");
    // The sound ends with the stopped script, long before its minute is up.
    while (SoundPlayer::Instance().IsPlaying() && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_FALSE(SoundPlayer::Instance().IsPlaying());
    // The player is shared by the whole process, so the fake device must not stay installed for
    // later tests.
    SoundPlayer::Instance().SetSinkFactory(nullptr);
    std::filesystem::remove_all(folder);
}

// Goal files as the schematic writes them: version, count, then each goal's
// label, reached flag and, when reached, its seconds.
void WriteGoalFile(const std::filesystem::path& path, const std::vector<std::pair<std::string, int>>& goals) {
    std::ofstream file(path, std::ios::binary);
    const int16_t version = 140;
    file.write(reinterpret_cast<const char*>(&version), sizeof version);
    const int32_t count = static_cast<int32_t>(goals.size());
    file.write(reinterpret_cast<const char*>(&count), sizeof count);
    for (const auto& [label, seconds] : goals) {
        // The label is preceded by its length in a single byte, so it must not be longer than 255
        // bytes.
        file.put(static_cast<char>(label.size()));
        file.write(label.data(), static_cast<std::streamsize>(label.size()));
        // A negative number of seconds marks a goal that was not reached. Such a goal ends after
        // its flag, so a reader has to look at the flag before it expects the seconds.
        const int32_t reached = seconds >= 0 ? 1 : 0;
        file.write(reinterpret_cast<const char*>(&reached), sizeof reached);
        if (seconds >= 0) {
            const int32_t value = seconds;
            file.write(reinterpret_cast<const char*>(&value), sizeof value);
        }
    }
}

TEST_F(RubyScriptInterfaceTest, GoalDataOfAFolderTree) {
    const std::filesystem::path root = std::filesystem::temp_directory_path() /
                                       ("tessark-goals-" + std::to_string(::getpid()));
    // Clears what an aborted run with the same process id may have left, because additional files
    // would change the answer.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "lessons" / "deeper");
    std::filesystem::create_directories(root / "empty");
    WriteGoalFile(root / "lessons" / "one.tkm", {{"Intro", 3725}, {"Outro", -1}});
    // The label ends in the single byte E9, so the test also shows that label bytes reach the
    // script unchanged.
    WriteGoalFile(root / "lessons" / "deeper" / "two.tkm", {{"Caf\xe9", 12}});
    auto* component = Make("", {{Float, "a"}}, {{String, "o"}});
    const std::string folder = root.string();
    // The outermost key is skipped with values.first, which keeps the test independent of how the
    // folder is named there. An empty folder still appears, as {}, and a goal file is listed
    // without its extension. The label is compared as bytes, 67, 97, 102 and 233, so its encoding
    // plays no part.
    const std::string answer = Ask(component, "d = extractGoalData('" + folder +
                                                  "').values.first; [d['empty'], d['lessons']['deeper']['two']"
                                                  ".keys.first.bytes, d['lessons']['deeper']['two'].values].inspect");
    EXPECT_EQ(answer, "[{}, [67, 97, 102, 233], [12]]");
    // A folder followed by a deeper one holds only its sub-folders.
    EXPECT_EQ(Ask(component, "extractGoalData('" + folder + "').values.first['lessons'].keys.inspect"),
              "[\"deeper\"]");
    std::filesystem::remove_all(root);
}

}  // namespace
