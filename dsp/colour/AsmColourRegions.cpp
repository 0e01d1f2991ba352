/*
 * Cuts an assembler text into consecutive items and keeps with each its colours, labels, jumps and
 * failure, so that an edit parses again just a part of the text. ColourAll builds the list through
 * a Collector; ColourChange runs a Collector from a stored resume point and splices its items into
 * the old list. Offsets inside an item count from its start, so an item moves by changing start
 * and end alone. Both paths end in FindError, which reads the effects of the whole list, and
 * AppendSpansOf turns stored spans back into text offsets. The items stay sorted by start, which
 * the binary searches need.
 */
#include "dsp/colour/AsmColourRegions.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <utility>

#include "asm/assembler/AsmFormatter.h"

namespace {

// Names are copied at most once in this many statements: a text of many
// declarations would copy them all at each one.
constexpr std::size_t kStatementsPerCopy = 16;

bool StartsBefore(const AsmColourItem& item, std::size_t offset) {
    return static_cast<std::size_t>(item.start) < offset;
}

// Items starting at or after the change's old end saw only text that is
// still there: they stay, moved by the change's length; the others go.
void KeepValidAfter(std::vector<AsmColourItem>& items, std::size_t oldEnd, std::ptrdiff_t delta) {
    // With oldEnd 10 and delta 3, an item starting at 9 goes and one starting at 10 moves to 13.
    items.erase(items.begin(), std::lower_bound(items.begin(), items.end(), oldEnd, StartsBefore));
    for (AsmColourItem& item : items) {
        item.start = static_cast<std::int32_t>(item.start + delta);
        item.end = static_cast<std::int32_t>(item.end + delta);
    }
}

// The item starting at offset among items[from...], or -1.
std::ptrdiff_t FindStart(const std::vector<AsmColourItem>& items, std::size_t from, std::size_t offset) {
    // Clamped, so that a start index past the end searches nothing and gives -1. The result counts
    // from the beginning of items, not from that index.
    const auto begin = items.begin() + static_cast<std::ptrdiff_t>(std::min(from, items.size()));
    const auto found = std::lower_bound(begin, items.end(), offset, StartsBefore);
    if (found == items.end() || static_cast<std::size_t>(found->start) != offset)
        return -1;
    return found - items.begin();
}

// Moves the ranges the formatter gave into the item, from its start.
void TakeSpans(ColourRangeList& pending, AsmColourItem& item) {
    // item.start must be set by now: a range 12 to 15 in an item at 10 is stored as 2 to 5. One
    // pending list serves the whole parse, so it is cleared to keep these ranges out of the next
    // item.
    item.spans.reserve(pending.Ranges().size());
    for (const ColourRange& range : pending.Ranges())
        item.spans.push_back({range.first - item.start, range.last - item.start, range.colour});
    pending.Clear();
}

void MakeRelative(AsmStatementEffects& effects, std::int32_t start) {
    // A negative failure means none and stays as it is. The labels are left alone, as FindError
    // reads just their name and stage.
    if (effects.failure >= 0)
        effects.failure -= start;
    for (AsmLabelUse& jump : effects.jumps)
        jump.offset -= start;
}

}  // namespace

// Parses statements into items until none matches or the caller knows the rest.
class AsmColourRegions::Collector {
public:
    Collector(std::string_view text, int architecture)
        : m_text(text), m_formatter(m_pending), parse(text, architecture, &m_formatter) {}

    // Asked before each statement: true stops the parse there.
    std::function<bool(std::size_t, const AsmStatementParse&)> converged;
    std::vector<AsmColourItem> items;
    std::size_t statements = 0;

    // For a parse from the text's start, before Run; a resumed parse calls ResumeAt instead. The
    // header's start stays 0, so its ranges keep their values.
    AsmColourItem Header() {
        parse.ParseHeader();
        AsmColourItem header;
        header.kind = AsmColourItem::Kind::Header;
        header.end = static_cast<std::int32_t>(parse.Position());
        TakeSpans(m_pending, header);
        return header;
    }

