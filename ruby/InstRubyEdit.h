// The Ruby component: code the user types, its script-defined pins, and the
// script object that runs the code on the Ruby thread. Every call into the
// interpreter goes through a work item; outputs are answered from native
// snapshots so pulls never touch interpreter objects.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <mutex>
#include <string>
#include <vector>

#include "core/GuiItems.h"
#include "core/Inst.h"
#include "core/PerThreadValues.h"
#include "editor/MultiLineEditor.h"
#include "engine/TimedEventScheduler.h"
#include "platform/ruby/RubyLibrary.h"
#include "ruby/RubyComponentRecord.h"
#include "ruby/RubyDrawClasses.h"
#include "ruby/RubyParser.h"
#include "ruby/RubySnippets.h"
#include "ruby/RubyValues.h"

class CTimedEventBase;
struct RubyEditHandle;
class CQVGuiEditRuby;

class CInstRubyEdit : public CInst, public IScriptComponent, public ITrackPopupMenu, public IEmbeddedEditor {
public:
    static constexpr short kPrimitiveId = 1110;
    static constexpr int32_t kArityUndefined = -999;

    CInstRubyEdit(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstRubyEdit() override;

    CString GetTitle() override;
    CString GetHelpText() override;
    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;
    void OnInit() override;
    void SetSize(float width, float height) override;
    bool IsResizable() override { return true; }
    std::vector<int32_t> GetInputTypeChoices(int pin) override;
    std::vector<int32_t> GetOutputTypeChoices(int pin) override;
    // Every pin is the script's: the user adds, deletes, moves, renames and
    // retypes them.
    bool HasExternalCode() override { return true; }
    bool IsInputTypeSettable(int pin) override { return pin >= 0 && pin < GetInputCount(); }
    bool IsOutputTypeSettable(int pin) override { return pin >= 0 && pin < GetOutputCount(); }
    void SetInputType(int pin, int type) override;
    bool HasError() override;
    CSynth* GetSynth() override;
    void Dispose() override;

    void OnInputRemoved(int pin) override;
    void OnInputInserted(int pin) override;
    void OnInputMoved(int pin, bool towardsLower) override;
    void OnOutputRemoved(int pin) override;
    void OnOutputInserted(int pin) override;
    void OnOutputMoved(int pin, bool towardsLower) override;

    void L2R_TriggerId(uint32_t id, int pin) override;
    void L2R_Midi(uint32_t id, const MidiMessage& message, int pin) override;
    void T_Event(CTimedEventBase* event, int32_t pin) override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;
    // Clones of what the output holds, owned here until the next request
    // for that output.
    Gdiplus::ARGB* R2L_GetColor(uint32_t id, int pin, int extra) override;
    Gdiplus::Pen* R2L_GetPen(uint32_t id, double zoom, int pin) override;
    Gdiplus::Font* R2L_GetFont(uint32_t id, double zoom, int pin) override;
    Gdiplus::StringFormat* R2L_GetStringFormat(uint32_t id, int pin) override;
    Gdiplus::Bitmap* R2L_GetBitmap(uint32_t id, int pin, int extra) override;
    // Made from the output's Array, owned here until the next request for
    // that output.
    Gdiplus::RectF* R2L_GetArea(uint32_t id, int pin) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t id, int pin) override;
    std::vector<int32_t>* R2L_GetIntArray(uint32_t id, int pin) override;
    std::vector<CString>* R2L_GetStringArray(uint32_t id, int pin) override;

    // View traffic: commands go to every View input, questions to the first.
    void R2L_CaptureMouse(uint32_t id, CLink* link, int pin) override;
    void R2L_ReleaseMouse(uint32_t id, int pin) override;
    void R2L_Redraw(uint32_t id, int pin) override;
    void R2L_RedrawArea(uint32_t id, const Gdiplus::RectF& area, int pin) override;
    Gdiplus::RectF* R2L_GetViewArea(uint32_t id, int pin) override;
    CInstModuleGui* R2L_GetViewTarget(uint32_t id, int pin) override;
    CSchematicControlArea* R2L_GetWndArea(uint32_t id, const Gdiplus::RectF* area, float zoom, int pin) override;

