// VstSynth: the plug-in object the host talks to. It owns the engine built
// from the waiting schematic stream, exposes the root module's pins as audio
// channels, feeds host MIDI in at its frame and sends the schematic's MIDI out.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/HostInformation.h"
#include "platform/mfc/String.h"
#include "platform/vst/AudioEffect.h"
#include "plugin/VstMidiQueue.h"

class CConnectorBase;
class CInst;
class CInstCustom;
class CInstPresetManager;
class CSynth;
struct MidiMessage;

// Copies at most `limit` characters of the text and a terminating zero, so the
// destination needs limit + 1 bytes.
void CopyHostText(char* destination, const char* text, size_t limit);

// What opening a plug-in does once its engine is loaded and its root pins are
// linked: the queued after-load inits, the parameter table, the streams and
// the after-load listeners. Tools that show a plug-in's editor without a host
// open its engine the same way.
void FinishPluginEngine(CSynth& synth, CInstPresetManager* manager);
// Makes a program current, so every preset sends the value it holds; nothing
// without a manager or programs.
void SelectPluginProgram(CSynth& synth, CInstCustom* root, CInstPresetManager* manager, int programs, int32_t program);

class VstSynth : public AudioEffectX {
public:
    static constexpr size_t kMidiOutCapacity = 1024;

    // Reads the waiting schematic stream; throws when it is missing or damaged.
    VstSynth(audioMasterCallback host, int32_t numPrograms, int32_t numParams);
    ~VstSynth() override;

    intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override;

    void close() override;
    void suspend() override;
    void resume() override;
    void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) override;
    void process(float** inputs, float** outputs, int32_t sampleFrames) override;
    void setParameter(int32_t index, float value) override;
    float getParameter(int32_t index) override;
    int32_t getProgram() override;
    void setProgram(int32_t program) override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    void getParameterLabel(int32_t index, char* label) override;
    void getParameterDisplay(int32_t index, char* text) override;
    void getParameterName(int32_t index, char* text) override;
    int32_t getChunk(void** data, bool isPreset) override;
    int32_t setChunk(void* data, int32_t byteSize, bool isPreset) override;
    bool canParameterBeAutomated(int32_t index) override;
    bool string2parameter(int32_t index, char* text) override;
    bool getParameterProperties(int32_t index, VstParameterProperties* properties) override;
    bool getProgramNameIndexed(int32_t category, int32_t index, char* text) override;
    bool getInputProperties(int32_t index, VstPinProperties* properties) override;
    bool getOutputProperties(int32_t index, VstPinProperties* properties) override;
    bool setSpeakerArrangement(VstSpeakerArrangement* input, VstSpeakerArrangement* output) override;
    bool getSpeakerArrangement(VstSpeakerArrangement** input, VstSpeakerArrangement** output) override;
    int32_t getAutomationState() { return kVstAutomationReadWrite; }
    int32_t processEvents(VstEvents* events) override;
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    int32_t getVendorVersion() override { return m_vendorVersion; }
    int32_t canDo(char* text) override;
    intptr_t vendorSpecific(int32_t index, intptr_t value, void* ptr, float opt) override;
    VstPlugCategory getPlugCategory() override { return static_cast<VstPlugCategory>(m_category); }
    int32_t getVstVersion() override { return 2400; }

    // The engine's notification routine (context: the plug-in object).
    static intptr_t OnEngineNotify(void* context, int code, intptr_t argument);
    void QueueMidiOut(const MidiMessage& message);
    void ResizeEditor();

    CSynth* GetSynth() const { return m_synth; }
    CInstCustom* GetRoot() const { return m_root; }
    uint32_t DroppedMidiOut() const { return m_droppedMidiOut.load(); }

protected:
    // One piece of a block; a seam for tests that watch the split, which
    // call WatchSpans: a replacing block without MIDI otherwise goes to the
    // engine without it (processReplacing).
    virtual void RenderSpan(float** inputs, float** outputs, int32_t first, int32_t count, bool replacing);
    void WatchSpans() { m_spansWatched = true; }
    virtual void DeliverHostMidi(const VstMidiEvent& event);

private:
    struct EventsBlock {
        int32_t numEvents = 0;
        intptr_t reserved = 0;
        std::array<VstEvent*, kMidiOutCapacity> events{};
        std::array<VstMidiEvent, kMidiOutCapacity> copies{};
    };

    void Construct();
    void DestroyEngine();
    void BuildEngine();
    void LinkRootPins();
    void FinishEngineSetUp();
    void StoreHostInformation();
    void CreateEditor();
    void ProcessBlock(float** inputs, float** outputs, int32_t frames, bool replacing);
    void ProcessBlockWithMidi(float** inputs, float** outputs, int32_t frames, bool replacing);
    void UpdateTimeInfo();
    void ReadTimeInfo();
    void FlushMidiOut();
    void SelectProgram(int32_t program);
    CInstPresetManager* Manager() const;
    bool HasPrograms() const;
    void PinLabel(CInst* port, VstPinProperties* properties, size_t pinCount);
    // Whether effSetChunk takes what effGetChunk gives now; applies nothing.
    bool AcceptsOwnChunk(bool isPreset);

    CInstCustom* m_root = nullptr;
    CSynth* m_synth = nullptr;
    CInstPresetManager* m_presetManager = nullptr;
    float m_zoom = 1.0f;
    bool m_stopped = true;
    bool m_allSoundOffPending = true;
    bool m_spansWatched = false;
    int32_t m_category = 1;
    bool m_paramGuard = false;
    bool m_playing = false;
    double m_lastSampleRate = 0;
    double m_lastTempo = 0;
    int32_t m_hostTakesMidi = 0;
    int32_t m_initialDelay = 0;
    std::atomic<bool> m_silenced{false};
    VstSpeakerArrangement m_inArrangement{};
    VstSpeakerArrangement m_outArrangement{};
    std::vector<int> m_audioInputs;
    std::vector<int> m_audioOutputs;
    int16_t m_numPrograms16 = 0;
    int16_t m_numParams16 = 0;
    CString m_effectName;
    CString m_vendor;
    int32_t m_vendorVersion = 0;
    VstMidiQueue m_midiQueue;
    std::array<VstMidiEvent, kMidiOutCapacity> m_midiOut{};
    // Written under the stream lock; read without it to skip an empty flush.
    std::atomic<size_t> m_midiOutCount{0};
    std::array<EventsBlock, 2> m_midiOutBlocks;
    size_t m_nextMidiOutBlock = 0;
    std::atomic<uint32_t> m_droppedMidiOut{0};
    std::atomic<bool> m_unsendableMidiLogged{false};
    // The state handed out without a preset manager; valid until the next effGetChunk.
    std::vector<uint8_t> m_emptyChunk;
};
