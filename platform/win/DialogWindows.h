// Our own colour, file and folder dialogs: top-level windows drawn with GDI+,
// with edit controls for their fields, run modally on a nested run of the GUI
// loop. Return in a field answers OK (or goes to the folder typed), Escape and
// the close box cancel. Everything runs on the GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/CommonDialogs.h"
#include "platform/win/EditControl.h"
#include "platform/win/Window.h"

class DialogField;

class ModalDialogWindow {
public:
    explicit ModalDialogWindow(WindowBackend& backend);
    virtual ~ModalDialogWindow();
    ModalDialogWindow(const ModalDialogWindow&) = delete;
    ModalDialogWindow& operator=(const ModalDialogWindow&) = delete;

    // Opens the window and runs the nested loop until the dialog ends; true
    // on OK. The dialog ends cancelled when the owner's window goes (or is
    // parked), when the owner no longer wants it and when the loop stops.
    bool Run(const DialogOwner& owner);

    // The steps of Run, for a caller that drives input itself: Open shows
    // the window (transient for the owner), centred on the work area.
    bool Open(NativeWindowId owner);
    void Close();
    bool IsDone() const { return m_done; }
    bool Accepted() const { return m_accepted; }

    // The buttons' and keys' actions: OK asks the dialog first and may leave
    // it open.
    void Ok();
    void Cancel();

    PlatformWindow& Window() { return m_window; }
    WindowBackend& Backend() const { return m_backend; }
    // The client rectangle of a button by its label; empty when none.
    WindowBounds ButtonRect(const std::string& label) const;
    void Repaint();

protected:
    struct Button {
        WindowBounds rect;
        std::string label;
        std::function<void()> action;
    };

    virtual std::string Title() const = 0;
    virtual int ClientWidth() const = 0;
    virtual int ClientHeight() const = 0;
    // Makes the fields once the window exists; Unbuild lets go of them
    // before they are destroyed.
    virtual void Build() = 0;
    virtual void Unbuild() {}
    virtual void PaintBody(Gdiplus::Graphics& graphics) = 0;
    // False keeps the dialog open.
    virtual bool AcceptOk() = 0;
    // A click or double click outside the buttons.
    virtual void OnClick(int, int, bool) {}
    virtual void OnWheel(int, int, int) {}
    // After Cancel, from a button, Escape or the close box.
    virtual void OnCancelled() {}
    // Return in the field: OK unless the dialog takes it.
    virtual void OnFieldReturn(DialogField& field);

    DialogField& AddField(const WindowBounds& bounds, const std::string& text);
    void AddButton(const WindowBounds& rect, const std::string& label, std::function<void()> action);
    void FocusNextField(DialogField& from);

    void DrawLabel(Gdiplus::Graphics& graphics, const std::string& text, float x, float y) const;
    std::vector<Button> m_buttons;

private:
    friend class DialogField;
    void OnMessage(const WindowMessage& message);

    WindowBackend& m_backend;
    PlatformWindow m_window;
    std::vector<std::unique_ptr<DialogField>> m_fields;
    bool m_done = false;
    bool m_accepted = false;
    ModalDialogWindow* m_outer = nullptr;
    bool m_active = false;
};

// The innermost dialog open on the GUI thread, null when none.
ModalDialogWindow* ActiveDialog();

// A single-line field of a dialog: Return, Escape and Tab go to the dialog.
class DialogField : public EditControl {
public:
    DialogField(ModalDialogWindow& dialog, WindowBackend& backend) : EditControl(backend), m_dialog(dialog) {}

protected:
    void WindowProc(const WindowMessage& message) override;

private:
    ModalDialogWindow& m_dialog;
};

// 48 basic colours, red, green and blue fields, a preview swatch, OK and
// Cancel. Starts from a COLORREF and answers one.
class ColourDialogWindow : public ModalDialogWindow {
public:
    static constexpr int kColumns = 8;
    static constexpr int kRows = 6;

    ColourDialogWindow(uint32_t initial, WindowBackend& backend = DefaultWindowBackend());

