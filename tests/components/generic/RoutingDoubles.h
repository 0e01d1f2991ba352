// Recording doubles for components that route calls: an upstream one whose
// output answers every pull and stream pass and writes each arrival into a
// log, and a downstream one whose input does the same for every call that
// travels down. Entries read "<name> <operation>[ <detail>]".
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/Inst.h"
#include "core/InstCustom.h"
#include "stream/PolyInitRecord.h"

namespace routing {

using Log = std::vector<std::string>;

// Distinct non-null answers for pulls of opaque kinds; never dereferenced.
template <typename T>
T* Token(int which) {
    // Being a static inside a template, this array exists once for each T, so the same type and
    // index give the same address on every call. A test can therefore compare the pointer that
    // comes out of a component under test with Token of the same type and index.
    static char tokens[16];
    // The index has to stay within 0 to 15. The overrides below use 0 to 13, and a plain pull
    // shares its index with the bus pull of the same kind: R2L_GetPen and R2L_BusGetPen both
    // answer Token<Gdiplus::Pen>(4), so only the log entry tells them apart.
    return reinterpret_cast<T*>(&tokens[which]);
}

// Sits on the feeding side of a component under test: one output, no inputs added here. Calls
// reach it through the R2L overrides, which mostly log an entry first and then answer from a
// public field or a token, so a test sets the fields beforehand and checks both the value received
// and the order of entries.
class UpstreamDouble : public CInst {
public:
    // The parent is dereferenced to register the double in its contents, so it can't be null. The
    // connector gets its type before that registration, so the parent receives an instance whose
    // output is already complete.
    UpstreamDouble(CInstCustom* parent, int type, Log& log, std::string name)
        : CInst(0, nullptr, parent, 0, 0), m_log(log), m_name(std::move(name)) {
        m_outputs.push_back(std::make_unique<CConnectorOut>(this, 0, 0, 0));
        m_outputs.back()->SetType(type);
        parent->GetContents().AddInst(this);
    }

    // One value per kind, whatever the connector or member: a plain float pull and a bus float
    // pull of any member both return this field.
    float floatValue = 1.5f;
    int32_t intValue = 7;
    CString stringValue = "text";
    std::vector<float> floats{1.0f};
    std::vector<int32_t> ints{1};
    std::vector<CString> strings{"a"};
    // Holds this starting value until a layout pass overwrites it with the cursor it is given; a
    // test may also set it directly to skip that pass.
    int32_t offset = 4096;
    // Offsets by bus member name; a name without an entry reads as 0.
    std::map<std::string, int32_t> memberOffsets;
    // The pass ids of the stream passes that arrived, and the collecting flag
    // each init-sound pass found.
    std::vector<uint8_t> collectingSeen;

    // Joins name and operation with one space: a double named "up" noting "int" appends "up int".
    // Expected entries in tests have to match this text exactly.
    void Note(const std::string& what) const { m_log.push_back(m_name + " " + what); }

