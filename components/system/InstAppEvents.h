// Components that react to moments in the life of the engine and the host:
// the close (which one of them may hold), the end of a load, their own
// initialisation after placing or duplicating, and the host's offline state.
#pragma once

#include "core/Inst.h"
#include "engine/AboutToClose.h"
#include "engine/EngineListeners.h"
#include "engine/PlaybackInfo.h"

// 1068: fires out 0 when the engine is about to close; while the wait switch
// (in 0) was true at that moment, the close waits for a trigger at in 1.
class CInstAboutToClose : public CInst, public IAboutToCloseListener {
public:
    CInstAboutToClose(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstAboutToClose() override;

    void Unplug() override;
    void Replug() override;
    bool TriggerOnLink(int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

    void OnAboutToClose() override;
    uint8_t IsStillClosing() override;

private:
    bool m_busy = false;
};

// 258: fires out 0 each time the engine announces the end of a load.
class CInstAfterLoad : public CInst, public IAfterLoadListener {
public:
    CInstAfterLoad(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstAfterLoad() override;

    void Unplug() override;
    void Replug() override;
    bool TriggerOnLink(int pin) override;

    void OnAfterLoad() override;
};

// 551: fires out 0 when initialised after placing, pasting or duplicating;
// it does not queue for the initialisation at the end of a load.
class CInstAfterDuplicate : public CInst {
public:
    using CInst::CInst;

    void OnInit() override;
    bool TriggerOnLink(int pin) override;
};

// 473: the host's offline state, with a trigger when it changes.
class CInstOfflineMode : public CInst, public IPlaybackInfoListener {
public:
    CInstOfflineMode(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstOfflineMode() override;

    void Unplug() override;
    void Replug() override;
    void OnUnplug() override;
    void OnReplug() override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;

    void OnPlaybackInfo(int kind, uint32_t eventId) override;
};
