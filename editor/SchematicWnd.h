// CSchematicWnd: the window that shows a module's schematic or front panel.
// Everything it shows is drawn with GDI+ into two back buffers (the full
// picture, and the base layer beneath the selection) and copied to the
// window's surface, which the window presents. Painting happens on the GUI
// thread, under the engine's GUI lock for a full pass.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/GuiItems.h"
#include "drawing/OffscreenCache.h"
#include "editor/FrontPanelEditOverlay.h"
#include "editor/GuiItemRefOps.h"
#include "editor/InstHandle.h"
#include "editor/LinkHandle.h"
#include "editor/SchematicDropTarget.h"
#include "editor/SchematicModifier.h"
#include "editor/ToolTip.h"
#include "editor/undo/UndoStack.h"
#include "editor/window/LabelEdit.h"
#include "platform/win/Types.h"
#include "platform/win/Window.h"

class CAction;
class CConnectorBase;
class CMultiLineStateData;
class CLink;
class CStateData;
class CSynth;
class CToolboxWnd;

// The record of the notification an edit box sends when an edit ends.
struct EditFinishedNotification {
    NativeWindowId window = 0;
    int controlId = 0;
    int code = 0;
    CInst* component = nullptr;
    CString oldText;
    CString newText;
    bool byTab = false;
    bool byClickOutside = false;
};

// The record a code editor's owner sends when an edit ended or a snippet
// went in: the window takes both states over.
struct CodeChangeNotification {
    NativeWindowId window = 0;
    int controlId = 0;
    int code = 0;
    CInst* component = nullptr;
    // 1 from the live editor, 0 from a snippet insertion.
    int32_t fromEditor = 0;
    std::unique_ptr<CStateData> before;
    std::unique_ptr<CStateData> after;
};

class CSchematicWnd : public ISchematicControlParent {
public:
    static constexpr uint32_t kChildVisibleStyle = 0x50000000;
    static constexpr uint32_t kVisibleStyle = 0x10000000;
    static constexpr uintptr_t kAnimationTimer = 100;
    static constexpr uintptr_t kRedrawTimer = 101;
    static constexpr uint32_t kAnimationPeriod = 20;
    static constexpr uint32_t kRedrawPeriod = 10;
    // The authoring timers (editor/window/SchematicWndTimers.cpp): the
    // stream-crash check (run mode 0), and the proposal chain: the delay
    // before proposals, their blinking, the commit that makes them links.
    static constexpr uintptr_t kCrashCheckTimer = 5;
    static constexpr uintptr_t kProposalDelayTimer = 1;
    static constexpr uintptr_t kBlinkTimer = 2;
    static constexpr uintptr_t kCommitTimer = 3;
    // WM_NOTIFY, and its control id from an edit box whose edit ended.
    static constexpr unsigned kNotifyMessage = 0x004E;
    static constexpr int kEditFinishedControl = 100;
    // ... and from a code editor whose edit ended.
    static constexpr int kCodeChangeControl = 101;
    // ... and from a control that asks for the back buffer to be rebuilt.
    static constexpr int kRebuildControl = 999;

    CSchematicWnd();
    virtual ~CSchematicWnd();
    CSchematicWnd(const CSchematicWnd&) = delete;
    CSchematicWnd& operator=(const CSchematicWnd&) = delete;

    // A child of the parent with the size given; a handle it still had is
    // destroyed first. False when the window system refuses.
    bool CreateEx(uint32_t extendedStyle, const char* windowName, uint32_t style, int x, int y, int width,
                  int height, NativeWindowId parent);
    // The window's timers end with it.
    void DestroyWindow();
    NativeWindowId GetSafeHwnd() const { return m_window.Handle(); }
    NativeWindowId GetWnd() override { return m_window.Handle(); }
    const PlatformWindow& Window() const { return m_window; }
    PlatformWindow& Window() { return m_window; }
    const char* WindowName() const { return m_name; }

    // A panel's popup menu at a client point, tracked modally; the chosen
    // command arrives afterwards as WM_COMMAND and reaches the callback.
    bool ShowPopupMenu(ITrackPopupMenu* callback, const POINT& point, HMENU menu) override;
    // WM_COMMAND: a pending popup-menu callback gets the id less 64000; else
    // an open toolbox menu inserts recent item id - 64000 or, from 64100,
    // favourite item id - 64100.
    // WM_NOTIFY 100: a finished edit is recorded (OnEditFinished); 999: the
    // back buffer is rebuilt. Both answer 1.
    intptr_t WindowProc(unsigned message, uintptr_t wParam, intptr_t lParam);
    // A changed text becomes one recorded CActionChangeEdit, performed with
    // the sender holding its trigger back. Then, ended by Tab, the next edit
    // box in tab order opens (Shift: the previous one); ended by a click
    // outside, the click is replayed at the cursor; else the window repaints.
    // The navigator is refreshed; answers 1.
    intptr_t OnEditFinished(const EditFinishedNotification& record);
    int FinishedEdits() const { return m_finishedEdits; }
    // WM_NOTIFY 101: a changed code state becomes one recorded
    // CActionChangeCode (outside the authoring run modes it is applied);
    // equal states record nothing.
    void OnCodeChange(CodeChangeNotification& record);
    // Sends the record to the window; false without one.
    static bool SendCodeChange(CSchematicWnd* window, NativeWindowId sender, CInst* component, bool fromEditor,
                               const CMultiLineStateData& before, const CMultiLineStateData& after);
    // A value a snippet insertion sets; nothing reads it yet.
    void SetHintValue(int32_t value) { m_hintValue = value; }
    int32_t GetHintValue() const { return m_hintValue; }
    bool HasPendingPopupMenu() const { return m_pendingMenu != nullptr; }
    // The toolbox's recent and favourite menu is open over this window: its
    // commands (64000 up) insert the item they name.
    void SetToolboxMenuPending(bool pending) { m_toolboxMenuPending = pending; }
    bool IsToolboxMenuPending() const { return m_toolboxMenuPending; }