    // Front-panel events for the script's view methods (GUI thread).
    void L2R_Draw(uint32_t id, Gdiplus::Graphics& graphics, float zoom, float x, float y, int pin,
                  const Gdiplus::RectF* update) override;
    void L2R_ViewAreaChanged(uint32_t id, int pin) override;
    MousePositionInfo* L2R_GetMousePositionInfo(uint32_t id, const Gdiplus::PointF& point, int pin) override;
    void L2R_Mouse(uint32_t id, GuiMouseEvent* event, int pin) override;
    void L2R_GetGuiItems(uint32_t id, std::vector<GuiItemRef*>& items, int pin) override;
    void L2R_GetWirelessOuts(uint32_t id, std::vector<CInstWirelessOut*>& outputs, int pin) override;
    void TrackMouseEnterLeave(uint32_t id, const Gdiplus::PointF& point, int pin);
    // Which of the mouse and view methods the script defines, by
    // RubyMouseMethod bit; set after each evaluation.
    uint32_t GetDefinedViewMethods() const { return m_viewMethods; }
    void SetDefinedViewMethods(uint32_t bits) { m_viewMethods = bits; }

    // IScriptComponent.
    void SetHalted(bool halt, bool report) override;
    // Work handed over for it was dropped because too much was waiting; says
    // so once.
    void ReportCannotKeepUp();
    bool IsHalted() const;
    bool IsDisposed() const { return m_disposed; }

    // GUI thread: what scripts open over the front panel. Answers reach the
    // script as dropListFinished, editChanged, editFinished and
    // messageBoxFinished.
    void ShowMessageBox(int32_t id, const CString& text, const CString& caption, unsigned type,
                        bool report = true);
    // The labels of the component and of its module as last copied by a
    // thread that may read them (not the Ruby thread, not a stream-lock
    // holder); the module's is empty once it is gone.
    CString GetCaption() const;
    CString GetModuleCaption() const;
    void RefreshCaptionCopies();
    bool ShowDropList(int pin, int32_t id, Gdiplus::PointF point, const CString& items, int32_t checked,
                      const CString& options, const std::vector<int32_t>& disabled);
    void OnMenuCommand(int index) override;
    void OnDropListChosen(int index);
    bool ShowEditBox(int pin, int32_t id, const Gdiplus::RectF& area, const CString& text,
                     const Gdiplus::Font* font, uint32_t textColour, uint32_t backColour, bool multiLine,
                     bool password);
    void OnEditBoxChanged();
    void OnEditBoxFinished();
    bool IsEditBoxOpen() const;
    void CloseEditBoxSilently();
    void RefreshEditors();
    // Watch entries a script set: label to text; an empty label is the quick watch.
    void SetWatch(const CString& label, const CString& text);
    void ClearWatches();
    std::map<CString, CString> GetWatches() const;
    // The area of a View input as last seen on the GUI thread (or read now
    // when the GUI thread waits for the running item); empty before any.
    std::optional<Gdiplus::RectF> GetViewAreaOf(int pin);
    void RememberViewArea(int pin);

    // Posting (any thread but the Ruby thread). False when refused or not done.
    bool PostWork(CTimedEventBase* item);
    bool PostRun(bool callInit, bool resetMethods, int pin = -1, RubyValueRecord value = {});
    bool CallMethod(const char* name, std::vector<RubyValueRecord> arguments, RubyValueRecord* result = nullptr);
    bool PostEventMethod(int pin, RubyValueRecord value, double time);
    void Restart();
    // Raises the parent module's error flag while the status text is not
    // empty and clears it once it is; only threads that may touch the module
    // tree (not the Ruby thread, not stream-lock holders) do it.
    void UpdateModuleErrorFlag();
    // Asks for a repaint of the message panel when the component is on view;
    // same threads as above.
    void RefreshPanel();

