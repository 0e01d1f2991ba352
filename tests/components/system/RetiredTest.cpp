// Retired primitive ids load as modules built from replacement resources, and
// the superseded panel ids 16 and 400 become panels. The schematics come from
// tests/data/retired/make_fixtures.py, written from the table of retired ids
// and the old data each stored.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "catalogue/ConnectorTypes.h"
#include "components/generic/InstMultiplexer.h"
#include "components/system/InstRetired.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "core/SchematicIO.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/support/TemporaryFolder.h"

namespace {

namespace CT = ConnectorType;

// Loads schematics that hold retired primitive ids and checks what they become: modules with a
// known label or, for two superseded ids, panels. The main test walks the fixture index, loads
// each file, then saves and reloads it to see that an ordinary module remains. The others build
// single components on the bench, feed their inputs and, where the result depends on it, run the
// pending inits. Fixtures are looked up under TESSARK_SOURCE_DIR, or under the current folder when
// that is not set.
std::filesystem::path FixtureFolder() {
    const char* source = std::getenv("TESSARK_SOURCE_DIR");
    return std::filesystem::path(source ? source : ".") / "tests/data/retired";
}

// The module label of each replacement, by retired id.
const std::map<int, const char*> kLabels = {
    {7, ""},
    {13, "MIDI to Poly"},
    {26, "FFT Display"},
    {28, "ADSR"},
    {31, "Dummy"},
    {34, "Chord"},
    {68, "MsgLog"},
    {71, "Slider - Horizontal"},
    {79, "Biquad"},
    {120, "Dead Primitive"},
    {121, "Dead Primitive"},
    {124, "Dead Primitive"},
    {146, "GUI (deprecated)"},
    {156, "WFile"},
    {159, "MonoToGraph"},
    {163, "GraphLines"},
    {175, "ARGBtoBitmap"},
    {176, "BmpToARGB"},
    {177, "Graph"},
    {178, "GraphFFT"},
    {179, "TimeInfo"},
    {183, "GtoF"},
    {184, "Float Array to Poly"},
    {185, "Float to Int"},
    {186, "Int to Float"},
    {191, "TextFile"},
    {192, "PSection"},
    {201, "Dummy"},
    {204, "Crash"},
    {217, "ADSR"},
    {260, "Dbg"},
    {279, "Debug"},
    {284, "Clock"},
    {341, "MemAddress (32Bit ONLY)"},
    {342, "Read"},
    {349, "Read"},
    {363, "Wave Array Read"},
    {368, "Down"},
    {377, "Write Byte"},
    {379, "ReadByte"},
    {442, "Block (depcrated)"},
    {452, "Wave Array Read"},
    {461, "ADSR"},
    {471, "Is Playing"},
    {479, "FFT"},
    {480, "iFFT"},
    {482, "Read Nibbles"},
    {491, "Read Int"},
    {503, "MagPhase"},
    {504, "RealImg"},
    {519, "DCounter"},
    {527, "Table"},
    {528, "Table Read"},
    {540, "1st Channel"},
    {560, "Mem2FA"},
    {581, "Server"},
    {582, "Client"},
    {591, "XBox360"},
    {601, "LynxMotion PS2"},
    {608, "Table Read"},
    {621, "Table"},
    {640, "Int Add"},
    {644, "To PolyInt"},
    {657, "VLC"},
    {660, "vlcBitmap"},
    {1190, "XBox360"},
};

// An id that is not in the table is expected to carry "Dummy". The empty label of id 7 is an entry
// of its own and must not fall back to that.
const char* ExpectedLabel(int id) {
    const auto found = kLabels.find(id);
    return found != kLabels.end() ? found->second : "Dummy";
}

TEST(RetiredIds, EachLoadsAsItsReplacementAndSavesAsAModule) {
    std::ifstream index(FixtureFolder() / "index.txt");
    ASSERT_TRUE(index) << FixtureFolder();
    int files = 0;
    int id = 0;
    std::string name;
    // Each entry is an id and a file name; the loop ends at the first pair that cannot be read.
    while (index >> id >> name) {
        SCOPED_TRACE(name);
        ++files;
        ComponentBench bench;
        const Bytes bytes = ReadFileBytes(FixtureFolder() / name);
        std::unique_ptr<CInstCustom> root = LoadRootModuleFromBytes(bytes, &bench.Engine());
        ASSERT_NE(root, nullptr);
        auto& insts = root->GetContents().m_insts;
        ASSERT_EQ(insts.size(), 2u);
        auto* retired = dynamic_cast<CInstDeprecated*>(insts[0]);
        ASSERT_NE(retired, nullptr);
        EXPECT_EQ(retired->GetRetiredId(), id);
        EXPECT_EQ(retired->GetLabel(), CString(ExpectedLabel(id)));
        ASSERT_GE(retired->GetInputCount(), 1);
        // The link into the first input has to survive the replacement, here and again after the
        // reload.
        EXPECT_EQ(retired->m_inputs[0]->GetLinkCount(), 1);
        // This component comes after the retired one. If the loader took too many or too few bytes
        // of the old data, its label and type would not come out right.
        auto* tail = dynamic_cast<CInstMultiplexer*>(insts[1]);
        ASSERT_NE(tail, nullptr);
        EXPECT_EQ(tail->GetLabel(), CString("tail"));
        EXPECT_EQ(tail->GetDataType(), CT::Float);

        const std::vector<uint8_t> saved = SaveSchematicBytes(*root);
        std::unique_ptr<CInstCustom> again = LoadRootModuleFromBytes(saved, &bench.Engine());
        CInst* module = again->GetContents().m_insts[0];
        // The saved form is a plain module with id 1, so the second load has nothing left to
        // replace.
        EXPECT_EQ(dynamic_cast<CInstDeprecated*>(module), nullptr);
        EXPECT_EQ(module->GetPrimitiveId(), 1);
        EXPECT_EQ(module->GetLabel(), CString(ExpectedLabel(id)));
        EXPECT_EQ(module->m_inputs[0]->GetLinkCount(), 1);
    }
    // Without this count an empty or shortened index would pass, as the loop would simply check
    // fewer files.
    EXPECT_EQ(files, 74);
}

// Counts from the file that the data left cannot hold end the load before
// anything is read or allocated (the program runs under a 64 MB cap).
TEST(RetiredIds, OldDataBeyondTheFileIsALoadError) {
    for (const char* name : {"retired_156_overrun.tks", "retired_120_negative.tks"}) {
        SCOPED_TRACE(name);
        ComponentBench bench;
        const Bytes bytes = ReadFileBytes(FixtureFolder() / name);
        // The error type matters: running out of memory on a huge count would throw something else
        // and fail the test.
        EXPECT_THROW(LoadRootModuleFromBytes(bytes, &bench.Engine()), SchematicLoadError);
    }
}

TEST(RetiredIds, TheOldPanelSizesItsInnerPanelFromItsArea) {
    struct Case {
        bool linked;
        float boxWidth;
        float boxHeight;
    };
    // Unlinked, the panel keeps the module's size: at least two rows a pin
    // pair and two more, six for its two pins.
    for (const Case& c : {Case{false, 6.0f, 6.0f}, Case{true, 14.0f, 8.0f}}) {
        SCOPED_TRACE(c.linked);
        ComponentBench bench;
        auto* retired = bench.CreateAsLoaded<CInstDeprecated>(146);
        ASSERT_NE(retired, nullptr);
        // The area has to be linked before the pending inits run, as the panel's size is checked
        // right after them. An area of 10 by 6 gives an inner panel of that size in a box of 14 by
        // 8, so 4 wider and 2 higher.
        if (c.linked)
            bench.Feed(retired, 1, CT::Area)->area = Gdiplus::RectF(1.0f, 1.0f, 10.0f, 6.0f);
        bench.RunPendingInits();
        auto* panel = dynamic_cast<CInstModuleGui*>(retired->FindInstByTypeId(1191));
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->m_boxWidth, c.boxWidth);
        EXPECT_EQ(panel->m_boxHeight, c.boxHeight);
        if (c.linked) {
            EXPECT_EQ(panel->GetPanelWidth(), 10.0f);
            EXPECT_EQ(panel->GetPanelHeight(), 6.0f);
        }
    }
}