    // The keyboard focus arrived from the previous window (0 when the window
    // system does not say). The window that last got it is the active
    // schematic window, the only one that checks for stream crashes.
    void OnSetFocus(NativeWindowId previous);
    static CSchematicWnd* GetActiveSchematicWnd();
    // A left press takes the keyboard focus when the window lacks it (not
    // while an export runs, nor from the plug-in's host); the next paint
    // then runs even mid-gesture.
    void TakeFocusForPress();

    void ShowWindow(bool visible);
    // Hidden and without a parent.
    void Detach() { m_window.Park(); }
    // A new client size: the window system's resize, then OnSize.
    void SetSize(int width, int height);

    void BindEngine(CSynth* engine) { m_modifier.SetEngine(engine); }
    CSynth* GetEngine() const { return m_modifier.GetEngine(); }
    CSchematicModifier& GetModifier() { return m_modifier; }
    void SetEditing(bool schematicEditing, bool panelEditing) {
        m_schematicEditing = schematicEditing;
        m_panelEditing = panelEditing;
    }
    bool IsSchematicEditing() const { return m_schematicEditing; }
    bool IsPanelEditing() const { return m_panelEditing; }

    // Painting.
    void DrawSchematic(Gdiplus::Graphics& graphics, const Gdiplus::RectF* area);
    void DrawOverlays(Gdiplus::Graphics& graphics);
    virtual void DrawExtras(Gdiplus::Graphics&) {}
    void OnPaint();
    int OnEraseBkgnd() { return 0; }
    void OnSize(int type, int width, int height);
    // The window system asks for a paint soon (once, however often asked).
    void Invalidate();

    // Repaint operations: each draws now and presents what it drew.
    virtual void Repaint();
    void RepaintArea(const Gdiplus::Rect& area);
    virtual void RepaintComponent(const CInstHandle& component);
    // The area is in-out: it comes back grown and cut to the component.
    virtual void RepaintComponentArea(const CInstHandle& component, RECT& area);
    virtual void RepaintPinStrips(const CInstHandle& component, bool wide);
    void RebuildBackBuffer();
    // The selection's area with its links, then the shown proposals.
    void RepaintSelection();
    // Each shown proposal's line, half a grid unit round its anchor points.
    void RepaintProposals();
    // The proposals' areas drawn without them; they stay shown.
    void EraseProposals();

    // The rebuild flag: the full picture no longer matches the window.
    void MarkBackBufferStale() { m_rebuild = true; }
    bool IsBackBufferStale() const { return m_rebuild; }

    void StartRedrawTimer();
    void StopRedrawTimer();
    bool IsRedrawTimerRunning() const { return m_redrawTimerId != 0; }
    void OnTimer(uintptr_t id);
    bool IsCrashCheckRunning() const { return m_crashCheckTimerId != 0; }
    // Proposed links shown blinking, then made (the auto-link logic's part).
    void StartProposalTimer(uintptr_t id, uint32_t period);
    void ShowLinkProposals(const std::vector<LinkProposal>& proposals);
    const std::vector<LinkProposal>& GetShownProposals() const { return m_shownProposals; }
    int GetBlinkCount() const { return m_blinkCount; }
    bool IsProposalTimerRunning() const { return m_proposalTimerId != 0; }
    // System keys before the message handlers: F10 goes on as a plain key;
    // Alt opens nothing while schematic editing is allowed. True: swallowed.
    bool PreTranslateMessage(const WindowMessage& message);

    // Front-panel input (SchematicWndInput.cpp): points are client pixels.
    // Each delivery turns the point into grid units of the shown module and
    // hands a record to the module under the pointer.
    void OnLButtonDown(unsigned flags, int x, int y);
    void OnLButtonUp(unsigned flags, int x, int y);
    void OnLButtonDblClk(unsigned flags, int x, int y);
    void OnRButtonDown(unsigned flags, int x, int y);
    void OnRButtonUp(unsigned flags, int x, int y);
    void OnRButtonDblClk(unsigned flags, int x, int y);
    // The middle button: in the authoring run modes with schematic editing,
    // the view goes back to its default (as Home).
    void OnMButtonDown(unsigned flags, int x, int y);
    // Double clicks no GUI item took (editor/window/SchematicWndDoubleClick.cpp):
    // the left one enters a selected module, goes up a level from empty
    // sheet or else counts as a second press; the right one goes up a level
    // from empty sheet (true) or is left to the right press.
    void OnAuthoringDoubleClick(unsigned flags, int x, int y);
    bool OnAuthoringRightDoubleClick(int x, int y);
    // A double click on the panel of a selected module in panel edit mode
    // goes to the front-panel overlay; true when it took it.
    bool PanelDoubleClick(unsigned flags, const Gdiplus::PointF& sheet);
    // An action-bar button pressed (its index, -1 none), and the marker that
    // swallows the double click following a click on one.
    int GetPressedActionButton() const { return m_pressedButton; }
    bool IsDoubleClickSwallowed() const { return m_swallowDoubleClick; }
    // The hover steps of a move in drag modes 0 and 3 (SchematicWndHover.cpp):
    // the pin highlight, else the link hover.
    void UpdateHover(const Gdiplus::PointF& sheet);
    void EndLinkHover();
    void RepaintEither(const RECT& before, const RECT& after);
    void OnMouseMove(unsigned flags, int x, int y) { ProcessMouseMove(x, y, flags, true); }
    void ProcessMouseMove(int x, int y, unsigned flags, bool fromMessage);
    void OnMouseLeave();
    void OnKillFocus();
    // delta: 120 a notch. True when a component took the wheel.
    bool OnMouseWheel(unsigned flags, int delta, int x, int y);
    void OnKeyDown(unsigned key, unsigned repeat, unsigned flags);
    void OnKeyUp(unsigned key, unsigned repeat, unsigned flags);
    // Closing: the pointer capture and the input targets are dropped, so the
    // host's pointer is never left grabbed.
    void ReleasePointer();
    // A component going away stops being a capture or hover target.
    void ForgetComponent(const CInst* component);

