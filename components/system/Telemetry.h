// Reading the telemetry a racing simulator publishes in shared memory: the
// header, the variable headers and the newest data row, and the text of a
// row. Every count, position and length comes from another process, so each
// is checked against the bytes there are before it is used.
#pragma once

#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// What the published bytes are read from.
class TelemetrySource {
public:
    virtual ~TelemetrySource() = default;
    virtual uint64_t GetSize() const = 0;
    // Exactly size bytes from offset, or false.
    virtual bool Read(uint64_t offset, void* out, size_t size) const = 0;
};

// Bytes held in memory (tests and fuzzing).
class TelemetryBytes : public TelemetrySource {
public:
    explicit TelemetryBytes(std::span<const uint8_t> bytes) : m_bytes(bytes) {}
    uint64_t GetSize() const override { return m_bytes.size(); }
    bool Read(uint64_t offset, void* out, size_t size) const override;

private:
    std::span<const uint8_t> m_bytes;
};

enum TelemetryType : int32_t {
    kTelemetryText = 0,
    kTelemetryBool = 1,
    kTelemetryInt = 2,
    kTelemetryBitField = 3,
    kTelemetryFloat = 4,
    kTelemetryDouble = 5,
};

struct TelemetryVariable {
    int32_t type = 0;
    int32_t offset = 0;
    int32_t count = 0;
    std::string name;
};

struct TelemetryRowSlot {
    int32_t tickCount = 0;
    int32_t offset = 0;
};

struct TelemetryHeader {
    static constexpr uint64_t kFixedSize = 48;
    static constexpr uint64_t kRowSlotSize = 16;

    int32_t status = 0;
    int32_t variableCount = 0;
    int32_t variableHeaderOffset = 0;
    int32_t rowLength = 0;
    // Only the slots that lie inside the header area.
    std::vector<TelemetryRowSlot> rows;

    bool IsConnected() const { return (status & 1) != 0; }
};

struct TelemetryLayout {
    static constexpr uint64_t kVariableHeaderSize = 144;
    static constexpr uint64_t kNameOffset = 16;

    TelemetryHeader header;
    // Only the variables whose header lies inside the published bytes.
    std::vector<TelemetryVariable> variables;
};

// The header: null when it is missing or its row length is not positive or
// exceeds the published size. The layout: null also when variable headers
// start inside the fixed header or past the end.
std::optional<TelemetryHeader> ReadTelemetryHeader(const TelemetrySource& source);
std::optional<TelemetryLayout> ReadTelemetryLayout(const TelemetrySource& source);

// "No header or data" without a layout or row; otherwise the row as a Ruby
// hash literal. A variable whose values lie outside the row, or whose type is
// unknown, is left out.
std::string BuildTelemetryText(const TelemetryLayout* layout, std::span<const uint8_t> row);

// The simulator's client side: opens the published object on first use,
// finds new rows and copies them.
class TelemetryAccess {
public:
    using Opener = std::function<std::unique_ptr<TelemetrySource>()>;
    // Waits up to the time in ms; returns early when a stop was asked for.
    using Waiter = std::function<void(int milliseconds)>;
    static constexpr int32_t kNoRowRead = INT_MAX;
    static constexpr std::chrono::seconds kSilenceLimit{30};

    TelemetryAccess(Opener opener, Waiter waiter);

    struct Wait {
        bool newData = false;
        // The row went into the buffer (only when its size was the row length).
        bool copied = false;
        int32_t rowLength = 0;
    };
    // New data when a row newer than the last one read is there; otherwise
    // waits up to the time-out for the publisher and looks once more. The
    // publisher has no signal here: the wait is the whole time-out.
    Wait WaitForNewData(int timeoutMs, std::vector<uint8_t>* buffer);
    std::optional<TelemetryLayout> ReadLayout() const;
    // Open, the publisher's connected bit set, and a new row read within the
    // silence limit (counted from the opening until the first).
    bool IsConnected() const;
    void Close();
    bool IsOpen() const { return m_source != nullptr; }

private:
    bool Open();
    Wait ReadNewRow(std::vector<uint8_t>* buffer);
    bool CopyRow(size_t slot, std::vector<uint8_t>& buffer, int32_t& tickCount) const;

    Opener m_opener;
    Waiter m_waiter;
    std::unique_ptr<TelemetrySource> m_source;
    int32_t m_lastTick = kNoRowRead;
    std::chrono::steady_clock::time_point m_lastValid;
};
