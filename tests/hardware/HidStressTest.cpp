// The HID worker and the Emacsys reader against the GUI thread's ticks and
// sends, for ThreadSanitizer: 2,000 simulated ticks each.
#include <gtest/gtest.h>

#include <string>

#include "FakeHid.h"
#include "catalogue/ConnectorTypes.h"
#include "components/bench/ComponentBench.h"
#include "components/hardware/InstEmacsys.h"
#include "components/hardware/InstEmacsysGSM.h"
#include "components/hardware/InstHID.h"
#include "emacsys_model.h"

namespace {

// Enough ticks for the rarer steps below to repeat: `tick % 500 == 250` holds four times, at 250,
// 750, 1250 and 1750, and `tick % 400 == 0` five times.
constexpr int kTicks = 2000;

// Answers every written report with its payload, as a loop-back device does.
void Echo(void* context, int device, const unsigned char* report, size_t length) {
    // The context is the fake's own control object, handed over by setModel in the test below, so
    // the reply goes into the same fake that received the report.
    auto* control = static_cast<TkFakeHidControl*>(context);
    // The first byte is the report ID and is not part of an input payload. A report that holds
    // nothing but the ID is not answered.
    if (length > 1)
        control->queueInput(device, report + 1, length - 1);
}

// Two ways of sending compete with the worker: every third tick fires the send input, the others
// add to the queue. The echo answers each write, which ends the wait for a reply and keeps reports
// flowing both ways.
TEST(HidStress, WorkerAndTickerWithSendsFromTheGuiThread) {
    FakeHid fake;
    const int id = fake.Add(1, 1);
    fake->setModel(id, &Echo, &*fake);
    ComponentBench bench;
    auto* hid = bench.Create<CInstHID>(CInstHID::kPrimitiveId);
    BenchSource* open = bench.Feed(hid, 1, ConnectorType::Trigger);
    BenchSource* data = bench.Feed(hid, 3, ConnectorType::String);
    BenchSource* send = bench.Feed(hid, 4, ConnectorType::Trigger);
    // Only two outputs are watched, so the recorder numbers them 0 and 1. CountAt(1) further down
    // therefore means output 4, the received text.
    TriggerRecorder* outputs = bench.Watch(hid, {0, 4});
    hid->OnInit();
    open->Fire();
    ASSERT_TRUE(hid->IsDeviceOpen());
    for (int tick = 0; tick < kTicks; ++tick) {
        // The texts run from "10" to "99" and start over at tick 90, so each is two digits and
        // fills one payload byte.
        const std::string text = std::to_string(10 + tick % 90);
        if (tick % 3 == 0) {
            data->stringValue = CString(std::string_view(text));
            send->Fire();
        } else {
            hid->QueueSend(CString(std::string_view(text)));
        }
        if (tick % 500 == 250)
            hid->RemoveQueued(CString(std::string_view("5")));
        bench.Advance(10);
    }
    EXPECT_GT(outputs->CountAt(1), 0);
    EXPECT_GT(fake->writtenCount(id), 0u);
    fake->removeDevice(id);
    // The removal is noticed by the worker, but the component closes in its tick, so time has to
    // keep advancing during the wait.
    ASSERT_TRUE(WaitUntil([&] { return !hid->IsDeviceOpen(); }, 5000, [&] { bench.Advance(10); }));
}

TEST(HidStress, EmacsysReaderAndComponents) {
    FakeHid fake;
    EmacsysModel module(*fake);
    {
        // The lock guards state that the model shares with the reader side. The block releases it
        // before the connect below, which needs the model to answer.
        std::lock_guard lock(module.Lock());
        module.registered = true;
        module.message = std::string(90, 'm');
        module.sender = "+1";
        module.messageWaiting = true;
    }
    ComponentBench bench;
    auto* io = bench.Create<CInstEmacsys>(CInstEmacsys::kPrimitiveId);
    BenchSource* connect = bench.Feed(io, 0, ConnectorType::Trigger);
    BenchSource* digital = bench.Feed(io, 1, ConnectorType::Boolean);
    auto* gsm = bench.Create<CInstEmacsysGSM>(CInstEmacsysGSM::kPrimitiveId);
    bench.Link(io, 25, gsm, 0);
    BenchSource* number = bench.Feed(gsm, 1, ConnectorType::String);
    BenchSource* text = bench.Feed(gsm, 2, ConnectorType::String);
    BenchSource* queue = bench.Feed(gsm, 3, ConnectorType::Trigger);
    connect->Fire();
    ASSERT_TRUE(io->Link().IsConnected());
    number->stringValue = CString(std::string_view("+49"));
    for (int tick = 0; tick < kTicks; ++tick) {
        if (tick % 400 == 0) {
            // Texts of 70 equal letters, a new letter each time: tick 0 queues "a...", tick 400
            // "b...", up to "e..." at tick 1600.
            text->stringValue = CString(std::string(70, static_cast<char>('a' + tick / 400)));
            queue->Fire();
        }
        if (tick % 7 == 0) {
            digital->boolValue = !digital->boolValue;
            digital->Fire();
        }
        if (tick % 50 == 0) {
            std::lock_guard lock(module.Lock());
            // Tick 50 flips input 1, tick 800 comes round to input 0 again since 16 % 16 is 0. The
            // analog index wraps at 8, and the tick number itself serves as the new value.
            module.inputs[static_cast<size_t>(tick / 50 % 16)] ^= true;
            module.analogs[static_cast<size_t>(tick / 50 % 8)] = static_cast<uint16_t>(tick);
        }
        bench.Advance(10);
    }
    // The reader thread runs in real time: on a loaded machine the waiting
    // message may arrive after the last tick.
    EXPECT_TRUE(WaitUntil([&] { return !gsm->R2L_GetStringArray(0, 4)->empty(); }, 5000, [&] { bench.Advance(10); }));
    // The io component goes first, while the GSM component's input 0 is still linked to its output
    // 25, so the teardown also covers a source that disappears before its consumer.
    bench.Delete(io);
    bench.Delete(gsm);
}

}  // namespace