    // Authoring gestures (editor/window/SchematicWndGestures.cpp): the drag
    // modes a left press starts when no front-panel control took it. Each
    // ends in at most one recorded edit (plus the links made while moving).
    struct GestureState {
        // Sheet pixels of the press and of the last move; pan keeps client pixels.
        Gdiplus::PointF press{0, 0};
        Gdiplus::PointF last{0, 0};
        // The dragged selection has left its press position at least once.
        bool moveStarted = false;
        POINT panFrom{0, 0};
        int panPreviousMode = 0;
        // Mode 2: the dragged components, the whole grid units they are
        // offset for now, and their bounds at the press.
        std::vector<CInstHandle> dragList;
        int unitsX = 0;
        int unitsY = 0;
        Gdiplus::RectF pressBounds{0, 0, 0, 0};
        // Over the toolbox's item list the selection is back at its press
        // place (the put-back flag).
        bool putBack = false;
        // Links made while moving, done at once and recorded at the release.
        std::vector<CAction*> doneLinks;
        std::vector<LinkProposal> doneProposals;
        // Mode 3: the fixed end, the moving end, and where the press was.
        Gdiplus::PointF fixedEnd{0, 0};
        Gdiplus::PointF moveEnd{0, 0};
        bool canLink = false;
        CInstHandle pressed;
        int pressedPin = -1;
        // The output the link comes from (global pin index).
        CInstHandle source;
        int sourcePin = -1;
        // A pulled top link: its input's component and input index.
        bool pulledLink = false;
        // Mode 4: the link, its points before, the moved point.
        CLinkHandle bentLink;
        std::vector<Gdiplus::PointF> bendBefore;
        int bendIndex = -1;
        // Mode 5: the selection at the press and the band.
        std::vector<CInstHandle> savedSelection;
        Gdiplus::RectF band{0, 0, 0, 0};
        bool bandShift = false;
        // The components inside the band, drawn over the base layer.
        std::vector<CInstHandle> bandList;
        // Mode 6: the component and its grid rectangle at the press.
        CInstHandle resized;
        GridRect resizeBefore;
        // The pointer point the size last followed (sheet pixels).
        Gdiplus::PointF resizePrevious;
        // Modes 7 to 12, on the overlay's panel: the item selection at the
        // press, the band, the dragged edge or corner, the areas at the
        // press, the running offset, and the stored records of the panels a
        // live change touches, which take it back exactly.
        std::vector<GuiItemRef> savedItems;
        Gdiplus::RectF panelBand{0, 0, 0, 0};
        bool panelBandShift = false;
        int panelEdge = -1;  // 0 left, 1 top, 2 right, 3 bottom
        // 1 top left, 2 top right, 4 bottom left, 8 bottom right
        int itemCorner = 0;
        GuiItemRef item;
        PanelRect areaBefore;
        PanelRect liveArea;
        Gdiplus::PointF offset{0, 0};
        Gdiplus::RectF boundsBefore{0, 0, 0, 0};
        std::vector<gui_item::GuiRecord> records;
    };
    // True when the press started a gesture (or an edit); points are client pixels.
    bool BeginGesture(unsigned flags, int x, int y);
    void ContinueGesture(unsigned flags, int x, int y);
    void EndGesture(unsigned flags, int x, int y);
    // Focus or grab loss: the temporary change is taken back exactly, links
    // made while moving are undone, nothing is recorded.
    void CancelGesture();
    // Right click while moving: the proposals become links at once.
    void MakeProposedLinksNow();
    // Front-panel editing gestures (editor/window/SchematicWndPanelEdit.cpp):
    // a press on the panel of a selected module in panel edit mode starts
    // one of modes 7 to 12. True when the overlay took the press.
    bool BeginPanelEditGesture(unsigned flags, int x, int y);
    // The synchronise painter (mode 13): the shell starts it with the single
    // selected module as the source; false when there is none. Each press
    // selects and joins or leaves the source's group as one recorded edit.
    bool StartSyncPainter();
    bool OnSyncPainterPress(unsigned flags, int x, int y);
    // The overlays of DrawOverlays, in view pixels.
    void DrawHoveredActionButton(Gdiplus::Graphics& graphics);
    void DrawLinkDragFeedback(Gdiplus::Graphics& graphics);
    void DrawBendFeedback(Gdiplus::Graphics& graphics);
    void DrawBand(Gdiplus::Graphics& graphics);
    void DrawProposals(Gdiplus::Graphics& graphics);
    const GestureState& GetGesture() const { return m_gesture; }
    GestureState& GetGesture() { return m_gesture; }
    // The Ctrl-drop preview of a link drag (editor/window/SchematicWndLinkPreview.cpp):
    // built once per Shift state, shown while Ctrl is held off any pin.
    void UpdateLinkPreview(bool onPin);
    void DropLinkPreview();
    void DrawLinkPreview(Gdiplus::Graphics& graphics);
    bool IsLinkPreviewShown() const { return m_linkPreview.shown; }
    const Gdiplus::Bitmap* GetLinkPreview() const { return m_linkPreview.image.get(); }
    // A right press in the authoring view
    // (editor/window/SchematicWndRightPress.cpp); true when it ends there.
    bool OnAuthoringRButtonDown(unsigned flags, int x, int y);
    // The commands of the menus it shows, back through WM_COMMAND: the
    // front-panel group order, the link commands, an action-bar button by its
    // type, a toolbox recent or favourite item by its place. True when taken.
    static constexpr unsigned kRaiseGroup = 17005;
    static constexpr unsigned kGroupToTop = 17006;
    static constexpr unsigned kLowerGroup = 17007;
    static constexpr unsigned kGroupToBottom = 17008;
    static constexpr unsigned kAddBendPoint = 17013;
    static constexpr unsigned kToggleCurved = 17014;
    static constexpr unsigned kDeleteLink = 17015;
    static constexpr unsigned kRemoveBendPoint = 17016;
    static constexpr unsigned kStraightenLink = 17017;
    static constexpr unsigned kActionButtonCommand = 17100;
    static constexpr unsigned kRecentItemCommand = 64000;
    static constexpr unsigned kFavouriteItemCommand = 64100;
    static constexpr int kMenuItemsShown = 100;
    bool OnMenuCommand(unsigned id);
    // The menu a right press showed last (103 to 109; 0 before any), and the
    // link its commands act on.
    int GetLastMenu() const { return m_lastMenu; }
    CLink* GetMenuLink() const { return m_menuLink; }

private:
    GestureState m_gesture;
    struct LinkPreview {
        std::shared_ptr<Gdiplus::Bitmap> image;
        bool built = false;
        bool shift = false;
        bool shown = false;
    };
    LinkPreview m_linkPreview;
    void BuildLinkPreview(bool shift);
    // Moving modules over the toolbox's item list; true while over it.
    bool MoveOverToolbox(int x, int y);
    bool DragListHasModule() const;
    void ShowDragImage(int x, int y);
    void EndDragImage();
    RECT m_toolboxItemRect{0, 0, 0, 0};
    PlatformWindow m_dragImageWindow;
    bool m_dragImagePainted = false;
    void BuildSheetSnapshot();
    void DrawSheetSnapshot(Gdiplus::Graphics& graphics);
    void MarkDraggedModules(bool dragged);
    void ContinueMove(const Gdiplus::PointF& sheet);
    void EndMove(const Gdiplus::PointF& sheet, bool overToolbox);
    void ContinueLinkDrag(unsigned flags, const Gdiplus::PointF& sheet);
    void EndLinkDrag(unsigned flags);
    void ContinueBand(const Gdiplus::PointF& sheet);
    Gdiplus::RectF BandStepArea() const;
    void ContinueResize(const Gdiplus::PointF& sheet);
    bool PanelEditPress(unsigned flags, const Gdiplus::PointF& sheet);
    void ContinuePanelGesture(unsigned flags, const Gdiplus::PointF& sheet);
    void EndPanelGesture(unsigned flags, const Gdiplus::PointF& sheet);
    void CancelPanelGesture();
    void ContinuePanelBand(const Gdiplus::PointF& sheet);
    void ContinuePanelEdge(const Gdiplus::PointF& sheet);
    void ContinueItemResize(const Gdiplus::PointF& sheet);
    void ContinueItemMove(unsigned flags, const Gdiplus::PointF& sheet);
    // Gives the panels their records from the press back; `forget` drops them.
    void RestorePanelRecords(bool forget);
    void RepaintPanelChange(const Gdiplus::RectF& before);
    void PaintSync(const CInstHandle& module);
    void UpdateMoveProposals();
    void UndoDoneLinks();
    bool StartLinkGesture(const CInstHandle& component, const Gdiplus::PointF& sheet);
    bool PressOnLink(unsigned flags, const Gdiplus::PointF& sheet, bool ctrlShiftBends);
    bool OpenConnectorStrip(const CInstHandle& component, const Gdiplus::PointF& sheet, int x, int y);
    bool RightPressOnComponent(unsigned flags, const CInstHandle& hit, const Gdiplus::PointF& sheet, int x, int y);
    bool RightPressOnSheet(const Gdiplus::PointF& sheet, int x, int y);
    bool ShowPanelGroupMenu(const CInstHandle& module, const Gdiplus::PointF& sheet, int x, int y);
    void ShowComponentMenu(int x, int y);
    void ShowLinkMenu(CLink* link, int x, int y);
    void ShowSheetMenu(int x, int y);
    void TrackMenu(int resource, HMENU menu, int x, int y);
    bool OnGroupCommand(unsigned id);
    bool OnLinkCommand(unsigned id);
    CLink* m_menuLink = nullptr;
    Gdiplus::PointF m_menuPoint{0, 0};
    int m_lastMenu = 0;
    bool m_menuShown = false;

public:
    // The one channel to the stand-alone application's frame: components and
    // the window itself send command codes through it; what a code does is
    // the receiver's. False when no receiver is registered.
    using FrameCommandReceiver = std::function<void(int32_t code)>;
    // The command that asks the frame to fit itself to the root's front
    // panel, which changed its size (CSynth::OnFrontPanelResized).
    static constexpr int32_t kFitToPanelCommand = 40513;
    void SetFrameCommandReceiver(FrameCommandReceiver receiver) { m_frameCommands = std::move(receiver); }
    bool SendFrameCommand(int32_t code);
    CInst* GetCaptureTarget() const { return m_captureTarget; }
    CInst* GetHoverTarget() const { return m_hoverTarget; }

