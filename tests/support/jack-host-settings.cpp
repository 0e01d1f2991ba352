// jack-host-settings CASE: with a JACK server running as the default server,
// streams through an ASIO output with the first driver ("JACK") and prints
// what the host information components answer, one "name value" line each.
//   figures   the settings list's four driver buffer options
//   set-rate  asks for 44100: how often out 0 fired and the sample-rate
//             component was told, the engine's rate, what the component
//             reports, and whether the device still streams
// Exits 2 when the device does not stream.
#include <cstdio>
#include <cstring>

#include "catalogue/ConnectorTypes.h"
#include "components/system/InstHostSettings.h"
#include "engine/AudioDevices.h"
#include "engine/Synth.h"
#include "stream/InstStreamAsio.h"
#include "tests/components/bench/ComponentBench.h"

namespace {

constexpr int kAsioOutput = 160;
constexpr int kXSettings = 167;
constexpr int kSampleRate = 472;
constexpr int kSetSampleRate = 556;
constexpr int kJackDriver = 0;

void PrintFigures(ComponentBench& bench) {
    auto* settings = bench.Create<CInstXSettings>(kXSettings);
    for (int option = 2; option <= 5; ++option) {
        settings->ToggleOption(option);
        std::printf("%s %d %g\n", settings->GetOptions()[option].GetString(), bench.PullInt(settings, 0),
                    bench.PullFloat(settings, 0));
    }
}

void PrintRefusedRate(ComponentBench& bench) {
    CInst* reported = bench.Create(kSampleRate);
    CInst* set = bench.Create(kSetSampleRate);
    bench.Feed(set, 0, ConnectorType::Int)->intValue = 44100;
    TriggerRecorder* fired = bench.Watch(set, {0});
    TriggerRecorder* told = bench.Watch(reported, {0});
    set->L2R_TriggerId(bench.NewTriggerId(), 1);
    std::printf("fired %zu\n", fired->arrivals.size());
    std::printf("told %zu\n", told->arrivals.size());
    std::printf("engine %g\n", bench.Engine().GetSampleRate());
    std::printf("reported %g\n", bench.PullFloat(reported, 0));
    std::printf("streaming %s\n", AudioDeviceState.load() == kAudioDeviceAsio ? "yes" : "no");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || (std::strcmp(argv[1], "figures") != 0 && std::strcmp(argv[1], "set-rate") != 0)) {
        std::fprintf(stderr, "usage: jack-host-settings figures|set-rate\n");
        return 1;
    }
    int result = 0;
    {
        ComponentBench bench;
        CInstSampleRate::ForgetSharedRate();
        auto* output = bench.Create<CInstStreamAsioOut>(kAsioOutput);
        output->SelectOption(kJackDriver, true);
        if (AudioDeviceState.load() != kAudioDeviceAsio) {
            std::fprintf(stderr, "the JACK device does not stream\n");
            result = 2;
        } else if (std::strcmp(argv[1], "figures") == 0) {
            PrintFigures(bench);
        } else {
            PrintRefusedRate(bench);
        }
        StopAsio(bench.Engine(), true);
    }
    std::fflush(stdout);
    return result;
}
