// Edits that are kept: edit boxes driven through the schematic
// window's own message path on the headless backend. A finished edit and a
// Boolean toggle are one undo step each and mark the schematic modified; Tab
// walks the edit boxes in tab order; a click outside applies and is replayed;
// a reached teaching goal renamed through the rename box starts over; the
// navigator follows each redraw as "Navigator Updates" says; the modulation
// matrix and the redraw limiter redraw when the Parts say; a GUI edit box in a
// view window gets the font of the same box on a panel at zoom 8.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Preferences.h"
#include "base/RunMode.h"
#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "components/generic/InPlaceEdit.h"
#include "components/generic/InstAllEdit.h"
#include "components/generic/InstAllTeachingGoal.h"
#include "components/generic/InstGoalProgress.h"
#include "components/graphics/InstGuiEdit.h"
#include "components/graphics/InstGuiLists.h"
#include "components/graphics/InstViewWindow.h"
#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "core/SchematicIO.h"
#include "core/StateData.h"
#include "editor/GuiItemRefOps.h"
#include "editor/SchematicWnd.h"
#include "editor/model/SidePanes.h"
#include "engine/EngineServices.h"
#include "engine/Synth.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"
#include "platform/win/WindowInput.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/support/PixelProbe.h"

namespace {

constexpr unsigned kTab = 0x09;
constexpr unsigned kReturn = 0x0D;
// Pixels per grid unit: a box at grid x 2 starts at client pixel 16 while the view is at the
// origin.
constexpr float kZoom = 8.0f;
// The numbers below are catalogue ids, handed to the bench or to CreateInstById to make the
// component.
constexpr short kStringBox = 88;
constexpr short kFloatBox = 11;
constexpr short kBooleanBox = 406;
constexpr short kTeachingGoal = 1071;
constexpr short kGoalProgress = 1072;
constexpr short kModMatrix = 541;
constexpr short kRedrawLimiter = 478;
constexpr short kFont = 215;

// The length is passed along, so the comparison covers the whole string and not just the part
// before a zero byte.
std::string Text(const CString& text) { return std::string(text.GetString(), static_cast<size_t>(text.GetLength())); }

// An editing schematic window on the headless backend, bound to the bench's engine and placed
// inside a host window. Tests inject mouse and key events through the backend and then compare
// texts, undo steps, triggers and saved bytes.
class EditsKept : public ::testing::Test {
protected:
    // This is done in the constructor and not in SetUp, so that the constructor of a derived
    // fixture already finds the window. The backend is set before any window is made.
    EditsKept() {
        SetWindowBackend(&backend);
        ResetKeyState();
        RunMode.store(0);
        CInstCustom& top = bench.Root();
        // Zoom 8 and a view at the origin are what FieldPoint assumes when it turns grid units
        // into client pixels.
        top.m_zoom = kZoom;
        top.m_viewX = 0;
        top.m_viewY = 0;
        host = backend.CreateChild(0, WindowBounds{0, 0, 640, 480}, true, 0);
        window = std::make_unique<CSchematicWnd>();
        window->BindEngine(&bench.Engine());
        window->SetEditing(true, true);
        bench.Engine().m_schematicWindow = window.get();
        EXPECT_TRUE(window->CreateEx(0, "edits", CSchematicWnd::kChildVisibleStyle, 0, 0, 640, 480, host));
        // The preferences outlive the test and some tests change this setting, so the value found
        // here is put back by the destructor.
        savedUpdates = GetPreferences().m_navigatorUpdates;
    }
    // The order matters. The navigator is detached because a derived fixture's pane is gone by
    // now, the engine forgets the window before the window is destroyed, and the backend is
    // withdrawn only after that.
    ~EditsKept() override {
        GetPreferences().m_navigatorUpdates = savedUpdates;
        window->GetModifier().SetNavigator(nullptr);
        bench.Engine().m_schematicWindow = nullptr;
        window.reset();
        ResetKeyState();
        RunMode.store(0);
        SetWindowBackend(nullptr);
    }

