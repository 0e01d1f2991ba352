// The record through which a property component owns its editor module.
#pragma once

class CInst;
class CInstCustom;

class PropertyPanel {
public:
    virtual ~PropertyPanel() = default;

    // The editor module; it has no parent module.
    CInstCustom* m_module = nullptr;
    // The property component that owns the editor.
    CInst* m_owner = nullptr;
    // Set when an index path refers into the editor: DestroyEditor keeps it.
    bool m_keep = false;
};
