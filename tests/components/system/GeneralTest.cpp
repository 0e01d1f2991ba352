// The general system components: engine moments, the selector, the trigger
// tools, the clock and the host's tempo and time signature.
#include <gtest/gtest.h>

#include <dirent.h>

#include <set>
#include <thread>

#include "base/StreamLock.h"
#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "components/system/InstAppEvents.h"
#include "components/system/InstClock.h"
#include "components/system/InstSelector.h"
#include "components/system/InstTriggerTools.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "engine/SyncEvent.h"
#include "platform/win/Diagnostics.h"
#include "tests/components/bench/ComponentBench.h"

namespace {

namespace CT = ConnectorType;

// Builds the byte form of stored integers: four bytes each, lowest byte first, so 3 gives 03 00 00
// 00. The cast to unsigned comes before the shift, so -1 gives FF FF FF FF. The tests use the
// result both as expected save data and as input for a load.
std::vector<uint8_t> Int32s(std::initializer_list<int32_t> values) {
    std::vector<uint8_t> bytes;
    for (int32_t value : values)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
    return bytes;
}

// ---------------------------------------------------------------------------
// Engine moments

TEST(AboutToClose, TheWaitSwitchHoldsTheCloseUntilDoneArrives) {
    // Each row says how the component is wired, and held says whether it must still be closing
    // once PrepareClose has returned. Only a linked wait input that is true, with no answer, holds
    // the close.
    struct Case {
        const char* name;
        bool linkWait;
        bool answerAtOnce;
        bool held;
    };
    const Case cases[] = {
        {"wait input unlinked", false, false, false},
        {"answered from inside the trigger", true, true, false},
        {"never answered", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComponentBench bench;
        auto* closing = bench.Create<CInstAboutToClose>(1068);
        ASSERT_NE(closing, nullptr);
        if (c.linkWait)
            bench.Feed(closing, 0, CT::Boolean)->boolValue = true;
        TriggerRecorder* out = bench.Watch(closing, {0});
        BenchSource* done = bench.Feed(closing, 1, CT::Trigger);
        // The answer is fired from within the recorder's callback, so done reaches input 1 while
        // PrepareClose is still sending its trigger. The component has to accept it that early, or
        // the second row would stay held.
        if (c.answerAtOnce)
            out->onArrival = [done](uint32_t, int) { done->Fire(); };
        // The capture has to exist before PrepareClose, because the message counted below is
        // written during that call.
        DiagnosticsCapture capture;
        bench.Engine().PrepareClose();
        EXPECT_EQ(out->arrivals.size(), 1u);
        EXPECT_EQ(closing->IsStillClosing() != 0, c.held);
        int lines = 0;
        // Each record adds 0 or 1, so this counts records that contain the text. A held close must
        // be reported exactly once, the other rows not at all.
        for (const DiagnosticsRecord& record : capture.Records())
            lines += record.text.find("still closing") != std::string::npos;
        EXPECT_EQ(lines, c.held ? 1 : 0);
    }
}

// Goes through one wait by hand. The close is first left pending with input 1 unlinked, then done
// is linked, then fired, and the state is read after each step.
TEST(AboutToClose, LinkingDoneSendsNothingAndUnpluggedComponentsAreNotAsked) {
    ComponentBench bench;
    auto* closing = bench.Create<CInstAboutToClose>(1068);
    bench.Feed(closing, 0, CT::Boolean)->boolValue = true;
    bench.Engine().PrepareClose();
    ASSERT_TRUE(closing->IsStillClosing());
    BenchSource* done = bench.AddSource(CT::Trigger);
    bench.Link(done, 0, closing, 1);
    // Making the link must not count as an answer. Only the trigger sent by Fire below ends the
    // wait.
    EXPECT_TRUE(closing->IsStillClosing());
    done->Fire();
    EXPECT_FALSE(closing->IsStillClosing());

    // The recorder is attached after the first close, so it starts empty. Anything in it after the
    // second PrepareClose would have come from the unplugged component.
    TriggerRecorder* out = bench.Watch(closing, {0});
    closing->Unplug();
    bench.Engine().PrepareClose();
    EXPECT_TRUE(out->arrivals.empty());
    closing->Replug();
}

// Two announcements must give two triggers with different ids. A component that remembered having
// fired, or used its old id again, would fail here.
TEST(AfterLoad, FiresOncePerAnnouncement) {
    ComponentBench bench;
    auto* loaded = bench.Create<CInstAfterLoad>(258);
    TriggerRecorder* out = bench.Watch(loaded, {0});
    bench.Engine().NotifyAfterLoad();
    EXPECT_EQ(out->arrivals.size(), 1u);
    bench.Engine().NotifyAfterLoad();
    EXPECT_EQ(out->arrivals.size(), 2u);
    EXPECT_NE(out->arrivals[0].id, out->arrivals[1].id);
    EXPECT_FALSE(loaded->TriggerOnLink(0));
}

// Inside a module, the component counts its firings on a counter (326).
TEST(AfterDuplicate, FiresOnceForADuplicatedCopyAndNotOnLoad) {
    // The counter sits in the same module as the component, so duplicating the module copies both
    // along with their link. Each copy of the counter then shows how often its own neighbour
    // fired.
    ComponentBench bench;
    auto* module = bench.Create<CInstCustom>(1);
    ASSERT_NE(module, nullptr);
    CInst* fired = nullptr;
    CInst* counter = nullptr;
    // Made as a load makes them: only what asks for it is queued for OnInit.
    bench.Engine().m_collectInitList = 1;
    fired = CreateInstById(551, &bench.Engine(), module, 1, 1);
    counter = CreateInstById(326, &bench.Engine(), module, 10, 1);
    bench.Engine().m_collectInitList = 0;
    module->GetContents().AddInst(fired);
    module->GetContents().AddInst(counter);
    module->LinkInsts(fired, counter, 0, 0);
    bench.RunPendingInits();
    // Reading 0 here, after the pending inits have run, shows that the load path fires nothing. It
    // also makes the 1 read from the copy below attributable to the duplication.
    EXPECT_EQ(bench.PullInt(counter, 0), 0);

    auto* copy = static_cast<CInstCustom*>(module->Duplicate(&bench.Root()));
    ASSERT_NE(copy, nullptr);
    CInst* copiedCounter = copy->FindInstByTypeId(326);
    ASSERT_NE(copiedCounter, nullptr);
    EXPECT_EQ(bench.PullInt(copiedCounter, 0), 1);
    // The original counter is read again after duplicating, so a trigger sent by the original
    // component instead of its copy would be noticed.
    EXPECT_EQ(bench.PullInt(counter, 0), 0);
}

// SetHostOffline only stores the state. The components hear of it when NotifyPlaybackInfoListeners
// runs, and both must pass the change on under the same trigger id.
TEST(OfflineMode, ComponentsShareOneTriggerIdPerChange) {
    ComponentBench bench;
    auto* first = bench.Create<CInstOfflineMode>(473);
    auto* second = bench.Create<CInstOfflineMode>(473);
    TriggerRecorder* a = bench.Watch(first, {0});
    TriggerRecorder* b = bench.Watch(second, {0});
    PlaybackInfo& info = bench.Engine().GetPlaybackInfo();
    info.SetHostOffline(true);
    bench.Engine().NotifyPlaybackInfoListeners();
    ASSERT_EQ(a->arrivals.size(), 1u);
    ASSERT_EQ(b->arrivals.size(), 1u);
    EXPECT_EQ(a->arrivals[0].id, b->arrivals[0].id);
    EXPECT_TRUE(bench.PullBoolean(first, 0));
    // This second notice carries no change of the offline state, so the count stays at 1.
    bench.Engine().NotifyPlaybackInfoListeners();
    EXPECT_EQ(a->arrivals.size(), 1u);

    // While unplugged, the second component must miss the change back to online. The first one
    // still gets it, so their counts part at 2 and 1.
    second->Unplug();
    info.SetHostOffline(false);
    bench.Engine().NotifyPlaybackInfoListeners();
    EXPECT_EQ(a->arrivals.size(), 2u);
    EXPECT_EQ(b->arrivals.size(), 1u);
    second->Replug();
}

// ---------------------------------------------------------------------------
// The selector

struct SelectorRig {
    ComponentBench bench;
    CInstSelector* selector = nullptr;
    BenchSource* index = nullptr;
    std::vector<BenchSource*> items;

    // Links the index to input 0 and item i to input i + 1. Three items carry 10, 20 and 30 and
    // fill inputs 1 to 3, which leaves input 4 as the spare. The tests below rely on this layout.
    explicit SelectorRig(int itemCount, int type = CT::Float) {
        selector = bench.Create<CInstSelector>(137);
        index = bench.AddSource(CT::Int);
        bench.Link(index, 0, selector, 0);
        for (int i = 0; i < itemCount; ++i) {
            items.push_back(bench.AddSource(type));
            items.back()->floatValue = 10.0f * static_cast<float>(i + 1);
            bench.Link(items.back(), 0, selector, i + 1);
        }
    }
};

// The items hold 1, 2 and 3, so the pulled value names the item that was chosen. Index 10 ends at
// item 2 and gives 3, index -1 ends at item 0 and gives 1, and an unlinked index also selects item
// 0.
TEST(Selector, TheIndexIsClampedToTheItems) {
    struct Case {
        bool linked;
        int32_t index;
        int selected;
    };
    const Case cases[] = {{false, 0, 0}, {true, 10, 2}, {true, -1, 0}, {true, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        ComponentBench bench;
        auto* selector = bench.Create<CInstSelector>(137);
        std::vector<BenchSource*> items;
        for (int i = 0; i < 3; ++i) {
            items.push_back(bench.AddSource(CT::Float));
            items.back()->floatValue = static_cast<float>(i + 1);
            bench.Link(items.back(), 0, selector, i + 1);
        }
        if (c.linked)
            bench.Feed(selector, 0, CT::Int)->intValue = c.index;
        // The index source has been given its value but has not fired. The pull has to arrive at
        // the right item without an index trigger.
        EXPECT_EQ(bench.PullFloat(selector, 0), static_cast<float>(c.selected + 1));
        EXPECT_EQ(selector->GetSelectedItem(), c.selected);
    }
}

TEST(Selector, OnlyTheSelectedItemPassesTriggers) {
    SelectorRig rig(3, CT::Trigger);
    // The value is changed after the rig has linked the index, and no trigger announces it. The
    // selector has to take 1 into account when the items fire.
    rig.index->intValue = 1;
    TriggerRecorder* out = rig.bench.Watch(rig.selector, {0});
    rig.items[0]->Fire();
    EXPECT_TRUE(out->arrivals.empty());
    // A trigger from the selected item passes through with its own id, unlike the one that follows
    // a change of index.
    const uint32_t id = rig.items[1]->Fire();
    ASSERT_EQ(out->arrivals.size(), 1u);
    EXPECT_EQ(out->arrivals[0].id, id);
    // A new index leaves with a fresh id; the same index sends nothing.
    rig.index->intValue = 2;
    const uint32_t indexId = rig.index->Fire();
    ASSERT_EQ(out->arrivals.size(), 2u);
    EXPECT_NE(out->arrivals[1].id, indexId);
    // The index still reads 2, so this trigger changes no selection and the count stays at 2.
    rig.index->Fire();
    EXPECT_EQ(out->arrivals.size(), 2u);
}

// The item type follows the links. The first link sets it for the items and the output, and
// removing the last link returns both to Template.
TEST(Selector, AdoptsTheFirstLinkedTypeAndFallsBackToTemplate) {
    ComponentBench bench;
    auto* selector = bench.Create<CInstSelector>(137);
    // An untouched selector has the index pin and one spare item pin. Linking the spare has to add
    // another one behind it, which is why three inputs are expected next.
    ASSERT_EQ(selector->GetInputCount(), 2);
    BenchSource* item = bench.AddSource(CT::Float);
    CLink* link = bench.Link(item, 0, selector, 1);
    EXPECT_EQ(selector->GetItemType(), CT::Float);
    ASSERT_EQ(selector->GetInputCount(), 3);
    EXPECT_EQ(selector->m_inputs[1]->GetType(), CT::Float);
    // The new spare stays Template although the item type is now Float. It takes on a type only
    // when it becomes an item.
    EXPECT_EQ(selector->m_inputs[2]->GetType(), CT::Template);
    EXPECT_EQ(selector->m_outputs[0]->GetType(), CT::Float);
    bench.Unlink(link);
    EXPECT_EQ(selector->GetItemType(), CT::Template);
    EXPECT_EQ(selector->GetInputCount(), 2);
    EXPECT_EQ(selector->m_outputs[0]->GetType(), CT::Template);
}

TEST(Selector, SavesItsItemsAndLoadsThemBeforeTheLinks) {
    SelectorRig rig(3);
    // The stored count covers the items alone. Index pin and spare are left out, so a count of 3
    // comes back as 1 + 3 + 1 = 5 inputs after the round trip.
    EXPECT_EQ(rig.bench.SaveData(rig.selector), Int32s({3, CT::Float}));
    auto* loaded = rig.bench.RoundTrip(rig.selector, 156);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetInputCount(), 5);
    EXPECT_EQ(loaded->m_inputs[3]->GetType(), CT::Float);
    EXPECT_EQ(loaded->m_inputs[4]->GetType(), CT::Template);
    EXPECT_EQ(loaded->GetItemType(), CT::Float);
}

// With no items linked, the selection rests on the unlinked spare. Each kind of pull then has its
// own empty value: zero, an empty string and a null array.
TEST(Selector, APullAtTheSpareGivesTheEmptyValue) {
    ComponentBench bench;
    auto* selector = bench.Create<CInstSelector>(137);
    EXPECT_EQ(bench.PullFloat(selector, 0), 0.0f);
    EXPECT_EQ(bench.PullString(selector, 0), CString());
    EXPECT_EQ(bench.PullFloatArray(selector, 0), nullptr);
}

TEST(Selector, PooledPinsReturnInTheirOldOrder) {
    SelectorRig rig(3);
    // The raw pointers are kept for comparing identity. That works because unlinked pins go to the
    // selector's pool instead of being destroyed, so the same objects can return.
    std::vector<CConnectorIn*> before;
    for (auto& input : rig.selector->m_inputs)
        before.push_back(input.get());
    // Unlinking the last two items pools their pins; asking for item 2 again
    // brings the same pins back at the same places.
    std::vector<CLink*> links(rig.selector->m_inputs[3]->m_links.begin(), rig.selector->m_inputs[3]->m_links.end());
    // Five pins exist at first. Unlinking input 3 makes it the spare and pools pin 4, then
    // unlinking input 2 pools pin 3. Three inputs and two pooled pins remain.
    rig.bench.Unlink(links[0]);
    links.assign(rig.selector->m_inputs[2]->m_links.begin(), rig.selector->m_inputs[2]->m_links.end());
    rig.bench.Unlink(links[0]);
    EXPECT_EQ(rig.selector->GetInputCount(), 3);
    EXPECT_EQ(rig.selector->GetPool().size(), 2u);
    // Asking for input 3 must bring back pin 3 and, as the new spare, pin 4. Since pin 4 was
    // pooled first, handing pins out in the order they were pooled would swap the two.
    ASSERT_EQ(rig.selector->GetInputConnector(3), before[3]);
    ASSERT_EQ(rig.selector->GetInputCount(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(rig.selector->m_inputs[i].get(), before[i]) << i;
        // A pin also carries its own index, which has to agree with its place in m_inputs after
        // the return.
        EXPECT_EQ(rig.selector->m_inputs[i]->GetIndex(), i);
    }
}

// Pin indices run from 0 to 255, so 256 inputs are the most there can be. At that size no further
// spare is added, and a request for index 256 returns null without changing the count.
TEST(Selector, InputsGrowOnlyToTheLastLinkablePin) {
    ComponentBench bench;
    auto* selector = bench.Create<CInstSelector>(137);
    EXPECT_NE(selector->GetInputConnector(254), nullptr);
    EXPECT_NE(selector->GetInputConnector(255), nullptr);
    EXPECT_EQ(selector->GetInputCount(), 256);
    EXPECT_EQ(selector->GetInputConnector(256), nullptr);
    EXPECT_EQ(selector->GetInputCount(), 256);
}

// Stored counts no pin index can hold and unknown types end the load before
// any pin is made (the program runs under a 64 MB allocation cap).
TEST(Selector, RefusesCountsAndTypesNoSchematicHolds) {
    ComponentBench bench;
    // The first four rows have counts out of range and the last two have a fitting count with a
    // type that is refused. 255 is the closest miss: with index pin and spare it would need 257
    // inputs.
    const std::vector<uint8_t> bad[] = {
        Int32s({1000, CT::Float}),
        Int32s({-1, CT::Float}),
        Int32s({255, CT::Float}),
        Int32s({0x7FFFFFFF, CT::Float}),
        Int32s({1, 11}),
        Int32s({1, 99}),
    };
    for (const auto& bytes : bad)
        EXPECT_THROW(bench.LoadData(137, bytes, 156), SchematicLoadError);
    // 254 is the largest count that fits, as 1 + 254 + 1 = 256. The same bench is used after the
    // refused loads, so they must leave it fit for another load.
    auto* widest = bench.LoadData<CInstSelector>(137, Int32s({254, CT::Float}), 156);
    ASSERT_NE(widest, nullptr);
    EXPECT_EQ(widest->GetInputCount(), 256);
}

// A component that reports whether the stream lock is free to another thread
// at the moment an offset notice reaches it.
class OffsetWatcher : public CInst {
public:
    // Has a single Mono input, so the selector's stream output can be joined to it and pass its
    // offset notices on.
    explicit OffsetWatcher(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0) {
        m_inputs.push_back(std::make_unique<CConnectorIn>(this, 0, 0, 0));
        m_inputs[0]->SetType(CT::Mono);
    }
    void L2R_OffsetChange(uint32_t, CInst*, int) override {
        ++notices;
        // The try is made on another thread because the notified thread may hold the lock itself,
        // and a try from there would not tell whether others are shut out. The lock, if obtained,
        // is released on the thread that took it.
        std::thread other([this] {
            if (TryLockStreamMutex()) {
                lockFreeElsewhere = true;
                UnlockStreamMutex();
            }
        });
        // Joining inside the notice makes the try happen while the sender is still in its call,
        // and lets the test read the flag afterwards without a race.
        other.join();
    }
    int notices = 0;
    // Is set to true and not reset, so a single notice sent without the lock is enough to fail the
    // test, however many follow.
    bool lockFreeElsewhere = false;
};

TEST(Selector, AStreamSwitchSendsItsOffsetNoticeUnderTheStreamLock) {
    ComponentBench bench;
    auto* selector = bench.LoadData<CInstSelector>(137, Int32s({2, CT::Mono}), 156);
    ASSERT_NE(selector, nullptr);
    // Two stored items, the index pin and the spare make 4.
    ASSERT_EQ(selector->GetInputCount(), 4);
    BenchSource* index = bench.Feed(selector, 0, CT::Int);
    // The watcher is created with new and then handed to the root's contents. The test does not
    // delete it.
    auto* watcher = new OffsetWatcher(&bench.Root());
    bench.Root().GetContents().AddInst(watcher);
    bench.Join(selector, 0, watcher, 0);
    // After a layout pass the selector is a stream switch.
    int cursor = 0;
    selector->R2L_AllocateOffsets(bench.NewTriggerId(), cursor, 0);
    // Moving from item 0 to item 1 is a real change of stream. An index that left the selection as
    // it was would give no reason for a notice.
    index->intValue = 1;
    index->Fire();
    EXPECT_EQ(selector->GetSelectedItem(), 1);
    EXPECT_GE(watcher->notices, 1);
    EXPECT_FALSE(watcher->lockFreeElsewhere);
}

// ---------------------------------------------------------------------------
// Trigger tools

TEST(TriggerDiv, PassesEveryDivisorthTrigger) {
    // With divisor 3, triggers 3 and 6 pass, while 7 and 8 begin a third round that is not
    // completed. Divisors of 0 and below act as 1 and let everything through.
    struct Case {
        int32_t divisor;
        std::vector<int> passed;  // 1-based arrivals of eight triggers that pass
    };
    const Case cases[] = {
        {3, {3, 6}},
        {1, {1, 2, 3, 4, 5, 6, 7, 8}},
        {0, {1, 2, 3, 4, 5, 6, 7, 8}},
        {-2, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.divisor);
        ComponentBench bench;
        auto* div = bench.CreateAsLoaded<CInstTriggerDiv>(231);
        bench.Feed(div, 1, CT::Int)->intValue = c.divisor;
        // The divisor is linked before the pending inits run and is not fired, so the component
        // has to pick it up there. The counted triggers start only after that.
        bench.RunPendingInits();
        BenchSource* count = bench.Feed(div, 0, CT::Trigger);
        TriggerRecorder* out = bench.Watch(div, {0});
        std::vector<uint32_t> expected;
        for (int i = 1; i <= 8; ++i) {
            // A passed trigger keeps its id, so the ids collected here can be compared with the
            // output directly, in number and in order.
            const uint32_t id = count->Fire();
            if (std::find(c.passed.begin(), c.passed.end(), i) != c.passed.end())
                expected.push_back(id);
        }
        EXPECT_EQ(out->Ids(), expected);
    }
}

TEST(TriggerDiv, ANewDivisorRestartsTheCountAndLinksReReadIt) {
    ComponentBench bench;
    auto* div = bench.Create<CInstTriggerDiv>(231);
    BenchSource* divisor = bench.AddSource(CT::Int);
    // The value is set before the link is made, so that linking finds 2 to read. No trigger is
    // sent for it.
    divisor->intValue = 2;
    bench.Link(divisor, 0, div, 1);
    EXPECT_EQ(div->GetDivisor(), 2);
    BenchSource* count = bench.AddSource(CT::Trigger);
    TriggerRecorder* out = bench.Watch(div, {0});
    // Linking the count input must neither send a trigger nor count as one, otherwise the next
    // Fire would already be the second of two.
    bench.Link(count, 0, div, 0);
    EXPECT_TRUE(out->arrivals.empty());
    count->Fire();
    divisor->intValue = 3;
    // One trigger of two has been counted when the divisor becomes 3. The count starts again at
    // zero, so the next two pass nothing and the third does. Had the old 1 been kept, the second
    // would have made three and passed too early.
    divisor->Fire();
    count->Fire();
    count->Fire();
    EXPECT_TRUE(out->arrivals.empty());
    count->Fire();
    EXPECT_EQ(out->arrivals.size(), 1u);
}

// On Linux /proc/self/task holds one entry per thread of the process, named by its number. Names
// starting with a dot are the directory's own entries and are skipped. The result is 0 if the
// directory cannot be opened.
int CountThreads() {
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks))
            count += entry->d_name[0] != '.';
        closedir(tasks);
    }
    return count;
}