    CInstAllEdit* Box(short id, short x, short y, const char* text) {
        auto* box = bench.Create<CInstAllEdit>(id);
        EXPECT_NE(box, nullptr) << id;
        box->m_x = x;
        box->m_y = y;
        // The text is set as component data and not by typing, so a test starts with an empty undo
        // history.
        CEditBaseStateData state(text);
        box->SetData(&state);
        return box;
    }
    // The middle of a box's text field, in client pixels (the view at the origin).
    POINT FieldPoint(CInstAllEdit* box, float along = 0.25f) {
        // The edit area is in grid units relative to the box. The point lies a fraction of the
        // box's width in from the field's left edge: with m_x 2, area.X 0 and a width of 8, the
        // default 0.25 gives (2 + 0 + 2) x 8 = pixel 32.
        Gdiplus::RectF area;
        EXPECT_TRUE(box->GetEditArea(area));
        return POINT{static_cast<LONG>((box->m_x + area.X + box->GetWidth() * along) * kZoom),
                     static_cast<LONG>((box->m_y + area.Y + area.Height / 2) * kZoom)};
    }
    NativeWindowId Handle() const { return window->GetSafeHwnd(); }
    // A click as the window system delivers it: moved there, pressed, released.
    void Click(POINT point) {
        backend.Move(Handle(), point.x, point.y);
        backend.Press(Handle(), 1, point.x, point.y);
        backend.Release(Handle(), 1, point.x, point.y);
    }
    // Zero means that no editor is open, either because the box has no edit window or because that
    // window is not created. Editing rests on this, so tests check Editing before they send keys
    // to the field.
    NativeWindowId Field(CInstAllEdit* box) {
        CQVEdit* field = box->GetEditWindow();
        return field != nullptr && field->IsCreated() ? field->Window().Handle() : 0;
    }
    bool Editing(CInstAllEdit* box) { return Field(box) != 0; }
    // A key pressed and released in the window, with Shift held around it
    // when asked (its key down too, so that the key state says so).
    void Stroke(NativeWindowId target, unsigned key, bool shift = false) {
        // The modifier bits describe the state after each event: Shift's press already carries the
        // flag and its release carries none.
        if (shift)
            backend.Key(target, VK_SHIFT, true, kInputShift);
        backend.Stroke(target, key, shift ? static_cast<unsigned>(kInputShift) : 0u);
        if (shift)
            backend.Key(target, VK_SHIFT, false, 0);
    }
    size_t Done() { return window->GetUndoStack().DoneActions().size(); }
    // The whole root is serialized, so comparing two results catches any saved change and not only
    // the text under test.
    std::vector<uint8_t> Saved() { return SaveSchematicBytes(bench.Root()); }

