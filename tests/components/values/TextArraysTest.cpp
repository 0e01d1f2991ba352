// The text array store, the element reader and the converters.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "components/values/InstTextArrays.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/components/values/TextListHelpers.h"

namespace {

using Pins = std::vector<int>;
constexpr int32_t kTextIntMax = 2147483647;
// Written as a subtraction because 2147483648 does not fit a 32-bit int, so the minus sign would
// apply to a wider type.
constexpr int32_t kIntMin = -2147483647 - 1;

class TextArrays : public ::testing::Test {
protected:
    // A store with sources on its value and index inputs and a recorder on
    // its three outputs.
    struct Store {
        CInstStringArray* store;
        BenchSource* value;
        BenchSource* index;
        TriggerRecorder* outputs;

        // Copies the contents into plain strings, so that they can be compared with the literals
        // in the tests.
        Strings Items() const { return ToStrings(store->GetItems()); }
    };

    // With items, the store is filled through its load input, and that link stays: a later kLoad
    // reads the same array again. Without items the load input stays unlinked, which the clearing
    // test needs.
    Store MakeStore(const Strings& items = {}) {
        auto* store = bench.Create<CInstStringArray>(338);
        Store s{store, bench.Feed(store, 0, ConnectorType::String), bench.Feed(store, 1, ConnectorType::Int),
                bench.Watch(store, {0, 1, 2})};
        if (!items.empty()) {
            BenchSource* array = bench.AddSource(ConnectorType::StringArray);
            array->stringArray = ToTexts(items);
            bench.Link(array, 0, store, 4);
            // Linking the array has already made the store load and send; dropping those arrivals
            // leaves the recorder with what the test itself causes.
            s.outputs->Clear();
        }
        return s;
    }

    // Fires a store input that is not linked, as its own trigger would arrive.
    void Fire(CInst* component, int input) { component->L2R_TriggerId(bench.NewTriggerId(), input); }

    // The value and index must be set before the trigger, because the action reads them when it
    // fires. The recorder is cleared just before, so afterwards it holds the arrivals of this one
    // action.
    void Act(Store& s, int input, const char* value, int32_t index) {
        s.value->stringValue = value;
        s.index->intValue = index;
        s.outputs->Clear();
        Fire(s.store, input);
    }

    // The framework builds a new fixture for each test, so components and the trigger id mode do
    // not carry over from one test to the next.
    ComponentBench bench;
};

// These are the input pins of the store that act when triggered; pins 0 and 1 supply value and
// index. MakeStore links its array to pin 4, the same pin as kLoad.
constexpr int kSet = 2;
constexpr int kClear = 3;
constexpr int kLoad = 4;
constexpr int kInsert = 5;
constexpr int kRemove = 6;

// Setting at 2 in an empty store pads it to three items, so the count on output 2 changes and is
// sent; setting at 0 afterwards keeps three items and sends only 0 and 1. A rejected index sends
// nothing and changes nothing.
TEST_F(TextArrays, StoreActionsAndTheOutputsTheySend) {
    struct Step {
        int input;
        const char* value;
        int32_t index;
        // The whole contents after the step, not just the item it touched.
        Strings items;
        // The outputs triggered by the step; an empty list means that the action was refused.
        Pins sent;
    };
    // One store, one step after the other.
    const Step steps[] = {
        {kSet, "c", 2, {"", "", "c"}, {0, 1, 2}},
        {kSet, "a", 0, {"a", "", "c"}, {0, 1}},
        {kSet, "z", -1, {"a", "", "c"}, {}},
        {kInsert, "x", 1, {"a", "x", "", "c"}, {0, 1, 2}},
        {kInsert, "y", -5, {"a", "x", "", "c"}, {}},
        {kInsert, "e", 4, {"a", "x", "", "c", "e"}, {0, 1, 2}},
        {kRemove, "", 5, {"a", "x", "", "c", "e"}, {}},
        {kRemove, "", -1, {"a", "x", "", "c", "e"}, {}},
        {kRemove, "", 0, {"x", "", "c", "e"}, {0, 1, 2}},
        {kSet, "\xE9", 3, {"x", "", "c", "\xE9"}, {0, 1}},
        {kClear, "", 0, {}, {0, 2}},
        {kClear, "", 0, {}, {0, 2}},
        {kRemove, "", 0, {}, {}},
        {kInsert, "i", 0, {"i"}, {0, 1, 2}},
    };
    // Rows build on the rows before them, so adding one changes what the later rows must expect.
    // With four items, inserting at 4 appends; the removal at 5 that follows is refused, because
    // five items end at index 4.
    Store s = MakeStore();
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "input " << step.input << " index " << step.index);
        Act(s, step.input, step.value, step.index);
        EXPECT_EQ(s.Items(), step.items);
        EXPECT_EQ(s.outputs->Pins(), step.sent);
    }
}

