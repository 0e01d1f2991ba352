// Table cosine and the sine, saw and triangle oscillators, in float and
// double; all state lives in template variables, so a stream rebuild
// restarts every oscillator at phase 0.
#pragma once

#include "asm/image/AsmMem.h"
#include "stream/InstStreamBase.h"

// The float and the double form are separate classes with no shared base but CInstStreamBase, here
// and for the three oscillators below. Each declares a text of its own, so the precision is fixed
// by the class that is built, not by an argument.
class CInstStreamCos1 : public CInstStreamBase {
public:
    CInstStreamCos1(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    // Static, so the text can be had without building a component. A call without an argument asks
    // for the 64-bit text; 32-bit code has to name its architecture. Default arguments do not
    // travel with a function pointer, so a call through one has to pass the architecture too.
    static CString GetTemplateText(int architecture = CAsmMem::ArchitectureX86_64);
};

class CInstStreamCos1Double : public CInstStreamBase {
public:
    CInstStreamCos1Double(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText(int architecture = CAsmMem::ArchitectureX86_64);
};

class CInstStreamOscSine : public CInstStreamBase {
public:
    CInstStreamOscSine(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText(int architecture = CAsmMem::ArchitectureX86_64);
};

class CInstStreamOscSineDouble : public CInstStreamBase {
public:
    CInstStreamOscSineDouble(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText(int architecture = CAsmMem::ArchitectureX86_64);
};

// Retired ids 72, 157 and 196 become 27 before the base is built.
class CInstStreamOscSaw : public CInstStreamBase {
public:
    CInstStreamOscSaw(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText(int architecture = CAsmMem::ArchitectureX86_64);
};

class CInstStreamOscSawDouble : public CInstStreamBase {
public:
    CInstStreamOscSawDouble(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText(int architecture = CAsmMem::ArchitectureX86_64);
};

class CInstStreamOscTriangle : public CInstStreamBase {
public:
    CInstStreamOscTriangle(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText(int architecture = CAsmMem::ArchitectureX86_64);
};

class CInstStreamOscTriangleDouble : public CInstStreamBase {
public:
    CInstStreamOscTriangleDouble(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText(int architecture = CAsmMem::ArchitectureX86_64);
};

// Takes no engine, so a call is not tied to one synth.
void RegisterStreamOscillatorCreators();
