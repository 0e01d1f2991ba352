// The JACK backend of the audio driver interface. libjack is opened on first
// use, so that nothing we ship needs it to load.
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "platform/audio/AudioDriver.h"
#include "platform/dynlib/OptionalLibrary.h"

namespace {

// Upper bound on the channels reported per direction, however many physical ports the server has.
constexpr int32_t kJackMaxChannels = 32;
// Channels reported per direction when the server has no physical ports, so a client can still
// open ports and be wired by hand.
constexpr int32_t kChannelsWithoutPorts = 2;
constexpr const char* kClientName = "Tessark";

// The libjack functions in use, as pointers. decltype takes their types from jack.h without
// referring to the symbols, so the linker does not need the library.
struct JackApi {
    decltype(&::jack_client_open) clientOpen;
    decltype(&::jack_client_close) clientClose;
    decltype(&::jack_activate) activate;
    decltype(&::jack_deactivate) deactivate;
    decltype(&::jack_get_sample_rate) getSampleRate;
    decltype(&::jack_get_buffer_size) getBufferSize;
    decltype(&::jack_port_register) portRegister;
    decltype(&::jack_port_unregister) portUnregister;
    decltype(&::jack_port_get_buffer) portGetBuffer;
    decltype(&::jack_port_name) portName;
    decltype(&::jack_port_short_name) portShortName;
    decltype(&::jack_port_by_name) portByName;
    decltype(&::jack_get_ports) getPorts;
    decltype(&::jack_free) free;
    decltype(&::jack_connect) connect;
    decltype(&::jack_set_process_callback) setProcessCallback;
    decltype(&::jack_set_buffer_size_callback) setBufferSizeCallback;
    decltype(&::jack_set_sample_rate_callback) setSampleRateCallback;
    decltype(&::jack_on_shutdown) onShutdown;
};

// The names stand in the same order as the fields of JackApi and the arguments of TakeEntryPoints
// in BindJack. Change all three together.
const std::vector<std::string> kJackEntryPoints = {
    "jack_client_open", "jack_client_close", "jack_activate", "jack_deactivate",
    "jack_get_sample_rate", "jack_get_buffer_size", "jack_port_register", "jack_port_unregister",
    "jack_port_get_buffer", "jack_port_name", "jack_port_short_name", "jack_port_by_name",
    "jack_get_ports", "jack_free", "jack_connect", "jack_set_process_callback",
    "jack_set_buffer_size_callback", "jack_set_sample_rate_callback", "jack_on_shutdown"};

OptionalLibrary& JackLibrary() {
    static OptionalLibrary library({{"Jack", "libjack.so.0"}}, kJackEntryPoints);
    return library;
}

// Null when libjack cannot be bound.
const JackApi* BindJack() {
    // Set only after the whole table has been filled, so a non-null value means every pointer is
    // usable. After a failure it stays null and the next call tries again.
    static std::atomic<JackApi*> bound{nullptr};
    if (JackApi* api = bound.load()) return api;
    OptionalLibrary& library = JackLibrary();
    if (!library.Bind()) return nullptr;
    static JackApi api;
    if (!library.TakeEntryPoints(api.clientOpen, api.clientClose, api.activate, api.deactivate, api.getSampleRate, api.getBufferSize, api.portRegister, api.portUnregister, api.portGetBuffer, api.portName, api.portShortName, api.portByName, api.getPorts, api.free, api.connect, api.setProcessCallback, api.setBufferSizeCallback, api.setSampleRateCallback, api.onShutdown))
        return nullptr;
    bound.store(&api);
    return &api;
}

// One JACK client seen as an audio driver. Connect opens the client and reads the server's fixed
// format, CreateBuffers registers a port and two buffer halves per channel, and Start activates
// the client. From then on the server calls Process, which copies inputs into a half, lets the
// host work on it through bufferSwitch and copies the outputs back. Process walks m_channels
// without a lock, so that list may change only while the client is inactive.
class JackAudioDriver : public IAudioDriver {
public:
    explicit JackAudioDriver(std::string serverName) : m_serverName(std::move(serverName)) {}
    ~JackAudioDriver() override {
        // Deactivates the client and removes its ports before the client itself is closed.
        DisposeBuffers();
        if (m_client != nullptr) m_api->clientClose(m_client);
    }
    // The server's callbacks hold this object's address and the destructor closes the client, so a
    // copy would close it a second time.
    JackAudioDriver(const JackAudioDriver&) = delete;
    JackAudioDriver& operator=(const JackAudioDriver&) = delete;

