/*
 * Reads a telemetry block through a TelemetrySource, follows its newest row and prints a row as
 * text. The header reader checks the fixed fields and the row slots, and the layout reader builds
 * on it to list the variables that describe a row's bytes. TelemetryAccess opens the source on
 * demand, rereads the header on each check and compares the slots' tick counts with the last one
 * taken. A caller passes the copied row together with the layout to BuildTelemetryText. The last
 * tick and the time of the last new row are unguarded state shared by the TelemetryAccess methods.
 */
#include "components/system/Telemetry.h"

#include <algorithm>
#include <cstring>

#include "platform/crt/Format.h"

namespace {

// Copies the bytes because the address need not be aligned for an int32_t; the value is taken in
// the machine's own byte order.
int32_t ReadInt32(const uint8_t* bytes) {
    int32_t value;
    std::memcpy(&value, bytes, sizeof(value));
    return value;
}

// Bytes one element of the type takes; 0 for an unknown type.
uint64_t ElementSize(int32_t type) {
    switch (type) {
        case kTelemetryText:
        case kTelemetryBool:
            return 1;
        case kTelemetryInt:
        case kTelemetryBitField:
        case kTelemetryFloat:
            return 4;
        case kTelemetryDouble:
            return 8;
        default:
            return 0;
    }
}

// Tells whether a variable can be read from a row without leaving it. Three ints at offset 8 need
// 8 + 4 * 3 = 20 bytes, so a row of 20 passes and one of 19 does not. AppendValue depends on this
// check and makes none of its own, apart from bounding a text.
bool FitsRow(const TelemetryVariable& variable, uint64_t rowLength) {
    const uint64_t elementSize = ElementSize(variable.type);
    if (elementSize == 0 || variable.offset < 0 || variable.count < 0)
        return false;
    const auto offset = static_cast<uint64_t>(variable.offset);
    // A text is read up to its zero byte or the row's end, whatever its count.
    if (variable.type == kTelemetryText)
        return offset < rowLength;
    // Offset and count are non-negative 32-bit values and an element is at most 8 bytes, so the
    // 64-bit sum cannot overflow.
    return offset + elementSize * static_cast<uint64_t>(variable.count) <= rowLength;
}

// Appends one element, whose bytes the caller has checked to lie in the row. A bit field of 5
// prints as 0x00000005, a double of 1.5 as 1.50, and a bool as its byte's number, not as a word.
void AppendElement(std::string& text, const TelemetryVariable& variable, const uint8_t* at) {
    switch (variable.type) {
        case kTelemetryBool:
            text += CrtFormat("%d", static_cast<int>(*at));
            break;
        case kTelemetryInt:
            text += CrtFormat("%d", ReadInt32(at));
            break;
        case kTelemetryBitField:
            text += CrtFormat("0x%08x", static_cast<uint32_t>(ReadInt32(at)));
            break;
        case kTelemetryFloat: {
            float value;
            std::memcpy(&value, at, sizeof(value));
            text += CrtFormat("%0.2f", static_cast<double>(value));
            break;
        }
        case kTelemetryDouble: {
            double value;
            std::memcpy(&value, at, sizeof(value));
            text += CrtFormat("%0.2f", value);
            break;
        }
        default:
            break;
    }
}

void AppendValue(std::string& text, const TelemetryVariable& variable, std::span<const uint8_t> row) {
    const auto offset = static_cast<size_t>(variable.offset);
    if (variable.type == kTelemetryText) {
        const uint8_t* start = row.data() + offset;
        const void* zero = std::memchr(start, 0, row.size() - offset);
        // A text with no zero byte ends with the row, so the length never depends on a terminator
        // being there.
        const size_t length = zero != nullptr ? static_cast<const uint8_t*>(zero) - start : row.size() - offset;
        text.append(reinterpret_cast<const char*>(start), length);
        return;
    }
    const size_t elementSize = ElementSize(variable.type);
    // Brackets mark more than one element: three ints give [1, 2, 3], a single one gives 1, and a
    // count of 0 leaves the value blank.
    const bool list = variable.count > 1;
    if (list)
        text += '[';
    for (int32_t j = 0; j < variable.count; ++j) {
        if (j > 0)
            text += ", ";
        AppendElement(text, variable, row.data() + offset + elementSize * static_cast<size_t>(j));
    }
    if (list)
        text += ']';
}

}  // namespace

bool TelemetryBytes::Read(uint64_t offset, void* out, size_t size) const {
    // Comparing the size with what remains after the offset avoids adding the two, a sum that
    // could wrap for a huge offset.
    if (offset > m_bytes.size() || size > m_bytes.size() - offset)
        return false;
    // An empty read succeeds before memcpy is reached, since an empty vector may hand over a null
    // pointer. The header and layout readers make such reads when there are no slots or variables.
    if (size == 0)
        return true;
    std::memcpy(out, m_bytes.data() + offset, size);
    return true;
}