    // The comma operator finishes the Note call before its right side is evaluated, so the entry
    // is in the log before the answer is read. The answer is fixed at true here, with no field to
    // change it.
    bool R2L_GetBoolean(uint32_t, int) override { return Note("boolean"), true; }
    int32_t R2L_GetInt(uint32_t, int) override { return Note("int"), intValue; }
    float R2L_GetFloat(uint32_t, int) override { return Note("float"), floatValue; }
    CString R2L_GetString(uint32_t, int) override { return Note("string"), stringValue; }
    Gdiplus::RectF* R2L_GetArea(uint32_t, int) override { return Note("area"), Token<Gdiplus::RectF>(0); }
    Gdiplus::StringFormat* R2L_GetStringFormat(uint32_t, int) override {
        return Note("string format"), Token<Gdiplus::StringFormat>(1);
    }
    PointArray* R2L_GetPointArray(uint32_t, int) override { return Note("points"), Token<PointArray>(2); }
    Gdiplus::ARGB* R2L_GetColor(uint32_t, int, int) override { return Note("colour"), Token<Gdiplus::ARGB>(3); }
    Gdiplus::Pen* R2L_GetPen(uint32_t, double, int) override { return Note("pen"), Token<Gdiplus::Pen>(4); }
    Gdiplus::Font* R2L_GetFont(uint32_t, double, int) override { return Note("font"), Token<Gdiplus::Font>(5); }
    Gdiplus::Bitmap* R2L_GetBitmap(uint32_t, int, int) override { return Note("bitmap"), Token<Gdiplus::Bitmap>(6); }
    MemBlock* R2L_GetMem(uint32_t, int) override { return Note("mem"), Token<MemBlock>(7); }
    // Hands out the address of the double's own vector, not a copy: a change made through the
    // pointer shows in later pulls, and the pointer lasts only as long as the double.
    std::vector<int32_t>* R2L_GetIntArray(uint32_t, int) override { return Note("int array"), &ints; }
    std::vector<float>* R2L_GetFloatArray(uint32_t, int) override { return Note("float array"), &floats; }
    std::vector<CString>* R2L_GetStringArray(uint32_t, int) override { return Note("string array"), &strings; }
    std::vector<Gdiplus::Bitmap*>* R2L_GetBitmapArray(uint32_t, int) override {
        return Note("bitmap array"), Token<std::vector<Gdiplus::Bitmap*>>(8);
    }
    std::vector<MemBlock*>* R2L_GetMemArray(uint32_t, int) override {
        return Note("mem array"), Token<std::vector<MemBlock*>>(9);
    }
    CSchematicControlArea* R2L_GetWndArea(uint32_t, const Gdiplus::RectF*, float, int) override {
        return Note("window area"), Token<CSchematicControlArea>(10);
    }
    Gdiplus::RectF* R2L_GetViewArea(uint32_t, int) override { return Note("view area"), Token<Gdiplus::RectF>(11); }
    Gdiplus::ColorMatrix* R2L_GetColourMatrix(uint32_t, int) override {
        return Note("colour matrix"), Token<Gdiplus::ColorMatrix>(12);
    }
    CInstModuleGui* R2L_GetViewTarget(uint32_t, int) override {
        return Note("view target"), Token<CInstModuleGui>(13);
    }

    // Bus pulls put the member name last, as in "up bus float m", but the name doesn't affect the
    // answer.
    float R2L_BusGetFloat(CString member, uint32_t, int) override {
        return Note("bus float " + std::string(member.GetString())), floatValue;
    }
    int32_t R2L_BusGetInt(CString member, uint32_t, int) override {
        return Note("bus int " + std::string(member.GetString())), intValue;
    }
    CString R2L_BusGetString(CString member, uint32_t, int) override {
        return Note("bus string " + std::string(member.GetString())), stringValue;
    }
    Gdiplus::RectF* R2L_BusGetArea(CString member, uint32_t, int) override {
        return Note("bus area " + std::string(member.GetString())), Token<Gdiplus::RectF>(0);
    }
    Gdiplus::ARGB* R2L_BusGetColor(CString member, uint32_t, int) override {
        return Note("bus colour " + std::string(member.GetString())), Token<Gdiplus::ARGB>(3);
    }
    Gdiplus::Pen* R2L_BusGetPen(CString member, uint32_t, double, int) override {
        return Note("bus pen " + std::string(member.GetString())), Token<Gdiplus::Pen>(4);
    }
    std::vector<int32_t>* R2L_BusGetIntArray(CString member, uint32_t, int) override {
        return Note("bus int array " + std::string(member.GetString())), &ints;
    }
    std::vector<float>* R2L_BusGetFloatArray(CString member, uint32_t, int) override {
        return Note("bus float array " + std::string(member.GetString())), &floats;
    }
    std::vector<CString>* R2L_BusGetStringArray(CString member, uint32_t, int) override {
        return Note("bus string array " + std::string(member.GetString())), &strings;
    }
    Gdiplus::ColorMatrix* R2L_BusGetColourMatrix(CString member, uint32_t, int) override {
        return Note("bus colour matrix " + std::string(member.GetString())), Token<Gdiplus::ColorMatrix>(12);
    }

