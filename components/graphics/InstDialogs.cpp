#include "components/graphics/InstDialogs.h"

#include "base/Folders.h"
#include "base/MessageBoxes.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "engine/Synth.h"
#include "platform/win/MessageBoxWindow.h"
#include "platform/win/RunLoop.h"

unsigned MessageBoxFlagsOf(int32_t iconCode, int32_t buttonCode) {
    unsigned flags = buttonCode == 1 ? MB_OKCANCEL : buttonCode == 2 ? MB_YESNO
                                                                     : MB_OK;
    switch (iconCode) {
        case 1:
            flags |= MB_ICONINFORMATION;
            break;
        case 2:
            flags |= MB_ICONQUESTION;
            break;
        case 3:
            flags |= MB_ICONWARNING;
            break;
        case 4:
            flags |= MB_ICONERROR;
            break;
        default:
            break;
    }
    return flags;
}

CInstMsgBox::CInstMsgBox(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInst(id, engine, parent, x, y) {}

CInstMsgBox::~CInstMsgBox() {
    m_alive->store(false);
    // A box still open for this component ends first, cancelled: nothing
    // waits on an answer for a component that is gone.
    if (m_openBox >= 0)
        EndOpenMessageBoxes(static_cast<size_t>(m_openBox));
}

void CInstMsgBox::L2R_TriggerId(uint32_t id, int pin) {
    if (pin != 0 || GetSynth() == nullptr)
        return;
    const CString text = m_inputs[1]->GetString(id);
    CString caption = m_inputs[2]->GetString(id);
    if (caption.IsEmpty() && m_inputs[2]->GetLinkCount() == 0)
        caption = GetProductName();
    const unsigned flags = MessageBoxFlagsOf(m_inputs[3]->GetInt(id), m_inputs[4]->GetInt(id));
    RunLoop* loop = FindGuiRunLoop();
    // A box is modal on the GUI thread only: a trigger from another thread
    // (MIDI, audio, the timer thread) or under a lock the GUI or audio path
    // waits for posts the box and returns at once; output 1 fires on the GUI
    // thread when the box ends.
    if (loop != nullptr && (!loop->IsGuiThread() || !MayShowModalHere())) {
        std::shared_ptr<std::atomic<bool>> alive = m_alive;
        loop->Post([this, alive, id, text, caption, flags] {
            if (alive->load())
                Show(id, text, caption, flags);
        });
        return;
    }
    Show(id, text, caption, flags);
}

void CInstMsgBox::Show(uint32_t id, const CString& text, const CString& caption, unsigned flags) {
    CSynth* engine = GetSynth();
    if (engine == nullptr || engine->m_tearingDown != 0)
        return;
    // Without a window (a plug-in's closed editor) nothing is shown and the
    // last answer stays.
    if (engine->m_schematicWindow != nullptr) {
        const std::shared_ptr<std::atomic<bool>> alive = m_alive;
        m_openBox = static_cast<int>(OpenMessageBoxes().size());
        const int answer = ShowAppMessageBox(text, caption, flags);
        // The component may have gone while the box was open.
        if (!alive->load())
            return;
        m_openBox = -1;
        m_result.store(answer);
    }
    m_outputs[0]->SendTrigger(id);
}

bool CInstMsgBox::R2L_GetBoolean(uint32_t, int) {
    const int result = m_result.load();
    return result == IDOK || result == IDYES;
}

bool CInstMsgBox::TriggerOnLink(int) { return false; }
