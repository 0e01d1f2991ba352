// The option-list base of the device and index selectors: selection in both
// modes, the size and bounds, clicks and the hit test, the shortened tab
// texts, the drawn symbol and the stored selection.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "catalogue/GraphicsObj.h"
#include "core/ConnectorOut.h"
#include "core/GuiMouseEvent.h"
#include "core/InstCustom.h"
#include "core/SymbolSwitches.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/Exceptions.h"
#include "platform/mfc/File.h"
#include "platform/win/Diagnostics.h"
#include "stream/InstOptionSelector.h"
#include "tests/components/bench/ComponentBench.h"

namespace {

using Gdiplus::ARGB;

// A selector with the index selector's pins (two outputs), whose options,
// mode and vetoes the test sets, and which keeps every SelectOption call.
class TestSelector : public CInstOptionSelector {
public:
    TestSelector(CSynth* synth, CInstCustom* parent, short x, short y) : CInstOptionSelector(408, synth, parent, x, y) {}

    // These setters write the base's fields directly. They go through no selection call, so they
    // leave the calls list alone.
    void SetOptions(std::vector<CString> options) { m_options = std::move(options); }
    void SetMulti() { m_singleSelect = false; }
    void SetOptionsOnRight() { m_optionsOnLeft = false; }
    void SetShowRoute(bool show) { m_showRoute = show; }
    void SetMarks(std::vector<uint8_t> marks) { m_marks = std::move(marks); }

    // The call is recorded before the base handles it, so an index the base then ignores is still
    // listed.
    void SelectOption(int index, bool byUser) override {
        calls.emplace_back(index, byUser);
        CInstOptionSelector::SelectOption(index, byUser);
    }
    // The veto is consulted by toggling and by loading. The tests fill the set to block single
    // options.
    bool IsOptionUnavailable(int index) override { return unavailable.count(index) != 0; }

    std::vector<std::pair<int, bool>> calls;
    std::set<int> unavailable;
};

// Little-endian record bytes.
class Record {
public:
    Record& F(float value) { return Put(&value, sizeof value); }
    Record& I(int32_t value) { return Put(&value, sizeof value); }
    // The reference points into the record. With a temporary such as Record().F(1).Bytes() it ends
    // with the full expression, so a caller that keeps the bytes must copy them.
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    // Appends the value's bytes as they lie in memory and returns the record, so that fields can
    // be chained in file order.
    Record& Put(const void* value, size_t size) {
        const auto* bytes = static_cast<const uint8_t*>(value);
        m_bytes.insert(m_bytes.end(), bytes, bytes + size);
        return *this;
    }
    std::vector<uint8_t> m_bytes;
};

class OptionSelectorBase : public ::testing::Test {
protected:
    // Adds a new selector to the bench's root and then gives it its options. Repeated calls in one
    // test leave several selectors side by side, which is harmless because each test looks at its
    // own pointer.
    TestSelector* Make(std::vector<CString> options = {}, short x = 0, short y = 0) {
        auto* selector = new TestSelector(&bench.Engine(), &bench.Root(), x, y);
        bench.Root().GetContents().AddInst(selector);
        selector->SetOptions(std::move(options));
        return selector;
    }

    // LoadBinData of the bytes at a version; the bytes it left unread.
    static uint64_t Load(CInst& component, const std::vector<uint8_t>& bytes, short version) {
        // The file wants a writable buffer, hence the copy. The extra byte keeps data() usable for
        // an empty record; the length passed on leaves it out, so the archive cannot read it.
        std::vector<uint8_t> copy(bytes);
        copy.push_back(0);
        CMemFile file(copy.data(), static_cast<UINT>(bytes.size()));
        CArchive ar(&file, CArchive::load);
        component.LoadBinData(ar, version);
        return ar.GetBytesLeft();
    }

