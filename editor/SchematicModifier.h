// CSchematicModifier: what the schematic window draws of the module it shows.
// The sheet (the area around it, the sheet colour, the grid and the border),
// the shown module's contents and the selection overlay over them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/mfc/String.h"
#include "editor/InstHandle.h"
#include "platform/gdiplus/GdiplusFwd.h"

class CAction;
class CInstCustom;
class CLinkHandle;
class EngineServices;
class CNavigatorPane;
class CPropertyPane;
class CSchematicWnd;
class CSynth;

namespace Gdiplus {
class Graphics;
class Pen;
}  // namespace Gdiplus

// One module of the path from the root to the shown module, with the
// preview the navigator draws of it.
struct ModulePathEntry {
    explicit ModulePathEntry(CInstCustom* shown);
    ~ModulePathEntry();
    ModulePathEntry(const ModulePathEntry&) = delete;
    ModulePathEntry& operator=(const ModulePathEntry&) = delete;
    void DropPreview();

    CInstCustom* module = nullptr;
    std::unique_ptr<Gdiplus::Bitmap> preview;
};

// What the modifier needs of a toolbox item: a primitive item gives its
// primitive id, a module item (id 0) its label and stored module data.
struct ToolboxItem {
    short primitiveId = 0;
    CString label;
    std::vector<uint8_t> moduleData;
    // The format version moduleData was written at; 0: the current one.
    short version = 0;
    bool IsModuleItem() const { return primitiveId == 0; }
};

// A link the editor proposes: from the source's pin (global index) to the
// target's input. The empty proposal has null handles and pins -1.
struct LinkProposal {
    CInstHandle source;
    CInstHandle target;
    int sourcePin = -1;
    int targetPin = -1;
    bool operator==(const LinkProposal& other) const;
};

class CSchematicModifier {
public:
    static constexpr Gdiplus::ARGB kOutsideColour = 0xFFD8D8D8;
    static constexpr Gdiplus::ARGB kSheetColour = 0xFFD7D7D7;
    static constexpr Gdiplus::ARGB kGridColour = 0xFFCDCDCD;
    static constexpr Gdiplus::ARGB kGridFifthColour = 0xFFC0C0C0;
    static constexpr Gdiplus::ARGB kBorderColour = 0x32A4A4A4;
    // The sheet is this many grid units square.
    static constexpr float kSheetUnits = 1024.0f;

    explicit CSchematicModifier(CSchematicWnd* window = nullptr) : m_window(window) {}
    CSchematicWnd* GetWindow() const { return m_window; }
    ~CSchematicModifier();
    CSchematicModifier(const CSchematicModifier&) = delete;
    CSchematicModifier& operator=(const CSchematicModifier&) = delete;

    void SetEngine(CSynth* engine);
    CSynth* GetEngine() const { return m_engine; }
    Gdiplus::ARGB GetBackgroundColour() const { return m_backgroundColour; }

    // The side panes: what they are told of the path, the zoom and changes.
    void SetNavigator(CNavigatorPane* pane);
    void SetPropertyPanel(CPropertyPane* pane);
    // `sender` (the window or a pane) is not told again.
    void NotifyPanes(const void* sender);
    void RefreshNavigator(bool currentLevelOnly);
    void SetNavigatorTracking(bool tracking);
    void NotifyPropertyPanelItem(int item);

    // The path of modules from the root (first) to the deepest one visited.
    void RebuildModulePath();
    bool EnterModule(const CInstHandle& module);
    bool LeaveModule();
    bool GoToLevel(int index);
    bool GoDownOneLevel() { return GoToLevel(m_currentLevel + 1); }
    void GoToModule(const CInstHandle& module);
    void TruncateModulePathAt(const CInstHandle& module);
    CString GetModulePathLabel(int index) const;
    int GetCurrentLevel() const { return m_currentLevel; }
    std::vector<CInstCustom*> GetModulePath() const;
    const ModulePathEntry* GetPathEntry(int index) const;

