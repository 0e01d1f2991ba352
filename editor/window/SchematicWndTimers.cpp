// The authoring timers of the schematic window: the stream-crash check and
// the chain that shows proposed links blinking and then makes them; the
// keyboard focus and the active window; and the pre-translation of system
// keys.
#include <algorithm>

#include "asm/listing/StreamCrashRecord.h"
#include "editor/SchematicWnd.h"
#include "editor/toolbox/ToolboxWnd.h"
#include "editor/undo/SchematicActions.h"
#include "base/RunMode.h"
#include "engine/Synth.h"
#include "engine/AudioDevices.h"
#include "engine/EngineServices.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"

namespace {

constexpr uint32_t kCrashCheckPeriod = 100;
constexpr uint32_t kBlinkPeriod = 50;
constexpr uint32_t kFirstBlinkPeriod = 100;
constexpr int kBlinksBeforeCommit = 5;
constexpr unsigned kVirtualKeyF10 = 0x79;
constexpr unsigned kVirtualKeyAlt = 0x12;
// Key data bit 30 (here in the flags): the key was already down.
constexpr unsigned kWasDownFlag = 1u << 14;

// The window that last got the keyboard focus; the GUI thread's alone.
CSchematicWnd* g_activeWindow = nullptr;

}  // namespace

CSchematicWnd* CSchematicWnd::GetActiveSchematicWnd() { return g_activeWindow; }

void CSchematicWnd::ForgetActiveWindow() {
    if (g_activeWindow == this)
        g_activeWindow = nullptr;
}

void CSchematicWnd::OnSetFocus(NativeWindowId previous) {
    const int mode = RunMode.load();
    if (mode >= 2 && m_previousFocus == 0)
        m_previousFocus = previous;
    CSynth* engine = GetEngine();
    if (m_previousFocus != 0 && engine != nullptr && mode == 2) {
        // In the plug-in the host keeps the keyboard.
        MarkBackBufferStale();
        m_window.Backend().SetInputFocus(m_previousFocus);
    }
    if (g_activeWindow != this) {
        if (mode == 0) {
            if (g_activeWindow != nullptr)
                g_activeWindow->KillWindowTimer(g_activeWindow->m_crashCheckTimerId);
            StartCrashCheck();
        }
        StartRedrawTimer();
        if (m_toolbox != nullptr) {
            std::vector<CInstHandle> handles;
            if (EngineServices* services = engine != nullptr ? engine->GetServices() : nullptr;
                services != nullptr && services->m_toolboxFilterActive)
                handles.assign(services->m_toolboxFilter.begin(), services->m_toolboxFilter.end());
            m_toolbox->ShowSelection(handles);
            m_toolbox->OnSchematicSelectionChanged();
        }
        g_activeWindow = this;
    }
    // The same focus arriving again does the rest once. A window the system
    // did not name never counts as the same one.
    if (mode == 0) {
        if (previous != 0 && previous == m_focusOrigin)
            return;
        m_focusOrigin = previous;
    } else {
        if (previous != 0 && previous == m_previousFocus && mode != 1)
            return;
        m_previousFocus = previous;
    }
    if (mode != 3 && mode != 4 && engine != nullptr && engine->m_beingDestroyed == 0) {
        SetAudioDeviceOwner(engine);
    }
    if (m_toolbox != nullptr)
        m_toolbox->RepaintList();
}

void CSchematicWnd::TakeFocusForPress() {
    WindowBackend& backend = m_window.Backend();
    const NativeWindowId self = GetSafeHwnd();
    const NativeWindowId focus = backend.FocusWindow();
    if (self == 0 || focus == self)
        return;
    m_forcePaint = 1;
    CSynth* engine = GetEngine();
    const EngineServices* services = engine != nullptr ? engine->GetServices() : nullptr;
    if (services != nullptr && services->m_exportInProgress != 0)
        return;
    // The plug-in's host keeps the keyboard: the focus would come straight
    // back, so it stays put and only the back buffer is rebuilt, as the
    // hand-back does. A late focus event of the window system could
    // otherwise take it from a control the press opens.
    if (RunMode.load() == 2 && engine != nullptr) {
        MarkBackBufferStale();
        return;
    }
    backend.SetInputFocus(self);
}

