// CInstBusEnd takes a bus on input 1 and hands chosen members out: output i
// delivers the member named by the i-th entry of the names text on input 0.
// Values are pulled up the bus by name, bus triggers come down by name, and a
// stream member is copied by glue code from where the bus keeps it into the
// output's own slot. Outputs are made, pooled and named from the names as the
// bus group does with its inputs.
#pragma once

#include <memory>
#include <vector>

#include "core/Inst.h"

class CInstBusEnd : public CInst {
public:
    CInstBusEnd(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstBusEnd() override;

    CString GetHelpText() override;
    CString GetTitle() override;
    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;
    void OnInit() override;
    // The body as wide as the component, with a tag naming each member pin.
    void Draw(Gdiplus::Graphics& graphics, float x, float y, float zoom) override;
    Gdiplus::RectF GetBoundsRect(float zoom) override;
    void SetSize(float width, float height) override;
    bool IsResizable() override { return true; }
    void OnOutputLinksChanged(int pin) override;

    void R2L_AllocateOffsets(uint32_t id, int& cursor, int pin) override;
    void R2L_Compile(uint32_t id, void* memory, int stage, IStreamCodeWriter& code, int pin) override;
    void R2L_InitSound(uint32_t id, PolyInitRecord* target, int pin) override;
    void R2L_InitData(uint32_t id, CSoundProcess* process, int pin) override;
    int32_t R2L_GetOffset(uint32_t id, int pin) override;

    bool R2L_GetBoolean(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;
    Gdiplus::RectF* R2L_GetArea(uint32_t id, int pin) override;
    Gdiplus::ARGB* R2L_GetColor(uint32_t id, int pin, int extra) override;
    Gdiplus::Pen* R2L_GetPen(uint32_t id, double zoom, int pin) override;
    std::vector<int32_t>* R2L_GetIntArray(uint32_t id, int pin) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t id, int pin) override;
    std::vector<CString>* R2L_GetStringArray(uint32_t id, int pin) override;
    Gdiplus::ColorMatrix* R2L_GetColourMatrix(uint32_t id, int pin) override;

    void L2R_TriggerId(uint32_t id, int pin) override;
    void L2R_BusTriggerId(CString member, uint32_t id, int pin) override;
    void L2R_BusReLink(CString member, uint32_t id, int pin) override;
    void L2R_BusOffsetChange(uint32_t id, CInst* component, CString member, int pin) override;
    void R2L_SetInOutType(uint32_t id, int type, int pin) override;
    int L2R_BusGetInputType(CString member, uint32_t id, int pin) override;
    bool L2R_StreamIsActive(uint32_t id, int pin) override;
    void L2R_BusGetPolyStreamEndPoints(CString member, uint32_t id, std::vector<IPolyStreamEndPoint*>& points,
                                       int pin) override;
    void R2L_GetPolyStreamEndPoints(uint32_t id, std::vector<IPolyStreamEndPoint*>& points, int pin) override;

    void LoadNames();
    void RebuildMemberPins();
    void TrimMemberPins();
    void UpdateMemberPins();

    const std::vector<CString>& GetNames() const { return m_names; }
    float GetWidth() const { return m_width; }
    int32_t GetBaseOffset() const { return m_baseOffset; }
    const std::vector<std::unique_ptr<CConnectorOut>>& GetPinPool() const { return m_pinPool; }

private:
    void EnsureNames();
    int NameCount() const { return static_cast<int>(m_names.size()); }
    // The member name of output i, or null when i is not below the names.
    const CString* MemberOf(int output);
    // The type output i's links expect downstream, asked with a fresh id.
    int ExpectedType(CConnectorOut& output);
    // Tells the bus that an output's member is a generic stream again.
    void ReleaseStreamMember(const CString& member);
    void SetBusMemberType(const CString& member, int type);
    std::unique_ptr<CConnectorOut> MakeOutputPin(int index);
    void AppendOutputPin(std::unique_ptr<CConnectorOut> pin, int type);
    void PlaceOutputs();
    void SendFromNamedOutputs(uint32_t id);

    int32_t m_streamActiveId = -1;
    bool m_streamActive = false;
    std::vector<int32_t> m_memberTriggerIds;
    std::vector<CString> m_names;
    float m_width;
    int32_t m_layoutId = -1;
    int32_t m_retypeId = -1;
    int32_t m_baseOffset = 0;
    bool m_namesLoaded = false;
    std::vector<std::unique_ptr<CConnectorOut>> m_pinPool;
};