// Inserting inside the array shifts the rest, but past the end it pads first: index 5 with one
// item leaves 1 to 4 empty and gives six items.
TEST_F(TextArrays, InsertPastTheEndGrowsLikeSet) {
    Store two = MakeStore({"a", "b"});
    Act(two, kInsert, "x", 1);
    EXPECT_EQ(two.Items(), (Strings{"a", "x", "b"}));

    Store one = MakeStore({"a"});
    Act(one, kInsert, "x", 5);
    EXPECT_EQ(one.Items(), (Strings{"a", "", "", "", "", "x"}));
    EXPECT_EQ(one.outputs->Pins(), (Pins{0, 1, 2}));
}

TEST_F(TextArrays, StoreLoadsWhenLinkedAndClearsWithoutArray) {
    Store s = MakeStore();
    BenchSource* array = bench.AddSource(ConnectorType::StringArray);
    array->stringArray = ToTexts({"p", "q"});
    // Linking the value and index inputs sends nothing.
    bench.Link(bench.AddSource(ConnectorType::String), 0, s.store, 0);
    bench.Link(bench.AddSource(ConnectorType::Int), 0, s.store, 1);
    EXPECT_TRUE(s.outputs->arrivals.empty());
    // The link alone makes the store load, without a separate trigger.
    CLink* link = bench.Link(array, 0, s.store, kLoad);
    EXPECT_EQ(s.Items(), (Strings{"p", "q"}));
    EXPECT_EQ(s.outputs->Pins(), (Pins{0, 1, 2}));

    // The input linked to a source without an array clears.
    array->stringArray.reset();
    // Emptying through the load input sends all three outputs, whereas kClear sends only 0 and 2.
    s.outputs->Clear();
    Fire(s.store, kLoad);
    EXPECT_TRUE(s.Items().empty());
    EXPECT_EQ(s.outputs->Pins(), (Pins{0, 1, 2}));

    // Unlinked: clears too.
    array->stringArray = ToTexts({"p"});
    // Fills the store again, since it is empty after the step before; otherwise the check after
    // unlinking would pass without any clearing.
    Fire(s.store, kLoad);
    bench.Unlink(link);
    s.outputs->Clear();
    Fire(s.store, kLoad);
    EXPECT_TRUE(s.Items().empty());
    EXPECT_EQ(s.outputs->Pins(), (Pins{0, 1, 2}));
}

// Its own items linked back into the load input load as they are (the
// trigger that each load sends comes back around until the link stops it).
TEST_F(TextArrays, StoreLoadsItsOwnItems) {
    Store s = MakeStore();
    Act(s, kSet, "c", 2);
    Act(s, kSet, "a", 0);
    s.outputs->Clear();
    // The store now reads from the list it is about to replace. A load that emptied its items
    // before reading the source would end with none here.
    bench.Link(s.store, 0, s.store, kLoad);
    EXPECT_EQ(s.Items(), (Strings{"a", "", "c"}));
    // Checks that something was sent but not how often, as the number of rounds is no part of the
    // rule tested.
    EXPECT_FALSE(s.outputs->arrivals.empty());
}

