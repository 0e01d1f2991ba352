// The contents' editing queries: neighbours, extent, tab order, and taking a
// component out and putting it back.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/InstCustom.h"
#include "tests/core/GraphFixture.h"

namespace {

// A component with a rectangle of grid units set by the test.
class Box : public ProbeInst {
public:
    Box(CInstCustom* parent, float x, float y, float width, float height, bool editBase = false)
        : ProbeInst(parent), m_width(width), m_height(height), m_editBase(editBase) {
        // The position is stored as short, so a fraction would be cut off here, while the size
        // keeps its float value.
        m_x = static_cast<short>(x);
        m_y = static_cast<short>(y);
    }
    // Position and size scale together, so a zoom of 1 gives the rectangle in grid units.
    Gdiplus::RectF GetBoundsRect(float zoom) override {
        return {m_x * zoom, m_y * zoom, m_width * zoom, m_height * zoom};
    }
    // This is what separates tab stops from other boxes when a test asks for edit components only.
    bool IsEditBase() override { return m_editBase; }

private:
    float m_width;
    float m_height;
    bool m_editBase;
};

// Stands for a component by its position, so that tests can compare whole result lists by value.
struct Spot {
    short x, y;
    bool operator==(const Spot&) const = default;
};

// gtest picks this operator up when a comparison fails and prints coordinates instead of raw
// bytes.
std::ostream& operator<<(std::ostream& out, const Spot& s) {
    return out << "(" << s.x << ", " << s.y << ")";
}

std::vector<Spot> Spots(const std::vector<CInst*>& list) {
    std::vector<Spot> spots;
    for (CInst* component : list)
        spots.push_back({component->m_x, component->m_y});
    return spots;
}

class ContentsQueries : public ::testing::Test {
protected:
    // The contents get the raw pointer. The one returned is for the test to look at and dies with
    // DeleteAll.
    Box* Add(float x, float y, float width, float height, bool editBase = false) {
        auto* box = new Box(module.get(), x, y, width, height, editBase);
        contents().AddInst(box);
        return box;
    }
    CInstCustomContents& contents() { return module->GetContents(); }