    HeadlessWindowBackend backend;
    ComponentBench bench;
    NativeWindowId host = 0;
    std::unique_ptr<CSchematicWnd> window;
    int savedUpdates = 2;
};

// ---------------------------------------------------------------------------
// (a) Edit endings through the window's message path.

TEST_F(EditsKept, ATypedEditIsOneUndoStepThatUndoesByteExact) {
    CInstAllEdit* box = Box(kStringBox, 2, 2, "alpha");
    // The recorder listens on output 0 and counts arrivals, which tells the triggers of the typing
    // apart from those of the recording and of undo.
    TriggerRecorder* watch = bench.Watch(box, {0});
    const std::vector<uint8_t> before = Saved();
    Click(FieldPoint(box));
    ASSERT_TRUE(Editing(box)) << "a press in the field opens it";
    backend.Type(Field(box), "omega");
    const size_t typed = watch->arrivals.size();
    // One arrival for each of the five letters. The text ends up as the typed word alone, so
    // typing replaces what the field held when it opened.
    EXPECT_EQ(typed, 5u) << "every keystroke fires";
    Stroke(Field(box), kReturn);
    EXPECT_FALSE(Editing(box));
    EXPECT_EQ(Text(box->GetText()), "omega");
    EXPECT_EQ(Done(), 1u) << "one undo step";
    EXPECT_TRUE(window->GetModifier().IsModified());
    EXPECT_TRUE(bench.Engine().IsModified()) << "closing would ask to save";
    EXPECT_EQ(watch->arrivals.size(), typed) << "recording the end sends no second trigger";
    window->UndoLast();
    EXPECT_EQ(Text(box->GetText()), "alpha");
    EXPECT_EQ(Saved(), before) << "undo gives the saved schematic back byte for byte";
    EXPECT_FALSE(window->GetModifier().IsModified());
    // The sixth arrival: five from typing, none from Return, one from undo.
    EXPECT_EQ(watch->arrivals.size(), typed + 1) << "undo applies the old text with a trigger";
    window->RedoLast();
    EXPECT_EQ(Text(box->GetText()), "omega");
    EXPECT_NE(Saved(), before);
    EXPECT_TRUE(window->GetModifier().IsModified());
}

TEST_F(EditsKept, AnEndWithTheSameTextRecordsNothing) {
    CInstAllEdit* box = Box(kStringBox, 2, 2, "same");
    Click(FieldPoint(box));
    ASSERT_TRUE(Editing(box));
    Stroke(Field(box), kReturn);
    EXPECT_EQ(Done(), 0u);
    EXPECT_FALSE(window->GetModifier().IsModified());
    // The end is still counted as a finished edit; it just leaves no undo step, because the text
    // did not change.
    EXPECT_EQ(window->FinishedEdits(), 1);
}

// Three boxes, two columns: the tab order runs down the left column, then the
// right one, and wraps.
TEST_F(EditsKept, TabWalksTheEditBoxesInTabOrderAndShiftTabBack) {
    // The boxes are created in a different order from the tab order (the right one before the
    // lower left one), so a walk in creation order would fail here.
    CInstAllEdit* topLeft = Box(kStringBox, 2, 2, "a");
    CInstAllEdit* right = Box(kStringBox, 20, 2, "c");
    CInstAllEdit* bottomLeft = Box(kStringBox, 2, 8, "b");
    Click(FieldPoint(topLeft));
    ASSERT_TRUE(Editing(topLeft));
    backend.Type(Field(topLeft), "A");
    Stroke(Field(topLeft), kTab);
    EXPECT_FALSE(Editing(topLeft));
    EXPECT_EQ(Text(topLeft->GetText()), "A");
    ASSERT_TRUE(Editing(bottomLeft)) << "Tab opens the next box down the column";
    EXPECT_TRUE(bottomLeft->GetEditWindow()->HasFocus()) << "and it takes the keyboard";
    EXPECT_TRUE(window->GetModifier().IsSelected(CInstHandle(bottomLeft)));
    backend.Type(Field(bottomLeft), "B");
    Stroke(Field(bottomLeft), kTab);
    ASSERT_TRUE(Editing(right)) << "then the right column";
    // This box is left with its text untouched, and so is the first one on its second visit. That
    // is why five Tabs and a Return give only two undo steps.
    Stroke(Field(right), kTab);
    ASSERT_TRUE(Editing(topLeft)) << "and it wraps";
    Stroke(Field(topLeft), kTab, true);
    ASSERT_TRUE(Editing(right)) << "Shift+Tab goes back";
    Stroke(Field(right), kTab, true);
    ASSERT_TRUE(Editing(bottomLeft));
    Stroke(Field(bottomLeft), kReturn);
    EXPECT_FALSE(Editing(bottomLeft));
    EXPECT_EQ(Text(bottomLeft->GetText()), "B");
    EXPECT_EQ(Done(), 2u) << "the two changed boxes, one step each";
    // Undo runs backwards: the lower left box was changed last, so it is restored first.
    window->UndoLast();
    EXPECT_EQ(Text(bottomLeft->GetText()), "b");
    window->UndoLast();
    EXPECT_EQ(Text(topLeft->GetText()), "a");
}

TEST_F(EditsKept, ABooleanToggleRecordsTheTwoTextChanges) {
    CInstAllEdit* box = Box(kBooleanBox, 2, 2, "False");
    TriggerRecorder* watch = bench.Watch(box, {0});
    const std::vector<uint8_t> before = Saved();
    // A press on a Boolean box flips the value at once, without opening an editor, so there is no
    // Return to send.
    Click(FieldPoint(box));
    EXPECT_TRUE(box->GetBoolValue());
    EXPECT_EQ(Text(box->GetText()), "True");
    Click(FieldPoint(box));
    EXPECT_FALSE(box->GetBoolValue());
    EXPECT_EQ(Done(), 2u) << "'True', then 'False'";
    EXPECT_EQ(watch->arrivals.size(), 2u) << "two presses, two triggers, none from the recording";
    EXPECT_TRUE(window->GetModifier().IsModified());
    window->UndoLast();
    EXPECT_EQ(Text(box->GetText()), "True");
    EXPECT_TRUE(box->GetBoolValue());
    window->UndoLast();
    EXPECT_EQ(Text(box->GetText()), "False");
    EXPECT_FALSE(box->GetBoolValue());
    EXPECT_EQ(Saved(), before);
    // Two redos pass through 'True' and end on 'False', the text the box also had before them, so
    // the step count is checked as well to show that both were applied.
    window->RedoLast();
    window->RedoLast();
    EXPECT_EQ(Text(box->GetText()), "False");
    EXPECT_EQ(Done(), 2u);
}

TEST_F(EditsKept, AClickOutsideAppliesTheEditAndIsReplayed) {
    CInstAllEdit* first = Box(kStringBox, 2, 2, "one");
    CInstAllEdit* other = Box(kStringBox, 20, 10, "two");
    Click(FieldPoint(first));
    ASSERT_TRUE(Editing(first));
    backend.Type(Field(first), "uno");
    const POINT there = FieldPoint(other);
    backend.Move(Handle(), there.x, there.y);
    // Press and release are sent apart to show that the press alone ends the first edit and opens
    // the other box, and that the release then leaves that editor open.
    backend.Press(Handle(), 1, there.x, there.y);
    EXPECT_FALSE(Editing(first));
    EXPECT_EQ(Text(first->GetText()), "uno");
    EXPECT_EQ(Done(), 1u);
    EXPECT_TRUE(Editing(other)) << "the click reached the box under the pointer";
    backend.Release(Handle(), 1, there.x, there.y);
    EXPECT_TRUE(Editing(other));
    Stroke(Field(other), kReturn);
    // The second box closes with its text unchanged, so the only step remains that of the first
    // box.
    EXPECT_EQ(Done(), 1u);
    window->UndoLast();
    EXPECT_EQ(Text(first->GetText()), "one");
}

TEST_F(EditsKept, NotificationNineNineNineRebuildsTheBackBuffer) {
    window->Repaint();
    // The count is taken after a full repaint, so a higher one later can only come from the
    // notification.
    const int passes = window->DrawingPasses();
    EXPECT_EQ(window->WindowProc(CSchematicWnd::kNotifyMessage, CSchematicWnd::kRebuildControl, 0), 1);
    EXPECT_GT(window->DrawingPasses(), passes);
}

TEST_F(EditsKept, WhileAnEditorIsOpenMovesDeliverNothing) {
    CInstAllEdit* box = Box(kStringBox, 2, 2, "text");
    CInstAllEdit* other = Box(kStringBox, 20, 2, "more");
    Click(FieldPoint(box));
    ASSERT_TRUE(Editing(box));
    // Which component is hovered does not matter here, only that it is not the other box;
    // otherwise an unchanged target would prove nothing.
    CInst* hovered = window->GetHoverTarget();
    ASSERT_NE(hovered, other);
    window->ProcessMouseMove(FieldPoint(other).x, FieldPoint(other).y, 0, true);
    EXPECT_EQ(window->GetHoverTarget(), hovered) << "no component hears of the move";
    Stroke(Field(box), kReturn);
    // The same move, one pixel further along, now finds its target because the editor has closed.
    window->ProcessMouseMove(FieldPoint(other).x + 1, FieldPoint(other).y, 0, true);
    EXPECT_EQ(window->GetHoverTarget(), other);
}

TEST_F(EditsKept, TheMiddleButtonResetsTheAuthoringView) {
    // All three values differ from what the reset gives (zoom 8, origin 0, 0), so each check sees
    // a real change.
    bench.Root().m_zoom = 16.0f;
    bench.Root().m_viewX = 200;
    bench.Root().m_viewY = 120;
    backend.Press(Handle(), 2, 50, 50);
    backend.Release(Handle(), 2, 50, 50);
    EXPECT_EQ(bench.Root().m_zoom, 8.0f);
    EXPECT_EQ(bench.Root().m_viewX, 0.0f);
    EXPECT_EQ(bench.Root().m_viewY, 0.0f);
    // Without schematic editing the button does nothing.
    window->SetEditing(false, false);
    // The zoom is moved off 8 again, or a reset that still ran would go unnoticed.
    bench.Root().m_zoom = 16.0f;
    backend.Press(Handle(), 2, 50, 50);
    backend.Release(Handle(), 2, 50, 50);
    EXPECT_EQ(bench.Root().m_zoom, 16.0f);
}

// In the plug-in's panel a double click or a right press gives the keyboard
// back to the window that had it before (the host's); not in an exported
// application.
TEST_F(EditsKept, DoubleClicksHandTheFocusBackInThePlugin) {
    // Run mode 2 is the plug-in and mode 1, further down, the exported application. The window
    // gives the focus back only in the first.
    RunMode.store(2);
    // The focus arrives from the host's window, as a window system that names
    // the window it came from reports it; the plug-in gives it straight back.
    backend.SetInputFocus(host);
    window->OnSetFocus(host);
    ASSERT_EQ(backend.FocusWindow(), host) << "the plug-in's window keeps the host's focus";
    // A third window holds the focus before each call. Seeing the host focused afterwards shows
    // that the window remembered the host and did not merely leave the focus where it was.
    const NativeWindowId other = backend.CreateChild(0, WindowBounds{700, 0, 50, 50}, true, 0);
    backend.SetInputFocus(other);
    window->OnLButtonDblClk(0, 300, 300);
    EXPECT_EQ(backend.FocusWindow(), host);
    backend.SetInputFocus(other);
    window->OnRButtonDblClk(0, 300, 300);
    EXPECT_EQ(backend.FocusWindow(), host);
    backend.SetInputFocus(other);
    window->OnRButtonDown(0, 300, 300);
    EXPECT_EQ(backend.FocusWindow(), host);
    RunMode.store(1);
    backend.SetInputFocus(other);
    window->OnLButtonDblClk(0, 300, 300);
    EXPECT_EQ(backend.FocusWindow(), other) << "run mode 1 keeps it";
}

// ---------------------------------------------------------------------------
// (b) Renaming reaches the teaching goal.

TEST_F(EditsKept, AReachedGoalRenamedThroughTheRenameBoxStartsOver) {
    auto* goal = bench.Create<CInstAllTeachingGoal>(kTeachingGoal);
    ASSERT_NE(goal, nullptr);
    goal->m_x = 4;
    goal->m_y = 4;
    goal->SetLabel(CString("first goal"));
    auto* progress = bench.Create<CInstGoalProgress>(kGoalProgress);
    ASSERT_NE(progress, nullptr);
    progress->m_x = 30;
    TriggerRecorder* counts = bench.Watch(progress, {1});
    BenchSource* source = bench.Feed(goal, 0, ConnectorType::Trigger);
    // The trigger on input 0 marks the goal as reached, and the progress component then counts one
    // reached goal. Both must hold first, or starting over would have nothing to undo.
    source->Fire();
    ASSERT_TRUE(goal->IsGoalReached());
    EXPECT_EQ(progress->R2L_GetInt(bench.NewTriggerId(), 1), 1);
    // The recorder is emptied before each step, so that a later arrival can only come from the
    // rename or from its undo.
    counts->Clear();

    window->StartRename(CInstHandle(goal), -1);
    CLabelEdit& edit = window->GetLabelEdit();
    ASSERT_TRUE(edit.IsCreated());
    // Selects the whole label, so that typing replaces the old name and does not extend it.
    edit.SetSel(0, -1);
    backend.Type(edit.Handle(), "second goal");
    Stroke(edit.Handle(), kReturn);
    EXPECT_EQ(Text(goal->GetLabel()), "second goal");
    EXPECT_EQ(Done(), 1u);
    EXPECT_FALSE(goal->IsGoalReached()) << "renamed, the goal starts over";
    EXPECT_EQ(goal->GetCompletionSeconds(), 0);
    EXPECT_EQ(progress->R2L_GetInt(bench.NewTriggerId(), 1), 0);
    EXPECT_FALSE(counts->arrivals.empty()) << "the progress was told";
    counts->Clear();
    window->UndoLast();
    EXPECT_EQ(Text(goal->GetLabel()), "first goal") << "undo gives the name back";
    EXPECT_FALSE(counts->arrivals.empty()) << "through the goal's own rename";
    window->RedoLast();
    EXPECT_EQ(Text(goal->GetLabel()), "second goal");
}

// ---------------------------------------------------------------------------
// (c) The navigator follows the redraws.

class NavigatorRefreshes : public EditsKept {
protected:
    // The base constructor has already made the window. The window only borrows the pane, and the
    // base destructor detaches it.
    NavigatorRefreshes() { window->GetModifier().SetNavigator(&pane); }
    // How often the pane was asked to redraw every level and how often only the current one.
    struct Counts {
        int all = 0;
        int current = 0;
        bool operator==(const Counts&) const = default;
    };
    // Reads the pane's call log and empties it. Calling it without using the result discards the
    // refreshes of a preparing step; calls other than the two redraws are not counted.
    Counts Take() {
        Counts counts;
        for (const std::string& call : pane.Calls()) {
            counts.all += call == "redraw all" ? 1 : 0;
            counts.current += call == "redraw current" ? 1 : 0;
        }
        pane.ClearCalls();
        return counts;
    }
    // The counts each "Navigator Updates" setting gives: 0 every level, 1 the
    // current level, 2 nothing.
    void Expect(const char* caller, Counts at0, Counts at1, Counts at2, const std::function<void()>& run) {
        const Counts wanted[] = {at0, at1, at2};
        // The action runs once for each setting, three times in all, so it has to be repeatable:
        // it must restore its own starting point or use a fresh value each time.
        for (int updates = 0; updates <= 2; ++updates) {
            GetPreferences().m_navigatorUpdates = updates;
            pane.ClearCalls();
            run();
            const Counts got = Take();
            EXPECT_EQ(got.all, wanted[updates].all) << caller << " at " << updates;
            EXPECT_EQ(got.current, wanted[updates].current) << caller << " at " << updates;
        }
    }