    // A connector edit that a component with editable pins or the connector
    // strip asks for, on a pin in the combined numbering (inputs first):
    // "*Add" adds a pin after it, "*Delete" removes it, "*MoveUp" and
    // "*MoveDn" move it, "*Name" starts renaming it; with "$" the edit joins
    // the one recorded before it.
    virtual void DoConnectorCommand(const CInstHandle& component, int pin, const CString& command);
    // "*Name": the rename box over the pin's name; false while the window has none.
    virtual bool StartConnectorRename(const CInstHandle& component, int pin);
    void ChangeConnectorType(const CInstHandle& component, int pin, int type);

    // Edits (editor/window/SchematicWndEdits.cpp). Every edit is performed
    // and recorded here: synchronised copies repeat it, the engine hears
    // whether the schematic is modified, touched components are refreshed
    // and the stream code rebuilt when the edit asks. Null does nothing.
    void PerformAction(CAction* action);
    // Schematic editing allowed; in the hosted run modes a refusal is shown.
    bool CanEdit();
    // The undo and redo commands take a run of joined actions as one step.
    void UndoLast();
    void RedoLast();
    bool CanUndo() const { return m_undoStack.CanUndo(); }
    bool CanRedo() const { return m_undoStack.CanRedo(); }
    CUndoStack& GetUndoStack() { return m_undoStack; }
    // A component's dialog chose a new state (taken over). In the authoring
    // run modes it is recorded; outside them it is applied, never dropped.
    void RecordStateChange(CInst* component, CStateData* state);
    // The selection's repaint area (links: with every link touching it) in
    // view pixels.
    RECT GetSelectionRect(bool links) const;
    // Clears the selection and selects the components.
    void SetSelection(const std::vector<CInstHandle>& components);
    // Front-panel editing (editor/window/SchematicWndPanelEdit.cpp). The
    // overlay forgets its panel when the selection or the shown module changes.
    void ResetFrontPanelOverlay();
    CFrontPanelEditOverlay& GetFrontPanelOverlay() { return m_panelOverlay; }

