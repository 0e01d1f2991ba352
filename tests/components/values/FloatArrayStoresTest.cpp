// The float array stores: the fixed-size element store, the editable list
// and the history.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "components/values/InstFloatArrayStores.h"
#include "tests/components/bench/ComponentBench.h"

namespace {

using Floats = std::vector<float>;

// Copies the block into a vector so that a test can compare it as a whole and keep it across a
// later resize.
Floats BlockOf(const CInstFloatArray& store) {
    return {store.GetBlock().begin(), store.GetBlock().end()};
}

class FloatArrayStore : public ::testing::Test {
protected:
    // Input 0 is the size, 1 the index and 2 the value. The store starts without a size, so a test
    // has to call Resize before a write can land.
    void SetUp() override {
        store = bench.Create<CInstFloatArray>(87);
        size = bench.Feed(store, 0, ConnectorType::Int);
        index = bench.Feed(store, 1, ConnectorType::Int);
        value = bench.Feed(store, 2, ConnectorType::Float);
        output = bench.Watch(store, {0});
    }

    // The source's value is set before it fires because the store pulls it while handling the
    // trigger.
    void Resize(int32_t count) {
        size->intValue = count;
        size->Fire();
    }
    // Two triggers in a fixed order: the index first, which also reads that element, then the
    // value, which writes to the index just stored. With an index inside the block the recorder
    // therefore sees two arrivals for one call.
    void Write(int32_t at, float x) {
        index->intValue = at;
        index->Fire();
        value->floatValue = x;
        value->Fire();
    }

    ComponentBench bench;
    CInstFloatArray* store = nullptr;
    BenchSource* size = nullptr;
    BenchSource* index = nullptr;
    BenchSource* value = nullptr;
    TriggerRecorder* output = nullptr;
};

TEST_F(FloatArrayStore, ReadsAndWritesInsideTheBlockOnly) {
    // Nothing before a size.
    Write(0, 5.0f);
    EXPECT_TRUE(output->arrivals.empty());
    // The write stops before it asks for the value, so an empty store causes no pull upstream.
    EXPECT_EQ(value->GetPullCount(), 0);

    // Setting the size fills the block with zeros and sends nothing; the output reports elements
    // and not the size.
    Resize(4);
    EXPECT_EQ(BlockOf(*store), Floats(4, 0.0f));
    EXPECT_TRUE(output->arrivals.empty());
    for (int32_t i = 0; i < 4; ++i)
        Write(i, 1.0f + static_cast<float>(i));
    EXPECT_EQ(BlockOf(*store), (Floats{1, 2, 3, 4}));

    struct Case {
        int32_t index;
        bool sends;
        float element;
    };
    // Index 7 of 4 leaves the element value and sends nothing; -3 reads element 0.
    const Case cases[] = {{2, true, 3.0f}, {7, false, 3.0f}, {-3, true, 1.0f}, {3, true, 4.0f}, {4, false, 4.0f}};
    // The cases build on one another: an index past the end keeps the element of the case before,
    // so 7 still answers the 3 read at index 2. Index 4 is the first one past the end of four
    // elements.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        output->Clear();
        index->intValue = c.index;
        const uint32_t id = index->Fire();
        EXPECT_EQ(bench.PullFloat(store, 0), c.element);
        // The store passes on the incoming id itself, without asking for a new one.
        const std::vector<uint32_t> expected = c.sends ? std::vector<uint32_t>{id} : std::vector<uint32_t>();
        EXPECT_EQ(output->Ids(), expected);
    }
    // The negative index became 0 and stays for writes: index -3, then a write.
    index->intValue = -3;
    index->Fire();
    value->floatValue = 9.0f;
    output->Clear();
    // The write lands in element 0, updates the element value and sends the id of the value
    // trigger.
    const uint32_t id = value->Fire();
    EXPECT_EQ(BlockOf(*store), (Floats{9, 2, 3, 4}));
    EXPECT_EQ(store->GetElementValue(), 9.0f);
    EXPECT_EQ(output->Ids(), std::vector<uint32_t>{id});
}

