// The shown list: the source list filtered by the panes' settings, scored
// against the search terms and sorted.
#include <algorithm>

#include "base/Preferences.h"
#include "base/StringHelpers.h"
#include "catalogue/PrimitiveSymbol.h"
#include "core/Inst.h"
#include "editor/toolbox/Module.h"
#include "editor/toolbox/ToolboxItem.h"
#include "editor/toolbox/ToolboxItemsWnd.h"
#include "editor/toolbox/ToolboxWnd.h"
#include "platform/mfc/Codepage.h"

namespace {

// An exact label outweighs the other points by far; an exact name gets just a small bonus.
constexpr int kExactInLabel = 100000;
constexpr int kExactInName = 10;
constexpr int kAtStart = 81;

std::string Lower(const CString& text) {
    return Cp1252Lower(text.View());
}

// The points of a term found at position at of the searched text.
int TermPoints(const std::string& text, const std::string& term, size_t at, bool inName) {
    // Points reward word boundaries and an early position. In "and gate", the term "and" gets 1
    // for the start, 1 for ending at a blank and 81, so 83. The term "gate" gets 2 for its two
    // boundaries, then 1 + 10 * 3 for one blank before it, so 33. From the fifth word on the
    // position adds just 1.
    int points = 0;
    if (at == 0) {
        points = 1;
        if (text == term)
            points += inName ? kExactInName : kExactInLabel;
    } else if (text[at - 1] == ' ') {
        points = 1;
    }
    const size_t end = at + term.size();
    if (end == text.size() || text[end] == ' ')
        points += 1;
    if (at == 0)
        return points + kAtStart;
    // The position is above 0 here, so the range is valid; a blank at the very start of the text
    // is not counted.
    const int blanks = static_cast<int>(std::count(text.begin() + 1, text.begin() + static_cast<long>(at), ' '));
    return points + 1 + 10 * (4 - std::min(blanks, 4));
}

// Terms may stand in any order and inside words; no terms at all count as found.
bool ContainsAllTerms(const std::string& text, const std::vector<CString>& terms) {
    for (const CString& term : terms) {
        if (text.find(Lower(term)) == std::string::npos)
            return false;
    }
    return true;
}

// Titles by string id read as empty here, so a component is also found by
// its help text and its tags.
CString ComponentSearchText(CGOToolboxItem& item) {
    // The parts are joined with blanks, and terms are split at blanks, so a term cannot match
    // across two parts. The item must have a prototype, which the caller checks.
    CString text = item.GetPrototype()->GetTitle();
    text += " ";
    text += item.GetPrototype()->GetHelpText();
    if (CPrimitiveSymbol* symbol = item.GetSymbol()) {
        for (const CString& tag : symbol->GetTagList()) {
            text += " ";
            text += tag;
        }
    }
    return text;
}

}  // namespace

// Answers nothing as soon as one term is missing from the text being searched; firstTermFound then
// tells the caller whether the failure came later than the first term. Only the first occurrence
// of a term is scored.
std::optional<int> ScoreSearchTerms(const CString& label, const CString& name, const std::vector<CString>& terms,
                                    bool& firstTermFound) {
    firstTermFound = false;
    std::string text = Lower(label);
    const std::string lowerName = Lower(name);
    const int count = static_cast<int>(terms.size());
    int sum = 0;
    for (int k = 0; k < count; ++k) {
        const std::string term = Lower(terms[static_cast<size_t>(k)]);
        size_t at = text.find(term);
        bool secondPass = false;
        // Once the text is the name, this condition fails, so the switch happens at most once.
        // Terms already found in the label are not looked up again.
        if (at == std::string::npos && !lowerName.empty() && lowerName != text) {
            // The label failed: this term and every later one search the name.
            text = lowerName;
            secondPass = true;
            at = text.find(term);
        }
        if (at == std::string::npos)
            return std::nullopt;
        if (k == 0)
            firstTermFound = true;
        // Earlier terms weigh more: with two terms the factors are 12 and 8. Searching "and gate"
        // in the label "and gate" gives 12 * 83 + 8 * 33 = 1260.
        sum += (count - k + 1) * 4 * TermPoints(text, term, at, secondPass);
    }
    return sum;
}

