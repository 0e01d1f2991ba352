// CLink: joins an output pin to an input pin inside one module and carries
// every call across that hop.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>

#include "core/GraphTypes.h"
#include "core/InstOperations.h"
#include "platform/mfc/Object.h"

// Bend points of a link: x, y pairs of grid units.
class CLinkPointList {
public:
    // The link record counts bend entries in one byte, and the straight
    // marker takes one entry too.
    static constexpr int kMaxPoints = 254;

    void AddPoint(int x, int y);
    void InsertPoint(int i, int x, int y);
    void RemovePoint(int i);
    void SetPoint(int i, int x, int y);
    void Clear();
    void Offset(int dx, int dy);
    int GetPointCount() const { return m_count / 2; }
    short GetX(int i) const;
    short GetY(int i) const;

private:
    bool HasPoint(int i) const { return i >= 0 && 2 * i < m_count - 1; }
    void InsertValues(int i, int x, int y);

    std::unique_ptr<short[]> m_values;
    short m_count = 0;
};

// What a link's drawing works out before it paints: end points, the
// directions of the arrow and the ticks, pens and tick counts, in device
// units of the graphics (grid units x zoom).
struct LinkDrawGeometry {
    Gdiplus::PointF start;   // the source pin
    Gdiplus::PointF end;     // the target pin, or the preview's end
    Gdiplus::PointF after;   // the curve's point after the start
    Gdiplus::PointF before;  // the curve's last point at least 2 zoom from the end
    Gdiplus::PointF arrowFrom;
    Gdiplus::PointF arrowTo;
    Gdiplus::ARGB colour = 0;
    float lineWidth = 0.0f;
    int dashStyle = 0;  // Gdiplus::DashStyle
    float tension = 0.0f;
    bool curved = false;     // drawn through the bend-point list
    float sourceGap = 0.0f;  // radius cleared around the source pin
    float targetGap = 0.0f;  // radius cleared around the target pin
    int sourceTicks = 0;
    int targetTicks = 0;
    float sourceAngle = 0.0f;  // radians, from the start towards `after`
    float targetAngle = 0.0f;  // radians, from the end towards `before`
};

// Raised by CLink::SaveBin when a link does not fit the record.
class LinkSaveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CLink : public CObject {
public:
    enum Flags : uint8_t {
        kOutOfTarget = 0x01,
        kOutOfSource = 0x02,
        kTriggerOverload = 0x04,
        kMouseCapture = 0x08,
        kPullOverload = 0x10,
        kStraight = 0x20,
    };

    explicit CLink(CInstCustom* parent);
    ~CLink() override;
    CLink(const CLink&) = delete;
    CLink& operator=(const CLink&) = delete;

    void SetFrom(CConnectorOut* pin);
    void SetTo(CConnectorIn* pin);
    void Detach(bool notify);
    void Reattach();
    void UnplugFromInput();
    void UnplugFromOutput();
    void ReplugToInput();
    void ReplugToOutput();
    // Leaves both pins and the module and deletes the link.
    void Destroy();

    int GetSourceType() const;
    // Drawn in device units (grid units x zoom). A preview is the thin dashed
    // link the editor shows while an end is dragged; its end override counts
    // only when both coordinates are above 0. `level` lightens or darkens the
    // colour for the editor's highlight.
    void Draw(Gdiplus::Graphics& graphics, float zoom, bool preview, const Gdiplus::PointF& endOverride,
              float level);
    // False when nothing is drawn: a pin is missing or both ends coincide.
    bool GetDrawGeometry(float zoom, bool preview, const Gdiplus::PointF& endOverride, float level,
                         LinkDrawGeometry& geometry) const;
    Gdiplus::ARGB GetColour(float level) const;
    int GetInputPinIndex() const;
    int GetOutputPinNumber() const;
    bool TouchesExcludedModule() const;
    bool SetOverloaded(bool on, bool pull);

    void LoadBin(CArchive& ar, short version);
    void SaveBin(CArchive& ar);

