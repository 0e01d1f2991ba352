// jack-record: a small JACK client for the device tests.
//   jack-record --wait SECONDS              until a client can join the server
//   jack-record --wait-port PORT SECONDS    until the port exists
//   jack-record --record FILE --port PORT --seconds N
//                                           records N seconds of the port as
//                                           raw float32 samples; FILE.start
//                                           holds the first sample's frame time
//   jack-record --play-sine HZ --port PORT --seconds N
//                                           plays sin(2 pi HZ t / rate) at
//                                           every frame time t into the port
// Exits 0 on success, 1 on a timeout or failure; never starts a server.
#include <jack/jack.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Returns null when no server is running, because JackNoStartServer forbids launching one; the
// callers treat that as "not yet" or as failure. The status bits are dropped, and since no exact
// name is demanded, JACK may rename the client if another one already holds this name.
jack_client_t* Open(const char* name) {
    jack_status_t status{};
    return jack_client_open(name, JackNoStartServer, &status);
}

// Polls by really joining: a client that opens proves the server accepts clients, and it is closed
// at once so that nothing stays registered. The deadline is tested before each attempt, so zero or
// negative seconds return 1 without trying.
int Wait(double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        if (jack_client_t* client = Open("jack-record-wait")) {
            jack_client_close(client);
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::fprintf(stderr, "jack-record: no server after %g s\n", seconds);
    return 1;
}

int WaitPort(const char* port, double seconds) {
    // One client stays open for the whole wait, so a missing server fails at once here; run --wait
    // first if the server may still be starting.
    jack_client_t* client = Open("jack-record-port");
    if (client == nullptr) return 1;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    int result = 1;
    while (Clock::now() < end && result != 0) {
        if (jack_port_by_name(client, port) != nullptr)
            result = 0;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    jack_client_close(client);
    if (result != 0) std::fprintf(stderr, "jack-record: no port %s after %g s\n", port, seconds);
    return result;
}

// Shared between Record, which polls it, and Process, which fills it on JACK's thread. The
// vector's size is fixed before activation, so the callback never allocates; only the two atomics
// change hands while it runs.
struct Recording {
    jack_client_t* client = nullptr;
    jack_port_t* input = nullptr;
    std::vector<float> samples;
    std::atomic<size_t> filled{0};
    // Frame times are unsigned in JACK and widened here, so -1 can't be a real one and marks that
    // no block has arrived.
    std::atomic<int64_t> firstFrame{-1};
};

int Process(jack_nframes_t frames, void* argument) {
    auto* recording = static_cast<Recording*>(argument);
    if (recording->firstFrame.load() < 0) recording->firstFrame.store(jack_last_frame_time(recording->client));
    const auto* buffer = static_cast<const float*>(jack_port_get_buffer(recording->input, frames));
    const size_t at = recording->filled.load();
    // Clips the last block to the space left. For 2 s at 48000 Hz there are 96000 samples; with
    // blocks of 1024, 93 blocks give 95232 and the 94th copies only 768. Later callbacks copy
    // nothing.
    const size_t count = std::min<size_t>(frames, recording->samples.size() - at);
    std::memcpy(recording->samples.data() + at, buffer, count * sizeof(float));
    // Stored after the copy, so a reader that sees the new count also finds the samples below it
    // written.
    recording->filled.store(at + count);
    return 0;
}

int Record(const char* file, const char* port, double seconds) {
    jack_client_t* client = Open("jack-record");
    if (client == nullptr) return 1;
    Recording recording;
    recording.client = client;
    recording.samples.resize(static_cast<size_t>(seconds * jack_get_sample_rate(client)));
    recording.input = jack_port_register(client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    // JACK accepts a process callback only while the client is inactive, so this comes before
    // jack_activate; connecting ports, in turn, needs an active client. Blocks processed between
    // activation and connection are recorded as silence, and firstFrame belongs to the first of
    // them.
    jack_set_process_callback(client, Process, &recording);
    if (recording.input == nullptr || jack_activate(client) != 0 ||
        jack_connect(client, port, jack_port_name(recording.input)) != 0) {
        std::fprintf(stderr, "jack-record: cannot record %s\n", port);
        jack_client_close(client);
        return 1;
    }
    // Ten seconds of slack over the nominal length, so that a stalled server ends the wait instead
    // of hanging the test.
    const auto end = Clock::now() + std::chrono::duration<double>(seconds + 10.0);
    while (recording.filled.load() < recording.samples.size() && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Stops the callback before the samples are read and before the local Recording goes out of
    // scope.
    jack_deactivate(client);
    jack_client_close(client);
    FILE* out = std::fopen(file, "wb");
    if (out == nullptr) return 1;
    std::fwrite(recording.samples.data(), sizeof(float), recording.filled.load(), out);
    std::fclose(out);
    FILE* start = std::fopen((std::string(file) + ".start").c_str(), "w");
    if (start == nullptr) return 1;
    std::fprintf(start, "%lld\n", static_cast<long long>(recording.firstFrame.load()));
    std::fclose(start);
    // A recording cut short by the deadline still leaves both files, holding what arrived, but
    // reports failure.
    return recording.filled.load() == recording.samples.size() ? 0 : 1;
}

struct Sine {
    jack_client_t* client = nullptr;
    jack_port_t* output = nullptr;
    double hz = 0.0;
    double rate = 0.0;
};

// The sample at frame time t, from t alone, so that a recording can be
// checked against it frame for frame.
float SineAt(const Sine& sine, int64_t t) {
    // Reducing to one period before scaling keeps the argument of sin small, so precision does not
    // fade as t grows. For 1000 Hz at 48000, t = 12 gives 12000 / 48000 = 0.25 and a sample of 1;
    // t = 48 wraps to phase 0.
    const double phase = std::fmod(sine.hz * static_cast<double>(t), sine.rate) / sine.rate;
    return static_cast<float>(std::sin(2.0 * M_PI * phase));
}

int PlayProcess(jack_nframes_t frames, void* argument) {
    auto* sine = static_cast<Sine*>(argument);
    auto* buffer = static_cast<float*>(jack_port_get_buffer(sine->output, frames));
    // Frame time of the block's first sample, so the wave depends on the server's clock and not on
    // when this client started or whether it missed a block.
    const int64_t first = jack_last_frame_time(sine->client);
    for (jack_nframes_t i = 0; i < frames; ++i) buffer[i] = SineAt(*sine, first + i);
    return 0;
}

int PlaySine(double hz, const char* port, double seconds) {
    jack_client_t* client = Open("jack-play");
    if (client == nullptr) return 1;
    Sine sine{client, nullptr, hz, static_cast<double>(jack_get_sample_rate(client))};
    sine.output = jack_port_register(client, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(client, PlayProcess, &sine);
    if (sine.output == nullptr || jack_activate(client) != 0) {
        jack_client_close(client);
        return 1;
    }
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    // The port may come and go while its client reopens: connect whenever
    // the connection is missing.
    bool connected = false;
    while (Clock::now() < end) {
        // Succeeds overall if a connection was made at least once: the flag is never reset when
        // the port vanishes again.
        if (jack_port_connected(sine.output) == 0)
            connected |= jack_connect(client, jack_port_name(sine.output), port) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    jack_deactivate(client);
    jack_client_close(client);
    return connected ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // atof turns text that is not a number into 0, which makes the waits time out at once. A wrong
    // count or order of arguments falls through to the usage line and exit code 2.
    if (args.size() == 2 && args[0] == "--wait") return Wait(std::atof(args[1].c_str()));
    if (args.size() == 3 && args[0] == "--wait-port") return WaitPort(args[1].c_str(), std::atof(args[2].c_str()));
    if (args.size() == 6 && args[0] == "--record" && args[2] == "--port" && args[4] == "--seconds")
        return Record(args[1].c_str(), args[3].c_str(), std::atof(args[5].c_str()));
    if (args.size() == 6 && args[0] == "--play-sine" && args[2] == "--port" && args[4] == "--seconds")
        return PlaySine(std::atof(args[1].c_str()), args[3].c_str(), std::atof(args[5].c_str()));
    std::fprintf(stderr, "usage: jack-record --wait S | --wait-port PORT S | --record FILE --port PORT --seconds N\n");
    return 2;
}
