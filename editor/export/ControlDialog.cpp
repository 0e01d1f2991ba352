#include "editor/export/ControlDialog.h"

#include <utility>

#include "platform/win/CommonDialogs.h"
#include "platform/win/Diagnostics.h"

ControlDialog::ControlDialog(int templateId, std::string title) : m_templateId(templateId), m_title(std::move(title)) {}

ControlDialog::~ControlDialog() = default;

ControlDialog::Control& ControlDialog::Add(int id, Kind kind, std::string label) {
    Control control;
    control.id = id;
    control.kind = kind;
    control.label = std::move(label);
    m_controls.push_back(std::move(control));
    return m_controls.back();
}

ControlDialog::Control* ControlDialog::FindControl(int id) {
    for (Control& control : m_controls)
        if (control.id == id)
            return &control;
    return nullptr;
}

const ControlDialog::Control* ControlDialog::Find(int id) const {
    return const_cast<ControlDialog*>(this)->FindControl(id);
}

bool ControlDialog::IsChecked(int id) const {
    const Control* control = Find(id);
    return control != nullptr && control->checked;
}

CString ControlDialog::GetText(int id) const {
    const Control* control = Find(id);
    return control != nullptr ? control->text : CString();
}

bool ControlDialog::IsEnabled(int id) const {
    const Control* control = Find(id);
    return control != nullptr && control->enabled;
}

void ControlDialog::Enable(int id, bool enabled) {
    if (Control* control = FindControl(id))
        control->enabled = enabled;
}

bool ControlDialog::SetCheck(int id, bool checked) {
    Control* control = FindControl(id);
    if (control == nullptr || control->kind != Kind::Check || !control->enabled)
        return false;
    control->checked = checked;
    OnControlChanged(id);
    return true;
}

bool ControlDialog::SetText(int id, const CString& text) {
    Control* control = FindControl(id);
    if (control == nullptr || control->kind != Kind::Edit || !control->enabled)
        return false;
    control->text = text;
    OnControlChanged(id);
    return true;
}

bool ControlDialog::Press(int id) {
    const Control* control = FindControl(id);
    if (control == nullptr || control->kind != Kind::Button || !control->enabled)
        return false;
    OnButton(id);
    return true;
}

bool ControlDialog::DoModal() {
    OnInitDialog();
    return DialogsAnswerFromScript() ? RunFromScript() : RunDrawn();
}

bool ControlDialog::Apply(const std::pair<int, std::string>& step) {
    const Control* control = Find(step.first);
    if (control == nullptr)
        return false;
    switch (control->kind) {
        case Kind::Check:
            return SetCheck(step.first, step.second == "1");
        case Kind::Edit:
            if (!SetText(step.first, CString(step.second.c_str())))
                return false;
            OnFieldLeft(step.first);
            return true;
        case Kind::Button:
            return Press(step.first);
        case Kind::Text:
            return false;
    }
    return false;
}

bool ControlDialog::RunFromScript() {
    const DialogAnswer answer = NextDialogAnswer(DialogAnswer::Kind::Controls, m_title.c_str());
    if (answer.kind != DialogAnswer::Kind::Controls)
        return false;
    for (const auto& step : answer.controls) {
        if (!Apply(step))
            OutputDebugStringA(("dialog: control " + std::to_string(step.first) + " refused the step").c_str());
    }
    // Nobody can press a disabled OK: the box ends as cancelled.
    if (!m_okEnabled) {
        OutputDebugStringA("dialog: OK is disabled");
        return false;
    }
    return OnOk();
}

// A drawn layout needs the window backend; without one the dialog cancels.
bool ControlDialog::RunDrawn() { return false; }
