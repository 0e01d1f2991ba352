// CSynth: the engine that owns one schematic while it runs.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "engine/AboutToClose.h"
#include "engine/CpuLoadMeter.h"
#include "engine/EngineListeners.h"
#include "engine/EngineServices.h"
#include "engine/ListenerWalkList.h"
#include "base/LockOrder.h"
#include "drawing/SchematicImageList.h"
#include "engine/MidiMessage.h"
#include "engine/PlaybackInfo.h"
#include "base/Preferences.h"
#include "engine/StreamInterfaces.h"
#include "base/StreamLock.h"
#include "engine/TimedEventScheduler.h"
#include "platform/midi/MidiDevices.h"
#include "platform/gdiplus/GdiplusFwd.h"
#include "platform/mfc/Array.h"
#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"
#include "platform/mfc/Sync.h"
#include "platform/win/Types.h"

class CInst;
class CInstCustom;
class CInstModuleGui;
class CInstStreamAsioIn;
class CInstStreamAsioOut;
class CInstStreamDirectSoundIn;
class CInstStreamDirectSoundOut;
class CInstStreamFruityIn;
class CInstWirelessOut;
class CSchematicWnd;
class ISchematicControlParent;
class CTimedEventBase;
class ProgressCounter;

struct SchematicStats;

// One entry of the engine's MIDI device tables.
// The device thread reads the listener while the GUI thread attaches and
// detaches.
template <typename Listener>
struct MidiDeviceSlot {
    CString name;
    std::atomic<Listener*> listener{nullptr};
    uint8_t usable = 0;
    // Calls to the listener under way on a device thread (under the
    // engine's delivery lock).
    int inFlight = 0;

    void Set(const CString& entryName, bool entryUsable) {
        name = entryName;
        listener = nullptr;
        usable = entryUsable ? 1 : 0;
    }
};

// Set while a MIDI message from the host or a device is handed to the
// schematic; components that redraw or send MIDI test it.
extern std::atomic<uint8_t> MidiDeliveryFlag;

// The "Navigator Updates" preference as the calling thread sees it: MIDI
// device threads hold it at 2 (no refresh) without writing the preference.
int EffectiveNavigatorUpdates();

// The one way to take an engine's GUI lock (its redraw or drawing lock).
// The GUI thread only tries it (Try): a thread holding it may be waiting for
// the GUI thread. Loads, teardowns and tickers leaving off the GUI thread wait
// for it (Wait). Debug and sanitizer builds stop a try off the GUI thread and
// any take while the thread holds the change or the stream lock.
class GuiLockGuard {
public:
    enum Mode { Wait,
                Try };
    // A null engine holds nothing and owns nothing.
    GuiLockGuard(CSynth* engine, Mode mode);
    ~GuiLockGuard();
    GuiLockGuard(const GuiLockGuard&) = delete;
    GuiLockGuard& operator=(const GuiLockGuard&) = delete;

    bool OwnsLock() const { return m_owns; }

private:
    CSynth* m_engine;
    bool m_owns = false;
};

class CSynth : public CObject, public IMIDIInReceiver {
public:
    using HostCallback = intptr_t (*)(void* context, int code, intptr_t argument);

    static constexpr int kMidiTableSize = 101;
    static constexpr int32_t kDefaultSampleRate = 44100;
    static constexpr uint32_t kGuiDrainPeriod = 10;
    static constexpr uint32_t kStreamCrashCheckPeriod = 100;
    static constexpr int32_t kFirstStreamOffset = 12528;
    static constexpr int kPrepareClosePasses = 100;
    static constexpr size_t kPrepareCloseMessages = 10;
    static constexpr int kHostInputPrimitiveId = 207;
    static constexpr int kHostOutputPrimitiveId = 332;
    static constexpr int kHostMidiInputPrimitiveId = 6;
    static constexpr int kHostMidiOutputPrimitiveId = 331;
    static constexpr int kMidiInputSelectorPrimitiveId = 144;

