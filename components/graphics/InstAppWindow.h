// The stand-alone application's window settings: its background colour, and
// zoom and full-screen commands sent to the application's frame.
#pragma once

#include "core/Inst.h"
#include "platform/gdiplus/GdiplusFwd.h"

// Frame commands: full screen, and zoom levels 0 to 8 from kFrameZoomBase.
inline constexpr int32_t kFrameFullScreen = 5;
inline constexpr int32_t kFrameZoomBase = 6;
inline constexpr int32_t kFrameZoomLevels = 9;

// Input 0: the colour. The first one of a schematic colours the exported
// panel's background.
class CInstExeBackCol : public CInst {
public:
    static constexpr short kId = 1055;
    static constexpr Gdiplus::ARGB kDefaultColour = 0xFFFFFFFF;

    CInstExeBackCol(short id, CSynth* engine, CInstCustom* parent, short x, short y);

    void L2R_TriggerId(uint32_t id, int pin) override;
    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;

    Gdiplus::ARGB Colour() const { return m_colour; }

private:
    Gdiplus::ARGB m_colour = kDefaultColour;
};

// The background of the exported look: the first colour component's colour
// (depth first from the root module), white without one.
Gdiplus::ARGB FindExportedBackground(CSynth* engine);
// The same from the module an export writes, which need not be the root.
Gdiplus::ARGB FindExportedBackground(CInstCustom& module);

// Inputs: 0 zoom level, 1 apply.
class CInstExeZoom : public CInst {
public:
    static constexpr short kId = 557;
    CInstExeZoom(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    void L2R_TriggerId(uint32_t id, int pin) override;
};

// The frame code of a zoom level: levels are clamped to 0..8, so that no
// level reaches the codes below 6, which mean other commands.
int32_t ZoomCommandCode(int32_t level);

class CInstFullScreen : public CInst {
public:
    static constexpr short kId = 485;
    CInstFullScreen(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    void L2R_TriggerId(uint32_t id, int pin) override;
};

// A placeholder: its trigger does nothing, and linking it sends none.
class CInstFocusMode : public CInst {
public:
    static constexpr short kId = 1067;
    CInstFocusMode(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    void L2R_TriggerId(uint32_t id, int pin) override;
    bool TriggerOnLink(int pin) override;
};