TEST(TriggerThread, DefersTriggersToTheDrainWithoutStartingThreads) {
    ComponentBench bench;
    auto* thread = bench.Create<CInstTriggerThread>(262);
    BenchSource* in = bench.Feed(thread, 0, CT::Trigger);
    TriggerRecorder* out = bench.Watch(thread, {0});
    // Taken after the component exists and before the first trigger, so the comparison below
    // covers exactly the thousand firings.
    const int threads = CountThreads();
    std::set<uint32_t> incoming;
    for (int i = 0; i < 1000; ++i)
        incoming.insert(in->Fire());
    EXPECT_EQ(CountThreads(), threads);
    EXPECT_TRUE(out->arrivals.empty());
    // Moves the bench past two drain periods so that a drain is due, then dispatches. Until then
    // the triggers have to stay in the queue, as the empty recorder above shows.
    bench.Advance(SyncEventQueue::kDrainPeriod * 2);
    DispatchSyncEvents();
    ASSERT_EQ(out->arrivals.size(), 1000u);
    // All thousand triggers arrive one by one, none merged. Each leaves under a new id that
    // differs from the others and from every incoming one.
    const std::vector<uint32_t> ids = out->Ids();
    EXPECT_EQ(std::set<uint32_t>(ids.begin(), ids.end()).size(), 1000u);
    for (uint32_t id : ids)
        EXPECT_EQ(incoming.count(id), 0u);
}

