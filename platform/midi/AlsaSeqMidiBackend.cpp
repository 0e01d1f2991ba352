/*
 * Exchanges MIDI with other programs through one ALSA sequencer client that has one input port and
 * one output port. The opener binds libasound, opens a non-blocking handle and passes it to the
 * backend, whose Start must succeed before use because it makes the ports, the coders and the
 * device lists. Opening a device subscribes one of our ports to it and starts a single input
 * thread. That thread copies events out under m_lock, turns them into messages through a
 * per-device assembler and delivers them with the lock released. Sending bypasses the thread and
 * takes only m_sendLock.
 */
#include "platform/midi/AlsaSeqMidiBackend.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/AlsaErrors.h"
#include "platform/audio/AlsaLibrary.h"
#include "platform/midi/MidiByteAssembler.h"
#include "platform/mfc/Codepage.h"
#include "platform/win/Diagnostics.h"

namespace {

constexpr const char* kClientName = "Tessark";
constexpr const char* kSequencerDevice = "/dev/snd/seq";
// Capabilities are seen from the other program's port: one we can read from is an input device
// here. Both bits are required, since a port that can be read but not subscribed to could not be
// connected by OpenIn.
constexpr unsigned kInputCaps = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
constexpr unsigned kOutputCaps = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;

// Entry points looked up at run time, each typed from the ALSA header so that a call is still
// checked against the real signature. The snd_seq_ev_ helpers in Send are header macros and need
// no entry.
struct AlsaApi {
    decltype(&::snd_seq_open) open;
    decltype(&::snd_seq_close) close;
    decltype(&::snd_seq_set_client_name) setClientName;
    decltype(&::snd_seq_client_id) clientId;
    decltype(&::snd_seq_create_simple_port) createSimplePort;
    decltype(&::snd_seq_client_info_malloc) clientInfoMalloc;
    decltype(&::snd_seq_client_info_free) clientInfoFree;
    decltype(&::snd_seq_client_info_set_client) clientInfoSetClient;
    decltype(&::snd_seq_client_info_get_client) clientInfoGetClient;
    decltype(&::snd_seq_client_info_get_name) clientInfoGetName;
    decltype(&::snd_seq_query_next_client) queryNextClient;
    decltype(&::snd_seq_port_info_malloc) portInfoMalloc;
    decltype(&::snd_seq_port_info_free) portInfoFree;
    decltype(&::snd_seq_port_info_set_client) portInfoSetClient;
    decltype(&::snd_seq_port_info_set_port) portInfoSetPort;
    decltype(&::snd_seq_port_info_get_port) portInfoGetPort;
    decltype(&::snd_seq_port_info_get_capability) portInfoGetCapability;
    decltype(&::snd_seq_port_info_get_name) portInfoGetName;
    decltype(&::snd_seq_query_next_port) queryNextPort;
    decltype(&::snd_seq_connect_from) connectFrom;
    decltype(&::snd_seq_disconnect_from) disconnectFrom;
    decltype(&::snd_seq_connect_to) connectTo;
    decltype(&::snd_seq_disconnect_to) disconnectTo;
    decltype(&::snd_seq_poll_descriptors_count) pollDescriptorsCount;
    decltype(&::snd_seq_poll_descriptors) pollDescriptors;
    decltype(&::snd_seq_event_input) eventInput;
    decltype(&::snd_seq_event_output_direct) eventOutputDirect;
    decltype(&::snd_midi_event_new) midiEventNew;
    decltype(&::snd_midi_event_free) midiEventFree;
    decltype(&::snd_midi_event_decode) midiEventDecode;
    decltype(&::snd_midi_event_encode) midiEventEncode;
    decltype(&::snd_midi_event_reset_encode) midiEventResetEncode;
    decltype(&::snd_midi_event_reset_decode) midiEventResetDecode;
    decltype(&::snd_midi_event_no_status) midiEventNoStatus;
    decltype(&::snd_strerror) strError;
    decltype(&::snd_lib_error_set_handler) setErrorHandler;
};

// Returns the filled table, or null when the library or an entry point is missing. A failure is
// not remembered, so the next call tries again.
const AlsaApi* BindAsound() {
    static std::atomic<AlsaApi*> bound{nullptr};
    if (AlsaApi* api = bound.load()) return api;
    if (!GetAlsaLibrary().Bind()) return nullptr;
    static AlsaApi api;
    if (!TakeAlsaEntryPoints(AlsaPart::Sequencer, api.open, api.close, api.setClientName, api.clientId, api.createSimplePort, api.clientInfoMalloc, api.clientInfoFree, api.clientInfoSetClient, api.clientInfoGetClient, api.clientInfoGetName, api.queryNextClient, api.portInfoMalloc, api.portInfoFree, api.portInfoSetClient, api.portInfoSetPort, api.portInfoGetPort, api.portInfoGetCapability, api.portInfoGetName, api.queryNextPort, api.connectFrom, api.disconnectFrom, api.connectTo, api.disconnectTo, api.pollDescriptorsCount, api.pollDescriptors, api.eventInput, api.eventOutputDirect, api.midiEventNew, api.midiEventFree, api.midiEventDecode, api.midiEventEncode, api.midiEventResetEncode, api.midiEventResetDecode, api.midiEventNoStatus, api.strError, api.setErrorHandler))
        return nullptr;
    QuietenAlsaErrors(api.setErrorHandler);
    // Published last, so the early return above hands out only a completely filled table.
    bound.store(&api);
    return &api;
}

// A sequencer address, client and port number together, with the name shown for it in
// Windows-1252.
struct Port {
    int client = 0;
    int port = 0;
    std::string name;
};

void Log(const std::string& line) { OutputDebugStringA((line + "\n").c_str()); }

// A device number is an index into m_inputs or m_outputs, and the two are numbered separately. The
// lists do not change after Start, so a port that disappears keeps its number and is only flagged
// as lost.
class AlsaSeqMidiBackend : public MidiBackend {
public:
    // Takes over seq: the destructor closes it, also when Start has failed.
    AlsaSeqMidiBackend(const AlsaApi* api, snd_seq_t* seq) : m_api(api), m_seq(seq) {}
    // The input thread uses the handle and the decoder, so it must be joined before either is
    // released. The coders are null if Start gave up before making them.
    ~AlsaSeqMidiBackend() override {
        StopInputThread();
        if (m_encoder != nullptr) m_api->midiEventFree(m_encoder);
        if (m_decoder != nullptr) m_api->midiEventFree(m_decoder);
        m_api->close(m_seq);
    }
    AlsaSeqMidiBackend(const AlsaSeqMidiBackend&) = delete;
    AlsaSeqMidiBackend& operator=(const AlsaSeqMidiBackend&) = delete;

