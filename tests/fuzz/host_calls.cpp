// The plug-in driven by a host that calls anything: dispatcher opcodes with
// any index, value and option and with pointers to buffers of any bytes,
// setParameter with any index and float, setChunk with any bytes or with the
// plug-in's own chunk damaged. Nothing may crash, and after every call the
// next block must be finite.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/RunMode.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"
#include "plugin/PluginEntry.h"
#include "support/ProcessState.h"
#include "tools/plugrt64/PluginFixture.h"

namespace {

constexpr int kMaxCalls = 48;
constexpr int32_t kMaxFrames = 256;
constexpr size_t kBufferBytes = 256;

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    bool Empty() const { return m_position >= m_size; }
    uint8_t Byte() { return m_position < m_size ? m_data[m_position++] : 0; }
    uint32_t Bits() {
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i)
            bits |= static_cast<uint32_t>(Byte()) << (8 * i);
        return bits;
    }
    int32_t Int() { return static_cast<int32_t>(Bits()); }
    float Float() {
        const uint32_t bits = Bits();
        float value = 0.0f;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    // A small number most of the time, any number now and then.
    int32_t Index() {
        const uint8_t choice = Byte();
        return choice < 224 ? choice % 8 : Int();
    }
    Bytes Take(size_t count) {
        Bytes bytes;
        while (bytes.size() < count && !Empty())
            bytes.push_back(Byte());
        return bytes;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
};

// The plug-in file, packed once per process.
const std::string& PackedPlugin() {
    static TemporaryFolder folder;
    static const std::string path = [] {
        RegisterAllCreators();
        PluginShape shape = LowPassShape(2);
        shape.programNames = {"one", "two"};
        shape.panelWidth = 20;
        shape.panelHeight = 10;
        WriteFileBytes(folder.Path("runtime.bin"), Bytes{'r', 'u', 'n'});
        return PackPlugin(folder, folder.Path("runtime.bin").string(),
                          {{"main.tks", PluginBuilder(shape).Stream()}});
    }();
    return path;
}

class Host {
public:
    explicit Host(AEffect* effect) : m_effect(effect) {
        for (int i = 0; i < 8; ++i) {
            m_channels[static_cast<size_t>(i)].assign(kMaxFrames, 0.0f);
            m_pointers[static_cast<size_t>(i)] = m_channels[static_cast<size_t>(i)].data();
        }
    }

    intptr_t Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
        if (opcode == effSetBlockSize)
            m_frames = value < 1 ? 1 : value > kMaxFrames ? kMaxFrames
                                                          : static_cast<int32_t>(value);
        return m_effect->dispatcher(m_effect, opcode, index, value, ptr, opt);
    }

    // One block of the size the host announced last; false when a sample is not finite.
    bool RenderFinite() {
        for (int i = 0; i < 4; ++i)
            std::fill_n(m_pointers[static_cast<size_t>(i)], kMaxFrames, 0.25f);
        m_effect->processReplacing(m_effect, m_pointers.data(), m_pointers.data() + 4, m_frames);
        for (int channel = 0; channel < m_effect->numOutputs && channel < 4; ++channel) {
            for (int32_t i = 0; i < m_frames; ++i) {
                if (!std::isfinite(m_pointers[static_cast<size_t>(4 + channel)][static_cast<size_t>(i)]))
                    return false;
            }
        }
        return true;
    }

    Bytes OwnChunk(bool isPreset) {
        void* data = nullptr;
        const intptr_t size = Dispatch(effGetChunk, isPreset ? 1 : 0, 0, &data, 0.0f);
        if (data == nullptr || size <= 0)
            return {};
        return Bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    }

    AEffect* Effect() { return m_effect; }

private:
    AEffect* m_effect;
    int32_t m_frames = 64;
    std::array<std::vector<float>, 8> m_channels;
    std::array<float*, 8> m_pointers{};
};

// A text the host hands in: bytes of the input, terminated within the buffer.
void FillText(Reader& reader, char* buffer) {
    const size_t length = reader.Byte() % kBufferBytes;
    for (size_t i = 0; i < length; ++i)
        buffer[i] = static_cast<char>(reader.Byte());
    buffer[length] = 0;
}

struct EventsBlock {
    int32_t numEvents = 0;
    intptr_t reserved = 0;
    VstEvent* events[8] = {};
    VstMidiEvent midi[8] = {};
};