    // On the GUI thread (the VST shell invokes it there; tests run in manual mode).
    CSynth();
    ~CSynth() override;
    CSynth(const CSynth&) = delete;
    CSynth& operator=(const CSynth&) = delete;

    EngineServices* GetServices() const { return m_services.get(); }
    TimedEventScheduler* GetScheduler() const { return m_scheduler.get(); }
    CInstCustom* GetTopModule() const { return m_topModule.get(); }
    CInstCustom* GetRootModule() const { return m_rootModule; }

    float GetSampleRate() const { return static_cast<float>(m_sampleRate); }
    // Tells the sample-rate listeners, whatever the result; false when nothing changed.
    bool SetSampleRate(int32_t rate, bool force);
    PlaybackInfo& GetPlaybackInfo() { return m_playbackInfo; }
    CpuLoadMeter& GetCpuLoadMeter() { return m_cpuLoad; }
    // The playback record's names, kept for the stream components.
    void AdvanceStreamClock(double step) { m_playbackInfo.AdvanceStreamClock(step); }
    void NotifyPlaybackInfoListeners() { m_playbackInfo.NotifyListeners(); }
    // Whether the plug-in asks the host for its time information before a
    // block: while something reads it (playback listeners, playing
    // components, a stream program that reads the clock). Without a lock;
    // what the last block saw under the stream lock, or a listener since.
    bool WantsTimeInfo() const {
        return m_timeInfoWanted.load(std::memory_order_relaxed) || m_playbackInfo.HasListeners();
    }
    // Set by the active output when it generates its program.
    void SetStreamReadsClock(bool reads) { m_streamReadsClock.store(reads, std::memory_order_relaxed); }
    double GetBeatsPerSample() const { return m_beatsPerSample; }
    void SetBeatsPerSample(double value) { m_beatsPerSample = value; }
    // The plug-in's editor window opened or closed (GUI thread): a change
    // fires output 0 of every editor-open component, all with one fresh id.
    void SetEditorOpen(bool open);
    void AddEditorOpenComponent(CInst* component);
    void RemoveEditorOpenComponent(CInst* component);

    // On the GUI thread, while the stream-crash record holds a fault: builds the
    // stream fault report once, with the listing of the code around the fault.
    void CheckStreamCrash();
    // Empty until a fault in generated stream code was reported.
    const CString& GetStreamFaultReport() const { return m_deviceError; }

    // Timed events; the queue takes each event over.
    double GetCurrentTime();
    void QueueTimedEvent(CTimedEventBase* event);
    void QueueGuiEvent(CTimedEventBase* event);
    void RemoveEventsFor(CInst* component, bool force);
    void RemoveTimedEventsFor(CInst* component);

    // Joining the host to the schematic: one pin of the root module each.
    void AddHostAudioInput(int pin);
    void AddHostAudioOutput(int pin);
    void AddHostMidiInput(int pin);
    void AddHostMidiOutput(int pin);
    // Called by the host components themselves.
    void SetVstInput(IHostAudioInput* component);
    void SetVstOutput(IHostAudioOutput* component);
    void ClearVstInput(IHostAudioInput* component);
    void ClearVstOutput(IHostAudioOutput* component);
    void SetMidiVstInput(IHostMidiInput* component) { m_midiVstInput = component; }
    void ClearMidiVstInput(IHostMidiInput* component);
    void ClearMidiVstOutput(IHostMidiOutput* component);
    bool HasHostMidiInput() const { return m_midiVstInput != nullptr; }
    bool HasHostMidiOutput() const { return m_midiVstOutput != nullptr; }
    int GetHostOutputChannelCount() const;
    void SetHostInputChannels(int32_t channels);

