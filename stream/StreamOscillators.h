// Table cosine and the sine, saw and triangle oscillators, in float and
// double; all state lives in template variables, so a stream rebuild
// restarts every oscillator at phase 0.
#pragma once

#include "stream/InstStreamBase.h"

class CInstStreamCos1 : public CInstStreamBase {
public:
    CInstStreamCos1(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText();
};

class CInstStreamCos1Double : public CInstStreamBase {
public:
    CInstStreamCos1Double(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText();
};

class CInstStreamOscSine : public CInstStreamBase {
public:
    CInstStreamOscSine(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText();
};

class CInstStreamOscSineDouble : public CInstStreamBase {
public:
    CInstStreamOscSineDouble(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText();
};

// Retired ids 72, 157 and 196 become 27 before the base is built.
class CInstStreamOscSaw : public CInstStreamBase {
public:
    CInstStreamOscSaw(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText();
};

class CInstStreamOscSawDouble : public CInstStreamBase {
public:
    CInstStreamOscSawDouble(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText();
};

class CInstStreamOscTriangle : public CInstStreamBase {
public:
    CInstStreamOscTriangle(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText();
};

class CInstStreamOscTriangleDouble : public CInstStreamBase {
public:
    CInstStreamOscTriangleDouble(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText();
};

void RegisterStreamOscillatorCreators();