    CNavigatorPane pane;
};

TEST_F(NavigatorRefreshes, EachCallerRefreshesAsThePartsSay) {
    CInstAllEdit* box = Box(kStringBox, 2, 2, "text");
    CSynth& engine = bench.Engine();
    // Each constant stands for exactly one refresh of its kind, so a caller that refreshes twice
    // fails as surely as one that does not refresh.
    const Counts all{1, 0};
    const Counts current{0, 1};
    const Counts none{0, 0};
    // the redraw requests.
    Expect("a queued redraw flushed", all, current, none, [&] {
        // Adding an area only queues it and the flush carries it out; the pair together may cost
        // one refresh, not two.
        engine.AddRedrawArea(box, Gdiplus::RectF{}, false);
        engine.FlushRedraws();
    });
    Expect("RedrawSchematic with refresh", all, current, none,
           [&] { engine.RedrawSchematic(box, false, nullptr, true, false); });
    Expect("RedrawSchematic without refresh", none, none, none,
           [&] { engine.RedrawSchematic(box, false, nullptr, false, false); });
    // The forced flag outranks both the refresh flag, which is false here, and the setting: even
    // at 2 every level is redrawn.
    Expect("RedrawSchematic forced", all, all, all,
           [&] { engine.RedrawSchematic(nullptr, false, nullptr, false, true); });
    Expect("RedrawComponentArea with refresh", all, current, none,
           [&] { engine.RedrawComponentArea(box, false, true); });
    Expect("RedrawComponentArea without refresh", none, none, none,
           [&] { engine.RedrawComponentArea(box, false, false); });
    // a change bracket's redraw.
    Expect("EndChange", all, current, none, [&] {
        engine.BeginChange(true, false, false);
        engine.EndChange(true, true, false);
    });
    // typing into an edit box re-renders every level at 0 only.
    Click(FieldPoint(box));
    ASSERT_TRUE(Editing(box));
    // One letter in each round, so each round is one change of text. The editor stays open across
    // the three rounds and into the next check.
    Expect("typing", all, none, none, [&] { backend.Type(Field(box), "x"); });
    // the edit's end (notification 100) refreshes every level.
    Expect("an edit's end", all, all, all, [&] {
        // The first round finds the editor still open from the typing; the later ones must open it
        // again. Take then drops the refreshes that opening caused, so only the end is counted.
        // Those later rounds change no text, which shows that an unchanged end refreshes too.
        if (!Editing(box))
            Click(FieldPoint(box));
        Take();
        Stroke(Field(box), kReturn);
    });
    // a new window size, the current level.
    int width = 600;
    // The width grows with every run (600, 601, 602), because only a new size is the case under
    // test.
    Expect("OnSize", current, current, current, [&] { window->SetSize(width++, 400); });
    // the GUI edit box's text and the popup list's choice.
    auto* guiEdit = bench.Create<CInstGuiEdit>(CInstGuiEdit::kId);
    Expect("GUI edit text", all, all, all, [&] { guiEdit->OnEditTextChanged(); });
    auto* popup = bench.Create<CInstGuiPopupList>(CInstGuiPopupList::kId);
    Expect("popup choice", all, all, all, [&] { popup->OnItemChosen(); });
}

// each drag step of a Float box redraws the box and refreshes
// every level, whatever the setting.
TEST_F(NavigatorRefreshes, AFloatDragRefreshesEveryLevelAtEachStep) {
    CInstAllEdit* box = Box(kFloatBox, 2, 2, "2.5");
    Gdiplus::RectF area;
    ASSERT_TRUE(box->GetEditArea(area));
    // The drag handle: the field's last grid unit.
    const POINT handle{static_cast<LONG>((box->m_x + box->GetWidth() + 0.5f) * kZoom),
                       static_cast<LONG>((box->m_y + area.Y + area.Height / 2) * kZoom)};
    for (int updates = 0; updates <= 2; ++updates) {
        GetPreferences().m_navigatorUpdates = updates;
        backend.Move(Handle(), handle.x, handle.y);
        backend.Press(Handle(), 1, handle.x, handle.y);
        // Discards the refreshes of the press, so that the counts below belong to the moves alone.
        Take();
        const int repaints = window->ComponentRepaints();
        // Two moves make two steps. The second differs only in height, by 8 pixels, and still
        // counts.
        backend.Move(Handle(), handle.x + 24, handle.y - 16);
        backend.Move(Handle(), handle.x + 24, handle.y - 24);
        const Counts moved = Take();
        EXPECT_EQ(moved.all, 2) << updates;
        EXPECT_EQ(moved.current, 0) << updates;
        EXPECT_EQ(window->ComponentRepaints(), repaints + 2) << "the box is redrawn at each step";
        backend.Release(Handle(), 1, handle.x + 24, handle.y - 24);
        EXPECT_EQ(Take().all, 1) << "the release is the last step";
    }
    // Checked once after all three rounds: the drags did change the value and were not just
    // redraws.
    EXPECT_NE(box->GetFloatValue(), 2.5f);
}

// the viewed module.
TEST_F(EditsKept, TheViewedModuleChangesThroughTheEngine) {
    auto* module = new CInstCustom(1, &bench.Engine(), &bench.Root(), 30, 30);
    bench.Root().GetContents().AddInst(module);
    // The focus is parked on the host before entering and again before leaving, so each time the
    // window must really take it.
    backend.SetInputFocus(host);
    ASSERT_NE(backend.FocusWindow(), Handle());
    CSchematicModifier& modifier = window->GetModifier();
    ASSERT_TRUE(modifier.EnterModule(CInstHandle(module)));
    EXPECT_EQ(bench.Engine().m_viewedModule, module);
    EXPECT_EQ(backend.FocusWindow(), Handle()) << "the window takes the keyboard";
    backend.SetInputFocus(host);
    ASSERT_TRUE(modifier.LeaveModule());
    EXPECT_EQ(bench.Engine().m_viewedModule, &bench.Root());
    EXPECT_EQ(backend.FocusWindow(), Handle());
    // Called straight on the engine, without the window's modifier. The return value is the module
    // shown until now, and the next line puts the root back in view.
    EXPECT_EQ(bench.Engine().SetViewedModule(module), &bench.Root()) << "the module shown before answers";
    bench.Engine().SetViewedModule(&bench.Root());
}

// The root's panel changing its size, undone in the editor, reaches the
// stand-alone application's frame as command 40513.
TEST_F(EditsKept, APanelResizeUndoneReachesTheFrame) {
    // Run mode 1 is the stand-alone application, the one with a frame that follows the panel's
    // size.
    RunMode.store(1);
    auto* module = new CInstCustom(1, &bench.Engine(), &bench.Root(), 30, 30);
    bench.Root().GetContents().AddInst(module);
    auto* panel = static_cast<CInstModuleGui*>(
        CreateInstById(CInstModuleGui::kFrontPanelId, &bench.Engine(), module, 0, 0));
    module->GetContents().AddInst(panel);
    std::vector<int32_t> commands;
    window->SetFrameCommandReceiver([&](int32_t code) { commands.push_back(code); });
    // The record is taken before the size changes, so restoring it plays the part of undo.
    const gui_item::GuiRecord record = gui_item::SaveRecord(panel);
    // The width is written directly to the member, which tells nobody; the one command expected
    // below therefore comes from the restore.
    panel->m_boxWidth += 4;
    gui_item::RestoreRecord(record);
    EXPECT_EQ(commands, std::vector<int32_t>{CSchematicWnd::kFitToPanelCommand});
    commands.clear();
    // The panel already has the recorded size, so this restore changes nothing and the frame must
    // not be told again.
    gui_item::RestoreRecord(record);
    EXPECT_TRUE(commands.empty()) << "the same size again says nothing";
    // A panel deeper down is not the application's.
    auto* inner = new CInstCustom(1, &bench.Engine(), module, 3, 3);
    module->GetContents().AddInst(inner);
    auto* innerPanel = static_cast<CInstModuleGui*>(
        CreateInstById(CInstModuleGui::kFrontPanelId, &bench.Engine(), inner, 0, 0));
    inner->GetContents().AddInst(innerPanel);
    // This panel sits two modules below the root. The engine is told of a resize directly, and
    // must pass nothing on.
    bench.Engine().OnFrontPanelResized(innerPanel);
    EXPECT_TRUE(commands.empty());
}

// ---------------------------------------------------------------------------
// (d) Redraws that components ask for.

TEST_F(EditsKept, TheModMatrixRedrawsWhenItsRoutingTextChanges) {
    CInst* matrix = bench.Create(kModMatrix);
    ASSERT_NE(matrix, nullptr);
    matrix->m_x = 10;
    matrix->m_y = 10;
    BenchSource* routing = bench.Feed(matrix, 0, ConnectorType::String);
    routing->stringValue = "0,0";
    // The first text only settles the matrix. The repaint count is taken after it, so that what
    // follows measures a change from a known text.
    routing->Fire();
    const int repaints = window->ComponentRepaints();
    routing->stringValue = "0,0,1,0";
    routing->Fire();
    EXPECT_EQ(window->ComponentRepaints(), repaints + 1) << "a new routing text redraws its area";
    // The trigger arrives again with the same string: the redraw hangs on the text having changed,
    // not on the trigger.
    routing->Fire();
    EXPECT_EQ(window->ComponentRepaints(), repaints + 1) << "the same text again does not";
}

TEST_F(EditsKept, TheRedrawLimiterPassesAtOnceDuringAProgramChange) {
    CInst* limiter = bench.Create(kRedrawLimiter);
    ASSERT_NE(limiter, nullptr);
    TriggerRecorder* passed = bench.Watch(limiter, {0});
    BenchSource* trigger = bench.Feed(limiter, 0, ConnectorType::Trigger);
    EngineServices& services = *bench.Engine().GetServices();
    // Outside a program change the later triggers of one tick fold into one.
    for (int i = 0; i < 3; ++i)
        trigger->Fire();
    // Of three triggers the first passes at once and the other two wait. The next tick lets them
    // through as one, which makes two arrivals in all.
    EXPECT_EQ(passed->arrivals.size(), 1u);
    bench.Advance(20);
    EXPECT_EQ(passed->arrivals.size(), 2u) << "the folded ones pass at the tick";
    // A second tick with nothing waiting lets the limiter come to rest before the counts start
    // afresh.
    bench.Advance(20);
    passed->Clear();
    // With this flag set nothing is held back, so three triggers give three arrivals without any
    // tick.
    services.m_programChanging = 1;
    for (int i = 0; i < 3; ++i)
        trigger->Fire();
    EXPECT_EQ(passed->arrivals.size(), 3u) << "each passes at once";
    // Also in the plug-in with its editor closed, where triggers are dropped otherwise.
    RunMode.store(2);
    bench.Engine().m_editorOpen = 0;
    passed->Clear();
    trigger->Fire();
    EXPECT_EQ(passed->arrivals.size(), 1u);
    // The same trigger with the flag cleared is dropped, since the editor is closed. The count
    // stays at 1, which shows that the flag alone had let the earlier one pass.
    services.m_programChanging = 0;
    trigger->Fire();
    EXPECT_EQ(passed->arrivals.size(), 1u);
    bench.Engine().m_editorOpen = 1;
}

// ---------------------------------------------------------------------------
// (e) The font of a GUI edit box in a view window.

// Rows from the first to the last that hold a dark pixel, inside the field.
int InkHeight(CQVGuiEdit& field) {
    // Three kinds of answer: -1 when the field has no surface, 0 when no pixel is dark, otherwise
    // the rows counted with both ends included, so dark rows 4 to 12 give 9.
    Gdiplus::Bitmap* surface = field.Window().Surface();
    if (surface == nullptr)
        return -1;
    PixelProbe probe(*surface);
    int first = -1;
    int last = -1;
    for (unsigned y = 0; y < probe.Height(); ++y) {
        for (unsigned x = 0; x < probe.Width(); ++x) {
            const uint32_t pixel = probe.At(static_cast<int>(x), static_cast<int>(y));
            // Bits 8 to 15 are the green channel, and a value below half counts as ink. One such
            // pixel is enough for a row, so the scan goes on to the next.
            if (((pixel >> 8) & 0xFF) < 0x80) {
                first = first < 0 ? static_cast<int>(y) : first;
                last = static_cast<int>(y);
                break;
            }
        }
    }
    return first < 0 ? 0 : last - first + 1;
}

TEST_F(EditsKept, AViewWindowsEditBoxGetsThePanelsFontAtZoomEight) {
    // Builds the same edit box in either place, so that only the view above it differs. Input 0
    // takes the view, 1 the area, 2 the font and 5 the text; the font's own input 1 gets the size
    // 2.0.
    const auto makeEdit = [&](CInstCustom& module, CInst* view) {
        auto* edit = static_cast<CInstGuiEdit*>(CreateInstById(CInstGuiEdit::kId, &bench.Engine(), &module, 0, 0));
        module.GetContents().AddInst(edit);
        module.LinkInsts(view, edit, 0, 0);
        auto* area = new BenchSource(&module, ConnectorType::Area);
        area->area = Gdiplus::RectF{1, 1, 20, 4};
        module.GetContents().AddInst(area);
        module.LinkInsts(area, edit, 0, 1);
        CInst* font = CreateInstById(kFont, &bench.Engine(), &module, 0, 0);
        module.GetContents().AddInst(font);
        auto* size = new BenchSource(&module, ConnectorType::Float);
        size->floatValue = 2.0f;
        module.GetContents().AddInst(size);
        module.LinkInsts(size, font, 0, 1);
        module.LinkInsts(font, edit, 0, 2);
        auto* text = new BenchSource(&module, ConnectorType::String);
        text->stringValue = "HH";
        module.GetContents().AddInst(text);
        module.LinkInsts(text, edit, 0, 5);
        // The text input is triggered by hand only when everything is linked, so the box reads its
        // text with area and font in place.
        edit->L2R_TriggerId(bench.NewTriggerId(), 5);
        return edit;
    };
    // A module's front panel shown in the window at zoom 8.
    auto* module = new CInstCustom(1, &bench.Engine(), &bench.Root(), 10, 10);
    bench.Root().GetContents().AddInst(module);
    auto* panel = static_cast<CInstModuleGui*>(
        CreateInstById(CInstModuleGui::kFrontPanelId, &bench.Engine(), module, 0, 0));
    module->GetContents().AddInst(panel);
    CInstGuiEdit* onPanel = makeEdit(*module, panel);
    // The same box below a view window.
    auto* viewWindow = bench.Create<CInstViewWindow>(CInstViewWindow::kId);
    ASSERT_NE(viewWindow, nullptr);
    BenchSource* show = bench.Feed(viewWindow, 0, ConnectorType::Boolean);
    bench.Feed(viewWindow, 1, ConnectorType::Int)->intValue = 300;
    bench.Feed(viewWindow, 2, ConnectorType::Int)->intValue = 200;
    show->boolValue = true;
    show->Fire();
    // Work that the firing left on the GUI loop is run here, before an edit box is linked to the
    // view window.
    GuiRunLoop().RunPendingTasks();
    CInstGuiEdit* inView = makeEdit(bench.Root(), viewWindow);

    const Gdiplus::RectF probe{1, 1, 20, 4};
    // Both views must answer with a window for the area, or the boxes would have nowhere to put
    // their fields and the comparison would mean nothing.
    ASSERT_NE(panel->R2L_GetWndArea(bench.NewTriggerId(), &probe, 1.0f, 0), nullptr) << "the panel places controls";
    ASSERT_NE(viewWindow->R2L_GetWndArea(bench.NewTriggerId(), &probe, 1.0f, 0), nullptr);
    // One at a time: each field takes the keyboard, which ends the other.
    onPanel->OpenEditBox();
    ASSERT_TRUE(onPanel->IsEditing());
    // Font height and ink are measured while the field is open, and it is ended before the other
    // box opens.
    const int panelHeight = onPanel->EditWindow().FontHeight();
    const int panelInk = InkHeight(onPanel->EditWindow());
    onPanel->EditWindow().EndEdit(false, false);
    inView->OpenEditBox();
    ASSERT_TRUE(inView->IsEditing());
    EXPECT_EQ(inView->EditWindow().Window().Parent(), viewWindow->GetWnd()) << "the field lies in the view window";
    const int viewHeight = inView->EditWindow().FontHeight();
    const int viewInk = InkHeight(inView->EditWindow());
    inView->EditWindow().EndEdit(false, false);
    // The font size of 2 grid units gains a quarter unit, and zoom 8 turns the 2.25 into 18
    // pixels.
    EXPECT_EQ(panelHeight, 18) << "(2 + 0.25) x 8";
    EXPECT_EQ(viewHeight, panelHeight);
    // This bound gives the next comparison its meaning: two fields without a surface (-1 each) or
    // without ink (0 each) would also be equal.
    EXPECT_GT(panelInk, 8) << "the letters are drawn, not a 2-pixel line";
    EXPECT_EQ(viewInk, panelInk) << "measured on the headless backend";
}

}  // namespace
