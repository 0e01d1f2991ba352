/*
 * Tests the queue that carries sync events from any posting thread to the handler of the component
 * that posted them. Posted events wait until the timer or an explicit DispatchSyncEvents delivers
 * them in the order they were appended. Events refer to their component through a counted handle,
 * so a component may be destroyed while some are still queued. Most tests record deliveries as
 * pairs of component and code, and the fixture checks afterwards that no handle is left over. The
 * last test covers the payload types without the queue.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/SyncEvent.h"
#include "platform/win/RunLoop.h"

namespace {

// Records what it receives; can post from inside its handler.
class RecordingSyncInst : public CSyncInst {
public:
    explicit RecordingSyncInst(std::vector<std::pair<RecordingSyncInst*, int32_t>>* log)
        : CSyncInst(0, nullptr, nullptr, 0, 0), m_log(log) {}

    void OnSyncEvent(SyncEvent* event) override {
        m_log->push_back({this, event->GetCode()});
        // Posts to itself during delivery, and the new event's code does not match kRepost, so
        // this happens once per trigger. Both codes are negative to stay apart from the codes
        // counted up from 0 in the tests.
        if (event->GetCode() == kRepost) PostSyncEvent(new SyncEventBool(true, kReposted));
    }

    static constexpr int32_t kRepost = -100;
    static constexpr int32_t kReposted = -101;

private:
    std::vector<std::pair<RecordingSyncInst*, int32_t>>* m_log;
};

class SyncEvents : public ::testing::Test {
protected:
    void TearDown() override {
        // Components are locals of the test body and are gone by now. Draining the queue releases
        // the references held by leftover events, after which the handle count must be back at its
        // starting value.
        DispatchSyncEvents();
        EXPECT_EQ(SyncOwnerHandle::LiveCount(), m_handlesBefore);
    }

    ManualMode m_manual;
    // Taken before the test body creates a component. Comparing with this baseline instead of zero
    // tolerates handles that exist elsewhere in the process.
    int32_t m_handlesBefore = SyncOwnerHandle::LiveCount();
    std::vector<std::pair<RecordingSyncInst*, int32_t>> m_log;
};

TEST_F(SyncEvents, TheTenMillisecondTimerDeliversOnTheGuiThread) {
    RecordingSyncInst component(&m_log);
    // The first argument is the payload and the second the code, so the log shows 1 and not 7.
    component.PostSyncEvent(new SyncEventInt(7, 1));
    m_manual.Advance(9);
    EXPECT_TRUE(m_log.empty());
    m_manual.Advance(1);
    ASSERT_EQ(m_log.size(), 1u);
    EXPECT_EQ(m_log[0].second, 1);
}

TEST_F(SyncEvents, AComponentDestroyedWithEventsQueuedGetsNoneAndItsHandleGoesWithTheLastEvent) {
    auto component = std::make_unique<RecordingSyncInst>(&m_log);
    // This raw pointer stays usable after the component is reset only because the queued events
    // still hold references. It must not be used after the dispatch below.
    SyncOwnerHandle* handle = component->GetOwnerHandle();
    for (int32_t code = 0; code < 3; ++code) component->PostSyncEvent(new SyncEventInt(code, code));
    // One reference for the component and one for each of the three events. Destroying the
    // component takes its own away and leaves 3.
    EXPECT_EQ(handle->GetReferenceCount(), 4);
    component.reset();
    EXPECT_EQ(handle->GetOwner(), nullptr);
    EXPECT_EQ(handle->GetReferenceCount(), 3);
    EXPECT_EQ(SyncOwnerHandle::LiveCount(), m_handlesBefore + 1);
    DispatchSyncEvents();
    EXPECT_TRUE(m_log.empty());
    EXPECT_EQ(SyncOwnerHandle::LiveCount(), m_handlesBefore);
    EXPECT_EQ(SyncEventQueue::Instance().Size(), 0u);
}

TEST_F(SyncEvents, AComponentDestroyedWithNothingQueuedFreesItsHandleAtOnce) {
    auto component = std::make_unique<RecordingSyncInst>(&m_log);
    // The handle already exists once the component is constructed, without a post or a call to
    // GetOwnerHandle.
    EXPECT_EQ(SyncOwnerHandle::LiveCount(), m_handlesBefore + 1);
    component.reset();
    EXPECT_EQ(SyncOwnerHandle::LiveCount(), m_handlesBefore);
}

TEST_F(SyncEvents, TwoPostingThreadsGiveOneGlobalOrderAndEachThreadKeepsItsOwn) {
    RecordingSyncInst first(&m_log), second(&m_log);
    constexpr int32_t kPerThread = 2000;
    std::mutex appended;
    std::vector<std::pair<RecordingSyncInst*, int32_t>> appendOrder;
    auto poster = [&](RecordingSyncInst* component) {
        for (int32_t code = 0; code < kPerThread; ++code) {
            // Appending happens inside PostSyncEvent; record the order under the
            // same lock so the expected order is known.
            std::lock_guard<std::mutex> lock(appended);
            component->PostSyncEvent(new SyncEventInt(code, code));
            appendOrder.push_back({component, code});
        }
    };
    std::thread a(poster, &first), b(poster, &second);
    a.join();
    b.join();
    // Delivery starts after both threads have joined, so the handlers append to the unlocked log
    // from this thread alone. One comparison of all 4000 entries covers the global order and the
    // order within each thread.
    DispatchSyncEvents();
    EXPECT_EQ(m_log, appendOrder);
}

TEST_F(SyncEvents, AHandlerPostingFromTheGuiThreadGetsItsEventInTheSamePassAfterTheQueuedOnes) {
    RecordingSyncInst component(&m_log);
    component.PostSyncEvent(new SyncEventInt(0, RecordingSyncInst::kRepost));
    component.PostSyncEvent(new SyncEventInt(0, 2));
    DispatchSyncEvents();
    std::vector<int32_t> codes;
    for (auto& entry : m_log) codes.push_back(entry.second);
    // The queue starts as kRepost, 2. Handling kRepost appends kReposted behind the 2, and the
    // same dispatch goes on until that one is delivered as well.
    EXPECT_EQ(codes, (std::vector<int32_t>{RecordingSyncInst::kRepost, 2, RecordingSyncInst::kReposted}));
}

TEST_F(SyncEvents, APosterDoesNotWaitForAHandler) {
    // The handler posts from another thread and waits for it: with the queue
    // locked during delivery this would never finish.
    class WaitingInst : public CSyncInst {
    public:
        WaitingInst() : CSyncInst(0, nullptr, nullptr, 0, 0) {}
        void OnSyncEvent(SyncEvent* event) override {
            ++received;
            // The event posted by the worker has code 2 and stops here; without this check each
            // delivery would post another event and the dispatch would not end.
            if (event->GetCode() != 1) return;
            std::thread worker([this] { PostSyncEvent(new SyncEventBool(false, 2)); });
            worker.join();
        }
        int received = 0;
    } component;
    component.PostSyncEvent(new SyncEventBool(true, 1));
    DispatchSyncEvents();
    // One call for the event posted outside and one for the worker's, both within a single
    // dispatch.
    EXPECT_EQ(component.received, 2);
}

TEST(SyncEventPayloads, EachAccessorAnswersOnlyForItsOwnKind) {
    SyncEventBool boolean(true, 1);
    EXPECT_EQ(boolean.AsString(), nullptr);
    EXPECT_EQ(boolean.AsInt(), nullptr);
    ASSERT_NE(boolean.AsBool(), nullptr);
    EXPECT_TRUE(*boolean.AsBool());

    SyncEventFloat number(2.5f, 2);
    ASSERT_NE(number.AsFloat(), nullptr);
    EXPECT_EQ(*number.AsFloat(), 2.5f);
    EXPECT_EQ(number.AsBool(), nullptr);

    auto record = std::make_unique<int64_t>(5);
    // An address travels as the integer payload, so that payload has to be as wide as a pointer.
    // The static_assert below checks this at compile time.
    SyncEventInt address(reinterpret_cast<intptr_t>(record.get()), 4);
    ASSERT_NE(address.AsInt(), nullptr);
    EXPECT_EQ(reinterpret_cast<int64_t*>(*address.AsInt()), record.get());
    static_assert(sizeof(*address.AsInt()) == sizeof(void*));

    CString text("before");
    SyncEventString copy(text, 3);
    // Changed after the event was built: the event must hold the text as it was at construction.
    text = "after";
    ASSERT_NE(copy.AsString(), nullptr);
    EXPECT_STREQ(copy.AsString()->GetString(), "before");

    uint8_t bytes[80];
    // The values rise by 3 up to 79 * 3 = 237, which still fits a byte, so the last element checks
    // that the full 80 bytes arrived.
    for (int i = 0; i < 80; ++i) bytes[i] = static_cast<uint8_t>(i * 3);
    SyncEventSpatial spatial(bytes, 5);
    // Overwriting the source shows that the event has its own copy, whose first byte is still 0.
    bytes[0] = 255;
    ASSERT_NE(spatial.AsSpatial(), nullptr);
    EXPECT_EQ((*spatial.AsSpatial())[0], 0);
    EXPECT_EQ((*spatial.AsSpatial())[79], 237);
    EXPECT_EQ(spatial.AsFloat(), nullptr);
}

}  // namespace
