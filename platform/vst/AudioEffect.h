#pragma once

#include "platform/arch/BuildArchitecture.h"
#include "platform/vst/AEffEditor.h"
#include "platform/vst/Vst.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <utility>

// Base of a plug-in object: owns the AEffect record the host holds, turns the
// host's opcodes into virtual calls and wraps the host callback. Subclasses
// override what they answer; every other opcode keeps the defaults here.
// No exception leaves the C entry points: each reports its first error to the
// diagnostics sink and answers 0; a failed replacing block is silence.
class AudioEffect {
public:
    AudioEffect(audioMasterCallback host, int32_t numPrograms, int32_t numParams);
    virtual ~AudioEffect();

    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    AEffect* getAeffect() { return &m_effect; }
    static AudioEffect* FromAeffect(AEffect* effect) { return static_cast<AudioEffect*>(effect->object); }

    virtual intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

    virtual void open() {}
    virtual void close() {}
    virtual void setProgram(int32_t program) { m_curProgram = program; }
    virtual int32_t getProgram() { return m_curProgram; }
    virtual void setProgramName(char* /*name*/) {}
    virtual void getProgramName(char* name) { *name = 0; }
    virtual void getParameterLabel(int32_t /*index*/, char* label) { *label = 0; }
    virtual void getParameterDisplay(int32_t /*index*/, char* text) { *text = 0; }
    virtual void getParameterName(int32_t /*index*/, char* text) { *text = 0; }
    virtual void setSampleRate(float sampleRate) { m_sampleRate = sampleRate; }
    virtual void setBlockSize(int32_t blockSize) { m_blockSize = blockSize; }
    virtual void suspend() {}
    virtual void resume() {}
    virtual int32_t getChunk(void** data, bool /*isPreset*/) {
        *data = nullptr;
        return 0;
    }
    virtual int32_t setChunk(void* /*data*/, int32_t /*byteSize*/, bool /*isPreset*/) { return 0; }
    virtual void setParameter(int32_t /*index*/, float /*value*/) {}
    virtual float getParameter(int32_t /*index*/) { return 0; }
    virtual void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) = 0;
    virtual void processDoubleReplacing(double** /*inputs*/, double** /*outputs*/, int32_t /*sampleFrames*/) {}
    // Accumulating: adds into the outputs. Only old hosts call it.
    virtual void process(float** /*inputs*/, float** /*outputs*/, int32_t /*sampleFrames*/) {}

    // What the AEffect record announces.
    void setUniqueID(int32_t id) { m_effect.uniqueID = id; }
    void setNumInputs(int32_t count) { m_effect.numInputs = count; }
    void setNumOutputs(int32_t count) { m_effect.numOutputs = count; }
    void setInitialDelay(int32_t delay) { m_effect.initialDelay = delay; }
    void canProcessReplacing(bool state = true) { SetFlag(effFlagsCanReplacing, state); }
    void canDoubleReplacing(bool state = true) { SetFlag(effFlagsCanDoubleReplacing, state); }
    void programsAreChunks(bool state = true) { SetFlag(effFlagsProgramChunks, state); }
    void isSynth(bool state = true) { SetFlag(effFlagsIsSynth, state); }
    void noTail(bool state = true) { SetFlag(effFlagsNoSoundInStop, state); }
    // Takes ownership; announces the editor in the record.
    void setEditor(AEffEditor* editor);
    AEffEditor* getEditor() { return m_editor; }
    float getSampleRate() const { return m_sampleRate; }
    int32_t getBlockSize() const { return m_blockSize; }

    // While held, only the calls a host can answer before it has the plug-in
    // object (version, can-do, vendor and product texts) go out; the others
    // are dropped. The entry holds them until VSTPluginMain has returned.
    void HoldHostCalls(bool held) { m_hostCallsHeld.store(held, std::memory_order_release); }

    // Calls into the host.
    int32_t getMasterVersion();
    int32_t getCurrentUniqueId();
    void masterIdle();
    virtual void setParameterAutomated(int32_t index, float value);

protected:
    intptr_t CallHost(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0);
    void SetFlag(int32_t flag, bool state);

    audioMasterCallback m_host;
    AEffEditor* m_editor = nullptr;
    float m_sampleRate = 44100;
    int32_t m_blockSize = 1024;
    int32_t m_numPrograms;
    int32_t m_numParams;
    int32_t m_curProgram = 0;
    AEffect m_effect;

