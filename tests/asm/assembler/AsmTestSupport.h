/*
 * Assembles a text and hands back the image together with the debugger lines written meanwhile, so
 * that a test can check code and messages from one value. Code bytes can be turned into spaced hex
 * text and back, which keeps expected values readable.
 */
#pragma once
// Assembling texts in tests, with the debugger lines that the assembly wrote.

#include "asm/assembler/AsmCompiler.h"
#include "platform/win/Diagnostics.h"

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace asmtest {

using Bytes = std::vector<std::uint8_t>;

// Words are split at white space. One that does not start as a hex number makes std::stoul throw,
// and a value above FF keeps its low eight bits, so "1FF" gives FF.
inline Bytes ParseHex(std::string_view text) {
    Bytes bytes;
    std::istringstream in{std::string(text)};
    std::string word;
    while (in >> word)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
    return bytes;
}

inline std::string Hex(const Bytes& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (auto b : bytes) {
        if (!text.empty())
            text += ' ';
        // High digit first: 0x0F gives "0F", so a byte takes two characters.
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// Captures the debugger lines written while it lives.
class DebugLines {
public:
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (const auto& record : m_capture.Records()) {
            if (record.kind == DiagnosticsRecord::Kind::DebugOutput)
                lines.push_back(record.text);
        }
        return lines;
    }

private:
    DiagnosticsCapture m_capture;
};

inline Bytes StageBytes(const CAsmMem& image, int buffer) {
    const std::uint8_t* code = image.GetStageCode(buffer);
    // A stage without a code pointer gives an empty result, so no address is computed from null.
    return code ? Bytes(code, code + image.GetStageSize(buffer)) : Bytes();
}

inline CString ToCString(std::string_view text) {
    return CString(text.data(), static_cast<int>(text.size()));
}

struct Assembled {
    std::unique_ptr<CAsmMem> image;
    std::vector<std::string> lines;
    bool ok() const { return !image->HasError(); }
    Bytes Stage(int buffer) const { return StageBytes(*image, buffer); }
    std::string Code() const { return Hex(Stage(1)); }
    const CVar* Var(const char* name) const { return image->FindVar(name); }
};

inline Assembled Assemble(std::string_view text, int architecture = 2) {
    // The capture has to exist before the assembly starts, and its lines are copied into the
    // result before it ends with this function.
    DebugLines capture;
    Assembled result;
    result.image = AssembleCode(ToCString(text), architecture);
    result.lines = capture.Lines();
    return result;
}

}  // namespace asmtest
