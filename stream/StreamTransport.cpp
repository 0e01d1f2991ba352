/*
 * Feeds streams from single memory cells: the host's playback values, and values taken from MIDI
 * messages. The generated code copies a cell into out0 whenever it runs, while C++ supplies the
 * cell's address once, in the constructor, through p_address. Playback components point at cells
 * inside the engine's PlaybackInfo; MIDI components own their cell and rewrite it in L2R_Midi. A
 * later value thus reaches the stream without patching the code again.
 */
#include "stream/StreamTransport.h"

#include "catalogue/CreationTable.h"
#include "core/ConnectorIn.h"
#include "engine/MidiMessage.h"
#include "engine/PlaybackInfo.h"
#include "engine/Synth.h"

namespace {

// Compared with the whole status field, so a status that still carried channel bits, such as 0xB3,
// would not match.
constexpr uint8_t kControlChange = 0xB0;
constexpr uint8_t kChannelAftertouch = 0xD0;
constexpr uint8_t kPitchBend = 0xE0;

// One load serves four stores, and the last one pops, which leaves the x87 stack as it was. The
// 64-bit text fetches the address into rax first; the 32-bit text uses it directly as the operand.
const char* const kFloatCellCopy =
    "__const p_address;mov rax,p_address; fld [rax];fst out0[0];fst out0[1];fst out0[2];fstp out0[3];";
const char* const kFloatCellCopy32 =
    "__const p_address;fld [p_address];fst out0[0];fst out0[1];fst out0[2];fstp out0[3];";

// Asks the given function for a cell of this engine's PlaybackInfo and writes its address into the
// component's code. The code keeps that address, so the cell must outlive it. Without an engine
// p_address stays unpatched.
void PatchPlaybackCell(CInstStreamBase& component, const void* (*cell)(const PlaybackInfo&)) {
    if (CSynth* engine = component.GetSynth())
        PatchAddress(component, "p_address", cell(engine->GetPlaybackInfo()));
}

}  // namespace

CString CInstStreamBarStartPos::GetTemplateText(int architecture) {
    return architecture == CAsmMem::ArchitectureX86_32 ? kFloatCellCopy32 : kFloatCellCopy;
}

