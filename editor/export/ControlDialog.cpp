/*
 * Runs a modal form described by a list of controls, either drawn in a window or answered from a
 * script. DoModal calls OnInitDialog and then one of the two runners; both change controls through
 * SetCheck, SetText and Press, so the dialog's hooks are called alike in either case. The control
 * list holds the state, and the window's edit fields are a second copy that SyncFields brings back
 * into line. Both ways end in Confirm, which asks OnOk and records the closing button only when it
 * agrees.
 */
#include "editor/export/ControlDialog.h"

#include <map>
#include <utility>

#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/Pen.h"
#include "platform/win/CommonDialogs.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/DialogWindows.h"
#include "platform/win/RunLoop.h"

// The drawn form: one row per control, OK and Cancel below.
class ControlDialogWindow : public ModalDialogWindow {
public:
    // Rows are 28 apart and 24 high, which leaves a gap of 4. Row 2 starts at 12 + 2 * 28 = 68.
    static constexpr int kRowHeight = 28;
    static constexpr int kWidth = 460;
    static constexpr int kFieldX = 160;

    ControlDialogWindow(ControlDialog& dialog, WindowBackend& backend) : ModalDialogWindow(backend), m_dialog(dialog) {}

    // Where a control's row lies (client pixels).
    static WindowBounds RowRect(size_t row) { return WindowBounds{12, 12 + static_cast<int>(row) * kRowHeight, kWidth - 24, 24}; }

protected:
    std::string Title() const override { return m_dialog.GetTitle(); }
    int ClientWidth() const override { return kWidth; }
    // Five controls give 24 + 140 + 40 = 204. The buttons then start at 168, below the last row,
    // which ends at 148.
    int ClientHeight() const override { return 24 + static_cast<int>(m_dialog.GetControls().size()) * kRowHeight + 40; }

    // Makes child widgets for edits and buttons only. Check boxes and texts have none: PaintBody
    // draws them, and OnClick handles the check boxes.
    void Build() override {
        const std::vector<ControlDialog::Control>& controls = m_dialog.GetControls();
        for (size_t row = 0; row < controls.size(); ++row) {
            const ControlDialog::Control& control = controls[row];
            const WindowBounds rect = RowRect(row);
            const int id = control.id;
            if (control.kind == ControlDialog::Kind::Edit) {
                DialogField& field =
                    AddField(WindowBounds{kFieldX, rect.y, kWidth - kFieldX - 12, 22}, control.text.GetString());
                m_fields[id] = &field;
                // Each change goes straight into the dialog, so its OnControlChanged can enable or
                // disable OK while the person types; the repaint then shows or removes the hint.
                field.SetChangeHandler([this, id, &field] {
                    m_dialog.SetText(id, CString(field.GetWindowText().c_str()));
                    Repaint();
                });
            } else if (control.kind == ControlDialog::Kind::Button) {
                AddButton(WindowBounds{kFieldX, rect.y, 120, 24}, control.label, [this, id] {
                    m_dialog.Press(id);
                    // A press may change the text of other controls, which the fields would not
                    // show by themselves.
                    SyncFields();
                    Repaint();
                });
            }
        }
        const int bottom = ClientHeight() - 36;
        // 0 means there is no such button, so 0 cannot serve as its id.
        if (m_dialog.m_confirmingButton != 0) {
            const int id = m_dialog.m_confirmingButton;
            AddButton(WindowBounds{kWidth - 312, bottom, 120, 26}, m_dialog.m_confirmingLabel, [this, id] {
                // Carries the id into AcceptOk, which takes no argument. It is reset afterwards so
                // that, when the dialog refuses to close, a later plain OK is not taken for this
                // button.
                m_closing = id;
                Ok();
                m_closing = 0;
            });
        }
        AddButton(WindowBounds{kWidth - 184, bottom, 80, 26}, "OK", [this] { Ok(); });
        AddButton(WindowBounds{kWidth - 96, bottom, 80, 26}, "Cancel", [this] { Cancel(); });
    }

    // The map only points at fields made by AddField, so the pointers are dropped when the widgets
    // go.
    void Unbuild() override { m_fields.clear(); }