    const CString& GetCode() const { return m_code; }
    void SetCode(const CString& code);
    CString GetStatusText() const;
    int GetErrorLine() const;
    CString GetResultText() const;
    int GetTimeoutMs() const { return m_timeoutMs; }
    float GetWidth() const { return m_width; }
    float GetHeight() const { return m_height; }
    const std::map<int32_t, int32_t>& GetLineFlags() const { return m_lineFlags; }
    RubyOutputSnapshot GetOutputSnapshot(int output) const;

    // The symbol (InstRubyEditSymbol.cpp). Geometry is in grid units
    // relative to the component's position.
    void Draw(Gdiplus::Graphics& graphics, float x, float y, float zoom) override;
    Gdiplus::RectF GetBoundsRect(float zoom) override;
    GuiItem* GetGuiItemAt(const Gdiplus::PointF& point) override;
    void OnGuiMouse(GuiMouseEvent* event) override;
    float GetPanelHeight() const;
    float GetPanelAltHeight() const { return m_panelAltHeight; }
    void SetPanelHeights(float height, float altHeight);
    float GetPanelScroll() const { return m_panelScroll; }
    void SetPanelScroll(float scroll) { m_panelScroll = scroll; }
    float GetPanelTextHeight() const { return m_panelTextHeight; }
    // What the last paint measured; the hit tests and the scrollbar use it.
    void SetPanelTextHeight(float height) { m_panelTextHeight = height; }
    Gdiplus::RectF GetPanelRect() const;
    Gdiplus::RectF GetDividerRect() const;
    Gdiplus::RectF GetEditorRect() const;
    Gdiplus::RectF GetOnOffRect() const;
    Gdiplus::RectF GetMenuButtonRect() const;
    Gdiplus::RectF GetInputHandleRect() const;
    Gdiplus::RectF GetOutputHandleRect() const;
    // The panel's scrollbar: track height, thumb height and top (absolute in
    // the component's units).
    struct PanelScrollbar {
        float track = 0.0f;
        float thumbHeight = 0.0f;
        float thumbTop = 0.0f;
    };
    PanelScrollbar GetPanelScrollbar() const;
    int GetCursorId() const { return m_cursorId; }
    bool GetDecorations() const { return m_decorations; }
    // Watch entries measured by paints so far.
    uint64_t GetMeasuredWatchCount() const { return m_measuredWatches; }
    CMultiLineEditor& GetViewEditor() { return m_viewEditor; }

    // IEmbeddedEditor. The live editor re-runs the code on every change; the
    // windowless one only draws.
    CMultiLineEditorParser* GetParser() override { return &m_parser; }
    float GetFontHeight() override;
    void OnTextChanged() override;
    void OnEditEnded(CMultiLineStateData& startState, CMultiLineStateData& presentState) override;
    // The live editor over the editor part of the code area; a click point
    // with both coordinates positive (module grid units) places the caret.
    void OpenLiveEditor(const Gdiplus::PointF& point);
    CMultiLineEditor& GetLiveEditor() { return m_liveEditor; }
    // After a snippet was appended to code that had `codeLineFeeds` line
    // feeds (the inserted text `insertedLineFeeds`): the schematic window's
    // hint value becomes 5000 and the live editor opens without a press,
    // scrolled to the snippet with the caret at its first line when code was
    // there before.
    void OpenLiveEditorAtSnippet(bool hadCode, int codeLineFeeds, int insertedLineFeeds);
    // The "+" button slides out of sight as the live editor opens and back as
    // it closes: one frame per run-loop tick into the schematic window's
    // surface, over kButtonSlideMs at most. Only on the GUI thread; elsewhere
    // the editor opens and closes without it.
    static constexpr uint32_t kButtonSlideMs = 200;
    static constexpr uint32_t kButtonSlideFrameMs = 15;
    static constexpr int32_t kSnippetHintValue = 5000;
    bool IsButtonSliding() const { return m_buttonSlide.timer != 0; }
    // Edits whose re-run has not run yet; how many re-runs edits made.
    bool IsRerunPending() const { return m_rerunPending; }
    uint64_t GetEditedCodeRuns() const { return m_editedCodeRuns; }
    int GetButtonSlideFrames() const { return m_buttonSlide.frames; }
    // How far above its place the last frame drew the button, in pixels.
    float GetButtonSlideRaise() const { return m_buttonSlide.raised; }
    bool HasEditorErrorFrame() const { return m_editorErrorFrame; }
    // The code state (undo and redo of a code change).
    CStateData* GetData() override;
    void SetData(CStateData* state) override;
    void OnUnplug() override;
    void OnReplug() override;