    // True when it stopped where `converged` said.
    bool Run() {
        // Starts at the limit, so that the first item asks for a copy of the names and a later
        // edit can resume there.
        std::size_t sinceCopy = kStatementsPerCopy;
        const AsmCarriedNames* lastNames = nullptr;
        for (;;) {
            const std::size_t position = parse.Position();
            // Asked before anything is stored for this position: the known item that starts here
            // takes the place of a new one.
            if (converged && converged(position, parse))
                return true;
            AsmColourItem item;
            item.start = static_cast<std::int32_t>(position);
            item.before = parse.TakePoint(sinceCopy >= kStatementsPerCopy);
            // A point that shares the names object of the one before leaves the count running.
            if (item.before.names != nullptr && item.before.names.get() != lastNames) {
                lastNames = item.before.names.get();
                sinceCopy = 0;
            }
            const bool matched = parse.ParseStatement(item.effects);
            // Taken even when nothing matched: ranges reported before the failure go to the
            // closing item.
            TakeSpans(m_pending, item);
            if (!matched) {
                // The closing item reaches to the text's end. The start of a Stop is what
                // FindError reports.
                item.kind = parse.AtEnd() ? AsmColourItem::Kind::End : AsmColourItem::Kind::Stop;
                item.end = static_cast<std::int32_t>(m_text.size());
                // Labels and jumps of a statement that did not match must not count in FindError.
                item.effects = {};
                items.push_back(std::move(item));
                return false;
            }
            item.end = static_cast<std::int32_t>(parse.Position());
            MakeRelative(item.effects, item.start);
            items.push_back(std::move(item));
            ++statements;
            ++sinceCopy;
        }
    }

private:
    std::string_view m_text;
    ColourRangeList m_pending;
    CAsmFormatter m_formatter;

public:
    // Declared after m_formatter, whose address it takes: members are built in the order of their
    // declaration.
    AsmStatementParse parse;
};

void AsmColourRegions::ColourAll(std::string_view text) {
    // These offsets belong to the text before, and no change is given here by which to move them.
    m_further.clear();
    const std::size_t nul = text.find('\0');
    m_truncated = nul != std::string_view::npos;
    text = text.substr(0, nul);
    Collector collector(text, m_architecture);
    m_items.clear();
    m_items.push_back(collector.Header());
    // With no converged set, Run ends by adding a Stop or an End, so m_items then holds at least
    // two items.
    collector.Run();
    std::move(collector.items.begin(), collector.items.end(), std::back_inserter(m_items));
    m_statementsParsed = collector.statements;
    FindError();
}

AsmColourRegions::Redone AsmColourRegions::ColourChange(std::string_view text, std::size_t start, std::size_t oldEnd,
                                                        std::size_t newEnd) {
    const auto colourAll = [&] {
        ColourAll(text);
        return Redone{0, text.size()};
    };
    // Colours everything when the change does not fit the text or a NUL cuts off the old or the
    // new one. The size check also keeps begin() + 2 below inside the list.
    if (m_truncated || m_items.size() < 2 || start > oldEnd || start > newEnd || newEnd > text.size() ||
        text.find('\0') != std::string_view::npos)
        return colourAll();
    const auto delta = static_cast<std::ptrdiff_t>(newEnd) - static_cast<std::ptrdiff_t>(oldEnd);
    KeepValidAfter(m_further, oldEnd, delta);

    // The last resume point at or before the change; the text before it is as
    // it was. The header's search for more directives reads into the first
    // statement: a change there parses the header again.
    const auto firstResumable = m_items.begin() + 2;
    // The header starts at 0, so upper_bound passes at least one item and the step back stays
    // inside the list.
    auto resume = std::upper_bound(m_items.begin(), m_items.end(), start,
                                   [](std::size_t offset, const AsmColourItem& item) {
                                       return offset < static_cast<std::size_t>(item.start);
                                   }) -
                  1;
    // Items without names cannot be resumed, so the parse may begin several statements before the
    // change.
    while (resume > firstResumable && resume->before.names == nullptr)
        --resume;
    if (resume < firstResumable || resume->before.names == nullptr)
        return colourAll();
    const std::size_t resumeIndex = static_cast<std::size_t>(resume - m_items.begin());
    // At or before the change, so it is the same offset in both texts.
    const std::size_t from = static_cast<std::size_t>(resume->start);
    // The old items that saw only text still there.
    const std::size_t firstUnchanged = static_cast<std::size_t>(
        std::lower_bound(m_items.begin() + static_cast<std::ptrdiff_t>(resumeIndex) + 1, m_items.end(), oldEnd,
                         StartsBefore) -
        m_items.begin());

    Collector collector(text, m_architecture);
    collector.parse.ResumeAt(from, resume->before);
    enum class Met { None,
                     Last,
                     Further } met = Met::None;
    std::ptrdiff_t metIndex = -1;
    collector.converged = [&](std::size_t position, const AsmStatementParse& parse) {
        // A statement starting before newEnd can still read changed text.
        if (position < newEnd)
            return false;
        // With [10, 14) replaced by [10, 17), delta is 3 and a statement at 30 was at 27 in the
        // old text.
        const auto oldStart = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(position) - delta);
        metIndex = FindStart(m_items, firstUnchanged, oldStart);
        // The same start is not enough: the state carried into the statement may differ after the
        // edit, and with it the rest of the parse.
        if (metIndex >= 0 && parse.SameStateAs(m_items[static_cast<std::size_t>(metIndex)].before)) {
            met = Met::Last;
            return true;
        }
        // m_further was moved by delta above, so position is looked up as it is.
        metIndex = FindStart(m_further, 0, position);
        if (metIndex >= 0 && parse.SameStateAs(m_further[static_cast<std::size_t>(metIndex)].before)) {
            met = Met::Further;
            return true;
        }
        return false;
    };
    collector.Run();
    m_statementsParsed = collector.statements;

    const auto first = m_items.begin() + static_cast<std::ptrdiff_t>(resumeIndex);
    Redone redone{from, text.size()};
    if (met == Met::Last) {
        const auto last = m_items.begin() + metIndex;
        // Spans and effects count from the item's start and need no change.
        for (auto item = last; item != m_items.end(); ++item) {
            item->start = static_cast<std::int32_t>(item->start + delta);
            item->end = static_cast<std::int32_t>(item->end + delta);
        }
        // Read before the erase, which invalidates last; the start is already an offset in the new
        // text.
        redone.to = static_cast<std::size_t>(last->start);
        // Deleting whole statements can meet the old parse at once; then there is nothing to
        // insert.
        const auto at = m_items.erase(first, last);
        m_items.insert(at, std::make_move_iterator(collector.items.begin()),
                       std::make_move_iterator(collector.items.end()));
    } else {
        std::vector<AsmColourItem> further;
        // Met::None means that Run ended by adding its closing item, so back() exists.
        if (met == Met::None && collector.items.back().kind == AsmColourItem::Kind::Stop) {
            // An error that stops the parse keeps what the old parse found
            // after the change, for when the error is mended.
            further.assign(std::make_move_iterator(m_items.begin() + static_cast<std::ptrdiff_t>(firstUnchanged)),
                           std::make_move_iterator(m_items.end()));
            KeepValidAfter(further, oldEnd, delta);
        }
        m_items.erase(first, m_items.end());
        std::move(collector.items.begin(), collector.items.end(), std::back_inserter(m_items));
        // When an edit leaves the error standing, the old list may end in a Stop before oldEnd and
        // give no further items. m_further then stays, already moved, until the parse meets it or
        // reaches the End.
        if (met == Met::Further) {
            std::move(m_further.begin() + metIndex, m_further.end(), std::back_inserter(m_items));
            m_further.clear();
        } else if (!further.empty()) {
            m_further = std::move(further);
        } else if (m_items.back().kind == AsmColourItem::Kind::End) {
            m_further.clear();
        }
    }
    // Looks at the whole list, since an edited label can make or mend an error at a jump far from
    // the change.
    FindError();
    return redone;
}