TEST_F(TextArrays, StorePullsAndPassedOnIds) {
    Store s = MakeStore({"ab", "", "c\xE9"});
    const uint32_t pullId = bench.NewTriggerId();
    // Pulled as text, output 0 gives the items joined without a separator, so the empty middle
    // item leaves no trace.
    EXPECT_EQ(s.store->R2L_GetString(pullId, 0).Bytes(), "abc\xE9");
    EXPECT_EQ(s.store->R2L_GetInt(pullId, 2), 3);
    // An int pulled from output 0 is 0, not the count, which comes from output 2 alone.
    EXPECT_EQ(s.store->R2L_GetInt(pullId, 0), 0);
    // Compares addresses: the store hands out its own list rather than a copy, so a holder of the
    // pointer sees later changes.
    EXPECT_EQ(s.store->R2L_GetStringArray(pullId, 1), &s.store->GetItems());
    EXPECT_EQ(bench.PullInt(s.store, 2), 3);

    // Each sending action passes one id on all its outputs; the values are
    // pulled with fresh ids.
    for (const bool keep : {true, false}) {
        if (keep)
            bench.KeepTriggerIds();
        else
            bench.RenewTriggerIds();
        // The order matters. From three items with index 1, set keeps three, insert makes four,
        // remove returns to three, clear empties, and load fetches the three again through the
        // link from MakeStore. Each action thus has something to send, and the second round starts
        // like the first.
        for (const int input : {kSet, kInsert, kRemove, kClear, kLoad}) {
            SCOPED_TRACE(testing::Message() << "input " << input << " keep " << keep);
            s.value->ClearPulls();
            s.index->intValue = 1;
            s.outputs->Clear();
            const uint32_t id = bench.NewTriggerId();
            s.store->L2R_TriggerId(id, input);
            const std::vector<uint32_t> ids = s.outputs->Ids();
            // Stops the test here, because front() on an empty vector is undefined.
            ASSERT_FALSE(ids.empty());
            for (const uint32_t sent : ids)
                EXPECT_EQ(sent, ids.front());
            // Holds in both modes: the incoming id is passed on when ids are kept, and a different
            // one when they are renewed.
            EXPECT_EQ(ids.front() == id, keep);
            // Asks only about pulls made with the incoming id; pulls with other ids are allowed.
            EXPECT_EQ(s.value->GetPullCount(id), 0);
        }
    }
}

// Only input 2 makes the reader fetch an element. Triggers on 0 and 1 send nothing and leave the
// old element in place, even though the array and the index behind them have changed.
TEST_F(TextArrays, ElementReaderKeepsItsElementUntilTold) {
    auto* reader = bench.Create<CInstStringGetAt>(273);
    BenchSource* array = bench.Feed(reader, 0, ConnectorType::StringArray);
    BenchSource* index = bench.Feed(reader, 1, ConnectorType::Int);
    TriggerRecorder* outputs = bench.Watch(reader, {0, 1});
    array->stringArray = ToTexts({"a", "b", "c"});

    struct Step {
        int input;
        std::optional<Strings> array;
        int32_t index;
        std::string element;
        Pins sent;
    };
    // In the second and third rows the array is already x, y with index 0, yet the element stays
    // "b"; the fourth row triggers input 2 and gets "x". An index outside the array, or no array,
    // gives an empty text and still sends both outputs.
    const Step steps[] = {
        {2, Strings{"a", "b", "c"}, 1, "b", {0, 1}},
        {0, Strings{"x", "y"}, 0, "b", {}},
        {1, Strings{"x", "y"}, 0, "b", {}},
        {2, Strings{"x", "y"}, 0, "x", {0, 1}},
        {2, Strings{"x", "y"}, 2, "", {0, 1}},
        {2, Strings{"x", "y"}, -1, "", {0, 1}},
        {2, Strings{"x", "y"}, kIntMin, "", {0, 1}},
        {2, std::nullopt, 0, "", {0, 1}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "input " << step.input << " index " << step.index);
        // Reset first, so that a row without an array does not inherit the one from the row
        // before.
        array->stringArray.reset();
        if (step.array)
            array->stringArray = ToTexts(*step.array);
        index->intValue = step.index;
        outputs->Clear();
        const uint32_t id = bench.NewTriggerId();
        reader->L2R_TriggerId(id, step.input);
        EXPECT_EQ(bench.PullString(reader, 0).Bytes(), step.element);
        EXPECT_EQ(outputs->Pins(), step.sent);
        // Rows that send nothing have no ids to index.
        if (!outputs->arrivals.empty()) {
            EXPECT_EQ(outputs->Ids()[0], outputs->Ids()[1]);
        }
    }
    // A pull never pulls the inputs.
    array->ClearPulls();
    // The element comes from what the last trigger on input 2 stored, so the source must see no
    // pull at all.
    bench.PullString(reader, 0);
    EXPECT_EQ(array->GetPullCount(), 0);
}

