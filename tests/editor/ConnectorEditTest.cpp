// Connector editing through component handles: adding, detaching, putting
// back, moving and renaming pins, with the layout and the notifications.
#include <gtest/gtest.h>

#include <string>

#include "core/GraphFixture.h"
#include "core/SchematicIO.h"
#include "editor/InstHandle.h"

namespace {

// Tests that a component handle edits pins in place and leaves every list around them consistent.
// A probe component with empty pin lists logs each notification, and the fixture places it in a
// module; a test then edits through a handle and compares pin order, types, positions, links and
// the log. Handles number pins across both lists, inputs first and then outputs, while the log
// holds places within one list. A detached connector belongs to the caller, with its links, until
// it is reinserted or destroyed.
constexpr short kRubyId = 1110;

// A component whose pins the editor may change; it records what it was told.
class DynamicPins : public ProbeInst {
public:
    // Both lists are emptied so that a test starts without pins, whatever the base constructor
    // made, and pin indexes depend on the test's own additions alone.
    DynamicPins(CInstCustom* parent, short id, float width) : ProbeInst(parent, id), m_width(width) {
        m_inputs.clear();
        m_outputs.clear();
    }
    // The width decides where new outputs stand: they go two squares inside the right edge, so the
    // default width of 8 puts them at x = 6.
    Gdiplus::RectF GetBoundsRect(float zoom) override { return {m_x * zoom, m_y * zoom, m_width * zoom, 6 * zoom}; }
    // The overrides append text to one list, so comparing that list checks the order and number of
    // notifications as well as their arguments. A call too many fails a test just as a missing one
    // does.
    void OnInputRemoved(int i) override { calls.push_back("input removed " + std::to_string(i)); }
    void OnInputInserted(int i) override { calls.push_back("input inserted " + std::to_string(i)); }
    void OnInputMoved(int i, bool up) override { calls.push_back("input moved " + std::to_string(i) + Way(up)); }
    void OnOutputRemoved(int i) override { calls.push_back("output removed " + std::to_string(i)); }
    void OnOutputInserted(int i) override { calls.push_back("output inserted " + std::to_string(i)); }
    void OnOutputMoved(int i, bool up) override { calls.push_back("output moved " + std::to_string(i) + Way(up)); }

    // Pins added directly on the component leave no entry here; the entries come from edits made
    // through a handle.
    std::vector<std::string> calls;

private:
    // Up means towards index 0 and down towards the end of the list.
    static std::string Way(bool up) { return up ? " up" : " down"; }
    float m_width;
};

class ConnectorEditTest : public GraphTest {
protected:
    // The id selects the layout under test: kRubyId has its first pin at y = 1, the default 0 at y
    // = 3. The returned reference is to the instance the module's contents hold, so tests do not
    // delete it.
    DynamicPins& AddDynamic(short id = 0, float width = 8) {
        auto* component = new DynamicPins(&Module(), id, width);
        Module().GetContents().AddInst(component);
        return *component;
    }

    // Pin i of each list has index i and stands at 2 i + first.
    static void ExpectLayout(const CInst& component, int first) {
        for (int i = 0; i < component.GetInputCount(); ++i) {
            EXPECT_EQ(component.m_inputs[i]->GetIndex(), i);
            EXPECT_EQ(component.m_inputs[i]->m_y, 2 * i + first) << "input " << i;
        }
        for (int i = 0; i < component.GetOutputCount(); ++i) {
            EXPECT_EQ(component.m_outputs[i]->GetIndex(), i);
            EXPECT_EQ(component.m_outputs[i]->m_y, 2 * i + first) << "output " << i;
        }
    }

