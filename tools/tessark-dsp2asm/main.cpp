// DSP code in (a file, or standard input), assembler text out. On a syntax error
// the exit code is 1 and the offset where parsing stopped goes to stderr.

#include "dsp/DspTranslator.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    if (argc > 2) {
        std::cerr << "usage: tessark-dsp2asm [FILE]\n";
        return 2;
    }
    std::string text;
    if (argc == 2) {
        std::ifstream file(argv[1], std::ios::binary);
        if (!file) {
            std::cerr << "cannot open " << argv[1] << "\n";
            return 2;
        }
        text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    } else {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    }
    try {
        const DspTranslation result = TranslateDspCodeDetailed(text);
        std::fwrite(result.text.data(), 1, result.text.size(), stdout);
        if (!result.accepted) {
            std::cerr << "syntax error at offset " << result.stopOffset << "\n";
            return 1;
        }
    } catch (const DspTranslateError& error) {
        std::cerr << "translation error: " << error.what() << "\n";
        return 3;
    }
    return 0;
}