TEST_F(TextArrays, Find) {
    struct Case {
        std::optional<Strings> items;
        std::string sought;
        bool caseSensitive;
        bool fromEnd;
        // Counted from the start also when the search runs from the end: "b" in a, b, b gives 1
        // forwards and 2 backwards. No match, an empty array and no array give -1.
        int32_t expected;
    };
    const Strings abb{"a", "b", "b"};
    const Case cases[] = {
        {abb, "B", true, false, -1},
        {abb, "B", false, false, 1},
        {abb, "B", false, true, 2},
        {abb, "B", true, true, -1},
        {abb, "b", true, false, 1},
        {abb, "b", true, true, 2},
        {abb, "a", true, true, 0},
        {abb, "", true, false, -1},
        {Strings{"x", "", "y", ""}, "", true, false, 1},
        {Strings{"x", "", "y", ""}, "", false, true, 3},
        {Strings{"ab", "a"}, "a", true, false, 1},
        {Strings{"a"}, "ab", false, false, -1},
        {Strings{}, "", true, false, -1},
        {std::nullopt, "a", false, false, -1},
        // Only ASCII letters fold; other bytes compare as they are.
        {Strings{"\xE9t\xE9", "\xC9T\xC9"}, "\xC9T\xC9", false, false, 1},
        {Strings{"\xE9t\xE9", "\xC9T\xC9"}, "\xE9T\xE9", false, false, 0},
        {Strings{std::string("a\0b", 3), "a"}, "a", true, false, 1},
        {Strings{std::string("a\0b", 3), "a"}, std::string("A\0B", 3), false, false, 0},
    };
    CInst* find = bench.Create(493);
    BenchSource* items = bench.Feed(find, 0, ConnectorType::StringArray);
    BenchSource* sought = bench.Feed(find, 1, ConnectorType::String);
    BenchSource* caseSensitive = bench.Feed(find, 2, ConnectorType::Boolean);
    BenchSource* fromEnd = bench.Feed(find, 3, ConnectorType::Boolean);
    for (const Case& c : cases) {
        items->stringArray.reset();
        if (c.items)
            items->stringArray = ToTexts(*c.items);
        // The view carries the length, so NUL bytes survive. Cut at the NUL, "A\0B" would become
        // "A" and match the item "a" at 1 instead of the expected 0.
        sought->stringValue = CString(std::string_view(c.sought));
        caseSensitive->boolValue = c.caseSensitive;
        fromEnd->boolValue = c.fromEnd;
        EXPECT_EQ(bench.PullInt(find, 0), c.expected)
            << '\'' << c.sought << "' case " << c.caseSensitive << " from end " << c.fromEnd;
    }
}

