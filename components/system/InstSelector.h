// CInstSelector passes one of a growing list of item inputs, the one that
// the integer on in 0 selects, through its single output, for every pin type,
// streams included. Pulls at the output go to the selected item's input;
// calls that arrive at the selected item's input leave through the output,
// those at other items stop. One unlinked spare input always follows the
// last item; the item type is adopted from the first concrete type linked.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "components/generic/GrowingPins.h"
#include "core/ConnectorIn.h"
#include "core/Inst.h"

class CInstSelector : public CInst {
public:
    static constexpr int kSelectorId = 137;

    CInstSelector(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstSelector() override;

    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;
    void OnInit() override;
    Gdiplus::RectF GetBoundsRect(float zoom) override;
    // The body with a line from the selected item's input to the output.
    void Draw(Gdiplus::Graphics& graphics, float x, float y, float zoom) override;
    void OnInputLinksChanged(int pin) override;
    void OnOutputLinksChanged(int pin) override;
    // Grows the items so that the input asked for exists and is not the
    // spare, up to pin index 255.
    CConnectorIn* GetInputConnector(short pin) override;

    // Stream passes.
    void R2L_AllocateOffsets(uint32_t id, int& cursor, int pin) override;
    void R2L_Compile(uint32_t id, void* memory, int stage, IStreamCodeWriter& code, int pin) override;
    void R2L_InitSound(uint32_t id, PolyInitRecord* target, int pin) override;
    void R2L_InitData(uint32_t id, CSoundProcess* process, int pin) override;
    int32_t R2L_GetOffset(uint32_t id, int pin) override;
    void R2L_SetInOutType(uint32_t id, int type, int pin) override;
    void R2L_GetPolyStreamEndPoints(uint32_t id, std::vector<IPolyStreamEndPoint*>& points, int pin) override;
    void L2R_GetPolyStreamEndPoints(uint32_t id, std::vector<IPolyStreamEndPoint*>& points, int pin) override;
    void R2L_BusGetPolyStreamEndPoints(CString member, uint32_t id, std::vector<IPolyStreamEndPoint*>& points,
                                       int pin) override;

    // Bus passes through every item input; the rest through the selected one.
    void R2L_ReleaseMouse(uint32_t id, int pin) override;
    void R2L_BusGetNames(uint32_t id, std::vector<CString>& names, int pin) override;
    int32_t R2L_BusGetOffset(CString member, uint32_t id, int pin) override;
    void R2L_BusAllocateOffsets(CString member, uint32_t id, int& cursor, int pin) override;
    void R2L_BusCompile(CString member, uint32_t id, void* memory, int stage, IStreamCodeWriter& code,
                        int pin) override;
    void R2L_BusInitData(CString member, uint32_t id, CSoundProcess* process, int pin) override;
    void R2L_BusInitSound(CString member, uint32_t id, PolyInitRecord* target, int pin) override;

    // Value pulls: through the selected item's input.
    CSchematicControlArea* R2L_GetWndArea(uint32_t id, const Gdiplus::RectF* area, float zoom, int pin) override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;
    Gdiplus::RectF* R2L_GetArea(uint32_t id, int pin) override;
    Gdiplus::StringFormat* R2L_GetStringFormat(uint32_t id, int pin) override;
    PointArray* R2L_GetPointArray(uint32_t id, int pin) override;
    Gdiplus::ARGB* R2L_GetColor(uint32_t id, int pin, int extra) override;
    Gdiplus::Pen* R2L_GetPen(uint32_t id, double zoom, int pin) override;
    Gdiplus::Font* R2L_GetFont(uint32_t id, double zoom, int pin) override;
    Gdiplus::Bitmap* R2L_GetBitmap(uint32_t id, int pin, int extra) override;
    MemBlock* R2L_GetMem(uint32_t id, int pin) override;
    std::vector<int32_t>* R2L_GetIntArray(uint32_t id, int pin) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t id, int pin) override;
    std::vector<CString>* R2L_GetStringArray(uint32_t id, int pin) override;
    std::vector<Gdiplus::Bitmap*>* R2L_GetBitmapArray(uint32_t id, int pin) override;
    std::vector<MemBlock*>* R2L_GetMemArray(uint32_t id, int pin) override;
    Gdiplus::RectF* R2L_GetViewArea(uint32_t id, int pin) override;
    Gdiplus::ColorMatrix* R2L_GetColourMatrix(uint32_t id, int pin) override;
    CInstModuleGui* R2L_GetViewTarget(uint32_t id, int pin) override;

