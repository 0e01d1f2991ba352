// The selector as a stream switch on the main road: host inputs 0 and 1 as
// its items, its output into host output 0. A new index between blocks is
// heard from the next block on, bit for bit.
#include <gtest/gtest.h>

#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "components/system/InstSelector.h"
#include "core/ConnectorOut.h"
#include "core/Link.h"
#include "tests/stream/StreamRig.h"

namespace {

using streamtest::ExpectBits;
using streamtest::kLength;
using streamtest::Render;
using streamtest::Rig;
using streamtest::Signals;

// One Int output that answers what the test set.
class IndexSource : public CInst {
public:
    explicit IndexSource(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0) {
        m_outputs.push_back(std::make_unique<CConnectorOut>(this, 0, 2, 1));
        m_outputs[0]->SetType(ConnectorType::Int);
    }
    int32_t R2L_GetInt(uint32_t, int) override { return value; }
    int32_t value = 0;
};

void SelectorConnect(CInstCustom* module, CInst* from, int output, CInst* to, int input) {
    CLink* link = module->LinkInsts(from, to, output, input);
    ASSERT_NE(link, nullptr);
    link->m_source->NotifyLinksChanged();
    link->m_target->NotifyLinksChanged();
}

TEST(SelectorRoad, ANewIndexBetweenBlocksSwitchesTheHeardInput) {
    constexpr int k = 24000;
    Signals signals;
    Rig rig;
    rig.m_engine.AddHostAudioInput(0);
    rig.m_engine.AddHostAudioInput(1);
    rig.m_engine.AddHostAudioOutput(0);
    auto* index = new IndexSource(rig.Top());
    rig.Top()->GetContents().AddInst(index);
    auto* selector = static_cast<CInstSelector*>(CreateInstById(137, &rig.m_engine, rig.Top(), 10, 10));
    rig.Top()->GetContents().AddInst(selector);
    SelectorConnect(rig.Top(), index, 0, selector, 0);
    SelectorConnect(rig.Top(), rig.HostInput(), 0, selector, 1);
    SelectorConnect(rig.Top(), rig.HostInput(), 1, selector, 2);
    SelectorConnect(rig.Top(), selector, 0, rig.HostOutput(), 0);
    ASSERT_EQ(selector->GetItemType(), ConnectorType::Mono);
    rig.m_engine.RegenerateStreams(false);
    ASSERT_TRUE(rig.IsProgramReady());

    std::vector<float> out(kLength, -9.0f);
    Render(
        rig, signals, out, true, [](int) { return k; },
        [&](int) {
            index->value = 1;
            selector->L2R_TriggerId(selector->NewTriggerId(), 0);
        });
    EXPECT_EQ(selector->GetSelectedItem(), 1);
    ExpectBits(out, [&](int i) { return i < k ? signals.a[i] : signals.b[i]; });
}

}  // namespace
