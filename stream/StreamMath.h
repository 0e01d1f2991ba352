#pragma once

#include "stream/InstStreamBase.h"

// The id a retired primitive id stands for (the id itself when not retired).
short GetStreamPrimitiveSuccessor(short id);

// Lane-wise arithmetic and comparison on streams; the primitive id chooses
// the mode, each mode one code template under "<class>:<mode>".
class CInstStreamMath : public CInstStreamBase {
public:
    CInstStreamMath(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    // ":add", ":mul" ... for an id (after the retired ids are replaced).
    static const char* GetMode(short id);
    static CString GetTemplateText(const char* mode);
};

class CInstStreamMathDouble : public CInstStreamBase {
public:
    CInstStreamMathDouble(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static const char* GetMode(short id);
    static CString GetTemplateText(const char* mode);
};

class CInstStreamCompare : public CInstStreamBase {
public:
    CInstStreamCompare(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static const char* GetMode(short id);
    static CString GetTemplateText(const char* mode);
};

class CInstStreamCompareDouble : public CInstStreamBase {
public:
    CInstStreamCompareDouble(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static const char* GetMode(short id);
    static CString GetTemplateText(const char* mode);
};

void RegisterStreamMathCreators();