    // Has to succeed before the other calls are of use: until then m_client is null and they
    // answer with a failure or do nothing.
    bool Connect() {
        m_api = BindJack();
        if (m_api == nullptr) {
            m_error = "libjack.so.0 could not be loaded: " + JackLibrary().GetProblem();
            return false;
        }
        jack_status_t status{};
        // JackNoStartServer makes the open fail rather than launch a server when none is running.
        const int options = JackNoStartServer | (m_serverName.empty() ? 0 : JackServerName);
        // The server name is a variadic argument that JACK reads only when JackServerName is among
        // the options, hence two forms of the call.
        m_client = m_serverName.empty()
                       ? m_api->clientOpen(kClientName, static_cast<jack_options_t>(options), &status)
                       : m_api->clientOpen(kClientName, static_cast<jack_options_t>(options), &status,
                                           m_serverName.c_str());
        if (m_client == nullptr) {
            m_error = (status & JackServerFailed) != 0 || (status & JackFailure) != 0
                          ? "no JACK server is running"
                          : "the JACK server refused the client";
            return false;
        }
        m_rate = m_api->getSampleRate(m_client);
        m_frames = static_cast<int32_t>(m_api->getBufferSize(m_client));
        // Directions are seen from the JACK graph: a sound card's capture port is an output there,
        // as it feeds data to clients, and its playback port is an input.
        m_captureNames = PhysicalPorts(JackPortIsOutput);
        m_playbackPorts = PhysicalPorts(JackPortIsInput);
        // The full port names stay in m_playbackPorts because connecting needs them; this copy is
        // shortened for display.
        m_playbackNames = m_playbackPorts;
        for (auto& name : m_captureNames) name = ShortName(name);
        for (auto& name : m_playbackNames) name = ShortName(name);
        // JACK takes these callbacks only while the client is inactive, so they are set here, well
        // before Start activates it.
        m_api->setProcessCallback(m_client, &JackAudioDriver::OnProcess, this);
        m_api->setBufferSizeCallback(m_client, &JackAudioDriver::OnBufferSize, this);
        m_api->setSampleRateCallback(m_client, &JackAudioDriver::OnSampleRate, this);
        m_api->onShutdown(m_client, &JackAudioDriver::OnShutdown, this);
        return true;
    }

    bool Init(void* /*window*/) override { return m_client != nullptr; }

    std::string GetDriverName() override { return "JACK"; }
    std::string GetErrorMessage() override { return m_error; }

    int32_t Start() override {
        if (m_client == nullptr || !m_buffersReady) return AudioDriverResult::kInvalidMode;
        // Activation happens on the first Start only. After a Stop the client is still active, and
        // raising m_running is enough.
        if (!m_activated) {
            if (m_api->activate(m_client) != 0) {
                m_error = "the JACK server did not activate the client";
                return AudioDriverResult::kHardwareMalfunction;
            }
            m_activated = true;
            // JACK connects ports of active clients only, so this cannot come before the
            // activation.
            ConnectOutputsOnce();
        }
        // Raised last: blocks the server asks for before this play silence.
        m_running.store(true);
        return AudioDriverResult::kOk;
    }

    // The client stays active and plays silence, so its connections survive.
    int32_t Stop() override {
        m_running.store(false);
        return AudioDriverResult::kOk;
    }

    // 40 physical ports are reported as 32 channels, none as 2.
    int32_t GetChannels(int32_t* inputs, int32_t* outputs) override {
        if (m_client == nullptr) return AudioDriverResult::kNotPresent;
        *inputs = ChannelCount(m_captureNames);
        *outputs = ChannelCount(m_playbackNames);
        return AudioDriverResult::kOk;
    }

    // The server dictates the block length, so all three sizes are the same and there is no step
    // between them.
    int32_t GetBufferSize(int32_t* minimum, int32_t* maximum, int32_t* preferred, int32_t* granularity) override {
        if (m_client == nullptr) return AudioDriverResult::kNotPresent;
        *minimum = *maximum = *preferred = m_frames;
        *granularity = 0;
        return AudioDriverResult::kOk;
    }

    int32_t GetSampleRate(double* rate) override {
        // Asked of the server each time rather than taken from m_rate, which keeps the value found
        // in Connect.
        if (m_client == nullptr) return AudioDriverResult::kNotPresent;
        *rate = m_api->getSampleRate(m_client);
        return AudioDriverResult::kOk;
    }

    // A client cannot change the server's rate, so this only confirms the rate already running and
    // turns down others.
    int32_t SetSampleRate(double rate) override {
        if (m_client == nullptr) return AudioDriverResult::kNotPresent;
        return rate == static_cast<double>(m_api->getSampleRate(m_client)) ? AudioDriverResult::kOk
                                                                           : AudioDriverResult::kNoClock;
    }