TEST(TriggerThread, AComponentGoneBeforeTheDrainReceivesNothing) {
    ComponentBench bench;
    // The count of live handles is taken before the component is made, so the last check shows
    // that its handle is gone again once the queued event has been dispatched.
    const int32_t handles = SyncOwnerHandle::LiveCount();
    // Made with new instead of through the bench, because the test has to delete it between
    // queuing the trigger and the dispatch.
    auto* thread = new CInstTriggerThread(262, &bench.Engine(), &bench.Root(), 0, 0);
    thread->L2R_TriggerId(bench.NewTriggerId(), 0);
    delete thread;
    DispatchSyncEvents();
    EXPECT_EQ(SyncOwnerHandle::LiveCount(), handles);
}

// One free input stays at the end of the column. Linking it adds another, and unlinking moves the
// surplus pin to the spares.
TEST(TriggerToIndex, GrowsAndShrinksItsColumn) {
    ComponentBench bench;
    auto* column = bench.Create<CInstTriggerToIndex>(1085);
    ASSERT_EQ(column->GetInputCount(), 1);
    BenchSource* source = bench.AddSource(CT::Trigger);
    CLink* link = bench.Link(source, 0, column, 0);
    EXPECT_EQ(column->GetInputCount(), 2);
    EXPECT_EQ(column->m_inputs[1]->GetType(), CT::Trigger);
    bench.Unlink(link);
    EXPECT_EQ(column->GetInputCount(), 1);
    EXPECT_EQ(column->GetSpares().size(), 1u);
}

