// Primitives whose whole behaviour is their template: the resettable phase
// ramp, rounding, lane-wise selection, sine and tangent by table, unpacking
// and widening to double.
#pragma once

#include "asm/image/AsmMem.h"
#include "stream/InstStreamBase.h"

class CInstStreamRamp : public CInstStreamBase {
public:
    CInstStreamRamp(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText();
};

// 1122 rounds toward zero (":floor"), every other id to nearest.
class CInstStreamRound : public CInstStreamBase {
public:
    CInstStreamRound(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static const char* GetMode(short id);
    static CString GetTemplateText(const char* mode);
};

// 1120 rounds toward zero, every other id to nearest.
class CInstStreamRoundDouble : public CInstStreamBase {
public:
    CInstStreamRoundDouble(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static const char* GetMode(short id);
    static CString GetTemplateText(const char* mode);
};

class CInstStreamSelect : public CInstStreamBase {
public:
    CInstStreamSelect(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText();
};

class CInstStreamSelectDouble : public CInstStreamBase {
public:
    CInstStreamSelectDouble(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText();
};

class CInstStreamSin1 : public CInstStreamBase {
public:
    CInstStreamSin1(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText(int architecture = CAsmMem::ArchitectureX86_64);
};

class CInstStreamSin1Double : public CInstStreamBase {
public:
    CInstStreamSin1Double(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText(int architecture = CAsmMem::ArchitectureX86_64);
};

class CInstStreamTan1 : public CInstStreamBase {
public:
    CInstStreamTan1(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText(int architecture = CAsmMem::ArchitectureX86_64);
};

class CInstStreamTan1Double : public CInstStreamBase {
public:
    CInstStreamTan1Double(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText(int architecture = CAsmMem::ArchitectureX86_64);
};

// Writes lane 0 of each output only; lanes 1 to 3 keep what the sound
// process's initialisation left there.
class CInstStreamUnpack : public CInstStreamBase {
public:
    CInstStreamUnpack(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText();
};

class CInstStreamUnpackDouble : public CInstStreamBase {
public:
    CInstStreamUnpackDouble(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText();
};

class CInstStreamToDouble : public CInstStreamBase {
public:
    CInstStreamToDouble(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText();
};

void RegisterStreamShapingCreators();
