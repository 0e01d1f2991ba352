// The actions that edit a front panel through the front-panel edit overlay:
// an item's area, an offset of several items, the stacking place of a view
// group, a module's panel area and an item's edge alignment.
#pragma once

#include <cstdint>
#include <vector>

#include "core/GuiItems.h"
#include "core/InstModuleGui.h"
#include "editor/FrontPanelEditOverlay.h"
#include "editor/GuiItemRefOps.h"
#include "editor/undo/Action.h"
#include "platform/gdiplus/GdiplusFwd.h"

class CActionChangeGuiItemArea : public CAction {
public:
    CActionChangeGuiItemArea(CSchematicModifier* modifier, const GuiItemRef& item, const PanelRect& area);
    void Do() override;
    void Undo() override;
    CAction* CloneForSync(const CInstHandle& source, const CInstHandle& target) override;
    bool IsFrontPanelEdit() const override { return true; }

private:
    GuiItemRef m_item;
    PanelRect m_area;
    PanelRect m_before;
    gui_item::GuiRecord m_record;
};

// The offset is pixels at the home module's zoom, kept as grid squares so
// that undoing after a zoom change moves the items back exactly.
class CActionOffsetGuiSelection : public CAction {
public:
    CActionOffsetGuiSelection(CSchematicModifier* modifier, std::vector<GuiItemRef> items, float dx, float dy);
    void Do() override;
    void Undo() override;
    CAction* CloneForSync(const CInstHandle& source, const CInstHandle& target) override;
    bool IsFrontPanelEdit() const override { return true; }
    float GridDx() const { return m_dx; }
    float GridDy() const { return m_dy; }

private:
    CActionOffsetGuiSelection(CSchematicModifier* modifier, std::vector<GuiItemRef> items);

    std::vector<GuiItemRef> m_items;
    float m_dx = 0.0f;
    float m_dy = 0.0f;
    std::vector<gui_item::GuiRecord> m_records;
};

class CActionReorderGuiItem : public CAction {
public:
    CActionReorderGuiItem(CSchematicModifier* modifier, const GuiGroupRef& group, int place);
    void Do() override;
    void Undo() override;
    CAction* CloneForSync(const CInstHandle& source, const CInstHandle& target) override;
    bool IsFrontPanelEdit() const override { return true; }

private:
    void MoveTo(int place);

    GuiGroupRef m_group;
    int m_place;
    int m_placeBefore;
};

// Rectangles are pixels at the home module's zoom, kept as grid squares.
class CActionResizeGuiClientArea : public CAction {
public:
    CActionResizeGuiClientArea(CSchematicModifier* modifier, const CInstHandle& module, const Gdiplus::RectF& before,
                               const Gdiplus::RectF& after);
    void Do() override;
    void Undo() override;
    CAction* CloneForSync(const CInstHandle& source, const CInstHandle& target) override;

private:
    CActionResizeGuiClientArea(CSchematicModifier* modifier, const CInstHandle& module, const PanelRect& before,
                               const PanelRect& after);
    void Apply(const PanelRect& area);

    CInstHandle m_module;
    PanelRect m_before;
    PanelRect m_after;
    gui_item::GuiRecord m_record;
};

class CActionToggleGuiItemEdgeAlignement : public CAction {
public:
    CActionToggleGuiItemEdgeAlignement(CSchematicModifier* modifier, const GuiItemRef& item, uint8_t side, bool on);
    void Do() override;
    void Undo() override;
    CAction* CloneForSync(const CInstHandle& source, const CInstHandle& target) override;
    bool IsFrontPanelEdit() const override { return true; }

private:
    GuiItemRef m_item;
    uint8_t m_side;
    bool m_on;
    bool m_before;
    gui_item::GuiRecord m_record;
};