    void R2L_CaptureMouse(uint32_t, CLink*, int) override { Note("capture mouse"); }
    void R2L_ReleaseMouse(uint32_t, int) override { Note("release mouse"); }
    void R2L_Redraw(uint32_t, int) override { Note("redraw"); }
    void R2L_RedrawArea(uint32_t, const Gdiplus::RectF&, int) override { Note("redraw area"); }
    void R2L_PresetFloatAutomation(uint32_t, float, int) override { Note("automation"); }
    void R2L_PresetFloatAutomationRecording(uint32_t, bool, int) override { Note("automation recording"); }
    // Carries two details, member then type: member "m" with type 3 logs "up bus set type m 3".
    void R2L_BusSetInOutType(CString member, uint32_t, int type, int) override {
        Note("bus set type " + std::string(member.GetString()) + " " + std::to_string(type));
    }
    // Appends to the caller's list without clearing it, so names gathered earlier stay in front of
    // "m".
    void R2L_BusGetNames(uint32_t, std::vector<CString>& names, int) override {
        Note("bus names");
        names.push_back("m");
    }
    // Looks up with find because operator[] would insert a zero entry for each unknown name and
    // alter the map the test set up.
    int32_t R2L_BusGetOffset(CString member, uint32_t, int) override {
        Note("bus offset " + std::string(member.GetString()));
        const auto found = memberOffsets.find(member.GetString());
        return found == memberOffsets.end() ? 0 : found->second;
    }
    // Leaves the cursor as it was, so a bus member takes up no room in the layout, unlike the
    // plain pass in R2L_AllocateOffsets.
    void R2L_BusAllocateOffsets(CString member, uint32_t, int&, int) override {
        Note("bus layout " + std::string(member.GetString()));
    }
    // Logs the stage only and writes nothing to the code writer, so code found there after the
    // pass came from elsewhere.
    void R2L_BusCompile(CString member, uint32_t, void*, int stage, IStreamCodeWriter&, int) override {
        Note("bus compile " + std::string(member.GetString()) + " " + std::to_string(stage));
    }
    void R2L_BusInitData(CString member, uint32_t, CSoundProcess*, int) override {
        Note("bus init data " + std::string(member.GetString()));
    }
    void R2L_BusInitSound(CString member, uint32_t, PolyInitRecord*, int) override {
        Note("bus init sound " + std::string(member.GetString()));
    }

    // Takes the current cursor as its offset and moves the cursor on by 32. With a cursor of 64,
    // offset becomes 64 and the cursor 96; a second pass over the same cursor would claim 96 and
    // leave 128, as repeated calls aren't filtered out.
    void R2L_AllocateOffsets(uint32_t, int& cursor, int) override {
        Note("layout");
        offset = cursor;
        cursor += 32;
    }
    void R2L_Compile(uint32_t, void*, int stage, IStreamCodeWriter&, int) override {
        Note("compile " + std::to_string(stage));
    }
    void R2L_InitData(uint32_t, CSoundProcess*, int) override { Note("init data"); }
    // A null target is accepted and recorded as 0, so collectingSeen gains one element per call
    // and stays in step with the "init sound" entries. The bus variant logs but adds nothing to
    // it.
    void R2L_InitSound(uint32_t, PolyInitRecord* target, int) override {
        Note("init sound");
        collectingSeen.push_back(target ? target->collecting : 0);
    }
    // Answers without logging, so expected logs must not count offset queries. R2L_BusGetOffset
    // does log.
    int32_t R2L_GetOffset(uint32_t, int) override { return offset; }
    void R2L_SetInOutType(uint32_t, int type, int) override { Note("set type " + std::to_string(type)); }
    // The list is left unchanged: this double contributes no end points, only the entry.
    void R2L_GetPolyStreamEndPoints(uint32_t, std::vector<IPolyStreamEndPoint*>&, int) override {
        Note("end points");
    }
    void R2L_BusGetPolyStreamEndPoints(CString member, uint32_t, std::vector<IPolyStreamEndPoint*>&, int) override {
        Note("bus end points " + std::string(member.GetString()));
    }

private:
    // A reference to the caller's log, which must outlive the double. Doubles given the same log
    // interleave their entries, which is how a test sees the order of calls across them.
    Log& m_log;
    std::string m_name;
};

// The receiving counterpart: one input, with the L2R overrides and T_Event logging what arrives.
// The few calls that need an answer take it from public fields.
class DownstreamDouble : public CInst {
public:
    DownstreamDouble(CInstCustom* parent, int type, Log& log, std::string name)
        : CInst(0, nullptr, parent, 0, 0), m_log(log), m_name(std::move(name)) {
        m_inputs.push_back(std::make_unique<CConnectorIn>(this, 0, 0, 0));
        m_inputs.back()->SetType(type);
        parent->GetContents().AddInst(this);
    }

