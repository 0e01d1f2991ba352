// CConnectorIn: the pin through which a component reads and receives.
#pragma once

#include <memory>

#include "core/ConnectorBase.h"
#include "core/GraphTypes.h"
#include "core/InstOperations.h"
#include "core/PerThreadValues.h"

class BusMapRecord;

class CConnectorIn : public CConnectorBase {
public:
    // Caches of the combinations of several links; made on first need.
    struct MixRecord {
        int32_t initPassId = -1;
        int32_t mixOffset = 0;
        // Combinations per pulling thread.
        PerThreadArrays<float> floatCache;
        PerThreadArrays<int32_t> intCache;
        PerThreadArrays<CString> stringCache;
    };

    CConnectorIn(CInst* owner, int index, short x, short y);
    ~CConnectorIn() override;

    bool IsInput() const override { return true; }
    void RemoveLink(CLink* link) override;
    bool IsOfProcess(CSoundProcess* process) override;

    // Appends the link; returns the position it got.
    // Moves the link at `from` to `to` (-1: the last link, or the end).
    bool MoveLink(int from, int to);
    void NotifyLinksChanged();
    // Detach and reattach the far ends of every link while the owner is cut out.
    void UnplugLinks();
    void ReplugLinks();

    // A trigger arriving over a link: the owner's L2R_TriggerId for this pin.
    void SendTrigger(uint32_t id) override;

    // Values of all links combined.
    int32_t GetInt(uint32_t id) override;
    float GetFloat(uint32_t id) override;
    bool GetBoolean(uint32_t id) override;
    CString GetString(uint32_t id) override;
    std::vector<int32_t>* GetIntArray(uint32_t id) override;
    std::vector<float>* GetFloatArray(uint32_t id) override;
    std::vector<CString>* GetStringArray(uint32_t id) override;
    Gdiplus::ARGB* GetColor(uint32_t id, int extra) override;
    Gdiplus::Bitmap* GetBitmap(uint32_t id, int extra) override;
    int32_t GetOffset(uint32_t id) override;
    int GetSourceType() const;

    // Upstream: through every link, or the first link's answer.
#define TK_IN_UP(ret, name, params, args, relayParams, relayArgs, body) ret name relayParams;
    TK_INST_OPERATIONS(TK_IGNORE_ROW, TK_IGNORE_ROW, TK_IGNORE_ROW, TK_IGNORE_ROW, TK_IN_UP, TK_IN_UP,
                       TK_IGNORE_ROW)
#undef TK_IN_UP
    CSchematicControlArea* R2L_GetWndArea(uint32_t id, const Gdiplus::RectF* area, float zoom);
    void R2L_CaptureMouse(uint32_t id);
    void R2L_ReleaseMouse(uint32_t id);
    void R2L_SetInOutType(uint32_t id, int type);
    void R2L_GetPolyStreamEndPoints(uint32_t id, std::vector<IPolyStreamEndPoint*>& points);
    void R2L_BusGetPolyStreamEndPoints(CString member, uint32_t id, std::vector<IPolyStreamEndPoint*>& points);
    float R2L_BusGetFloat(CString member, uint32_t id);
    int32_t R2L_BusGetInt(CString member, uint32_t id);
    CString R2L_BusGetString(CString member, uint32_t id);
    std::vector<int32_t>* R2L_BusGetIntArray(CString member, uint32_t id);
    std::vector<float>* R2L_BusGetFloatArray(CString member, uint32_t id);
    std::vector<CString>* R2L_BusGetStringArray(CString member, uint32_t id);
    // Stream passes through an input.
    void R2L_AllocateOffsets(uint32_t id, int& cursor);
    void R2L_BusAllocateOffsets(CString member, uint32_t id, int& cursor);
    void R2L_Compile(uint32_t id, void* memory, int stage, IStreamCodeWriter& code);
    void R2L_BusCompile(CString member, uint32_t id, void* memory, int stage, IStreamCodeWriter& code);
    void R2L_InitSound(uint32_t id, PolyInitRecord* target);
    void R2L_InitData(uint32_t id, CSoundProcess* process);
    void R2L_BusInitData(CString member, uint32_t id, CSoundProcess* process);
    void R2L_BusInitSound(CString member, uint32_t id, PolyInitRecord* target);
    int32_t R2L_BusGetOffset(CString member, uint32_t id);

    // Downstream arrivals: the owner's operation for this pin.
#define TK_IN_DOWN(ret, name, params, args, relayParams, relayArgs, body) ret name relayParams;
    TK_INST_OPERATIONS(TK_IGNORE_ROW, TK_IN_DOWN, TK_IN_DOWN, TK_IGNORE_ROW, TK_IGNORE_ROW, TK_IGNORE_ROW,
                       TK_IGNORE_ROW)
#undef TK_IN_DOWN
    void L2R_Mouse(uint32_t id, GuiMouseEvent* event);
    int L2R_GetInputType(uint32_t id);
    void L2R_GetPolyStreamEndPoints(uint32_t id, std::vector<IPolyStreamEndPoint*>& points);
    void L2R_BusGetPolyStreamEndPoints(CString member, uint32_t id, std::vector<IPolyStreamEndPoint*>& points);
    void T_Event(CTimedEventBase* event);

    std::unique_ptr<BusMapRecord> m_busMap;
    std::unique_ptr<MixRecord> m_mix;
    int32_t m_layoutPassId = -1;
    int32_t m_compilePassIds[4] = {-1, -1, -1, -1};
    int32_t m_offsetPassId = -1;
    int32_t m_cachedOffset = 0;

protected:
    uint8_t& LinkOrder(CLink& link) override;

private:
    MixRecord& Mix();
    // The init passes reach the sources once per pass, through every link of a mix.
    template <typename Relay>
    void RelayInitPass(uint32_t id, Relay relay);
    BusMapRecord& BusMap();
    // An input with several links, or one link of another value kind, mixes.
    bool IsMixed() const;
    template <typename T, typename Pull>
    std::vector<T>* CombineArrays(PerThreadArrays<T> MixRecord::*cache, Pull pull);
};
