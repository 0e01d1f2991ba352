/*
 * Turns the text of an SFZ file into a list of regions. SfzTextFromBytes makes a string of the raw
 * bytes, TokenizeSfz cuts it into tokens that carry their line number, and SfzParser walks the
 * tokens with the shared position m_next. Group opcodes go into a record of defaults that each
 * later region starts from. The line numbers matter after tokenizing: they end comments and limit
 * how far a sample name with spaces may reach.
 */
#include "components/midi/SfzRegions.h"

#include <algorithm>
#include <string>

#include "base/ParsePath.h"
#include "platform/audio/WavLoopPoints.h"
#include "platform/crt/Parse.h"
#include "platform/win/FileSystem.h"

namespace {

constexpr size_t kTextPiece = 100;

struct IntOpcode {
    const char* name;
    SfzIntField field;
    bool note;
};

// The last column marks values that may be note names: those go through ParseSfzNote, the others
// through CrtAtol.
constexpr IntOpcode kIntOpcodes[] = {
    {"lochan", kSfzLochan, false},
    {"hichan", kSfzHichan, false},
    {"lovel", kSfzLovel, false},
    {"hivel", kSfzHivel, false},
    {"transpose", kSfzTranspose, false},
    {"tune", kSfzTune, false},
    {"pitch_keytrack", kSfzPitchKeytrack, false},
    {"lokey", kSfzLokey, true},
    {"hikey", kSfzHikey, true},
    {"pitch_keycenter", kSfzPitchKeycenter, true},
    {"loop_start", kSfzLoopStart, false},
    {"loop_end", kSfzLoopEnd, false},
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool IsValidUtf8(const std::vector<uint8_t>& bytes, bool& beyondAscii) {
    beyondAscii = false;
    for (size_t i = 0; i < bytes.size();) {
        const uint8_t lead = bytes[i];
        size_t extra = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF)
            extra = 1;
        else if (lead >= 0xE0 && lead <= 0xEF)
            extra = 2;
        else if (lead >= 0xF0 && lead <= 0xF4)
            extra = 3;
        else
            return false;
        // The lead byte and its followers must all fit: a lone 0xC3 at the end has 1 byte left and
        // needs 2, so the text is refused.
        if (bytes.size() - i <= extra)
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80)
                return false;
        }
        beyondAscii = true;
        i += extra + 1;
    }
    return true;
}

bool IsHeader(const CString& token) {
    return token == "<region>" || token == "<group>";
}

bool IsComment(const CString& token) {
    return token.GetLength() >= 2 && token[0] == '/' && token[1] == '/';
}

// The octave digit as semitones, with octave 4 giving 60, so that "c4" is note 60. Other
// characters add nothing.
int32_t NoteDigit(char c) {
    return c >= '0' && c <= '8' ? 12 * (c - '0' + 1) : 0;
}

}  // namespace

SfzRegion::SfzRegion() {
    ints[kSfzLochan] = 1;
    ints[kSfzHichan] = 16;
    ints[kSfzHikey] = 127;
    ints[kSfzHivel] = 127;
    ints[kSfzPitchKeycenter] = 60;
    ints[kSfzPitchKeytrack] = 100;
    // Looked up by name, so the order of kSfzFloatNames can change without touching this.
    for (int i = 0; i < kSfzFloatFieldCount; ++i) {
        const std::string name = kSfzFloatNames[i];
        if (name == "ampeg_sustain" || name == "fileg_sustain")
            floats[static_cast<size_t>(i)] = 100.0f;
    }
}