    // A span [first, first + count) of a host block, on the audio thread.
    void Process(float** inputs, float** outputs, int32_t first, int32_t count, bool replace);
    // Process for a replacing span that is not a quiet block.
    void ProcessLoud(float** inputs, float** outputs, int32_t first, int32_t count, bool replace);
    // A replacing span as a quiet block (below), in one call: by the plan
    // kept from the last quiet block while the stream lock's hold count shows
    // that nothing else held the lock since and the checks that no hold
    // covers pass (nothing muted, no buffered input or end point, nothing
    // due before the block's end, no fault on record in the authoring mode,
    // the clock unread while the transport plays, the output's channels, no
    // counter wrap); otherwise by ProcessQuietPiece, which makes the plan
    // anew. False, with nothing rendered, when the span is not quiet.
    // Inline (engine/QuietBlock.h) for the plug-in's block.
    inline bool ProcessQuietBlock(float** inputs, float** outputs, int32_t first, int32_t count);
    // The smallest block limit of the buffered inputs (unlimited without any).
    int32_t BufferedInputBlockLimit();
    // One piece no longer than that limit.
    void ProcessPiece(float** inputs, float** outputs, int32_t first, int32_t count, bool replace);
    // ProcessPiece in one step for a replacing piece that needs nothing but
    // the host output's span call: no timed event due inside it, nothing
    // muted, no buffered input or end point to tell. Under the stream lock
    // (ProcessQuietBlock's hold): everything checked afresh, so that a change
    // between blocks sends the next block down ProcessPiece (false, with
    // nothing rendered, then); the plan for the next quiet block is made
    // after a quiet piece and dropped otherwise.
    bool ProcessQuietPiece(float** inputs, float** outputs, int32_t first, int32_t count);
    // The quiet block's plan, read and written under the stream lock.
    QuietBlockPlan m_quietPlan;
    // The hosted side's render call: CSynth::Process's road through the
    // hosted-mode output in pieces of at most its buffer length, each piece
    // copied out of its buffers. Silence without a ready program.
    void ProcessHosted(float* left, float* right, int32_t frames);
    // The hosted-mode output, set and cleared under the global stream lock.
    void SetHostedOutput(IHostedAudioOutput* output);
    void ClearHostedOutput(IHostedAudioOutput* output);
    // Runs the stream code for a run of frames through the active output;
    // nothing without one.
    virtual void RenderOutput(float** outputs, int32_t first, int32_t count, bool replace);
    // How many of `frames` frames before a timed event one RenderOutput may
    // take, so that the sample counter wraps where one call per frame would
    // wrap it: at least 1.
    int32_t FramesBeforeCounterWrap(int32_t frames);
    // Tells every sound process how many frames a block had.
    void NotifySoundProcesses(int32_t frames);

    // Active output: the host output, else the hosted output.
    IAudioOutputProcessing* GetActiveOutputProcessing();
    CInst* GetActiveOutput();
    int32_t GetOutputBlockCount();
    void RelinkActiveOutput(uint32_t triggerId);

    // MIDI in and out.
    void ReceiveHostMidi(const MidiMessage& message);
    void OnMidiIn(int32_t deviceIndex, const MidiDeviceMessage& message) override;
    bool ResetAudio();
    void AllowAudioReset();
    void SendMidiToHost(const MidiMessage& message);
    bool SendMidiOut(int32_t index, const MidiMessage& message);

    // MIDI device tables.
    void GetMidiInDeviceNames(CStringArray& names) const;
    void GetMidiOutDeviceNames(CStringArray& names) const;
    bool AttachMidiInput(int32_t index, IMidiInputListener* listener);
    bool IsMidiInputFree(int32_t index) const;
    bool DetachMidiInput(int32_t index, IMidiInputListener* listener);
    bool RemoveMidiInputListener(IMidiInputListener* listener);
    bool AttachMidiOutput(int32_t index, IMidiOutputListener* listener);
    bool IsMidiOutputFree(int32_t index) const;
    bool DetachMidiOutput(int32_t index, IMidiOutputListener* listener);
    bool RemoveMidiOutputListener(IMidiOutputListener* listener);
    void ReattachMidiDevices();
    // Reads the device tables for the current run mode (the constructor
    // does; entry 0 depends on the run mode).
    void BuildMidiTables();
    bool HasKeyboardListener() const;
    // The editor offers the computer keyboard to the schematic.
    void OfferKeyboard(intptr_t argument);