    // Placing components (editor/window/SchematicWndPlacement.cpp). Codes:
    // a primitive id; -5, -6, -9, -16, -39 a toolbox module; -7 and -51 a
    // scripted component with that input type; -(2000 + type) a module output
    // port of that type. Points are sheet pixels at the shown module's zoom.
    static int GetReadoutCodeForPinType(int type);
    // The empty handle when nothing was made; `target` empty: the shown module.
    CInstHandle PlaceByCode(int code, const Gdiplus::PointF& point, const CInstHandle& target = CInstHandle());
    // A dragged link dropped with Ctrl on empty sheet: a component made for
    // the pin type (a port with Shift) gets the link on its input 0.
    void CreateForPinType(const Gdiplus::PointF& point, float zoom, int type, CInstHandle& made, int& input);
    // Components just made become one recorded edit, and the selection.
    void RecordDroppedItems(const std::vector<CInstHandle>& components);
    // Toolbox items placed side by side from the placement point, recorded
    // as one drop.
    void InsertToolboxItems(const std::vector<ToolboxItem>& items);
    // A module read from a module file, placed at the sheet point and
    // re-initialised; the caller records it. A file that does not load whole
    // places nothing and is logged. True when a module was placed.
    bool PlaceModuleFile(const Gdiplus::PointF& point, const CString& path, CInstHandle& placed);
    // The toolbox window whose items are placed here; null detaches. The
    // toolbox's own side of the link comes with its window class.
    // Links the window and the toolbox both ways; either side going away
    // unlinks both.
    void SetToolbox(CToolboxWnd* toolbox);
    // Where the toolbox's item list lies on the screen (empty: nowhere), set
    // by the shell that lays the toolbox out; and whether a client point of
    // this window lies over it (editor/window/SchematicWndToolboxDrag.cpp).
    void SetToolboxItemScreenRect(const RECT& rect);
    bool IsOverToolboxItems(int x, int y) const;
    bool IsDragImageShown() const { return m_dragImageWindow.IsCreated() && m_dragImageWindow.IsVisible(); }
    void RepaintToolboxList();
    CToolboxWnd* GetToolbox() const { return m_toolbox; }

    // The owner hears of edits: (code, first field, title, body). Code 1
    // with first field 0 comes before an edit, 1 after it.
    using OwnerNotification = std::function<void(int code, int field, const CString& title, const CString& body)>;
    void SetOwnerNotification(OwnerNotification receiver) { m_ownerNotification = std::move(receiver); }
    // The owning shell's accelerators see each key press before OnKeyDown;
    // true: the shell took the key and the window does not see it.
    using AcceleratorHandler = std::function<bool(unsigned key)>;
    void SetAcceleratorHandler(AcceleratorHandler handler) { m_accelerators = std::move(handler); }
    void NotifyParent(int field);
    // The module whose sync painter gesture is under way; edits end it.
    CInstHandle m_syncPainterSource;

    // The pointer grab of the window system goes with the capture.
    void SetCapture() {
        m_hasCapture = true;
        m_window.SetCapture();
    }
    void ReleaseCapture() {
        m_hasCapture = false;
        m_window.ReleaseCapture();
    }
    bool HasCapture() const { return m_hasCapture; }

