// CInstBusGroup gathers the values, triggers and streams that arrive at its
// member inputs into one bus on its output. Input 0 holds the comma-separated
// member names; member input k (from 1) carries the k-th name. Member pins
// that no name needs wait in a pool, links and all, and come back first when
// the names grow again.
#pragma once

#include <memory>
#include <vector>

#include "core/Inst.h"

class CInstBusGroup : public CInst {
public:
    CInstBusGroup(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstBusGroup() override;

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
    void OnInputLinksChanged(int pin) override;
    void OnOutputLinksChanged(int pin) override;
    // Past the inputs, the pooled pins in pool order: a load reaches them by index.
    CConnectorIn* GetInput(int index) override;

    void R2L_BusAllocateOffsets(CString member, uint32_t id, int& cursor, int pin) override;
    void R2L_BusCompile(CString member, uint32_t id, void* memory, int stage, IStreamCodeWriter& code,
                        int pin) override;
    void R2L_BusInitData(CString member, uint32_t id, CSoundProcess* process, int pin) override;
    void R2L_BusInitSound(CString member, uint32_t id, PolyInitRecord* target, int pin) override;
    int32_t R2L_BusGetOffset(CString member, uint32_t id, int pin) override;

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

    void L2R_TriggerId(uint32_t id, int pin) override;
    void L2R_ReLink(uint32_t id, int pin) override;
    void L2R_OffsetChange(uint32_t id, CInst* component, int pin) override;
    void R2L_BusSetInOutType(CString member, uint32_t id, int type, int pin) override;
    void R2L_BusGetNames(uint32_t id, std::vector<CString>& names, int pin) override;
    bool L2R_StreamIsActive(uint32_t id, int pin) override;
    void L2R_GetPolyStreamEndPoints(uint32_t id, std::vector<IPolyStreamEndPoint*>& points, int pin) override;
    void R2L_BusGetPolyStreamEndPoints(CString member, uint32_t id, std::vector<IPolyStreamEndPoint*>& points,
                                       int pin) override;

    // Reads the names from input 0 with a fresh id.
    void LoadNames();
    // Makes the member inputs match the names, pooled pins first.
    void RebuildMemberPins();
    // Pools unlinked member inputs beyond the names, from the last.
    void TrimMemberPins();
    // Names the member inputs and types the new ones.
    void UpdateMemberPins();

    const std::vector<CString>& GetNames() const { return m_names; }
    float GetWidth() const { return m_width; }
    const std::vector<std::unique_ptr<CConnectorIn>>& GetPinPool() const { return m_pinPool; }

private:
    // Loads the names when they are not loaded yet.
    void EnsureNames();
    // Member inputs that carry a name: 1 .. the smaller of the names and the members.
    int NamedMemberCount() const;
    // The first member input named `member`, or null.
    CConnectorIn* FindFirstMember(const CString& member);
    // Calls `visit` with every member input named `member`; an empty name
    // matches every member where `emptyMatchesAll`.
    template <typename Visit>
    void ForEachMember(const CString& member, bool emptyMatchesAll, Visit visit);
    std::unique_ptr<CConnectorIn> MakeMemberPin(int index);
    void AppendMemberPin(std::unique_ptr<CConnectorIn> pin, int type);
    void PlaceOutputs();
    bool IsMarked(int member) const;
    void InitSoundWholeBus(uint32_t id, PolyInitRecord* target);

    std::vector<CString> m_names;
    // One bit per input pin for the restricted init-sound pass; a member
    // beyond the list reads as clear.
    std::vector<bool> m_memberMarks;
    float m_width;
    int32_t m_initSoundId = -1;
    bool m_namesLoaded = false;
    int32_t m_relinkId = -1;
    std::vector<std::unique_ptr<CConnectorIn>> m_pinPool;
};