TEST_F(FloatArrayStore, ResizingKeepsThePrefixAndTheIndex) {
    Resize(8);
    for (int32_t i = 0; i < 8; ++i)
        Write(i, static_cast<float>(i + 1));
    Resize(4);
    EXPECT_EQ(BlockOf(*store), (Floats{1, 2, 3, 4}));
    // The last write of the loop left the index at 7, and shrinking does not clamp it. The range
    // check therefore has to happen at the time of use, since a stored index can lie past the
    // block.
    EXPECT_EQ(store->GetIndex(), 7);
    Resize(6);
    // Elements 4 and 5 held 5 and 6 before the shrink. Growing again has to give zeros, not the
    // old values.
    EXPECT_EQ(BlockOf(*store), (Floats{1, 2, 3, 4, 0, 0}));
    // A negative size counts as 0: no floats, reads and writes do nothing.
    Resize(-5);
    EXPECT_TRUE(BlockOf(*store).empty());
    output->Clear();
    Write(0, 1.0f);
    index->Fire();
    EXPECT_TRUE(output->arrivals.empty());
    // With no floats left, the saved data is four zero bytes.
    EXPECT_EQ(bench.SaveData(store), std::vector<uint8_t>(4, 0));
}

TEST_F(FloatArrayStore, IgnoresAHandledIdOnEveryInputAndLinksDoNotTrigger) {
    Resize(2);
    const uint32_t id = bench.NewTriggerId();
    index->intValue = 1;
    // The first use of the id is handled, as index 1 lies inside the two elements, and sends once.
    // After that the id counts as handled for the size and value inputs too, not just for the
    // index.
    index->FireWith(id);
    EXPECT_EQ(output->arrivals.size(), 1u);
    // Nine elements or a written 7 would show in the block if one of the repeated triggers got
    // through.
    size->intValue = 9;
    value->floatValue = 7.0f;
    for (BenchSource* source : {size, index, value})
        source->FireWith(id);
    EXPECT_EQ(output->arrivals.size(), 1u);
    EXPECT_EQ(BlockOf(*store), (Floats{0, 0}));

    // No input asks to be triggered when a link is made. The late source linked to the size input
    // offers 3, yet the block keeps its two elements.
    for (int pin = 0; pin < 3; ++pin)
        EXPECT_FALSE(store->TriggerOnLink(pin));
    BenchSource* late = bench.AddSource(ConnectorType::Int);
    late->intValue = 3;
    bench.Link(late, 0, store, 0);
    EXPECT_EQ(BlockOf(*store), (Floats{0, 0}));
}

class FloatList : public ::testing::Test {
protected:
    // Inputs 2, 3, 5 and 6 are set, clear, insert and delete. Input 4, which loads a whole array,
    // is left unlinked so that a test can trigger it both without and with a source.
    void SetUp() override {
        list = bench.Create<CInstFloatArray2>(350);
        value = bench.Feed(list, 0, ConnectorType::Float);
        index = bench.Feed(list, 1, ConnectorType::Int);
        for (int pin : {2, 3, 5, 6})
            triggers[pin] = bench.Feed(list, pin, ConnectorType::Trigger);
        outputs = bench.Watch(list, {0, 1, 2});
    }

    // Fires a trigger input after setting the value and index; returns the pins that sent.
    std::vector<int> Do(int pin, float x = 0.0f, int32_t at = 0) {
        value->floatValue = x;
        index->intValue = at;
        // Cleared after the inputs are set and just before firing, so the returned pins belong to
        // this one edit.
        outputs->Clear();
        triggers[pin]->Fire();
        return outputs->Pins();
    }

    ComponentBench bench;
    CInstFloatArray2* list = nullptr;
    BenchSource* value = nullptr;
    BenchSource* index = nullptr;
    // Indexed by pin number, hence seven slots. Slots 0, 1 and 4 stay null, so Do may be called
    // with pins 2, 3, 5 and 6 alone.
    BenchSource* triggers[7] = {};
    TriggerRecorder* outputs = nullptr;
};