TEST_F(TextArrays, Split) {
    struct Case {
        int32_t index;
        // Holds the items before the index and tail the rest, with the index clamped to the array:
        // for three items, -2 acts as 0 and 7 as 3. The int extremes check that the clamping does
        // not overflow.
        Strings head;
        Strings tail;
    };
    const Case cases[] = {
        {1, {"a"}, {"b", "c"}},
        {0, {}, {"a", "b", "c"}},
        {7, {"a", "b", "c"}, {}},
        {3, {"a", "b", "c"}, {}},
        {2, {"a", "b"}, {"c"}},
        {-2, {}, {"a", "b", "c"}},
        {kTextIntMax, {"a", "b", "c"}, {}},
        {kIntMin, {}, {"a", "b", "c"}},
    };
    CInst* split = bench.Create(494);
    BenchSource* items = bench.Feed(split, 0, ConnectorType::StringArray);
    BenchSource* index = bench.Feed(split, 1, ConnectorType::Int);
    items->stringArray = ToTexts({"a", "b", "c"});
    for (const Case& c : cases) {
        index->intValue = c.index;
        EXPECT_EQ(ToStrings(bench.PullStringArray(split, 0)), c.head) << c.index;
        EXPECT_EQ(ToStrings(bench.PullStringArray(split, 1)), c.tail) << c.index;
    }
    items->stringArray.reset();
    // Without an array both outputs give null, which differs from the empty list that a clamped
    // index gives.
    EXPECT_EQ(bench.PullStringArray(split, 0), nullptr);
    EXPECT_EQ(bench.PullStringArray(split, 1), nullptr);

    // Triggers: one passed-on id, output 0 first.
    TriggerRecorder* outputs = bench.Watch(split, {0, 1});
    // Needed for the check below, which expects the incoming id itself on both outputs.
    bench.KeepTriggerIds();
    const uint32_t id = bench.NewTriggerId();
    split->L2R_TriggerId(id, 1);
    EXPECT_EQ(outputs->Pins(), (Pins{0, 1}));
    EXPECT_EQ(outputs->Ids(), (std::vector<uint32_t>{id, id}));
}

TEST_F(TextArrays, Joins) {
    struct Case {
        std::optional<Strings> items;
        std::string separator;
        // Expected from component 441, which takes no separator; separated is expected from 573.
        // Empty items still count for the separators, so three of them with "-" give "--", and a
        // single item gets none.
        std::string joined;
        std::string separated;
    };
    const Case cases[] = {
        {Strings{"a", "b", "c"}, ", ", "abc", "a, b, c"},
        {Strings{"a"}, ", ", "a", "a"},
        {Strings{}, ", ", "", ""},
        {std::nullopt, ", ", "", ""},
        {Strings{"", "", ""}, "-", "", "--"},
        {Strings{"a", "b"}, "", "ab", "ab"},
        {Strings{std::string("\0", 1), "\xE9"}, std::string("\0", 1), std::string("\0\xE9", 2),
         std::string("\0\0\xE9", 3)},
    };
    CInst* join = bench.Create(441);
    CInst* joinWith = bench.Create(573);
    // One source feeds both converters, so each row tests them on the same array.
    BenchSource* items = bench.AddSource(ConnectorType::StringArray);
    bench.Join(items, 0, join, 0);
    bench.Join(items, 0, joinWith, 0);
    BenchSource* separator = bench.Feed(joinWith, 1, ConnectorType::String);
    for (const Case& c : cases) {
        items->stringArray.reset();
        if (c.items)
            items->stringArray = ToTexts(*c.items);
        separator->stringValue = CString(std::string_view(c.separator));
        EXPECT_EQ(bench.PullString(join, 0).Bytes(), c.joined);
        EXPECT_EQ(bench.PullString(joinWith, 0).Bytes(), c.separated);
    }
}