    // The computer keyboard.
    void KeyDown(int virtualKey, int repeat, int flags);
    void KeyUp(int virtualKey, int repeat, int flags);

    // Change bracket and stream regeneration.
    void BeginChange(bool willChange, bool pauseAudio, bool resetListeners);
    void EndChange(bool changed, bool redraw, bool fullRebuild);
    void RegenerateStreams(bool resetListeners);
    void ResetStreamListeners();
    void RecompileAllStreams();
    void Rebuild(bool recompile, bool relinkWireless, bool resetComponents);
    void RelinkWireless();
    void RelinkWirelessOutputs();
    void RelinkPolyEndPoints(uint32_t triggerId);
    void LayoutPolyEndPoints(uint32_t triggerId, int32_t firstOffset);
    void NotifyPolyStartPoints(uint32_t triggerId);
    // The output's sample counter went back by `amount`; under the stream lock.
    void RebasePolySamplePositions(int32_t amount);
    void GenerateEndPointCode(uint32_t passId, int32_t* offset, int32_t stage, IStreamCodeWriter& code);
    void LayoutEndPoints(uint32_t triggerId, int32_t* offset);
    void InitEndPoints(uint32_t triggerId, CSoundProcess* process);
    void RefreshPresetManagers();
    int GetChangeDepth() const { return m_changeDepth; }

    // Stops the components' timers and threads while the graph is intact.
    void PrepareClose();
    // On the GUI thread, holding the GUI lock: runs the redraws queued since
    // the last call.
    void FlushRedraws();
    bool IsSchematicRedrawQueued() const { return m_schematicRedrawQueued.load(); }
    // The GUI drain: due GUI events, then the queued redraws under the GUI
    // lock. The window's 10 ms timer runs it while the window has one; the
    // engine's own timer otherwise, so that no tick drains an engine twice.
    void DrainGui();
    // Redraw requests. Any thread may ask; painting happens on the GUI thread
    // only, and a request made elsewhere, or under the change or stream lock,
    // is queued for the next drain.
    void RedrawSchematic(CInst* component, bool inViewCoordinates, const RECT* area, bool refreshNavigator,
                         bool forceNavigator);
    void RedrawComponentArea(CInst* component, bool redraw, bool refreshNavigator);
    // The schematic window's navigator (nothing without a window): every
    // module level, or the current one only. The redraws above refresh it
    // as the "Navigator Updates" preference says: every level at 0, the
    // current one at 1, none at 2 (forced: every level).
    void RefreshSchematicNavigator(bool currentLevelOnly);
    void RefreshNavigatorByPreference();
    // The module the editor shows: the one shown before leaves the view
    // first (its ports arrange its pins, CInstCustom::ArrangePorts); a
    // visible window then takes the keyboard focus. Answers the module shown
    // before.
    CInstCustom* SetViewedModule(CInstCustom* module);
    // Pixels per grid unit of the module the editor shows (8 without one):
    // controls opened over a panel or a view window scale their fonts by it
    // and by their window area's scale factor.
    float GetViewedZoom() const;
    void CaptureMouse();
    void ReleaseMouseCapture();

    // The plug-in object's notification routine, or the hosting side's in the
    // hosted authoring run modes, by the run-mode rules of each code.
    intptr_t NotifyHost(int code, intptr_t argument = 0);

    void NotifyAfterLoad();
    void RunPendingInits();
    void NotifyMainSoundProcess();