// Gives nothing when the source is too short, a read fails or the row length is not between 1 and
// the source size. A negative variable count becomes 0, while a bad variable header offset is left
// for ReadTelemetryLayout to refuse.
std::optional<TelemetryHeader> ReadTelemetryHeader(const TelemetrySource& source) {
    uint8_t fixed[TelemetryHeader::kFixedSize];
    const uint64_t size = source.GetSize();
    if (size < sizeof(fixed) || !source.Read(0, fixed, sizeof(fixed)))
        return std::nullopt;
    TelemetryHeader header;
    header.status = ReadInt32(fixed + 4);
    header.variableCount = std::max(ReadInt32(fixed + 24), 0);
    header.variableHeaderOffset = ReadInt32(fixed + 28);
    const int32_t rowCount = ReadInt32(fixed + 32);
    header.rowLength = ReadInt32(fixed + 36);
    if (header.rowLength <= 0 || static_cast<uint64_t>(header.rowLength) > size)
        return std::nullopt;
    // The row slots lie between the fixed fields and the variable headers.
    const bool headersInside = header.variableHeaderOffset >= static_cast<int32_t>(TelemetryHeader::kFixedSize) &&
                               static_cast<uint64_t>(header.variableHeaderOffset) <= size;
    // With no variables, or with their offset out of range, the slots may reach to the end of the
    // source. Either way the end is not below kFixedSize, so the subtraction that follows cannot
    // wrap.
    const uint64_t areaEnd =
        header.variableCount > 0 && headersInside ? static_cast<uint64_t>(header.variableHeaderOffset) : size;
    const uint64_t slotRoom = (areaEnd - TelemetryHeader::kFixedSize) / TelemetryHeader::kRowSlotSize;
    // The stored row count is cut to the slots that fit: a count of 5 with room for 3 reads 3, and
    // a negative count reads none. This also bounds the allocation.
    const auto slots = static_cast<size_t>(std::min<uint64_t>(std::max(rowCount, 0), slotRoom));
    std::vector<uint8_t> slotBytes(slots * TelemetryHeader::kRowSlotSize);
    if (!source.Read(TelemetryHeader::kFixedSize, slotBytes.data(), slotBytes.size()))
        return std::nullopt;
    header.rows.resize(slots);
    for (size_t i = 0; i < slots; ++i) {
        header.rows[i].tickCount = ReadInt32(slotBytes.data() + i * TelemetryHeader::kRowSlotSize);
        header.rows[i].offset = ReadInt32(slotBytes.data() + i * TelemetryHeader::kRowSlotSize + 4);
    }
    return header;
}

std::optional<TelemetryLayout> ReadTelemetryLayout(const TelemetrySource& source) {
    std::optional<TelemetryHeader> header = ReadTelemetryHeader(source);
    if (!header)
        return std::nullopt;
    const uint64_t size = source.GetSize();
    const int32_t first = header->variableHeaderOffset;
    if (header->variableCount > 0 &&
        (first < static_cast<int32_t>(TelemetryHeader::kFixedSize) || static_cast<uint64_t>(first) > size))
        return std::nullopt;
    TelemetryLayout layout;
    layout.header = std::move(*header);
    // Room is counted from the first variable header to the end of the source, so an overstated
    // variable count shortens the list instead of failing the read. The check above keeps the
    // subtraction from wrapping.
    const uint64_t room =
        layout.header.variableCount > 0 ? (size - static_cast<uint64_t>(first)) / TelemetryLayout::kVariableHeaderSize : 0;
    const auto count =
        static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(layout.header.variableCount), room));
    std::vector<uint8_t> bytes(count * TelemetryLayout::kVariableHeaderSize);
    if (!source.Read(static_cast<uint64_t>(std::max(first, 0)), bytes.data(), bytes.size()))
        return std::nullopt;
    layout.variables.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* at = bytes.data() + i * TelemetryLayout::kVariableHeaderSize;
        TelemetryVariable& variable = layout.variables[i];
        variable.type = ReadInt32(at);
        variable.offset = ReadInt32(at + 4);
        variable.count = ReadInt32(at + 8);
        const auto* name = reinterpret_cast<const char*>(at + TelemetryLayout::kNameOffset);
        // A name that fills its field has no terminator, so the search stops at the end of the
        // variable header.
        variable.name.assign(name, strnlen(name, TelemetryLayout::kVariableHeaderSize - TelemetryLayout::kNameOffset));
    }
    return layout;
}

std::string BuildTelemetryText(const TelemetryLayout* layout, std::span<const uint8_t> row) {
    if (layout == nullptr || row.empty())
        return "No header or data";
    std::string text = "{\r\n";
    bool first = true;
    for (const TelemetryVariable& variable : layout->variables) {
        // A variable of unknown type or reaching past the row is left out. The separator flag
        // changes only for written ones, so a skipped first variable leaves no stray comma.
        if (!FitsRow(variable, row.size()))
            continue;
        if (!first)
            text += ",\r\n";
        first = false;
        text += '"';
        text += variable.name;
        text += "\"=>";
        AppendValue(text, variable, row);
    }
    text += "\r\n}\r\n";
    return text;
}