// Output 2 carries the item count and sends when an edit changes it: replacing an item sends 0 and
// 1, while adding or deleting one sends 2 as well. Clearing sends 0 and 2, and a refused edit
// sends nothing.
TEST_F(FloatList, EditsSendTheirOutputs) {
    enum { kSet = 2,
           kClear = 3,
           kInsert = 5,
           kDelete = 6 };
    struct Step {
        int pin;
        float value;
        int32_t index;
        Floats items;
        std::vector<int> sent;
    };
    // The steps share one list, so their order matters. Set and insert pad a gap with zeros:
    // inserting 5 at index 4 of {9, 1, 2} puts a 0 at index 3 first. Delete does nothing at an
    // index equal to the count, as with 2 of {1, 2}.
    const Step steps[] = {
        {kSet, 7.0f, 5, {0, 0, 0, 0, 0, 7}, {0, 1, 2}},
        {kSet, 8.0f, 1, {0, 8, 0, 0, 0, 7}, {0, 1}},
        {kSet, 1.0f, -1, {0, 8, 0, 0, 0, 7}, {}},
        {kClear, 0.0f, 0, {}, {0, 2}},
        {kSet, 1.0f, 0, {1}, {0, 1, 2}},
        {kSet, 2.0f, 1, {1, 2}, {0, 1, 2}},
        {kDelete, 0.0f, 2, {1, 2}, {}},
        {kDelete, 0.0f, -1, {1, 2}, {}},
        {kInsert, 9.0f, 0, {9, 1, 2}, {0, 1, 2}},
        {kInsert, 5.0f, 4, {9, 1, 2, 0, 5}, {0, 1, 2}},
        {kInsert, 5.0f, -2, {9, 1, 2, 0, 5}, {}},
        {kDelete, 0.0f, 1, {9, 2, 0, 5}, {0, 1, 2}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "pin " << step.pin << " index " << step.index);
        EXPECT_EQ(Do(step.pin, step.value, step.index), step.sent);
        EXPECT_EQ(list->GetItems(), step.items);
        EXPECT_EQ(bench.PullInt(list, 2), static_cast<int32_t>(step.items.size()));
        // Output 0 holds an array, so asking it for an int answers 0.
        EXPECT_EQ(list->R2L_GetInt(bench.NewTriggerId(), 0), 0);
        EXPECT_EQ(*bench.PullFloatArray(list, 0), step.items);
    }
}

TEST_F(FloatList, LoadCopiesTheInputOrEmpties) {
    // Leaves {0, 0, 3} in the list, so that the emptying below has something to remove.
    Do(2, 3.0f, 2);
    // Unlinked: empties and sends all three.
    outputs->Clear();
    // The trigger is delivered to the component directly because input 4 has no source yet that
    // could fire.
    list->L2R_TriggerId(bench.NewTriggerId(), 4);
    EXPECT_TRUE(list->GetItems().empty());
    EXPECT_EQ(outputs->Pins(), (std::vector<int>{0, 1, 2}));

    BenchSource* source = bench.Feed(list, 4, ConnectorType::FloatArray);
    source->floatArray = Floats{4, 5};
    outputs->Clear();
    source->Fire();
    EXPECT_EQ(list->GetItems(), (Floats{4, 5}));
    EXPECT_EQ(outputs->Pins(), (std::vector<int>{0, 1, 2}));
    source->floatArray->push_back(6);
    EXPECT_EQ(list->GetItems(), (Floats{4, 5})) << "a copy, not the input's list";

    // Loading its own output keeps the list.
    CInstFloatArray2* own = bench.Create<CInstFloatArray2>(350);
    // Source and destination are now the same list, so a load that cleared the destination before
    // copying would lose the item.
    bench.Join(own, 0, own, 4);
    // With value and index unlinked, the set writes 0 at index 0 and gives the list its single
    // item.
    own->L2R_TriggerId(bench.NewTriggerId(), 2);
    own->L2R_TriggerId(bench.NewTriggerId(), 4);
    EXPECT_EQ(own->GetItems(), (Floats{0}));
}