    // Calls that components make on their engine.
    void AddRedrawArea(CInst* view, const Gdiplus::RectF& area, bool merge);
    // The schematic window as panels hand it to native controls; null without one.
    ISchematicControlParent* GetSchematicControlParent() const;
    // A component's symbol changed: the schematic is redrawn, or queued for the
    // GUI drain where it may not be drawn at once.
    void RequestSymbolRedraw(CInst* component);
    // A component was unplugged or is being destroyed: it leaves the redraw
    // requests, the mouse-up waiters (and the capture), the goal list and the
    // goal-progress reference. ~CInst calls it unless the engine tears down.
    void UnregisterComponent(CInst* component);
    void OnFrontPanelResized(CInstModuleGui* panel);
    ISoundProcess* GetActiveSoundProcess();
    // Whether audio can run: always in the exported run modes (1 and 2), and
    // whenever a hosted-mode output exists.
    bool IsAudioActive() const;

    // The mouse: a component that starts a drag holds the capture and waits
    // for the button to go up; the schematic window then releases every
    // waiter, in order, through its first input (R2L_ReleaseMouse, a fresh id
    // of that component). Waiters that leave meanwhile are skipped.
    void AddMouseUpWaiter(CInst* component);
    // A waiter that ends its own capture leaves the list (and the capture).
    void RemoveMouseUpWaiter(CInst* component);
    void ReleaseMouseWaiters();

    // Module sync ids (modules sharing one are synchronised copies): 1, 2, 3
    // ... up to 32766, then the lowest free one from the last one on; 0 when
    // every id is taken.
    short AllocateModuleId();
    // False for id < 1, for a component that is no module and for except;
    // else whether the module or any module below it has the id.
    bool IsModuleIdUsed(short id, CInst* module, const CInst* except);
    void ClearModuleSyncIds();

    // The base folder of relative file names: the plug-in's folder in run
    // modes 1 and 2; else the schematic file's folder, or the install folder
    // while the schematic is unsaved.
    CString GetDocumentFolder();
    // The file the schematic came from; in the plug-in, the plug-in file.
    CString GetSchematicPath() const;

    // The counters the flags ask for, from the top module down; the wireless
    // count leaves out the inputs made for property panels.
    SchematicStats& GetSchematicStats(SchematicStats& stats, bool modules, bool primitives, bool links,
                                      bool wireless, bool synchronised);

    // Teaching goals and the goal-progress component, which recounts after
    // every change unless the schematic is loading (services m_suspended).
    void AddTeachingGoal(ITeachingGoal* goal);
    void RemoveTeachingGoal(ITeachingGoal* goal);
    void SetGoalProgress(IGoalProgress* component);
    // Only when the component is the registered one.
    void ClearGoalProgress(IGoalProgress* component);
    void UpdateGoalProgress();
    int32_t CountReachedGoals() const;
    void ClearReachedGoals();
    // One text per goal in list order: its label ("Goal%d" by position when
    // empty), for a reached goal followed by ", Completed in HH:MM:SS".
    std::vector<CString> GetGoalTexts() const;

    // Export settings remembered per module, as copies owned here; a module
    // forgets its own when it is destroyed.
    ExeExportSettings* FindAppExportSettings(const CInstCustom* module);
    void SetAppExportSettings(const CInstCustom* module, const ExeExportSettings& settings);
    void ForgetAppExportSettings(const CInstCustom* module);
    VstExportSettingsPair* FindPluginExportSettings(const CInstCustom* module);
    void SetPluginExportSettings(const CInstCustom* module, const VstExportSettingsPair& settings);
    void ForgetPluginExportSettings(const CInstCustom* module);