    // The colour the fields give (a COLORREF).
    uint32_t Colour() const;
    // The basic colours as COLORREFs, row by row.
    static const uint32_t kBasicColours[kColumns * kRows];
    // Where a basic colour's cell lies (client pixels).
    static WindowBounds CellRect(int index);
    DialogField* RedField() const { return m_red; }
    DialogField* GreenField() const { return m_green; }
    DialogField* BlueField() const { return m_blue; }

protected:
    std::string Title() const override { return "Colour"; }
    int ClientWidth() const override { return 380; }
    int ClientHeight() const override { return 196; }
    void Build() override;
    void Unbuild() override;
    void PaintBody(Gdiplus::Graphics& graphics) override;
    bool AcceptOk() override { return true; }
    void OnClick(int x, int y, bool doubleClick) override;

private:
    void SetFields(uint32_t colour);

    // The colour while no fields exist: the initial one, then the last the
    // fields gave.
    uint32_t m_colour;
    DialogField* m_red = nullptr;
    DialogField* m_green = nullptr;
    DialogField* m_blue = nullptr;
};

// A colour field's number: its digits, 255 at most; 0 without any.
int ColourFieldValue(const std::string& text);

// The file dialog (open and save) and the folder dialog: a folder path field,
// a list of the folder's folders and (not for folders) the files matching
// the chosen filter pattern, a file-name field, the filter list, OK and
// Cancel. Save mode appends the default extension to a name without one and
// asks before overwriting (OFN_OVERWRITEPROMPT).
class FileDialogWindow : public ModalDialogWindow {
public:
    enum class Mode { Open,
                      Save,
                      Folder };
    struct Entry {
        std::string name;  // UTF-8, as the file system gives it
        bool folder = false;
    };
    static constexpr int kRowHeight = 18;

    FileDialogWindow(const FileDialogRequest& request, Mode mode, WindowBackend& backend = DefaultWindowBackend());

    // The chosen path (Windows-1252) after OK.
    const CString& PathName() const { return m_chosen; }
    // The folder listed, a UTF-8 path without a trailing slash (but "/").
    const std::string& Folder() const { return m_folder; }
    const std::vector<Entry>& Entries() const { return m_entries; }
    // Lists another folder; false (and nothing changes) when it is none.
    bool EnterFolder(const std::string& nativeFolder);
    // The filter pairs of the request, and the one in use.
    const std::vector<std::pair<std::string, std::string>>& Filters() const { return m_filters; }
    void ChooseFilter(size_t index);
    size_t FilterIndex() const { return m_filterIndex; }
    // The client rectangle of a list row (the first row shown is 0).
    WindowBounds RowRect(int row) const;
    DialogField* FolderField() const { return m_folderField; }
    DialogField* NameField() const { return m_nameField; }

protected:
    std::string Title() const override;
    int ClientWidth() const override { return 480; }
    int ClientHeight() const override { return m_mode == Mode::Folder ? 320 : 372; }
    void Build() override;
    void Unbuild() override;
    void PaintBody(Gdiplus::Graphics& graphics) override;
    bool AcceptOk() override;
    void OnClick(int x, int y, bool doubleClick) override;
    void OnWheel(int x, int y, int delta) override;
    void OnFieldReturn(DialogField& field) override;

private:
    void List();
    void ShowFilterMenu();
    WindowBounds ListRect() const;
    int VisibleRows() const;
    bool MatchesFilter(const std::string& name) const;

    FileDialogRequest m_request;
    Mode m_mode;
    std::string m_folder;
    std::vector<Entry> m_entries;
    std::vector<std::pair<std::string, std::string>> m_filters;
    size_t m_filterIndex = 0;
    // A pattern typed into the name field, in place of the filter's.
    std::string m_typedPattern;
    int m_selected = -1;
    int m_firstRow = 0;
    CString m_chosen;
    DialogField* m_folderField = nullptr;
    DialogField* m_nameField = nullptr;
};

// The pairs of a filter form ("description|pattern|..."); a last
// description without a pattern is dropped.
std::vector<std::pair<std::string, std::string>> FilterPairs(const std::string& form);
// Whether a file name matches one of the patterns separated by ";" (case
// does not matter, as on the original platform).
bool MatchesPatternList(const std::string& name, const std::string& patterns);
// The full native path of what was typed into the name field, relative to
// the folder; the default extension appended in save mode to a name without one.
std::string CombineChosenName(const std::string& folder, const CString& typed, const CString& defaultExtension,
                              bool appendExtension);