    int32_t GetChannelInfo(AudioChannelInfo* info) override {
        const bool input = info->isInput != 0;
        const int32_t count = input ? ChannelCount(m_captureNames) : ChannelCount(m_playbackNames);
        if (m_client == nullptr || info->channel < 0 || info->channel >= count)
            return AudioDriverResult::kInvalidParameter;
        const auto& names = input ? m_captureNames : m_playbackNames;
        // The made-up name is used only when there are no physical ports, since the count never
        // exceeds the list otherwise. Input channel 0 is then called "in_1".
        std::string name = info->channel < static_cast<int32_t>(names.size())
                               ? names[info->channel]
                               : PortName(input, info->channel);
        info->isActive = 1;
        info->channelGroup = 0;
        info->type = AudioSampleType::kFloat32LSB;
        std::memset(info->name, 0, sizeof info->name);
        // Copies one byte less than the field holds. The field was zeroed before, so a long name
        // is cut but still terminated.
        std::strncpy(info->name, name.c_str(), sizeof info->name - 1);
        return AudioDriverResult::kOk;
    }

    int32_t CreateBuffers(AudioBufferInfo* infos, int32_t count, int32_t frames,
                          const AudioDriverCallbacks* callbacks) override {
        // The length has to be the server's own, because Process copies whole blocks between the
        // port and a half. Existing buffers must be disposed of first, which also means the client
        // is inactive while m_channels is rebuilt.
        if (m_client == nullptr || m_buffersReady || count < 0 || frames != m_frames)
            return AudioDriverResult::kInvalidMode;
        m_channels.clear();
        m_channels.reserve(count);
        for (int32_t i = 0; i < count; ++i) {
            Channel channel;
            channel.input = infos[i].isInput != 0;
            channel.port = m_api->portRegister(m_client, PortName(channel.input, infos[i].channelNumber).c_str(),
                                               JACK_DEFAULT_AUDIO_TYPE,
                                               channel.input ? JackPortIsInput : JackPortIsOutput, 0);
            if (channel.port == nullptr) {
                // Takes back the ports registered so far, so a failed call leaves none behind and
                // can be repeated.
                UnregisterPorts();
                m_error = "the JACK server refused a port";
                return AudioDriverResult::kNoMemory;
            }
            channel.halves[0].assign(frames, 0.0f);
            channel.halves[1].assign(frames, 0.0f);
            channel.number = infos[i].channelNumber;
            m_channels.push_back(std::move(channel));
            // The host keeps these addresses. They stay valid until DisposeBuffers, because the
            // halves are not resized after this.
            infos[i].buffers[0] = m_channels.back().halves[0].data();
            infos[i].buffers[1] = m_channels.back().halves[1].data();
        }
        m_callbacks = *callbacks;
        m_buffersReady = true;
        return AudioDriverResult::kOk;
    }

    // The order matters: the client is deactivated first, so the process callback has ended when
    // the ports and the halves it uses go away. A call without buffers does nothing.
    int32_t DisposeBuffers() override {
        if (!m_buffersReady) return AudioDriverResult::kOk;
        m_running.store(false);
        if (m_activated) m_api->deactivate(m_client);
        m_activated = false;
        UnregisterPorts();
        m_buffersReady = false;
        return AudioDriverResult::kOk;
    }

    // Nothing to show: the rate is read again by the caller.
    int32_t ControlPanel() override { return AudioDriverResult::kOk; }
    int32_t OutputReady() override { return AudioDriverResult::kOk; }
    bool HasShutDown() override { return m_shutDown.load(); }

private:
    // One registered port with its double buffer. The host works on one half per block and the
    // halves take turns.
    struct Channel {
        bool input = false;
        int32_t number = 0;
        jack_port_t* port = nullptr;
        std::vector<float> halves[2];
    };

    static int32_t ChannelCount(const std::vector<std::string>& physical) {
        if (physical.empty()) return kChannelsWithoutPorts;
        return std::min<int32_t>(static_cast<int32_t>(physical.size()), kJackMaxChannels);
    }

    static std::string PortName(bool input, int32_t channel) {
        // Channels count from 0, port names from 1: output channel 1 becomes "out_2".
        return (input ? "in_" : "out_") + std::to_string(channel + 1);
    }

    std::vector<std::string> PhysicalPorts(unsigned long direction) {
        std::vector<std::string> names;
        // Returns a null-terminated array that has to go back through jack_free, or null when no
        // port matches.
        const char** ports = m_api->getPorts(m_client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | direction);
        if (ports == nullptr) return names;
        for (const char** port = ports; *port != nullptr; ++port) names.emplace_back(*port);
        m_api->free(ports);
        return names;
    }

    std::string ShortName(const std::string& fullName) {
        jack_port_t* port = m_api->portByName(m_client, fullName.c_str());
        const char* shortName = port != nullptr ? m_api->portShortName(port) : nullptr;
        // Falls back to the full name if the port has vanished since it was listed.
        return shortName != nullptr ? shortName : fullName;
    }