    // The "+" button's snippet menu (InstRubyEditSnippets.cpp). The menu's
    // snippets carry the indexes of their texts; the three commands follow.
    void BuildSnippetList();
    void ShowSnippetMenu();
    void RunSnippetCommand(int index);
    bool SaveSnippetAs();
    bool SaveDefaultCode();
    const SnippetTree& GetSnippetTree() const { return m_snippets; }
    // GUI thread: runs the script's `parse` on `text`, even while halted,
    // and waits for it. False when it did not run to its end.
    bool PostParse(const CString& text, std::shared_ptr<RubyParseSections> sections);
    CRubyParser& GetRubyParser() { return m_parser; }

    // Ruby thread: the operations of the work items.
    void RunParse(const CString& text, const std::shared_ptr<RubyParseSections>& sections);
    void CreateValues();
    void BindGlobals();
    void SetInstanceVariables();
    void SetInputValue(int index, const RubyValueRecord& record);
    void SetOutputValue(int index, RubyValue value);
    // Calls a scheduled method with as many of the `count` values of `arguments`
    // (an Array) as it takes.
    void RunScheduledMethod(const char* name, RubyValue arguments, int32_t count);
    void KeepPendingValue(int32_t id, RubyValue value);
    RubyValue LookupPendingValue(int32_t id);
    void DropPendingValue(int32_t id);
    void EvaluateCode(bool callInit, bool atTopLevel, bool resetMethods);
    void InvokeMethod(RubyValueRecord* result, const char* name, const std::vector<RubyValueRecord>& records);
    // Load hands `blob` to doLoad; save fills it from doSave. False when the
    // script gave nothing back.
    bool RunLoadSave(std::string& blob, bool load);
    // Calls draw with a View over the surface (and the pin reference when
    // the method takes two arguments).
    void RunDraw(int pin, const CString& name, std::shared_ptr<RubyDrawSurface> surface);
    int32_t MethodArgCount(const char* name);
    void BuildErrorText(const char* method);
    void ClearErrors();
    // Around every item of the component: a run of the kind of work that
    // set the status text clears it first; a new text records the kind.
    CString BeginStatusKind(const char* kind);
    void EndStatusKind(const char* kind, const CString& before);
    void ReleaseRubyObjects();
    void RefreshOutputSnapshots();
    // Calls a method of the script object through `kelvRunMethod` under
    // protection; false when it raised.
    bool TimedCall(const char* method, int count, const RubyValue* arguments, RubyValue& result);
    void SetStatusText(const CString& text, int line);
    void SetTimeoutMs(int32_t ms) { m_timeoutMs = ms; }
    // The collector freed the wrapped object of a disposed component.
    void DetachHandle() { m_handle = nullptr; }
    RubyValue GetSelf() const { return m_slots != nullptr ? m_slots->self : 0; }

