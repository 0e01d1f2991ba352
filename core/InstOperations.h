// The table of CInst's virtual operations, in their fixed order.
//
// Every row names one operation once; CInst's declarations and base bodies,
// the connector relays and the link relays are generated from it, so that a
// name or an argument list is written in one place only.
//
// Row forms (the argument lists are parenthesised):
//   OP(ret, name, (params), BODY)
//       an operation without relays; BODY is NEUTRAL (nothing, false, 0,
//       empty) or OWN (written by hand in Inst.cpp).
//   DOWN(ret, name, (params), (args), (relay params), (relay args), BODY)
//       a downstream (L2R_) operation: the output sends it over every link in
//       order, each link hands it to its input, the input calls its owner with
//       the pin index. params/args are the component's (with `pin` in place),
//       relay params/args those of a connector and a link (without the pin).
//   DOWN_ASK(...)        as DOWN, but the output's combination of the links'
//                        answers is written by hand (first answer, any true, ...).
//   DOWN_OWN(...)        as DOWN, but the link's and the pins' handling is
//                        written by hand (guards, capture, once per pass).
//   UP_EACH(...)         an upstream (R2L_) relay: the input asks every link in
//                        order, each link asks its output, the output its owner.
//   UP_FIRST(...)        as UP_EACH, but the input asks its first link only and
//                        returns its answer (neutral without links).
//   UP_OWN(...)          upstream operations whose pin handling is written by
//                        hand (value pulls, guards, capture, stream passes).
//
// The order of the rows is the order of the operations; nothing depends on
// the order of a virtual table.
#pragma once