// Output ids: the next id of the incoming one, the same on every output.
TEST_F(FloatList, SendsTheNextIdOnEveryOutput) {
    // In this mode the next id equals the incoming one, so the expected ids are known exactly.
    bench.KeepTriggerIds();
    value->floatValue = 1.0f;
    index->intValue = 3;
    const uint32_t kept = triggers[2]->Fire();
    EXPECT_EQ(outputs->Ids(), (std::vector<uint32_t>{kept, kept, kept}));
    bench.RenewTriggerIds();
    outputs->Clear();
    // Index 4 is one past the four items, so the list grows again and all three outputs send.
    index->intValue = 4;
    const uint32_t renewed = triggers[2]->Fire();
    ASSERT_EQ(outputs->arrivals.size(), 3u);
    EXPECT_NE(outputs->arrivals[0].id, renewed);
    // One new id is drawn for the edit and shared by the outputs. A separate id per output would
    // make a receiver linked to several of them treat one edit as several.
    EXPECT_EQ(outputs->Ids(), std::vector<uint32_t>(3, outputs->arrivals[0].id));
    // Pulls of the inputs use fresh ids, not the incoming one.
    EXPECT_EQ(index->GetPullCount(renewed), 0);
}

// Every item as "%f\r\n", whatever the process locale.
TEST_F(FloatList, TextIsOneLinePerItemInAnyLocale) {
    struct Case {
        Floats items;
        std::string text;
    };
    const Case cases[] = {
        {{}, ""},
        {{1.5f, 2.0f}, "1.500000\r\n2.000000\r\n"},
        {{-0.25f, 1e7f}, "-0.250000\r\n10000000.000000\r\n"},
    };
    // Run twice, before and after the change of locale, against the same expected text.
    auto check = [&] {
        for (const Case& c : cases) {
            // The list is shared by the cases, so it is cleared before the next one is filled in.
            Do(3);
            for (size_t i = 0; i < c.items.size(); ++i)
                Do(2, c.items[i], static_cast<int32_t>(i));
            EXPECT_EQ(std::string(list->R2L_GetString(bench.NewTriggerId(), 0).View()), c.text);
        }
    };
    check();
    const char* previous = std::getenv("LC_ALL");
    // A copy is kept because the pointer from getenv may no longer be valid once setenv changes
    // the variable.
    const std::string saved = previous ? previous : "";
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    // An empty name makes setlocale read the environment just set; it returns null when that
    // locale is not installed. German writes a decimal comma, so locale-dependent formatting would
    // give "1,500000".
    const bool german = std::setlocale(LC_ALL, "") != nullptr;
    check();
    // The locale and the variable are put back before the skip below, which leaves the function.
    // Otherwise later tests in this process would run with the German setting.
    std::setlocale(LC_ALL, "C");
    if (previous)
        setenv("LC_ALL", saved.c_str(), 1);
    else
        unsetenv("LC_ALL");
    if (!german)
        GTEST_SKIP() << "de_DE.UTF-8 is not generated here";
}

class FloatHistory : public ::testing::Test {
protected:
    void SetUp() override {
        history = bench.Create<CInstFloatArrayHistory>(449);
        length = bench.Feed(history, 0, ConnectorType::Int);
        value = bench.Feed(history, 1, ConnectorType::Float);
        add = bench.Feed(history, 2, ConnectorType::Trigger);
        oldestFirst = bench.Feed(history, 3, ConnectorType::Boolean);
        output = bench.Watch(history, {0});
    }

