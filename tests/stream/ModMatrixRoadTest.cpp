// Host inputs through the modulation matrix into the host outputs, rendered
// by the engine's block road, sample for sample.
#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "core/ConnectorOut.h"
#include "core/ConnectorIn.h"
#include "tests/stream/StreamRig.h"

namespace {

using streamtest::kLength;
using streamtest::Rig;
using streamtest::Signals;

// String source for the matrix's routing pin. It answers each pull with whatever text holds at
// that moment, so a test reroutes by assigning text and then triggering the matrix; the assignment
// alone announces nothing.
class RoutingText : public CInst {
public:
    explicit RoutingText(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0) {
        // The base is built without an output here, so this pin becomes output 0, the one both
        // tests link to matrix input 0.
        auto pin = std::make_unique<CConnectorOut>(this, 0, 0, 0);
        pin->SetType(ConnectorType::String);
        m_outputs.push_back(std::move(pin));
    }
    CString R2L_GetString(uint32_t, int) override { return text; }
    CString text;
};

constexpr int kMatrix = 541;

// Sources: in0, in1 and in0 again (source 2, which no route names).
TEST(ModMatrixRoad, SumsRoutedSourcesAndHearsARoutingChangeFromTheNextBlock) {
    Rig rig;
    Signals signals;
    rig.m_engine.AddHostAudioInput(0);
    rig.m_engine.AddHostAudioInput(1);
    for (int channel = 0; channel < 3; ++channel)
        rig.m_engine.AddHostAudioOutput(channel);
    CInst* matrix = rig.Create(kMatrix);
    auto* text = rig.Add(new RoutingText(rig.Top()));
    // Pairs of source and output: 0 to 0, 1 to 0 and 1 to 1. Output 0 therefore carries in0 + in1,
    // output 1 carries in1, and output 2 stays silent.
    text->text = "0,0,1,0,1,1";
    // As the editor links: the pin changes hear of it, and the spare grows.
    auto into = [&](CInst* from, int output, int input) {
        rig.Link(from, output, matrix, input);
        matrix->m_inputs[static_cast<std::size_t>(input)]->NotifyLinksChanged();
    };
    // Input 0 takes the routing text, so source n sits on input n + 1.
    into(text, 0, 0);
    into(rig.HostInput(), 0, 1);
    into(rig.HostInput(), 1, 2);
    into(rig.HostInput(), 0, 3);
    for (int output = 0; output < 3; ++output) {
        rig.Link(matrix, output, rig.HostOutput(), output);
        matrix->m_outputs[static_cast<std::size_t>(output)]->NotifyLinksChanged();
    }
    rig.m_engine.RegenerateStreams(false);
    ASSERT_TRUE(rig.IsProgramReady());

    // The -9 fill makes a frame the render leaves unwritten show up as a mismatch, even on output
    // 2, where zero is expected.
    std::vector<std::vector<float>> out(3, std::vector<float>(kLength, -9.0f));
    float* inputs[2] = {signals.a.data(), signals.b.data()};
    float* outputs[3] = {out[0].data(), out[1].data(), out[2].data()};
    constexpr int kSplit = 24000;
    rig.m_engine.Process(inputs, outputs, 0, kSplit, true);
    // The text has to change before the trigger, because the trigger is what makes the matrix look
    // again. The new text keeps one route, source 1 to output 0, so output 1 falls silent. The
    // streams are not regenerated: the running program must pick the change up.
    text->text = "1,0";
    matrix->L2R_TriggerId(matrix->NewTriggerId(), 0);
    rig.m_engine.Process(inputs, outputs, kSplit, kLength - kSplit, true);

    int wrong = 0;
    // The limit is tested per frame, after the three outputs have been compared, so a broken
    // render reports at most seven failures.
    for (int i = 0; i < kLength && wrong < 5; ++i) {
        const float want[3] = {i < kSplit ? signals.a[i] + signals.b[i] : signals.b[i],
                               i < kSplit ? signals.b[i] : 0.0f, 0.0f};
        for (int o = 0; o < 3; ++o) {
            // Comparing bits is stricter than comparing floats: -0.0 does not pass for 0.0.
            if (std::bit_cast<uint32_t>(out[o][i]) != std::bit_cast<uint32_t>(want[o])) {
                ADD_FAILURE() << "output " << o << " frame " << i << ": " << out[o][i] << " instead of " << want[o];
                ++wrong;
            }
        }
    }
}

// The same sums in double streams: a double :add widens each host input and
// narrows each output, so the matrix adds packed doubles.
TEST(ModMatrixRoad, DoubleStreamsSumInDoubles) {
    Rig rig;
    Signals signals;
    rig.m_engine.AddHostAudioInput(0);
    rig.m_engine.AddHostAudioInput(1);
    rig.m_engine.AddHostAudioOutput(0);
    rig.m_engine.AddHostAudioOutput(1);
    CInst* matrix = rig.Create(kMatrix);
    auto* text = rig.Add(new RoutingText(rig.Top()));
    text->text = "0,0,1,0,1,1";
    auto link = [&](CInst* from, int output, CInst* to, int input) {
        // Both ends are notified here, since the adders' pins as well as the matrix's must follow
        // the new links.
        rig.Link(from, output, to, input);
        from->m_outputs[static_cast<std::size_t>(output)]->NotifyLinksChanged();
        to->m_inputs[static_cast<std::size_t>(input)]->NotifyLinksChanged();
    };
    link(text, 0, matrix, 0);
    for (int source = 0; source < 2; ++source) {
        CInst* widen = rig.Create(522);
        link(rig.HostInput(), source, widen, 0);
        link(widen, 0, matrix, source + 1);
    }
    for (int output = 0; output < 2; ++output) {
        CInst* narrow = rig.Create(522);
        link(matrix, output, narrow, 0);
        link(narrow, 0, rig.HostOutput(), output);
    }
    // Nothing in the test sets the matrix's stream type, so it must have followed from the links
    // to the double adders.
    EXPECT_TRUE(IsConnectorTypeOfKind(matrix->m_outputs[0]->GetType(), ConnectorTypeKind::DoubleStream));
    rig.m_engine.RegenerateStreams(false);
    ASSERT_TRUE(rig.IsProgramReady());
    std::vector<std::vector<float>> out(2, std::vector<float>(kLength, -9.0f));
    float* inputs[2] = {signals.a.data(), signals.b.data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    rig.m_engine.Process(inputs, outputs, 0, kLength, true);
    int wrong = 0;
    for (int i = 0; i < kLength && wrong < 5; ++i) {
        // The sum is rounded once, on the way back to float. A plain b survives the trip through
        // double unchanged.
        const float want[2] = {static_cast<float>(static_cast<double>(signals.a[i]) + static_cast<double>(signals.b[i])),
                               signals.b[i]};
        for (int o = 0; o < 2; ++o) {
            if (std::bit_cast<uint32_t>(out[o][i]) != std::bit_cast<uint32_t>(want[o])) {
                ADD_FAILURE() << "output " << o << " frame " << i << ": " << out[o][i] << " instead of " << want[o];
                ++wrong;
            }
        }
    }
}

}  // namespace