TEST(RetiredIds, TheOldSpectrumGraphCalculatesOnceAfterTheLoad) {
    ComponentBench bench;
    auto* retired = bench.CreateAsLoaded<CInstDeprecated>(178);
    ASSERT_NE(retired, nullptr);
    bench.Feed(retired, 0, CT::FloatArray)->floatArray = std::vector<float>{1.0f, 0.0f, 0.0f, 0.0f};
    TriggerRecorder* out = bench.Watch(retired, {0, 1});
    // Neither the load nor linking the array may fire anything; the calculation waits for the
    // pending inits.
    EXPECT_TRUE(out->arrivals.empty());
    bench.RunPendingInits();
    // Each output fires exactly once, output 0 before output 1.
    EXPECT_EQ(out->Pins(), (std::vector<int>{0, 1}));
}

// ---------------------------------------------------------------------------
// Superseded panels

TEST(SupersededPanels, JoinTheirModuleAsTheirKind) {
    ComponentBench bench;
    auto* properties = bench.Create<CInstModuleGuiSupersed>(400);
    auto* front = bench.Create<CInstModuleGuiSupersed>(16);
    ASSERT_NE(properties, nullptr);
    ASSERT_NE(front, nullptr);
    EXPECT_TRUE(properties->IsPropertiesPanel());
    EXPECT_FALSE(front->IsPropertiesPanel());
    // Both panels sit in the same module, so each search has to pick by kind and not by the order
    // in which they were added.
    EXPECT_EQ(bench.Root().FindFirstPropertiesPanel(), properties);
    EXPECT_EQ(bench.Root().FindFirstFrontPanel(), front);
    EXPECT_EQ(properties->m_boxWidth, 20.0f);
    EXPECT_EQ(properties->m_boxHeight, 8.0f);
    EXPECT_EQ(front->m_boxWidth, 6.0f);
}