    // View bookmarks on the function keys (virtual-key codes, F1 = 112).
    void SetBookmark(int key);
    void GoToBookmark(int key);
    CString GetBookmarkLabel(const CInstHandle& module) const;
    void RemoveBookmarksWithin(const CInstHandle& removed);
    CInstHandle GetReturnModule() const { return m_returnModule; }

    // Takes components out of the schematic (the caller keeps them); no
    // path entry, bookmark or return module is left pointing into them.
    void RemoveComponents(const std::vector<CInstHandle>& components);

    // The selection in selection order; the last selected lies on top.
    const std::vector<CInstHandle>& GetSelection() const { return m_selection; }
    bool IsSelected(const CInstHandle& component) const;
    void AddToSelection(const CInstHandle& component);
    // With `closeProperties` and the "Auto close properties" preference,
    // selected modules showing their properties panel unpinned close it.
    void ClearSelection(bool closeProperties);
    // Adds an absent component at the end, removes a present one.
    void SetSelected(const CInstHandle& component, bool repaint);
    bool SelectAt(const Gdiplus::PointF& sheetPoint, bool toggle);
    void SelectInRect(const Gdiplus::RectF& sheetRect, bool keep);
    void SelectTouchingRect(const Gdiplus::RectF& sheetRect, bool keep);
    bool AllSelectedAreModules() const;
    bool AnySelectedIsModule() const;
    std::vector<CInst*> GetSelectedComponents() const;
    std::vector<CLinkHandle> GetModuleLinks() const;
    bool IsSinglePropertiesPanelShown() const;
    void PinSelectedProperties(bool pinned);
    void ToggleSelectedProperties();
    // Selected modules' front panels in their parents: all off when any
    // shows, else all on.
    void ToggleShowInParent();
    // Selected modules showing a panel: all into front-panel edit mode when
    // any is not in it, else all out of it.
    void ToggleEditPanel();
    // The plug-in export of the single selected module.
    void ExportSelectedAsPlugin();
    // The action repeated in every structurally equal synchronised copy of
    // `module`, each clone joined to the one before; the caller owns them.
    std::vector<CAction*> CloneActionForSyncedCopies(CAction& action, const CInstHandle& module) const;
    // Marks the first selected component for a moment; a one-shot timer of
    // the GUI run loop clears the marker and repaints.
    void FlashSelection();
    bool IsFlashing() const { return !m_selection.empty() && m_selection.front().m_flags == 1; }

    // Hit tests in sheet pixels of the shown module: the selection from the
    // last selected, then the module's components from the last.
    bool HitTest(const Gdiplus::PointF& sheetPoint, CInstHandle& hit) const;
    // The name tab of a pin (sheet pixels): left of an input, right of an
    // output, sized to the pin's shown name.
    Gdiplus::RectF GetPinLabelRect(const CInstHandle& component, int pin) const;
    std::vector<CInstHandle> ComponentsInRect(const Gdiplus::RectF& sheetRect, bool fully) const;

    // Edits of the selection; deltas in sheet pixels, applied in whole grid
    // units (moves truncate, resizes round halves away from zero).
    void DuplicateSelectedComponents(float dx, float dy);
    void MoveSelection(float dx, float dy, bool navigator);
    void MoveComponents(const std::vector<CInstHandle>& components, float dx, float dy);
    // The same move by whole grid units, for edits recorded in units.
    void MoveComponentsByUnits(const std::vector<CInstHandle>& components, int unitsX, int unitsY);
    void ResizeSelection(float dx, float dy);
    // The undo of RemoveComponents.
    void ReinsertComponents(const std::vector<CInstHandle>& components);