private:
    std::atomic<bool> m_hostCallsHeld{false};

    // Where an error escaped, for reporting each only once: the opcodes, then
    // the other entries.
    enum EntrySlot : int32_t {
        kSlotOtherOpcode = effOpcodeCount,
        kSlotProcess,
        kSlotProcessReplacing,
        kSlotProcessDoubleReplacing,
        kSlotSetParameter,
        kSlotGetParameter,
        kSlotCount
    };

    template <typename Body>
    static auto Guarded(AEffect* effect, int32_t slot, const char* where, int32_t code, Body&& body)
        -> decltype(body(std::declval<AudioEffect&>()));
    void ReportEscaped(int32_t slot, const char* where, int32_t code, const char* what) noexcept;

    std::array<std::atomic<bool>, kSlotCount> m_reported{};

    TK_OUTSIDE_ENTRY static intptr_t DispatchEntry(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                                   void* ptr, float opt);
    TK_OUTSIDE_ENTRY static void ProcessEntry(AEffect* effect, float** inputs, float** outputs, int32_t sampleFrames);
    TK_OUTSIDE_ENTRY static void ProcessReplacingEntry(AEffect* effect, float** inputs, float** outputs,
                                                       int32_t sampleFrames);
    TK_OUTSIDE_ENTRY static void ProcessDoubleReplacingEntry(AEffect* effect, double** inputs, double** outputs,
                                                             int32_t sampleFrames);
    TK_OUTSIDE_ENTRY static void SetParameterEntry(AEffect* effect, int32_t index, float value);
    TK_OUTSIDE_ENTRY static float GetParameterEntry(AEffect* effect, int32_t index);
};

// The extended base: events, pins, names, canDo and the 2.x host calls.
class AudioEffectX : public AudioEffect {
public:
    AudioEffectX(audioMasterCallback host, int32_t numPrograms, int32_t numParams);

    intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override;

    virtual int32_t processEvents(VstEvents* /*events*/) { return 0; }
    virtual bool canParameterBeAutomated(int32_t /*index*/) { return true; }
    virtual bool string2parameter(int32_t /*index*/, char* /*text*/) { return false; }
    virtual bool getProgramNameIndexed(int32_t /*category*/, int32_t /*index*/, char* /*text*/) { return false; }
    virtual bool getInputProperties(int32_t /*index*/, VstPinProperties* /*properties*/) { return false; }
    virtual bool getOutputProperties(int32_t /*index*/, VstPinProperties* /*properties*/) { return false; }
    virtual VstPlugCategory getPlugCategory();
    virtual bool setSpeakerArrangement(VstSpeakerArrangement* /*input*/, VstSpeakerArrangement* /*output*/) {
        return false;
    }
    virtual bool getSpeakerArrangement(VstSpeakerArrangement** input, VstSpeakerArrangement** output) {
        *input = nullptr;
        *output = nullptr;
        return false;
    }
    virtual bool setBypass(bool /*onOff*/) { return false; }
    virtual bool getEffectName(char* /*name*/) { return false; }
    virtual bool getVendorString(char* /*text*/) { return false; }
    virtual bool getProductString(char* /*text*/) { return false; }
    virtual int32_t getVendorVersion() { return 0; }
    virtual intptr_t vendorSpecific(int32_t /*index*/, intptr_t /*value*/, void* /*ptr*/, float /*opt*/) { return 0; }
    virtual int32_t canDo(char* /*text*/) { return 0; }
    virtual int32_t getTailSize() { return 0; }
    virtual bool getParameterProperties(int32_t /*index*/, VstParameterProperties* /*properties*/) { return false; }
    virtual int32_t getVstVersion() { return kVstVersion; }
    virtual int32_t startProcess() { return 0; }
    virtual int32_t stopProcess() { return 0; }
    virtual bool setProcessPrecision(int32_t /*precision*/) { return false; }
    virtual int32_t getNumMidiInputChannels() { return 0; }
    virtual int32_t getNumMidiOutputChannels() { return 0; }
    virtual int32_t getCurrentMidiProgram(int32_t /*channel*/, void* /*program*/) { return -1; }
    virtual bool beginSetProgram() { return false; }
    virtual bool endSetProgram() { return false; }

    // Calls into the host.
    VstTimeInfo* getTimeInfo(int32_t filter);
    bool sendVstEventsToHost(VstEvents* events);
    bool ioChanged();
    bool sizeWindow(int32_t width, int32_t height);
    bool updateDisplay();
    bool beginEdit(int32_t index);
    bool endEdit(int32_t index);
    int32_t canHostDo(const char* text);
    bool getHostVendorString(char* text);
    bool getHostProductString(char* text);
    int32_t getHostVendorVersion();
    int32_t getCurrentProcessLevel();
    int32_t getAutomationState();
};