    // Google Test builds a new fixture for each test, so no selector carries over from one test to
    // the next.
    ComponentBench bench;
};

class OptionSelector : public OptionSelectorBase {};
class OptionSelectorMends : public OptionSelectorBase {};

const std::vector<CString> kThree{"one", "two", "three"};

TEST_F(OptionSelector, MinHeightFollowsTheOptionCount) {
    // The height is 2 * count + 3 units, but at least 5: three options give 9, while none would
    // give 3 and is raised to 5.
    const std::pair<int, int> cases[] = {{0, 5}, {1, 5}, {2, 7}, {3, 9}, {10, 23}};
    for (const auto& [count, height] : cases) {
        TestSelector* selector = Make(std::vector<CString>(static_cast<size_t>(count), CString("x")));
        EXPECT_EQ(selector->GetMinHeight(), height) << count << " options";
    }
}

TEST_F(OptionSelector, SetSizeKeepsSixUnitsAndMovesTheOutputs) {
    struct Case {
        float width;
        float body;
        short column;
    };
    // The width passed in includes 2 units beyond the body, and the body keeps at least 6: 14
    // gives 12, while 4 would give 2 and becomes 6. The output column is the body width cut to a
    // whole number, so 9.7 puts the pins at 9. A NaN has to end at the minimum too, which a
    // careless comparison would let through.
    const Case cases[] = {
        {14.0f, 12.0f, 12},
        {4.0f, 6.0f, 6},
        {8.0f, 6.0f, 6},
        {11.7f, 9.7f, 9},
        {std::nanf(""), 6.0f, 6},
        {-50.0f, 6.0f, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        TestSelector* selector = Make();
        selector->SetSize(c.width, 100.0f);
        EXPECT_FLOAT_EQ(selector->GetWidth(), c.body);
        EXPECT_FLOAT_EQ(selector->GetStoredHeight(), 8.0f) << "the height is not used";
        for (int i = 0; i < selector->GetOutputCount(); ++i) {
            EXPECT_EQ(selector->m_outputs[i]->m_x, c.column);
            EXPECT_EQ(selector->m_outputs[i]->GetIndex(), i);
        }
    }
    EXPECT_FLOAT_EQ(Make()->GetWidth(), 12.0f) << "a new selector";
}

TEST_F(OptionSelector, BoundsCoverThePinsAndTheRows) {
    // At zoom 8 the body starts at x 16 and y 24. The bounds begin one unit further left and are
    // 14 units wide, the 12 of the body plus one on either side for pins. The height is the 9
    // units of three options.
    TestSelector* selector = Make(kThree, 2, 3);
    const Gdiplus::RectF bounds = selector->GetBoundsRect(8.0f);
    EXPECT_FLOAT_EQ(bounds.X, 8.0f);
    EXPECT_FLOAT_EQ(bounds.Y, 24.0f);
    EXPECT_FLOAT_EQ(bounds.Width, 112.0f);
    EXPECT_FLOAT_EQ(bounds.Height, 72.0f);
}

TEST_F(OptionSelector, RedrawRectangleCoversTheTabs) {
    struct Case {
        bool onRight;
        RECT rect;
    };
    // Both rectangles are 10 units wide and 8 high. On the left they start at the body's edge, 2 *
    // 8 = 16; on the right they end at the other edge, (2 + 12) * 8 = 112. The bottom, 11 * 8 =
    // 88, lies just below the last row, which ends at 10.8.
    const Case cases[] = {{false, {16, 24, 96, 88}}, {true, {32, 24, 112, 88}}};
    for (const Case& c : cases) {
        TestSelector* selector = Make(kThree, 2, 3);
        if (c.onRight)
            selector->SetOptionsOnRight();
        const RECT rect = selector->GetOptionsRedrawRect(8.0f);
        EXPECT_EQ(rect.left, c.rect.left) << c.onRight;
        EXPECT_EQ(rect.top, c.rect.top) << c.onRight;
        EXPECT_EQ(rect.right, c.rect.right) << c.onRight;
        EXPECT_EQ(rect.bottom, c.rect.bottom) << c.onRight;
    }
}

TEST_F(OptionSelector, SingleModeSelection) {
    TestSelector* selector = Make(kThree);
    EXPECT_EQ(selector->GetSelectedIndex(), -1);
    EXPECT_EQ(selector->CountSelected(), 0);
    // Index 7 lies past the three options, yet nothing checks it against the list.
    selector->SelectOption(7, false);
    EXPECT_EQ(selector->GetSelectedIndex(), 7) << "any index is kept in single mode";
    selector->SetOptionSelected(1);
    EXPECT_TRUE(selector->IsOptionSelected(1));
    EXPECT_FALSE(selector->IsOptionSelected(7));
    EXPECT_EQ(selector->CountSelected(), 1);
    EXPECT_EQ(selector->calls.size(), 1u) << "SetOptionSelected makes no virtual call";
    // Option 1 is the selected one, but deselecting 2 clears it all the same: single mode holds
    // one index and resets it to -1.
    selector->DeselectOption(2);
    EXPECT_EQ(selector->GetSelectedIndex(), -1) << "whatever the index";
}

TEST_F(OptionSelector, MultiModeSelection) {
    TestSelector* selector = Make(kThree);
    selector->SetMulti();
    selector->SelectOption(-1, true);
    EXPECT_TRUE(selector->GetMarks().empty()) << "negative indexes are ignored";
    // The marks grow to fit the highest index, here to five entries, although there are three
    // options.
    selector->SelectOption(4, true);
    selector->SelectOption(1, true);
    EXPECT_EQ(selector->GetMarks(), (std::vector<uint8_t>{0, 1, 0, 0, 1}));
    // With several marks set, the selected index is the lowest marked one, not the latest.
    EXPECT_EQ(selector->GetSelectedIndex(), 1);
    EXPECT_EQ(selector->CountSelected(), 2);
    // An index past the end of the marks reads as unselected.
    EXPECT_FALSE(selector->IsOptionSelected(9));
    selector->DeselectOption(1);
    EXPECT_EQ(selector->GetSelectedIndex(), 4);
    selector->DeselectOption(4);
    EXPECT_EQ(selector->GetSelectedIndex(), -1);
    EXPECT_EQ(selector->CountSelected(), 0);
}

TEST_F(OptionSelector, ToggleDeselectsOrSelectsUnlessVetoed) {
    TestSelector* selector = Make(kThree);
    selector->unavailable = {2};
    selector->ToggleOption(0);
    EXPECT_EQ(selector->GetSelectedIndex(), 0);
    selector->ToggleOption(1);
    EXPECT_EQ(selector->GetSelectedIndex(), 1) << "single mode: the other option is selected";
    selector->ToggleOption(2);
    EXPECT_EQ(selector->GetSelectedIndex(), 1) << "vetoed";
    selector->ToggleOption(1);
    EXPECT_EQ(selector->GetSelectedIndex(), -1);
    // Two entries for four toggles: the veto stops option 2 before SelectOption, and toggling
    // option 1 off goes through deselection, which does not call it.
    EXPECT_EQ(selector->calls, (std::vector<std::pair<int, bool>>{{0, true}, {1, true}}));
}

TEST_F(OptionSelector, LeftPressOnATabToggles) {
    struct Case {
        bool onRight;
        int kind;
        float x;
        float y;
        int selected;
    };
    // Symbol at (2, 3): rows start at y 5.2 and are 1.6 high every 2 units;
    // the tabs are 9.5 wide from x 2.5 (left) or 4.0 (right).
    const Case cases[] = {
        {false, GuiMouseEvent::kLeftDown, 2.5f, 5.2f, 0},
        {false, GuiMouseEvent::kLeftDown, 11.99f, 6.79f, 0},
        {false, GuiMouseEvent::kLeftDown, 12.0f, 5.2f, -1},
        {false, GuiMouseEvent::kLeftDown, 2.49f, 5.2f, -1},
        {false, GuiMouseEvent::kLeftDown, 5.0f, 6.8f, -1},
        {false, GuiMouseEvent::kLeftDown, 5.0f, 7.2f, 1},
        {false, GuiMouseEvent::kLeftDown, 5.0f, 10.7f, 2},
        {false, GuiMouseEvent::kLeftDown, 5.0f, 11.2f, -1},
        {false, GuiMouseEvent::kLeftUp, 5.0f, 5.5f, -1},
        {false, GuiMouseEvent::kMove, 5.0f, 5.5f, -1},
        {false, GuiMouseEvent::kRightDown, 5.0f, 5.5f, -1},
        {true, GuiMouseEvent::kLeftDown, 2.5f, 5.2f, -1},
        {true, GuiMouseEvent::kLeftDown, 4.0f, 5.2f, 0},
        {true, GuiMouseEvent::kLeftDown, 13.49f, 5.2f, 0},
        {true, GuiMouseEvent::kLeftDown, 13.5f, 5.2f, -1},
    };
    // Tabs include their left and top edges and exclude the right and bottom ones. With rows from
    // 5.2, y 6.79 is still row 0, 6.8 falls in the gap, and 7.2 opens row 1. Mouse kinds other
    // than a left press leave the selection at -1 both times.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.onRight << " kind " << c.kind << " at " << c.x << ", " << c.y);
        TestSelector* selector = Make(kThree, 2, 3);
        if (c.onRight)
            selector->SetOptionsOnRight();
        GuiMouseEvent event;
        event.kind = c.kind;
        event.x = c.x;
        event.y = c.y;
        selector->OnGuiMouse(&event);
        EXPECT_EQ(selector->GetSelectedIndex(), c.selected);
        // A second press on the same point undoes the first.
        selector->OnGuiMouse(&event);
        EXPECT_EQ(selector->GetSelectedIndex(), -1);
    }
}

TEST_F(OptionSelector, HitTestCoversTheRowsOnly) {
    struct Case {
        bool onRight;
        float x;
        float y;
        bool hit;
    };
    // These points are relative to the symbol, unlike the mouse events: the tab edge at 2.5
    // becomes 0.5 once the symbol's x of 2 is taken off. The area is one rectangle from the first
    // row to the last, so y 4.0 hits although it lies in the gap between rows 0 and 1.
    const Case cases[] = {
        {false, 0.5f, 2.2f, true},
        {false, 0.49f, 2.2f, false},
        {false, 9.99f, 7.79f, true},
        {false, 10.0f, 3.0f, false},
        {false, 5.0f, 7.8f, false},
        {false, 5.0f, 2.19f, false},
        {false, 5.0f, 4.0f, true},
        {true, 1.0f, 3.0f, false},
        {true, 11.49f, 3.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.onRight << " at " << c.x << ", " << c.y);
        TestSelector* selector = Make(kThree, 2, 3);
        if (c.onRight)
            selector->SetOptionsOnRight();
        EXPECT_EQ(selector->GetGuiItemAt(Gdiplus::PointF{c.x, c.y}) != nullptr, c.hit);
    }
    // The same point would lie in the first row if there were an option.
    EXPECT_EQ(Make()->GetGuiItemAt(Gdiplus::PointF{5.0f, 3.0f}), nullptr) << "no options";
}

TEST_F(OptionSelector, ShortenedTexts) {
    // Ten pixels a character, one a dot.
    auto measure = [](const CString& text) {
        // A made-up measure keeps the expected texts independent of fonts: "abcd..." is 43 wide
        // and "abc..." is 33.
        float width = 0;
        for (char c : text.View())
            width += c == '.' ? 1.0f : 10.0f;
        return width;
    };
    struct Case {
        const char* text;
        float limit;
        const char* shown;
    };
    // A text fits only when it is strictly narrower than the limit. Under 35, "abcdef" is 60 wide,
    // its first try "abcd..." is 43, and "abc..." at 33 is the first to fit.
    const Case cases[] = {
        {"abcdef", 61.0f, "abcdef"},   // narrower than the limit
        {"abcdef", 60.0f, "abcd..."},  // exactly as wide: shortened, at most length - 2 kept
        {"abcdef", 35.0f, "abc..."},   // "abcd..." reaches the limit
        {"abc", 30.0f, "a..."},        // trying stops at length - 1
        {"W", 5.0f, "..."},            // a single character that does not fit
        {"", 5.0f, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CInstOptionSelector::ShortenOptionText(c.text, c.limit, measure), CString(c.shown))
            << c.text << " within " << c.limit;
}

// An offscreen bitmap for the drawing tests. At zoom 8 its 140 by 120 pixels hold 17.5 by 15 grid
// units, enough for the symbols drawn at (1, 1).
class SymbolCanvas {
public:
    SymbolCanvas() : m_canvas(140, 120, Gdiplus::PixelFormat32bppARGB), m_graphics(m_canvas) {
        m_graphics.Clear(kBackground);
    }
    Gdiplus::Graphics& Graphics() { return m_graphics; }
    // The pixel at grid point (x, y) at zoom 8.
    ARGB At(float x, float y) {
        ARGB colour = 0;
        // The product is cut to a whole pixel, so 9.8 reads column 78. Probes should keep clear of
        // edges, where smoothing may blend colours.
        m_canvas.GetPixel(static_cast<int>(x * 8.0f), static_cast<int>(y * 8.0f), &colour);
        return colour;
    }
    // Counts exact matches over the whole bitmap, so pixels blended by smoothing are left out.
    int Count(ARGB colour) {
        int count = 0;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 140; ++x) {
                ARGB pixel = 0;
                m_canvas.GetPixel(x, y, &pixel);
                count += pixel == colour ? 1 : 0;
            }
        return count;
    }

    // An opaque colour distinct from those the tests expect of the symbol, so an untouched pixel
    // can be told from a drawn one.
    static constexpr ARGB kBackground = 0xFF123456;

private:
    // The bitmap must be declared before the graphics object, which is constructed from it;
    // members are initialised in declaration order.
    Gdiplus::Bitmap m_canvas;
    Gdiplus::Graphics m_graphics;
};

TEST_F(OptionSelector, DrawsTabsTitleAndRoute) {
    struct Case {
        bool multi;
        bool route;
        ARGB routeProbe;
    };
    const ARGB body = GetStdPrimitiveBackgroundColour();
    // The route shows only in single mode with its flag set. In the other two cases the probe
    // finds plain body colour.
    const Case cases[] = {{false, true, 0xFFFF8080}, {false, false, body}, {true, true, body}};
    // The shadow switch is global, so it is saved here and put back at the end. The checks in
    // between are EXPECTs, which do not leave the function early; an ASSERT would skip the restore
    // and affect later tests.
    const bool savedShadow = SymbolShadowSwitch;
    SymbolShadowSwitch = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "multi " << c.multi << " route " << c.route);
        TestSelector* selector = Make(kThree);
        selector->SetShowRoute(c.route);
        if (c.multi)
            selector->SetMulti();
        // Option 1 is the second row, so the probe at y 5.6 must find the selected colour and its
        // neighbours the unselected one.
        selector->SetOptionSelected(1);
        SymbolCanvas canvas;
        selector->Draw(canvas.Graphics(), 1.0f, 1.0f, 8.0f);
        // Tabs from x 1.5 to 11, rows at y 3.2 and 5.2; probes at their right ends.
        EXPECT_EQ(canvas.At(9.8f, 3.5f), 0xFF808080u) << "an unselected tab";
        EXPECT_EQ(canvas.At(9.8f, 5.6f), 0xFF600000u) << "the selected tab";
        EXPECT_EQ(canvas.At(9.8f, 7.6f), 0xFF808080u);
        EXPECT_EQ(canvas.At(12.5f, 1.75f), 0xFFFFFFFFu) << "the title bar";
        EXPECT_EQ(canvas.At(11.9f, 5.0f), c.routeProbe) << "between the tab and the output";
        // The last row ends at 8.8 and the body, 9 units high from y 1, ends at 10, so 9.5 lies
        // between them.
        EXPECT_EQ(canvas.At(5.0f, 9.5f), body) << "below the rows";
        // The body spans x 1 to 13.
        EXPECT_EQ(canvas.At(13.5f, 9.5f), SymbolCanvas::kBackground) << "right of the body";
    }
    SymbolShadowSwitch = savedShadow;
}

