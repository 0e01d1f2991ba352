/*
 * Fills the controls from the search kept by the editor, copies them back into it on each change,
 * and runs the search on the text view. Read runs before a button or OK acts, so the action uses
 * what the controls hold at that moment. View is asked again for each action, because the view may
 * be gone by then.
 */
#include "editor/FindReplaceDlg.h"

#include <string_view>

#include "platform/win/Diagnostics.h"

CFindReplaceDlg::CFindReplaceDlg(bool replace, TextEditView& view, std::weak_ptr<void> viewAlive, Search& search)
    : ControlDialog(replace ? kReplaceTemplateId : kFindTemplateId, replace ? "Replace" : "Find"),
      m_replace(replace),
      m_view(view),
      m_viewAlive(std::move(viewAlive)),
      m_search(search) {
    Add(kFindWhat, Kind::Edit, "Find what:");
    if (m_replace)
        Add(kReplaceWith, Kind::Edit, "Replace with:");
    Add(kWholeWord, Kind::Check, "Match whole word only");
    Add(kMatchCase, Kind::Check, "Match case");
    if (m_replace) {
        Add(kReplace, Kind::Button, "Replace");
        Add(kReplaceAll, Kind::Button, "Replace All");
    }
}

void CFindReplaceDlg::OnInitDialog() {
    // A selection within one line is what the user wants to find.
    std::string what = m_search.what;
    // The remembered text stays when the selection is empty, spans lines or the view is gone.
    if (const TextEditView* view = View()) {
        const size_t start = view->SelectionStart();
        const size_t end = view->SelectionEnd();
        if (start < end && view->LineOf(start) == view->LineOf(end))
            what = view->Text().substr(start, end - start);
    }
    SetText(kFindWhat, CString(std::string_view(what)));
    if (m_replace)
        SetText(kReplaceWith, CString(std::string_view(m_search.with)));
    SetCheck(kWholeWord, m_search.options.wholeWord);
    SetCheck(kMatchCase, m_search.options.matchCase);
}

void CFindReplaceDlg::OnControlChanged(int) { Read(); }

void CFindReplaceDlg::Read() {
    const CString what = GetText(kFindWhat);
    m_search.what.assign(what.GetString(), static_cast<size_t>(what.GetLength()));
    // The find dialog has no replacement field, so the text from an earlier replace dialog is
    // kept.
    if (m_replace) {
        const CString with = GetText(kReplaceWith);
        m_search.with.assign(with.GetString(), static_cast<size_t>(with.GetLength()));
    }
    m_search.options.wholeWord = IsChecked(kWholeWord);
    m_search.options.matchCase = IsChecked(kMatchCase);
}

TextEditView* CFindReplaceDlg::View() const { return m_viewAlive.expired() ? nullptr : &m_view; }

void CFindReplaceDlg::OnButton(int id) {
    Read();
    TextEditView* view = View();
    if (view == nullptr || m_search.what.empty())
        return;
    if (id == kReplace) {
        // Tested before ReplaceNext, which may change the text and the selection. The count goes
        // up only when the selection was exactly a match: for a 3 letter text, a selection of 3
        // starting at a match.
        const bool selected = view->SelectionEnd() - view->SelectionStart() == m_search.what.size() &&
                              view->IsMatchAt(m_search.what, view->SelectionStart(), m_search.options);
        view->ReplaceNext(m_search.what, m_search.with, m_search.options);
        if (selected)
            ++m_replacements;
    } else if (id == kReplaceAll) {
        m_replacements += view->ReplaceAll(m_search.what, m_search.with, m_search.options);
    }
}

bool CFindReplaceDlg::OnOk() {
    Read();
    TextEditView* view = View();
    if (view != nullptr && !m_search.what.empty() && !view->FindNext(m_search.what, m_search.options))
        OutputDebugStringA(("find: \"" + m_search.what + "\" not found").c_str());
    // A failed search closes the dialog too; it is reported to the debug output.
    return true;
}
