// The growing pin lists that the multiplexer, the selector and the
// modulation matrix share: which pins the pool gives back, in what order and
// with what type, and where growth stops. Plain pins whose links a test sets.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "components/generic/GrowingPins.h"

namespace {

namespace CT = ConnectorType;

struct FakePin {
    FakePin(CInst*, int index, short x, short y) : m_index(index), m_x(x), m_y(y) {}
    void SetIndex(int index) { m_index = index; }
    void SetType(int type) { m_type = type; }
    int GetLinkCount() const { return m_links; }

    int m_index;
    short m_x;
    short m_y;
    int m_type = CT::None;
    int m_links = 0;
    std::string m_name;
};

constexpr int kFirstPin = 1;
constexpr short kColumn = 6;

// A pin before the growing ones and the spare; the pool filled on request.
struct Rig {
    Rig() {
        for (int i = 0; i <= kFirstPin; ++i)
            growing.AppendNew(CT::Template);
    }

    // Pools pins named by `names`, oldest first, each linked where `linked`
    // has an 'l' (links that an undo put back).
    void Pool(const std::string& names, const std::string& linked) {
        std::vector<FakePin*> made(names.size());
        for (size_t i = names.size(); i-- > 0;) {
            growing.AppendNew(CT::Float);
            pins.back()->m_name = names.substr(i, 1);
            made[i] = pins.back().get();
        }
        growing.Trim();
        for (size_t i = 0; i < linked.size(); ++i)
            made[i]->m_links = linked[i] == 'l' ? 1 : 0;
    }

    // The growing pins after the first spare, '.' for a new one.
    std::string Names() const {
        std::string names;
        for (size_t i = kFirstPin + 1; i < pins.size(); ++i)
            names += pins[i]->m_name.empty() ? "." : pins[i]->m_name;
        return names;
    }

    std::string PoolNames() const {
        std::string names;
        for (const auto& pin : growing.GetPool())
            names += pin->m_name;
        return names;
    }

    std::vector<std::unique_ptr<FakePin>> pins;
    CGrowingPins<FakePin> growing{nullptr, pins, kFirstPin, kColumn};
};

TEST(GrowingPins, PinsTakeTheirIndexRowAndColumn) {
    Rig rig;
    rig.growing.AppendNew(CT::Float);
    ASSERT_EQ(rig.pins.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rig.pins[i]->m_index, i);
        EXPECT_EQ(rig.pins[i]->m_x, kColumn);
        EXPECT_EQ(rig.pins[i]->m_y, 2 * i + 3);
    }
    EXPECT_EQ(rig.pins[2]->m_type, CT::Float);
}

TEST(GrowingPins, TrimKeepsOneSpareAfterTheLastLinkedPin) {
    Rig rig;
    for (int i = 0; i < 4; ++i)
        rig.growing.AppendNew(CT::Float);
    rig.pins[3]->m_links = 1;
    rig.growing.Trim();
    ASSERT_EQ(rig.pins.size(), 5u);
    EXPECT_EQ(rig.pins.back()->m_type, CT::Template);
    EXPECT_EQ(rig.growing.GetPool().size(), 1u);
    rig.pins[3]->m_links = 0;
    rig.growing.Trim();
    EXPECT_EQ(rig.pins.size(), static_cast<size_t>(kFirstPin + 1)) << "never below the first pin and its spare";
    EXPECT_EQ(rig.growing.GetPool().size(), 4u);
}

// Each pool below holds a, b, c, d, oldest first.
TEST(GrowingPins, GrowTakesBackTheNewestButLeavesLinkedOldestPooled) {
    struct Case {
        const char* linked;
        const char* back;
        const char* stays;
    };
    const Case cases[] = {
        {"....", "dcba", ""},
        {"l...", "dcb", "a"},
        {"ll.l", "dc", "ab"},
        {"llll", "", "abcd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.linked);
        Rig rig;
        rig.Pool("abcd", c.linked);
        rig.growing.Grow(CT::Float);
        EXPECT_EQ(rig.Names(), c.back);
        EXPECT_EQ(rig.PoolNames(), c.stays);
        for (size_t i = kFirstPin + 1; i < rig.pins.size(); ++i)
            EXPECT_EQ(rig.pins[i]->m_type, CT::Float);
    }
}

TEST(GrowingPins, GrowMakesASpareOnlyWhenTheSpareIsLinked) {
    Rig rig;
    rig.growing.Grow(CT::Float);
    EXPECT_EQ(rig.pins.size(), 2u);
    rig.pins.back()->m_links = 1;
    rig.growing.Grow(CT::Float);
    ASSERT_EQ(rig.pins.size(), 3u);
    EXPECT_EQ(rig.pins[1]->m_type, CT::Float);
    EXPECT_EQ(rig.pins[2]->m_type, CT::Template);
}

// Asked for by index: the whole pool first, linked or not, then new pins.
TEST(GrowingPins, GrowToTakesTheWholePoolThenMakesPins) {
    Rig rig;
    rig.Pool("abcd", "l.l.");
    FakePin* third = rig.growing.GrowTo(3, CT::Float);
    ASSERT_EQ(rig.pins.size(), 6u);
    EXPECT_EQ(third, rig.pins[3].get());
    EXPECT_EQ(rig.Names(), "dcba");
    EXPECT_TRUE(rig.growing.GetPool().empty());
    EXPECT_NE(rig.growing.GrowTo(7, CT::Float), nullptr);
    EXPECT_EQ(rig.Names(), "dcba...");
    for (size_t i = kFirstPin + 1; i + 1 < rig.pins.size(); ++i)
        EXPECT_EQ(rig.pins[i]->m_type, CT::Float) << i;
    EXPECT_EQ(rig.pins.back()->m_type, CT::Template);
    EXPECT_EQ(rig.growing.GrowTo(-1, CT::Float), nullptr);
}

// One at a time: the newest pooled pin that kept links, else the newest.
TEST(GrowingPins, GrowOnePrefersPooledPinsThatKeptLinks) {
    struct Case {
        const char* linked;
        const char* order;
    };
    const Case cases[] = {{"....", "dcba"}, {"l.l.", "cadb"}, {"...l", "dcba"}, {"l...", "adcb"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.linked);
        Rig rig;
        rig.Pool("abcd", c.linked);
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE(rig.growing.GrowOne(CT::Float));
        EXPECT_EQ(rig.Names(), std::string(c.order) + ".");
        EXPECT_EQ(rig.pins.back()->m_type, CT::Template);
        EXPECT_EQ(rig.pins[rig.pins.size() - 2]->m_type, CT::Float);
    }
}

// No pin beyond the last index a link can name: pin 255 is the last spare.
TEST(GrowingPins, GrowthStopsAtTheLastLinkablePinIndex) {
    for (bool oneByOne : {false, true}) {
        SCOPED_TRACE(oneByOne);
        Rig rig;
        FakePin* last = oneByOne ? rig.growing.GrowOneByOneTo(255, CT::Float) : rig.growing.GrowTo(255, CT::Float);
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->m_index, 255);
        EXPECT_EQ(rig.pins.size(), 256u);
        EXPECT_EQ(oneByOne ? rig.growing.GrowOneByOneTo(256, CT::Float) : rig.growing.GrowTo(256, CT::Float),
                  nullptr);
        EXPECT_EQ(rig.pins.size(), 256u);
        EXPECT_FALSE(rig.growing.GrowOne(CT::Float));
    }
}

}  // namespace