    // File drags from other programs (SchematicWndFileDrop.cpp), from the
    // window's drop target; points are client pixels. Each answers the drop
    // effect: 1 (copy) when a front-panel control took the files or the
    // sheet takes them (editing allowed, files or text offered), else 0.
    DROPEFFECT OnDragEnterFiles(COleDataObject* data, DWORD keyState, POINT point);
    DROPEFFECT OnDragOverFiles(COleDataObject* data, DWORD keyState, POINT point);
    void OnDragLeaveFiles();
    DROPEFFECT OnDropFiles(COleDataObject* data, DROPEFFECT effect, POINT point);
    // One drag step at a sheet point: the control under it hears of the
    // files, and the one that took them before hears when they leave it.
    void OnFileDragOver(COleDataObject* data, const Gdiplus::PointF& sheet);
    // Module files become modules, text files and dragged text become text
    // components at the sheet point, each one undoable drop; true when
    // anything was placed.
    bool DropIntoSchematic(COleDataObject* data, const Gdiplus::PointF& sheet);
    CInst* GetDragTarget() const { return m_dragTarget; }
    bool IsDragAccepted() const { return m_dragAccepted; }

    // A window message from the window system: the tool tip sees mouse
    // messages first; after each mouse message the cursor and tool tip follow
    // what lies under the pointer.
    void OnMessage(const WindowMessage& message);
    // The cursor and the tool tip for the client point, in front-panel mode.
    void UpdateCursorAndHints(int x, int y);
    // The owner hears a status hint as notification 99999999 (title, body).
    void ShowStatusHint(const CString& body, const CString& title);
    // The hint for the selection when nothing else is hinted: the title is
    // emptied; nothing changes without a selection.
    void DescribeSelection(CString& title, CString& body) const;
    // The cursor resource id chosen last (0 for the arrow).
    int GetLastHintId() const { return m_lastHintId; }
    CToolTip& ToolTip() { return m_toolTip; }
    // What one evaluation of the pointer's place chose: the cursor resource
    // id, the status hint and the tool tip over its area (client pixels).
    struct HintResult {
        int cursor = 0;
        CString title;
        CString body;
        CString tipText;
        Gdiplus::RectF tipArea{0, 0, 0, 0};
    };
    static constexpr const char* kFrozenLinkText =
        "Frozen Link\nLinks shown as dotted red lines have been frozen by the software because they form part of an "
        "infinite loop.\nIn most cases you should remove such links from your schematic. If more than one link is "
        "frozen it may be that only the link that feeds back needs to be removed, the others may then unfreeze when "
        "the next message passes through them";

    // Value readouts (editor/window/SchematicWndReadouts.cpp) of the
    // connector or link under the pointer; the pointer handling starts them.
    // Each phase counts seconds by animation ticks; the box fades in after
    // 0.3 s.
    struct ConnectorReadout {
        bool active = false;
        bool pulse = false;
        CConnectorBase* connector = nullptr;
        float phase = 0.0f;
    };
    struct LinkReadout {
        bool active = false;
        CLink* link = nullptr;
        float phase = 0.0f;
        // Sheet pixels: the pointer's point on the link, and the side
        // towards the pointer.
        Gdiplus::PointF point{0, 0};
        Gdiplus::PointF side{0, 0};
    };
    void StartConnectorReadout(CConnectorBase* connector, bool pulse);
    void StartLinkReadout(CLink* link, const Gdiplus::PointF& point, const Gdiplus::PointF& side);
    // Edits, undo and redo end both readouts first: what they point to may go.
    void EndReadouts();
    // One animation tick.
    void AdvanceReadouts();
    const ConnectorReadout& GetConnectorReadout() const { return m_connectorReadout; }
    const LinkReadout& GetLinkReadout() const { return m_linkReadout; }
    static float ReadoutAlpha(float phase);
    void DrawConnectorReadout(Gdiplus::Graphics& graphics);
    void DrawLinkReadout(Gdiplus::Graphics& graphics);
    void ShowValueReadout(Gdiplus::Graphics& graphics, float alpha);
    // View pixels the animation tick repaints; empty without a readout.
    RECT GetConnectorReadoutRect() const;
    RECT GetLinkReadoutRect() const;

    // The gesture under way (0 none, 1 to 13); painting depends on it.
    int m_dragMode = 0;
    uint8_t m_forcePaint = 0;
    uint8_t m_suppressPaint = 0;
    uint8_t m_actionBarHoverActive = 0;

    // Full drawing passes so far, frames given up, single-component repaints.
    int DrawingPasses() const { return m_drawingPasses; }
    int SkippedFrames() const { return m_skippedFrames; }
    int ComponentRepaints() const { return m_componentRepaints; }
    // Pixels copied to the window by whole and partial repaints, and pixels
    // of base layer drawn again (the measures of docs/performance.md).
    int64_t PaintedPixels() const { return m_paintedPixels; }
    int64_t BaseLayerPixels() const { return m_baseLayerPixels; }
    const OffscreenCache& FullPicture() const { return m_fullPicture; }
    const OffscreenCache& Background() const { return m_background; }

