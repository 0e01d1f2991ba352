// The in-place box in which the schematic window renames a component's label
// or a pin's name. It reports its end to the window once, however editing
// ends (Enter, Tab, a click outside, focus loss).
#pragma once

#include "editor/window/InPlaceEdit.h"

class CSchematicWnd;

class CLabelEdit : public CInPlaceEdit {
public:
    explicit CLabelEdit(CSchematicWnd& owner, WindowBackend& backend = DefaultWindowBackend());

    void EndEdit(bool byTab, bool byClickOutside) override;
    bool HasEnded() const { return m_ended; }

protected:
    void OnCreated() override { m_ended = false; }

private:
    CSchematicWnd& m_owner;
    bool m_ended = false;
};