// Each line loses its trailing blanks, then is cut at every blank.
std::vector<SfzToken> TokenizeSfz(const CString& text) {
    std::vector<SfzToken> tokens;
    const char* p = text;
    const int length = text.GetLength();
    int32_t line = 1;
    for (int at = 0; at <= length;) {
        int end = at;
        while (end < length && p[end] != '\n' && p[end] != '\r')
            ++end;
        int last = end;
        while (last > at && IsBlank(p[last - 1]))
            --last;
        for (int start = at; start < last;) {
            int stop = start;
            while (stop < last && !IsBlank(p[stop]))
                ++stop;
            // Two blanks in a row yield an empty token. The parser skips it between opcodes, but
            // ApplySample needs it to restore a double space inside a file name.
            tokens.push_back({CString(p + start, stop - start), line});
            start = stop + 1;
        }
        // A CR LF pair counts as one line break; otherwise the line numbers would run ahead.
        at = end + (end + 1 < length && p[end] == '\r' && p[end + 1] == '\n' ? 2 : 1);
        ++line;
    }
    return tokens;
}

CString SfzTextFromBytes(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> kept;
    kept.reserve(bytes.size());
    // A zero byte ends only its own piece of 100 bytes: with a zero at offset 40, bytes 40 to 99
    // are dropped and copying resumes at 100.
    for (size_t at = 0; at < bytes.size(); at += kTextPiece) {
        const size_t end = std::min(bytes.size(), at + kTextPiece);
        for (size_t i = at; i < end && bytes[i] != 0; ++i)
            kept.push_back(bytes[i]);
    }
    if (kept.size() >= 3 && kept[0] == 0xEF && kept[1] == 0xBB && kept[2] == 0xBF)
        kept.erase(kept.begin(), kept.begin() + 3);
    bool beyondAscii = false;
    // Plain ASCII and text that is not valid UTF-8 skip the conversion and are taken byte for
    // byte.
    if (IsValidUtf8(kept, beyondAscii) && beyondAscii)
        return FromNativePath(std::string(kept.begin(), kept.end()));
    return CString(reinterpret_cast<const char*>(kept.data()), static_cast<int>(kept.size()));
}

// A nonzero number is taken as it is; anything else is read as letter, optional accidental and
// octave. "f#3" gives 5 + 1 + 48 = 54, and "bb3" gives 11 - 1 + 48 = 58.
int32_t ParseSfzNote(const CString& value) {
    const int32_t number = CrtAtol(value);
    if (number != 0)
        return number;
    CString name = value;
    name.Trim();
    if (name.GetLength() < 2)
        return 0;
    int32_t note = 0;
    switch (name[0]) {
        case 'C':
        case 'c':
            note = 0;
            break;
        case 'D':
        case 'd':
            note = 2;
            break;
        case 'E':
        case 'e':
            note = 4;
            break;
        case 'F':
        case 'f':
            note = 5;
            break;
        case 'G':
        case 'g':
            note = 7;
            break;
        case 'A':
        case 'a':
            note = 9;
            break;
        case 'B':
        case 'b':
            note = 11;
            break;
        default:
            break;
    }
    const char second = name[1];
    if (second == '#')
        note += 1;
    else if (second == 'b')
        note -= 1;
    else
        note += NoteDigit(second);
    if (name.GetLength() >= 3)
        note += NoteDigit(name[2]);
    return note;
}

SfzParser::SfzParser(const CString& folder, LoopReader loopReader)
    : m_folder(folder), m_loopReader(std::move(loopReader)) {}

// Keeps a pointer to the tokens, which must stay unchanged during the call. On failure, the
// regions finished before the bad one remain in the caller's list.
bool SfzParser::Parse(const std::vector<SfzToken>& tokens, std::vector<SfzRegion>& regions) {
    m_tokens = &tokens;
    m_next = 0;
    SfzRegion defaults;
    while (m_next < tokens.size()) {
        const CString& token = tokens[m_next].text;
        if (token == "<region>") {
            ++m_next;
            SfzRegion record = defaults;
            if (!ParseBody(record))
                return false;
            // The record is a copy of the defaults, so an opcode in the group is enough to keep a
            // region that has none of its own.
            if (!record.noOpcode)
                regions.push_back(record);
        } else if (token == "<group>") {
            ++m_next;
            if (!ParseBody(defaults))
                return false;
        } else if (IsComment(token)) {
            SkipComment();
        } else {
            ++m_next;
        }
    }
    return true;
}

bool SfzParser::AtHeader() const {
    return IsHeader((*m_tokens)[m_next].text);
}