    // To be called once, before the other methods. On false the object is only fit to be
    // destroyed, which frees whatever was already made.
    bool Start(std::string& problem) {
        m_api->setClientName(m_seq, kClientName);
        m_client = m_api->clientId(m_seq);
        // Here the capabilities describe our own ports, so the direction flips: others write to
        // "in" and read from "out". The SUBS bits are left out, because this client makes the
        // subscriptions itself.
        m_inPort = m_api->createSimplePort(m_seq, "in", SND_SEQ_PORT_CAP_WRITE,
                                           SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        m_outPort = m_api->createSimplePort(m_seq, "out", SND_SEQ_PORT_CAP_READ,
                                            SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        if (m_client < 0 || m_inPort < 0 || m_outPort < 0) {
            problem = "the ALSA sequencer refused our ports";
            return false;
        }
        // Sixteen bytes are ample, because only short messages of at most three bytes need the
        // coders. System exclusive data goes round them in both directions.
        if (m_api->midiEventNew(16, &m_encoder) < 0 || m_api->midiEventNew(16, &m_decoder) < 0) {
            problem = "the ALSA MIDI event coder could not be made";
            return false;
        }
        // Turns running status off, so each decoded message starts with its status byte. One
        // decoder serves all inputs, and a status omitted because another device had just sent it
        // would be missing from this device's byte stream.
        m_api->midiEventNoStatus(m_decoder, 1);
        // Port departures come from the System client's announcements.
        m_api->connectFrom(m_seq, m_inPort, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE);
        // Must come before the flag arrays, which take their sizes from the lists. The flags all
        // start as false.
        ListPorts();
        m_inOpen = std::make_unique<std::atomic<bool>[]>(m_inputs.size());
        m_inLost = std::make_unique<std::atomic<bool>[]>(m_inputs.size());
        m_outOpen = std::make_unique<std::atomic<bool>[]>(m_outputs.size());
        m_outLost = std::make_unique<std::atomic<bool>[]>(m_outputs.size());
        return true;
    }

    int InCount() override { return static_cast<int>(m_inputs.size()); }
    std::string InName(int device) override { return ValidIn(device) ? m_inputs[device].name : std::string(); }
    int OutCount() override { return static_cast<int>(m_outputs.size()); }
    std::string OutName(int device) override { return ValidOut(device) ? m_outputs[device].name : std::string(); }

    // Opening an open device succeeds without a second subscription. A lost device is refused for
    // good, since nothing clears its flag.
    bool OpenIn(int device) override {
        if (!ValidIn(device) || m_inLost[device]) return false;
        std::lock_guard lock(m_lock);
        if (m_inOpen[device]) return true;
        const Port& source = m_inputs[device];
        const int error = m_api->connectFrom(m_seq, m_inPort, source.client, source.port);
        if (error < 0) {
            Log("MIDI input " + source.name + " did not open: " + m_api->strError(error));
            return false;
        }
        // A new assembler for each opening, so half a message left from an earlier one is not
        // continued.
        m_assemblers[device] = std::make_unique<MidiByteAssembler>();
        m_inOpen[device] = true;
        StartInputThread();
        return true;
    }

    // May be called from within a delivery, as m_lock is not held then. Messages already copied
    // into RunInput's list can still arrive after this returns.
    void CloseIn(int device) override {
        if (!ValidIn(device)) return;
        std::lock_guard lock(m_lock);
        if (!m_inOpen[device]) return;
        m_inOpen[device] = false;
        m_assemblers.erase(device);
        // The subscription of a vanished port went with it, so there is nothing left to
        // disconnect.
        if (!m_inLost[device]) m_api->disconnectFrom(m_seq, m_inPort, m_inputs[device].client, m_inputs[device].port);
    }

    bool OpenOut(int device) override {
        if (!ValidOut(device) || m_outLost[device]) return false;
        std::lock_guard lock(m_lock);
        if (m_outOpen[device]) return true;
        const Port& destination = m_outputs[device];
        const int error = m_api->connectTo(m_seq, m_outPort, destination.client, destination.port);
        if (error < 0) {
            Log("MIDI output " + destination.name + " did not open: " + m_api->strError(error));
            return false;
        }
        m_outOpen[device] = true;
        // Needed for outputs too: this thread reads the announcements that tell when a destination
        // has gone.
        StartInputThread();
        return true;
    }

    void CloseOut(int device) override {
        if (!ValidOut(device)) return;
        std::lock_guard lock(m_lock);
        if (!m_outOpen[device]) return;
        m_outOpen[device] = false;
        if (!m_outLost[device])
            m_api->disconnectTo(m_seq, m_outPort, m_outputs[device].client, m_outputs[device].port);
    }

    // Any thread, the audio thread too: the sequencer is non-blocking, and
    // the lock only orders senders around the coder for a few bytes.
    bool Send(int device, const MidiDeviceMessage& message) override {
        // Checked without m_lock: the flags are atomic and the list is fixed, so a sender does not
        // wait for an open, a close or the input thread.
        if (!ValidOut(device) || !m_outOpen[device] || m_outLost[device]) return false;
        const Port& destination = m_outputs[device];
        snd_seq_event_t event;
        snd_seq_ev_clear(&event);
        snd_seq_ev_set_source(&event, m_outPort);
        snd_seq_ev_set_dest(&event, destination.client, destination.port);
        // Direct events skip the sequencer's queues and go out at once, without a time stamp to
        // wait for.
        snd_seq_ev_set_direct(&event);
        std::lock_guard lock(m_sendLock);
        if (message.sysex != nullptr && message.sysexLength > 0) {
            // Long data goes out as several events of at most kSysexPiece bytes; kSysexPiece + 10
            // bytes make two, the second holding 10. m_sendLock is held throughout, so no other
            // Send gets between the pieces. If one fails, the earlier ones have already gone out.
            for (uint32_t offset = 0; offset < message.sysexLength; offset += MidiByteAssembler::kSysexPiece) {
                const uint32_t length = std::min(MidiByteAssembler::kSysexPiece, message.sysexLength - offset);
                snd_seq_ev_set_sysex(&event, length, const_cast<uint8_t*>(message.sysex + offset));
                if (m_api->eventOutputDirect(m_seq, &event) < 0) return false;
            }
            return true;
        }
        // The status is in the lowest byte and the data bytes follow upwards: 0x403C90 becomes 90
        // 3C 40, a note-on for note 0x3C with velocity 0x40.
        const uint8_t status = message.packed & 0xFF;
        const int dataBytes = MidiByteAssembler::DataBytesAfter(status);
        // Refuses a status without a known length, and the two bytes that frame system exclusive
        // data, which must come through message.sysex.
        if (dataBytes < 0 || status == 0xF0 || status == 0xF7) return false;
        const uint8_t bytes[3] = {status, static_cast<uint8_t>((message.packed >> 8) & 0x7F),
                                  static_cast<uint8_t>((message.packed >> 16) & 0x7F)};
        // Drops leftovers of an earlier incomplete message, which would otherwise be joined to
        // these bytes.
        m_api->midiEventResetEncode(m_encoder);
        // The encoder also returns success when it has used the bytes without completing an event.
        // The type still being NONE afterwards reveals that.
        event.type = SND_SEQ_EVENT_NONE;
        if (m_api->midiEventEncode(m_encoder, bytes, 1 + dataBytes, &event) < 0 || event.type == SND_SEQ_EVENT_NONE)
            return false;
        snd_seq_ev_set_source(&event, m_outPort);
        snd_seq_ev_set_dest(&event, destination.client, destination.port);
        snd_seq_ev_set_direct(&event);
        // With a non-blocking handle, a lack of room is an error and not a wait: the message is
        // dropped and the caller gets false.
        return m_api->eventOutputDirect(m_seq, &event) >= 0;
    }

private:
    // An owned copy of one message, so it stays valid after the event buffer is reused and the
    // lock released. An empty sysex means a short message.
    struct Pending {
        int device;
        uint32_t packed;
        std::vector<uint8_t> sysex;
    };

    bool ValidIn(int device) const { return device >= 0 && device < static_cast<int>(m_inputs.size()); }
    bool ValidOut(int device) const { return device >= 0 && device < static_cast<int>(m_outputs.size()); }

    // Walks all clients and, within each, all ports; the order found becomes the device numbering.
    // A port with both sets of capabilities goes into both lists. If the info records cannot be
    // allocated, the lists stay empty and Start still succeeds with no devices.
    void ListPorts() {
        snd_seq_client_info_t* clientInfo = nullptr;
        snd_seq_port_info_t* portInfo = nullptr;
        if (m_api->clientInfoMalloc(&clientInfo) < 0) return;
        if (m_api->portInfoMalloc(&portInfo) < 0) {
            m_api->clientInfoFree(clientInfo);
            return;
        }
        // The query looks for the next number above the one in the record, so -1 makes it begin
        // with client 0.
        m_api->clientInfoSetClient(clientInfo, -1);
        while (m_api->queryNextClient(m_seq, clientInfo) >= 0) {
            const int client = m_api->clientInfoGetClient(clientInfo);
            if (client == m_client || client == SND_SEQ_CLIENT_SYSTEM) continue;
            const std::string clientName = m_api->clientInfoGetName(clientInfo);
            m_api->portInfoSetClient(portInfo, client);
            // Set back for each client, or the search would go on from the last port of the
            // previous one.
            m_api->portInfoSetPort(portInfo, -1);
            while (m_api->queryNextPort(m_seq, portInfo) >= 0) {
                const unsigned caps = m_api->portInfoGetCapability(portInfo);
                // Client "Synth" with port "Out 1" is listed as "Synth:Out 1".
                Port port{client, m_api->portInfoGetPort(portInfo),
                          Utf8ToCp1252(clientName + ":" + m_api->portInfoGetName(portInfo))};
                if ((caps & kInputCaps) == kInputCaps) m_inputs.push_back(port);
                if ((caps & kOutputCaps) == kOutputCaps) m_outputs.push_back(port);
            }
        }
        m_api->portInfoFree(portInfo);
        m_api->clientInfoFree(clientInfo);
    }

    // Under m_lock.
    void StartInputThread() {
        // One thread serves all devices and runs until the destructor, even when every device has
        // been closed again.
        if (m_thread.joinable()) return;
        m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_wake < 0) return;
        m_thread = std::thread([this] { RunInput(); });
    }

    // The flag is set before the write, so the thread finds it once poll returns. Without the
    // write, a poll with no timeout could sleep forever and the join would hang. The descriptor is
    // closed only after the join, because the thread polls it until then.
    void StopInputThread() {
        if (!m_thread.joinable()) return;
        m_stop = true;
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(m_wake, &one, sizeof one);
        m_thread.join();
        close(m_wake);
    }

    void RunInput() {
        const int count = m_api->pollDescriptorsCount(m_seq, POLLIN);
        // Slot 0 is for the wake descriptor and the sequencer's own follow from slot 1.
        std::vector<pollfd> descriptors(static_cast<size_t>(std::max(0, count)) + 1);
        m_api->pollDescriptors(m_seq, descriptors.data() + 1, static_cast<unsigned>(count), POLLIN);
        descriptors[0] = {m_wake, POLLIN, 0};
        std::vector<Pending> pending;
        while (!m_stop) {
            // An interrupted poll goes on to the read, which simply finds nothing if no event is
            // waiting.
            if (poll(descriptors.data(), descriptors.size(), -1) < 0 && errno != EINTR) break;
            if (m_stop) break;
            pending.clear();
            ReadEvents(pending);
            for (const Pending& message : pending) {
                MidiDeviceMessage deviceMessage;
                deviceMessage.packed = message.packed;
                if (!message.sysex.empty()) {
                    // Points into the pending entry, so the receiver can use the data only during
                    // the call.
                    deviceMessage.sysex = message.sysex.data();
                    deviceMessage.sysexLength = static_cast<uint32_t>(message.sysex.size());
                }
                DeliverMidiIn(message.device, deviceMessage);
            }
        }
    }

    // Takes what the sequencer holds; delivery happens after the lock is let
    // go, because the device layer may call CloseIn while it delivers.
    void ReadEvents(std::vector<Pending>& pending) {
        std::lock_guard lock(m_lock);
        snd_seq_event_t* event = nullptr;
        for (;;) {
            const int result = m_api->eventInput(m_seq, &event);
            // The kernel's input buffer overflowed and events were lost. Those still queued are
            // readable, so reading goes on; the usual end of the loop is the error for an empty
            // queue.
            if (result == -ENOSPC) continue;
            if (result < 0 || event == nullptr) break;
            HandleEvent(*event, pending);
        }
    }

    // Runs under m_lock, called from ReadEvents. Other announcements of the System client match no
    // listed port and are dropped by the OpenSource lookup.
    void HandleEvent(const snd_seq_event_t& event, std::vector<Pending>& pending) {
        if (event.type == SND_SEQ_EVENT_PORT_EXIT) {
            MarkLost(event.data.addr.client, event.data.addr.port);
            return;
        }
        const int device = OpenSource(event.source.client, event.source.port);
        if (device < 0) return;
        const MidiByteAssembler::Sink sink = [&](const MidiDeviceMessage& message) {
            Pending entry{device, message.packed, {}};
            if (message.sysex != nullptr) entry.sysex.assign(message.sysex, message.sysex + message.sysexLength);
            pending.push_back(std::move(entry));
        };
        // The entry exists, because OpenSource returned an open device, and OpenIn and CloseIn
        // change the flag and the assembler together under m_lock.
        MidiByteAssembler& assembler = *m_assemblers[device];
        if (event.type == SND_SEQ_EVENT_SYSEX) {
            // The event carries raw bytes that may be just a piece of a longer message; the
            // device's assembler keeps its state between events.
            assembler.Feed(static_cast<const uint8_t*>(event.data.ext.ptr), event.data.ext.len, sink);
            return;
        }
        unsigned char bytes[16];
        m_api->midiEventResetDecode(m_decoder);
        const long length = m_api->midiEventDecode(m_decoder, bytes, sizeof bytes, &event);
        // Events with no MIDI byte form decode to an error or to nothing and are skipped.
        if (length > 0) assembler.Feed(bytes, static_cast<size_t>(length), sink);
    }

    // Gives the device number for a sender's address, or -1 if it is not listed, not open or lost.
    int OpenSource(int client, int port) const {
        for (size_t i = 0; i < m_inputs.size(); ++i) {
            if (m_inputs[i].client == client && m_inputs[i].port == port)
                return m_inOpen[i] && !m_inLost[i] ? static_cast<int>(i) : -1;
        }
        return -1;
    }

    // Searches both lists, since a two-way port is in each. Entries already lost are passed over,
    // so each is logged once. The open flag stays set, and a later close still tidies up.
    void MarkLost(int client, int port) {
        const auto mark = [&](const std::vector<Port>& ports, std::atomic<bool>* lost) {
            for (size_t i = 0; i < ports.size(); ++i) {
                if (ports[i].client != client || ports[i].port != port || lost[i]) continue;
                lost[i] = true;
                Log("MIDI device " + ports[i].name + " is gone");
            }
        };
        mark(m_inputs, m_inLost.get());
        mark(m_outputs, m_outLost.get());
    }

    const AlsaApi* m_api;
    snd_seq_t* m_seq;
    int m_client = -1;
    int m_inPort = -1;
    int m_outPort = -1;
    snd_midi_event_t* m_encoder = nullptr;
    // Used only by the input thread, while m_encoder is used by senders under m_sendLock.
    snd_midi_event_t* m_decoder = nullptr;
    // Fixed once Start has run.
    std::vector<Port> m_inputs;
    std::vector<Port> m_outputs;
    std::unique_ptr<std::atomic<bool>[]> m_inOpen;
    std::unique_ptr<std::atomic<bool>[]> m_inLost;
    std::unique_ptr<std::atomic<bool>[]> m_outOpen;
    std::unique_ptr<std::atomic<bool>[]> m_outLost;

    // Covers opening, closing, the assemblers and the reading of events; it is not held during
    // delivery.
    std::mutex m_lock;
    // Keyed by input device number, with an entry exactly while that device is open.
    std::map<int, std::unique_ptr<MidiByteAssembler>> m_assemblers;
    std::mutex m_sendLock;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    int m_wake = -1;
};

}  // namespace

std::shared_ptr<MidiBackend> OpenAlsaSeqMidiBackend(std::string& problem) {
    const AlsaApi* api = BindAsound();
    if (api == nullptr) {
        problem = "libasound.so.2 could not be loaded: " + GetAlsaLibrary().GetProblem();
        return nullptr;
    }
    // Without the device node the open can only fail, and libasound would
    // print the failure on stderr of every program that lists devices.
    if (::access(kSequencerDevice, F_OK) != 0) {
        // Appended, not operator+: g++ 12 reports a false -Warray-bounds
        // on the temporary when the string code comes precompiled.
        problem = kSequencerDevice;
        problem += " does not exist";
        return nullptr;
    }
    snd_seq_t* seq = nullptr;
    // Duplex because one handle both sends and receives. Non-blocking is essential: ReadEvents
    // reads until the queue is empty while holding m_lock, and would otherwise hang there.
    const int error = api->open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
    if (error < 0) {
        problem = std::string("the ALSA sequencer did not open: ") + api->strError(error);
        return nullptr;
    }
    auto backend = std::make_shared<AlsaSeqMidiBackend>(api, seq);
    // The backend already owns the handle, so dropping it here closes the sequencer; Start has
    // filled in the problem.
    if (!backend->Start(problem)) return nullptr;
    return backend;
}