    void PaintBody(Gdiplus::Graphics& graphics) override {
        const std::vector<ControlDialog::Control>& controls = m_dialog.GetControls();
        for (size_t row = 0; row < controls.size(); ++row) {
            const ControlDialog::Control& control = controls[row];
            const WindowBounds rect = RowRect(row);
            const auto y = static_cast<float>(rect.y);
            switch (control.kind) {
                case ControlDialog::Kind::Check: {
                    const Gdiplus::RectF box{12.5f, y + 4.5f, 13.0f, 13.0f};
                    graphics.FillRectangle(Gdiplus::SolidBrush(control.enabled ? 0xFFFFFFFF : 0xFFD8D8D8), box);
                    graphics.DrawRectangle(Gdiplus::Pen(0xFF333333, 1.0f), box);
                    if (control.checked)
                        graphics.FillRectangle(Gdiplus::SolidBrush(0xFF333333),
                                               Gdiplus::RectF{15.5f, y + 7.5f, 7.0f, 7.0f});
                    DrawLabel(graphics, control.label, 34.0f, y + 4.0f);
                    break;
                }
                case ControlDialog::Kind::Text:
                    DrawLabel(graphics, control.label + " " + control.text.GetString(), 12.0f, y + 4.0f);
                    break;
                case ControlDialog::Kind::Edit:
                    DrawLabel(graphics, control.label, 12.0f, y + 4.0f);
                    break;
                // Nothing to draw here: Build made a widget that carries the label.
                case ControlDialog::Kind::Button:
                    break;
            }
        }
        if (!m_dialog.IsOkEnabled())
            DrawLabel(graphics, "OK needs a name, a folder and a target.", 12.0f,
                      static_cast<float>(ClientHeight() - 30));
    }

    void OnClick(int x, int y, bool) override {
        const std::vector<ControlDialog::Control>& controls = m_dialog.GetControls();
        for (size_t row = 0; row < controls.size(); ++row) {
            const WindowBounds rect = RowRect(row);
            // The label counts as part of the box: a click hits from x 12 up to 359. One in the
            // gap between two rows changes nothing.
            if (controls[row].kind != ControlDialog::Kind::Check || y < rect.y || y >= rect.y + rect.height ||
                x < rect.x || x >= kFieldX + 200)
                continue;
            m_dialog.SetCheck(controls[row].id, !controls[row].checked);
            Repaint();
            return;
        }
    }

    bool AcceptOk() override {
        // Every edit counts as left before the answer is taken, the one still being typed in
        // included. What this changes is copied back to the fields, and only then is OK's state
        // read, as it may have changed too. Confirm is not asked while OK is disabled.
        for (const auto& [id, field] : m_fields)
            m_dialog.LeaveField(id);
        SyncFields();
        Repaint();
        return m_dialog.IsOkEnabled() && m_dialog.Confirm(m_closing);
    }

private:
    // What the dialog changed (a generated id, a trimmed folder) shows in the fields.
    void SyncFields() {
        for (const auto& [id, field] : m_fields) {
            const std::string text = m_dialog.GetText(id).GetString();
            // Only a field that differs is written, so the one being typed in is left alone while
            // it agrees.
            if (field->GetWindowText() != text)
                field->SetWindowText(text);
        }
    }

    ControlDialog& m_dialog;
    std::map<int, DialogField*> m_fields;
    // The confirming button being pressed, 0 for OK.
    int m_closing = 0;
};

ControlDialog::ControlDialog(int templateId, std::string title) : m_templateId(templateId), m_title(std::move(title)) {}

ControlDialog::~ControlDialog() = default;

// The reference points into the vector and holds only until the next Add, which may move the
// controls. Ids are not checked for duplicates; with two alike, the lookups find the first.
ControlDialog::Control& ControlDialog::Add(int id, Kind kind, std::string label) {
    Control control;
    control.id = id;
    control.kind = kind;
    control.label = std::move(label);
    m_controls.push_back(std::move(control));
    return m_controls.back();
}