    // In-place renaming (editor/window/SchematicWndRename.cpp): the label box
    // over a component's label (connector -1) or over a pin's name tab.
    static constexpr int kLabelEditControl = 2;
    // Sets the rename target and opens the box on it.
    void StartRename(const CInstHandle& component, int connector);
    void OpenRenameBox();
    void DrawRenameOutline(Gdiplus::Graphics& graphics, bool filled);
    void RepaintRenameBox();
    // The box's end: a changed text is recorded as one rename; Tab moves on
    // to the next pin or component. Answers 0, or what a replayed press did.
    intptr_t OnLabelEditEnd(const CString& text, bool byTab, bool byClickOutside);
    CLabelEdit& GetLabelEdit() { return m_labelEdit; }
    const CInstHandle& GetRenameTarget() const { return m_renameTarget; }
    int GetRenameConnector() const { return m_renameConnector; }
    bool IsRenameBoxShown() const { return m_renameShown; }
    // The edited label's rectangle in view pixels; empty without a target.
    Gdiplus::RectF RenameLabelRect() const;

    // The label a press renames and the hover marks: -1 the component's own,
    // a pin index for a pin's name tab (a selected component with external
    // code), kNoLabel none. Empty labels count only with Ctrl.
    static constexpr int kNoLabel = -2;
    int LabelAt(const CInstHandle& component, const Gdiplus::PointF& sheet, bool ctrl) const;
    // The label hover of a move: the label under the pointer is marked
    // (its outline drawn) and the one left is repainted.
    void UpdateLabelHover(const Gdiplus::PointF& sheet, bool ctrl);
    void EndLabelHover();
    // The properties toggle of a module: the selected modules switch between
    // properties and front panel; with Ctrl the properties stay pinned open
    // (or, when shown, their pin flips). Not an undo step.
    void TogglePropertiesPanels(const CInstHandle& module, bool ctrl);

    // The authoring keys (editor/window/SchematicWndKeys.cpp). True when
    // the key ends here, without reaching the engine.
    bool OnAuthoringKeyDown(unsigned key, unsigned repeat, unsigned flags);
    void OnAuthoringKeyUp(unsigned key);
    // The primitive a plain letter places; 0 for none.
    static int PrimitiveForLetter(unsigned key);
    // The view back to the default zoom at the sheet's corner (Home, middle button).
    void ResetViewFromKey();
    // The modifier's zoom changes keep the window's centre, or bring the
    // selection's centre there.
    void ZoomAboutCentre(float oldZoom, float newZoom);
    // The action bar: the hover on every move, and a button's action. The
    // hover rectangle is in sheet pixels.
    void UpdateActionBarHover(const Gdiplus::PointF& sheetPoint);
    bool DoActionButton(int index);
    bool RunActionButtonType(int type);
    int GetHoveredActionButton() const { return m_hoveredButton; }
    void ToggleToolboxSelectionView();
    // A picture of the selection (editor/window/SchematicWndCapture.cpp),
    // from the keys held: X or D keep the selection marks, D or F also save
    // it as a PNG file; Ctrl leaves the links out. False without a selection.
    bool CaptureSelection();
    const Gdiplus::Bitmap* GetLastCapture() const { return m_lastCapture.get(); }
    const Gdiplus::Bitmap* GetSheetSnapshot() const { return m_sheetSnapshot.get(); }
    const CString& GetLastCapturePath() const { return m_lastCapturePath; }
    // The confirmation before every module of the schematic loses its synchronisation.
    static constexpr const char* kClearSyncText =
        "Remove the synchronisation of every module in this schematic? This cannot be undone.";
    // The scroll bars and the wheel's authoring half
    // (editor/window/SchematicWndScroll.cpp). True when the wheel zoomed or
    // scrolled the view, or a zoom stayed where it was.
    bool OnAuthoringWheel(unsigned flags, int delta, int x, int y);
    void OnHScroll(int code, int position);
    void OnVScroll(int code, int position);

private:
    FrameCommandReceiver m_frameCommands;
    ConnectorReadout m_connectorReadout;
    LinkReadout m_linkReadout;
    void ForgetReadoutsOf(const CInst* component);
    uintptr_t StartWindowTimer(uintptr_t id, uint32_t period);
    void KillWindowTimer(uintptr_t& timer);
    void StartCrashCheck();
    void OnCrashCheck();
    void ForgetActiveWindow();
    void OnProposalTimer(uintptr_t id);
    void CommitProposals();
    uintptr_t m_crashCheckTimerId = 0;
    uintptr_t m_proposalTimerId = 0;
    // Focus bookkeeping: the window that had the focus before (run modes 2
    // to 4), and the origin of the last focus change (run mode 0).
    NativeWindowId m_previousFocus = 0;
    NativeWindowId m_focusOrigin = 0;
    bool m_toolboxMenuPending = false;
    int m_blinkCount = 0;
    std::vector<LinkProposal> m_shownProposals;
    std::vector<LinkProposal> m_committedProposals;
    // An animation tick: phases advance and the readouts' areas repaint.
    void AnimateReadouts();
    // The largest box a readout may take (view pixels), and the connector's square.
    Gdiplus::RectF ReadoutBoxArea(bool link) const;
    Gdiplus::RectF ConnectorViewRect() const;
    // Fills the box for the content's size; answers where the content goes.
    Gdiplus::RectF PaintReadoutBox(Gdiplus::Graphics& graphics, const Gdiplus::RectF& content,
                                   const Gdiplus::RectF& area, Gdiplus::ARGB background);
    void DrawValueText(Gdiplus::Graphics& graphics, CConnectorBase& connector, bool triggerOnly,
                       const Gdiplus::RectF& area, Gdiplus::ARGB background);
    void DrawColourReadout(Gdiplus::Graphics& graphics, CConnectorBase& connector, const Gdiplus::RectF& area,
                           Gdiplus::ARGB background);
    void DrawBooleanReadout(Gdiplus::Graphics& graphics, CConnectorBase& connector, const Gdiplus::RectF& area,
                            Gdiplus::ARGB background);
    void DrawStreamReadout(Gdiplus::Graphics& graphics, CConnectorBase& connector, bool doublePrecision, int lanes,
                           const Gdiplus::RectF& area, Gdiplus::ARGB background);
    void OnCreate();
    // The hint evaluations of UpdateCursorAndHints (SchematicWndHints.cpp).
    void EvaluatePanelHints(int x, int y, HintResult& hint);
    void EvaluateAuthoringHints(int x, int y, HintResult& hint);
    void EvaluateComponentHints(CInst* component, const Gdiplus::PointF& sheet, HintResult& hint);
    void EvaluateLinkHints(const Gdiplus::PointF& sheet, HintResult& hint) const;
    // Presents the buffer; while it answers false, draws and presents again,
    // twice at most. False when the frame was given up.
    bool PresentBuffer(OffscreenCache& buffer, Gdiplus::Graphics& target, bool fullPass);
    Gdiplus::RectF ClientRect() const;
    // Draws one component's area into a bitmap and copies it to the window.
    void DrawComponentPatch(const CInstHandle& component, const RECT& area);
    // Only the patch's own rectangle of the window changes.
    void CopyPatchToWindow(Gdiplus::Bitmap& patch, int x, int y);
    bool IsFrontPanelMode() const;
    // The plug-in's surface: front panels only, no module pins or marks.
    bool IsPanelSurface() const;
    bool SkipsSingleRepaints() const;
    RECT RoundedViewRect(const Gdiplus::RectF& sheetRect) const;