uintptr_t CSchematicWnd::StartWindowTimer(uintptr_t id, uint32_t period) {
    RunLoop& loop = GuiRunLoop();
    return loop.Invoke([this, &loop, id, period] {
        return loop.SetTimer(0, period, [this, id](uintptr_t, uint32_t) { OnTimer(id); });
    });
}

void CSchematicWnd::KillWindowTimer(uintptr_t& timer) {
    if (timer == 0)
        return;
    if (RunLoop* loop = FindGuiRunLoop()) {
        const uintptr_t id = timer;
        loop->Invoke([loop, id] { loop->KillTimer(id); });
    }
    timer = 0;
}

void CSchematicWnd::StartCrashCheck() {
    if (RunMode.load() == 0 && m_crashCheckTimerId == 0)
        m_crashCheckTimerId = StartWindowTimer(kCrashCheckTimer, kCrashCheckPeriod);
}

void CSchematicWnd::OnCrashCheck() {
    KillWindowTimer(m_crashCheckTimerId);
    CSynth* engine = GetEngine();
    if (engine != nullptr && GetStreamCrashRecord().faultAddress.load() != 0)
        engine->CheckStreamCrash();
    m_crashCheckTimerId = StartWindowTimer(kCrashCheckTimer, kCrashCheckPeriod);
}

void CSchematicWnd::StartProposalTimer(uintptr_t id, uint32_t period) {
    KillWindowTimer(m_proposalTimerId);
    m_proposalTimerId = StartWindowTimer(id, period);
}

void CSchematicWnd::ShowLinkProposals(const std::vector<LinkProposal>& proposals) {
    m_shownProposals = proposals;
    m_blinkCount = 2;
    StartProposalTimer(kBlinkTimer, kBlinkPeriod);
}

void CSchematicWnd::OnProposalTimer(uintptr_t id) {
    KillWindowTimer(m_proposalTimerId);
    if (id == kBlinkTimer) {
        ++m_blinkCount;
        if (!m_shownProposals.empty())
            RepaintProposals();
        StartProposalTimer(m_blinkCount < kBlinksBeforeCommit ? kBlinkTimer : kCommitTimer, kBlinkPeriod);
    } else if (id == kCommitTimer) {
        CommitProposals();
    } else {
        StartProposalTimer(kBlinkTimer, kFirstBlinkPeriod);
    }
}

void CSchematicWnd::CommitProposals() {
    for (const LinkProposal& proposal : m_shownProposals)
        if (std::find(m_committedProposals.begin(), m_committedProposals.end(), proposal) ==
            m_committedProposals.end())
            m_committedProposals.push_back(proposal);
    m_shownProposals.clear();
    const std::vector<LinkProposal> committed = std::move(m_committedProposals);
    m_committedProposals.clear();
    bool joined = false;
    for (const LinkProposal& proposal : committed) {
        auto* link = new CActionCreateNewLink(&m_modifier, proposal.source, proposal.sourcePin, proposal.target,
                                              proposal.targetPin, joined);
        joined = true;
        if (m_dragMode == 2) {
            // While moving, links are made now and recorded after the move.
            link->Do();
            m_gesture.doneLinks.push_back(link);
            m_gesture.doneProposals.push_back(proposal);
        } else {
            PerformAction(link);
        }
    }
    if (!committed.empty())
        Repaint();
}

bool CSchematicWnd::PreTranslateMessage(const WindowMessage& message) {
    if (message.message != WM_SYSKEYDOWN && message.message != WM_SYSKEYUP)
        return false;
    const bool down = message.message == WM_SYSKEYDOWN;
    if (message.key == kVirtualKeyF10) {
        WindowMessage key = message;
        key.message = down ? WM_KEYDOWN : WM_KEYUP;
        OnMessage(key);
        return true;
    }
    if (message.key != kVirtualKeyAlt || !m_schematicEditing)
        return false;
    // Alt changes what the pointer would do: the pointer is evaluated again.
    if (!down || (message.flags & kWasDownFlag) == 0)
        ProcessMouseMove(m_pointX, m_pointY, 0, false);
    return true;
}
