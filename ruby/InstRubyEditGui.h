// The edit box a script opens with createEdit: reports every change and,
// once per opening, the end of editing to its component.
#pragma once

#include <cstdint>
#include <vector>

#include "components/generic/InPlaceEdit.h"
#include "platform/win/Menu.h"

class CInstRubyEdit;

// The parts of a drop list's item text, split at commas and line breaks.
std::vector<CString> SplitRubyDropListItems(const CString& text);
// The text of the item chosen as leaf index k (commands 64000 + k); "" when
// there is none.
CString RubyDropListItemText(const CString& items, int index);
// The menus of a drop list under a menu bar that owns them (GetSubMenu 0 is
// the top menu), with the column rule of the options text.
HMENU BuildRubyDropListMenu(const CString& items, const CString& options, int32_t checked,
                            const std::vector<int32_t>& disabled);
// The text a message box answer gives the script: "" for answers it does not
// name.
const char* RubyMessageBoxAnswerText(int answer);
// The message box flags of a type text (lower case): buttons, icon and
// default button.
unsigned RubyMessageBoxType(const CString& lowerCaseType);

class CQVGuiEditRuby : public CInPlaceEdit {
public:
    explicit CQVGuiEditRuby(CInstRubyEdit* owner, WindowBackend& backend = DefaultWindowBackend());

    void EndEdit(bool byTab, bool byClickOutside) override;
    // The owner is going: the box ends without telling it.
    void ForgetOwner() { m_owner = nullptr; }
    // Around the owner's setting up of a new opening: no reports.
    void BeginOpening() {
        m_reported = false;
        m_notify = false;
    }
    void EndOpening() { m_notify = true; }

private:
    CInstRubyEdit* m_owner;
    bool m_reported = false;
    bool m_notify = true;
};
