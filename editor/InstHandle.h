// CInstHandle: the editor's name for one component (or none). Every
// operation is safe on an empty handle and on pin indexes out of range.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdiplus/GdiplusFwd.h"
#include "platform/mfc/String.h"

class CConnectorBase;
class CConnectorIn;
class CConnectorOut;
class CInst;
class CInstCustom;
class CLink;
class CLinkHandle;
class GuiItem;

// A rectangle of whole grid units.
struct GridRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const GridRect&) const = default;
};

class CInstHandle {
public:
    CInstHandle() = default;
    CInstHandle(CInst* component) : m_inst(component) {}

    bool operator==(const CInstHandle& other) const { return m_inst == other.m_inst; }
    bool IsEmpty() const { return m_inst == nullptr; }
    CInst* Get() const { return m_inst; }

    // Identity, hierarchy and kind.
    CInstHandle GetParent() const;
    int GetTypeId() const;
    bool IsModule() const;
    // A module the editor may open; false for anything else.
    bool MayBeOpened() const;
    bool IsWireless() const;
    bool IsWirelessOutput() const;
    bool IsPlainWirelessOutput() const;
    bool IsScopedWirelessOutput() const;
    bool HasExternalCode() const;
    bool IsResizable() const;
    CString GetLabel() const;
    // The editor's one label setter (renaming, its undo and redo): a
    // component with a rename of its own (the teaching goal, which starts
    // over) gets it; any other takes the label as it is.
    void SetLabel(const CString& label) const;
    CInstHandle Duplicate() const;
    CInstHandle DuplicateInto(const CInstHandle& module) const;
    // Takes the component out of its module's contents and deletes it.
    void Delete();
    void CountContents(int& items, int& total) const;
    // Up the parents to a module without one that holds a property port:
    // that port's panel keeps its editor module. False when there is none.
    bool KeepEditorModule() const;

    // Pins: inputs first, then outputs.
    int GetInputCount() const;
    int GetOutputCount() const;
    int GetPinCount() const;
    bool IsInputIndex(int pin) const;
    bool IsOutputIndex(int pin) const;
    int GetPinType(int pin) const;
    int GetInputType(int input) const;
    int GetOutputType(int pin) const;
    bool IsPinLinked(int pin) const;
    bool IsInputLinked(int input) const;
    CString GetPinName(int pin) const;
    std::vector<int32_t> GetAllowedPinTypes(int pin) const;
    // Whether a right press on the pin opens the connector strip.
    bool CanModifyPin(int pin) const;
    void SetPinType(int pin, int type) const;
    int GetPinAt(const Gdiplus::PointF& point, float zoom) const;
    CConnectorBase* GetPinObjectAt(const Gdiplus::PointF& point, float zoom) const;
    Gdiplus::PointF GetPinPosition(int pin, float zoom) const;
    Gdiplus::RectF GetPinRect(int pin, float zoom) const;
    Gdiplus::ARGB GetOutputColour(int pin, float amount) const;
    // Whether linking `pin` to the target's `input` would join poly sections
    // ending in both kinds of boundary (kind 0 and kind 1 end points).
    bool WouldMixPolyBoundaries(int pin, const CInstHandle& target, int input) const;

    // Geometry.
    GridRect GetGridRect() const;
    Gdiplus::RectF GetScaledGridRect(float zoom) const;
    // The label box above the symbol, in sheet pixels at `zoom`, and whether
    // a point lies in it (left and top edges inclusive).
    Gdiplus::RectF GetLabelRect(float zoom) const;
    bool IsOnLabel(const Gdiplus::PointF& point, float zoom) const;
    // The resize grip: the last square of a resizable symbol, one pixel
    // beyond its edges. The properties toggle: the 2 x 2 square box 3
    // squares left of the symbol's right edge and 2 above its bottom, on a
    // module that has a properties panel.
    bool IsOnResizeGrip(const Gdiplus::PointF& point, float zoom) const;
    bool IsOnPanelToggle(const Gdiplus::PointF& point, float zoom) const;
    // The scaled grid rectangle; a module with a framed front panel leaves
    // out the frame's right and bottom squares (3 by 1).
    Gdiplus::RectF GetSymbolRect(float zoom) const;
    // A module's panel area, scaled by the zoom; set back through the module.
    Gdiplus::RectF GetGuiArea(float zoom) const;
    void SetGuiArea(const Gdiplus::RectF& rect, float zoom) const;
    // Grows the grid size by rounded steps; nothing smaller than 2 x 2.
    void ResizeBy(float dx, float dy) const;
    // Both values raised to at least 2 (written back), then the size.
    void SetGridSize(GridRect& size) const;
    bool HitTestGui(const Gdiplus::PointF& point, float zoom) const;
    // Where a module's panel starts inside its symbol: two squares in.
    Gdiplus::PointF GetGuiOffset(float zoom) const;
    // Drawn with the world moved by -origin, transform and smoothing kept.
    void DrawAt(Gdiplus::Graphics& graphics, float zoom, const Gdiplus::PointF& origin) const;

