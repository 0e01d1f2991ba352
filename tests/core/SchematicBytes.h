// Raw schematic streams written field by field from the format tables, for
// the loader tests (independent of our writer).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Builds schematic streams byte by byte, low byte first. The appenders return the stream itself,
// so fields are chained in file order, and the free functions nest: entries and links go into
// Contents, that into ModuleRecord, and that into Schematic. The version decides which fields
// exist and how wide some are, so the same one must be passed at every level.
class StreamBytes {
public:
    StreamBytes& U8(int value) {
        m_bytes.push_back(static_cast<uint8_t>(value));
        return *this;
    }
    // Negative values go through the unsigned type of the same width, so -1 becomes ff ff.
    StreamBytes& I16(int value) { return Little(static_cast<uint16_t>(value), 2); }
    // Takes 64 bits so that unsigned values above the signed 32-bit range can be passed too; the
    // low 32 are written.
    StreamBytes& I32(int64_t value) { return Little(static_cast<uint32_t>(value), 4); }
    StreamBytes& F32(float value) {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, 4);
        return Little(bits, 4);
    }
    // A short text: one length byte, then the characters.
    StreamBytes& Text(const std::string& text) {
        // The length is a single byte, so a text may have at most 255 characters.
        U8(static_cast<int>(text.size()));
        m_bytes.insert(m_bytes.end(), text.begin(), text.end());
        return *this;
    }
    // Coordinates take one byte before version 121 and two from then on.
    StreamBytes& Position(int value, short version) { return version < 121 ? U8(value) : I16(value); }
    StreamBytes& Append(const StreamBytes& other) {
        m_bytes.insert(m_bytes.end(), other.m_bytes.begin(), other.m_bytes.end());
        return *this;
    }
    const std::vector<uint8_t>& Get() const { return m_bytes; }
    size_t Size() const { return m_bytes.size(); }

private:
    // Writes the low count bytes, lowest first: 402 is 0x0192 and gives 92 01.
    StreamBytes& Little(uint64_t value, int count) {
        for (int i = 0; i < count; ++i)
            m_bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
        return *this;
    }
    std::vector<uint8_t> m_bytes;
};

// The parts of a module record after its contents.
struct ModuleTail {
    int width = 6;
    int height = 3;
    int flags = 0;
    int syncId = 0;
    int guiMode = 0;
    StreamBytes autoFront;  // empty: byte 0
    StreamBytes autoProperties;
    int panelFlags = 0;
    // A negative shiftX drops both shift bytes, whatever shiftY holds.
    int shiftX = -1;  // -1: no shift bytes
    int shiftY = 0;
    int needsInit = 0;
};

inline StreamBytes ModuleRecord(short version, const StreamBytes& contents, const ModuleTail& tail = {},
                                const std::string& label = "m", int x = 0, int y = 0) {
    StreamBytes bytes;
    bytes.I16(1).F32(8.0f).F32(0.0f).F32(0.0f).Text(label).Position(x, version).Position(y, version);
    bytes.Append(contents);
    bytes.I32(tail.width).I32(tail.height).U8(tail.flags);
    // The sync id is present only when bit 0 of the flags is set; a reader has to test the same
    // bit to stay in step.
    if (tail.flags & 1)
        bytes.I16(tail.syncId);
    bytes.U8(tail.guiMode);
    // A presence byte of 0 or 1 precedes both automation blocks, so an empty one costs a single
    // byte.
    bytes.U8(tail.autoFront.Size() ? 1 : 0).Append(tail.autoFront);
    bytes.U8(tail.autoProperties.Size() ? 1 : 0).Append(tail.autoProperties);
    bytes.U8(tail.panelFlags);
    if (tail.shiftX >= 0)
        bytes.U8(tail.shiftX).U8(tail.shiftY);
    if (version >= 101)
        bytes.U8(tail.needsInit);
    return bytes;
}

// A wireless input entry (402): base record and own data.
inline StreamBytes WirelessInEntry(short version, int type = 7, int key = 5, const std::string& label = "w",
                                   int x = 0, int y = 0) {
    StreamBytes bytes;
    // The type takes one byte here but four in the wireless output's entry.
    bytes.I16(402).Position(x, version).Position(y, version).Text(label).U8(type).U8(0);
    if (version >= 58)
        bytes.I16(key);
    return bytes;
}

// A wireless output entry (401) without stored paths.
inline StreamBytes WirelessOutEntry(short version, int type = 7, const std::string& label = "w") {
    StreamBytes bytes;
    bytes.I16(401).Position(0, version).Position(0, version).Text(label).I32(type).U8(0);
    if (version >= 101)
        bytes.I32(0);
    return bytes;
}

// Source and target are positions in the entry list, not component ids, so reordering the entries
// changes what a link joins.
inline StreamBytes LinkRecord(short version, int source, int sourcePin, int target, int targetPin) {
    StreamBytes bytes;
    bytes.U8(0).I16(source).U8(sourcePin).I16(target).U8(targetPin);
    if (version >= 62)
        bytes.U8(0).U8(0);
    return bytes;
}

// A contents section: count (escaped from version 107 when 255 or more),
// entries, link count (byte below 78) and links.
inline StreamBytes Contents(short version, const std::vector<StreamBytes>& entries,
                            const std::vector<StreamBytes>& links = {}) {
    StreamBytes bytes;
    const int count = static_cast<int>(entries.size());
    // 255 is the escape mark, so a count of exactly 255 is escaped as well and is written as ff ff
    // 00.
    if (count < 255 || version < 107)
        bytes.U8(count);
    else
        bytes.U8(255).I16(count);
    for (const StreamBytes& entry : entries)
        bytes.Append(entry);
    if (version < 78)
        bytes.U8(static_cast<int>(links.size()));
    else
        bytes.I16(static_cast<int>(links.size()));
    for (const StreamBytes& link : links)
        bytes.Append(link);
    return bytes;
}

// An id of -1 with no fields behind it; it still counts as an entry and takes up an index.
inline StreamBytes EmptySlot() {
    return StreamBytes().I16(-1);
}

// A whole schematic: version word and root record.
inline std::vector<uint8_t> Schematic(short version, const StreamBytes& record) {
    StreamBytes bytes;
    bytes.I16(version).Append(record);
    return bytes.Get();
}