    // Keyboard navigation through tab order, synchronised copies and
    // wireless partners.
    CInstHandle GetNextInTabOrder(const CInstHandle& component) const;
    CInstHandle GetPrevInTabOrder(const CInstHandle& component) const;
    void TabForward(const CInstHandle& focused) { Tab(focused, true); }
    void TabBackward(const CInstHandle& focused) { Tab(focused, false); }
    void NextWirelessPartner(const CInstHandle& component) { StepWireless(component, true); }
    void PrevWirelessPartner(const CInstHandle& component) { StepWireless(component, false); }
    int GetWirelessPartnerIndex(int& count, bool& isInput) const;
    bool IsWirelessNavigationActive() const;
    void SelectWirelessPartnerShown();
    void EndNavigation();
    // The components the toolbox filter shows; also kept in the engine.
    std::vector<CInstHandle> CollectDistinctKinds(const std::vector<CInstHandle>& components);

    // Placement rules: 0 refused, 1 allowed by a rule, -1 no rule (allowed).
    int GetPlacementRule(int primitiveId) const;
    bool CanPlacePrimitive(int primitiveId) const;
    int GetToolboxItemPlacementRule(const ToolboxItem& item) const;

    // Link rules (Shift allows every pair) and proposed links.
    bool CanLink(const CInstHandle& source, int output, const CInstHandle& target, int input) const;
    bool CanLinkAt(const Gdiplus::PointF& from, const Gdiplus::PointF& to, bool allowDuplicate) const;
    // At most one proposal each, with a neighbour's pins at the same height.
    std::vector<LinkProposal> FindAutoLinksForInputs(const CInstHandle& component) const;
    std::vector<LinkProposal> FindAutoLinksForOutputs(const CInstHandle& component) const;
    std::vector<LinkProposal> FindAutoLinks(const std::vector<CInstHandle>& components) const;
    std::vector<LinkProposal> LinkSelected() const;
    bool FindFirstFreePinPair(const CInstHandle& source, const CInstHandle& target,
                              const std::vector<LinkProposal>& sofar, LinkProposal& proposal) const;
    std::vector<CLinkHandle> GetLinksOf(const std::vector<CInstHandle>& components) const;
    std::vector<CLinkHandle> GetSelectionLinks() const;

    // New components; points in sheet pixels. The null handle when nothing
    // was placed. A null target module means the shown one.
    CInstHandle PlaceComponentAt(const Gdiplus::PointF& sheetPoint, int primitiveId,
                                 const CInstHandle& targetModule = {});
    // A module built from a module item's stored data; nothing without data.
    CInstHandle PlaceModuleAt(const Gdiplus::PointF& sheetPoint, const ToolboxItem* item,
                              const CInstHandle& targetModule = {});
    CInstHandle PlaceToolboxItem(const Gdiplus::PointF& sheetPoint, const ToolboxItem* item,
                                 const CInstHandle& targetModule = {});
    CInstHandle PlaceToolboxItemAtPlacementPoint(const Gdiplus::RectF& client, const ToolboxItem* item,
                                                 const CInstHandle& targetModule = {});
    // A new module holding copies of the group; links across the group's
    // border go through new module ports. The caller removes the group.
    CInstHandle MakeModule(const std::vector<CInstHandle>& group);

    // The window's client rectangle (view pixels) as sheet pixels.
    Gdiplus::RectF GetVisibleSheetRect(const Gdiplus::RectF& client) const;

    CInstHandle GetViewedModule() const;
    CInstHandle GetRootModule() const;
    void SetViewOrigin(const Gdiplus::PointF& origin);
    // Each coordinate kept within 0 .. (1024 - 5) x zoom; a non-finite
    // delta or origin changes nothing.
    void ScrollClamped(const Gdiplus::PointF& delta);
    void ScrollFrom(const Gdiplus::PointF& savedOrigin, const Gdiplus::PointF& gridDelta);
    // Whole zooms of at least 1; a non-finite request changes nothing.
    void SetZoom(float zoom, bool tellPanel);
    void SetZoomAndOrigin(const Gdiplus::PointF& origin, float zoom);
    void ResetView();
    // The computer keyboard as a MIDI keyboard, handed to the engine;
    // nothing without one.
    void KeyDown(int virtualKey, int repeat, int flags);
    void KeyUp(int virtualKey, int repeat, int flags);
    bool HasKeyboardMidiListener() const;
    void OfferKeyText(intptr_t text);
    // The engine's modified flag (the window sets it after each edit).
    void SetModified(bool modified);
    bool IsModified() const;