    std::unique_ptr<CInstCustom> module = std::make_unique<CInstCustom>(0, nullptr, nullptr, 0, 0);
};

TEST_F(ContentsQueries, NeighboursComeNearestFirst) {
    // C at (20, 10), 4 x 4.
    Box* c = Add(20, 10, 4, 4);
    Add(12, 10, 4, 4);  // gap 4
    Add(6, 12, 4, 4);   // gap 10
    Add(6, 8, 4, 2);    // gap 10, higher up, touching C's top edge
    Add(0, 10, 4, 4);   // gap 16: too far
    Add(14, 15, 4, 4);  // below C
    Add(28, 10, 2, 2);  // right, gap 4
    Add(25, 13, 2, 2);  // right, gap 1
    Add(22, 11, 4, 2);  // overlaps C: on neither side
    std::vector<CInst*> left;
    // A left gap runs from the neighbour's right edge to C's left edge: 20 - (12 + 4) = 4 and 20 -
    // (6 + 4) = 10. Equal gaps are ordered by y, so the box at y 8 comes before the one at y 12.
    // The box at (14, 15) is near enough but starts below C's bottom edge at 14.
    EXPECT_TRUE(contents().FindLeftNeighbours(c, left, 12));
    EXPECT_EQ(Spots(left), (std::vector<Spot>{{12, 10}, {6, 8}, {6, 12}}));
    std::vector<CInst*> right;
    // Right gaps start at C's right edge, 24: 25 - 24 = 1 comes before 28 - 24 = 4, although the
    // nearer box was added later.
    EXPECT_TRUE(contents().FindRightNeighbours(c, right, 12));
    EXPECT_EQ(Spots(right), (std::vector<Spot>{{25, 13}, {28, 10}}));
    std::vector<CInst*> none;
    // The nearest box on the left is exactly 4 away, so a limit of 4 finds nothing.
    EXPECT_FALSE(contents().FindLeftNeighbours(c, none, 4)) << "the distance is exclusive";
    EXPECT_FALSE(contents().FindLeftNeighbours(nullptr, none, 100));
}

TEST_F(ContentsQueries, TheExtentReachesTheFarthestEdges) {
    // Starting at -1 proves that the zeros for an empty module are written by the call.
    float width = -1;
    float height = -1;
    contents().GetExtent(width, height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    Add(3, 20, 4, 2);
    Add(30, 1, 5, 3);
    // The two results come from different boxes: the width from 30 + 5 and the height from 20 + 2.
    contents().GetExtent(width, height);
    EXPECT_EQ(width, 35);
    EXPECT_EQ(height, 22);
}

TEST_F(ContentsQueries, TheTabOrderReadsColumnByColumn) {
    struct Place {
        float x, y, width;
    };
    struct Case {
        const char* name;
        std::vector<Place> places;
        std::vector<Spot> order;
    };
    // Boxes that share most of their width form one column, and y decides within it. Sharing 2 of
    // 10 units keeps x 0 and x 8 apart, so (0, 5) comes before (8, 0). Sharing 8 of 10 joins x 0
    // and x 2, so (2, 0) comes before (0, 5).
    const Case cases[] = {
        {"two columns", {{0, 5, 4}, {0, 0, 4}, {10, 0, 4}}, {{0, 0}, {0, 5}, {10, 0}}},
        {"an overlap of 2 is not a column", {{0, 0, 10}, {8, 0, 10}, {0, 5, 10}}, {{0, 0}, {0, 5}, {8, 0}}},
        {"an overlap of 8 is one column", {{0, 5, 10}, {2, 0, 10}}, {{2, 0}, {0, 5}}},
        {"equal x keeps the list order at equal y", {{4, 3, 2}, {4, 3, 2}, {4, 1, 2}}, {{4, 1}, {4, 3}, {4, 3}}},
    };
    for (const Case& c : cases) {
        contents().DeleteAll();
        for (const Place& p : c.places)
            Add(p.x, p.y, p.width, 2);
        std::vector<CInst*> order;
        // The boxes here are not edit components, so the filter must be off for them to be listed.
        contents().BuildTabOrder(order, false);
        EXPECT_EQ(Spots(order), c.order) << c.name;
    }
}

TEST_F(ContentsQueries, TabbingWrapsAroundAndSkipsWhatIsNoStop) {
    Box* a = Add(0, 0, 4, 2, true);
    Box* plain = Add(0, 4, 4, 2, false);
    Box* b = Add(0, 8, 4, 2, true);
    Box* c = Add(10, 0, 4, 2, true);
    struct Case {
        const char* name;
        CInst* from;
        bool editOnly;
        CInst* next;
        CInst* previous;
    };
    // The full order is a, plain, b, c. With the filter on, plain drops out, so the one before b
    // is a. Starting from plain then finds nothing, as it has no place in the filtered order.
    // Starting from null gives the first stop in both directions.
    const Case cases[] = {
        {"from nothing", nullptr, true, a, a},
        {"inside", b, true, c, a},
        {"the last wraps", c, true, a, b},
        {"no stop with the flag", plain, true, nullptr, nullptr},
        {"a stop without the flag", plain, false, b, a},
    };
    for (const Case& t : cases) {
        EXPECT_EQ(contents().GetNextInTabOrder(t.from, t.editOnly), t.next) << t.name;
        EXPECT_EQ(contents().GetPrevInTabOrder(t.from, t.editOnly), t.previous) << t.name;
    }
    contents().DeleteAll();
    EXPECT_EQ(contents().GetNextInTabOrder(nullptr, false), nullptr);
}

TEST_F(ContentsQueries, ARemovedComponentComesBackAtItsPlaceWithItsLinks) {
    std::vector<Box*> boxes;
    for (int i = 0; i < 5; ++i) {
        boxes.push_back(Add(static_cast<float>(i) * 10, 0, 4, 2));
        boxes.back()->AddInput(0);
        boxes.back()->AddOutput(0);
    }
    // The chain 1 to 2 to 3 gives box 2 a link on each side, so its removal has to unplug both.
    module->LinkInsts(boxes[1], boxes[2], 0, 0);
    module->LinkInsts(boxes[2], boxes[3], 0, 0);
    // Collects the stored indexes in list order; an unbroken run from 0 shows that they match the
    // real positions.
    const auto indexes = [&] {
        std::vector<short> got;
        for (CInst* component : contents().m_insts)
            got.push_back(component->GetIndex());
        return got;
    };

    // The box leaves the list but stays alive, and the boxes after it move down from 3 and 4 to 2
    // and 3.
    contents().RemoveInst(boxes[2]);
    EXPECT_FALSE(contents().Contains(boxes[2]));
    EXPECT_EQ(indexes(), (std::vector<short>{0, 1, 2, 3}));
    EXPECT_EQ(boxes[1]->Out(0).GetLinkCount(), 0) << "unplugged from both sides";
    EXPECT_EQ(boxes[3]->In(0).GetLinkCount(), 0);

    // The box still knows its old index 2 and its links, so it returns between its neighbours and
    // both links are plugged in again.
    contents().ReinsertInst(boxes[2]);
    ASSERT_EQ(contents().m_insts.size(), 5u);
    EXPECT_EQ(contents().m_insts[2], boxes[2]);
    EXPECT_EQ(indexes(), (std::vector<short>{0, 1, 2, 3, 4}));
    EXPECT_EQ(boxes[1]->Out(0).GetLinkCount(), 1);
    EXPECT_EQ(boxes[3]->In(0).GetLinkCount(), 1);

    // An index beyond the list appends.
    contents().RemoveInst(boxes[4]);
    // Box 4 went first, while its index was still 4. With box 0 gone too, three boxes remain, so 4
    // lies past the end.
    contents().RemoveInst(boxes[0]);
    contents().ReinsertInst(boxes[4]);
    EXPECT_EQ(contents().m_insts.back(), boxes[4]);
    // Index 0 still fits, so this box goes to the front and the others move up by one.
    contents().ReinsertInst(boxes[0]);
    EXPECT_EQ(contents().m_insts.front(), boxes[0]);
    EXPECT_EQ(indexes(), (std::vector<short>{0, 1, 2, 3, 4}));
}

}  // namespace
