// Cost of one full read of a socket reaching its component: 262,144 bytes
// turned into a text (or into hex) on the watcher thread, posted as a worker
// event, and delivered by the drain.
#include <benchmark/benchmark.h>

#include <vector>

#include "components/system/SyncInstSocket.h"
#include "platform/win/RunLoop.h"

namespace {

class CountingOwner : public CSyncInst {
public:
    CountingOwner() : CSyncInst(0, nullptr, nullptr, 0, 0) {}
    void OnSyncEvent(SyncEvent* event) override { length += event->AsString()->GetLength(); }
    int64_t length = 0;
};

class ReadingSocket : public CSyncInstSocket {
public:
    void Deliver(const uint8_t* data, int count) { OnReceived(data, count); }
};

void ReceiveFullRead(benchmark::State& state) {
    ManualMode manual;
    CountingOwner owner;
    ReadingSocket socket;
    socket.SetOwner(&owner);
    socket.SetHexMode(state.range(0) != 0);
    std::vector<uint8_t> read(CSocketComm::kReadSize);
    for (size_t i = 0; i < read.size(); ++i)
        read[i] = static_cast<uint8_t>(i * 31);
    for (auto _ : state) {
        socket.Deliver(read.data(), static_cast<int>(read.size()));
        DispatchSyncEvents();
    }
    benchmark::DoNotOptimize(owner.length);
    state.SetBytesProcessed(state.iterations() * CSocketComm::kReadSize);
}

}  // namespace

BENCHMARK(ReceiveFullRead)->ArgName("hex")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
