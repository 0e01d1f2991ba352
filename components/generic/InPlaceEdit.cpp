/*
 * Connects two kinds of in-place edit field to the components that own them, passing on each text
 * change and reporting the end of an edit at most once per opening or per field.
 */
#include "components/generic/InPlaceEdit.h"

#include <string_view>

#include "components/generic/InstEditBase.h"
#include "components/graphics/InstGuiEdit.h"

CQVGuiEdit::CQVGuiEdit(CInstGuiEdit* owner, WindowBackend& backend) : CInPlaceEdit(backend), m_owner(owner) {
    SetChangeHandler([this] {
        if (m_owner != nullptr)
            m_owner->OnEditTextChanged();
    });
}

// The text is read before the base class ends the field. The mark is set before the owner is
// called, so an end arriving during that call is not reported again.
void CQVGuiEdit::EndEdit(bool byTab, bool byClickOutside) {
    const CString text{std::string_view(GetWindowText())};
    if (!m_reported && IsCreated()) {
        m_reported = true;
        if (m_owner != nullptr)
            m_owner->OnEditEnd(GetStartingText(), text, byTab);
    }
    CInPlaceEdit::EndEdit(byTab, byClickOutside);
}

// ---------------------------------------------------------------------------

CQVEdit::CQVEdit(CInstEditBase* owner, WindowBackend& backend) : CInPlaceEdit(backend), m_owner(owner) {
    SetChangeHandler([this] {
        if (m_owner != nullptr)
            m_owner->OnEditTextChanged();
    });
}

void CQVEdit::EndEdit(bool byTab, bool byClickOutside) {
    const bool report = !m_reported && IsCreated();
    m_reported = m_reported || report;
    if (!report) {
        CInPlaceEdit::EndEdit(byTab, byClickOutside);
        return;
    }
    // Both texts and the window handle are taken while the window still exists.
    const CString before = GetStartingText();
    const CString after{std::string_view(GetWindowText())};
    m_sender = Window().Handle();
    // The field goes first and hands the focus back: the editor may open the
    // next field at once (Tab) or pass the click on to what lies beneath.
    CInPlaceEdit::EndEdit(byTab, byClickOutside);
    if (m_owner != nullptr)
        m_owner->PostEditChange(before, after, byTab, byClickOutside);
    // The owner is tested again because handling the report may have led to ForgetOwner.
    if (m_owner != nullptr)
        m_owner->OnEditWindowEnded(this);
}