    // Module state; the empty answer on anything else.
    bool HasGui() const;
    // 8 on anything but a module; a set zoom is at least 1.
    float GetGuiZoom() const;
    void SetGuiZoom(float zoom) const;
    Gdiplus::PointF GetViewOrigin() const;
    void SetViewOrigin(const Gdiplus::PointF& origin) const;
    bool HasFrontPanel() const;
    bool HasPropertiesPanel() const;
    bool ShowsPropertiesPanel() const;
    void ToggleMinimize() const;
    bool IsMinimized() const;
    bool IsInPanelEditMode() const;
    void TogglePanelEditMode() const;
    bool GetPanelState() const;
    void SetPanelState(bool pinned) const;
    bool IsGuiFramed() const;
    bool HasOnlyUntypedPins() const;
    bool HasNoFrontPanel() const;
    // A module without components (false for anything else).
    bool IsEmptyModule() const;

    // Tree edits of a component with a parent.
    void RebuildParentPorts() const;
    void RemoveFromParent() const;
    void ReinsertIntoParent() const;
    void Reinit() const;

    // Front-panel traffic; points are sheet pixels at the zoom. The item
    // under the point (null when none), and the senders, which answer
    // whether a component took the record.
    GuiItem* GetGuiItemAt(const Gdiplus::PointF& point, float zoom) const;
    bool SendGuiMouse(int kind, const Gdiplus::PointF& point, float zoom) const;
    // delta: 120 a notch.
    bool SendGuiWheel(int kind, int delta, const Gdiplus::PointF& point, float zoom) const;
    bool SendGuiFiles(int kind, const std::vector<std::string>& files, const Gdiplus::PointF& point,
                      float zoom) const;

    // Connectors of components with dynamic pins (after every change pin i
    // of the list sits at vertical offset 2 i + 1 on a Ruby component, 2 i + 3
    // on others). Adding takes the input (or global output index) after
    // which to insert: -1 (-2 for outputs) inserts first.
    CConnectorIn* AddInput(int after) const;
    CConnectorOut* AddOutput(int after) const;
    // Out of the component with its links, which leave the far pins and the
    // module until the connector goes back in. -1 detaches the first output.
    std::unique_ptr<CConnectorIn> DetachInput(int input) const;
    std::unique_ptr<CConnectorOut> DetachOutput(int pin) const;
    void ReinsertInput(std::unique_ptr<CConnectorIn> connector) const;
    void ReinsertOutput(std::unique_ptr<CConnectorOut> connector) const;
    bool CanMoveConnector(int pin, bool up) const;
    void MoveConnector(int pin, bool up) const;
    // On a module the name goes to the port behind the pin, which the file keeps.
    void RenameConnector(int pin, const CString& name) const;
    // What RenameConnector stores: a module port's own name (empty where the
    // pin shows the port's label), else the pin's name.
    CString GetStoredPinName(int pin) const;

    // Links. Pins of links are global pin indexes where the pin is an
    // output, input indexes where it is an input.
    CLink* CreateLink(int output, const CInstHandle& target, int input, bool notify, int startPosition = -1,
                      int endPosition = -1) const;
    CLink* FindLinkFrom(int input, const CInstHandle& source, int output) const;
    int FindLinkPosFrom(int input, const CInstHandle& source, int output) const;
    CLink* DetachLinkFrom(int input, const CInstHandle& source, int output) const;
    CLink* DetachLastLink(int input) const;
    CLinkHandle GetLastLink(int input) const;
    bool MoveLinkEnd(int input, const CInstHandle& target, int targetInput) const;
    bool MoveLinkOnInput(int input, int from, int to) const;
    std::vector<CLink*> GetLinks(bool inputs, bool outputs) const;

    // Wireless partners: the outputs that feed a wireless input, the inputs
    // a wireless output feeds, walked as a cycle through the component.
    CInstHandle NextWirelessPartner(const CInstHandle& current) const;
    CInstHandle PreviousWirelessPartner(const CInstHandle& current) const;
    int GetWirelessPartnerIndex(const CInstHandle& other, int& count, bool& isInput) const;
    void RelinkWireless(int previousType) const;
    void RelinkWirelessAfterTypeChange() const;
    void RelinkWirelessAfterRename(const CString& oldName) const;
    void RetriggerWirelessInput() const;
    void RetriggerWirelessOutput() const;
    void UnlinkPropertiesWireless() const;
    void RelinkPropertiesWireless() const;

    // Synchronised module copies.
    int GetSyncId() const;
    void SetSyncId(int id) const;
    void EnsureSyncId() const;
    bool SameSyncGroup(const CInstHandle& other) const;
    bool HasSyncedCopies() const;
    int GetSyncGroupSize() const;
    void SuspendSync() const;
    void ResumeSync() const;
    CInstHandle FindSyncedAncestor() const;
    // The same components, positions and link counts, module by module.
    bool CompareStructure(const CInstHandle& other) const;

    uint8_t m_flags = 0;

private:
    CConnectorBase* GetPin(int pin) const;

    CInst* m_inst = nullptr;
};

// The component as a module; null when it is none.
CInstCustom* AsModule(CInst* component);
CInstCustom* AsModule(const CInstHandle& handle);

// The component at the same place under `newRoot` as the handle's under
// `oldRoot`; empty when there is none.
CInstHandle TranslateHandle(const CInstHandle& handle, const CInstHandle& oldRoot, const CInstHandle& newRoot);

// Pasted components lose their sync with the components they were copied
// from; modules synchronised among themselves keep that under a new id.
void AssignFreshSyncIds(const std::vector<CInstHandle>& selection);
