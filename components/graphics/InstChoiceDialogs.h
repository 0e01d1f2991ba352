// The colour, file and folder dialog components: a trigger opens the dialog
// and the choice is applied as a state change of the component, which then
// announces it on output 1 before the confirming output 2; Cancel fires
// output 3 only.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "core/Inst.h"
#include "core/StateData.h"
#include "platform/gdiplus/GdiplusFwd.h"
#include "platform/mfc/String.h"
#include "platform/win/CommonDialogs.h"

class CColorDialogStateData : public CStateData {
public:
    explicit CColorDialogStateData(uint32_t value) : colour(value) {}
    CStateData* Clone() const override { return new CColorDialogStateData(*this); }

    uint32_t colour = 0;  // a COLORREF
};

class CFileDialogStateData : public CStateData {
public:
    explicit CFileDialogStateData(const CString& value) : path(value) {}
    CStateData* Clone() const override { return new CFileDialogStateData(*this); }

    CString path;
};

class CFolderDialogStateData : public CStateData {
public:
    explicit CFolderDialogStateData(const CString& value) : path(value) {}
    CStateData* Clone() const override { return new CFolderDialogStateData(*this); }

    CString path;
};

// The dialog's filter form of a filter text: pairs of description and
// pattern, each followed by "|" ("Wave files|wav" gives "Wave files|*.wav|").
CString FileFilterForm(const CString& text);
// The extension of the form's first pattern that names one ("*.wav;*.aif"
// gives "wav"); empty when none does.
CString DefaultExtensionOfFilter(const CString& form);
// Without the leading "|", ".", "*" and "?" characters.
CString WithoutExtensionLead(const CString& extension);

// What the three share: opening on the GUI thread, the owner window, and
// giving up a choice whose component or engine went meanwhile.
class CInstChoiceDialog : public CInst {
public:
    CInstChoiceDialog(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstChoiceDialog() override;

    bool TriggerOnLink(int pin) override;

protected:
    // At once on the GUI thread where a modal window may show; else posted
    // there, and the trigger returns at once.
    void OpenOnGuiThread(std::function<void()> open);
    // Its stillWanted answers false once the component or its engine goes.
    DialogOwner Owner() const;
    // A folder input made absolute against the document folder.
    CString ResolveInitialFolder(const CString& folder, bool linked);
    void RedrawAll();

private:
    // Cleared when the component goes: a dialog posted for it never opens,
    // and one still open ends without firing anything.
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
};

// Inputs: 0 open, 1 alpha, 2 initial colour. Outputs: 0 colour, 1 confirmed,
// 2 cancelled. Stores red, green, blue.
class CInstColourDialog : public CInstChoiceDialog {
public:
    static constexpr short kId = 171;

    CInstColourDialog(short id, CSynth* engine, CInstCustom* parent, short x, short y);

    void L2R_TriggerId(uint32_t id, int pin) override;
    Gdiplus::ARGB* R2L_GetColor(uint32_t id, int pin, int extra) override;
    CStateData* GetData() override;
    void SetData(CStateData* state) override;
    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;

    uint32_t Colour() const { return m_colour.load(); }

private:
    void Choose(uint32_t id, uint32_t initial);

    std::atomic<uint32_t> m_colour{0};
    Gdiplus::ARGB m_output = 0xFF000000u;
};

// Inputs: 0 open, 1 filter, 2 open (not 0) or save, 3 title, 4 initial
// folder, 5 initial file name, 6 default extension. Outputs: 0 path, 1
// confirmed, 2 cancelled.
class CInstFileDialog : public CInstChoiceDialog {
public:
    static constexpr short kId = 103;

    CInstFileDialog(short id, CSynth* engine, CInstCustom* parent, short x, short y);

    void L2R_TriggerId(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;
    CStateData* GetData() override;
    void SetData(CStateData* state) override;

    // The dialog the inputs ask for.
    FileDialogRequest BuildRequest(uint32_t id);
    CString Path() const;

private:
    void Choose(const FileDialogRequest& request);

    mutable std::mutex m_pathMutex;
    CString m_path;
};

// Inputs: 0 open, 1 title, 2 initial folder. Outputs: 0 folder, 1 confirmed,
// 2 cancelled.
class CInstFolderDialog : public CInstChoiceDialog {
public:
    static constexpr short kId = 1193;

    CInstFolderDialog(short id, CSynth* engine, CInstCustom* parent, short x, short y);

    void L2R_TriggerId(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;
    CStateData* GetData() override;
    void SetData(CStateData* state) override;

    CString Folder() const;

private:
    void Choose(const CString& title, const CString& folder);

    mutable std::mutex m_pathMutex;
    CString m_folder;
};