TEST_F(OptionSelector, EmptyListDrawsOnlyItsText) {
    const bool savedShadow = SymbolShadowSwitch;
    SymbolShadowSwitch = false;
    TestSelector* selector = Make();
    SymbolCanvas canvas;
    selector->Draw(canvas.Graphics(), 1.0f, 1.0f, 8.0f);
    EXPECT_EQ(canvas.Count(0xFF808080), 0) << "no tab";
    // The text is smoothed: count what is lighter than the body.
    const ARGB body = GetStdPrimitiveBackgroundColour();
    int text = 0;
    // A step of 0.125 is one pixel at zoom 8, so the area is scanned without gaps or repeats. The
    // mask takes the blue byte, and a pixel counts as text when it is more than 0x40 above the
    // body's.
    for (float x = 2.0f; x < 11.0f; x += 0.125f)
        for (float y = 3.3f; y < 4.9f; y += 0.125f)
            text += (canvas.At(x, y) & 0xFF) > (body & 0xFF) + 0x40 ? 1 : 0;
    EXPECT_GT(text, 20) << "the empty-list text";
    // The empty body runs from y 1 to 6, so 5.5 is inside it and 6.5 is already background.
    EXPECT_EQ(canvas.At(5.0f, 5.5f), GetStdPrimitiveBackgroundColour()) << "body of five units";
    EXPECT_EQ(canvas.At(5.0f, 6.5f), SymbolCanvas::kBackground);
    SymbolShadowSwitch = savedShadow;
    EXPECT_EQ(selector->GetEmptyListText(), "<no options>");
}