    // Ruby thread, while an item of this component runs.
    struct RunState {
        bool inTrigger = false;
        bool handedOver = false;
        double time = 0.0;
        std::vector<int32_t> deferredPins;
    };
    RunState& GetRunState() { return m_run; }
    // After a trigger run on the Ruby thread: a handed-over run's outputs
    // become one timed event; a waited-for run's go back to its poster.
    void FinishTriggerRun(std::vector<int32_t>* forPoster);
    // Sends the outputs the script wrote during a trigger.
    void SendDeferredOutputs(const std::vector<int32_t>& pins);

private:
    void DrawThroughScript(Gdiplus::Graphics& graphics, float zoom, float x, float y, int pin);
    RubyComponentRecord MakeRecord() const;
    void ApplyRecord(RubyComponentRecord record, short version);
    void RunPinHookText(const char* format, int a = 0, int b = 0);
    // Out of the module's unplug list and the engine's after-load list.
    void LeaveModuleLists();
    // Code in a module labelled "___SYSTEM___" runs at top level.
    bool IsInSystemModule();
    void DeliverInput(int pin, RubyValueRecord value, double time, bool trigger);

    float m_width = 18.0f;
    float m_height = 18.0f;
    float m_panelHeight = 6.0f;
    float m_panelAltHeight = 0.5f;
    CString m_code;
    std::map<int32_t, int32_t> m_lineFlags;
    std::atomic<int32_t> m_timeoutMs{-1000};
    std::atomic<bool> m_halted{false};
    std::atomic<bool> m_saidCannotKeepUp{false};
    std::atomic<bool> m_hasEventMethod{false};
    std::atomic<bool> m_disposed{false};
    // The Ruby side has made this component's script object.
    std::atomic<bool> m_hasScriptObject{false};

    // The last state blob loaded or saved: written again when the script
    // cannot answer, so a save never loses it.
    std::string m_lastBlob;

    mutable std::mutex m_textMutex;
    CString m_statusText;
    int m_errorLine = -1;
    CString m_resultText;
    bool m_resultNotNil = false;
    CString m_statusKind;  // the work item kind that set the status text

    mutable std::mutex m_snapshotMutex;
    std::vector<RubyOutputSnapshot> m_snapshots;
    // What drawing pulls handed out, per output and pulling thread.
    std::mutex m_holderMutex;
    std::vector<PerThreadValues<RubyDrawingHolder>> m_holders;

    // Guards the parent (and so the engine) that script methods read.
    mutable std::mutex m_pointerMutex;

    // Ruby thread only. The slots are registered with the collector; when
    // they cannot be released on the Ruby thread they are left, never freed.
    struct Slots {
        RubyValue inValue = kRubyNil;
        RubyValue ins = 0;
        RubyValue outs = 0;
        RubyValue self = 0;
        RubyValue pending = 0;
    };
    Slots* m_slots = nullptr;
    bool m_valuesCreated = false;
    RubyEditHandle* m_handle = nullptr;
    RunState m_run;

    // What array and Area pulls handed out, per output and pulling thread:
    // kept until the same thread pulls that output again.
    struct ArrayHolder {
        Gdiplus::RectF area{};
        std::vector<float> floats;
        std::vector<int32_t> ints;
        std::vector<CString> strings;
    };
    std::mutex m_arrayHolderMutex;
    std::vector<PerThreadValues<ArrayHolder>> m_arrayHolders;
    ArrayHolder& HolderFor(int output);
    bool OutputIs(int output, int type) const;
    // Whether the point lies in the View input's area (0 <= x < width, ...).
    bool IsInsideView(int pin, const Gdiplus::PointF& point);
    bool CallViewMethod(uint32_t bit, const char* name, std::vector<RubyValueRecord> arguments,
                        RubyValueRecord* result = nullptr);

    std::atomic<uint32_t> m_viewMethods{0};
    // Under m_textMutex, with the names no paint has measured since they
    // changed.
    std::map<CString, CString> m_watches;
    std::set<CString> m_changedWatches;
    bool m_watchesCleared = false;
    CString m_captionCopy;        // under m_textMutex
    CString m_moduleCaptionCopy;  // under m_textMutex
    MousePositionInfo m_mouseInfo;
    bool m_mouseInside = false;
    bool m_dragOverActive = false;