    // Front-panel input.
    Gdiplus::PointF SheetPoint(int x, int y) const;
    CInst* ComponentAt(const Gdiplus::PointF& sheet) const;
    bool HasGuiItemAt(CInst* component, const Gdiplus::PointF& sheet) const;
    bool Send(CInst* component, int kind, const Gdiplus::PointF& sheet, int wheel = 0);
    // The module under the pointer takes the press (and the capture when none is held).
    CInst* PressTarget(const Gdiplus::PointF& sheet);
    // Double clicks and right presses in the plug-in's panel give the
    // keyboard back to the window that had it (the host's).
    void HandFocusBack();

    PlatformWindow m_window;
    // After the window: it hands the window's file drags here until it ends.
    CSchematicDropTarget m_dropTarget{*this};
    std::vector<std::string> m_dragFiles;
    CInst* m_dragTarget = nullptr;
    bool m_dragAccepted = false;
    Gdiplus::PointF m_dragPoint{0, 0};
    CToolTip m_toolTip{m_window};
    int m_lastHintId = 0;
    // The tip the tool tip was given last, set again only when it changes.
    CString m_tipText;
    RECT m_tipRect{0, 0, 0, 0};
    CInst* m_captureTarget = nullptr;
    CInst* m_hoverTarget = nullptr;
    int m_pointX = 0;
    int m_pointY = 0;
    bool m_buttonDown = false;
    // Before the modifier, which resets it until it is destroyed.
    CFrontPanelEditOverlay m_panelOverlay;
    CSchematicModifier m_modifier{this};
    // After the modifier: the actions refer to it until they are destroyed.
    CUndoStack m_undoStack;
    OwnerNotification m_ownerNotification;
    AcceleratorHandler m_accelerators;
    CToolboxWnd* m_toolbox = nullptr;
    void EmptyUndoStack();
    std::vector<CAction*> CloneForSyncedCopies(CAction& action);
    void AfterEdit(const std::vector<CAction*>& actions, bool redo, bool undo, bool rebuild);
    OffscreenCache m_fullPicture;
    OffscreenCache m_background;
    const char* m_name = "";
    bool m_schematicEditing = true;
    bool m_panelEditing = true;
    bool m_rebuild = false;
    bool m_hasCapture = false;
    uintptr_t m_redrawTimerId = 0;
    uintptr_t m_animationTimerId = 0;
    int m_drawingPasses = 0;
    int m_skippedFrames = 0;
    int m_componentRepaints = 0;
    int64_t m_paintedPixels = 0;
    int64_t m_baseLayerPixels = 0;
    int m_finishedEdits = 0;
    int32_t m_hintValue = 0;
    bool m_skipLogged = false;
    ITrackPopupMenu* m_pendingMenu = nullptr;
    std::weak_ptr<void> m_pendingMenuLifetime;
    // Tells a posted paint whether the window still exists.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_paintPosted = false;
    // In-place renaming.
    CLabelEdit m_labelEdit{*this};
    CInstHandle m_renameTarget;
    int m_renameConnector = -1;
    bool m_renameShown = false;
    // The authoring keys and the action bar.
    void NudgeSelection(unsigned key);
    bool NudgePanelItems(unsigned key);
    void PlaceByLetter(int id, bool& placed);
    int m_hoveredButton = -1;
    int m_pressedButton = -1;
    bool m_swallowDoubleClick = false;
    Gdiplus::RectF m_hoveredButtonRect{0, 0, 0, 0};
    bool m_arrowRepaint = false;
    void SaveCapture(Gdiplus::Bitmap& picture);
    void CopyCaptureToClipboard(Gdiplus::Bitmap& picture);
    std::shared_ptr<Gdiplus::Bitmap> m_lastCapture;
    // The whole sheet drawn once while a pan at a small zoom is under way.
    std::unique_ptr<Gdiplus::Bitmap> m_sheetSnapshot;
    CString m_lastCapturePath;
    bool m_keyboardMove = false;
    bool m_toolboxSelectionView = false;
};