TEST(TriggerToIndex, ReportsTheInputThatFired) {
    ComponentBench bench;
    auto* column = bench.Create<CInstTriggerToIndex>(1085);
    // A new column has only input 0. Asking for input 5 creates the pins up to there, so that
    // input 4 exists when Feed links to it.
    column->GetInputConnector(5);
    BenchSource* source = bench.Feed(column, 4, CT::Trigger);
    TriggerRecorder* out = bench.Watch(column, {0});
    const uint32_t id = source->Fire();
    // The trigger goes on with its incoming id, and the value pulled afterwards is the zero-based
    // input number.
    EXPECT_EQ(out->Ids(), std::vector<uint32_t>{id});
    EXPECT_EQ(bench.PullInt(column, 0), 4);
}

TEST(TriggerToIndex, StoredCountsByVersion) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        short version;
        int inputs;
    };
    // This form has one byte and three integers, of which only the 6 is the count. The 9s around
    // it would lead to a different number of inputs if one of them were read instead.
    std::vector<uint8_t> v130 = {1};
    for (uint8_t b : Int32s({9, 6, 9}))
        v130.push_back(b);
    // The current form stores one less than the number of inputs, so 6 gives 7. The form below 128
    // stores one less again, so there 5 gives 7.
    const Case cases[] = {
        {"current", Int32s({6}), 156, 7},
        {"below 128 leaves out the free input", Int32s({5, 0, 0}), 120, 7},
        {"128 to 147 skip three fields", v130, 130, 7},
        {"none", Int32s({0}), 156, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComponentBench bench;
        // Starts at a value other than 0, so the check below proves that the load reported its
        // remaining bytes and had used them all.
        uint64_t left = 99;
        auto* column = bench.LoadData<CInstTriggerToIndex>(1085, c.bytes, c.version, &left);
        ASSERT_NE(column, nullptr);
        EXPECT_EQ(left, 0u);
        EXPECT_EQ(column->GetInputCount(), c.inputs);
        // Whatever version was read, saving writes the current form, a single integer without the
        // free input.
        EXPECT_EQ(bench.SaveData(column), Int32s({c.inputs - 1}));
    }
}

