// Choices from a list of texts on a front panel: the drop list shows a
// popup menu (nested submenus, separators, a check mark, columns) at a point
// of a view; the popup list draws its choice in its area and opens a list
// window over it on a click. Both take their items from one text with commas
// (or line breaks) between items.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "components/generic/InstViewBase.h"
#include "components/generic/QVGuiPopupList.h"
#include "core/GuiItems.h"
#include "platform/mfc/String.h"
#include "platform/win/Menu.h"

// The parts of an item text: split at commas and line breaks, each trimmed.
std::vector<CString> SplitItemText(const CString& text);

class CInstGuiDropList : public CInst, public ITrackPopupMenu {
public:
    static constexpr short kId = 237;
    static constexpr int kFirstCommand = 64000;
    static constexpr int kMaxNesting = 32;

    CInstGuiDropList(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstGuiDropList() override;

    void OnInit() override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;
    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;
    void OnMenuCommand(int index) override;

    // Items, depths and leaf map from the parts; the selection from input 6
    // when asked.
    void ParseItems(bool takeSelection);
    void SetItems(const std::vector<CString>& parts);
    // The menus of a show, under a menu bar that owns them all (GetSubMenu 0
    // is the top menu): command ids from 64000 in leaf order; columns of
    // `rows` items when `columnBreaks`. checkItem < 0 checks nothing.
    HMENU BuildMenus(bool columnBreaks, int rows, int checkItem) const;
    // The column rule: whether breaks are made and the rows of a column, for
    // the option, the item count, the row height and the screen height.
    static bool ColumnRule(const CString& option, int itemCount, int rowHeight, int screenHeight, int& rows);
    // Shows the menu at inputs 2 and 3 (the show trigger).
    void ShowMenu();

    const std::vector<CString>& GetItems() const { return m_items; }
    const std::vector<int>& GetDepths() const { return m_depths; }
    const std::vector<int>& GetLeafMap() const { return m_leafMap; }
    int32_t GetSelectedIndex() const { return m_selectedIndex; }
    bool IsTracking() const { return m_tracking; }

private:
    bool IsInputLinked(int input) const;

    int32_t m_selectedIndex = 0;
    std::vector<CString> m_items;
    std::vector<int> m_depths;
    std::vector<int> m_leafMap;
    bool m_tracking = false;
    // Tells a show posted from another thread, and a show returning from
    // its modal run, whether the component still exists.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

class CInstGuiPopupList : public CInstViewBase, public IPopupListOwner {
public:
    static constexpr short kId = 194;

    CInstGuiPopupList(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstGuiPopupList() override;

    void OnInit() override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    void L2R_Mouse(uint32_t id, GuiMouseEvent* event, int pin) override;
    void L2R_Draw(uint32_t id, Gdiplus::Graphics& graphics, float zoom, float x, float y, int pin,
                  const Gdiplus::RectF* area) override;
    MousePositionInfo* L2R_GetMousePositionInfo(uint32_t id, const Gdiplus::PointF& point, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;
    void Unplug() override;
    void OnItemChosen() override;

    // Opens the list over the area (a click inside it).
    void OpenList();

    const CString& GetSelectedText() const { return m_selectedText; }
    const std::vector<CString>& GetItems() const { return m_items; }
    CQVGuiPopupList& GetListWindow() { return m_list; }

private:
    void ParseItems();
    bool IsInputLinked(int input) const;

    MousePositionInfo m_mouseInfo;
    CQVGuiPopupList m_list{this};
    CString m_selectedText;
    std::vector<CString> m_items;
};
