// The record through which a property component owns its editor module: it
// rebinds the module's ports to the component, remembers the editor's panel
// layout while the module is destroyed and rebuilt, and stores that layout.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gdiplus/GdiplusFwd.h"
#include "platform/mfc/String.h"

class CArchive;
class CInst;
class CInstCustom;
class CInstModuleGui;
class CInstWirelessIn;

class PropertyPanel {
public:
    // One GUI panel of the editor, as the layout record stores it.
    struct LayoutItem {
        float x = 0.0f;
        float y = 0.0f;
        int32_t outerWidth = 0;
        int32_t outerHeight = 0;
        float viewWidth = 0.0f;
        float viewHeight = 0.0f;
        bool operator==(const LayoutItem&) const = default;
    };

    // The button trigger keeps one panel where the others keep two.
    static constexpr short kButtonTriggerId = 17;
    static constexpr short kLayoutVersion = 54;
    static constexpr short kViewSizeVersion = 55;
    static constexpr short kKeysVersion = 58;
    static constexpr short kCountsVersion = 61;

    explicit PropertyPanel(CInst* owner = nullptr, CInstCustom* module = nullptr);
    virtual ~PropertyPanel();
    PropertyPanel(const PropertyPanel&) = delete;
    PropertyPanel& operator=(const PropertyPanel&) = delete;

    // With a module: keeps it, binds its ports, then restores the layout
    // when one is remembered, else captures it. With none: captures the
    // layout and forgets the module, which the caller deletes.
    void SetModule(CInstCustom* module);
    void SendTrigger(uint32_t id, int input);
    void NotifyOwner(uint32_t id);

    // The editor module's output 0.
    bool GetBoolean(uint32_t id);
    Gdiplus::ARGB* GetColor(uint32_t id);
    float GetFloat(uint32_t id);
    int32_t GetInt(uint32_t id);
    CString GetString(uint32_t id);

    // The owner's output 0, read for the property ports.
    bool GetOwnerBoolean(uint32_t id);
    Gdiplus::ARGB* GetOwnerColor(uint32_t id);
    float GetOwnerFloat(uint32_t id);
    int32_t GetOwnerInt(uint32_t id);
    CString GetOwnerString(uint32_t id, int portIndex);
    CString GetOwnerLabel() const;

    // The layout record. Loading checks every count against the bytes left
    // and every value against the panel rules before it keeps anything.
    void LoadBin(CArchive& ar, short version);
    void SaveBin(CArchive& ar);

    void CaptureLayout();
    void RestoreLayout();
    // The editor's GUI panels that "Properties" wireless links reach, and
    // those wireless inputs, in order.
    void CollectGuiItems(std::vector<CInstModuleGui*>& panels, std::vector<CInstWirelessIn*>& inputs);

    const std::vector<LayoutItem>& GetLayoutItems() const { return m_items; }
    const std::vector<int16_t>& GetOrderKeys() const { return m_keys; }

    // The editor module; it has no parent module.
    CInstCustom* m_module = nullptr;
    // The property component that owns the editor.
    CInst* m_owner = nullptr;
    uint16_t m_tag = 0;
    // Set when an index path refers into the editor: DestroyEditor keeps it.
    bool m_keep = false;

private:
    void BindModule();
    void ClearLayout();

    std::vector<LayoutItem> m_items;
    std::vector<int16_t> m_keys;
};