    bool active = false;
    // Returned as it stands by L2R_GetMousePositionInfo, null unless a test sets it; the double
    // doesn't delete it.
    MousePositionInfo* position = nullptr;
    std::map<std::string, int> memberTypes;
    // Ids of plain triggers in order of arrival, kept here because the log entry says only
    // "trigger". Bus triggers log their member and add no id.
    std::vector<uint32_t> triggerIds;
    // Runs on every offset notice, before it is logged.
    std::function<void()> onOffsetChange;

    void Note(const std::string& what) const { m_log.push_back(m_name + " " + what); }

    void L2R_TriggerId(uint32_t id, int) override {
        triggerIds.push_back(id);
        Note("trigger");
    }
    void L2R_BusTriggerId(CString member, uint32_t, int) override {
        Note("bus trigger " + std::string(member.GetString()));
    }
    void L2R_Midi(uint32_t, const MidiMessage&, int) override { Note("midi"); }
    void L2R_GetGuiItems(uint32_t, std::vector<GuiItemRef*>&, int) override { Note("gui items"); }
    void L2R_Mouse(uint32_t, GuiMouseEvent*, int) override { Note("mouse"); }
    void L2R_Draw(uint32_t, Gdiplus::Graphics&, float, float, float, int, const Gdiplus::RectF*) override {
        Note("draw");
    }
    void L2R_GetWirelessOuts(uint32_t, std::vector<CInstWirelessOut*>&, int) override { Note("wireless outs"); }
    void L2R_ViewAreaChanged(uint32_t, int) override { Note("view area changed"); }
    void L2R_VoiceNew(uint32_t, int, uint8_t, uint8_t, int32_t, CInst*, int) override { Note("voice new"); }
    void L2R_VoiceAttack(uint32_t, int, uint8_t, uint8_t, int32_t, int) override { Note("voice attack"); }
    void L2R_VoiceUpdate(uint32_t, int, uint8_t, uint8_t, int32_t, int) override { Note("voice update"); }
    void L2R_VoiceRelease(uint32_t, int, uint8_t, uint8_t, int32_t, int) override { Note("voice release"); }
    MousePositionInfo* L2R_GetMousePositionInfo(uint32_t, const Gdiplus::PointF&, int) override {
        Note("mouse position");
        return position;
    }
    void T_Event(CTimedEventBase*, int32_t) override { Note("event"); }
    void L2R_ReLink(uint32_t, int) override { Note("relink"); }
    // The question mark marks a query rather than a notification, and is part of the text a test
    // must match.
    bool L2R_StreamIsActive(uint32_t, int) override {
        Note("active?");
        return active;
    }
    // An empty std::function throws when called, hence the check. Whatever the callback logs comes
    // before "offset change", and the callback can look at the state of other instances at the
    // moment the notice arrives. The bus variant doesn't run it.
    void L2R_OffsetChange(uint32_t, CInst*, int) override {
        if (onOffsetChange)
            onOffsetChange();
        Note("offset change");
    }
    void L2R_GetPolyStreamEndPoints(uint32_t, std::vector<IPolyStreamEndPoint*>&, int) override {
        Note("end points");
    }
    void L2R_BusGetPolyStreamEndPoints(CString member, uint32_t, std::vector<IPolyStreamEndPoint*>&, int) override {
        Note("bus end points " + std::string(member.GetString()));
    }
    void L2R_BusReLink(CString member, uint32_t, int) override { Note("bus relink " + std::string(member.GetString())); }
    void L2R_BusOffsetChange(uint32_t, CInst*, CString member, int) override {
        Note("bus offset change " + std::string(member.GetString()));
    }
    // Unlogged, like R2L_GetOffset on the upstream side; a member missing from memberTypes reports
    // type 0.
    int L2R_BusGetInputType(CString member, uint32_t, int) override {
        const auto found = memberTypes.find(member.GetString());
        return found == memberTypes.end() ? 0 : found->second;
    }

private:
    Log& m_log;
    std::string m_name;
};

}  // namespace routing