    // Grid units, where the next toolbox item goes without a drop point.
    void SetPlacementPoint(const Gdiplus::PointF& viewPoint);
    Gdiplus::PointF GetPlacementPoint() const { return m_placementPoint; }
    Gdiplus::PointF ViewToSheet(const Gdiplus::PointF& view) const;
    Gdiplus::PointF SheetToView(const Gdiplus::PointF& sheet) const;
    // The engine's viewed module; null without an engine.
    CInstCustom* GetShownModule() const;
    // Pixels per grid unit of the shown module (8 without one).
    float GetZoom() const;
    // Sheet pixels at the window's top left corner.
    Gdiplus::PointF GetViewOrigin() const;

    // The base layer of a full repaint, for a view rectangle; the selected
    // components are left to the overlay.
    void DrawSheetView(Gdiplus::Graphics& graphics, const Gdiplus::RectF& view, bool flag);
    // A partial repaint: the base layer, with the outside and the border in
    // the authoring look in every run mode, then the decorated overlay.
    void RedrawArea(Gdiplus::Graphics& graphics, const Gdiplus::RectF& view, bool pinLabels);
    // One component's area: the sheet part, the component unless selected,
    // then the decorated overlay with pin labels.
    void RedrawComponentArea(Gdiplus::Graphics& graphics, const Gdiplus::RectF& view, const CInstHandle& component);
    void DrawGrid(Gdiplus::Graphics& graphics, const Gdiplus::RectF& view, const Gdiplus::PointF& origin);

    // The selection overlay (editor/model/SelectionOverlay.cpp); view
    // rectangles in window pixels, bounds in sheet pixels at the shown zoom.
    // The whole sheet from (0, 0), for an image of the schematic.
    void DrawWholeSheet(Gdiplus::Graphics& graphics, bool includeSelection);
    // Only these components (with their links), at the view origin; with a
    // view rectangle, panels drawn without their image draw only the part
    // of them inside it.
    void DrawComponents(Gdiplus::Graphics& graphics, const std::vector<CInstHandle>& components,
                        const Gdiplus::RectF* view = nullptr);
    // greyNonModules: the components "Add to Toolbox" would leave out are greyed.
    void DrawSelectionOverlay(Gdiplus::Graphics& graphics, const Gdiplus::RectF& view, bool decorate,
                              bool greyNonModules, bool pinLabels);
    // The name tabs of the single selected component's pins.
    void DrawPinLabelTabs(Gdiplus::Graphics& graphics);
    Gdiplus::RectF GetInputLabelsBounds(const CInstHandle& component) const;
    Gdiplus::RectF GetOutputLabelsBounds(const CInstHandle& component) const;
    // selectionLinks: every link touching the selection; else linksAmong:
    // the links between the components. Empty for no component.
    Gdiplus::RectF GetBounds(const std::vector<CInstHandle>& components, bool linksAmong, bool labels,
                             bool selectionLinks) const;
    Gdiplus::RectF GetSelectionFrame(bool linksAmong, bool labels, bool selectionLinks) const;
    // What the window repaints for the selection; empty without one.
    Gdiplus::RectF GetSelectionArea(bool links) const;