TEST(TriggerToIndex, RefusesCountsNoSchematicHolds) {
    ComponentBench bench;
    // The limits follow from what each version adds. At 120 two inputs are added, so 255 would
    // need 257 and -2 would leave none. At 156 one is added, so 256 and -1 fail likewise. Adding
    // to 0x7FFFFFFF would overflow a 32-bit integer.
    const std::pair<std::vector<uint8_t>, short> bad[] = {
        {Int32s({0x7FFFFFFF, 0, 0}), 120},
        {Int32s({255, 0, 0}), 120},
        {Int32s({-2, 0, 0}), 120},
        {Int32s({256}), 156},
        {Int32s({-1}), 156},
    };
    for (const auto& [bytes, version] : bad)
        EXPECT_THROW(bench.LoadData(1085, bytes, version), SchematicLoadError);
    // The largest count for this version: 254 + 2 = 256 inputs.
    EXPECT_EQ(bench.LoadData(1085, Int32s({254, 0, 0}), 120)->GetInputCount(), 256);
    auto* column = bench.Create<CInstTriggerToIndex>(1085);
    EXPECT_NE(column->GetInputConnector(255), nullptr);
    EXPECT_EQ(column->GetInputConnector(256), nullptr);
}

// ---------------------------------------------------------------------------
// Clock, tempo and time signature

