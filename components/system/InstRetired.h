// Components that earlier releases saved under ids with no implementation of
// their own: retired ids load as a plain module built from a replacement
// resource, and the superseded panel ids 16 and 400 become panels with
// their old extra pins.
#pragma once

#include <cstdint>

#include "core/InstCustom.h"
#include "core/InstModuleGui.h"

class CInstDeprecated : public CInstCustom {
public:
    CInstDeprecated(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstDeprecated() override;

    // The replacement module resource of a retired id (4500 for an id
    // without one of its own).
    static uint16_t GetReplacementResource(int retiredId);

    void LoadBin(CArchive& ar, short version) override;
    void OnInit() override;

    int GetRetiredId() const { return m_retiredId; }

private:
    void SkipOldData(CArchive& ar);
    void HandOnToInner(short innerId, CArchive& ar, short version);

    int m_retiredId;
    // Until the resource is in, loading and initialisation are the module's own.
    bool m_replacementLoaded = false;
};

// 16 (front panel) and 400 (properties panel): panel position on in 1 and
// in 2, panel width and height on out 1 and out 2.
class CInstModuleGuiSupersed : public CInstModuleGui {
public:
    CInstModuleGuiSupersed(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstModuleGuiSupersed() override;

    float R2L_GetFloat(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    bool IsPropertiesPanel() override;
    bool IsHoverEnabled() override;
    bool IsFramed() override;
    void SetInnerRect(const PanelRect& rect, bool update) override;
    void FitInnerRect() override;

private:
    bool IsOldPropertiesPanel() const { return m_oldId == 400; }
    void AnnounceSize();

    short m_oldId;
};