CInstStreamBarStartPos::CInstStreamBarStartPos(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamBase(id, engine, parent, x, y) {
    // The template comes first because the patch needs the code that contains p_address.
    TakeCodeTemplate(*this, "CInstStreamBarStartPos", GetTemplateText);
    PatchPlaybackCell(*this, [](const PlaybackInfo& info) -> const void* {
        return info.GetFloatAddress(PlaybackInfo::kBarStartPosition);
    });
}

CString CInstStreamBarStartPosDouble::GetTemplateText(int architecture) {
    if (architecture == CAsmMem::ArchitectureX86_32)
        return "streamdoubleout out0;__const p_address;dfld [p_address];dfst out0[0];dfst out0[1];dfst out0[2];"
               "dfstp out0[3];";
    return "streamdoubleout out0;__const p_address;mov rax,p_address; dfld [rax];dfst out0[0];dfst out0[1];"
           "dfst out0[2];dfstp out0[3];";
}

CInstStreamBarStartPosDouble::CInstStreamBarStartPosDouble(short id, CSynth* engine, CInstCustom* parent, short x,
                                                           short y)
    : CInstStreamBase(id, engine, parent, x, y) {
    TakeCodeTemplate(*this, "CInstStreamBarStartPosDouble", GetTemplateText);
    // Must be the double cell: dfld reads eight bytes, so the float address would give a wrong
    // value.
    PatchPlaybackCell(*this, [](const PlaybackInfo& info) -> const void* {
        return info.GetDoubleAddress(PlaybackInfo::kBarStartPosition);
    });
}

CInstStreamIsPlaying::CInstStreamIsPlaying(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamBase(id, engine, parent, x, y) {
    // Borrows the text but keeps its own key; the address of the playing flag is what sets it
    // apart.
    TakeCodeTemplate(*this, "CInstStreamIsPlaying", CInstStreamBarStartPos::GetTemplateText);
    PatchPlaybackCell(*this, [](const PlaybackInfo& info) -> const void* {
        return info.GetFloatAddress(PlaybackInfo::kPlaying);
    });
}

// ---------------------------------------------------------------------------
// MIDI values.

CString CInstStreamMidiValue::GetTemplateText(int architecture) {
    // movaps copies four floats at once and faults unless the address is a multiple of 16, so
    // m_cell has to keep that alignment.
    if (architecture == CAsmMem::ArchitectureX86_32)
        return "__const p_address;movaps xmm0,[p_address];movaps out0,xmm0;";
    return "__const p_address;mov rax,p_address;movaps xmm0,[rax];movaps out0,xmm0;";
}

CInstStreamMidiValue::CInstStreamMidiValue(short id, CSynth* engine, CInstCustom* parent, short x, short y,
                                           const char* className)
    : CInstStreamBase(id, engine, parent, x, y), m_cell(16) {
    TakeCodeTemplate(*this, className, GetTemplateText);
    // The address is patched in only if the call accepts the cell.
    if (KeepImageOnlyWithBlocks(*this, className, {&m_cell}))
        PatchAddress(*this, "p_address", m_cell.Get());
}

// Writes the value to all four lanes, since the code copies the cell as a whole instead of
// spreading one float.
void CInstStreamMidiValue::SetCell(float value) {
    for (int lane = 0; lane < 4; ++lane)
        m_cell.StoreLane(lane, value);
}

CInstStreamMidiCC::CInstStreamMidiCC(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamMidiValue(id, engine, parent, x, y, "CInstStreamMidiCC") {
    QueueInitAfterLoad();
}

void CInstStreamMidiCC::OnInit() {
    CInstStreamBase::OnInit();
    // Without a second input, or with nothing linked to it, m_controller keeps its earlier value.
    if (GetInputCount() > 1 && m_inputs[1]->GetLinkCount() > 0)
        m_controller = m_inputs[1]->GetInt(NewTriggerId());
}

// Changes which controller is followed; the cell holds its last value until a matching message
// arrives.
void CInstStreamMidiCC::L2R_TriggerId(uint32_t id, int pin) {
    if (pin == 1 && GetInputCount() > 1)
        m_controller = m_inputs[1]->GetInt(id);
}

void CInstStreamMidiCC::L2R_Midi(uint32_t, const MidiMessage& message, int pin) {
    // Maps 0 to 127 onto 0.0 to 1.0, so 64 gives about 0.504. Messages for other controllers leave
    // the cell alone.
    if (pin == 0 && message.status == kControlChange && message.data1 == m_controller)
        SetCell(static_cast<float>(message.data2) / 127.0f);
}

CInstStreamMidiAftertouch::CInstStreamMidiAftertouch(short id, CSynth* engine, CInstCustom* parent, short x,
                                                     short y)
    : CInstStreamMidiValue(id, engine, parent, x, y, "CInstStreamMidiAftertouch") {
}

void CInstStreamMidiAftertouch::L2R_Midi(uint32_t, const MidiMessage& message, int pin) {
    // Channel aftertouch has a single data byte, so the pressure is in data1, not data2.
    if (pin == 0 && message.status == kChannelAftertouch)
        SetCell(static_cast<float>(message.data1) / 127.0f);
}

CInstStreamMidiPitchBend::CInstStreamMidiPitchBend(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamMidiValue(id, engine, parent, x, y, "CInstStreamMidiPitchBend") {
}

// ((second byte * 128) + first byte) * 2^-13 - 1, in single precision.
void CInstStreamMidiPitchBend::L2R_Midi(uint32_t, const MidiMessage& message, int pin) {
    if (pin != 0 || message.status != kPitchBend)
        return;
    // Bytes 0 and 64 give 8192 steps and a result of 0.0, the centre. The lowest value is -1.0 and
    // the highest, 16383 steps, is about 0.9999, just short of 1.0.
    const float steps = static_cast<float>(message.data2 * 128 + message.data1);
    SetCell(steps * (1.0f / 8192.0f) - 1.0f);
}

// CInstStreamMidiValue has no entry: it is the shared base, and its constructor needs a class name
// as well.
void RegisterStreamTransportCreators() {
    RegisterCreator("CInstStreamBarStartPos", CreateInstOfClass<CInstStreamBarStartPos>);
    RegisterCreator("CInstStreamBarStartPosDouble", CreateInstOfClass<CInstStreamBarStartPosDouble>);
    RegisterCreator("CInstStreamIsPlaying", CreateInstOfClass<CInstStreamIsPlaying>);
    RegisterCreator("CInstStreamMidiCC", CreateInstOfClass<CInstStreamMidiCC>);
    RegisterCreator("CInstStreamMidiAftertouch", CreateInstOfClass<CInstStreamMidiAftertouch>);
    RegisterCreator("CInstStreamMidiPitchBend", CreateInstOfClass<CInstStreamMidiPitchBend>);
}
