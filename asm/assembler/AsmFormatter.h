#pragma once
// Syntax colouring of assembler text for the code editor.

#include "asm/assembler/AsmCompiler.h"
#include "base/ColourRange.h"

#include <cstdint>

// Colours red + green * 256 + blue * 65536.
inline constexpr std::uint32_t kAsmColourKeyword = 0xFF00FF;
inline constexpr std::uint32_t kAsmColourRegister = 0xFF0000;
inline constexpr std::uint32_t kAsmColourStRegister = 0x969600;
inline constexpr std::uint32_t kAsmColourVariableName = 0x008000;
inline constexpr std::uint32_t kAsmColourValue = 0x008080;
inline constexpr std::uint32_t kAsmColourMemoryWord = 0x000080;
inline constexpr std::uint32_t kAsmColourDirective = 0x808080;
inline constexpr std::uint32_t kAsmColourInactive = 0x8CB4B4;

// The colour actions of one colouring: each grammar action of the assembly
// that marks a construct appends one range to the caller's list.
class CAsmFormatter final : public AsmActionObserver {
public:
    explicit CAsmFormatter(ColourRangeList& ranges) : m_ranges(ranges) {}

    void OnAction(AsmAction action, const char* first, const char* last, const AsmState& state) override;

    // [first, last) in the text that starts at textStart.
    void AddColourRange(const char* first, const char* last, std::uint8_t red, std::uint8_t green, std::uint8_t blue);

    void MarkKeyword(const char* first, const char* last) { AddColourRange(first, last, 255, 0, 255); }
    void MarkRegister(const char* first, const char* last) { AddColourRange(first, last, 0, 0, 255); }
    void MarkStRegister(const char* first, const char* last) { AddColourRange(first, last, 0, 150, 150); }
    void MarkVariableName(const char* first, const char* last) { AddColourRange(first, last, 0, 128, 0); }
    void MarkValue(const char* first, const char* last) { AddColourRange(first, last, 128, 128, 0); }
    void MarkMemoryWord(const char* first, const char* last) { AddColourRange(first, last, 128, 0, 0); }
    void MarkDirective(const char* first, const char* last) { AddColourRange(first, last, 128, 128, 128); }
    void MarkInactive(const char* first, const char* last) { AddColourRange(first, last, 180, 180, 140); }

private:
    ColourRangeList& m_ranges;
    const char* m_textStart = nullptr;
};

// Colours the text (up to its first NUL) as the assembler for the architecture
// reads it, appending to ranges, and returns -1 exactly when AssembleCode of
// the text succeeds, else the offset at which the assembly stops. The ranges
// of what was parsed stay in either case. Every call has a state of its own.
int parseAsmCode(CString text, ColourRangeList& ranges, int architecture = CAsmMem::kBuildArchitecture);
