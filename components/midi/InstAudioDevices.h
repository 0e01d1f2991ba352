// Components that list, choose and inspect the audio devices the engine
// streams through, and one that resets the streams. They never open a device
// themselves: they drive the engine's device selector components.
#pragma once

#include <vector>

#include "core/Inst.h"
#include "engine/EngineListeners.h"

// What the list, select and panel components share: the listener's
// subscription follows unplugging and replugging.
class CInstAudioDeviceBase : public CInst, public IAudioDeviceListener {
public:
    CInstAudioDeviceBase(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstAudioDeviceBase() override;
    void Unplug() override;
    void Replug() override;
    void OnUnplug() override;
    void OnReplug() override;

protected:
    // Triggers from outputs 0 and 1 with one fresh id.
    void TriggerBothOutputs();
    void TriggerOutput0();
};

class CInstAudioDevices : public CInstAudioDeviceBase {
public:
    CInstAudioDevices(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    void OnInit() override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    std::vector<CString>* R2L_GetStringArray(uint32_t id, int pin) override;
    void OnDevicesChanged() override;
};

class CInstAudioSelect : public CInstAudioDeviceBase {
public:
    CInstAudioSelect(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    void OnInit() override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    void OnDeviceSelected() override { TriggerOutput0(); }
};

class CInstAudioInOuts : public CInstAudioDeviceBase {
public:
    CInstAudioInOuts(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    void OnInit() override;
    std::vector<CString>* R2L_GetStringArray(uint32_t id, int pin) override;
    void OnDeviceSelected() override;
};

class CInstDSInDevices : public CInstAudioDeviceBase {
public:
    CInstDSInDevices(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    void OnInit() override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    std::vector<CString>* R2L_GetStringArray(uint32_t id, int pin) override;
    void OnDevicesChanged() override;
};

class CInstDSInSelect : public CInstAudioDeviceBase {
public:
    CInstDSInSelect(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    void OnInit() override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    void OnDeviceSelected() override { TriggerOutput0(); }
};

class CInstASIOPanel : public CInstAudioDeviceBase {
public:
    CInstASIOPanel(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    void L2R_TriggerId(uint32_t id, int pin) override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;
    bool TriggerOnLink(int) override { return false; }
    void OnDeviceSelected() override { TriggerOutput0(); }
};

class CInstClearAudio : public CInst {
public:
    CInstClearAudio(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    void L2R_TriggerId(uint32_t id, int pin) override;
};

// The shared lists, for tests: forgotten so that the next use rebuilds them.
void ResetAudioDeviceLists();
