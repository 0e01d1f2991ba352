/*
 * Loads the DSP text of each .case file that lies directly in the given folders, which are taken
 * relative to TESSARK_SOURCE_DIR or, when that is unset, to the working directory.
 */
#pragma once
// The DSP texts of the golden-case folders, for tests that run over a corpus.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

inline std::vector<std::string> ReadDspCorpus(std::initializer_list<const char*> folders) {
    std::vector<std::string> texts;
    const char* source = std::getenv("TESSARK_SOURCE_DIR");
    for (const char* folder : folders) {
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(source ? source : ".") / folder)) {
            if (entry.path().extension() != ".case")
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream buffer;
            buffer << in.rdbuf();
            const std::string content = buffer.str();
            // marker + 4 steps over the three dashes and their newline. A file without that marker
            // is returned whole.
            const std::size_t marker = content.find("---\n");
            texts.push_back(marker == std::string::npos ? content : content.substr(marker + 4));
        }
    }
    // Directory iteration has no specified order, so a test can't rely on a text's position.
    return texts;
}