    // The action bar under the selection frame (editor/model/ActionBar.cpp).
    // Button types 0 to 13, in the order they show; the list follows the
    // selection and is never kept.
    static constexpr int kActionButtonTypes = 14;
    std::vector<int> GetActionButtons() const;
    int GetActionButtonCount() const;
    // -1 for an index outside the visible list.
    int GetActionButtonType(int index) const;
    static CString GetActionButtonName(int type);
    static int GetActionButtonHelpId(int type);
    // Sheet pixels.
    Gdiplus::RectF GetActionButtonRect(int index) const;
    int HitTestActionBar(const Gdiplus::PointF& sheetPoint) const;
    // The frame in window pixels.
    void DrawActionBar(Gdiplus::Graphics& graphics, const Gdiplus::RectF& frame);
    // One icon into its square (window pixels).
    void DrawActionIcon(Gdiplus::Graphics& graphics, int type, const Gdiplus::RectF& square, const Gdiplus::Pen& pen);

private:
    // The wireless navigation's marked component in the shown module
    // (`target`: the target or its module), and the current copy there.
    CInst* GetNavigationMarked(bool& target) const;
    CInst* GetCopyMarked() const;
    void DrawNavigationMarkers(Gdiplus::Graphics& graphics);
    void DrawMarker(Gdiplus::Graphics& graphics, CInst* marked, const CString& label);
    void DrawCopyText(Gdiplus::Graphics& graphics, const CInstHandle& component, const Gdiplus::RectF& bounds);
    void FillHighlight(Gdiplus::Graphics& graphics, const CInstHandle& component, const Gdiplus::RectF& bounds,
                       Gdiplus::ARGB colour, bool squareCorner);
    void ClearModuleInside(Gdiplus::Graphics& graphics, const Gdiplus::RectF& bounds);
    void DrawSelectedOnTop(Gdiplus::Graphics& graphics, const Gdiplus::RectF& view);
    void DrawResizeMark(Gdiplus::Graphics& graphics, const Gdiplus::RectF& bounds, const Gdiplus::Pen& pen);
    void AddActionBarOutline(Gdiplus::GraphicsPath& path, const Gdiplus::RectF& frame, int count) const;

    void DrawSheet(Gdiplus::Graphics& graphics, const Gdiplus::RectF& view, bool exportedLook);
    // The shown module's contents but the selected components.
    void DrawUnselected(Gdiplus::Graphics& graphics);
    void DrawBorder(Gdiplus::Graphics& graphics);
    void ShowModule(CInstCustom* module);
    int FindInPath(const CInstCustom* module) const;
    void TellPanelZoom();
    void SelectLevel(int level, bool animate);
    void Repaint();
    void EndFlash();
    void KillFlashTimer();
    void KeepCentreInView(float before, float after);
    void Tab(const CInstHandle& focused, bool forward);
    bool TabThroughCopies(bool forward);
    void StepWireless(const CInstHandle& component, bool forward);
    void SelectOnly(const CInstHandle& component);
    EngineServices* GetServices() const;
    bool IsInsideModule() const;
    int GetModuleRule(int primitiveId) const;
    LinkProposal FirstMatchingPair(const CInstHandle& source, const CInstHandle& target) const;

    CPropertyPane* m_propertyPane = nullptr;
    CNavigatorPane* m_navigator = nullptr;
    std::vector<std::unique_ptr<ModulePathEntry>> m_modulePath;
    int m_currentLevel = 0;
    CSchematicWnd* m_window = nullptr;
    Gdiplus::PointF m_placementPoint{6.0f, 6.0f};
    std::vector<CInstHandle> m_selection;
    CSynth* m_engine = nullptr;
    bool m_clearing = false;
    Gdiplus::ARGB m_backgroundColour = 0xFF000000;
    std::map<int, CInstHandle> m_bookmarks;
    CInstHandle m_returnModule;
    uintptr_t m_flashTimerId = 0;
};

// Run mode 1 or the global override: the look of an exported application.
bool IsExportedLook();

// "Link Selected" order: left edges first, then top edges (grid units).
bool CompareByGridPosition(const CInstHandle& a, const CInstHandle& b);