    // Downstream and upstream relays, named after the operation they end in.
#define TK_LINK_RELAY(ret, name, params, args, relayParams, relayArgs, body) ret name relayParams;
    TK_INST_OPERATIONS(TK_IGNORE_ROW, TK_LINK_RELAY, TK_LINK_RELAY, TK_IGNORE_ROW, TK_LINK_RELAY, TK_LINK_RELAY,
                       TK_IGNORE_ROW)
#undef TK_LINK_RELAY
    void SendTrigger(uint32_t id);
    void L2R_Mouse(uint32_t id, GuiMouseEvent* event);
    int L2R_GetInputType(uint32_t id);
    void L2R_GetPolyStreamEndPoints(uint32_t id, std::vector<IPolyStreamEndPoint*>& points);
    void L2R_BusGetPolyStreamEndPoints(CString member, uint32_t id, std::vector<IPolyStreamEndPoint*>& points);
    void T_Event(CTimedEventBase* event);

    CSchematicControlArea* R2L_GetWndArea(uint32_t id, const Gdiplus::RectF* area, float zoom);
    void R2L_AllocateOffsets(uint32_t id, int& cursor);
    void R2L_BusAllocateOffsets(CString member, uint32_t id, int& cursor);
    void R2L_Compile(uint32_t id, void* memory, int stage, IStreamCodeWriter& code);
    void R2L_BusCompile(CString member, uint32_t id, void* memory, int stage, IStreamCodeWriter& code);
    void R2L_InitSound(uint32_t id, PolyInitRecord* target);
    void R2L_InitData(uint32_t id, CSoundProcess* process);
    void R2L_BusInitData(CString member, uint32_t id, CSoundProcess* process);
    void R2L_BusInitSound(CString member, uint32_t id, PolyInitRecord* target);
    int32_t R2L_GetOffset(uint32_t id);
    int32_t R2L_BusGetOffset(CString member, uint32_t id);
    void R2L_CaptureMouse(uint32_t id);
    void R2L_ReleaseMouse(uint32_t id);
    bool R2L_GetBoolean(uint32_t id);
    int32_t R2L_GetInt(uint32_t id);
    float R2L_GetFloat(uint32_t id);
    CString R2L_GetString(uint32_t id);
    std::vector<int32_t>* R2L_GetIntArray(uint32_t id);
    std::vector<float>* R2L_GetFloatArray(uint32_t id);
    std::vector<CString>* R2L_GetStringArray(uint32_t id);
    float R2L_BusGetFloat(CString member, uint32_t id);
    int32_t R2L_BusGetInt(CString member, uint32_t id);
    CString R2L_BusGetString(CString member, uint32_t id);
    std::vector<int32_t>* R2L_BusGetIntArray(CString member, uint32_t id);
    std::vector<float>* R2L_BusGetFloatArray(CString member, uint32_t id);
    std::vector<CString>* R2L_BusGetStringArray(CString member, uint32_t id);
    void R2L_SetInOutType(uint32_t id, int type);
    void R2L_GetPolyStreamEndPoints(uint32_t id, std::vector<IPolyStreamEndPoint*>& points);
    void R2L_BusGetPolyStreamEndPoints(CString member, uint32_t id, std::vector<IPolyStreamEndPoint*>& points);

    CLinkPointList& Points();
    // Clears the capture mark; the panel that routes captured events here forgets the link.
    void DropMouseCapture();

    CInstCustom* m_parent = nullptr;
    int16_t m_pullDepth = 0;
    uint8_t m_flags = 0;
    std::unique_ptr<CLinkPointList> m_points;
    CConnectorOut* m_source = nullptr;
    uint8_t m_sourceOrder = 0;
    CConnectorIn* m_target = nullptr;
    uint8_t m_targetOrder = 0;
    int16_t m_triggerDepth = 0;
    int32_t m_lastPassId = -1;
    // The place in the module's link list the link last left.
    int32_t m_moduleOrder = -1;

private:
    // Sets or clears an overload bit and tells the module when it changed.
    void UpdateOverload(uint8_t bit, bool overloaded);
    template <typename Pull>
    auto GuardScalarPull(Pull pull) -> decltype(pull());
    template <typename Pull>
    auto GuardArrayPull(Pull pull) -> decltype(pull());
    void ReadBendEntries(CArchive& ar, short version);
    void ResolveEnds(short sourcePosition, uint8_t sourcePin, short targetPosition, uint8_t targetPin, bool sorted);
    void RemoveFromModule();
    void AddToModule();
    void NotifyBothPins();
    bool IsOverloaded() const;
    // False when the poly end-point pass already crossed the link.
    bool TakePass(uint32_t id);
};
