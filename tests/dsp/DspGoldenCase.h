#pragma once
// A golden text: DSP code and the assembler text it must translate to, which
// must also assemble for both targets.

#include "asm/assembler/AsmCompiler.h"
#include "dsp/DspTranslator.h"

#include <gtest/gtest.h>

#include <span>
#include <string>

struct GoldenCase {
    const char* name;
    const char* dsp;
    const char* assembler;
};

inline void ExpectAssembles(const std::string& text, const std::string& name) {
    for (int architecture : {1, 2}) {
        const auto image = AssembleCode(CString(text), architecture);
        EXPECT_FALSE(image->HasError()) << name << " for architecture " << architecture << "\n"
                                        << text;
    }
}

inline void ExpectGoldenTexts(std::span<const GoldenCase> cases) {
    for (const GoldenCase& c : cases) {
        const std::string text = TranslateDspCode(c.dsp);
        EXPECT_EQ(text, c.assembler) << c.name;
        ExpectAssembles(text, c.name);
    }
}