TEST(SupersededPanels, TriggersMoveThePanelAndOnlyAreaChangesSend) {
    ComponentBench bench;
    auto* panel = bench.Create<CInstModuleGuiSupersed>(16);
    BenchSource* x = bench.Feed(panel, 1, CT::Float);
    BenchSource* y = bench.Feed(panel, 2, CT::Float);
    TriggerRecorder* out = bench.Watch(panel, {1, 2});
    x->floatValue = 3.0f;
    y->floatValue = 4.0f;
    x->Fire();
    y->Fire();
    EXPECT_EQ(panel->m_positionX, 3.0f);
    EXPECT_EQ(panel->m_positionY, 4.0f);
    // Moving the panel changes its position but sends nothing on the two area outputs.
    EXPECT_TRUE(out->arrivals.empty());

    panel->m_boxWidth = 20.0f;
    panel->m_boxHeight = 10.0f;
    // While the engine is not ready the new area is not sent. The same rectangle set again once it
    // is ready does send.
    bench.Engine().m_ready = false;
    panel->SetInnerRect({1.0f, 1.0f, 8.4f, 5.5f}, true);
    EXPECT_TRUE(out->arrivals.empty());
    bench.Engine().m_ready = true;
    panel->SetInnerRect({1.0f, 1.0f, 8.4f, 5.5f}, true);
    // These are positions in the watched list, not output numbers: 0 and 1 stand for the panel's
    // outputs 1 and 2.
    EXPECT_EQ(out->Pins(), (std::vector<int>{0, 1}));
    ASSERT_EQ(out->arrivals.size(), 2u);
    // The two outputs must not share one trigger id.
    EXPECT_NE(out->arrivals[0].id, out->arrivals[1].id);
    // The area is sent in whole units, rounded to the nearest: 8.4 gives 8 and 5.5 gives 6.
    EXPECT_EQ(bench.PullFloat(panel, 1), 8.0f);
    EXPECT_EQ(bench.PullFloat(panel, 2), 6.0f);
}

TEST(SupersededPanels, FrameAndHoverFollowTheirOldInputs) {
    ComponentBench bench;
    auto* front = bench.Create<CInstModuleGuiSupersed>(16);
    auto* properties = bench.Create<CInstModuleGuiSupersed>(400);
    EXPECT_TRUE(front->IsFramed());
    // Input 3 means different things by kind. On the front panel true removes the frame and hover
    // is input 4; on the properties panel input 3 is hover and the frame stays.
    bench.Feed(front, 3, CT::Boolean)->boolValue = true;
    EXPECT_FALSE(front->IsFramed());
    EXPECT_TRUE(properties->IsFramed());
    bench.Feed(front, 4, CT::Boolean)->boolValue = true;
    bench.Feed(properties, 3, CT::Boolean)->boolValue = true;
    EXPECT_TRUE(front->IsHoverEnabled());
    EXPECT_TRUE(properties->IsHoverEnabled());
}

}  // namespace
