/*
 * Cuts DSP text into adjoining regions that end where statements end, each with its spans counted
 * from its start. A Builder receives the parser's steps, takes the spans the formatter left in a
 * shared pending list and closes regions. ColourAll parses from the text's start; ColourChange
 * parses from a resumable region until a boundary matches one in the last regions or in those kept
 * in m_further, then joins new and old. The names found at the header's end are kept beside the
 * regions, and old regions are used again only if those names are equal.
 */
#include "dsp/colour/DspColourRegions.h"

#include <algorithm>
#include <functional>
#include <utility>

// Collects the spans of a parse into regions. A region closes where a
// statement ends only when none of its spans reaches beyond that point, so
// that a later parse from there never meets a span of an earlier one.
class DspColourRegions::Builder : public DspParseSteps {
public:
    // A parse from the text's start opens a region that cannot be resumed, as the header is read
    // there; a resumed one begins at a resume point and stays one.
    Builder(std::string_view text, DspSpanList& pending, std::size_t from, bool resumable)
        : m_text(text), m_pending(pending), m_reach(from) {
        m_open.start = static_cast<std::int32_t>(from);
        m_open.resumable = resumable;
    }

    void OnHeaderEnd(std::size_t end, const DspNameState& names) override {
        headerNames = names;
        // Before the test, since it brings m_reach up to date.
        TakePending();
        if (m_reach <= end)
            Close(end, false);
    }

    bool OnStatementEnd(std::size_t end) override {
        ++statements;
        TakePending();
        // A span still reaches past this statement: the region stays open and the parse goes on,
        // without asking converged.
        if (m_reach > end)
            return true;
        Close(end, true);
        // True goes on with the parse, the reverse of converged. The region ending here is already
        // stored when the parse stops.
        return !converged || !converged(end);
    }

    // The last region reaches the text's end; its tokens are coloured up to lexEnd.
    void Finish(std::size_t lexEnd) {
        // Used when no known region was met; after a meeting the open region is dropped, since an
        // old one starts at the same place.
        TakePending();
        m_open.end = static_cast<std::int32_t>(m_text.size());
        // A stop before the region's start gives an empty stretch: stop 40 and start 42 colour the
        // tokens of 42 to 42.
        ColourTokens(m_open, std::max(lexEnd, static_cast<std::size_t>(m_open.start)));
        regions.push_back(std::move(m_open));
    }

    std::vector<DspColourRegion> regions;
    DspNameState headerNames;
    std::size_t statements = 0;
    // Asked at each region boundary: true stops the parse there.
    std::function<bool(std::size_t)> converged;

private:
    void TakePending() {
        for (DspColourSpan span : m_pending) {
            // One past the span's last offset, in text offsets, so it comes before the spans are
            // made relative. A last of 9 gives 10, and the region may close at 10. The max keeps a
            // negative last from becoming a huge unsigned value.
            m_reach = std::max(m_reach, static_cast<std::size_t>(std::max(span.last, -1) + 1));
            span.first -= m_open.start;
            span.last -= m_open.start;
            m_open.spans.push_back(span);
        }
        m_pending.clear();
    }

    void Close(std::size_t end, bool nextResumable) {
        m_open.end = static_cast<std::int32_t>(end);
        ColourTokens(m_open, end);
        regions.push_back(std::move(m_open));
        // The next region starts where this one ended, so the regions leave no gap.
        m_open = DspColourRegion{};
        m_open.start = static_cast<std::int32_t>(end);
        m_open.resumable = nextResumable;
        m_reach = end;
    }

    void ColourTokens(DspColourRegion& region, std::size_t lexEnd) const {
        // Taken before the tokens are added: spans below this index came from the grammar, the
        // others from the tokens. AppendSpansOf relies on the split.
        region.grammarSpans = region.spans.size();
        // The pointer is to the region's start, which the offsets already in region.spans count
        // from too.
        ColourDspUnreportedTokens(m_text.data() + region.start, m_text.data() + lexEnd, region.spans);
    }

    std::string_view m_text;
    DspSpanList& m_pending;
    DspColourRegion m_open;
    std::size_t m_reach;
};