// Callers pass seven row macros, one for each row form, and get the whole table expanded through
// them. A list such as (uint32_t id, int pin) counts as a single macro argument only because of
// its own parentheses; a return type with a bare comma, such as a two-argument template, would
// split in two. The pin is not always last: L2R_Draw has x, y, pin, area for the component and x,
// y, area for the relays. Rows are joined by backslashes, so a // comment inside the table would
// swallow the rows after it.
#define TK_INST_OPERATIONS(OP, DOWN, DOWN_ASK, DOWN_OWN, UP_EACH, UP_FIRST, UP_OWN) \
  OP(void, Serialize, (CArchive & ar), NEUTRAL) \
  OP(CString, GetHelpText, (), NEUTRAL) \
  OP(CString, GetTitle, (), NEUTRAL) \
  OP(void, LoadBin, (CArchive & ar, short version), OWN) \
  OP(void, SaveBin, (CArchive & ar), OWN) \
  OP(void, LoadBinData, (CArchive & ar, short version), NEUTRAL) \
  OP(void, SaveBinData, (CArchive & ar), NEUTRAL) \
  OP(CInst*, Duplicate, (CInstCustom * module), OWN) \
  OP(void, Unplug, (), OWN) \
  OP(void, Replug, (), OWN) \
  OP(void, OnUnplug, (), OWN) \
  OP(void, OnReplug, (), NEUTRAL) \
  OP(void, OnInit, (), OWN) \
  OP(void, InitAll, (), OWN) \
  OP(void, DrawAt, (Gdiplus::Graphics & graphics, float zoom, int extra), OWN) \
  OP(void, DrawPinsAt, (Gdiplus::Graphics & graphics, float zoom), OWN) \
  OP(void, Draw, (Gdiplus::Graphics & graphics, float x, float y, float zoom), NEUTRAL) \
  OP(void, DrawPins, (Gdiplus::Graphics & graphics, float x, float y, float zoom, bool shadow), NEUTRAL) \
  OP(void, SetOutIndex, (int index), NEUTRAL) \
  OP(void, SetInIndex, (int index), NEUTRAL) \
  OP(Gdiplus::RectF, GetBoundsRect, (float zoom), OWN) \
  OP(void, ReservedGeometry, (), NEUTRAL) \
  OP(void, OnProcessDetached, (CSoundProcess * process), NEUTRAL) \
  OP(short, GetX, (), OWN) \
  OP(short, GetY, (), OWN) \
  OP(void, Offset, (short dx, short dy), OWN) \
  OP(void, SetSize, (float width, float height), NEUTRAL) \
  OP(bool, IsResizable, (), NEUTRAL) \
  OP(void, OnGuiMouse, (GuiMouseEvent * event), NEUTRAL) \
  OP(GuiItem*, GetGuiItemAt, (const Gdiplus::PointF& point), NEUTRAL) \
  OP(void, ReservedGuiA, (), NEUTRAL) \
  OP(void, ReservedGuiB, (), NEUTRAL) \
  OP(void, ReservedGuiC, (), NEUTRAL) \
  OP(bool, HitTestGui, (const Gdiplus::PointF& point), NEUTRAL) \
  OP(void, SetData, (CStateData * state), NEUTRAL) \
  OP(CStateData*, GetData, (), OWN) \
  OP(bool, IsInputProcess, (CSoundProcess * process, int pin), OWN) \
  OP(bool, IsOutputProcess, (CSoundProcess * process, int pin), OWN) \
  OP(bool, HasTag, (const CString& tag), OWN) \
  OP(void, OnInputLinksChanged, (int pin), NEUTRAL) \
  OP(void, OnOutputLinksChanged, (int pin), OWN) \
  OP(bool, IsEditBase, (), NEUTRAL) \
  OP(void, EditBaseHook, (), NEUTRAL) \
  OP(bool, IsModule, (), NEUTRAL) \
  OP(void, Reset, (), NEUTRAL) \
  OP(bool, ReservedFlag, (), NEUTRAL) \
  OP(bool, IsInputTemplate, (short pin), OWN) \
  OP(bool, IsOutputTemplate, (short pin), OWN) \
  OP(void, SetInputType, (int pin, int type), OWN) \
  OP(void, SetOutputType, (int pin, int type), OWN) \
  OP(bool, TriggerOnLink, (int pin), OWN) \
  UP_OWN(CSchematicControlArea*, R2L_GetWndArea, (uint32_t id, const Gdiplus::RectF* area, float zoom, int pin), (id, area, zoom, pin), (uint32_t id, const Gdiplus::RectF* area, float zoom), (id, area, zoom), NEUTRAL) \
  OP(CConnectorIn*, GetInput, (int index), OWN) \
  OP(void, ReservedInput, (), NEUTRAL) \
  OP(void, BroadcastToContents, (), NEUTRAL) \
  OP(bool, IsEditControl, (), NEUTRAL) \
  OP(void, OnEditChanged, (uint32_t id, uint8_t tag), NEUTRAL) \
  OP(int, GetEditValue, (), NEUTRAL) \
  OP(PropertyPanel*, GetEditObject, (), NEUTRAL) \
  OP(void, ToggleEdit, (), NEUTRAL) \
  OP(bool, IsWirelessInput, (), NEUTRAL) \
  OP(bool, IsWirelessOutput, (), NEUTRAL) \
  OP(bool, IsHighPriority, (), OWN) \
  OP(bool, IsInputStream, (short pin), OWN) \
  OP(bool, IsOutputStream, (short pin), OWN) \
  OP(bool, IsInputStreamBoolean, (short pin), OWN) \
  OP(bool, IsOutputStreamBoolean, (short pin), OWN) \
  OP(bool, IsInputStreamDouble, (short pin), OWN) \
  OP(bool, IsOutputStreamDouble, (short pin), OWN) \
  OP(CConnectorIn*, GetInputConnector, (short pin), OWN) \
  OP(CConnectorOut*, GetOutputConnector, (short pin), OWN) \
  OP(void, CreateEditor, (), NEUTRAL) \
  OP(void, NotifyEditor, (), NEUTRAL) \
  OP(void, DestroyEditor, (), NEUTRAL) \
  OP(CSynth*, GetSynth, (), OWN) \
  OP(void, OnVoiceReleased, (int voice), NEUTRAL) \
  OP(int, GetDeviceCategory, (), NEUTRAL) \
  OP(bool, IsTopLevel, (), OWN) \
  OP(bool, IsInModule, (), OWN) \
  OP(bool, IsOutputTypeSettable, (int pin), NEUTRAL) \
  OP(bool, IsInputTypeSettable, (int pin), NEUTRAL) \
  OP(bool, HasExternalCode, (), NEUTRAL) \
  OP(std::vector<int32_t>, GetInputTypeChoices, (int pin), NEUTRAL) \
  OP(std::vector<int32_t>, GetOutputTypeChoices, (int pin), NEUTRAL) \
  OP(void, OnInputRemoved, (int pin), NEUTRAL) \
  OP(void, OnInputInserted, (int pin), NEUTRAL) \
  OP(void, OnInputMoved, (int pin, bool towardsLower), NEUTRAL) \
  OP(void, OnOutputRemoved, (int pin), NEUTRAL) \
  OP(void, OnOutputInserted, (int pin), NEUTRAL) \
  OP(void, OnOutputMoved, (int pin, bool towardsLower), NEUTRAL) \
  OP(bool, HasError, (), NEUTRAL) \
  OP(bool, QueueMidiAsEvent, (const MidiMessage& message, int pin, int extra), NEUTRAL) \
  OP(void, SendMidi, (const MidiMessage& message, int pin, int extra), OWN) \
  UP_OWN(void, R2L_AllocateOffsets, (uint32_t id, int& cursor, int pin), (id, cursor, pin), (uint32_t id, int& cursor), (id, cursor), NEUTRAL) \
  UP_OWN(void, R2L_BusAllocateOffsets, (CString member, uint32_t id, int& cursor, int pin), (member, id, cursor, pin), (CString member, uint32_t id, int& cursor), (member, id, cursor), NEUTRAL) \
  UP_OWN(void, R2L_Compile, (uint32_t id, void* memory, int stage, IStreamCodeWriter& code, int pin), (id, memory, stage, code, pin), (uint32_t id, void* memory, int stage, IStreamCodeWriter& code), (id, memory, stage, code), NEUTRAL) \
  UP_OWN(void, R2L_BusCompile, (CString member, uint32_t id, void* memory, int stage, IStreamCodeWriter& code, int pin), (member, id, memory, stage, code, pin), (CString member, uint32_t id, void* memory, int stage, IStreamCodeWriter& code), (member, id, memory, stage, code), NEUTRAL) \
  UP_OWN(void, R2L_InitSound, (uint32_t id, PolyInitRecord* target, int pin), (id, target, pin), (uint32_t id, PolyInitRecord* target), (id, target), NEUTRAL) \
  UP_OWN(void, R2L_InitData, (uint32_t id, CSoundProcess* process, int pin), (id, process, pin), (uint32_t id, CSoundProcess* process), (id, process), NEUTRAL) \
  UP_OWN(void, R2L_BusInitData, (CString member, uint32_t id, CSoundProcess* process, int pin), (member, id, process, pin), (CString member, uint32_t id, CSoundProcess* process), (member, id, process), NEUTRAL) \
  UP_OWN(void, R2L_BusInitSound, (CString member, uint32_t id, PolyInitRecord* target, int pin), (member, id, target, pin), (CString member, uint32_t id, PolyInitRecord* target), (member, id, target), NEUTRAL) \
  UP_OWN(int32_t, R2L_GetOffset, (uint32_t id, int pin), (id, pin), (uint32_t id), (id), NEUTRAL) \
  UP_OWN(int32_t, R2L_BusGetOffset, (CString member, uint32_t id, int pin), (member, id, pin), (CString member, uint32_t id), (member, id), NEUTRAL) \
  UP_OWN(void, R2L_CaptureMouse, (uint32_t id, CLink* link, int pin), (id, link, pin), (uint32_t id), (id), NEUTRAL) \
  UP_OWN(void, R2L_ReleaseMouse, (uint32_t id, int pin), (id, pin), (uint32_t id), (id), NEUTRAL) \
  UP_OWN(bool, R2L_GetBoolean, (uint32_t id, int pin), (id, pin), (uint32_t id), (id), NEUTRAL) \
  UP_OWN(int32_t, R2L_GetInt, (uint32_t id, int pin), (id, pin), (uint32_t id), (id), NEUTRAL) \
  UP_OWN(float, R2L_GetFloat, (uint32_t id, int pin), (id, pin), (uint32_t id), (id), NEUTRAL) \
  UP_OWN(CString, R2L_GetString, (uint32_t id, int pin), (id, pin), (uint32_t id), (id), NEUTRAL) \
  UP_FIRST(Gdiplus::RectF*, R2L_GetArea, (uint32_t id, int pin), (id, pin), (uint32_t id), (id), NEUTRAL) \
  UP_FIRST(Gdiplus::StringFormat*, R2L_GetStringFormat, (uint32_t id, int pin), (id, pin), (uint32_t id), (id), NEUTRAL) \
  UP_FIRST(PointArray*, R2L_GetPointArray, (uint32_t id, int pin), (id, pin), (uint32_t id), (id), NEUTRAL) \
  UP_FIRST(Gdiplus::ARGB*, R2L_GetColor, (uint32_t id, int pin, int extra), (id, pin, extra), (uint32_t id, int extra), (id, extra), NEUTRAL) \
  UP_FIRST(Gdiplus::Pen*, R2L_GetPen, (uint32_t id, double zoom, int pin), (id, zoom, pin), (uint32_t id, double zoom), (id, zoom), NEUTRAL) \
  UP_FIRST(Gdiplus::Font*, R2L_GetFont, (uint32_t id, double zoom, int pin), (id, zoom, pin), (uint32_t id, double zoom), (id, zoom), NEUTRAL) \
  UP_FIRST(Gdiplus::Bitmap*, R2L_GetBitmap, (uint32_t id, int pin, int extra), (id, pin, extra), (uint32_t id, int extra), (id, extra), NEUTRAL) \
  OP(void*, R2L_ReservedValue, (uint32_t id, int pin), NEUTRAL) \
  UP_FIRST(MemBlock*, R2L_GetMem, (uint32_t id, int pin), (id, pin), (uint32_t id), (id), NEUTRAL) \
  UP_OWN(std::vector<int32_t>*, R2L_GetIntArray, (uint32_t id, int pin), (id, pin), (uint32_t id), (id), NEUTRAL) \
  UP_OWN(std::vector<float>*, R2L_GetFloatArray, (uint32_t id, int pin), (id, pin), (uint32_t id), (id), NEUTRAL) \
  UP_OWN(std::vector<CString>*, R2L_GetStringArray, (uint32_t id, int pin), (id, pin), (uint32_t id), (id), NEUTRAL) \
  UP_FIRST(std::vector<Gdiplus::Bitmap*>*, R2L_GetBitmapArray, (uint32_t id, int pin), (id, pin), (uint32_t id), (id), NEUTRAL) \
  UP_FIRST(std::vector<MemBlock*>*, R2L_GetMemArray, (uint32_t id, int pin), (id, pin), (uint32_t id), (id), NEUTRAL) \
  UP_OWN(float, R2L_BusGetFloat, (CString member, uint32_t id, int pin), (member, id, pin), (CString member, uint32_t id), (member, id), NEUTRAL) \
  UP_OWN(int32_t, R2L_BusGetInt, (CString member, uint32_t id, int pin), (member, id, pin), (CString member, uint32_t id), (member, id), NEUTRAL) \
  UP_OWN(CString, R2L_BusGetString, (CString member, uint32_t id, int pin), (member, id, pin), (CString member, uint32_t id), (member, id), NEUTRAL) \
  UP_FIRST(Gdiplus::RectF*, R2L_BusGetArea, (CString member, uint32_t id, int pin), (member, id, pin), (CString member, uint32_t id), (member, id), NEUTRAL) \
  UP_FIRST(Gdiplus::ARGB*, R2L_BusGetColor, (CString member, uint32_t id, int pin), (member, id, pin), (CString member, uint32_t id), (member, id), NEUTRAL) \
  UP_FIRST(Gdiplus::Pen*, R2L_BusGetPen, (CString member, uint32_t id, double zoom, int pin), (member, id, zoom, pin), (CString member, uint32_t id, double zoom), (member, id, zoom), NEUTRAL) \
  UP_OWN(std::vector<int32_t>*, R2L_BusGetIntArray, (CString member, uint32_t id, int pin), (member, id, pin), (CString member, uint32_t id), (member, id), NEUTRAL) \
  UP_OWN(std::vector<float>*, R2L_BusGetFloatArray, (CString member, uint32_t id, int pin), (member, id, pin), (CString member, uint32_t id), (member, id), NEUTRAL) \
  UP_OWN(std::vector<CString>*, R2L_BusGetStringArray, (CString member, uint32_t id, int pin), (member, id, pin), (CString member, uint32_t id), (member, id), NEUTRAL) \
  DOWN_ASK(MousePositionInfo*, L2R_GetMousePositionInfo, (uint32_t id, const Gdiplus::PointF& point, int pin), (id, point, pin), (uint32_t id, const Gdiplus::PointF& point), (id, point), NEUTRAL) \
  UP_FIRST(bool, R2L_GetVstCanDo, (uint32_t id, const CString& capability, int pin), (id, capability, pin), (uint32_t id, const CString& capability), (id, capability), NEUTRAL) \
  OP(void*, R2L_ReservedQuery, (uint32_t id, int pin), NEUTRAL) \
  UP_FIRST(CInstCustom*, R2L_GetInstCustom, (uint32_t id, int pin), (id, pin), (uint32_t id), (id), NEUTRAL) \
  UP_EACH(void, R2L_Redraw, (uint32_t id, int pin), (id, pin), (uint32_t id), (id), NEUTRAL) \
  UP_EACH(void, R2L_RedrawArea, (uint32_t id, const Gdiplus::RectF& area, int pin), (id, area, pin), (uint32_t id, const Gdiplus::RectF& area), (id, area), NEUTRAL) \
  OP(void*, R2L_ReservedView, (uint32_t id, int pin), NEUTRAL) \
  UP_EACH(void, R2L_PresetFloatAutomation, (uint32_t id, float value, int pin), (id, value, pin), (uint32_t id, float value), (id, value), NEUTRAL) \
  UP_EACH(void, R2L_PresetFloatAutomationRecording, (uint32_t id, bool recording, int pin), (id, recording, pin), (uint32_t id, bool recording), (id, recording), NEUTRAL) \
  DOWN_OWN(void, L2R_TriggerId, (uint32_t id, int pin), (id, pin), (uint32_t id), (id), NEUTRAL) \
  DOWN(void, L2R_BusTriggerId, (CString member, uint32_t id, int pin), (member, id, pin), (CString member, uint32_t id), (member, id), NEUTRAL) \
  DOWN(void, L2R_Midi, (uint32_t id, const MidiMessage& message, int pin), (id, message, pin), (uint32_t id, const MidiMessage& message), (id, message), NEUTRAL) \
  DOWN(void, L2R_MidiAllNotesOff, (uint32_t id, int pin), (id, pin), (uint32_t id), (id), NEUTRAL) \
  DOWN(void, L2R_GetGuiItems, (uint32_t id, std::vector<GuiItemRef*>& items, int pin), (id, items, pin), (uint32_t id, std::vector<GuiItemRef*>& items), (id, items), NEUTRAL) \
  DOWN(void, L2R_GetPresetInsts, (std::vector<CInst*>& insts, int pin), (insts, pin), (std::vector<CInst*>& insts), (insts), NEUTRAL) \
  DOWN_OWN(void, L2R_Mouse, (uint32_t id, GuiMouseEvent* event, int pin), (id, event, pin), (uint32_t id, GuiMouseEvent* event), (id, event), NEUTRAL) \
  DOWN(void, L2R_Draw, (uint32_t id, Gdiplus::Graphics& graphics, float zoom, int x, int y, int pin, const Gdiplus::RectF* area), (id, graphics, zoom, x, y, pin, area), (uint32_t id, Gdiplus::Graphics& graphics, float zoom, int x, int y, const Gdiplus::RectF* area), (id, graphics, zoom, x, y, area), NEUTRAL) \
  DOWN_OWN(int, L2R_GetInputType, (uint32_t id, int pin), (id, pin), (uint32_t id), (id), NEUTRAL) \
  DOWN(void, L2R_SetVstParameter, (uint32_t id, float value, int pin), (id, value, pin), (uint32_t id, float value), (id, value), NEUTRAL) \
  DOWN(void, L2R_SetNProgs, (int count, int pin, bool flag), (count, pin, flag), (int count, bool flag), (count, flag), NEUTRAL) \
  DOWN(void, L2R_SetCurrentProg, (int program, int pin, bool force), (program, pin, force), (int program, bool force), (program, force), NEUTRAL) \
  DOWN(void, L2R_ClearCurrentProg, (int pin, bool flag, CConnectorBase* connector), (pin, flag, connector), (bool flag, CConnectorBase* connector), (flag, connector), NEUTRAL) \
  DOWN(void, L2R_SaveCurrentProg, (int pin), (pin), (), (), NEUTRAL) \
  DOWN(void, L2R_SetLock, (uint32_t id, int pin), (id, pin), (uint32_t id), (id), NEUTRAL) \
  DOWN_ASK(RuleHolder*, L2R_GetRule, (uint32_t id, int pin), (id, pin), (uint32_t id), (id), NEUTRAL) \
  DOWN(void, L2R_ReLink, (uint32_t id, int pin), (id, pin), (uint32_t id), (id), NEUTRAL) \
  DOWN(void, L2R_OffsetChange, (uint32_t id, CInst* component, int pin), (id, component, pin), (uint32_t id, CInst* component), (id, component), NEUTRAL) \
  DOWN(void, L2R_SetStreamId, (uint32_t id, int pin), (id, pin), (uint32_t id), (id), OWN) \
  DOWN(void, L2R_BusReLink, (CString member, uint32_t id, int pin), (member, id, pin), (CString member, uint32_t id), (member, id), NEUTRAL) \
  DOWN(void, L2R_BusOffsetChange, (uint32_t id, CInst* component, CString member, int pin), (id, component, member, pin), (uint32_t id, CInst* component, CString member), (id, component, member), NEUTRAL) \
  UP_OWN(void, R2L_SetInOutType, (uint32_t id, int type, int pin), (id, type, pin), (uint32_t id, int type), (id, type), OWN) \
  DOWN(void, L2R_GetWirelessOuts, (uint32_t id, std::vector<CInstWirelessOut*>& outs, int pin), (id, outs, pin), (uint32_t id, std::vector<CInstWirelessOut*>& outs), (id, outs), NEUTRAL) \
  UP_FIRST(Gdiplus::RectF*, R2L_GetViewArea, (uint32_t id, int pin), (id, pin), (uint32_t id), (id), NEUTRAL) \
  DOWN(void, L2R_ViewAreaChanged, (uint32_t id, int pin), (id, pin), (uint32_t id), (id), NEUTRAL) \
  OP(void, ReservedStream, (), NEUTRAL) \
  UP_EACH(void, R2L_BusSetInOutType, (CString member, uint32_t id, int type, int pin), (member, id, type, pin), (CString member, uint32_t id, int type), (member, id, type), NEUTRAL) \
  UP_FIRST(Gdiplus::ColorMatrix*, R2L_GetColourMatrix, (uint32_t id, int pin), (id, pin), (uint32_t id), (id), NEUTRAL) \
  UP_FIRST(Gdiplus::ColorMatrix*, R2L_BusGetColourMatrix, (CString member, uint32_t id, int pin), (member, id, pin), (CString member, uint32_t id), (member, id), NEUTRAL) \
  DOWN(void, L2R_VoiceNew, (uint32_t id, int voice, uint8_t note, uint8_t velocity, int32_t tag, CInst* owner, int pin), (id, voice, note, velocity, tag, owner, pin), (uint32_t id, int voice, uint8_t note, uint8_t velocity, int32_t tag, CInst* owner), (id, voice, note, velocity, tag, owner), NEUTRAL) \
  DOWN(void, L2R_VoiceAttack, (uint32_t id, int voice, uint8_t note, uint8_t velocity, int32_t tag, int pin), (id, voice, note, velocity, tag, pin), (uint32_t id, int voice, uint8_t note, uint8_t velocity, int32_t tag), (id, voice, note, velocity, tag), NEUTRAL) \
  DOWN(void, L2R_VoiceUpdate, (uint32_t id, int voice, uint8_t note, uint8_t velocity, int32_t tag, int pin), (id, voice, note, velocity, tag, pin), (uint32_t id, int voice, uint8_t note, uint8_t velocity, int32_t tag), (id, voice, note, velocity, tag), NEUTRAL) \
  DOWN(void, L2R_VoiceRelease, (uint32_t id, int voice, uint8_t note, uint8_t velocity, int32_t tag, int pin), (id, voice, note, velocity, tag, pin), (uint32_t id, int voice, uint8_t note, uint8_t velocity, int32_t tag), (id, voice, note, velocity, tag), NEUTRAL) \
  UP_EACH(void, R2L_BusGetNames, (uint32_t id, std::vector<CString>& names, int pin), (id, names, pin), (uint32_t id, std::vector<CString>& names), (id, names), NEUTRAL) \
  DOWN_ASK(int, L2R_BusGetInputType, (CString member, uint32_t id, int pin), (member, id, pin), (CString member, uint32_t id), (member, id), NEUTRAL) \
  DOWN(void, L2R_NoteVoiceNew, (uint32_t id, int voice, float value, int a, int b, int c, CInst* voices, int pin), (id, voice, value, a, b, c, voices, pin), (uint32_t id, int voice, float value, int a, int b, int c, CInst* voices), (id, voice, value, a, b, c, voices), NEUTRAL) \
  DOWN(void, L2R_NoteVoiceRelease, (uint32_t id, int voice, int pin), (id, voice, pin), (uint32_t id, int voice), (id, voice), NEUTRAL) \
  DOWN(void, L2R_NoteVoiceStart, (uint32_t id, int voice, float value, int a, int b, int c, int pin), (id, voice, value, a, b, c, pin), (uint32_t id, int voice, float value, int a, int b, int c), (id, voice, value, a, b, c), NEUTRAL) \
  DOWN(void, L2R_NoteVoiceUpdate, (uint32_t id, int voice, float value, int a, int b, int c, int pin), (id, voice, value, a, b, c, pin), (uint32_t id, int voice, float value, int a, int b, int c), (id, voice, value, a, b, c), NEUTRAL) \
  UP_FIRST(CInstModuleGui*, R2L_GetViewTarget, (uint32_t id, int pin), (id, pin), (uint32_t id), (id), NEUTRAL) \
  DOWN_OWN(void, T_Event, (CTimedEventBase* event, int32_t pin), (event, pin), (CTimedEventBase* event), (event), OWN) \
  DOWN_ASK(bool, L2R_StreamIsActive, (uint32_t id, int pin), (id, pin), (uint32_t id), (id), NEUTRAL) \
  DOWN_OWN(void, L2R_GetPolyStreamEndPoints, (uint32_t id, std::vector<IPolyStreamEndPoint*>& points, int pin), (id, points, pin), (uint32_t id, std::vector<IPolyStreamEndPoint*>& points), (id, points), NEUTRAL) \
  DOWN_OWN(void, L2R_BusGetPolyStreamEndPoints, (CString member, uint32_t id, std::vector<IPolyStreamEndPoint*>& points, int pin), (member, id, points, pin), (CString member, uint32_t id, std::vector<IPolyStreamEndPoint*>& points), (member, id, points), NEUTRAL) \
  UP_OWN(void, R2L_GetPolyStreamEndPoints, (uint32_t id, std::vector<IPolyStreamEndPoint*>& points, int pin), (id, points, pin), (uint32_t id, std::vector<IPolyStreamEndPoint*>& points), (id, points), NEUTRAL) \
  UP_OWN(void, R2L_BusGetPolyStreamEndPoints, (CString member, uint32_t id, std::vector<IPolyStreamEndPoint*>& points, int pin), (member, id, points, pin), (CString member, uint32_t id, std::vector<IPolyStreamEndPoint*>& points), (member, id, points), NEUTRAL)

// Helpers for expanding the rows.
#define TK_UNPAREN(...) __VA_ARGS__
// Expands to nothing, so an expansion that needs only some row forms can pass this for the others.
// It is variadic because the forms differ in length: an OP row has four arguments, the DOWN and UP
// forms have seven. TK_UNPAREN is its companion for the rows that are used: written directly
// before a parenthesised list, it leaves the bare list, ready for extra parameters to be added.
#define TK_IGNORE_ROW(...)
