// The code editor's find and replace dialogs: our control dialog, answered
// from the dialog script when headless. "Find Next" is OK: it selects the
// next match and closes the dialog; Replace and Replace All act at once.
#pragma once

#include <memory>
#include <string>

#include "editor/export/ControlDialog.h"
#include "platform/win/TextEditView.h"

class CFindReplaceDlg : public ControlDialog {
public:
    // The control ids of the dialog templates.
    static constexpr int kFindTemplateId = 1540;
    static constexpr int kReplaceTemplateId = 1541;
    static constexpr int kFindWhat = 1152;
    static constexpr int kReplaceWith = 1153;
    static constexpr int kWholeWord = 1040;
    static constexpr int kMatchCase = 1041;
    static constexpr int kReplace = 1024;
    static constexpr int kReplaceAll = 1025;

    // What the dialog searches for; kept by the editor between dialogs.
    struct Search {
        std::string what;
        std::string with;
        TextEditView::FindOptions options;
    };

    // The view is asked only while `viewAlive` holds: it may go with its
    // component while the dialog is open.
    CFindReplaceDlg(bool replace, TextEditView& view, std::weak_ptr<void> viewAlive, Search& search);

    // The replacements Replace and Replace All made.
    int Replacements() const { return m_replacements; }

protected:
    void OnInitDialog() override;
    void OnControlChanged(int id) override;
    void OnButton(int id) override;
    bool OnOk() override;

private:
    TextEditView* View() const;
    void Read();

    bool m_replace;
    TextEditView& m_view;
    std::weak_ptr<void> m_viewAlive;
    Search& m_search;
    int m_replacements = 0;
};
