// Symbols that components draw themselves: the multiplexer's selection line
// and the array builder's and splitter's index tabs.
#include <gtest/gtest.h>

#include "GraphFixture.h"
#include "catalogue/CreationTable.h"
#include "ArchiveBytes.h"
#include "components/generic/InstAllArrayBuilder.h"
#include "components/generic/InstBusEnd.h"
#include "components/generic/SymbolGeometry.h"
#include "core/SymbolSwitches.h"
#include "platform/gdiplus/Graphics.h"
#include "support/PixelProbe.h"

namespace {

using namespace Gdiplus;

constexpr ARGB kWhite = 0xffffffff;
constexpr ARGB kTab = 0xff808080;

class PinRowsSymbol : public GraphTest {
protected:
    static void SetUpTestSuite() { RegisterAllCreators(); }
    void TearDown() override {
        SymbolShadowSwitch = true;
        GraphTest::TearDown();
    }
    CInst& Create(short id) {
        CInst* component = CreateInstById(id, &synth, &Module(), 2, 2);
        EXPECT_NE(component, nullptr) << id;
        Module().GetContents().AddInst(component);
        return *component;
    }
    static std::unique_ptr<PixelProbe> Render(CInst& component) {
        Bitmap bitmap(140, 120, PixelFormat32bppARGB);
        Graphics graphics(bitmap);
        graphics.Clear(kWhite);
        component.DrawAt(graphics, 10, 0);
        return std::make_unique<PixelProbe>(bitmap);
    }
};

TEST_F(PinRowsSymbol, MultiplexerLineRunsToTheSelectedOutput) {
    SymbolShadowSwitch = false;
    CInst& mux = Create(149);
    // From (2, 7) to (8, 5) grid units while output 0 is selected: its middle
    // at pixel (50, 60), in the data's colour (Template until linked).
    const auto drawn = Render(mux);
    EXPECT_EQ(drawn->At(50, 60), mux.GetOutputConnector(0)->GetColour(0));
    EXPECT_NE(drawn->At(50, 70), mux.GetOutputConnector(0)->GetColour(0));
}

// Pins 0..n of the variable side with the free pin after them.
template <typename Array>
class GrownArray : public Array {
public:
    GrownArray(short id, CSynth* synth, CInstCustom* parent) : Array(id, synth, parent, 2, 2) {}
    using Array::GrowTo;
};

TEST_F(PinRowsSymbol, ArrayTabsNumberEveryPinButTheFreeOne) {
    SymbolShadowSwitch = false;
    GrownArray<CInstAllArrayBuilder> builder(1059, &synth, &Module());
    GrownArray<CInstAllArraySplit> splitter(1063, &synth, &Module());
    struct Case {
        CInst* array;
        int tabX;  // beside the number, clear of the pins
    };
    // Tab k spans (2, 4.2 + 2k) .. (5, 5.8 + 2k) for the builder, (5, ..) .. (8, ..) for the splitter.
    for (const Case c : {Case{&builder, 31}, Case{&splitter, 68}}) {
        // Fresh: only the free pin, no tab.
        EXPECT_NE(Render(*c.array)->At(c.tabX, 45), kTab) << c.array->GetPrimitiveId();
    }
    builder.GrowTo(1);
    splitter.GrowTo(1);
    for (const Case c : {Case{&builder, 31}, Case{&splitter, 68}}) {
        const auto drawn = Render(*c.array);
        EXPECT_EQ(drawn->At(c.tabX, 45), kTab) << c.array->GetPrimitiveId();
        EXPECT_EQ(drawn->At(c.tabX, 65), kTab) << c.array->GetPrimitiveId();
        // The free pin's row stays bare.
        EXPECT_NE(drawn->At(c.tabX, 85), kTab) << c.array->GetPrimitiveId();
    }
}

TEST_F(PinRowsSymbol, BusEndTagsEveryOutputEvenWithoutAName) {
    SymbolShadowSwitch = false;
    auto& end = static_cast<CInstBusEnd&>(Create(200));
    // Two stored outputs, width 6.
    LoadBytes(StoreBytes([](CArchive& ar) { ar << uint8_t{2} << 6.0f; }),
              [&](CArchive& ar) { end.LoadBinData(ar, 156); });
    ASSERT_EQ(end.GetOutputCount(), 2);
    ASSERT_GT(end.GetWidth(), 2.0f);
    // Output 0 has no name yet: its tag reads "*n/a" in a grey box whose
    // square right end is probed clear of the text and of the pin.
    const RectF tag = GetBusTagRect(BusSide::End, 2, 2, end.GetWidth(), 0, 10);
    const auto drawn = Render(end);
    const int probeX = static_cast<int>(tag.X + tag.Width) - 8;
    const int probeY = static_cast<int>(tag.Y) + 2;
    EXPECT_EQ(drawn->At(probeX, probeY), kTab);
    EXPECT_NE(drawn->At(probeX, static_cast<int>(tag.Y + tag.Height) + 3), kTab) << "below the tag";
}

}  // namespace