    void ConnectOutputsOnce() {
        if (m_connected) return;
        m_connected = true;
        for (const Channel& channel : m_channels) {
            // Output channel n goes to the nth physical playback port; channels beyond the last
            // port stay unconnected. Inputs are left for the user to connect.
            if (channel.input || channel.number >= static_cast<int32_t>(m_playbackPorts.size())) continue;
            m_api->connect(m_client, m_api->portName(channel.port), m_playbackPorts[channel.number].c_str());
        }
    }

    // Both callers run this with the client inactive, so no block is using the channels being
    // cleared.
    void UnregisterPorts() {
        for (Channel& channel : m_channels)
            if (channel.port != nullptr) m_api->portUnregister(m_client, channel.port);
        m_channels.clear();
    }

    // The server's process thread. A block of another length than the one
    // the buffers were made for plays silence until the device is reopened.
    static int OnProcess(jack_nframes_t frames, void* argument) {
        auto* self = static_cast<JackAudioDriver*>(argument);
        self->Process(static_cast<int32_t>(frames));
        return 0;
    }

    void Process(int32_t frames) {
        // Decided once per block, so a Stop in the middle cannot leave inputs copied but outputs
        // unwritten.
        const bool play = m_running.load() && frames == m_frames && m_callbacks.bufferSwitch != nullptr;
        for (Channel& channel : m_channels) {
            // Fetched anew in each block, since JACK does not promise the same address from one
            // process cycle to the next.
            auto* buffer = static_cast<float*>(m_api->portGetBuffer(channel.port, static_cast<jack_nframes_t>(frames)));
            if (channel.input && play) std::copy_n(buffer, frames, channel.halves[m_half].data());
            // A port's buffer is not cleared for us; left alone, it could play stale data.
            if (!channel.input && !play) std::fill_n(buffer, frames, 0.0f);
        }
        if (!play) return;
        // The host must have filled the outputs of this half when the call returns, because they
        // are copied out right after it.
        m_callbacks.bufferSwitch(m_half, 1);
        for (Channel& channel : m_channels) {
            if (channel.input) continue;
            auto* buffer = static_cast<float*>(m_api->portGetBuffer(channel.port, static_cast<jack_nframes_t>(frames)));
            std::copy_n(channel.halves[m_half].data(), frames, buffer);
        }
        // Turns only after a played block: 0, 1, 0 and so on. A silent block leaves the half as it
        // was.
        m_half ^= 1;
    }

    // m_frames is left unchanged, so Process stays silent at the new length while the host is
    // asked to reset. A call with the same length is ignored, and so is one before CreateBuffers
    // has supplied a message callback.
    static int OnBufferSize(jack_nframes_t frames, void* argument) {
        auto* self = static_cast<JackAudioDriver*>(argument);
        if (static_cast<int32_t>(frames) != self->m_frames && self->m_callbacks.message != nullptr)
            self->m_callbacks.message(AudioDriverMessage::kResetRequest, 0, nullptr, nullptr);
        return 0;
    }

    static int OnSampleRate(jack_nframes_t rate, void* argument) {
        auto* self = static_cast<JackAudioDriver*>(argument);
        // Compared with the rate read in Connect; only a real change asks the host to resync.
        if (rate != self->m_rate && self->m_callbacks.message != nullptr)
            self->m_callbacks.message(AudioDriverMessage::kResyncRequest, 0, nullptr, nullptr);
        return 0;
    }

    // Only raises a flag, which the host finds by asking HasShutDown.
    static void OnShutdown(void* argument) { static_cast<JackAudioDriver*>(argument)->m_shutDown.store(true); }

    std::string m_serverName;
    const JackApi* m_api = nullptr;
    jack_client_t* m_client = nullptr;
    std::string m_error;
    jack_nframes_t m_rate = 0;
    // The server's block length as read in Connect. Buffers are made for it and blocks are checked
    // against it.
    int32_t m_frames = 0;
    std::vector<std::string> m_captureNames;
    std::vector<std::string> m_playbackPorts;
    std::vector<std::string> m_playbackNames;
    std::vector<Channel> m_channels;
    AudioDriverCallbacks m_callbacks{};
    bool m_buffersReady = false;
    bool m_activated = false;
    bool m_connected = false;
    // Written by Start, Stop and DisposeBuffers and read on the server's process thread, hence
    // atomic.
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_shutDown{false};
    // Used by Process alone, so it needs no protection.
    int32_t m_half = 0;
};

}  // namespace

// Returns a connected driver, or null with the reason in `problem`. The text is copied out before
// the failed driver is destroyed; on success `problem` is left as it was.
std::unique_ptr<IAudioDriver> CreateJackAudioDriver(const std::string& serverName, std::string& problem) {
    auto driver = std::make_unique<JackAudioDriver>(serverName);
    if (driver->Connect()) return driver;
    problem = driver->GetErrorMessage();
    return nullptr;
}
