// 526: a component no schematic can do anything with any more. It keeps the
// Boolean input of its catalogue entry, so a schematic holding it loads and
// saves unchanged; it does nothing else.
#pragma once

#include "core/Inst.h"

class CInstQVFP : public CInst {
public:
    CInstQVFP(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
};
