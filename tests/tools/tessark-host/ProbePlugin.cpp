// A small plug-in built by the test suite that tells what its host did:
// it prints each event with its absolute frame, the time information of
// chosen blocks and the host's answers, passes input 1 to output 1, echoes
// note-ons back to the host and keeps parameter 0 in its chunk.
#include "platform/vst/AudioEffect.h"

#include <cstdio>
#include <cstring>

namespace {

// Both process methods move m_frames on after their block, and processEvents adds each event's
// delta to it. Printed frames are therefore absolute only if the host delivers events before the
// block they belong to. The tests match the printed lines literally, so a change of format has to
// be made there too.
class ProbePlugin : public AudioEffectX {
public:
    explicit ProbePlugin(audioMasterCallback host) : AudioEffectX(host, 2, 1) {
        setUniqueID(VstFourCharacters('T', 'k', 'P', 'r'));
        setNumInputs(2);
        setNumOutputs(2);
        isSynth();
        programsAreChunks();
    }

    void open() override {
        char product[64] = {};
        // The buffer starts zeroed, so the name prints as empty if the host writes nothing.
        getHostProductString(product);
        std::printf("probe host product \"%s\" midi out %d time info %d other %d\n", product,
                    canHostDo("receiveVstMidiEvent"), canHostDo("sendVstTimeInfo"), canHostDo("editFile"));
    }

    void setParameter(int32_t, float value) override { m_value = value; }
    float getParameter(int32_t) override { return m_value; }
    bool getEffectName(char* name) override {
        std::strcpy(name, "Probe");
        return true;
    }
    // Any other question gets a firm no (-1), not the 0 that means unknown.
    int32_t canDo(char* text) override { return std::strcmp(text, "receiveVstEvents") == 0 ? 1 : -1; }

    // The host receives a pointer into this object, not a copy, so it must read the bytes before
    // the value changes or the plug-in is closed.
    int32_t getChunk(void** data, bool) override {
        *data = &m_value;
        return sizeof m_value;
    }
    // 1 taken, 0 refused: a chunk of another size is not ours.
    int32_t setChunk(void* data, int32_t size, bool) override {
        if (size != sizeof m_value)
            return 0;
        std::memcpy(&m_value, data, sizeof m_value);
        return 1;
    }

    int32_t processEvents(VstEvents* events) override {
        for (int32_t i = 0; i < events->numEvents; ++i) {
            const VstEvent* event = events->events[i];
            if (event->type != kVstMidiType)
                continue;
            const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
            // Read as unsigned, a status byte prints as 90; a signed char would be widened to
            // ffffff90.
            const auto* bytes = reinterpret_cast<const uint8_t*>(midi->midiData);
            std::printf("probe event %lld %02x %02x %02x\n", static_cast<long long>(m_frames + midi->deltaFrames),
                        bytes[0], bytes[1], bytes[2]);
            // The mask drops the channel, so 0x91 counts as a note-on as well.
            if ((bytes[0] & 0xF0) == 0x90) {
                // The echo and its list live on the stack, so the host must take what it needs
                // before the call returns.
                VstMidiEvent echo = *midi;
                VstEvents out{1, 0, {reinterpret_cast<VstEvent*>(&echo), nullptr}};
                sendVstEventsToHost(&out);
            }
        }
        return 1;
    }

    void processReplacing(float** inputs, float** outputs, int32_t frames) override {
        // Reporting comes before m_frames moves on, so the line carries the first frame of this
        // block.
        Report();
        std::memcpy(outputs[0], inputs[0], sizeof(float) * static_cast<size_t>(frames));
        std::memset(outputs[1], 0, sizeof(float) * static_cast<size_t>(frames));
        m_frames += frames;
    }

    void process(float** inputs, float** outputs, int32_t frames) override {
        Report();
        // Adds to what the buffer already holds and leaves output 2 untouched. The extra 0.25
        // marks this path in the rendered file.
        for (int32_t i = 0; i < frames; ++i)
            outputs[0][i] += inputs[0][i] + 0.25f;
        m_frames += frames;
    }

private:
    void Report() {
        const VstTimeInfo* info = getTimeInfo(0x2E03);
        if (info == nullptr)
            return;
        const int32_t flags = info->flags;
        // Prints for the first block and then only on a change of flags or tempo, which keeps
        // steady playback down to one line.
        if (m_frames == 0 || flags != m_lastFlags || info->tempo != m_lastTempo)
            std::printf("probe time %lld pos %g ppq %g tempo %g bar %g sig %d/%d flags 0x%x level %d\n",
                        static_cast<long long>(m_frames), info->samplePos, info->ppqPos, info->tempo,
                        info->barStartPos, info->timeSigNumerator, info->timeSigDenominator,
                        static_cast<unsigned>(flags), getCurrentProcessLevel());
        m_lastFlags = flags;
        m_lastTempo = info->tempo;
    }

    float m_value = 0.5f;
    long long m_frames = 0;
    int32_t m_lastFlags = -1;
    double m_lastTempo = 0;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback host) {
    // No effect exists yet, hence the null first argument. A host that reports version 0 gets no
    // plug-in.
    if (host(nullptr, audioMasterVersion, 0, 0, nullptr, 0) == 0)
        return nullptr;
    return (new ProbePlugin(host))->getAeffect();
}