    // GUI thread.
    int32_t m_guiItemId = 0;
    // The symbol (InstRubyEditSymbol.cpp).
    struct MeasuredWatch {
        CString value;
        float nameWidth = 0.0f;
        float nameHeight = 0.0f;
        float valueHeight = 0.0f;
        float height = 0.0f;  // the step to the next entry
    };
    struct PanelTexts;
    void LoadViewEditor();
    void UpdateWatchLayout(Gdiplus::Graphics& graphics, float zoom);
    void DrawPanel(Gdiplus::Graphics& graphics, float x, float y, float zoom, Gdiplus::ARGB body);
    float DrawWatches(Gdiplus::Graphics& graphics, const Gdiplus::RectF& box, float top, float zoom,
                      const Gdiplus::RectF& clip);
    void DrawOnOffTab(Gdiplus::Graphics& graphics, float x, float y, float zoom, Gdiplus::ARGB body);
    void DrawMenuButton(Gdiplus::Graphics& graphics, float x, float y, float zoom, Gdiplus::ARGB body);
    void DrawPinHandles(Gdiplus::Graphics& graphics, float x, float y, float zoom, Gdiplus::ARGB body);
    void StartDrag(bool& flag);
    void EndDrag();
    void OnLeftDown(const Gdiplus::PointF& point, float zoom);
    void DragPins(const Gdiplus::PointF& point);
    void OnMovePressed(const Gdiplus::PointF& point);
    void OnDoubleClick(const Gdiplus::PointF& point);
    void RedrawSymbol();
    CRubyParser m_parser{this};
    CMultiLineEditor m_viewEditor{this};
    CMultiLineEditor m_liveEditor{this};
    struct ButtonSlide {
        uintptr_t timer = 0;
        uint64_t loopSerial = 0;
        uint32_t start = 0;
        bool opening = false;
        int frames = 0;
        float raised = 0.0f;
        // The corner of the symbol without the button, drawn once per slide.
        std::unique_ptr<Gdiplus::Bitmap> corner;
    };
    void StartButtonSlide(bool opening);
    void NextButtonSlideFrame();
    // Draws the frame for the present time; false once the slide is over.
    bool DrawButtonSlideFrame();
    void EndButtonSlide();
    ButtonSlide m_buttonSlide;
    void RunEditedCode();
    bool m_rerunPending = false;
    uint64_t m_editedCodeRuns = 0;
    // Expires with the component: a re-run posted for it checks it.
    std::shared_ptr<int> m_rerunAlive = std::make_shared<int>(0);
    bool m_editorErrorFrame = false;
    bool m_viewEditorReady = false;
    bool m_decorations = true;
    float m_panelScroll = 0.0f;
    float m_panelTextHeight = 0.0f;
    bool m_dragDivider = false;
    bool m_dragInputs = false;
    bool m_dragOutputs = false;
    bool m_dragScroll = false;
    float m_dragOrigin = 0.0f;
    float m_dragRemainder = 0.0f;
    int32_t m_cursorId = 0;
    std::map<CString, MeasuredWatch> m_watchLayout;
    float m_watchLayoutZoom = 0.0f;
    float m_watchLayoutHeight = 0.0f;
    uint64_t m_measuredWatches = 0;
    CString m_dropListItems;
    bool m_dropListOpen = false;
    // The menu being answered is the snippet menu, not a script's drop list.
    bool m_snippetMenuOpen = false;
    SnippetTree m_snippets;
    void InsertSnippet(const CString& snippet);
    void OpenSnippetFolder();
    POINT GetSnippetMenuPoint() const;
    std::unique_ptr<CQVGuiEditRuby> m_editBox;
    mutable std::mutex m_viewAreaMutex;
    std::map<int, Gdiplus::RectF> m_viewAreas;
};

// Defines RubyEdit, RubyEditConnector and the helpers (Ruby thread, once).
void SetupRubyEditClasses();
// Joins RegisterAllCreators.
void RegisterRubyCreators();
