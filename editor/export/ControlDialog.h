// A dialog described by its controls under the control ids of its template:
// check boxes, edits, buttons and texts. Headless it is answered from the
// dialog script by control id (platform/win/Diagnostics.h); drawn it is a
// column of its controls with OK and Cancel (and a second confirming button
// beside OK when it has one).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/mfc/String.h"
#include "platform/win/WindowBackend.h"

class ControlDialog {
public:
    enum class Kind { Text,
                      Check,
                      Edit,
                      Button };

    struct Control {
        int id = 0;
        Kind kind = Kind::Text;
        std::string label;
        CString text;
        bool checked = false;
        bool enabled = true;
    };

    ControlDialog(int templateId, std::string title);
    virtual ~ControlDialog();
    ControlDialog(const ControlDialog&) = delete;
    ControlDialog& operator=(const ControlDialog&) = delete;

    // Runs modally; true when it ended with OK or a second confirming button.
    bool DoModal();
    // Which confirming button ended it: 0 for OK, else the button's id.
    int GetClosingButton() const { return m_closingButton; }

    int GetTemplateId() const { return m_templateId; }
    const std::string& GetTitle() const { return m_title; }
    const std::vector<Control>& GetControls() const { return m_controls; }
    const Control* Find(int id) const;
    bool IsChecked(int id) const;
    CString GetText(int id) const;
    bool IsEnabled(int id) const;
    bool IsOkEnabled() const { return m_okEnabled; }

    // What the user does, as the script and the drawn window do it: refused
    // (false) for a control that is missing, disabled or of another kind.
    bool SetCheck(int id, bool checked);
    bool SetText(int id, const CString& text);
    bool Press(int id);
    // Leaving an edit.
    void LeaveField(int id) { OnFieldLeft(id); }

protected:
    Control& Add(int id, Kind kind, std::string label);
    // A button beside OK that ends the dialog as OK does.
    void AddConfirmingButton(int id, std::string label);
    Control* FindControl(int id);
    void Enable(int id, bool enabled);
    void EnableOk(bool enabled) { m_okEnabled = enabled; }

    virtual void OnInitDialog() {}
    // After a check box or an edit changed.
    virtual void OnControlChanged(int) {}
    virtual void OnFieldLeft(int) {}
    virtual void OnButton(int) {}
    // False keeps the dialog open.
    virtual bool OnOk() { return true; }

private:
    friend class ControlDialogWindow;

    bool RunFromScript();
    bool RunDrawn();
    bool Apply(const std::pair<int, std::string>& step);

    bool IsConfirmingButton(int id) const { return id != 0 && id == m_confirmingButton; }
    // OK, or the confirming button with that id, was pressed.
    bool Confirm(int id);

    int m_templateId;
    std::string m_title;
    std::vector<Control> m_controls;
    bool m_okEnabled = true;
    int m_confirmingButton = 0;
    std::string m_confirmingLabel;
    int m_closingButton = 0;
};

// Where the drawn dialog puts the control of that position (client pixels).
WindowBounds ControlDialogRowRect(size_t row);
