// What a schematic learns about where it runs: host settings, the sample
// rate (and asking for another), a host capability, the export settings the
// export dialogs read, and the plug-in and schematic folders.
#pragma once

#include <cstdint>

#include "core/Inst.h"
#include "engine/EngineListeners.h"
#include "platform/mfc/String.h"
#include "stream/InstOptionSelector.h"

class CInstXSettings : public CInstOptionSelector {
public:
    CInstXSettings(short id, CSynth* synth, CInstCustom* parent, short x, short y);

    int32_t R2L_GetInt(uint32_t id, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;

    void SelectOption(int index, bool notify) override;
    CString GetEmptyListText() override;
    int GetMinHeight() override;
    void BuildOptions();

private:
    double Value(int pin);
};

class CInstSampleRate : public CInst, public ISampleRateListener {
public:
    CInstSampleRate(short id, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstSampleRate() override;

    void Unplug() override;
    void Replug() override;
    void OnUnplug() override;
    void OnReplug() override;
    float R2L_GetFloat(uint32_t id, int pin) override;

    void OnSampleRateChanged() override;

    // One value for the process, written by whichever engine changes rate.
    static float GetSharedRate();
    // Back to the value a new process starts with. For tests.
    static void ForgetSharedRate();
};

class CInstSetSampleRate : public CInst {
public:
    using CInst::CInst;
    void L2R_TriggerId(uint32_t id, int pin) override;
};

class CInstVstCanDo : public CInst {
public:
    CInstVstCanDo(short id, CSynth* synth, CInstCustom* parent, short x, short y);

    void OnInit() override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

private:
    bool Ask();

    bool m_answer = false;
};

// Carries export settings on its inputs; the export dialogs read them.
class CInstVSTPluginInfo : public CInst {
public:
    using CInst::CInst;
};

class CInstPluginFolder : public CInst {
public:
    CInstPluginFolder(short id, CSynth* synth, CInstCustom* parent, short x, short y);

    void OnInit() override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;
};

class CInstSchematicFolder : public CInst {
public:
    CInstSchematicFolder(short id, CSynth* synth, CInstCustom* parent, short x, short y);

    void OnInit() override;
    CString R2L_GetString(uint32_t id, int pin) override;
};
