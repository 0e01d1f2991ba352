// Shell helpers of the display tests: whether a tool is installed, and what a
// command prints.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

inline bool HasTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::string RunAndRead(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return output;
    char buffer[4096];
    size_t got = 0;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    pclose(pipe);
    return output;
}

// Offers a file's bytes as the CLIPBOARD selection from another client, for
// up to 20 s or until another client takes the selection, and waits until the
// selection holds them: xclip forks before it owns the selection, and a
// request from anyone would end an offer of one request.
inline bool OfferClipboardFile(const std::string& path, size_t length) {
    if (std::system(("timeout 20 xclip -quiet -selection clipboard -i '" + path + "' >/dev/null 2>&1 &").c_str()) != 0)
        return false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (RunAndRead("xclip -o -selection clipboard 2>/dev/null").size() == length)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}
