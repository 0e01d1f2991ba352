// CInstCustom: the module, a component that holds a schematic of its own.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "core/Inst.h"
#include "core/PortRelays.h"

struct PanelRect;

class CAutoMGUI;
class CAutoPGUI;
class CInstAllIn;
class CInstAllOut;
class CInstPresetStorage;
class CInstWirelessIn;
class CInstWirelessOut;
struct ExeExportTarget;
struct VstExportSettings;

// A schematic stream that cannot be read; the text is the one shown to the user.
class SchematicLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A module that does not fit the stream's fields.
class SchematicSaveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Statistics of a module tree (CountContents).
struct SchematicStats {
    enum Field {
        kLinksOutside,
        kModulesOutside,
        kPrimitivesOutside,
        kDeepestVisit,
        kModuleBodies,
        kWirelessConnections,
        kLinksInside,
        kModulesInside,
        kPrimitivesInside,
        kEditorDepth,
        kSynchronised,
        kFieldCount
    };
    std::array<int, kFieldCount> fields{};
};

// The ordered components and links of a module.
class CInstCustomContents {
public:
    explicit CInstCustomContents(CInstCustom* owner = nullptr) : m_owner(owner) {}
    ~CInstCustomContents();
    CInstCustomContents(const CInstCustomContents&) = delete;
    CInstCustomContents& operator=(const CInstCustomContents&) = delete;

    // Appends the component (owned from now on) and sets its index.
    void AddInst(CInst* component);
    void AddLink(CLink* link);
    // Erases the first entry equal to the link; the link is not deleted.
    void RemoveLink(CLink* link);
    bool Contains(const CInst* component) const;
    // Deletes every component (with the links of their pins), then the rest of the links.
    void DeleteAll();
    void Renumber();

    // Reads the contents section into these empty contents. On any error
    // everything read so far is deleted and the contents stay empty.
    void LoadBin(CArchive& ar, short version);
    void SaveBin(CArchive& ar);

    void CollectInstsByTypeId(std::vector<CInst*>& found, short primitiveId);
    bool SelectFirstMidiInput();
    void CountContents(SchematicStats& stats, bool modules, bool primitives, bool links, bool synchronised);
    // The contents drawing pass at a zoom. In the run modes that operate front
    // panels only the modules are drawn. Links are drawn under the components,
    // or over them with the "Links on top" preference.
    void Draw(Gdiplus::Graphics& graphics, float zoom, const std::vector<CInst*>& include,
              const std::vector<CInst*>& exclude, const Gdiplus::RectF* clip);
    // The same pass with every choice given: links filtered by the lists,
    // modules with a framed panel (or none) drawn as pins only, links over
    // the components, or no links at all.
    struct DrawOptions {
        bool filterLinks = true;
        const Gdiplus::RectF* clip = nullptr;
        bool pinsOnlyForFramed = false;
        bool linksOnTop = false;
        bool noLinks = false;
    };
    void Draw(Gdiplus::Graphics& graphics, float zoom, const std::vector<CInst*>& include,
              const std::vector<CInst*>& exclude, const DrawOptions& options);

    // Editing queries (ContentsQueries.cpp), in grid units. Neighbours come
    // nearest first, top to bottom at the same x; true when there are any.
    bool FindLeftNeighbours(CInst* component, std::vector<CInst*>& result, int distance);
    bool FindRightNeighbours(CInst* component, std::vector<CInst*>& result, int distance);
    void GetExtent(float& width, float& height);
    // Column by column from the left, each column top to bottom.
    void BuildTabOrder(std::vector<CInst*>& result, bool editControlsOnly);
    // Wraps around; null for a component that is not in the order.
    CInst* GetNextInTabOrder(CInst* component, bool editControlsOnly);
    CInst* GetPrevInTabOrder(CInst* component, bool editControlsOnly);
    // Out of the list and unplugged, not deleted; back at its stored index.
    void RemoveInst(CInst* component);
    void ReinsertInst(CInst* component);

    CInstCustom* m_owner = nullptr;
    std::vector<CInst*> m_insts;
    std::vector<CLink*> m_links;

private:
    void ReadEntries(CArchive& ar, short version, std::vector<int>& emptySlots, CInst*& substitutedVoices);
    void ReadLinks(CArchive& ar, short version);
    CInst* SubstituteForRunMode(CInst* loaded, CInst*& substitutedVoices);
    void AddMidiInputSelector(CInst* voices);
    void SaveStripped(CArchive& ar);
};