    // Gives -1 for a link that is not in the list, which is how the detach test proves that a link
    // has left.
    static int PlaceIn(const std::vector<CLink*>& links, const CLink* link) {
        const auto found = std::find(links.begin(), links.end(), link);
        return found == links.end() ? -1 : static_cast<int>(found - links.begin());
    }
};

TEST_F(ConnectorEditTest, FirstPinOfAnEmptyList) {
    struct Case {
        short id;
        int offset;
    };
    for (const Case c : {Case{kRubyId, 1}, Case{0, 3}}) {
        DynamicPins& component = AddDynamic(c.id);
        const CInstHandle handle(&component);
        ASSERT_EQ(handle.GetTypeId(), c.id);
        // Index -1 means in front of the first input. With no neighbour to copy a type from, the
        // new pin becomes a String.
        CConnectorIn* input = handle.AddInput(-1);
        ASSERT_NE(input, nullptr);
        EXPECT_EQ(input->GetType(), ConnectorType::String);
        EXPECT_EQ(input->m_x, 0);
        EXPECT_EQ(input->m_y, c.offset);
        // For outputs the front is -2, not -1, and it stays -2 although the component now has an
        // input.
        CConnectorOut* output = handle.AddOutput(-2);
        ASSERT_NE(output, nullptr);
        EXPECT_EQ(output->GetType(), ConnectorType::String);
        EXPECT_EQ(output->m_x, 6) << "two squares inside the right edge";
        EXPECT_EQ(output->m_y, c.offset);
        EXPECT_EQ(component.calls, (std::vector<std::string>{"input inserted 0", "output inserted 0"}));
    }
}

TEST_F(ConnectorEditTest, AddAfterAPin) {
    DynamicPins& component = AddDynamic(0, 8);
    component.AddInput(ConnectorType::Float);
    component.AddInput(ConnectorType::Int);
    component.AddOutput(ConnectorType::Float);
    component.AddOutput(ConnectorType::Boolean);
    const CInstHandle handle(&component);
    // The new input goes behind pin 0, to place 1, and pushes the Int input to place 2. This also
    // shifts the outputs' handle indexes from 2 and 3 to 3 and 4.
    CConnectorIn* input = handle.AddInput(0);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->GetType(), ConnectorType::Float) << "the type of the input it follows";
    EXPECT_EQ(component.m_inputs[1].get(), input);
    // With three inputs, index 4 is place 4 - 3 = 1 among the outputs, so the new one lands at
    // place 2, the number the log reports.
    CConnectorOut* output = handle.AddOutput(4);  // the last output: inputs 0..2, outputs 3, 4
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->GetType(), ConnectorType::Boolean);
    EXPECT_EQ(output->m_x, 6);
    EXPECT_EQ(component.m_outputs[2].get(), output);
    ExpectLayout(component, 3);
    EXPECT_EQ(component.calls, (std::vector<std::string>{"input inserted 1", "output inserted 2"}));
}

TEST_F(ConnectorEditTest, BadIndexesChangeNothing) {
    DynamicPins& component = AddDynamic(kRubyId);
    component.AddInput(ConnectorType::Float);
    component.AddOutput(ConnectorType::Float);
    const CInstHandle handle(&component);
    // The component has input 0 and output 1, so 1 is a valid pin but not an input. Each call must
    // check the range of its own list, not just the total count.
    EXPECT_EQ(handle.AddInput(1), nullptr);
    EXPECT_EQ(handle.AddInput(-2), nullptr);
    EXPECT_EQ(handle.AddOutput(0), nullptr) << "an input's index";
    EXPECT_EQ(handle.AddOutput(-1), nullptr);
    EXPECT_EQ(handle.DetachInput(1), nullptr);
    EXPECT_EQ(handle.DetachOutput(0), nullptr);
    EXPECT_FALSE(handle.CanMoveConnector(5, true));
    // Pin 0 exists but is already first, so this is a valid index with an impossible move; it too
    // must send no notification.
    handle.MoveConnector(0, true);
    handle.RenameConnector(9, "x");
    EXPECT_TRUE(component.calls.empty());
    EXPECT_EQ(handle.GetPinCount(), 2);
    // A handle without a component must answer with null or false rather than reach through its
    // empty pointer.
    const CInstHandle none;
    EXPECT_EQ(none.AddInput(-1), nullptr);
    EXPECT_EQ(none.DetachInput(0), nullptr);
    EXPECT_FALSE(none.CanMoveConnector(0, false));
}

