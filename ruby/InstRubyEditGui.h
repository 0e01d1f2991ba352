// The edit box a script opens with createEdit: reports every change and,
// once per opening, the end of editing to its component.
#pragma once

#include <cstdint>
#include <vector>

#include "editor/window/InPlaceEdit.h"
#include "platform/win/Menu.h"
#include "ruby/RubyValues.h"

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

// The script methods a component asks for view events, one bit each, in
// the order of kRubyViewMethodNames.
enum RubyViewMethod : uint32_t {
    kIsInMousePoint = 1u << 0,
    kMouseCursor = 1u << 1,
    kMouseTooltip = 1u << 2,
    kMouseLDown = 1u << 3,
    kMouseLUp = 1u << 4,
    kMouseLUpCaptured = 1u << 5,
    kMouseMove = 1u << 6,
    kMouseMoveCaptured = 1u << 7,
    kMouseRDown = 1u << 8,
    kMouseRUp = 1u << 9,
    kMouseLDouble = 1u << 10,
    kMouseRDouble = 1u << 11,
    kMouseWheel = 1u << 12,
    kMouseWheelCaptured = 1u << 13,
    kMouseDragOver = 1u << 14,
    kMouseDragLeave = 1u << 15,
    kMouseDrop = 1u << 16,
    kMouseEnter = 1u << 17,
    kMouseLeave = 1u << 18,
    kViewSize = 1u << 19,
};
// Ruby thread, while an item of the component runs: which of the view
// methods its script object answers to.
uint32_t QueryDefinedViewMethods();
// The cursor id a mouseCursor answer gives: an Integer itself, a known name
// its id, anything else 0.
int RubyCursorId(const RubyValueRecord& answer);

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
