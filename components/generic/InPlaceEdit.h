// The edit fields of the edit components: CQVGuiEdit is the field of the GUI
// edit box, CQVEdit the field of an edit box in the schematic.
#pragma once

#include "editor/window/InPlaceEdit.h"
#include "platform/win/Types.h"

class CInstEditBase;
class CInstGuiEdit;

// The field of a GUI edit box: every change and the end go to its owner;
// the owner keeps it and may open it again.
class CQVGuiEdit : public CInPlaceEdit {
public:
    explicit CQVGuiEdit(CInstGuiEdit* owner, WindowBackend& backend = DefaultWindowBackend());

    void EndEdit(bool byTab, bool byClickOutside) override;
    // The owner is going: the field ends without telling it.
    void ForgetOwner() { m_owner = nullptr; }
    bool IsReported() const { return m_reported; }

protected:
    void OnCreated() override { m_reported = false; }

private:
    CInstGuiEdit* m_owner;
    bool m_reported = false;
};

// The field of an edit box in the schematic: every change goes to its owner,
// and the end once, with the text it held on getting the focus; then the
// owner lets it go.
class CQVEdit : public CInPlaceEdit {
public:
    explicit CQVEdit(CInstEditBase* owner, WindowBackend& backend = DefaultWindowBackend());

    void EndEdit(bool byTab, bool byClickOutside) override;
    // The owner is going: the field ends without telling it.
    void ForgetOwner() { m_owner = nullptr; }
    CInstEditBase* GetOwner() const { return m_owner; }
    // The window the field had when its edit ended (the report's sender).
    NativeWindowId GetSender() const { return m_sender; }

private:
    CInstEditBase* m_owner;
    bool m_reported = false;
    NativeWindowId m_sender = 0;
};