SYSTEMTIME QuarterPastTen() {
    // No two fields have the same value, so outputs that were swapped would be noticed. wDayOfWeek
    // counts from Sunday as 0.
    SYSTEMTIME time;
    time.wYear = 2023;
    time.wMonth = 5;
    time.wDayOfWeek = 3;
    time.wDay = 17;
    time.wHour = 10;
    time.wMinute = 15;
    time.wSecond = 30;
    time.wMilliseconds = 250;
    return time;
}

TEST(SystemTime, ReadsTheClockOncePerTriggerId) {
    ComponentBench bench;
    bench.Clock().SetLocalTime(QuarterPastTen());
    auto* clock = bench.Create<CInstSystemTime>(484);
    BenchSource* in = bench.AddSource(CT::Trigger);
    // The same source is joined to the input twice, so one Fire arrives two times under one id.
    // The outputs must still trigger once each.
    bench.Join(in, 0, clock, 0);
    bench.Join(in, 0, clock, 0);
    TriggerRecorder* out = bench.Watch(clock, {0, 1, 2, 3, 4, 5, 6, 7});
    SYSTEMTIME later = QuarterPastTen();
    later.wHour = 11;
    // The clock moves on an hour after the component was created. Hour 11 in the expected values
    // shows that the time is read when the trigger arrives.
    bench.Clock().SetLocalTime(later);
    in->Fire();
    EXPECT_EQ(out->Pins(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    // In pin order: day of the week, day, month, year, hour, minute, second and milliseconds. This
    // differs from the field order of SYSTEMTIME.
    const int32_t expected[] = {3, 17, 5, 2023, 11, 15, 30, 250};
    for (int pin = 0; pin < 8; ++pin)
        EXPECT_EQ(bench.PullInt(clock, pin), expected[pin]) << pin;
}

TEST(SystemTime, AStoredTimeStaysUntilTheNextTrigger) {
    ComponentBench bench;
    bench.Clock().SetLocalTime(QuarterPastTen());
    auto* clock = bench.Create<CInstSystemTime>(484);
    const std::vector<uint8_t> saved = bench.SaveData(clock);
    SYSTEMTIME later = QuarterPastTen();
    later.wHour = 18;
    later.wMinute = 40;
    // The clock reads 18:40 when the data is loaded. The component must still answer 10:15, the
    // time held in its saved data.
    bench.Clock().SetLocalTime(later);
    auto* loaded = bench.LoadData<CInstSystemTime>(484, saved, 156);
    EXPECT_EQ(bench.PullInt(loaded, 4), 10);
    EXPECT_EQ(bench.PullInt(loaded, 5), 15);
    // A SYSTEMTIME is eight 16-bit fields, 16 bytes in all.
    EXPECT_EQ(saved.size(), 16u);
}

TEST(Tempo, TriggersOnlyWhenTheHostChangesIt) {
    ComponentBench bench;
    auto* tempo = bench.Create<CInstTempo>(474);
    TriggerRecorder* out = bench.Watch(tempo, {0});
    EXPECT_EQ(bench.PullFloat(tempo, 0), 120.0f);
    PlaybackInfo& info = bench.Engine().GetPlaybackInfo();
    // The host reports its tempo again in every block. Only the first report of 140 differs from
    // the initial 120, so four notices lead to one trigger.
    for (int block = 0; block < 4; ++block) {
        info.SetHostTempo(140.0);
        bench.Engine().NotifyPlaybackInfoListeners();
    }
    EXPECT_EQ(out->arrivals.size(), 1u);
    EXPECT_EQ(bench.PullFloat(tempo, 0), 140.0f);
}

TEST(TimeSignature, KeepsItsValuesWithoutAValidSignature) {
    ComponentBench bench;
    auto* signature = bench.Create<CInstTimeSignature>(495);
    TriggerRecorder* out = bench.Watch(signature, {0, 1});
    PlaybackInfo& info = bench.Engine().GetPlaybackInfo();
    // A change of tempo causes a notice while the host has not given a signature. The component
    // has to stay silent and keep 4 and 4.
    info.SetHostTempo(90.0);
    bench.Engine().NotifyPlaybackInfoListeners();
    EXPECT_TRUE(out->arrivals.empty());
    EXPECT_EQ(bench.PullFloat(signature, 0), 4.0f);
    EXPECT_EQ(bench.PullFloat(signature, 1), 4.0f);
    info.SetHostTimeSigNumerator(3.0);
    info.SetHostTimeSigDenominator(8.0);
    // Both values are set before the single notice, so the two outputs trigger in pin order under
    // a shared id.
    bench.Engine().NotifyPlaybackInfoListeners();
    EXPECT_EQ(out->Pins(), (std::vector<int>{0, 1}));
    EXPECT_EQ(out->arrivals[0].id, out->arrivals[1].id);
    EXPECT_EQ(bench.PullFloat(signature, 1), 8.0f);
}

TEST(HostValues, WithoutAnEngineTheInitialValuesAnswer) {
    ComponentBench bench;
    // These components have neither engine nor parent and live on the stack. They are asked
    // directly through R2L_Get calls, with 1 as the trigger id, and must answer without reaching
    // for an engine.
    CInstTempo tempo(474, nullptr, nullptr, 0, 0);
    CInstTimeSignature signature(495, nullptr, nullptr, 0, 0);
    EXPECT_EQ(tempo.R2L_GetFloat(1, 0), 120.0f);
    EXPECT_EQ(signature.R2L_GetFloat(1, 0), 4.0f);
    CInstOfflineMode offline(473, nullptr, nullptr, 0, 0);
    EXPECT_FALSE(offline.R2L_GetBoolean(1, 0));
}

}  // namespace
