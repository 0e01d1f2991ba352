// Components built from real catalogue entries: pins, retyping of generic
// stream pins, priority and duplication.
#include "ArchiveBytes.h"
#include "GraphFixture.h"
#include "catalogue/CreationTable.h"

namespace {

constexpr short kSawOscillator = 27;   // inputs Stream, Stream, StreamBoolean; output Stream
constexpr short kSelectDouble = 1140;  // inputs StreamDouble x2, StreamBoolean; output StreamDouble
constexpr short kPolyToMono = 8;       // input Poly; outputs Mono, String

// Lists the pin types in index order, so a test can compare one whole side of a component in a
// single check.
std::vector<int> Types(const CInst& component, bool inputs) {
    std::vector<int> types;
    if (inputs) {
        for (const auto& pin : component.m_inputs)
            types.push_back(pin->GetType());
    } else {
        for (const auto& pin : component.m_outputs)
            types.push_back(pin->GetType());
    }
    return types;
}

// Records the retyping passes that reach it from downstream.
struct Upstream : ProbeInst {
    using ProbeInst::ProbeInst;
    // Holds one pair of pass id and type per call, repeats included, so its size counts the
    // relays.
    std::vector<std::pair<uint32_t, int>> retypes;
    void R2L_SetInOutType(uint32_t id, int type, int pin) override {
        // Logged before the base class handles the call, so a pass that the base would ignore
        // still counts.
        retypes.emplace_back(id, type);
        ProbeInst::R2L_SetInOutType(id, type, pin);
    }
};

class CataloguePinsTest : public GraphTest {
protected:
    ProbeInst& AddEntry(short id) {
        auto* component = new ProbeInst(&Module(), id);
        Module().GetContents().AddInst(component);
        return *component;
    }
    // The single output is what a test joins to the component under test; passes sent upstream
    // over that link end in retypes.
    Upstream& AddUpstream(int type) {
        auto* component = new Upstream(&Module());
        Module().GetContents().AddInst(component);
        component->AddOutput(type);
        return *component;
    }
};

TEST_F(CataloguePinsTest, PinsComeFromTheEntryInOrder) {
    ProbeInst& saw = AddEntry(kSawOscillator);
    // 39 is Stream and 44 is StreamBoolean, in the order given beside kSawOscillator.
    EXPECT_EQ(Types(saw, true), (std::vector<int>{39, 39, 44}));
    EXPECT_EQ(Types(saw, false), (std::vector<int>{39}));
    EXPECT_EQ(saw.In(1).m_y, 5);
    EXPECT_EQ(saw.In(2).GetIndex(), 2);
    EXPECT_EQ(saw.In(0).GetPreviousType(), 0);
    EXPECT_EQ(saw.GetPrimitiveId(), kSawOscillator);

    // The module's pins come from its ports, never from the catalogue.
    CInstCustom module(1, &synth, nullptr, 0, 0);
    EXPECT_EQ(module.GetInputCount() + module.GetOutputCount(), 0);
}

TEST_F(CataloguePinsTest, StreamInputsQueueTheComponentWhileLoading) {
    // The flag must be set before the components are added, because the list is expected to fill
    // during AddEntry. The entry with a Poly input is queued and entry 11 is not.
    synth.m_collectInitList = 1;
    ProbeInst& poly = AddEntry(kPolyToMono);
    AddEntry(11);
    EXPECT_EQ(synth.m_initAfterLoad, std::vector<CInst*>{&poly});
}

TEST_F(CataloguePinsTest, BoundsAreTheEntrysRectangleMovedAndScaled) {
    ProbeInst& component = AddEntry(11);
    component.m_x = 2;
    component.m_y = 3;
    // Read as move first and scale second, these numbers fit an entry rectangle at (-1, -1)
    // measuring 14 by 4: x is (-1 + 2) * 2 = 2, y is (-1 + 3) * 2 = 4, and the size doubles to 28
    // by 8.
    EXPECT_EQ(component.GetBoundsRect(2.0f), (Gdiplus::RectF{2, 4, 28, 8}));
}

TEST_F(CataloguePinsTest, HighPriorityFollowsTagsAndPinTypes) {
    EXPECT_TRUE(AddEntry(1).IsHighPriority());
    EXPECT_FALSE(AddEntry(38).IsHighPriority());
    EXPECT_TRUE(ProbeInst(nullptr, 1007).IsHighPriority());
}

TEST_F(CataloguePinsTest, RetypingGenericStreamPins) {
    struct Case {
        short id;
        int incoming;
        std::vector<int> inputs;
        std::vector<int> outputs;
    };
    // The incoming type and the entry's own pins decide the result together: Mono4 turns the saw's
    // Stream pins into 28 but the select's StreamDouble pins into 48, while the boolean pin
    // becomes 31 in both. Stream and Float leave the saw generic.
    const Case cases[] = {
        {kSawOscillator, ConnectorType::Mono4, {28, 28, 31}, {28}},
        {kSawOscillator, ConnectorType::Poly, {5, 5, 25}, {5}},
        {kSawOscillator, ConnectorType::MonoDouble, {6, 6, 31}, {6}},
        {kSawOscillator, ConnectorType::Stream, {39, 39, 44}, {39}},
        {kSawOscillator, ConnectorType::Float, {39, 39, 44}, {39}},
        {kSelectDouble, ConnectorType::Mono4, {48, 48, 31}, {48}},
        {kSelectDouble, ConnectorType::PolyBoolean, {46, 46, 25}, {46}},
        {kSelectDouble, ConnectorType::Mono, {47, 47, 31}, {47}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " with " << c.incoming);
        // Each case needs a fresh pair, because pass id 500 is used again and a component handles
        // an id once.
        ProbeInst& component = AddEntry(c.id);
        Upstream& upstream = AddUpstream(ConnectorType::Stream);
        Join(upstream.Out(0), component.In(0));
        component.R2L_SetInOutType(500, c.incoming, 0);
        EXPECT_EQ(Types(component, true), c.inputs);
        EXPECT_EQ(Types(component, false), c.outputs);
        // Stream types relay upstream with the same id, even when nothing changed.
        const bool stream = IsConnectorTypeOfKind(c.incoming, ConnectorTypeKind::AnyStream);
        EXPECT_EQ(upstream.retypes.size(), stream ? 1u : 0u);
        if (stream) {
            // The relayed type is that of input 0 after retyping, not the incoming one:
            // PolyBoolean into the select goes upstream as 46.
            EXPECT_EQ(upstream.retypes[0], (std::pair<uint32_t, int>{500, c.inputs[0]}));
        }
        // The same pass arriving again is handled once.
        component.R2L_SetInOutType(500, ConnectorType::Stream, 0);
        EXPECT_EQ(Types(component, true), c.inputs);
    }
}

TEST_F(CataloguePinsTest, RemovingTheLastLinkOfARetypedOutputRestoresGenericPins) {
    ProbeInst& saw = AddEntry(kSawOscillator);
    Upstream& upstream = AddUpstream(ConnectorType::Stream);
    // The upstream component feeds the boolean input, which is why the restoring pass is expected
    // to bring it StreamBoolean and not Stream.
    Join(upstream.Out(0), saw.In(2));
    ProbeInst& target = Add();
    target.AddInput(ConnectorType::Poly);
    CLink* first = Join(saw.Out(0), target.In(0));
    // A second link between the same two pins lets the test tell removing one link from removing
    // the last one.
    CLink* second = Join(saw.Out(0), target.In(0));
    saw.R2L_SetInOutType(700, ConnectorType::Poly, 0);
    ASSERT_EQ(Types(saw, false), std::vector<int>{ConnectorType::Poly});

    first->Detach(true);
    EXPECT_EQ(Types(saw, false), std::vector<int>{ConnectorType::Poly});
    // Pass 700 may already have left entries here; clearing them leaves just what the second
    // Detach sends.
    upstream.retypes.clear();
    second->Detach(true);
    EXPECT_EQ(Types(saw, true), (std::vector<int>{39, 39, 44}));
    EXPECT_EQ(Types(saw, false), std::vector<int>{39});
    ASSERT_EQ(upstream.retypes.size(), 1u);
    EXPECT_EQ(upstream.retypes[0].second, ConnectorType::StreamBoolean);
    // Detach(true) leaves the CLink objects alive, so the test frees them itself.
    delete first;
    delete second;
}

// ---------------------------------------------------------------------------
// Duplication through the creation table.

bool g_failLoads = false;

// Carries one value of its own through the record, so a copy can be told from a newly created
// component, whose value is 0. The save and load methods must keep the same layout.
struct Duplicated : ProbeInst {
    using ProbeInst::ProbeInst;
    int32_t stored = 0;
    void SaveBinData(CArchive& ar) override { ar << stored; }
    void LoadBinData(CArchive& ar, short) override {
        ar >> stored;
        // The switch is a global because the copy is created inside Duplicate, where a test cannot
        // reach it. The throw comes after the value is read, so the failure strikes a component
        // that already exists.
        if (g_failLoads)
            AfxThrowArchiveException(CArchiveException::badSchema);
    }
};

// Sets the position but does not add the component to its parent. Joining is left to Duplicate,
// and the failing-load test depends on that order.
CInst* CreateDuplicated(int16_t id, CSynth*, CInstCustom* parent, int16_t x, int16_t y) {
    auto* component = new Duplicated(parent, id);
    component->m_x = x;
    component->m_y = y;
    return component;
}

class DuplicateTest : public CataloguePinsTest {
protected:
    static void SetUpTestSuite() {
        // The registration outlives a single test, so the check keeps a second one for the same
        // class name from being made.
        if (!IsCreatorRegistered(GetCreationClassName(kSawOscillator)))
            RegisterCreator(GetCreationClassName(kSawOscillator), CreateDuplicated);
    }
    void SetUp() override {
        CataloguePinsTest::SetUp();
        // The failing-load test leaves the flag set, so it is cleared before each test.
        g_failLoads = false;
        original = new Duplicated(&Module(), kSawOscillator);
        Module().GetContents().AddInst(original);
        original->m_x = 12;
        original->m_y = 30;
        original->SetLabel("osc");
        original->stored = 77;
    }
    Duplicated* original = nullptr;
};

TEST_F(DuplicateTest, CopyJoinsTheModuleWithTheRecordsData) {
    // This extra component takes index 1 behind the original at 0, so the copy must be appended at
    // 2 rather than placed next to its source.
    Add();
    CInst* copy = original->Duplicate(&Module());
    ASSERT_NE(copy, nullptr);
    const auto& insts = Module().GetContents().m_insts;
    ASSERT_EQ(insts.size(), 3u);
    EXPECT_EQ(insts.back(), copy);
    EXPECT_EQ(copy->GetIndex(), 2);
    EXPECT_EQ(copy->GetLabel(), "osc");
    EXPECT_EQ(copy->m_x, 12);
    EXPECT_EQ(copy->m_y, 30);
    EXPECT_EQ(static_cast<Duplicated*>(copy)->stored, 77);
    EXPECT_EQ(copy->GetPrimitiveId(), kSawOscillator);
}

TEST_F(DuplicateTest, CopyThatFailsToLoadNeverJoinsTheModule) {
    g_failLoads = true;
    // EXPECT_THROW catches by reference, so the exception has to be thrown as an object; a thrown
    // pointer would not match.
    EXPECT_THROW(original->Duplicate(&Module()), CArchiveException);
    EXPECT_EQ(Module().GetContents().m_insts, std::vector<CInst*>{original});
}

}  // namespace
