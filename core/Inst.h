// CInst: the base of every component of a schematic.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/GraphTypes.h"
#include "core/InstOperations.h"
#include "platform/mfc/Object.h"

class CMutex;

class CInst : public CObject {
public:
    CInst(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    virtual ~CInst();
    CInst(const CInst&) = delete;
    CInst& operator=(const CInst&) = delete;

#define TK_DECLARE_OPERATION(ret, name, params, body) virtual ret name params;
#define TK_DECLARE_RELAYED(ret, name, params, args, relayParams, relayArgs, body) virtual ret name params;
    TK_INST_OPERATIONS(TK_DECLARE_OPERATION, TK_DECLARE_RELAYED, TK_DECLARE_RELAYED, TK_DECLARE_RELAYED,
                       TK_DECLARE_RELAYED, TK_DECLARE_RELAYED, TK_DECLARE_RELAYED)
#undef TK_DECLARE_OPERATION
#undef TK_DECLARE_RELAYED

    // A block that this component entered itself in as a user is being
    // destroyed: the component gives up what it derived from it.
    virtual void OnMemBlockReleased(MemBlock& block);

    // How an owner lets go of a component: the base deletes it; a component
    // whose script still holds it releases it from the script's thread.
    virtual void Dispose();

    // Registration helpers.
    void QueueInitAfterLoad();
    void RegisterWithModule();
    void UnregisterFromModule();
    bool IsEngineClosing();
    void PushStateChangeUndo(CStateData* state);
    // The engine's value lock for a scope: a leaf lock, held only around
    // work on a component's own buffers, never while calling out.
    class EngineValuesLock {
    public:
        explicit EngineValuesLock(CInst* component);
        ~EngineValuesLock();
        EngineValuesLock(const EngineValuesLock&) = delete;
        EngineValuesLock& operator=(const EngineValuesLock&) = delete;

    private:
        CMutex* m_lock = nullptr;
    };

    // Trigger ids.
    uint32_t NewTriggerId();
    uint32_t NextTriggerId(uint32_t& id);
    bool UsesFreshTriggerIds();
    bool InTriggerFanOut();

    bool IsInsideModule(const CInstCustom* module) const;

    // Whether input (output) pin i may be edited in the connector strip: the
    // pins whose type the user may choose (Is...TypeSettable); false for a
    // pin that does not exist.
    bool CanModifyInput(int pin);
    bool CanModifyOutput(int pin);

    // The panels below view output 0 (each query with a fresh id): what lies
    // under a point, their rectangles, the union of those (empty without
    // panels), and whether a panel is among them.
    MousePositionInfo* QueryGuiItemAt(const Gdiplus::PointF& point);
    void CollectGuiRects(std::vector<Gdiplus::RectF>& rects);
    Gdiplus::RectF GetGuiBounds();
    bool HasGuiItem(const CInstModuleGui* panel);

    void DrawSymbolAt(Gdiplus::Graphics& graphics, float x, float y, float zoom);
    void DrawFitted(Gdiplus::Graphics& graphics, const Gdiplus::RectF& target);
    bool HasPinOfType(int type) const;
    // At least one input and one output, every pin Mono, Stream or MIDI.
    bool HasOnlyAudioOrMidiPins() const;
    CString GetCategoryTag() const;

    // The primitive id of the catalogue entry; 0 without one.
    short GetPrimitiveId() const;
    // The id a save writes: the catalogue entry's, else the one the
    // component was created with, so that the load makes its class again.
    short GetStoredId() const;
    CPrimitiveSymbol* GetSymbol() const { return m_symbol; }
    CInstCustom* GetParent() const { return m_parent; }
    void SetParent(CInstCustom* parent) { m_parent = parent; }
    const CString& GetLabel() const { return m_label; }
    void SetLabel(const CString& label) { m_label = label; }
    short GetIndex() const { return m_index; }
    void SetIndex(short index) { m_index = index; }
    int GetInputCount() const { return static_cast<int>(m_inputs.size()); }
    int GetOutputCount() const { return static_cast<int>(m_outputs.size()); }

    std::vector<std::unique_ptr<CConnectorIn>> m_inputs;
    std::vector<std::unique_ptr<CConnectorOut>> m_outputs;
    CInstCustom* m_parent = nullptr;
    CPrimitiveSymbol* m_symbol = nullptr;
    CString m_label;
    // Last typing pass handled by L2R_SetStreamId and R2L_SetInOutType.
    int32_t m_lastPassId = -1;
    short m_index = -1;
    short m_x = 0;
    short m_y = 0;
    CSoundProcess* m_soundProcess = nullptr;
    // The last handled event id that components hand to IsNewTriggerId.
    int32_t m_lastTriggerId = -1;

private:
    void RetypeGenericStreamPins(uint32_t id, int type);

    short m_createdId;
};

// Every owner of components releases them through this.
void ReleaseInst(CInst* component);

// False when the id equals the last handled one; otherwise remembers it.
bool IsNewTriggerId(uint32_t id, int32_t& last);

// The concrete type a pin declared with the generic stream type `declared`
// takes when a stream of type `incoming` reaches it (the declared type for
// generic or non-stream arrivals).
int NarrowGenericStreamType(int declared, int incoming);

// A stored grid position folded into 0..1020 (1021 gives 1, -1 gives 255).
short FoldPosition(short stored);

// Resource id of the mouse cursor of a cursor code.
int GetCursorResourceId(int cursorCode);

// Answered by every component that keeps no state of its own.
inline constexpr const char* kGetDataErrorText = "Error: GetData";

// Make the owner's connectors from the pin records of its catalogue entry,
// in record order (outputs first, as the constructor calls them).
void CreateOutputConnectors(CInst* owner, std::vector<std::unique_ptr<CConnectorOut>>& outputs);
void CreateInputConnectors(CInst* owner, std::vector<std::unique_ptr<CConnectorIn>>& inputs);
