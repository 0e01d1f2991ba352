// The two I/O component bases: their place in the module's unplug list and
// the polled base's ticks across unplug and replug.
#include <gtest/gtest.h>

#include <algorithm>

#include "catalogue/ConnectorTypes.h"
#include "components/bench/ComponentBench.h"
#include "components/hardware/InstIOComponentBase.h"
#include "core/ConnectorIn.h"
#include "core/InstCustom.h"

namespace {

// Counts its ticks and has one trigger input, because an unplug can only be seen to cut links if
// there is a link. The flag chooses between two kinds of component: one that takes its ticker back
// on replug and one that does nothing there.
class RecordingTicker : public CInstIOComponentTickerBase {
public:
    RecordingTicker(CSynth* engine, CInstCustom* parent, bool resubscribes)
        : CInstIOComponentTickerBase(0, engine, parent, 0, 0), m_resubscribes(resubscribes) {
        m_inputs.push_back(std::make_unique<CConnectorIn>(this, 0, 0, 0));
        m_inputs.back()->SetType(ConnectorType::Trigger);
    }
    void Tick() override { ++ticks; }
    // As a device component that takes its ticker back on replug.
    void OnReplug() override {
        if (m_resubscribes)
            CInstTicker10::OnReplug();
    }

    int ticks = 0;

private:
    bool m_resubscribes;
};

class RecordingEvents : public CInstIOComponentBase {
public:
    RecordingEvents(CSynth* engine, CInstCustom* parent) : CInstIOComponentBase(0, engine, parent, 0, 0) {
        m_inputs.push_back(std::make_unique<CConnectorIn>(this, 0, 0, 0));
        m_inputs.back()->SetType(ConnectorType::Trigger);
    }
};

// Counting instead of searching makes a double entry fail as well, for example when Replug adds a
// component that is already listed.
bool InUnplugList(CInstCustom& module, CInst* component) {
    return std::count(module.m_unplugList.begin(), module.m_unplugList.end(), component) == 1;
}

// Returns the difference, so ticks from earlier phases do not matter.
int TicksOver(ComponentBench& bench, RecordingTicker& ticker, int periods) {
    const int before = ticker.ticks;
    for (int i = 0; i < periods; ++i)
        bench.Advance(10);
    return ticker.ticks - before;
}

TEST(IOComponentBases, CutPolledComponentKeepsTickingAndReplugOnceATick) {
    for (bool resubscribes : {false, true}) {
        SCOPED_TRACE(resubscribes);
        ComponentBench bench;
        // Declared after the bench, so it is destroyed first, while the engine and the root module
        // it refers to still exist.
        RecordingTicker ticker(&bench.Engine(), &bench.Root(), resubscribes);
        BenchSource* source = bench.Feed(&ticker, 0, ConnectorType::Trigger);
        EXPECT_TRUE(InUnplugList(bench.Root(), &ticker));
        EXPECT_EQ(TicksOver(bench, ticker, 10), 10);
        ticker.Unplug();
        EXPECT_FALSE(InUnplugList(bench.Root(), &ticker));
        EXPECT_EQ(source->m_outputs[0]->GetLinkCount(), 0);
        // Unplug removes the list entry and the link but not the ticker, so ten periods still
        // bring ten ticks.
        EXPECT_EQ(TicksOver(bench, ticker, 10), 10);
        ticker.Replug();
        EXPECT_TRUE(InUnplugList(bench.Root(), &ticker));
        EXPECT_EQ(source->m_outputs[0]->GetLinkCount(), 1);
        // Ten again in both variants: if taking the ticker back added a second subscription, the
        // count would be 20.
        EXPECT_EQ(TicksOver(bench, ticker, 10), 10);
        // The source is linked to the ticker's input, so it is deleted while the ticker is still
        // alive.
        bench.Delete(source);
    }
}

TEST(IOComponentBases, EventComponentFollowsThePlugState) {
    ComponentBench bench;
    // Allocated by the test and not on the stack, so that its destruction can be timed and its
    // effect on the unplug list checked.
    auto* events = new RecordingEvents(&bench.Engine(), &bench.Root());
    BenchSource* source = bench.Feed(events, 0, ConnectorType::Trigger);
    EXPECT_TRUE(InUnplugList(bench.Root(), events));
    events->Unplug();
    EXPECT_FALSE(InUnplugList(bench.Root(), events));
    EXPECT_EQ(source->m_outputs[0]->GetLinkCount(), 0);
    events->Replug();
    EXPECT_TRUE(InUnplugList(bench.Root(), events));
    EXPECT_EQ(source->m_outputs[0]->GetLinkCount(), 1);
    bench.Delete(source);
    // Replug has put the component back into the list, so its destructor has to take it out again.
    delete events;
    EXPECT_TRUE(std::find(bench.Root().m_unplugList.begin(), bench.Root().m_unplugList.end(),
                          static_cast<CInst*>(events)) == bench.Root().m_unplugList.end());
}

}  // namespace