namespace {

// Regions starting at or after the change's old end saw only text that is
// still there: they stay, moved by the change's length; the others go.
void KeepValidAfter(std::vector<DspColourRegion>& regions, std::size_t oldEnd, std::ptrdiff_t delta) {
    const auto valid = std::lower_bound(regions.begin(), regions.end(), oldEnd, [](const DspColourRegion& r, std::size_t offset) {
        return static_cast<std::size_t>(r.start) < offset;
    });
    regions.erase(regions.begin(), valid);
    // The spans count from the region's start and stay as they are.
    for (DspColourRegion& region : regions) {
        region.start = static_cast<std::int32_t>(region.start + delta);
        region.end = static_cast<std::int32_t>(region.end + delta);
    }
}

// A resume point at `start` among regions[from...].
bool FindResumable(const std::vector<DspColourRegion>& regions, std::size_t from, std::size_t start,
                   std::size_t& index) {
    const auto found = std::lower_bound(regions.begin() + static_cast<std::ptrdiff_t>(std::min(from, regions.size())),
                                        regions.end(), start, [](const DspColourRegion& r, std::size_t offset) {
                                            return static_cast<std::size_t>(r.start) < offset;
                                        });
    // An empty region has the same start as the one after it, so all regions with this start are
    // looked at. index is written on success alone.
    for (auto region = found; region != regions.end() && static_cast<std::size_t>(region->start) == start; ++region) {
        if (region->resumable) {
            index = static_cast<std::size_t>(region - regions.begin());
            return true;
        }
    }
    return false;
}

}  // namespace

void DspColourRegions::ColourAll(std::string_view text) {
    m_further = Further{};
    const std::size_t nul = text.find('\0');
    m_truncated = nul != std::string_view::npos;
    text = text.substr(0, nul);
    DspSpanList pending;
    // The formatter fills pending and the builder empties it at each step, so both must be given
    // the same list.
    CDspFormatter formatter(text.data(), pending);
    Builder builder(text, pending, 0, false);
    const DspParseResult result = ParseDspProgramFrom(text, 0, nullptr, formatter, builder);
    m_statementsParsed = builder.statements;
    m_accepted = result.accepted;
    m_stopOffset = result.stopOffset;
    // After an error the tokens behind the stop are left uncoloured.
    builder.Finish(m_accepted ? text.size() : m_stopOffset);
    m_names = std::move(builder.headerNames);
    m_regions = std::move(builder.regions);
}

