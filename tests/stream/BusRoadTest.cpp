// Streams through buses and the multiplexer on the engine's block road,
// sample for sample: members cross a bus (and a module border) in the
// generated program, and a selector change heard inside a block moves the
// stream from the frame of its event on.
#include <gtest/gtest.h>

#include <vector>

#include "components/generic/InstMultiplexer.h"
#include "core/Link.h"
#include "engine/TimedEvent.h"
#include "tests/stream/StreamRig.h"

namespace {

using streamtest::ExpectBits;
using streamtest::kLength;
using streamtest::NoteToFloat;
using streamtest::Render;
using streamtest::Rig;
using streamtest::Signals;
using streamtest::TextSource;

constexpr int kGroup = 134;
constexpr int kEnd = 200;
constexpr int kDoubleMath = 522;

// Links as the editor does: both pins hear of it.
void Connect(CInstCustom* module, CInst* from, int output, CInst* to, int input) {
    CLink* link = module->LinkInsts(from, to, output, input);
    ASSERT_NE(link, nullptr);
    link->m_source->NotifyLinksChanged();
    link->m_target->NotifyLinksChanged();
}

CInst* Make(Rig& rig, CInstCustom* module, int id) {
    CInst* component = CreateInstById(id, &rig.m_engine, module, 10, 10);
    module->GetContents().AddInst(component);
    return component;
}

CInst* Named(Rig& rig, CInstCustom* module, int id, const char* names) {
    CInst* component = Make(rig, module, id);
    auto* text = new TextSource(&rig.m_engine, module, names);
    module->GetContents().AddInst(text);
    Connect(module, text, 0, component, 0);
    return component;
}

struct Stereo {
    std::vector<float> left = std::vector<float>(kLength, -9.0f);
    std::vector<float> right = std::vector<float>(kLength, -9.0f);
    std::vector<float*> Channels() { return {left.data(), right.data()}; }
};

void AddHostChannels(Rig& rig) {
    rig.m_engine.AddHostAudioInput(0);
    rig.m_engine.AddHostAudioInput(1);
    rig.m_engine.AddHostAudioOutput(0);
    rig.m_engine.AddHostAudioOutput(1);
}

// An end 'r,l' takes the bus from output 0 of `bus` into the host outputs:
// the host inputs come out swapped.
void ExpectSwappedByAnEnd(Rig& rig, Signals& signals, CInst* bus) {
    CInst* end = Named(rig, rig.Top(), kEnd, "r,l");
    Connect(rig.Top(), bus, 0, end, 1);
    Connect(rig.Top(), end, 0, rig.HostOutput(), 0);
    Connect(rig.Top(), end, 1, rig.HostOutput(), 1);
    rig.m_engine.RegenerateStreams(false);
    ASSERT_TRUE(rig.IsProgramReady());
    Stereo out;
    Render(rig, signals, out.Channels(), true);
    ExpectBits(out.left, [&](int i) { return signals.b[i]; });
    ExpectBits(out.right, [&](int i) { return signals.a[i]; });
}

// Host inputs 0 and 1 into a group 'l,r', an end 'r,l' into the host outputs.
TEST(BusRoad, AnEndSwapsTheMembersOfAGroup) {
    Signals signals;
    Rig rig;
    AddHostChannels(rig);
    CInst* group = Named(rig, rig.Top(), kGroup, "l,r");
    Connect(rig.Top(), rig.HostInput(), 0, group, 1);
    Connect(rig.Top(), rig.HostInput(), 1, group, 2);
    ExpectSwappedByAnEnd(rig, signals, group);
}

// The group inside a module, fed through two input ports; its bus leaves
// through an output port to the end outside.
TEST(BusRoad, MembersCrossAModuleBorder) {
    Signals signals;
    Rig rig;
    AddHostChannels(rig);
    auto* module = static_cast<CInstCustom*>(rig.Create(1));
    CInst* group = Named(rig, module, kGroup, "l,r");
    CInst* left = Make(rig, module, 138);
    CInst* right = Make(rig, module, 138);
    right->m_y = 20;
    CInst* bus = Make(rig, module, 139);
    module->LinkInsts(left, group, 0, 1);
    module->LinkInsts(right, group, 0, 2);
    module->LinkInsts(group, bus, 0, 0);
    module->ArrangePorts();
    ASSERT_EQ(module->GetInputCount(), 2);
    ASSERT_EQ(module->GetOutputCount(), 1);
    bus->m_inputs[0]->NotifyLinksChanged();
    Connect(rig.Top(), rig.HostInput(), 0, module, 0);
    Connect(rig.Top(), rig.HostInput(), 1, module, 1);
    ExpectSwappedByAnEnd(rig, signals, module);
}

// A double member between two double primitives: the end copies both halves.
TEST(BusRoad, ADoubleMemberKeepsItsPrecision) {
    Signals signals;
    Rig rig;
    AddHostChannels(rig);
    CInst* sum = Make(rig, rig.Top(), kDoubleMath);
    Connect(rig.Top(), rig.HostInput(), 0, sum, 0);
    Connect(rig.Top(), rig.HostInput(), 1, sum, 1);
    CInst* group = Named(rig, rig.Top(), kGroup, "x,d");
    Connect(rig.Top(), sum, 0, group, 2);
    CInst* end = Named(rig, rig.Top(), kEnd, "d");
    Connect(rig.Top(), group, 0, end, 1);
    CInst* pass = Make(rig, rig.Top(), kDoubleMath);
    Connect(rig.Top(), end, 0, pass, 0);
    Connect(rig.Top(), pass, 0, rig.HostOutput(), 0);
    rig.m_engine.RegenerateStreams(false);
    ASSERT_TRUE(rig.IsProgramReady());
    ASSERT_TRUE(IsConnectorTypeOfKind(end->m_outputs[0]->GetType(), ConnectorTypeKind::DoubleStream))
        << end->m_outputs[0]->GetType();
    Stereo out;
    Render(rig, signals, out.Channels(), true);
    ExpectBits(out.left, [&](int i) {
        return static_cast<float>(static_cast<double>(signals.a[i]) + static_cast<double>(signals.b[i]));
    });
}

// A stream multiplexer between host input 0 and host outputs 0 and 1, its
// selector moved by a timed event at frame k inside a block.
TEST(MultiplexerRoad, ASelectionHeardInsideABlockMovesTheStreamFromItsFrame) {
    constexpr int k = 23456;
    Signals signals;
    Rig rig;
    AddHostChannels(rig);
    rig.m_engine.AddHostMidiInput(0);
    auto* midi = dynamic_cast<CInst*>(rig.m_engine.m_midiVstInput);
    ASSERT_NE(midi, nullptr);
    auto* selector = rig.Add(new NoteToFloat(&rig.m_engine, rig.Top()));
    selector->m_value = 0.0f;
    auto* mux = static_cast<CInstMultiplexer*>(Make(rig, rig.Top(), 149));
    Connect(rig.Top(), midi, 0, selector, 0);
    Connect(rig.Top(), selector, 0, mux, 0);
    Connect(rig.Top(), rig.HostInput(), 0, mux, 1);
    Connect(rig.Top(), mux, 0, rig.HostOutput(), 0);
    Connect(rig.Top(), mux, 1, rig.HostOutput(), 1);
    rig.m_engine.RegenerateStreams(false);
    ASSERT_TRUE(rig.IsProgramReady());
    ASSERT_EQ(mux->GetOutputCount(), 3);
    ASSERT_EQ(mux->GetSelectedOutput(), 0);

    auto* event = new CTimedEventMIDI(midi);
    event->m_message = MidiMessage(0x90, 0, 1, 100);
    event->m_targetPin = midi->m_outputs[0].get();
    // Half a frame early: the first frame whose time is not before it is k.
    event->m_time = rig.m_engine.GetCurrentTime() + (k - 0.5) / rig.m_engine.GetSampleRate();
    rig.m_engine.QueueTimedEvent(event);
    Stereo out;
    Render(rig, signals, out.Channels(), true);
    EXPECT_EQ(mux->GetSelectedOutput(), 1);
    ExpectBits(out.left, [&](int i) { return i < k ? signals.a[i] : 0.0f; });
    ExpectBits(out.right, [&](int i) { return i < k ? 0.0f : signals.a[i]; });
}

}  // namespace