    // Registries. They never own or delete their members. Add appends unless
    // present; remove takes out the first equal entry.
    void AddBufferedInput(IBufferedInput* input);
    void RemoveBufferedInput(IBufferedInput* input);
    PreCompileList::iterator AddPreCompileListener(IPreCompileListener* listener);
    void RemovePreCompileListener(IPreCompileListener* listener);
    IAboutToCloseListener* AddAboutToCloseListener(IAboutToCloseListener* listener);
    void RemoveAboutToCloseListener(IAboutToCloseListener* listener);
    void AddAfterLoadListener(IAfterLoadListener* listener);
    void RemoveAfterLoadListener(IAfterLoadListener* listener);
    IAudioDeviceListener* AddAudioDeviceListener(IAudioDeviceListener* listener);
    void RemoveAudioDeviceListener(IAudioDeviceListener* listener);
    void AddSampleRateListener(ISampleRateListener* listener);
    void RemoveSampleRateListener(ISampleRateListener* listener);
    void AddMainSoundProcessListener(IMainSoundProcessListener* listener);
    void RemoveMainSoundProcessListener(IMainSoundProcessListener* listener);
    IStreamEndPoint* AddStreamEndPoint(IStreamEndPoint* endPoint);
    void RemoveStreamEndPoint(IStreamEndPoint* endPoint);
    IPolyStreamStartPoint* AddPolyStartPoint(IPolyStreamStartPoint* startPoint);
    void RemovePolyStartPoint(IPolyStreamStartPoint* startPoint);
    bool HasPolyStartPoint(IPolyStreamStartPoint* startPoint) const;
    void AddPolyEndPoint(IPolyStreamEndPoint* endPoint);
    void RemovePolyEndPoint(IPolyStreamEndPoint* endPoint);
    void AddMidiInputComponent(IMidiInputListener* listener);
    void RemoveMidiInputComponent(IMidiInputListener* listener);
    void AddMidiOutputComponent(IMidiOutputListener* listener);
    void RemoveMidiOutputComponent(IMidiOutputListener* listener);
    // Duplicates allowed; null refused. Remove takes out every equal entry.
    bool AddPresetManager(IPresetManager* manager);
    bool RemovePresetManager(IPresetManager* manager);
    // Under the global stream lock.
    void AddSoundProcess(ISoundProcess* process);
    void RemoveSoundProcess(ISoundProcess* process);
    void AddKeyDownListener(CInst* component);
    void RemoveKeyDownListener(CInst* component);
    void AddKeyUpListener(CInst* component);
    void RemoveKeyUpListener(CInst* component);

    // The engine locks, all recursive: GUI (redraw, painting, ticks), change
    // bracket, and combined input values (a leaf). The order is in
    // docs/threads.md and base/LockOrder.h.
    EngineMutex m_guiLock{LockRank::Gui};
    EngineMutex m_changeLock{LockRank::Change};
    EngineMutex m_valueLock{LockRank::Value};
    // Guards the two lists the audio thread walks outside the stream lock.
    EngineMutex m_listenerWalkLock{LockRank::ListenerWalk};

