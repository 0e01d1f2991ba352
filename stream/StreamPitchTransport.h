// Note numbers as normalised frequencies, and the host's song position,
// sample position, tempo and time signature as streams with the value in all
// lanes, in float and double.
//
// The pitch classes share one base-note block and the sample-position classes
// one position cell per class and engine: an engine's sample-rate change or
// new main sound process reaches all its instances at once, while two engines
// (two plug-in instances) never share a base note or read each other's
// sound process.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/EngineListeners.h"
#include "engine/PlaybackInfo.h"
#include "stream/InstStreamBase.h"

class CInstStreamPitchToFreqBase : public CInstStreamBase, public ISampleRateListener {
public:
    ~CInstStreamPitchToFreqBase() override;
    void Unplug() override;
    void Replug() override;
    void OnUnplug() override;
    void OnReplug() override;
    void OnSampleRateChanged() override;

protected:
    CInstStreamPitchToFreqBase(short id, CSynth* engine, CInstCustom* parent, short x, short y, bool isDouble);

private:
    void UpdateBaseNotes();
    // The engine whose class-wide state this instance counts in.
    CSynth* m_stateEngine;
    bool m_double;
};

class CInstStreamPitchToFreq : public CInstStreamPitchToFreqBase {
public:
    CInstStreamPitchToFreq(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText(int architecture = CAsmMem::ArchitectureX86_64);
};

class CInstStreamPitchToFreqDouble : public CInstStreamPitchToFreqBase {
public:
    CInstStreamPitchToFreqDouble(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText(int architecture = CAsmMem::ArchitectureX86_64);
};

// The song position in quarter notes; in the hosted authoring run modes also
// a Float output that fires whenever the host's position changes.
class CInstStreamPPQPosBase : public CInstStreamBase, public IPlaybackInfoListener {
public:
    ~CInstStreamPPQPosBase() override;
    void Unplug() override;
    void Replug() override;
    void OnUnplug() override;
    void OnReplug() override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    void OnPlaybackInfo(int kind, uint32_t eventId) override;

protected:
    CInstStreamPPQPosBase(short id, CSynth* engine, CInstCustom* parent, short x, short y, bool isDouble);

private:
    bool HasValueOutput() const { return GetOutputCount() > 1; }
};

class CInstStreamPPQPos : public CInstStreamPPQPosBase {
public:
    CInstStreamPPQPos(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText(int architecture = CAsmMem::ArchitectureX86_64);
};

class CInstStreamPPQPosDouble : public CInstStreamPPQPosBase {
public:
    CInstStreamPPQPosDouble(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText(int architecture = CAsmMem::ArchitectureX86_64);
};

// The engine's frame counter, read through the class's position cell.
class CInstStreamSamplePosBase : public CInstStreamBase, public IMainSoundProcessListener {
public:
    ~CInstStreamSamplePosBase() override;
    void OnUnplug() override;
    void OnReplug() override;
    void OnMainSoundProcess() override;

protected:
    CInstStreamSamplePosBase(short id, CSynth* engine, CInstCustom* parent, short x, short y, bool isDouble);

private:
    void PointCell();
    CSynth* m_stateEngine;
    bool m_double;
    bool m_plugged = true;
};

class CInstStreamSamplePos : public CInstStreamSamplePosBase {
public:
    CInstStreamSamplePos(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText(int architecture = CAsmMem::ArchitectureX86_64);
};

class CInstStreamSamplePosDouble : public CInstStreamSamplePosBase {
public:
    CInstStreamSamplePosDouble(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText(int architecture = CAsmMem::ArchitectureX86_64);
};

class CInstStreamTempo : public CInstStreamBase {
public:
    CInstStreamTempo(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText(int architecture = CAsmMem::ArchitectureX86_64);
};

class CInstStreamTempoDouble : public CInstStreamBase {
public:
    CInstStreamTempoDouble(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText(int architecture = CAsmMem::ArchitectureX86_64);
};

class CInstStreamTimeSignature : public CInstStreamBase {
public:
    CInstStreamTimeSignature(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText(int architecture = CAsmMem::ArchitectureX86_64);
};

class CInstStreamTimeSignatureDouble : public CInstStreamBase {
public:
    CInstStreamTimeSignatureDouble(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    static CString GetTemplateText(int architecture = CAsmMem::ArchitectureX86_64);
};

// The engine's position cells that point into [memory, memory + size) point
// at the static zero from now on. The output processing calls it before it
// frees a sound process; OnMainSoundProcess points them at the new one.
void ParkSamplePositionCells(CSynth* engine, const void* memory, std::size_t size);

// Where the engine's position cells live (first, end), so that a program that
// reads them counts as reading the stream clock; both null without any.
struct SamplePositionCellRange {
    const void* first = nullptr;
    const void* end = nullptr;
};
SamplePositionCellRange GetSamplePositionCellRange(CSynth* engine);

// Tests: the engine's class-wide state as the generated code sees it; null
// when no instance of the class lives in that engine.
const void* FindBaseNoteBlock(CSynth* engine, bool isDouble);
const float* const* FindSamplePositionCell(CSynth* engine, bool isDouble);

void RegisterStreamPitchTransportCreators();