TelemetryAccess::TelemetryAccess(Opener opener, Waiter waiter)
    : m_opener(std::move(opener)), m_waiter(std::move(waiter)) {}

bool TelemetryAccess::Open() {
    m_source = m_opener();
    m_lastTick = kNoRowRead;
    // Opening counts as a sign of life, which gives the source a full kSilenceLimit to deliver its
    // first row before IsConnected turns false for silence.
    m_lastValid = std::chrono::steady_clock::now();
    return m_source != nullptr;
}

void TelemetryAccess::Close() {
    m_source.reset();
    m_lastTick = kNoRowRead;
}

// Looks for a row at once and waits only when there is none, then looks once more. When the source
// cannot be opened it still waits, so a caller that loops does not spin.
TelemetryAccess::Wait TelemetryAccess::WaitForNewData(int timeoutMs, std::vector<uint8_t>* buffer) {
    if (!m_source && !Open()) {
        m_waiter(timeoutMs);
        return {};
    }
    if (Wait wait = ReadNewRow(buffer); wait.newData)
        return wait;
    m_waiter(timeoutMs);
    return ReadNewRow(buffer);
}

// Needs an open source. A row is new when its tick is above the last one taken.
TelemetryAccess::Wait TelemetryAccess::ReadNewRow(std::vector<uint8_t>* buffer) {
    Wait wait;
    std::optional<TelemetryHeader> header = ReadTelemetryHeader(*m_source);
    if (!header)
        return wait;
    if (!header->IsConnected()) {
        m_lastTick = kNoRowRead;
        return wait;
    }
    wait.rowLength = header->rowLength;
    const auto newest = std::max_element(header->rows.begin(), header->rows.end(),
                                         [](const auto& a, const auto& b) { return a.tickCount < b.tickCount; });
    if (newest == header->rows.end())
        return wait;
    // A tick lower than the last means the count has started over. With 900 as the last and 12 as
    // the newest, 12 becomes the mark and is not reported itself; 13 then counts as new.
    if (newest->tickCount < m_lastTick)
        m_lastTick = newest->tickCount;
    if (newest->tickCount <= m_lastTick)
        return wait;
    int32_t tickCount = newest->tickCount;
    // With no buffer, or one of another size, the row is still reported as new and its tick taken,
    // but nothing is copied. The caller can size the buffer from rowLength, and copying starts
    // with a later row.
    if (buffer != nullptr && buffer->size() == static_cast<size_t>(header->rowLength)) {
        const auto slot = static_cast<size_t>(newest - header->rows.begin());
        // A failed copy leaves the last tick short of this row, so the next call can try it again.
        if (!CopyRow(slot, *buffer, tickCount))
            return wait;
        wait.copied = true;
    }
    m_lastTick = tickCount;
    m_lastValid = std::chrono::steady_clock::now();
    wait.newData = true;
    return wait;
}

// Repeated once when the slot's row changed during the copy.
bool TelemetryAccess::CopyRow(size_t slot, std::vector<uint8_t>& buffer, int32_t& tickCount) const {
    const uint64_t slotAt = TelemetryHeader::kFixedSize + slot * TelemetryHeader::kRowSlotSize;
    for (int attempt = 0; attempt < 2; ++attempt) {
        uint8_t fields[8];
        uint8_t after[4];
        if (!m_source->Read(slotAt, fields, sizeof(fields)))
            return false;
        const int32_t offset = ReadInt32(fields + 4);
        if (offset < 0 || !m_source->Read(static_cast<uint64_t>(offset), buffer.data(), buffer.size()) ||
            !m_source->Read(slotAt, after, sizeof(after)))
            return false;
        // The tick is read before and after the row; equal values are taken to mean the slot was
        // not refilled meanwhile. The tick handed back is the one read here, which may be newer
        // than the header's.
        if (ReadInt32(fields) == ReadInt32(after)) {
            tickCount = ReadInt32(fields);
            return true;
        }
    }
    return false;
}

// Needs both the low bit of the status field and a new row, or an opening, within kSilenceLimit. A
// source whose status bit stays set after its rows stop therefore counts as disconnected.
bool TelemetryAccess::IsConnected() const {
    if (!m_source)
        return false;
    uint8_t status[4];
    return m_source->GetSize() >= TelemetryHeader::kFixedSize && m_source->Read(4, status, sizeof(status)) &&
           (ReadInt32(status) & 1) != 0 && std::chrono::steady_clock::now() - m_lastValid < kSilenceLimit;
}

std::optional<TelemetryLayout> TelemetryAccess::ReadLayout() const {
    if (!m_source)
        return std::nullopt;
    return ReadTelemetryLayout(*m_source);
}