void AsmColourRegions::FindError() {
    m_errorPosition = -1;
    if (m_items.empty())
        return;
    // A Stop comes first, then the first failure, then the first jump without a label. A jump
    // lacking its label at 5 and a failure at 40 give 40.
    if (m_items.back().kind == AsmColourItem::Kind::Stop) {
        m_errorPosition = m_items.back().start;
        return;
    }
    for (const AsmColourItem& item : m_items) {
        if (item.effects.failure >= 0) {
            m_errorPosition = static_cast<int>(item.start + item.effects.failure);
            return;
        }
    }
    // All labels are gathered before a jump is checked, because a jump may come before its label.
    // The stage is part of the key: the same name in another stage does not count.
    std::set<std::pair<std::string_view, int>> labels;
    for (const AsmColourItem& item : m_items) {
        for (const AsmLabelUse& label : item.effects.labels)
            labels.emplace(label.name, label.stage);
    }
    for (const AsmColourItem& item : m_items) {
        for (const AsmLabelUse& jump : item.effects.jumps) {
            if (labels.count({jump.name, jump.stage}) == 0) {
                m_errorPosition = static_cast<int>(item.start + jump.offset);
                return;
            }
        }
    }
}

std::size_t AsmColourRegions::SpanCount() const {
    std::size_t count = 0;
    for (const AsmColourItem& item : m_items)
        count += item.spans.size();
    return count;
}

void AsmColourRegions::AppendSpansOf(std::int32_t first, std::int32_t nextLine, ColourRangeList& ranges) const {
    // Steps back to the item that holds first, since its spans may reach into the line.
    auto item = std::upper_bound(m_items.begin(), m_items.end(), first,
                                 [](std::int32_t offset, const AsmColourItem& i) { return offset < i.start; });
    if (item != m_items.begin())
        --item;
    for (; item != m_items.end() && (nextLine < 0 || item->start < nextLine); ++item) {
        for (const ColourRange& span : item->spans) {
            const std::int32_t spanFirst = item->start + span.first;
            const std::int32_t spanLast = item->start + span.last;
            // For a line from 20 with the next at 35, a span 33 to 40 is given whole and one
            // starting at 35 is left to the next line.
            if (spanLast >= first && (nextLine < 0 || spanFirst < nextLine))
                ranges.Append(spanFirst, spanLast, span.colour);
        }
    }
}