class CInstCustom : public CInst {
public:
    CInstCustom(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstCustom() override;

    CSynth* GetSynth() override;
    bool IsModule() override;
    bool HasError() override;
    void LoadBin(CArchive& ar, short version) override;
    void SaveBin(CArchive& ar) override;
    void OnUnplug() override;
    void OnReplug() override;
    void OnInit() override;
    void InitAll() override;
    void Reset() override;
    void OnGuiMouse(GuiMouseEvent* event) override;
    void OnInputLinksChanged(int pin) override;
    void OnOutputLinksChanged(int pin) override;
    bool IsHighPriority() override;
    bool IsInputProcess(CSoundProcess* process, int pin) override;
    bool IsOutputProcess(CSoundProcess* process, int pin) override;
    bool IsInputTemplate(short pin) override;
    bool IsOutputTemplate(short pin) override;
    bool IsInputStream(short pin) override;
    bool IsOutputStream(short pin) override;
    void L2R_SetStreamId(uint32_t id, int pin) override;
    void R2L_SetInOutType(uint32_t id, int type, int pin) override;
    void R2L_InitData(uint32_t id, CSoundProcess* process, int pin) override;

    // The module as a whole (InstCustomDuplication.cpp): copies, plugging and
    // the questions the editor, the toolbox and the panels ask.
    CInst* Duplicate(CInstCustom* target) override;
    void Unplug() override;
    void Replug() override;
    CString GetTitle() override;
    CString GetHelpText() override;
    Gdiplus::RectF GetBoundsRect(float zoom) override;
    GuiItem* GetGuiItemAt(const Gdiplus::PointF& point) override;
    bool HitTestGui(const Gdiplus::PointF& point) override;

    // Size: the symbol's width and height in grid units; the current panel
    // (else the module) takes them, and the pins follow.
    void SetSize(float width, float height) override;
    bool IsResizable() override;
    void BroadcastToContents() override;

    // Drawing (InstCustomDrawing.cpp): the symbol with its panel, and the inside.
    void DrawAt(Gdiplus::Graphics& graphics, float zoom, const Gdiplus::RectF* clip) override;
    void Draw(Gdiplus::Graphics& graphics, float x, float y, float zoom) override;
    // `clip`: the part of the window being repainted, in pixels, or none.
    virtual void Draw(Gdiplus::Graphics& graphics, float x, float y, float zoom, const Gdiplus::RectF* clip);
    void DrawBody(Gdiplus::Graphics& graphics, float x, float y, float zoom);
    // Port labels on a body without a panel; `body` in pixels.
    void DrawPinLabels(Gdiplus::Graphics& graphics, const Gdiplus::RectF& body, float zoom);
    // The wireless mark at a point in pixels; green while a wireless output has targets.
    static void DrawWirelessIndicator(Gdiplus::Graphics& graphics, const Gdiplus::PointF& point, float zoom,
                                      bool active);
    // The button that switches between the front and the properties panel.
    void DrawPanelButton(Gdiplus::Graphics& graphics, float x, float y, float zoom);
    // The body's size in whole grid units: the shown panel's box, else the
    // default panel size, which the bounds and the pins use too.
    float BodyWidth() const;
    float BodyHeight() const;
    // The panel the symbol shows: the current one unless it is a minimised front panel.
    CInstModuleGui* GetSymbolGui() const;
    // The front panel folded into the body (kept with the module's panel flags).
    bool IsMinimized() const { return m_minimized; }
    void ToggleMinimize();
    // The whole inside at the module's own view offset and zoom.
    void DrawView(Gdiplus::Graphics& graphics);
    // The inside under the redraw lock with the caller's lists and choices, at
    // the module's own offset and zoom, or at those given.
    void DrawContents(Gdiplus::Graphics& graphics, const std::vector<CInst*>& include,
                      const std::vector<CInst*>& exclude, const CInstCustomContents::DrawOptions& options);
    void DrawContentsAt(Gdiplus::Graphics& graphics, float zoom, const Gdiplus::PointF& offset,
                        const std::vector<CInst*>& include, const std::vector<CInst*>& exclude,
                        const CInstCustomContents::DrawOptions& options);
    // The shown view, or only the given component of it.
    void DrawViewOf(Gdiplus::Graphics& graphics, CInst* only);

    void DestroyAllEditors();
    // A component of that id at a point in pixels, appended to the contents; null
    // for a negative coordinate or an id without a creator.
    CInst* CreateInstAt(float x, float y, short primitiveId, float zoom);
    CInst* FindInstByTypeId(short primitiveId);
    void CollectInstsByTypeId(std::vector<CInst*>& found, short primitiveId);
    CInst* FindHelpInst();
    CString GetModuleHelpText();
    // The tree with every module labelled "(T)" replaced by its contents.
    void CollectFlattened(std::vector<CInst*>& list);

    CInstModuleGui* FindFirstFrontPanel() const;
    CInstModuleGui* FindFirstPropertiesPanel() const;
    bool HasFrontPanel() const;
    bool HasPropertiesPanel() const;
    int CountFrontPanels() const;
    bool IsFrontPanelDrawn() const;
    // The first front panel (front), else the first properties panel
    // (properties), else the current panel answers; false without it.
    bool CollectPanelGuiItems(std::vector<GuiItemRef*>& items, bool front, bool properties);
    bool CollectPanelWirelessTargets(std::vector<CInstWirelessIn*>& inputs, CInstWirelessOut*& result, bool front,
                                     bool properties);

    bool IsAutoMGUIPanel(const CInst* component) const;
    bool IsAutoMGUIWirelessIn(const CInst* component) const;
    bool IsAutoMGUIWirelessOut(const CInst* component) const;
    bool IsAutoPGUIPanel(const CInst* component) const;
    bool IsAutoPGUIWirelessOut(const CInst* component) const;
    CInstModuleGui* GetAutoMGUIPanel() const;
    CInstWirelessIn* GetAutoMGUIWirelessIn() const;
    CInstWirelessOut* GetAutoMGUIWirelessOut() const;
    CInstModuleGui* GetAutoPGUIPanel() const;
    CInstWirelessOut* GetAutoPGUIWirelessOut() const;

    bool IsSyncedWithin(CInst* root);
    int CountSyncedCopies();
    // The engine's first (or second) remembered component when it is a direct
    // child, else its module when that is one; null otherwise.
    CInst* FindRememberedChild(bool second);
    bool HasTemplateWirelessOut() const;

    // Calls from outside handed to the ports (generated from the operation table).
    TK_INST_OPERATIONS(TK_IGNORE_ROW, TK_RELAY_DECLARE, TK_RELAY_DECLARE, TK_RELAY_DECLARE, TK_RELAY_DECLARE,
                       TK_RELAY_DECLARE, TK_RELAY_DECLARE)

    // Pins and ports.
    virtual void ArrangePorts();
    void ResolveInputTypes();
    void ResolveOutputTypes();
    CConnectorIn* GetInputForPort(const CInstAllIn* port) const;
    CConnectorOut* GetOutputForPort(const CInstAllOut* port) const;
    bool IsInstrumentShape() const;

    // Error flag.
    void RaiseErrorFlag();
    void ClearErrorFlag();

    // Links inside the module.
    CLink* LinkPins(CConnectorOut* from, CConnectorIn* to);
    CLink* LinkInsts(CInst* source, CInst* target, int output, int input);

    // Sync ids.
    void ClearSyncIds();
    static void CountModulesWithSyncId(short id, CInst* module, const CInst* skip, int& counter);
    static bool HasModuleWithSyncId(short id, CInst* module, const CInst* skip);
    bool HasSyncedCopies();

    // Editors of property components.
    void CreateAllEditors();
    void NotifyEditors();

    // The wireless search (old type -1: no old type and name to match).
    static void CollectWirelessIns(CInstCustom* module, CInstWirelessOut* output);
    static void FindWirelessOuts(CInstCustom* module, CInstWirelessOut* output, int oldType, const CString& oldName,
                                 std::vector<CInstWirelessOut*>& result);
    static void FindWirelessSources(CInstCustom* module, CInstWirelessIn* input, int oldType,
                                    const CString& oldName, std::vector<CInstWirelessOut*>& result);
    void CollectUnfedWirelessIns(std::vector<CInstWirelessIn*>& result);
    // After the component (in this module) was given a new label or type,
    // created, pasted or moved.
    void RelinkWireless(CInst* component, int oldType, const CString& oldName);
    void RelinkWirelessOuts();
    void RelinkPropertiesWireless();

    // Panels.
    void AddGui(CInstModuleGui* gui);
    void RemoveGui(CInstModuleGui* gui);
    int GetGuiWidth() const;
    int GetGuiHeight() const;
    // The current panel's inner rectangle; zeros without a panel.
    PanelRect GetGuiArea() const;
    void UpdateGuiLayout();
    CInstModuleGui* FirstGui(bool propertiesPanel) const;
    void EnsureAutoMGUI();
    void EnsureAutoPGUI();
    void SwitchOffAutoMGUI();
    void SwitchOffAutoPGUI();
    bool CanAutoMGUI() const;
    bool CanAutoPGUI() const;
    bool IsAutoMGUIOn() const;
    bool IsAutoPGUIOn() const;
    CAutoMGUI* GetAutoMGUI() const { return m_autoMGui.get(); }
    CAutoPGUI* GetAutoPGUI() const { return m_autoPGui.get(); }
    bool ShowsPropertiesPanel() const;
    // The current panel's inner rectangle, refreshed; nothing without a panel.
    void SetGuiArea(const PanelRect& rect);
    // True without a current panel.
    bool IsGuiFramed() const;
    bool TestGuiSnapBits(uint8_t mask) const;
    void SetFrontPanelDrawn(bool drawn);
    // The editor's panel commands: front panel on and off, properties panel
    // open and closed (the module moves to keep an opening one in the window).
    void ToggleFrontPanel();
    void ToggleProperties();
    // The "Create VST/VSTi" command on this module: dialog, warnings,
    // target checks, then one export per chosen bitness.
    void CreateVst();
    // "Create Standalone": the same for an application, launched when asked.
    void CreateStandalone();
    // Writes this module as a plug-in to the target; true when written.
    // Cancel in the progress box, a missing template or a failed write give
    // false and leave the target as it was.
    // closingButton: which confirming button ended the export dialog (0 OK,
    // 1 the second one); no part of the written plug-in depends on it.
    bool ExportPlugin(const CString& target, const VstExportSettings& settings, bool is64, int closingButton = 0);
    // The plug-in header and this module's tree (docs/formats.md); throws
    // the archive's read-only error on a loading archive.
    void WritePluginHeader(CArchive& ar, const VstExportSettings& settings, bool is64);
    // The same for a stand-alone application on the application template.
    bool ExportApplication(const CString& target, const ExeExportTarget& options, bool is64);
    void WriteApplicationHeader(CArchive& ar, const ExeExportTarget& options, bool is64);
    // The symbol's rectangle in the schematic window's pixels.
    Gdiplus::RectF GetWindowRect();

    // Loads a built-in "MODULE" resource into this new, empty module.
    void LoadFromResource(uint16_t resourceId);

    CInstCustomContents& GetContents() { return *m_contents; }
    short GetSyncId() const { return m_syncId; }

    std::vector<CInstModuleGui*> m_guis;
    int32_t m_panelWidth = 6;
    int32_t m_panelHeight = 3;
    CSynth* m_synth = nullptr;
    int32_t m_lastStreamId = -1;
    // Children that follow the module's unplugging.
    std::vector<CInst*> m_unplugList;
    // Set by the destructor: its unplug steps reached every registered child
    // already, so child modules deleted with it skip theirs.
    bool m_destroying = false;
    std::vector<CInstAllOut*> m_outputPorts;
    std::vector<CInstAllIn*> m_inputPorts;
    float m_viewX = 0.0f;
    float m_viewY = 0.0f;
    CInstPresetStorage* m_presetManager = nullptr;
    CInstModuleGui* m_currentGui = nullptr;
    CInstModuleGui* m_frontPanel = nullptr;
    std::unique_ptr<CInstCustomContents> m_contents;
    float m_zoom = 8.0f;
    short m_createdVersion = 156;
    uint8_t m_shiftX = 0;
    uint8_t m_shiftY = 0;
    short m_syncId = 0;
    std::unique_ptr<CAutoMGUI> m_autoMGui;
    std::unique_ptr<CAutoPGUI> m_autoPGui;
    bool m_pinned = false;
    // Whether the editor may open the module (enter it, switch its automatic
    // panels); every new module may.
    bool m_mayBeOpened = true;
    // The editor's front-panel edit mode of this module's panel.
    bool m_panelEditMode = false;
    // Written as an empty slot while an exported schematic is stripped.
    bool m_excludedFromExport = false;
    bool m_pressed = false;
    bool m_errorFlag = false;
    bool m_minimized = false;

private:
    bool ContentsReportError() const;
    void RequestWholeRedraw();
    void StreamIdPass();
    void ReadPanelRecords(CArchive& ar, short version);
    // Makes the target current, growing or shrinking the symbol step by step
    // while the preferences animate modules.
    void SwitchGui(CInstModuleGui* target, bool shiftRule);
    void ApplyGuiMode(uint8_t mode);
    uint8_t GetGuiMode() const;
    bool NeedsInitAfterLoad();
    CConnectorOut* InputPortPin(int pin, const char* operation) const;
    CConnectorIn* OutputPortPin(int pin, const char* operation) const;
};

// The rectangle with x, y, width and height each rounded half away from zero.
Gdiplus::RectF RoundRectF(const Gdiplus::RectF& rect);

// A pin label cut to "first characters.." so that it stays narrower than
// `limit` as `measure` measures it; empty when not even one character fits.
CString ShortenPinLabel(const CString& text, float limit, const std::function<float(const CString&)>& measure);

// Module nesting accepted on load.
inline constexpr int kMaxModuleNesting = 256;

// Set while a module settles its pin types right after its load; one per
// thread, so engines loading on two threads do not clear each other's flag.
bool IsResolvingTypesAfterLoad();

// Grid squares a panel switch grows or shrinks by per step: never below 1.
int PanelAnimationStep(int speed, float width, float height, float newWidth, float newHeight);

// A view zoom read from a file, or the default zoom of the preferences when it
// is not a positive number: views divide by it.
float UsableViewZoom(float stored);