void SfzParser::SkipComment() {
    const int32_t line = (*m_tokens)[m_next].line;
    while (m_next < m_tokens->size() && (*m_tokens)[m_next].line == line)
        ++m_next;
}

// Stops at the next header without consuming it, so that Parse can tell a region from a group.
bool SfzParser::ParseBody(SfzRegion& record) {
    while (m_next < m_tokens->size() && !AtHeader()) {
        const SfzToken& token = (*m_tokens)[m_next];
        if (IsComment(token.text)) {
            SkipComment();
            continue;
        }
        // Moved on before the opcode is applied, because ApplySample continues from m_next when it
        // collects the rest of a name.
        ++m_next;
        const int equals = token.text.Find('=');
        if (equals < 0)
            continue;
        if (!ApplyOpcode(token.text.Left(equals), token.text.Mid(equals + 1), token.line, record))
            return false;
    }
    return true;
}

// Only a sample can fail. An unknown opcode is ignored and leaves noOpcode as it was.
bool SfzParser::ApplyOpcode(const CString& name, const CString& value, int32_t line, SfzRegion& record) {
    if (name == "sample")
        return ApplySample(value, line, record);
    bool known = true;
    if (name == "key") {
        const int32_t note = ParseSfzNote(value);
        // One key sets the range and the centre: "key=c4" stores 60 in all three fields.
        record.ints[kSfzLokey] = record.ints[kSfzHikey] = record.ints[kSfzPitchKeycenter] = note;
    } else if (name == "loop_mode") {
        if (value == "one_shot")
            record.ints[kSfzLoopMode] = 1;
        else if (value == "loop_continuous")
            record.ints[kSfzLoopMode] = 2;
        else if (value == "loop_sustain")
            record.ints[kSfzLoopMode] = 3;
    } else if (name == "count") {
        record.ints[kSfzLoopCount] = CrtAtol(value);
        record.ints[kSfzLoopMode] = 1;
    } else {
        known = false;
        for (const IntOpcode& opcode : kIntOpcodes) {
            if (name == opcode.name) {
                record.ints[opcode.field] = opcode.note ? ParseSfzNote(value) : CrtAtol(value);
                known = true;
                break;
            }
        }
        for (int i = 0; !known && i < kSfzFloatFieldCount; ++i) {
            if (name == kSfzFloatNames[i]) {
                record.floats[static_cast<size_t>(i)] = static_cast<float>(CrtAtof(value));
                known = true;
            }
        }
    }
    if (known)
        record.noOpcode = false;
    return true;
}

// A name with spaces arrives in several tokens: they are joined until the
// name holds ".wav", within its own line.
bool SfzParser::ApplySample(CString value, int32_t line, SfzRegion& record) {
    // For "sample=Grand Piano.wav lokey=36" the value starts as "Grand", takes in "Piano.wav" and
    // stops, so "lokey=36" is left for ParseBody. If the line runs out first, the whole parse
    // fails.
    for (;;) {
        CString upper = value;
        upper.MakeUpper();
        if (upper.Find(".WAV") >= 0)
            break;
        if (m_next >= m_tokens->size() || (*m_tokens)[m_next].line != line)
            return false;
        value += " ";
        value += (*m_tokens)[m_next].text;
        ++m_next;
    }
    const CParsePath path(value);
    record.sample = path.IsRelative() ? path.MakeAbsolute(m_folder) : m_folder + value;
    record.noOpcode = false;
    WavLoop loop;
    // The reader is optional. Loop points from the file fill only fields that are still 0, so
    // loop_start and loop_end given earlier win, and those given later overwrite these.
    if (m_loopReader && m_loopReader(record.sample, loop)) {
        if (record.ints[kSfzLoopStart] == 0)
            record.ints[kSfzLoopStart] = loop.start;
        if (record.ints[kSfzLoopEnd] == 0)
            record.ints[kSfzLoopEnd] = loop.end;
        record.ints[kSfzLoopMode] = 2;
    }
    return true;
}