// An input with two links leaves with them and comes back with both, each at
// its old place in its output's list and in the module's list.
TEST_F(ConnectorEditTest, DetachAndReinsertKeepLinkPlaces) {
    ProbeInst& a = Add();
    a.AddOutput(ConnectorType::Float);
    ProbeInst& b = Add();
    b.AddOutput(ConnectorType::Float);
    ProbeInst& other = Add();
    other.AddInput(ConnectorType::Float);
    DynamicPins& component = AddDynamic(kRubyId);
    component.AddInput(ConnectorType::Float);
    component.AddInput(ConnectorType::Float);
    component.AddInput(ConnectorType::Float);
    // The joins mix links that will leave with links that stay, in the outputs' lists and in the
    // module's. Putting the detached links back at the end of each list would therefore change the
    // order and fail the comparisons below.
    Join(a.Out(0), other.In(0));
    CLink* first = Join(a.Out(0), *component.m_inputs[1]);
    Join(b.Out(0), other.In(0));
    CLink* second = Join(b.Out(0), *component.m_inputs[1]);
    Join(a.Out(0), *component.m_inputs[2]);
    const std::vector<CLink*> moduleLinks = Module().GetContents().m_links;
    const std::vector<CLink*> aLinks = a.Out(0).m_links;
    const std::vector<CLink*> bLinks = b.Out(0).m_links;
    CConnectorIn* middle = component.m_inputs[1].get();
    // The saved bytes are a second check, over whatever the schematic format writes, that
    // detaching and reinserting leaves no trace.
    const std::vector<uint8_t> saved = SaveSchematicBytes(Module());

    const CInstHandle handle(&component);
    std::unique_ptr<CConnectorIn> detached = handle.DetachInput(1);
    ASSERT_EQ(detached.get(), middle);
    EXPECT_EQ(handle.GetInputCount(), 2);
    ExpectLayout(component, 1);
    EXPECT_EQ(PlaceIn(a.Out(0).m_links, first), -1);
    EXPECT_EQ(PlaceIn(b.Out(0).m_links, second), -1);
    EXPECT_EQ(PlaceIn(Module().GetContents().m_links, first), -1);
    EXPECT_EQ(PlaceIn(Module().GetContents().m_links, second), -1);
    EXPECT_EQ(detached->m_links, (std::vector<CLink*>{first, second})) << "the connector keeps its links";

    // No index is passed, so the old place has to come from the connector and its links. The move
    // gives ownership back to the component, and the raw pointer kept in middle then shows that
    // the same object returned.
    handle.ReinsertInput(std::move(detached));
    EXPECT_EQ(component.m_inputs[1].get(), middle);
    ExpectLayout(component, 1);
    EXPECT_EQ(a.Out(0).m_links, aLinks);
    EXPECT_EQ(b.Out(0).m_links, bLinks);
    EXPECT_EQ(Module().GetContents().m_links, moduleLinks);
    EXPECT_EQ(SaveSchematicBytes(Module()), saved);
    // Both flags must be clear again once the link is back in the lists at its two ends.
    EXPECT_EQ(first->m_flags & (CLink::kOutOfSource | CLink::kOutOfTarget), 0);
    EXPECT_EQ(component.calls, (std::vector<std::string>{"input removed 1", "input inserted 1"}));
}

TEST_F(ConnectorEditTest, OutputDetachesWithItsLinks) {
    DynamicPins& component = AddDynamic(0);
    component.AddOutput(ConnectorType::Float);
    component.AddOutput(ConnectorType::Int);
    ProbeInst& reader = Add();
    reader.AddInput(ConnectorType::Float);
    reader.AddInput(ConnectorType::Float);
    Join(component.Out(0), reader.In(1));
    CLink* link = Join(component.Out(0), reader.In(0));
    const CInstHandle handle(&component);
    // The component has no inputs, and here -1 takes output 0, as the log entry and the Int output
    // left in front confirm.
    std::unique_ptr<CConnectorOut> detached = handle.DetachOutput(-1);
    ASSERT_NE(detached, nullptr);
    EXPECT_TRUE(reader.In(0).m_links.empty());
    EXPECT_EQ(component.m_outputs[0]->GetType(), ConnectorType::Int);
    ExpectLayout(component, 3);
    handle.ReinsertOutput(std::move(detached));
    EXPECT_EQ(reader.In(0).m_links, (std::vector<CLink*>{link}));
    EXPECT_EQ(component.m_outputs[0]->GetType(), ConnectorType::Float);
    EXPECT_EQ(component.calls, (std::vector<std::string>{"output removed 0", "output inserted 0"}));
}