    // Bus pulls: likewise.
    float R2L_BusGetFloat(CString member, uint32_t id, int pin) override;
    int32_t R2L_BusGetInt(CString member, uint32_t id, int pin) override;
    CString R2L_BusGetString(CString member, uint32_t id, int pin) override;
    Gdiplus::RectF* R2L_BusGetArea(CString member, uint32_t id, int pin) override;
    Gdiplus::ARGB* R2L_BusGetColor(CString member, uint32_t id, int pin) override;
    Gdiplus::Pen* R2L_BusGetPen(CString member, uint32_t id, double zoom, int pin) override;
    std::vector<int32_t>* R2L_BusGetIntArray(CString member, uint32_t id, int pin) override;
    std::vector<float>* R2L_BusGetFloatArray(CString member, uint32_t id, int pin) override;
    std::vector<CString>* R2L_BusGetStringArray(CString member, uint32_t id, int pin) override;
    Gdiplus::ColorMatrix* R2L_BusGetColourMatrix(CString member, uint32_t id, int pin) override;

    // Calls of views and presets: through the selected item's input.
    void R2L_CaptureMouse(uint32_t id, CLink* link, int pin) override;
    void R2L_Redraw(uint32_t id, int pin) override;
    void R2L_RedrawArea(uint32_t id, const Gdiplus::RectF& area, int pin) override;
    void R2L_BusSetInOutType(CString member, uint32_t id, int type, int pin) override;
    void R2L_PresetFloatAutomation(uint32_t id, float value, int pin) override;
    void R2L_PresetFloatAutomationRecording(uint32_t id, bool recording, int pin) override;

    // Downstream: out 0, for calls that arrived at the selected item's input.
    MousePositionInfo* L2R_GetMousePositionInfo(uint32_t id, const Gdiplus::PointF& point, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    void L2R_BusTriggerId(CString member, uint32_t id, int pin) override;
    void L2R_Midi(uint32_t id, const MidiMessage& message, int pin) override;
    void L2R_GetGuiItems(uint32_t id, std::vector<GuiItemRef*>& items, int pin) override;
    void L2R_Mouse(uint32_t id, GuiMouseEvent* event, int pin) override;
    void L2R_Draw(uint32_t id, Gdiplus::Graphics& graphics, float zoom, float x, float y, int pin,
                  const Gdiplus::RectF* area) override;
    void L2R_ReLink(uint32_t id, int pin) override;
    void L2R_VoiceNew(uint32_t id, int voice, uint8_t note, uint8_t velocity, int32_t tag, CInst* owner,
                      int pin) override;
    void L2R_VoiceAttack(uint32_t id, int voice, uint8_t note, uint8_t velocity, int32_t tag, int pin) override;
    void L2R_VoiceUpdate(uint32_t id, int voice, uint8_t note, uint8_t velocity, int32_t tag, int pin) override;
    void L2R_VoiceRelease(uint32_t id, int voice, uint8_t note, uint8_t velocity, int32_t tag, int pin) override;
    void T_Event(CTimedEventBase* event, int32_t pin) override;
    bool L2R_StreamIsActive(uint32_t id, int pin) override;
    void L2R_BusGetPolyStreamEndPoints(CString member, uint32_t id, std::vector<IPolyStreamEndPoint*>& points,
                                       int pin) override;

    void L2R_OffsetChange(uint32_t id, CInst* component, int pin) override;
    void L2R_BusOffsetChange(uint32_t id, CInst* component, CString member, int pin) override;

    // Reads in 0 with the id and moves the selection.
    void UpdateSelection(uint32_t id);

    int GetSelectedItem() const { return m_selected; }
    int GetItemType() const { return m_itemType; }
    const std::vector<std::unique_ptr<CConnectorIn>>& GetPool() const { return m_items.GetPool(); }

private:
    bool IsStreamItems() const;
    // The input of the selected item (the spare when there is none).
    CConnectorIn& SelectedInput();
    // Updates the selection with the id; true when `pin` is the selected item's input.
    bool ArrivedAtSelected(uint32_t id, int pin);
    CConnectorOut* Output() { return m_outputs.empty() ? nullptr : m_outputs[0].get(); }
    void ApplyItemType();
    void RetypeStreamItems(uint32_t id, int type);
    void DropTypeWhenUnlinked();
    void SwitchStream(uint32_t id);

    static constexpr int kIndexPin = 0;
    static constexpr int kFirstItemPin = 1;

    // Read by the audio thread through stream relays.
    std::atomic<int32_t> m_selected{0};
    int32_t m_itemType;
    // The item inputs and the spare after them.
    CGrowingPins<CConnectorIn> m_items;
    int32_t m_layoutPassId = -1;
    int32_t m_initSoundPassId = -1;
    int32_t m_initDataPassId = -1;
    int32_t m_compilePassIds[4] = {-1, -1, -1, -1};
    int32_t m_endPointPassId = -1;
    int32_t m_relinkPassId = -1;
    int32_t m_offsetChangePassId = -1;
    int32_t m_streamActiveId = -1;
    bool m_streamActive = false;
};