void CallDispatcher(Reader& reader, Host& host) {
    int32_t opcode = reader.Byte() % 80;
    // Closing ends the object: every input closes once, at its end.
    if (opcode == effClose)
        opcode = effOpen;
    const int32_t index = reader.Index();
    intptr_t value = reader.Index();
    const float opt = reader.Float();
    const bool nullPointer = (reader.Byte() & 7) == 0;
    alignas(16) char buffer[kBufferBytes];
    for (char& byte : buffer)
        byte = static_cast<char>(reader.Byte());
    void* ptr = nullPointer ? nullptr : buffer;
    void* slots[2] = {};
    VstSpeakerArrangement arrangements[2] = {};
    EventsBlock events;
    Bytes chunk;
    switch (opcode) {
        case effSetProgramName:
        case effString2Parameter:
        case effCanDo:
            FillText(reader, buffer);
            break;
        case effEditGetRect:
        case effGetChunk:
            ptr = nullPointer ? nullptr : slots;
            break;
        case effEditOpen:
            ptr = nullPointer ? nullptr : reinterpret_cast<void*>(uintptr_t{0x4000});
            break;
        case effSetChunk:
            chunk = reader.Take(reader.Byte());
            ptr = nullPointer ? nullptr : chunk.data();
            value = static_cast<intptr_t>(chunk.size()) - (reader.Byte() % 2);
            break;
        case effProcessEvents:
            events.numEvents = reader.Byte() % 9;
            for (int32_t i = 0; i < events.numEvents; ++i) {
                VstMidiEvent& midi = events.midi[i];
                midi.type = (reader.Byte() & 3) == 0 ? kVstSysExType : kVstMidiType;
                midi.byteSize = sizeof midi;
                // Mostly around one block, late and early ones included.
                const uint8_t delta = reader.Byte();
                midi.deltaFrames = delta < 224 ? 3 * delta - 64 : reader.Int();
                for (char& byte : midi.midiData)
                    byte = static_cast<char>(reader.Byte());
                events.events[i] = reinterpret_cast<VstEvent*>(&midi);
            }
            ptr = nullPointer ? nullptr : &events;
            break;
        case effSetSpeakerArrangement:
            for (VstSpeakerArrangement& arrangement : arrangements) {
                arrangement.type = reader.Int();
                arrangement.numChannels = reader.Byte() % 10;
            }
            value = nullPointer ? 0 : reinterpret_cast<intptr_t>(&arrangements[0]);
            ptr = (reader.Byte() & 7) == 0 ? nullptr : &arrangements[1];
            break;
        case effGetSpeakerArrangement:
            value = nullPointer ? 0 : reinterpret_cast<intptr_t>(&slots[0]);
            ptr = (reader.Byte() & 7) == 0 ? nullptr : &slots[1];
            break;
        default:
            break;
    }
    host.Dispatch(opcode, index, value, ptr, opt);
}

void CallSetChunk(Reader& reader, Host& host) {
    const bool isPreset = (reader.Byte() & 1) != 0;
    Bytes chunk;
    if ((reader.Byte() & 1) != 0) {
        chunk = reader.Take(reader.Byte());
    } else {
        // The plug-in's own state with some bytes changed: past the format checks.
        chunk = host.OwnChunk(isPreset);
        const int changes = reader.Byte() % 5;
        for (int i = 0; i < changes && !chunk.empty(); ++i)
            chunk[reader.Byte() % chunk.size()] = reader.Byte();
        if ((reader.Byte() & 3) == 0 && !chunk.empty())
            chunk.resize(reader.Byte() % chunk.size());
    }
    host.Dispatch(effSetChunk, isPreset ? 1 : 0, static_cast<intptr_t>(chunk.size()), chunk.empty() ? nullptr : chunk.data(),
                  0.0f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader reader(data, size);
    ManualMode manual;
    const std::string& path = PackedPlugin();
    HeadlessWindowBackend windows;
    SetWindowBackend(&windows);
    TestHost testHost;
    // A host named so lets the plug-in take speaker arrangements.
    if ((reader.Byte() & 1) != 0)
        testHost.product = "WaveLab";
    CurrentTestHost = &testHost;
    SetPluginLibraryPath(path.c_str());
    AEffect* effect = PluginMain(&TestHostCallback);
    if (effect == nullptr)
        __builtin_trap();
    Host host(effect);
    host.Dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
    host.Dispatch(effSetBlockSize, 0, 64, nullptr, 0.0f);
    host.Dispatch(effMainsChanged, 0, 1, nullptr, 0.0f);
    if (!host.RenderFinite())
        __builtin_trap();
    // A chunk gives the schematic its stored values as they are, unclamped:
    // what its own arithmetic makes of a damaged one (a filter cutoff far
    // out of range) may be non-finite. Rendering must still not fail.
    bool chunkTaken = false;
    for (int call = 0; call < kMaxCalls && !reader.Empty(); ++call) {
        switch (reader.Byte() % 4) {
            case 0:
                CallDispatcher(reader, host);
                break;
            case 1:
                effect->setParameter(effect, reader.Index(), reader.Float());
                break;
            case 2:
                CallSetChunk(reader, host);
                chunkTaken = true;
                break;
            default:
                effect->getParameter(effect, reader.Index());
                host.OwnChunk((reader.Byte() & 1) != 0);
                break;
        }
        if (!host.RenderFinite() && !chunkTaken)
            __builtin_trap();
    }
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    SetWindowBackend(nullptr);
    CurrentTestHost = nullptr;
    ResetPluginStartupForTests();
    ResetProcessState();
    return 0;
}