// The pointers are borrowed from the toolbox's lists. The recent list takes precedence; otherwise
// selection items, if there are any, replace the full list.
const std::vector<CGOToolboxItem*> CToolboxWnd::Source() const {
    std::vector<CGOToolboxItem*> source;
    if (m_filter.listMode == 2)
        return m_recentList;
    const auto& owned = m_selectionItems.empty() ? m_fullList : m_selectionItems;
    for (const std::unique_ptr<CGOToolboxItem>& item : owned)
        source.push_back(item.get());
    return source;
}

// The tests are combined: an item must pass each active one. Required pin types must all be
// present, whereas one matching tag is enough. A zero mask or an empty list switches its test off.
bool CToolboxWnd::PassesFilters(CGOToolboxItem& item) const {
    if (item.IsBeta() && !GetPreferences().m_showBetaComponents)
        return false;
    if (m_filter.listMode == 1 && !item.GetFavouriteButton().IsChecked())
        return false;
    CModule* entry = item.GetModule();
    if (m_filter.classMask != 0) {
        const int itemClass = !entry ? kComponentItemClass
                                     : (entry->HasFrontPanel() ? kFrontPanelModuleClass : kModuleItemClass);
        if ((m_filter.classMask & itemClass) == 0)
            return false;
    }
    for (int32_t type : m_filter.requiredPinTypes) {
        if (entry) {
            if (!entry->HasPinType(type))
                return false;
        } else if (CPrimitiveSymbol* symbol = item.GetSymbol()) {
            if (!symbol->HasPinOfType(type))
                return false;
        } else {
            // Without a module or a symbol the pins are unknown, so a required type excludes the
            // item.
            return false;
        }
    }
    if (m_filter.selectedTags.empty())
        return true;
    return std::any_of(m_filter.selectedTags.begin(), m_filter.selectedTags.end(),
                       [&item](const CString& tag) { return item.HasTag(tag); });
}

void CToolboxWnd::ApplyFilter() {
    std::vector<CString> terms;
    SplitString(m_filter.searchText, terms, " ", true, true);
    std::erase_if(terms, [](const CString& term) { return term.IsEmpty(); });
    std::vector<CGOToolboxItem*> result;
    for (CGOToolboxItem* item : Source()) {
        if (!PassesFilters(*item))
            continue;
        // Clearing the rank lets a search without terms sort by label alone instead of by ranks
        // from an earlier search.
        item->SetSearchRank(0);
        if (terms.empty()) {
            result.push_back(item);
            continue;
        }
        bool firstTermFound = false;
        std::optional<int> score = ScoreSearchTerms(item->GetLabel(), item->GetName(), terms, firstTermFound);
        // The description is tried only if the first term was in neither label nor name; an item
        // that failed on a later term is dropped.
        if (!score && !firstTermFound) {
            CString description = item->GetModuleText();
            if (description.IsEmpty() && !item->GetModule() && item->GetPrototype())
                description = ComponentSearchText(*item);
            if (ContainsAllTerms(Lower(description), terms))
                score = static_cast<int>(terms.size());
        }
        if (!score)
            continue;
        item->SetSearchRank(*score);
        result.push_back(item);
    }
    // Equal keys keep the source order, so results are reproducible.
    std::stable_sort(result.begin(), result.end(), [](const CGOToolboxItem* a, const CGOToolboxItem* b) {
        if (a->GetSearchRank() != b->GetSearchRank())
            return a->GetSearchRank() > b->GetSearchRank();
        return Cp1252CompareNoCase(a->GetLabel().View(), b->GetLabel().View()) < 0;
    });
    m_shownItems = std::move(result);
    m_selectedItem = m_shownItems.empty() ? nullptr : m_shownItems.front();
    if (m_listPane) {
        // The pane gets the new items before the selection, which is one of them. An empty result
        // selects nothing.
        m_listPane->SetItems(m_shownItems, true);
        if (m_selectedItem)
            m_listPane->SelectItem(m_selectedItem, false);
    }
}
