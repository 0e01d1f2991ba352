// seq-peer --source NAME: a sequencer client "seq-peer" with one readable port
// NAME. It prints "ready" once the port exists, waits up to 20 s for a
// subscriber, then sends a note-on, a controller, a pitch bend and a
// 3000-byte system-exclusive message to its subscribers, and exits.
#include <alsa/asoundlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Asks for the entry at index 0 of the port's reader list: the query succeeds exactly when there
// is at least one subscriber. The query object is allocated by ALSA and must be freed on the way
// out.
bool HasSubscriber(snd_seq_t* seq, int client, int port) {
    snd_seq_query_subscribe_t* query = nullptr;
    snd_seq_query_subscribe_malloc(&query);
    snd_seq_addr_t root{static_cast<unsigned char>(client), static_cast<unsigned char>(port)};
    snd_seq_query_subscribe_set_root(query, &root);
    snd_seq_query_subscribe_set_type(query, SND_SEQ_QUERY_SUBS_READ);
    snd_seq_query_subscribe_set_index(query, 0);
    const bool found = snd_seq_query_port_subscribers(seq, query) == 0;
    snd_seq_query_subscribe_free(query);
    return found;
}

// Marks the event for all subscribers with no queue time, then writes it past the output buffer,
// so events leave in call order.
void Send(snd_seq_t* seq, int port, snd_seq_event_t& event) {
    snd_seq_ev_set_source(&event, port);
    snd_seq_ev_set_subs(&event);
    snd_seq_ev_set_direct(&event);
    snd_seq_event_output_direct(seq, &event);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::strcmp(argv[1], "--source") != 0) {
        std::fprintf(stderr, "usage: seq-peer --source NAME\n");
        return 2;
    }
    snd_seq_t* seq = nullptr;
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, 0) < 0) {
        std::fprintf(stderr, "seq-peer: the sequencer does not open\n");
        return 1;
    }
    snd_seq_set_client_name(seq, "seq-peer");
    const int port = snd_seq_create_simple_port(seq, argv[2], SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                                SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    std::printf("ready\n");
    // When stdout is a pipe it is fully buffered; without the flush the waiting test would not see
    // the line until exit.
    std::fflush(stdout);
    const int client = snd_seq_client_id(seq);
    // 2000 rounds of 10 ms make the 20 s. On a timeout the events are sent anyway, to nobody.
    for (int i = 0; i < 2000 && !HasSubscriber(seq, client, port); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    snd_seq_ev_set_noteon(&event, 0, 60, 100);
    Send(seq, port, event);
    snd_seq_ev_clear(&event);
    snd_seq_ev_set_controller(&event, 1, 7, 99);
    Send(seq, port, event);
    snd_seq_ev_clear(&event);
    snd_seq_ev_set_pitchbend(&event, 2, 1000);
    Send(seq, port, event);
    std::vector<unsigned char> sysex(3000);
    // Data bytes inside a system-exclusive message must stay below 0x80, so the pattern wraps:
    // index 127 holds 127, index 128 holds 0. The frame bytes then replace both ends.
    for (size_t i = 0; i < sysex.size(); ++i) sysex[i] = static_cast<unsigned char>(i % 0x80);
    sysex.front() = 0xF0;
    sysex.back() = 0xF7;
    snd_seq_ev_clear(&event);
    // The event only points at the vector's bytes, which therefore have to live until Send
    // returns.
    snd_seq_ev_set_sysex(&event, sysex.size(), sysex.data());
    Send(seq, port, event);
    snd_seq_drain_output(seq);
    // Closing removes the client and its port, so the subscriber gets half a second to read first.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    snd_seq_close(seq);
    return 0;
}