DspColourRegions::Redone DspColourRegions::ColourChange(std::string_view text, std::size_t start, std::size_t oldEnd,
                                                        std::size_t newEnd) {
    // The kept offsets cannot be used if a NUL cut the old text short or the change does not fit
    // the new one; all is coloured again.
    if (m_truncated || m_regions.empty() || start > oldEnd || start > newEnd || newEnd > text.size() ||
        text.find('\0') != std::string_view::npos) {
        ColourAll(text);
        return {0, text.size()};
    }
    const auto delta = static_cast<std::ptrdiff_t>(newEnd) - static_cast<std::ptrdiff_t>(oldEnd);
    // Moved at every change, even when not used, so that these offsets fit the current text.
    KeepValidAfter(m_further.regions, oldEnd, delta);
    m_further.stopOffset = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(m_further.stopOffset) + delta);
    const auto byStart = [](std::size_t offset, const DspColourRegion& region) {
        return offset < static_cast<std::size_t>(region.start);
    };
    // The last resume point at or before the change; the text before it is as it was.
    auto resume = std::upper_bound(m_regions.begin(), m_regions.end(), start, byStart);
    // resume stands one past the candidate, so that begin() can mean that no resume point was
    // found.
    while (resume != m_regions.begin() && !(resume - 1)->resumable)
        --resume;
    const bool fromStart = resume == m_regions.begin();
    const std::size_t resumeIndex = fromStart ? 0 : static_cast<std::size_t>(resume - 1 - m_regions.begin());
    const std::size_t from = fromStart ? 0 : static_cast<std::size_t>(m_regions[resumeIndex].start);

    DspSpanList pending;
    CDspFormatter formatter(text.data(), pending);
    Builder builder(text, pending, from, !fromStart);
    // Where the rest of the parse is known: an old region (old offsets) or
    // one of the further parse's (new offsets).
    std::size_t convergedIndex = 0;
    enum class Met { None,
                     Last,
                     Further } met = Met::None;
    builder.converged = [&](std::size_t end) {
        // Before newEnd the offset lies in changed text and has no counterpart in the old one.
        if (end < newEnd)
            return false;
        // Parsed from the start, the header may now give other names; resumed, the parse used
        // m_names itself. m_names holds the old names until the parse is over.
        const DspNameState& names = fromStart ? builder.headerNames : m_names;
        const auto oldStart = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(end) - delta);
        // Five characters put in as a whole statement at resume point 10 end at 15, old offset 10:
        // the region that stood there is met and kept.
        if (names == m_names && FindResumable(m_regions, resumeIndex, oldStart, convergedIndex)) {
            met = Met::Last;
            return true;
        }
        // The further regions have names of their own, from the parse that made them, and were
        // moved above, so end is looked up without delta.
        if (names == m_further.names && FindResumable(m_further.regions, 0, end, convergedIndex)) {
            met = Met::Further;
            return true;
        }
        return false;
    };
    const DspParseResult result =
        ParseDspProgramFrom(text, from, fromStart ? nullptr : &m_names, formatter, builder);
    m_statementsParsed = builder.statements;

    const auto first = m_regions.begin() + static_cast<std::ptrdiff_t>(resumeIndex);
    if (met == Met::None) {
        // An error that stops the parse sooner than before keeps what the
        // old parse found after the change, for when the error is mended.
        if (!result.accepted && result.stopOffset < static_cast<std::size_t>(static_cast<std::ptrdiff_t>(m_stopOffset) + delta)) {
            // Must be taken before m_names, m_accepted and m_stopOffset are replaced below. With
            // an old stop at 100 and delta 2, a new stop at 60 lies before 102 and the old parse
            // is kept. If an old stop at 60 becomes 61 with delta 1, it is not sooner and
            // m_further stays as it was.
            Further further{{}, m_names, m_accepted, static_cast<std::size_t>(static_cast<std::ptrdiff_t>(m_stopOffset) + delta)};
            further.regions.assign(std::make_move_iterator(first), std::make_move_iterator(m_regions.end()));
            // Also drops the regions the change touched; if none is left, the m_further from
            // before is kept.
            KeepValidAfter(further.regions, oldEnd, delta);
            if (!further.regions.empty())
                m_further = std::move(further);
        }
        if (result.accepted)
            m_further = Further{};
        // A resumed parse reads no header, so the names change only here and in the same step
        // below.
        if (fromStart)
            m_names = builder.headerNames;
        m_accepted = result.accepted;
        m_stopOffset = result.stopOffset;
        // Adds the last region, so it comes before the builder's regions are moved over.
        builder.Finish(m_accepted ? text.size() : m_stopOffset);
        m_regions.erase(first, m_regions.end());
        std::move(builder.regions.begin(), builder.regions.end(), std::back_inserter(m_regions));
        return {from, text.size()};
    }
    if (fromStart)
        m_names = builder.headerNames;
    if (met == Met::Further) {
        // The rest of the parse is that of the further one, and so is its outcome.
        m_accepted = m_further.accepted;
        m_stopOffset = m_further.stopOffset;
        m_regions.erase(first, m_regions.end());
        std::move(builder.regions.begin(), builder.regions.end(), std::back_inserter(m_regions));
        std::move(m_further.regions.begin() + static_cast<std::ptrdiff_t>(convergedIndex), m_further.regions.end(),
                  std::back_inserter(m_regions));
        m_further = Further{};
        // The lines after it were coloured as the error left them.
        return {from, text.size()};
    }
    // Regions before the meeting point are about to be replaced; the others move with the text.
    for (auto region = m_regions.begin() + static_cast<std::ptrdiff_t>(convergedIndex); region != m_regions.end();
         ++region) {
        region->start = static_cast<std::int32_t>(region->start + delta);
        region->end = static_cast<std::int32_t>(region->end + delta);
    }
    // The rest of the parse ends as before, so m_accepted stands and the stop only moves.
    m_stopOffset = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(m_stopOffset) + delta);
    // Read before the erase, while convergedIndex still names the region that was met; its start
    // is already a new offset.
    const std::size_t to = static_cast<std::size_t>(m_regions[convergedIndex].start);
    const auto last = m_regions.erase(first, m_regions.begin() + static_cast<std::ptrdiff_t>(convergedIndex));
    m_regions.insert(last, std::make_move_iterator(builder.regions.begin()),
                     std::make_move_iterator(builder.regions.end()));
    return {from, to};
}

std::size_t DspColourRegions::SpanCount() const {
    std::size_t count = 0;
    for (const DspColourRegion& region : m_regions)
        count += region.spans.size();
    return count;
}

void DspColourRegions::AppendSpansOf(std::int32_t first, std::int32_t last, ColourRangeList& ranges) const {
    // An empty line has no colours to give.
    if (last < first)
        return;
    auto region = std::upper_bound(m_regions.begin(), m_regions.end(), first,
                                   [](std::int32_t offset, const DspColourRegion& r) { return offset < r.start; });
    // One step back is enough: a region closes only when no span of the parse reaches past its
    // end.
    if (region != m_regions.begin())
        --region;
    // Two passes, so that the grammar's spans of all regions come before the tokens' spans.
    // Regions A and B give A's grammar, B's grammar, A's tokens, B's tokens, the order one single
    // region over both would give.
    for (const bool grammar : {true, false}) {
        for (auto r = region; r != m_regions.end() && r->start <= last; ++r) {
            const auto begin = r->spans.begin() + (grammar ? 0 : static_cast<std::ptrdiff_t>(r->grammarSpans));
            const auto end = grammar ? r->spans.begin() + static_cast<std::ptrdiff_t>(r->grammarSpans) : r->spans.end();
            for (auto span = begin; span != end; ++span) {
                const std::int32_t spanFirst = r->start + span->first;
                const std::int32_t spanLast = r->start + span->last;
                if (spanLast >= first && spanFirst <= last)
                    ranges.Append(spanFirst, spanLast, span->colour);
            }
        }
    }
}
