// The biquad section, its low-pass coefficient generator and the linear
// glide, in stage-2 code. The de-zipper, a module, is InstStreamDezip.h.
#pragma once

#include "asm/image/AsmMem.h"
#include "stream/InstStreamBase.h"

class CInstStreamBiquad : public CInstStreamBase {
public:
    CInstStreamBiquad(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText();
};

class CInstStreamBiquadDouble : public CInstStreamBase {
public:
    CInstStreamBiquadDouble(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText();
};

// Outputs b0, b1, b2, a1, a2 for the biquad's inputs 1 to 5, recomputed on
// every fourth sample.
class CInstStreamBiquadCoefs : public CInstStreamBase {
public:
    CInstStreamBiquadCoefs(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText(int architecture = CAsmMem::ArchitectureX86_64);
};

class CInstStreamBiquadCoefsDouble : public CInstStreamBase {
public:
    CInstStreamBiquadCoefsDouble(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText(int architecture = CAsmMem::ArchitectureX86_64);
};

// Ramps towards its target over the glide time, recomputing the step every
// 128 samples.
class CInstStreamGlide : public CInstStreamBase {
public:
    CInstStreamGlide(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText();
};

void RegisterStreamFilterCreators();
