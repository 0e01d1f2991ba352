/*
 * Passes the construction arguments on to the CInst base and adds nothing.
 */
#include "components/system/InstQVFP.h"

CInstQVFP::CInstQVFP(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y) {}