    void SetLength(int32_t count) {
        length->intValue = count;
        length->Fire();
    }
    void Add(float x) {
        value->floatValue = x;
        add->Fire();
    }
    // Sets the flag without firing it: the order is chosen when the output is pulled, so the same
    // history can be read both ways in turn.
    Floats Pull(bool oldest) {
        oldestFirst->boolValue = oldest;
        return *bench.PullFloatArray(history, 0);
    }

    ComponentBench bench;
    CInstFloatArrayHistory* history = nullptr;
    BenchSource* length = nullptr;
    BenchSource* value = nullptr;
    BenchSource* add = nullptr;
    BenchSource* oldestFirst = nullptr;
    TriggerRecorder* output = nullptr;
};

// Adding 4 to the full history {3, 2, 1} pushes out the 1. Growing pads at the old end, so the
// zeros come last with the newest first and lead when the oldest comes first. Shrinking to 1 keeps
// the newest value.
TEST_F(FloatHistory, KeepsTheNewestFirst) {
    SetLength(3);
    for (float x : {1.0f, 2.0f, 3.0f, 4.0f})
        Add(x);
    EXPECT_EQ(Pull(false), (Floats{4, 3, 2}));
    EXPECT_EQ(Pull(true), (Floats{2, 3, 4}));
    SetLength(5);
    EXPECT_EQ(Pull(false), (Floats{4, 3, 2, 0, 0}));
    EXPECT_EQ(Pull(true), (Floats{0, 0, 2, 3, 4}));
    SetLength(1);
    EXPECT_EQ(Pull(false), (Floats{4}));
    EXPECT_EQ(Pull(true), (Floats{4}));
    // A negative length counts as 0, as an unlinked one does.
    SetLength(-4);
    EXPECT_TRUE(Pull(false).empty());
    Add(9.0f);
    EXPECT_TRUE(Pull(true).empty());
}

// Growing sends the incoming id, shrinking and adding the next one, an
// unchanged length nothing.
TEST_F(FloatHistory, TriggerIds) {
    // Incoming and next ids must differ here, or the comparison below could not tell which of the
    // two was sent.
    bench.RenewTriggerIds();
    struct Step {
        BenchSource* source;
        int32_t length;
        bool incoming;
        bool sends;
    };
    // The steps run on one history: from 0 to 3 it grows, 3 again changes nothing, 2 shrinks it,
    // and the last step adds a value at that length.
    const Step steps[] = {
        {length, 3, true, true}, {length, 3, true, false}, {length, 2, false, true}, {add, 2, false, true}};
    for (const Step& step : steps) {
        output->Clear();
        length->intValue = step.length;
        const uint32_t id = step.source->Fire();
        ASSERT_EQ(output->arrivals.size(), step.sends ? 1u : 0u);
        if (step.sends) {
            EXPECT_EQ(output->arrivals[0].id == id, step.incoming);
        }
    }
    // Pulls use the incoming id.
    value->ClearPulls();
    const uint32_t id = add->Fire();
    EXPECT_EQ(value->GetPullCount(id), 1);
}

TEST_F(FloatHistory, ALoadedHistoryHasNoReversedCopyUntilTriggered) {
    SetLength(2);
    Add(1.0f);
    Add(2.0f);
    auto* loaded = bench.RoundTrip(history, 156);
    ASSERT_NE(loaded, nullptr);
    BenchSource* flag = bench.Feed(loaded, 3, ConnectorType::Boolean);
    flag->boolValue = true;
    // The reversed copy is empty after loading, while the stored order is available at once.
    EXPECT_TRUE(bench.PullFloatArray(loaded, 0)->empty());
    flag->boolValue = false;
    EXPECT_EQ(*bench.PullFloatArray(loaded, 0), (Floats{2, 1}));
    BenchSource* size = bench.Feed(loaded, 0, ConnectorType::Int);
    size->intValue = 2;
    // The length is already 2, yet the trigger rebuilds the reversed copy even though nothing
    // changes in size.
    size->Fire();
    flag->boolValue = true;
    EXPECT_EQ(*bench.PullFloatArray(loaded, 0), (Floats{1, 2}));
}

}  // namespace
