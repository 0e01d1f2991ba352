#include "editor/window/LabelEdit.h"

#include "editor/SchematicWnd.h"

CLabelEdit::CLabelEdit(CSchematicWnd& owner, WindowBackend& backend) : CInPlaceEdit(backend), m_owner(owner) {}

void CLabelEdit::EndEdit(bool byTab, bool byClickOutside) {
    if (!IsCreated())
        return;
    const CString text{std::string_view(GetWindowText())};
    if (m_ended)
        return;
    m_ended = true;
    // The window goes first: the window may open the box again at once.
    CInPlaceEdit::EndEdit(byTab, byClickOutside);
    m_owner.OnLabelEditEnd(text, byTab, byClickOutside);
}