    std::unique_ptr<CInstCustom> m_topModule;
    CInstCustom* m_viewedModule = nullptr;
    CInstCustom* m_rootModule = nullptr;
    // Pre-incremented by every fresh trigger id; taken on any thread.
    std::atomic<uint32_t> m_triggerId{0};
    std::set<CInst*> m_redrawWholeViews;
    std::unique_ptr<TimedEventScheduler> m_scheduler;
    std::unique_ptr<EngineServices> m_services;
    uint8_t m_loading = 0;
    uint8_t m_noRedraw = 0;
    // While set, components that ask for initialisation are put on m_initAfterLoad.
    uint8_t m_collectInitList = 0;
    uint8_t m_editorOpen = 1;
    // Read by the Ruby, audio and device threads while the destructor sets it.
    std::atomic<uint8_t> m_tearingDown{0};
    // Set while the editor's undo history is destroyed with its window.
    uint8_t m_beingDestroyed = 0;
    // Set while the editor deletes components that an edit had taken out.
    uint8_t m_deleting = 0;
    // Whether the schematic differs from what the editor opened.
    bool m_modified = false;
    void SetModified(bool modified) { m_modified = modified; }
    bool IsModified() const { return m_modified; }
    std::vector<CInst*> m_initAfterLoad;
    std::vector<CInst*> m_editorOpenComponents;
    std::vector<CInst*> m_mouseUpWaiters;
    HostCallback m_hostedCallback = nullptr;
    void* m_hostedContext = nullptr;
    double m_beatsPerSample = 0.0;
    std::list<IPresetManager*> m_presetManagers;
    std::vector<CInstWirelessOut*> m_wirelessOutputs;
    uint8_t m_audioSuspended = 0;
    std::vector<CInst*> m_keyUpComponents;
    std::vector<CInst*> m_keyDownComponents;
    int32_t m_sampleRate = kDefaultSampleRate;
    CInstStreamAsioIn* m_asioIn = nullptr;
    CInstStreamAsioOut* m_asioOut = nullptr;
    CInstStreamDirectSoundOut* m_dsOut = nullptr;
    CInstStreamDirectSoundIn* m_dsIn = nullptr;
    // The hosted input of one host; kept, never fed here.
    CInstStreamFruityIn* m_fpIn = nullptr;
    int32_t m_samplePosition = 0;
    std::array<uint8_t, 256> m_keyState{};
    CSchematicWnd* m_schematicWindow = nullptr;
    // The front panel or view window that delivered the latest mouse event.
    CInst* m_currentPanel = nullptr;
    // Module symbols show their panels through cached preview images; the
    // editor clears it while a drag repaints often.
    bool m_panelPreviews = true;
    // Set around editor drawing that wants modules without decorations or pins.
    bool m_plainDrawing = false;
    CInst* m_mouseCaptureInst = nullptr;
    uint8_t m_loadInProgress = 0;
    uint8_t m_rebuildSuspended = 0;
    int32_t m_initDepth = 0;
    int32_t m_quietChanges = 0;
    // Raised while an output sends one trigger over two or more links.
    int32_t m_fanOutDepth = 0;
    HostCallback m_hostCallback = nullptr;
    void* m_hostContext = nullptr;
    // The plug-in's vendor version from its header; stamps the preset chunks.
    int32_t m_vendorVersion = 0;
    CString m_schematicPath;
    ProgressCounter* m_progress = nullptr;
    IVoiceSource* m_fpVoices = nullptr;
    IHostedAudioOutput* m_fpOut = nullptr;
    CInst* m_fpExtra = nullptr;
    int16_t m_formatVersion;
    int16_t m_nextModuleId = 1;
    // Set once the counter reached 32767: from then on free ids are searched.
    uint8_t m_moduleIdsWrapped = 0;
    std::vector<ISoundProcess*> m_soundProcesses;
    uint8_t m_streamsGenerated = 0;
    // Set while the engine compiles its stream program.
    uint8_t m_inStreamPass = 0;
    IHostAudioInput* m_vstInput = nullptr;
    IHostAudioOutput* m_vstOutput = nullptr;

    ListenerWalkList<IBufferedInput> m_bufferedInputs{m_listenerWalkLock};
    PreCompileList m_preCompileListeners;
    std::list<ITeachingGoal*> m_teachingGoals;
    std::vector<IAboutToCloseListener*> m_aboutToClose;
    std::vector<IAfterLoadListener*> m_afterLoad;
    std::vector<IAudioDeviceListener*> m_audioDeviceListeners;
    std::vector<ISampleRateListener*> m_sampleRateListeners;
    std::vector<IMainSoundProcessListener*> m_mainSoundProcessListeners;
    ListenerWalkList<IStreamEndPoint> m_streamEndPoints{m_listenerWalkLock};
    std::vector<IPolyStreamStartPoint*> m_polyStartPoints;
    std::vector<IPolyStreamEndPoint*> m_polyEndPoints;
    std::vector<IMidiInputListener*> m_midiInputListeners;
    std::vector<IMidiOutputListener*> m_midiOutputListeners;