TEST_F(OptionSelector, StoredSelection) {
    struct Case {
        const char* name;
        bool multi;
        short version;
        std::vector<uint8_t> record;
        // Bytes still unread after loading. They show exactly where reading stopped.
        uint64_t left;
        int selected;
        std::vector<uint8_t> marks;
        float width;
        std::vector<std::pair<int, bool>> calls;
    };
    // A record holds width, height and then one index in single mode, or a count followed by that
    // many indexes in multi mode. Version 12 leaves its 12 bytes unread and 13 reads them. In
    // "multi 5 and 2" SelectOption runs in stored order, 5 then 2, while the selected index is the
    // lowest mark, 2. With a count of 0 the trailing 77 stays behind as 4 bytes. The stored width
    // is the body's own, so 20 stays 20, but 1 is still raised to 6.
    const Case cases[] = {
        {"version 12 reads nothing", false, 12, Record().F(20).F(8).I(2).Bytes(), 12, -1, {}, 12.0f, {}},
        {"single", false, 13, Record().F(20).F(10).I(2).Bytes(), 0, 2, {}, 20.0f, {{2, false}}},
        {"single none", false, 156, Record().F(12).F(8).I(-1).Bytes(), 0, -1, {}, 12.0f, {{-1, false}}},
        {"single vetoed", false, 13, Record().F(12).F(8).I(3).Bytes(), 0, -1, {}, 12.0f, {}},
        {"narrow width", false, 13, Record().F(1).F(8).I(0).Bytes(), 0, 0, {}, 6.0f, {{0, false}}},
        {"multi 5 and 2", true, 13, Record().F(12).F(8).I(2).I(5).I(2).Bytes(), 0, 2, {0, 0, 1, 0, 0, 1}, 12.0f, {{5, false}, {2, false}}},
        {"multi vetoed", true, 13, Record().F(12).F(8).I(2).I(3).I(1).Bytes(), 0, 1, {0, 1}, 12.0f, {{1, false}}},
        {"multi none", true, 13, Record().F(12).F(8).I(0).I(77).Bytes(), 4, -1, {}, 12.0f, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSelector* selector = Make(kThree);
        // Option 3 is vetoed in every case, so records that name it must load without a
        // SelectOption call for it.
        selector->unavailable = {3};
        if (c.multi)
            selector->SetMulti();
        EXPECT_EQ(Load(*selector, c.record, c.version), c.left);
        EXPECT_EQ(selector->GetSelectedIndex(), c.selected);
        EXPECT_EQ(selector->GetMarks(), c.marks);
        EXPECT_FLOAT_EQ(selector->GetWidth(), c.width);
        EXPECT_EQ(selector->calls, c.calls);
    }
}

TEST_F(OptionSelector, MarksAlreadySetStayAtLoad) {
    TestSelector* selector = Make(kThree);
    selector->SetMulti();
    selector->SetOptionSelected(0);
    Load(*selector, Record().F(12).F(8).I(1).I(2).Bytes(), 13);
    // Loading adds mark 2 to the existing mark 0; it does not clear the marks first.
    EXPECT_EQ(selector->GetMarks(), (std::vector<uint8_t>{1, 0, 1}));
}

TEST_F(OptionSelector, SavesWidthHeightAndSelection) {
    TestSelector* single = Make(kThree);
    // 22 less the 2 units beyond the body gives the 20 that is saved. The height argument is
    // dropped, so the stored 8 is written.
    single->SetSize(22.0f, 0.0f);
    single->SetOptionSelected(2);
    EXPECT_EQ(bench.SaveData(single), Record().F(20).F(8).I(2).Bytes());

    TestSelector* multi = Make(kThree);
    multi->SetMulti();
    multi->SetOptionSelected(5);
    multi->SetOptionSelected(2);
    // After width and height come the count, 2, and then the indexes in ascending order, although
    // 5 was selected first.
    EXPECT_EQ(bench.SaveData(multi), Record().F(12).F(8).I(2).I(2).I(5).Bytes()) << "lowest first";

    TestSelector* loaded = Make(kThree);
    // The height of 3.25 is below the minimum for three options, yet it must be kept and written
    // back as it was read.
    const std::vector<uint8_t> stored = Record().F(15.5f).F(3.25f).I(1).Bytes();
    Load(*loaded, stored, 156);
    EXPECT_EQ(bench.SaveData(loaded), stored) << "the stored height comes back";
}

TEST_F(OptionSelectorMends, DeselectingOutsideTheMarksChangesNothing) {
    TestSelector* selector = Make(kThree);
    selector->SetMulti();
    selector->SetMarks({1, 0, 1});
    // 3 is the first index past the marks, and the extremes catch arithmetic that would wrap. None
    // of them may throw, grow the marks or clear one.
    for (int index : {3, 7, -1, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()}) {
        EXPECT_NO_THROW(selector->DeselectOption(index)) << index;
        EXPECT_EQ(selector->GetMarks(), (std::vector<uint8_t>{1, 0, 1})) << index;
    }
}

TEST_F(OptionSelectorMends, StoredCountsAreCheckedBeforeReading) {
    struct Case {
        const char* name;
        std::vector<uint8_t> record;
        int cause;
    };
    // A count is compared with the bytes that remain: three indexes need 12 bytes where 8 are
    // left. The first count times four exceeds 32 bits, so a wrapped product could pass by
    // mistake. A negative count is reported as a bad index, not as the end of the file.
    const Case cases[] = {
        {"count beyond the bytes", Record().F(12).F(8).I(0x7FFFFFFF).I(2).Bytes(), CArchiveException::endOfFile},
        {"one index short", Record().F(12).F(8).I(3).I(0).I(1).Bytes(), CArchiveException::endOfFile},
        {"negative count", Record().F(12).F(8).I(-1).I(2).Bytes(), CArchiveException::badIndex},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSelector* selector = Make(kThree);
        selector->SetMulti();
        // Stays -1 if loading throws nothing, which then fails the comparison below.
        int cause = -1;
        try {
            Load(*selector, c.record, 13);
        } catch (const CArchiveException& error) {
            cause = error.m_cause;
        }
        EXPECT_EQ(cause, c.cause);
        // The check comes before the first index is applied, so a bad record selects nothing.
        EXPECT_TRUE(selector->calls.empty()) << "nothing applied before the check";
    }
}

TEST_F(OptionSelectorMends, FarStoredIndexesAreDroppedWithALogLine) {
    // The capture has to exist before loading, or the log lines would be missed.
    DiagnosticsCapture capture;
    TestSelector* selector = Make(kThree);
    selector->SetMulti();
    // Five indexes, of which three are dropped: the largest int, 65536 and -4. 65535 is the
    // highest one accepted, and marking it grows the marks to 65536 entries. The dropped ones are
    // still read, so no bytes are left and the later indexes stay aligned.
    const std::vector<uint8_t> record =
        Record().F(12).F(8).I(5).I(std::numeric_limits<int32_t>::max()).I(65536).I(-4).I(1).I(65535).Bytes();
    EXPECT_EQ(Load(*selector, record, 13), 0u);
    EXPECT_EQ(selector->calls, (std::vector<std::pair<int, bool>>{{1, false}, {65535, false}}));
    EXPECT_EQ(selector->GetMarks().size(), 65536u);
    int lines = 0;
    for (const DiagnosticsRecord& line : capture.Records())
        lines += line.text.find("ignored") != std::string::npos ? 1 : 0;
    // One line for each dropped index.
    EXPECT_EQ(lines, 3);
}

}  // namespace
