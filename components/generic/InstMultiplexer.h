// CInstMultiplexer routes what arrives on its data input (input 1) to the
// output that the integer on its selector (input 0) chooses, for every pin
// type, streams included. Calls that travel downstream leave through the
// selected output only; pulls and stream passes that travel upstream are
// answered through the data input only for the selected output, the others
// answer nothing (streams: a shared zero). One unlinked spare output always
// follows the last linked one; the data type is adopted from the first
// concrete type linked to it.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "asm/image/VarScalar.h"
#include "components/generic/GrowingPins.h"
#include "core/Inst.h"

class CInstMultiplexer : public CInst {
public:
    CInstMultiplexer(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstMultiplexer() override;

    CString GetHelpText() override;
    CString GetTitle() override;
    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;
    void OnInit() override;
    // The body with a line in the data's colour from the input to the selected output.
    void Draw(Gdiplus::Graphics& graphics, float x, float y, float zoom) override;
    Gdiplus::RectF GetBoundsRect(float zoom) override;
    void OnInputLinksChanged(int pin) override;
    void OnOutputLinksChanged(int pin) override;
    // Grows the outputs so that the one asked for exists and is not the spare.
    CConnectorOut* GetOutputConnector(short pin) override;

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

    // Always relayed through the data input.
    void R2L_ReleaseMouse(uint32_t id, int pin) override;
    void R2L_BusGetNames(uint32_t id, std::vector<CString>& names, int pin) override;
    int32_t R2L_BusGetOffset(CString member, uint32_t id, int pin) override;
    void R2L_BusAllocateOffsets(CString member, uint32_t id, int& cursor, int pin) override;
    void R2L_BusCompile(CString member, uint32_t id, void* memory, int stage, IStreamCodeWriter& code,
                        int pin) override;
    void R2L_BusInitData(CString member, uint32_t id, CSoundProcess* process, int pin) override;
    void R2L_BusInitSound(CString member, uint32_t id, PolyInitRecord* target, int pin) override;

    // Value pulls: answered through the data input for the selected output only.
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

    // Calls of views and presets from one output.
    void R2L_CaptureMouse(uint32_t id, CLink* link, int pin) override;
    void R2L_Redraw(uint32_t id, int pin) override;
    void R2L_RedrawArea(uint32_t id, const Gdiplus::RectF& area, int pin) override;
    void R2L_BusSetInOutType(CString member, uint32_t id, int type, int pin) override;
    void R2L_PresetFloatAutomation(uint32_t id, float value, int pin) override;
    void R2L_PresetFloatAutomationRecording(uint32_t id, bool recording, int pin) override;

    // Downstream: through the selected output.
    MousePositionInfo* L2R_GetMousePositionInfo(uint32_t id, const Gdiplus::PointF& point, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    void L2R_BusTriggerId(CString member, uint32_t id, int pin) override;
    void L2R_Midi(uint32_t id, const MidiMessage& message, int pin) override;
    void L2R_GetGuiItems(uint32_t id, std::vector<GuiItemRef*>& items, int pin) override;
    void L2R_Mouse(uint32_t id, GuiMouseEvent* event, int pin) override;
    void L2R_Draw(uint32_t id, Gdiplus::Graphics& graphics, float zoom, float x, float y, int pin,
                  const Gdiplus::RectF* area) override;
    void L2R_ReLink(uint32_t id, int pin) override;
    void L2R_GetWirelessOuts(uint32_t id, std::vector<CInstWirelessOut*>& outs, int pin) override;
    void L2R_ViewAreaChanged(uint32_t id, int pin) override;
    void L2R_VoiceNew(uint32_t id, int voice, uint8_t note, uint8_t velocity, int32_t tag, CInst* owner,
                      int pin) override;
    void L2R_VoiceAttack(uint32_t id, int voice, uint8_t note, uint8_t velocity, int32_t tag, int pin) override;
    void L2R_VoiceUpdate(uint32_t id, int voice, uint8_t note, uint8_t velocity, int32_t tag, int pin) override;
    void L2R_VoiceRelease(uint32_t id, int voice, uint8_t note, uint8_t velocity, int32_t tag, int pin) override;
    void T_Event(CTimedEventBase* event, int32_t pin) override;
    bool L2R_StreamIsActive(uint32_t id, int pin) override;
    void L2R_BusGetPolyStreamEndPoints(CString member, uint32_t id, std::vector<IPolyStreamEndPoint*>& points,
                                       int pin) override;

    // Reads the selector with the id and moves the selection (see the .cpp).
    void UpdateSelection(uint32_t pullId);

    int GetSelectedOutput() const { return m_selected.load(std::memory_order_relaxed); }
    int GetDataType() const { return m_dataType; }
    const CVarDouble& GetZeroVariable() const { return m_zero; }
    const std::vector<std::unique_ptr<CConnectorOut>>& GetPool() const { return m_outputPins.GetPool(); }

private:
    bool IsStreamData() const;
    bool IsSelected(int pin) const { return pin == GetSelectedOutput(); }
    // The selected output, or null while it does not exist.
    CConnectorOut* SelectedOutput();
    CConnectorIn& DataInput() { return *m_inputs[kDataPin]; }
    // Updates the selection with the id and tells whether `pin` is the selected output.
    bool SelectFor(uint32_t id, int pin);
    void RetypeAll();
    // Back to Template when nothing is linked on either side.
    void DropTypeWhenUnlinked();
    void NotifyOffsetChange(uint32_t id);
    void RelinkOutputs(uint32_t id);

    static constexpr int kSelectorPin = 0;
    static constexpr int kDataPin = 1;

    std::atomic<int32_t> m_selected{0};
    int32_t m_dataType;
    // The output list: one spare after the last linked output.
    CGrowingPins<CConnectorOut> m_outputPins;
    CVarDouble m_zero;
    bool m_streamActive = false;
    int32_t m_streamActiveId = -1;
    int32_t m_layoutPassId = -1;
    int32_t m_initDataPassId = -1;
    int32_t m_compilePassIds[4] = {-1, -1, -1, -1};
    int32_t m_endPointPassId = -1;
    int32_t m_relinkPassId = -1;
};
