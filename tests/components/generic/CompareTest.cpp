// Any-type comparison and change detection: the relation of each id over
// scalars, texts and arrays (NaN, lengths, the opposite-relation rule for
// arrays), the pull order, and the change detector's kept value across
// retypes, repeated ids, NaN and a save and load.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "components/generic/InstAllCompare.h"
#include "tests/components/generic/AnyTypeValueBench.h"

namespace {

using namespace anytype_test;

const float kCompareNaN = std::numeric_limits<float>::quiet_NaN();

constexpr int kEqual = 1048;
constexpr int kLess = 1049;
constexpr int kLessOrEqual = 1050;
constexpr int kGreater = 1051;
constexpr int kGreaterOrEqual = 1052;
constexpr int kRelations[] = {kEqual, kLess, kLessOrEqual, kGreater, kGreaterOrEqual};

class AnyTypeCompare : public ::testing::Test {
protected:
    // The comparison of id over two inputs of one type, set up by the test.
    bool Compare(int id, int type, const std::function<void(BenchSource&, BenchSource&)>& set) {
        Wired wired = WireUp(bench, bench.Create(id), {type, type});
        set(*wired.in[0], *wired.in[1]);
        return bench.PullBoolean(wired.component, 0);
    }

    ComponentBench bench;
};

TEST_F(AnyTypeCompare, ScalarRelations) {
    struct Case {
        int id;
        int type;
        float fa, fb;
        int32_t ia, ib;
        bool ba, bb;
        const char* sa;
        const char* sb;
        bool expected;
    };
    const Case cases[] = {
        {kLess, F, 1, 2, 0, 0, false, false, "", "", true},
        {kLess, F, 2, 2, 0, 0, false, false, "", "", false},
        {kLessOrEqual, F, 2, 2, 0, 0, false, false, "", "", true},
        {kGreaterOrEqual, F, 2, 2, 0, 0, false, false, "", "", true},
        {kGreater, F, 3, 2, 0, 0, false, false, "", "", true},
        {kEqual, F, kCompareNaN, kCompareNaN, 0, 0, false, false, "", "", false},
        {kLessOrEqual, F, kCompareNaN, 1, 0, 0, false, false, "", "", false},
        {kGreaterOrEqual, F, 1, kCompareNaN, 0, 0, false, false, "", "", false},
        // -0 equals +0.
        {kEqual, F, -0.0f, 0.0f, 0, 0, false, false, "", "", true},
        {kLess, I, 0, 0, -5, 3, false, false, "", "", true},
        {kGreater, I, 0, 0, kIntMin, kIntMax, false, false, "", "", false},
        {kEqual, I, 0, 0, 7, 7, false, false, "", "", true},
        {kEqual, B, 0, 0, 0, 0, true, true, "", "", true},
        {kGreater, B, 0, 0, 0, 0, true, false, "", "", true},
        {kLess, B, 0, 0, 0, 0, true, false, "", "", false},
        {kLessOrEqual, B, 0, 0, 0, 0, false, false, "", "", true},
        // Texts: ordinal and case-sensitive, a proper prefix first, bytes
        // above 0x7F after the ASCII ones.
        {kLess, S, 0, 0, 0, 0, false, false, "B", "a", true},
        {kLess, S, 0, 0, 0, 0, false, false, "ab", "abc", true},
        {kGreater, S, 0, 0, 0, 0, false, false, "\xe9", "z", true},
        {kEqual, S, 0, 0, 0, 0, false, false, "abc", "abc", true},
        {kGreaterOrEqual, S, 0, 0, 0, 0, false, false, "a", "b", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.id << " type " << c.type << " " << c.fa << "/" << c.fb << " " << c.ia
                                          << "/" << c.ib << " " << c.sa << "/" << c.sb);
        const bool result = Compare(c.id, c.type, [&](BenchSource& a, BenchSource& b) {
            a.floatValue = c.fa;
            b.floatValue = c.fb;
            a.intValue = c.ia;
            b.intValue = c.ib;
            a.boolValue = c.ba;
            b.boolValue = c.bb;
            a.stringValue = c.sa;
            b.stringValue = c.sb;
        });
        EXPECT_EQ(result, c.expected);
    }
}

// An embedded NUL is an ordinary byte: 'a\0b' sorts after 'a' and before 'a\1'.
TEST_F(AnyTypeCompare, TextsWithNulBytes) {
    const CString withNul(std::string("a\0b", 3));
    EXPECT_TRUE(Compare(kLess, S, [&](BenchSource& a, BenchSource& b) {
        a.stringValue = "a";
        b.stringValue = withNul;
    }));
    EXPECT_TRUE(Compare(kLess, S, [&](BenchSource& a, BenchSource& b) {
        a.stringValue = withNul;
        b.stringValue = CString(std::string("a\x01", 2));
    }));
    EXPECT_FALSE(Compare(kEqual, S, [&](BenchSource& a, BenchSource& b) {
        a.stringValue = "a";
        b.stringValue = withNul;
    }));
}

// Every element pair must hold; for float and integer arrays the test is the
// negation of the opposite relation, so an ordered relation never fails on a
// NaN pair, and equal fails on it.
TEST_F(AnyTypeCompare, ArrayRelations) {
    using Floats = std::optional<std::vector<float>>;
    struct Case {
        Floats a, b;
        bool equal, less, lessOrEqual, greater, greaterOrEqual;
    };
    const Case cases[] = {
        {{{1, kCompareNaN}}, {{1, 5}}, false, false, true, false, true},
        {{{kCompareNaN}}, {{kCompareNaN}}, false, true, true, true, true},
        {{{1, 2}}, {{1, 2}}, true, false, true, false, true},
        {{{1, 2}}, {{2, 3}}, false, true, true, false, false},
        {{{1, 2}}, {{1, 2, 3}}, false, false, false, false, false},
        {{{}}, {{}}, true, true, true, true, true},
        // An input that delivers no array makes every relation false.
        {std::nullopt, {{}}, false, false, false, false, false},
        {{{1}}, std::nullopt, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        const bool expected[] = {c.equal, c.less, c.lessOrEqual, c.greater, c.greaterOrEqual};
        for (int r = 0; r < 5; ++r) {
            SCOPED_TRACE(::testing::Message() << "relation " << kRelations[r] << " case " << (&c - cases));
            EXPECT_EQ(Compare(kRelations[r], FA,
                              [&](BenchSource& a, BenchSource& b) {
                                  a.floatArray = c.a;
                                  b.floatArray = c.b;
                              }),
                      expected[r]);
        }
    }
}

TEST_F(AnyTypeCompare, IntegerAndTextArrays) {
    struct Case {
        int id;
        std::vector<int32_t> ia, ib;
        std::vector<CString> sa, sb;
        bool ints, texts;
    };
    const Case cases[] = {
        {kLess, {1, 2}, {2, 3}, {"B", "a"}, {"a", "b"}, true, true},
        {kLess, {1, 3}, {2, 3}, {"a", "b"}, {"a", "c"}, false, false},
        {kLessOrEqual, {1, 3}, {2, 3}, {"a", "b"}, {"a", "c"}, true, true},
        {kGreater, {kIntMax}, {kIntMin}, {"b"}, {"B"}, true, true},
        {kGreaterOrEqual, {5, 5}, {5, 6}, {"ab", "x"}, {"ab", "y"}, false, false},
        {kEqual, {5, 6}, {5, 6}, {"ab", "x"}, {"ab", "x"}, true, true},
        {kEqual, {}, {}, {}, {}, true, true},
        {kGreater, {1}, {}, {"a"}, {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        EXPECT_EQ(Compare(c.id, IA,
                          [&](BenchSource& a, BenchSource& b) {
                              a.intArray = c.ia;
                              b.intArray = c.ib;
                          }),
                  c.ints);
        EXPECT_EQ(Compare(c.id, SA,
                          [&](BenchSource& a, BenchSource& b) {
                              a.stringArray = c.sa;
                              b.stringArray = c.sb;
                          }),
                  c.texts);
    }
}

// Unlinked scalar inputs compare as 0: equal holds, less does not.
TEST_F(AnyTypeCompare, UnlinkedInputs) {
    auto* equal = bench.Create(kEqual);
    equal->SetInputType(0, F);
    EXPECT_EQ(PinTypes(equal), (std::vector<int>{F, F, B}));
    EXPECT_TRUE(bench.PullBoolean(equal, 0));
    auto* less = bench.Create(kLess);
    less->SetInputType(0, FA);
    EXPECT_FALSE(bench.PullBoolean(less, 0));
}

// Undecided inputs pull nothing and answer false, whatever is linked.
TEST_F(AnyTypeCompare, UndecidedInputsAnswerFalse) {
    for (const int id : kRelations) {
        auto* compare = bench.Create(id);
        BenchSource* a = bench.Feed(compare, 0, F);
        BenchSource* b = bench.Feed(compare, 1, F);
        a->floatValue = b->floatValue = 1;
        EXPECT_EQ(PinTypes(compare), (std::vector<int>{T, T, B})) << id;
        EXPECT_FALSE(bench.PullBoolean(compare, 0)) << id;
        EXPECT_EQ(a->GetPullCount() + b->GetPullCount(), 0) << id;
    }
}

// Input 1 is pulled before input 0, scalars and arrays alike; every pull
// computes anew.
TEST_F(AnyTypeCompare, PullsInputOneFirst) {
    for (const int type : {F, I, B, S, FA, IA, SA}) {
        std::vector<std::string> log;
        auto* compare = bench.Create(kEqual);
        auto* a = PlaceIn(bench, new LoggingSource(&bench.Root(), type, "a", log));
        auto* b = PlaceIn(bench, new LoggingSource(&bench.Root(), type, "b", log));
        bench.Link(a, 0, compare, 0);
        bench.Link(b, 0, compare, 1);
        log.clear();
        const uint32_t id = bench.NewTriggerId();
        compare->m_outputs[0]->GetBoolean(id);
        compare->m_outputs[0]->GetBoolean(id);
        EXPECT_EQ(log, (std::vector<std::string>{"b", "a", "b", "a"})) << type;
    }
}

// Fixed-type ids: the generic id of the relation, input 0 fixed, input 1
// following it once the types resolve (as a load ends).
TEST_F(AnyTypeCompare, RetiredIds) {
    struct Case {
        int id;
        int genericId;
        int type;
    };
    const Case cases[] = {
        {95, kEqual, I},
        {208, kLess, F},
        {309, kLess, I},
        {310, kLessOrEqual, I},
        {311, kGreater, I},
        {312, kGreaterOrEqual, I},
        {313, kEqual, F},
        {314, kEqual, S},
        {315, kLessOrEqual, F},
        {316, kGreater, F},
        {317, kGreaterOrEqual, F},
        {1050, kLessOrEqual, T},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        auto* created = bench.Create<CInstAllCompare>(c.id);
        ASSERT_NE(created, nullptr);
        EXPECT_EQ(created->GetPrimitiveId(), c.genericId);
        EXPECT_EQ(created->GetFixedInputs(), c.type == T ? std::vector<int32_t>{} : std::vector<int32_t>{0});
        auto* loaded = bench.LoadData<CInstAllCompare>(c.id, {}, 127);
        EXPECT_EQ(PinTypes(loaded), (std::vector<int>{c.type, c.type, B}));
        EXPECT_EQ(loaded->GetRelation(), created->GetRelation());
        EXPECT_EQ(SavedPrimitiveId(loaded), c.genericId);
        EXPECT_TRUE(loaded->IsInputTypeSettable(0) && loaded->IsInputTypeSettable(1));
        EXPECT_FALSE(loaded->IsOutputTypeSettable(0));
    }
    auto* less = bench.LoadData<CInstAllCompare>(309, {}, 127);
    EXPECT_EQ(less->GetRelation(), CInstAllCompare::Relation::kLess);
    BenchSource* a = bench.Feed(less, 0, I);
    BenchSource* b = bench.Feed(less, 1, I);
    a->intValue = 1;
    b->intValue = 2;
    EXPECT_TRUE(bench.PullBoolean(less, 0));
}

// A trigger passes once per id, with the same id; the comparison waits for
// the pull.
TEST_F(AnyTypeCompare, TriggersPassOncePerId) {
    Wired wired = WireUp(bench, bench.Create(kLess), {F, F});
    TriggerRecorder* out = bench.Watch(wired.component, {0});
    const uint32_t id = wired.in[0]->Fire();
    wired.in[1]->FireWith(id);
    EXPECT_EQ(out->Ids(), (std::vector<uint32_t>{id}));
    EXPECT_EQ(wired.in[0]->GetPullCount() + wired.in[1]->GetPullCount(), 0);
}

// ---------------------------------------------------------------------------
// Change detection

class AnyTypeChanged : public ::testing::Test {
protected:
    ComponentBench bench;
};

// The retype keeps the source's value at once and sends nothing; a trigger
// then passes only when the value differs.
TEST_F(AnyTypeChanged, PassesOnlyChanges) {
    auto* changed = bench.Create(1058);
    TriggerRecorder* out = bench.Watch(changed, {0});
    BenchSource* source = bench.AddSource(F);
    source->floatValue = 3;
    bench.Link(source, 0, changed, 0);
    EXPECT_EQ(PinTypes(changed), (std::vector<int>{F, F}));
    EXPECT_TRUE(out->arrivals.empty());
    EXPECT_EQ(bench.PullFloat(changed, 0), 3.0f);

    bench.KeepTriggerIds();
    const float values[] = {3, 4, 4};
    const bool passes[] = {false, true, false};
    for (int i = 0; i < 3; ++i) {
        out->Clear();
        source->floatValue = values[i];
        const uint32_t id = source->Fire();
        EXPECT_EQ(out->Ids(), passes[i] ? std::vector<uint32_t>{id} : std::vector<uint32_t>{}) << i;
    }
    EXPECT_EQ(bench.PullFloat(changed, 0), 4.0f);
}

// A NaN is never equal to what was kept, so every trigger passes.
TEST_F(AnyTypeChanged, NaNPassesEveryTrigger) {
    for (const int type : {F, FA, A}) {
        auto* changed = bench.Create(1058);
        TriggerRecorder* out = bench.Watch(changed, {0});
        BenchSource* source = bench.AddSource(type);
        source->floatValue = kCompareNaN;
        source->floatArray = std::vector<float>{1, kCompareNaN};
        source->area = Gdiplus::RectF{0, kCompareNaN, 1, 1};
        bench.Link(source, 0, changed, 0);
        for (int i = 0; i < 3; ++i)
            source->Fire();
        EXPECT_EQ(out->arrivals.size(), 3u) << type;
    }
}

// No repeated-id guard: a repeated id with an unchanged value is blocked, with
// a changed value it passes.
TEST_F(AnyTypeChanged, RepeatedIds) {
    bench.KeepTriggerIds();
    auto* changed = bench.Create(1058);
    TriggerRecorder* out = bench.Watch(changed, {0});
    BenchSource* source = bench.AddSource(I);
    bench.Link(source, 0, changed, 0);
    source->intValue = 1;
    const uint32_t id = source->Fire();
    source->FireWith(id);
    EXPECT_EQ(out->Ids(), (std::vector<uint32_t>{id}));
    source->intValue = 2;
    source->FireWith(id);
    EXPECT_EQ(out->Ids(), (std::vector<uint32_t>{id, id}));
}

// Each kind: a change passes; the same value again is blocked; a missing
// colour, area or array compares as opaque black, zeros or an empty array.
TEST_F(AnyTypeChanged, EveryKind) {
    struct Case {
        int type;
        std::function<void(BenchSource&)> first, second;
    };
    const Case cases[] = {
        {I, [](BenchSource& s) { s.intValue = 1; }, [](BenchSource& s) { s.intValue = 2; }},
        {S, [](BenchSource& s) { s.stringValue = "a"; }, [](BenchSource& s) { s.stringValue = "A"; }},
        {B, [](BenchSource& s) { s.boolValue = false; }, [](BenchSource& s) { s.boolValue = true; }},
        {C, [](BenchSource& s) { s.colour.reset(); }, [](BenchSource& s) { s.colour = 0xFF000001; }},
        {A, [](BenchSource& s) { s.area.reset(); }, [](BenchSource& s) { s.area = Gdiplus::RectF{0, 0, 0, 1}; }},
        {FA, [](BenchSource& s) { s.floatArray.reset(); }, [](BenchSource& s) { s.floatArray = std::vector<float>{0}; }},
        {IA, [](BenchSource& s) { s.intArray = std::vector<int32_t>{1, 2}; },
         [](BenchSource& s) { s.intArray = std::vector<int32_t>{1, 3}; }},
        {SA, [](BenchSource& s) { s.stringArray = std::vector<CString>{"a"}; },
         [](BenchSource& s) { s.stringArray = std::vector<CString>{"a", ""}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        auto* changed = bench.Create(1058);
        TriggerRecorder* out = bench.Watch(changed, {0});
        BenchSource* source = bench.AddSource(c.type);
        c.first(*source);
        bench.Link(source, 0, changed, 0);
        source->Fire();
        EXPECT_EQ(out->arrivals.size(), 0u);
        c.second(*source);
        source->Fire();
        EXPECT_EQ(out->arrivals.size(), 1u);
        source->Fire();
        EXPECT_EQ(out->arrivals.size(), 1u);
    }
}

// The kept value survives a save and a load: the first trigger with the
// saved value is blocked.
TEST_F(AnyTypeChanged, KeptValueSurvivesSaveAndLoad) {
    auto* changed = bench.Create(1058);
    BenchSource* source = bench.AddSource(SA);
    source->stringArray = std::vector<CString>{"x", "yz"};
    bench.Link(source, 0, changed, 0);
    auto* loaded = bench.RoundTrip(changed, 156);
    EXPECT_EQ(PinTypes(loaded), (std::vector<int>{SA, SA}));
    TriggerRecorder* out = bench.Watch(loaded, {0});
    BenchSource* again = bench.Feed(loaded, 0, SA);
    again->stringArray = source->stringArray;
    again->Fire();
    EXPECT_TRUE(out->arrivals.empty());
    again->stringArray->push_back("w");
    again->Fire();
    EXPECT_EQ(out->arrivals.size(), 1u);
}

// Without a kept value (records older than 132) the first trigger passes,
// whatever the input holds.
TEST_F(AnyTypeChanged, OldRecordsPassTheFirstTrigger) {
    struct Case {
        short version;
        std::vector<uint8_t> record;
    };
    std::vector<uint8_t> oneType = {1};
    const std::vector<uint8_t> floatType = Int32s({F});
    oneType.insert(oneType.end(), floatType.begin(), floatType.end());
    const Case cases[] = {{120, {}}, {131, oneType}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        uint64_t bytesLeft = 1;
        auto* changed = bench.LoadData(1058, c.record, c.version, &bytesLeft);
        ASSERT_NE(changed, nullptr);
        EXPECT_EQ(bytesLeft, 0u);
        // Types are stored from 128 on; an older pin has the type its links
        // gave it when the schematic was made.
        if (c.version < 128) {
            changed->m_inputs[0]->SetType(F);
            changed->m_outputs[0]->SetType(F);
        }
        TriggerRecorder* out = bench.Watch(changed, {0});
        BenchSource* source = bench.Feed(changed, 0, F);
        source->Fire();
        EXPECT_EQ(out->arrivals.size(), 1u);
        source->Fire();
        EXPECT_EQ(out->arrivals.size(), 1u);
    }
}

// Pulls answer only for the output's type and a holder of its kind, from the
// kept value, never pulling the input.
TEST_F(AnyTypeChanged, PullsAnswerTheKeptValue) {
    auto* changed = bench.Create(1058);
    BenchSource* source = bench.AddSource(C);
    source->colour = 0x80112233;
    bench.Link(source, 0, changed, 0);
    source->ClearPulls();
    const uint32_t id = bench.NewTriggerId();
    const Gdiplus::ARGB* colour = changed->m_outputs[0]->GetColor(id, 0);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(*colour, 0x80112233u);
    EXPECT_NE(colour, &*source->colour);
    EXPECT_EQ(changed->R2L_GetFloat(id, 0), 0.0f);
    EXPECT_EQ(changed->R2L_GetColor(id, 1, 0), nullptr);
    EXPECT_EQ(changed->R2L_GetArea(id, 0), nullptr);
    EXPECT_EQ(source->GetPullCount(), 0);
}

// A retype from Float to Int sends nothing and keeps the Int value at once.
TEST_F(AnyTypeChanged, RetypeSendsNothing) {
    auto* changed = bench.Create(1058);
    TriggerRecorder* out = bench.Watch(changed, {0});
    BenchSource* floats = bench.AddSource(F);
    CLink* link = bench.Link(floats, 0, changed, 0);
    bench.Unlink(link);
    BenchSource* ints = bench.AddSource(I);
    ints->intValue = 9;
    bench.Link(ints, 0, changed, 0);
    EXPECT_EQ(PinTypes(changed), (std::vector<int>{I, I}));
    EXPECT_TRUE(out->arrivals.empty());
    EXPECT_EQ(bench.PullInt(changed, 0), 9);
    ints->Fire();
    EXPECT_TRUE(out->arrivals.empty());
}

}  // namespace