// With a separator, white space around each piece is trimmed, and a blank text gives no items.
// Without one the text stays untrimmed, so " x " in chunks of 2 gives " x" and " ", and an empty
// text gives one empty item.
TEST_F(TextArrays, TextToArray) {
    struct Case {
        std::string text;
        std::string separator;
        // The longest piece allowed; zero or less means no cutting. It applies to each piece after
        // the separator split: "abcde,fg" with 2 gives ab, cd, e, fg, not a chunk across the
        // comma.
        int32_t chunk;
        Strings expected;
    };
    const Case cases[] = {
        {" a , b,, c ", ",", 0, {"a", "b", "", "c"}},
        {"abcde", "", 2, {"ab", "cd", "e"}},
        {"", "", 0, {""}},
        {"", ",", 0, {}},
        {" \t\r\n", ",", 3, {}},
        {" x ", "", 0, {" x "}},
        {" x ", "", 2, {" x", " "}},
        {"abc", "", -1, {"abc"}},
        {"abc", "", 3, {"abc"}},
        {"abc", "", kTextIntMax, {"abc"}},
        {"abc", "", kIntMin, {"abc"}},
        {"a,", ",", 0, {"a", ""}},
        {",a", ",", 0, {"", "a"}},
        {"abcde,fg", ",", 2, {"ab", "cd", "e", "fg"}},
        {"1ab2ab3", "ab", 0, {"1", "2", "3"}},
        // Line breaks are ordinary bytes.
        {"a\r\nb", ",", 0, {"a\r\nb"}},
        {"a \r\n b", "\r\n", 0, {"a", "b"}},
        {"\xE9\xE9x\xE9", "\xE9", 0, {"", "", "x", ""}},
    };
    CInst* cut = bench.Create(572);
    BenchSource* text = bench.Feed(cut, 0, ConnectorType::String);
    BenchSource* separator = bench.Feed(cut, 1, ConnectorType::String);
    BenchSource* chunk = bench.Feed(cut, 2, ConnectorType::Int);
    for (const Case& c : cases) {
        text->stringValue = CString(std::string_view(c.text));
        separator->stringValue = CString(std::string_view(c.separator));
        chunk->intValue = c.chunk;
        EXPECT_EQ(ToStrings(bench.PullStringArray(cut, 0)), c.expected)
            << '\'' << c.text << "' by '" << c.separator << "' chunk " << c.chunk;
    }

    CInst* bytes = bench.Create(438);
    BenchSource* bytesText = bench.Feed(bytes, 0, ConnectorType::String);
    // The explicit length 3 keeps the NUL, which must come out as an item of its own.
    bytesText->stringValue = CString(std::string_view("a\0\xE9", 3));
    EXPECT_EQ(ToStrings(bench.PullStringArray(bytes, 0)), (Strings{"a", std::string("\0", 1), "\xE9"}));
    bytesText->stringValue = "";
    // An empty text gives no items here, unlike component 572 without a separator.
    EXPECT_EQ(ToStrings(bench.PullStringArray(bytes, 0)), Strings{});
}

// Forwarding: on every arrival, or once per id.
TEST_F(TextArrays, ConvertersPassTriggersOn) {
    struct Case {
        int id;
        int input;
        // True where a second arrival of the same id is swallowed, even if it comes through
        // another input.
        bool once;
    };
    const Case cases[] = {
        {493, 3, false},
        {441, 0, false},
        {438, 0, false},
        {573, 1, true},
        {572, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // A new component for each row, with nothing linked to its inputs: forwarding must work
        // without sources.
        CInst* converter = bench.Create(c.id);
        TriggerRecorder* output = bench.Watch(converter, {0});
        const uint32_t id = bench.NewTriggerId();
        converter->L2R_TriggerId(id, c.input);
        // Sends the same id again, now through input 0: 573 and 572 must stay silent, while the
        // others forward it a second time.
        converter->L2R_TriggerId(id, 0);
        const std::vector<uint32_t> expected = c.once ? std::vector<uint32_t>{id} : std::vector<uint32_t>{id, id};
        EXPECT_EQ(output->Ids(), expected);
    }
}

}  // namespace
