#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "components/generic/GrowingPins.h"
#include "core/Inst.h"
#include "platform/mfc/String.h"

class CConnectorIn;
class CConnectorOut;
class CSoundProcess;

// Modulation matrix (primitive id 541): each output carries the sum of the
// sources that the routing text ("source,output" pairs on input 0) assigns
// to it. Sources are inputs 1 ..; one unlinked spare source and one spare
// output always wait at the end. For stream types the matrix writes its own
// loads, adds and stores into the stream program.
class CInstModMatrix : public CInst {
public:
    CInstModMatrix(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstModMatrix() override;

    Gdiplus::RectF GetBoundsRect(float zoom) override;
    // The body with a line for every route, refreshed first when stale.
    void Draw(Gdiplus::Graphics& graphics, float x, float y, float zoom) override;
    CConnectorIn* GetInputConnector(short pin) override;
    CConnectorOut* GetOutputConnector(short pin) override;
    void OnInputLinksChanged(int pin) override;
    void OnOutputLinksChanged(int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    void R2L_SetInOutType(uint32_t id, int type, int pin) override;
    void R2L_AllocateOffsets(uint32_t id, int& cursor, int pin) override;
    int32_t R2L_GetOffset(uint32_t id, int pin) override;
    void R2L_Compile(uint32_t id, void* memory, int stage, IStreamCodeWriter& code, int pin) override;
    void R2L_InitData(uint32_t id, CSoundProcess* process, int pin) override;
    void R2L_InitSound(uint32_t id, PolyInitRecord* target, int pin) override;
    void L2R_GetPolyStreamEndPoints(uint32_t id, std::vector<IPolyStreamEndPoint*>& points, int pin) override;
    void R2L_GetPolyStreamEndPoints(uint32_t id, std::vector<IPolyStreamEndPoint*>& points, int pin) override;
    void L2R_ReLink(uint32_t id, int pin) override;
    bool L2R_StreamIsActive(uint32_t id, int pin) override;
    void LoadBinData(CArchive& archive, short version) override;
    void SaveBinData(CArchive& archive) override;

    // Sources and outputs without the spares.
    int GetSourceCount() const;
    int GetOutputRouteCount() const;
    int GetSourceType() const { return m_sourceType; }
    int GetOutputType() const { return m_outputType; }
    const std::vector<std::vector<int>>& GetRoutesByOutput() const { return m_routesByOutput; }
    const std::vector<std::vector<int>>& GetRoutesBySource() const { return m_routesBySource; }
    const CString& GetRoutingText() const { return m_routingText; }
    // Parses a routing text against the current pins.
    void ParseRoutes(const CString& text);
    // Bytes per output: a double stream takes two 16-byte halves.
    int GetOutputSlotSize() const;

private:
    bool IsStreamType() const;
    bool IsDoubleType() const;
    // Re-reads the routing text; true when it changed. A changed text
    // redraws the symbol when its module is shown (unless `redraw` is off).
    bool RefreshRoutes(bool redraw = true);
    void GrowInputs(bool forced);
    void GrowOutputs(bool forced);
    void Shrink();
    void ApplyTypes();
    void AfterLinkChange();

    CString m_routingText;
    std::vector<std::vector<int>> m_routesBySource;
    std::vector<std::vector<int>> m_routesByOutput;
    int m_sourceType;
    int m_outputType;
    int m_savedType;
    std::vector<int32_t> m_outputOffsets;
    // The sources after the routing input, and the outputs; each with its spare.
    CGrowingPins<CConnectorIn> m_sources;
    CGrowingPins<CConnectorOut> m_outputPins;
    CSoundProcess* m_soundProcess = nullptr;
    int32_t m_layoutPassId = -1;
    int32_t m_initDataPassId = -1;
    int32_t m_relinkPassId = -1;
    int32_t m_endPointPassId = -1;
    int32_t m_retypePassId = -1;
    int32_t m_activePassId = -1;
    std::array<int32_t, 4> m_compilePassIds{-1, -1, -1, -1};
    bool m_active = false;
    bool m_layoutDone = false;
    bool m_staleRoutes = false;
};