    IGoalProgress* m_goalProgress = nullptr;
    std::array<MidiDeviceSlot<IMidiInputListener>, kMidiTableSize> m_midiIn;
    // Detaching waits on this until no device call to the listener is under
    // way, so a component never hears from a device after it let go.
    std::mutex m_midiDeliveryLock;
    std::condition_variable m_midiDelivered;
    int32_t m_midiInCount = 0;
    std::array<MidiDeviceSlot<IMidiOutputListener>, kMidiTableSize> m_midiOut;
    int32_t m_midiOutCount = 0;
    IHostMidiInput* m_midiVstInput = nullptr;
    IHostMidiOutput* m_midiVstOutput = nullptr;
    CString m_deviceError;

    // False from the plug-in's header read until its construction ends.
    bool m_ready = true;
    uint8_t m_polyLayout = 0;
    uint8_t m_exportStrip = 0;
    // Set while property editors are built; inputs made meanwhile are not counted.
    uint8_t m_internalBuild = 0;
    // Set while an export writes the schematic and while the plug-in loads it.
    uint8_t m_exporting = 0;
    // The shared images of the schematic, by position.
    SchematicImageList m_imageList;
    // While set, components holding listed images store only the list
    // position; cleared while a copy must carry its pixels.
    uint8_t m_imagesByReference = 1;
    // The plug-in library this engine runs in.
    CString m_pluginPath;
    CpuLoadMeter m_cpuLoad;
    std::map<const CInstCustom*, ExeExportSettings> m_appExportSettings;
    std::map<const CInstCustom*, VstExportSettingsPair> m_pluginExportSettings;

private:
    enum class PendingChange { None,
                               Relink,
                               Regenerate };

    void StartGuiDrain();
    void StopGuiDrain();
    int MidiExtraEntries() const;
    void TellMidiInputComponents();
    void TellMidiOutputComponents();
    void WriteSilence(float** outputs, int32_t first, int32_t count) const;
    // What the next block's WantsTimeInfo answers, from what this one saw.
    void NoteTimeInfoWanted();
    void RunChange(PendingChange change);
    void RedrawAfterChange();
    // Whether painting may happen here and now: the GUI thread, no later lock held.
    bool CanPaintHere() const;
    void RepaintWholeWindow();
    // Paints a flushed redraw: the whole window for null, the whole component
    // for an empty area, else the area in the component's grid units.
    void PaintViewArea(CInst* component, const Gdiplus::RectF& area);
    CInst* CreateHostComponent(int primitiveId, int16_t x, int16_t y);
    void ReleaseMidiDevices();
    // Clears input entry index and waits for its calls under way.
    void ClearMidiInput(int32_t index);

    PlaybackInfo m_playbackInfo;
    CInst* m_vstOutputInst = nullptr;
    // Open brackets; only the outermost close releases the hold.
    int32_t m_changeDepth = 0;
    PendingChange m_pendingChange = PendingChange::None;
    uint8_t m_bracketPaused = 0;
    // A schematic redraw asked for where the GUI lock may not be taken.
    std::atomic<bool> m_schematicRedrawQueued{false};
    std::atomic<bool> m_timeInfoWanted{true};
    std::atomic<bool> m_streamReadsClock{false};
    // Output devices this engine opened, once per open.
    std::vector<int> m_openedMidiOutputs;

    // The waiters of a release in progress (innermost first), which
    // UnregisterComponent blanks.
    struct MouseWaiterRelease {
        std::vector<CInst*> waiters;
        MouseWaiterRelease* outer = nullptr;
    };
    MouseWaiterRelease* m_mouseWaiterRelease = nullptr;

    uintptr_t m_guiDrainTimer = 0;
    uintptr_t m_streamCrashTimer = 0;
    uint64_t m_guiDrainLoop = 0;
};
