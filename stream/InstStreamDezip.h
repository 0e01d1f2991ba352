// CInstStreamDezip: smooths a stream over a time in milliseconds with a
// glide inside built-in module 4005, whose Int box holds the ramp length in
// samples. It stores, copies and draws like a plain primitive: its module
// contents never reach a schematic.
#pragma once

#include <cstdint>

#include "core/InstCustomPrimitive.h"
#include "engine/EngineListeners.h"

class CInstStreamDezip : public CInstCustomPrimitive, public ISampleRateListener {
public:
    static constexpr short kPrimitiveId = 535;
    static constexpr uint16_t kResourceId = 4005;

    // Built with id 535 whatever the id given (534 is retired).
    CInstStreamDezip(short id, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstStreamDezip() override;

    void LoadBin(CArchive& ar, short version) override;
    void SaveBin(CArchive& ar) override;
    CInst* Duplicate(CInstCustom* module) override;
    Gdiplus::RectF GetBoundsRect(float zoom) override;
    using CInstCustomPrimitive::Draw;
    // The catalogue entry's symbol, not the module's body.
    void Draw(Gdiplus::Graphics& graphics, float x, float y, float zoom) override;
    void Unplug() override;
    void Replug() override;
    void OnUnplug() override;
    void OnReplug() override;
    void OnInit() override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    void OnSampleRateChanged() override;

    // Samples in t ms at the engine's rate (input 1; 0 and NaN mean 40 ms),
    // rounded down to a multiple of 128 and held within +-2^30.
    static int32_t RampLength(double milliseconds, double sampleRate);

private:
    // Gives the Int box inside the ramp length as its new text.
    void UpdateRampLength();
};
