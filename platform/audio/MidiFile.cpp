/*
 * Parses a Standard MIDI File held in memory into channel messages and a tempo map, and converts
 * ticks to audio frames. ReadMidiFile checks the header, walks the chunks and gives each track to
 * a TrackReader, which appends to the one shared MidiFile with ticks counted from the start of its
 * track. Stable sorts at the end merge the tracks, and TickToFrame relies on the resulting order
 * of the tempo map. Malformed input ends in a MidiFileError, not in a partial result.
 */
#include "platform/audio/MidiFile.h"

#include "platform/win/UserFile.h"

#include <algorithm>
#include <cstring>

namespace {

// With ticks up to 2^40 and tempos below 2^24, the weighted sum in TickToFrame stays below 2^64,
// and its product with twice a 32-bit sample rate below 2^97, which fits Wide.
constexpr uint64_t kMaxTick = uint64_t{1} << 40;

// An unsigned 128-bit number for the exact tick arithmetic: the 32-bit
// compilers have no 128-bit integer type, and both builds take this one path.
struct Wide {
    uint64_t high = 0;
    uint64_t low = 0;
};

// Schoolbook multiplication on 32-bit halves, giving the full 128-bit product.
Wide Multiply(uint64_t a, uint64_t b) {
    const uint64_t aLow = a & 0xFFFFFFFFu;
    const uint64_t aHigh = a >> 32;
    const uint64_t bLow = b & 0xFFFFFFFFu;
    const uint64_t bHigh = b >> 32;
    const uint64_t lowLow = aLow * bLow;
    const uint64_t lowHigh = aLow * bHigh;
    const uint64_t highLow = aHigh * bLow;
    // Three terms below 2^32 cannot overflow 64 bits; the upper half of this sum is the carry into
    // the high word.
    const uint64_t middle = (lowLow >> 32) + (lowHigh & 0xFFFFFFFFu) + (highLow & 0xFFFFFFFFu);
    return {aHigh * bHigh + (lowHigh >> 32) + (highLow >> 32) + (middle >> 32),
            (middle << 32) | (lowLow & 0xFFFFFFFFu)};
}

// Modulo 2^128, as the built-in type wraps.
Wide Multiply(Wide a, uint64_t b) {
    Wide product = Multiply(a.low, b);
    product.high += a.high * b;
    return product;
}

Wide Add(Wide a, Wide b) {
    Wide sum{a.high + b.high, a.low + b.low};
    // An unsigned sum is smaller than an operand exactly when it wrapped, so this is the carry.
    if (sum.low < a.low)
        ++sum.high;
    return sum;
}

// The low 64 bits of the quotient (the callers' results fit), by long division.
uint64_t Divide(Wide numerator, uint64_t divisor) {
    uint64_t remainder = 0;
    uint64_t quotient = 0;
    for (int bit = 127; bit >= 0; --bit) {
        // The shift below pushes this top bit out. When it is set, the true remainder is 2^64
        // larger than the variable, so it exceeds the divisor, and the wrapping subtraction still
        // gives the right value.
        const bool carry = (remainder >> 63) != 0;
        const uint64_t next = bit >= 64 ? numerator.high >> (bit - 64) : numerator.low >> bit;
        remainder = (remainder << 1) | (next & 1);
        if (carry || remainder >= divisor) {
            remainder -= divisor;
            if (bit < 64)
                quotient |= uint64_t{1} << bit;
        }
    }
    return quotient;
}

uint32_t ReadBigEndian32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

uint16_t ReadBigEndian16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// Bytes that follow a channel status.
size_t DataBytesOf(uint8_t status) {
    // The low four bits are the channel: 0xC5 gives 0xC0 and one data byte, 0x93 gives 0x90 and
    // two.
    const uint8_t kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

// Decodes the events of one track chunk. Tick and running status belong to the track, so each
// track needs a fresh reader; the bytes are borrowed and must outlive it.
class TrackReader {
public:
    TrackReader(const uint8_t* data, size_t size, uint32_t track, MidiFile& file)
        : m_data(data), m_size(size), m_track(track), m_file(file) {
    }

    void Read() {
        // A track whose bytes run out between two events ends normally, even without an
        // end-of-track event.
        while (m_position < m_size) {
            m_tick += ReadVariable();
            if (m_tick > kMaxTick)
                throw MidiFileError("track " + std::to_string(m_track) + " runs too long");
            if (!ReadEvent())
                return;
        }
    }

private:
    uint8_t Next() {
        if (m_position >= m_size)
            throw MidiFileError("track " + std::to_string(m_track) + " ends inside an event");
        return m_data[m_position++];
    }

    uint32_t ReadVariable() {
        // Seven bits per byte, high group first, with the top bit set on all but the last: 0x81
        // 0x48 gives 1 * 128 + 72 = 200. Four bytes hold at most 2^28 - 1.
        uint32_t value = 0;
        for (int count = 0; count < 4; ++count) {
            const uint8_t byte = Next();
            value = (value << 7) | (byte & 0x7F);
            if ((byte & 0x80) == 0)
                return value;
        }
        throw MidiFileError("variable-length number longer than 4 bytes");
    }

    void Skip(uint32_t length) {
        // Compared with the bytes left, since adding length to the position first could wrap where
        // size_t has 32 bits.
        if (length > m_size - m_position)
            throw MidiFileError("track " + std::to_string(m_track) + " ends inside an event");
        m_position += length;
    }

    // False at the end-of-track event.
    bool ReadEvent() {
        uint8_t status = Next();
        if (status == 0xFF)
            return ReadMeta();
        if (status == 0xF0 || status == 0xF7) {
            // System exclusive is not passed on, and it cancels running status.
            m_runningStatus = 0;
            Skip(ReadVariable());
            return true;
        }
        MidiFileEvent event;
        event.tick = m_tick;
        event.track = m_track;
        size_t dataBytes;
        if (status & 0x80) {
            // 0xF0, 0xF7 and 0xFF were handled above, so only the remaining system messages get
            // here.
            if (status >= 0xF0)
                throw MidiFileError("system message " + std::to_string(status) + " in a track");
            m_runningStatus = status;
            dataBytes = DataBytesOf(status);
            event.bytes[1] = Next();
        } else {
            if (m_runningStatus == 0)
                throw MidiFileError("data byte without running status");
            // Running status: the byte just read is already the first data byte. After 90 3C 40,
            // an event of 3E 40 becomes 90 3E 40.
            event.bytes[1] = status;
            status = m_runningStatus;
            dataBytes = DataBytesOf(status);
        }
        event.bytes[0] = status;
        if (dataBytes == 2)
            event.bytes[2] = Next();
        // bytes[2] is still 0 for messages with one data byte, so one test serves both lengths.
        if ((event.bytes[1] | event.bytes[2]) & 0x80)
            throw MidiFileError("status byte where a data byte belongs");
        event.size = static_cast<uint8_t>(1 + dataBytes);
        m_file.events.push_back(event);
        return true;
    }

    bool ReadMeta() {
        m_runningStatus = 0;
        const uint8_t type = Next();
        const uint32_t length = ReadVariable();
        if (length > m_size - m_position)
            throw MidiFileError("track " + std::to_string(m_track) + " ends inside an event");
        const uint8_t* body = m_data + m_position;
        // Moving on before looking at the type skips the body of every meta event that is not used
        // here.
        m_position += length;
        if (type == 0x2F)
            return false;
        // The three bytes are microseconds per quarter: 07 A1 20 is 500000. A tempo of zero is
        // dropped, and the one before it stays in force.
        if (type == 0x51 && length == 3) {
            const uint32_t tempo = (static_cast<uint32_t>(body[0]) << 16) | (body[1] << 8) | body[2];
            if (tempo > 0)
                m_file.tempoMap.push_back({m_tick, tempo});
        }
        return true;
    }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
    uint32_t m_track;
    uint64_t m_tick = 0;
    uint8_t m_runningStatus = 0;
    MidiFile& m_file;
};

// Ticks per second as a fraction: numerator per denominator seconds, for
// SMPTE divisions (-fps in the high byte, ticks per frame in the low byte).
bool SmpteTicks(uint16_t division, uint64_t& ticksPerSecondTimes100) {
    if ((division & 0x8000) == 0)
        return false;
    // The high byte is a negative frame rate: division 0xE728 has 0xE7 = -25 and 0x28 = 40, so
    // 2500 * 40 = 100000, or 1000 ticks per second.
    const int framesPerSecond = -static_cast<int8_t>(division >> 8);
    const uint64_t ticksPerFrame = division & 0xFF;
    // 29 stands for 29.97 drop frame.
    const uint64_t rateTimes100 = framesPerSecond == 29 ? 2997 : static_cast<uint64_t>(framesPerSecond) * 100;
    ticksPerSecondTimes100 = rateTimes100 * ticksPerFrame;
    return true;
}

}  // namespace

uint64_t MidiFile::TickToFrame(uint64_t tick, uint32_t sampleRate) const {
    uint64_t smpteTicksTimes100 = 0;
    if (SmpteTicks(division, smpteTicksTimes100)) {
        const Wide numerator = Multiply(Multiply(tick, sampleRate), 100);
        // Doubling the numerator and adding the divisor before dividing by twice the divisor
        // rounds to nearest, halves upward.
        return Divide(Add(Multiply(numerator, 2), Wide{0, smpteTicksTimes100}), 2 * smpteTicksTimes100);
    }
    // Sum of ticks times microseconds per quarter: exact, then one rounding.
    Wide weighted;
    uint64_t from = 0;
    // The MIDI default of 120 quarters per minute, in force until the first tempo change.
    uint32_t tempo = 500000;
    for (const MidiTempoChange& change : tempoMap) {
        // A change at the tick itself cannot affect the time before it. Of several changes at one
        // earlier tick the last wins, as the spans between them are empty.
        if (change.tick >= tick)
            break;
        weighted = Add(weighted, Multiply(change.tick - from, tempo));
        from = change.tick;
        tempo = change.microsecondsPerQuarter;
    }
    weighted = Add(weighted, Multiply(tick - from, tempo));
    // At division 480, tick 960 and the default tempo, weighted and denominator are both
    // 480000000, one second, so a rate of 48000 gives frame 48000.
    const uint64_t denominator = uint64_t{division} * 1000000;
    return Divide(Add(Multiply(weighted, uint64_t{sampleRate} * 2), Wide{0, denominator}), 2 * denominator);
}

MidiFile ReadMidiFile(const uint8_t* data, size_t size) {
    // Eight bytes of chunk header and six of fields; this also keeps size - 8 below from wrapping.
    if (size < 14 || std::memcmp(data, "MThd", 4) != 0)
        throw MidiFileError("not a Standard MIDI File");
    const uint32_t headerLength = ReadBigEndian32(data + 4);
    if (headerLength < 6 || headerLength > size - 8)
        throw MidiFileError("bad header length");
    MidiFile file;
    file.format = ReadBigEndian16(data + 8);
    file.trackCount = ReadBigEndian16(data + 10);
    file.division = ReadBigEndian16(data + 12);
    if (file.format > 2)
        throw MidiFileError("unknown format " + std::to_string(file.format));
    uint64_t smpte = 0;
    // Either case would put a zero divisor into TickToFrame.
    if (file.division == 0 || (SmpteTicks(file.division, smpte) && smpte == 0))
        throw MidiFileError("bad time division");

    size_t position = 8 + headerLength;
    uint32_t track = 0;
    // position never passes size, because each length is checked before it is added, so the
    // subtraction cannot wrap. Chunks after the last announced track are not read.
    while (track < file.trackCount && size - position >= 8) {
        const uint8_t* header = data + position;
        const uint32_t length = ReadBigEndian32(header + 4);
        position += 8;
        if (length > size - position)
            throw MidiFileError("track " + std::to_string(track) + " truncated");
        // Unknown chunk types are skipped, as the format asks.
        if (std::memcmp(header, "MTrk", 4) == 0) {
            TrackReader(data + position, length, track, file).Read();
            ++track;
        }
        position += length;
    }
    if (track < file.trackCount)
        throw MidiFileError("file holds " + std::to_string(track) + " of " + std::to_string(file.trackCount) +
                            " tracks");

    const auto byTick = [](const auto& a, const auto& b) { return a.tick < b.tick; };
    // Events were appended track by track, so stability is what keeps simultaneous messages in
    // order; for tempos it decides which change at a tick wins.
    std::stable_sort(file.events.begin(), file.events.end(), byTick);
    std::stable_sort(file.tempoMap.begin(), file.tempoMap.end(), byTick);
    return file;
}

MidiFile ReadMidiFileAt(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadUserFile(path);
    return ReadMidiFile(bytes.data(), bytes.size());
}