// Kept apart from the control list, so Find does not know its id and Press refuses it. There is
// room for one: a second call replaces the first.
void ControlDialog::AddConfirmingButton(int id, std::string label) {
    m_confirmingButton = id;
    m_confirmingLabel = std::move(label);
}

// The id is 0 for OK. When OnOk refuses, m_closingButton keeps the 0 that DoModal gave it.
bool ControlDialog::Confirm(int id) {
    if (!OnOk())
        return false;
    m_closingButton = id;
    return true;
}

ControlDialog::Control* ControlDialog::FindControl(int id) {
    for (Control& control : m_controls)
        if (control.id == id)
            return &control;
    return nullptr;
}

const ControlDialog::Control* ControlDialog::Find(int id) const {
    // FindControl changes nothing itself, so the cast only lets both forms share one search.
    return const_cast<ControlDialog*>(this)->FindControl(id);
}

// An unknown id reads as unchecked, just as GetText gives an empty text and IsEnabled gives false
// for one.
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

// Sets the flag without calling OnControlChanged, so a hook may use it without starting another
// round. An unknown id is ignored.
void ControlDialog::Enable(int id, bool enabled) {
    if (Control* control = FindControl(id))
        control->enabled = enabled;
}

bool ControlDialog::SetCheck(int id, bool checked) {
    Control* control = FindControl(id);
    if (control == nullptr || control->kind != Kind::Check || !control->enabled)
        return false;
    // Stored before the hook runs, so the hook reads the new state. The hook is called even when
    // the value stays the same, so one that sets its own control again without a condition would
    // not end.
    control->checked = checked;
    OnControlChanged(id);
    return true;
}

bool ControlDialog::SetText(int id, const CString& text) {
    Control* control = FindControl(id);
    // Refuses text for other kinds and for a disabled edit. Such a call changes nothing and runs
    // no hook.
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
    // Cleared so that the button of an earlier run is not reported for this one.
    m_closingButton = 0;
    OnInitDialog();
    return DialogsAnswerFromScript() ? RunFromScript() : RunDrawn();
}

bool ControlDialog::Apply(const std::pair<int, std::string>& step) {
    const Control* control = Find(step.first);
    if (control == nullptr)
        return false;
    switch (control->kind) {
        case Kind::Check:
            // Only "1" checks the box; any other text, an empty one included, clears it.
            return SetCheck(step.first, step.second == "1");
        case Kind::Edit:
            if (!SetText(step.first, CString(step.second.c_str())))
                return false;
            // A script has no focus to move away, so the leaving that follows typing is called
            // here.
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
    // A press of the confirming button ends the steps as OK would.
    int closing = 0;
    for (const auto& step : answer.controls) {
        if (IsConfirmingButton(step.first)) {
            closing = step.first;
            // Steps listed after the confirming button are not carried out.
            break;
        }
        // A refused step is logged and the next one still runs. Whether the dialog can close is
        // decided after the loop.
        if (!Apply(step))
            OutputDebugStringA(("dialog: control " + std::to_string(step.first) + " refused the step").c_str());
    }
    // Nobody can press a disabled OK: the box ends as cancelled.
    if (!m_okEnabled) {
        OutputDebugStringA("dialog: OK is disabled");
        return false;
    }
    // Closing is 0 when the steps ran out, which counts as OK. OnOk can still refuse, and the
    // result is then false as for a cancelled dialog.
    return Confirm(closing);
}

bool ControlDialog::RunDrawn() {
    auto run = [this] {
        // Built inside the lambda, so the window is created, run and destroyed on the GUI thread,
        // whichever thread asked.
        ControlDialogWindow window(*this, DefaultWindowBackend());
        return window.Run(DialogOwner{});
    };
    RunLoop& loop = GuiRunLoop();
    // On the GUI thread the dialog runs directly. From another thread it goes through Invoke,
    // which brings back the result, and a runtime_error on that way counts as cancelled.
    if (loop.IsGuiThread())
        return run();
    try {
        return loop.Invoke(run);
    } catch (const std::runtime_error&) {
        return false;
    }
}

// Gives callers elsewhere the row positions, as the window class is defined only in this source
// file.
WindowBounds ControlDialogRowRect(size_t row) { return ControlDialogWindow::RowRect(row); }