// A connector that never comes back frees its links with it.
TEST_F(ConnectorEditTest, DetachedConnectorOwnsItsLinks) {
    ProbeInst& source = Add();
    source.AddOutput(ConnectorType::Float);
    DynamicPins& component = AddDynamic(kRubyId);
    component.AddInput(ConnectorType::Float);
    Join(source.Out(0), component.In(0));
    Join(source.Out(0), component.In(0));
    // The handle is a temporary and is gone after this statement, so the connector's lifetime
    // rests on the unique_ptr alone.
    std::unique_ptr<CConnectorIn> detached = CInstHandle(&component).DetachInput(0);
    detached.reset();
    EXPECT_TRUE(source.Out(0).m_links.empty());
    EXPECT_TRUE(Module().GetContents().m_links.empty());
}

TEST_F(ConnectorEditTest, MovingStaysInsideItsList) {
    DynamicPins& component = AddDynamic(kRubyId);
    component.AddInput(ConnectorType::Float);
    component.AddInput(ConnectorType::Int);
    component.AddOutput(ConnectorType::Float);
    component.AddOutput(ConnectorType::Int);
    ProbeInst& source = Add();
    source.AddOutput(ConnectorType::Float);
    CLink* link = Join(source.Out(0), component.In(0));
    const CInstHandle handle(&component);
    // Pins 0 and 1 are the inputs, 2 and 3 the outputs. Pin 2 cannot go up and pin 1 cannot go
    // down, although a pin exists on that side, because it belongs to the other list.
    struct Case {
        int pin;
        bool up;
        bool can;
    };
    const Case cases[] = {{0, true, false}, {0, false, true}, {1, false, false}, {1, true, true}, {2, true, false}, {2, false, true}, {3, false, false}, {3, true, true}};
    for (const Case& c : cases)
        EXPECT_EQ(handle.CanMoveConnector(c.pin, c.up), c.can) << c.pin << (c.up ? " up" : " down");

    handle.MoveConnector(0, true);
    handle.MoveConnector(3, false);
    EXPECT_TRUE(component.calls.empty());
    // The notification carries the place the pin had before the move: pin 0 going down is logged
    // as 0, and pin 3 going up as output 3 - 2 = 1.
    handle.MoveConnector(0, false);
    handle.MoveConnector(3, true);
    EXPECT_EQ(component.m_inputs[0]->GetType(), ConnectorType::Int);
    EXPECT_EQ(component.m_inputs[1]->m_links, (std::vector<CLink*>{link})) << "the link moves with its pin";
    EXPECT_EQ(component.m_outputs[0]->GetType(), ConnectorType::Int);
    ExpectLayout(component, 1);
    EXPECT_EQ(component.calls, (std::vector<std::string>{"input moved 0 down", "output moved 1 up"}));

    handle.RenameConnector(3, "gain");
    EXPECT_EQ(handle.GetPinName(3), CString("gain"));
    EXPECT_EQ(component.calls.size(), 2u) << "renaming tells the component nothing";
}

// Inserting in front of pins takes the type of the pin that becomes second;
// input -1 does not exist.
TEST_F(ConnectorEditTest, Mends_FrontInsertionTakesTheOldFirstPinsType) {
    DynamicPins& component = AddDynamic(kRubyId);
    component.AddInput(ConnectorType::Float);
    component.AddOutput(ConnectorType::Int);
    const CInstHandle handle(&component);
    CConnectorIn* input = handle.AddInput(-1);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->GetType(), ConnectorType::Float);
    EXPECT_EQ(component.m_inputs[0].get(), input);
    // Output 0 is now handle pin 2, since the input just added shifted it; the front index -2
    // needs no such adjustment.
    CConnectorOut* output = handle.AddOutput(-2);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->GetType(), ConnectorType::Int);
    EXPECT_EQ(component.m_outputs[0].get(), output);
    ExpectLayout(component, 1);
}

}  // namespace
