#pragma once

#include "stream/InstStreamBase.h"

// Ties an envelope built in the schematic to the voice life of a sound
// process: per lane a stage cell (1.0 start, 3.0 running, 4.0 release, 5.0
// done) and a fast-release cell, registered with the process so that a
// released channel is freed only once its envelopes report the end.
class CInstStreamEnvelope : public CInstStreamBase {
public:
    static const char* const kTemplateKey;
    static const char* const kTemplateText;

    CInstStreamEnvelope(short id, CSynth* engine, CInstCustom* parent, short x, short y);

    // Registers the lane's cells with the process: in the first release list
    // when input 1 is true, else in the second.
    void InitChannelData(uint32_t id, CSoundProcess* process, int lane, int pin) override;
    void R2L_InitSound(uint32_t id, PolyInitRecord* target, int pin) override;
};
