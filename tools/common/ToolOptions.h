// The option walk the editing, rendering and playing tools share: options by
// name, some with a value, and one FILE. Wrong calls are ToolUsageErrors:
// "NAME needs a value", "unknown option X" for anything else that starts
// with '-' ("-" alone too), "one FILE only" for a second FILE.
#pragma once

#include <functional>
#include <string>
#include <vector>

class OptionReader {
public:
    explicit OptionReader(const std::vector<std::string>& arguments) : m_arguments(arguments) {}

    // Steps to the next argument; false after the last.
    bool Next();
    bool Is(const char* name) const { return Argument() == name; }
    const std::string& Argument() const { return m_arguments[m_index]; }
    // The argument after the option, which it takes.
    const std::string& Value();
    // An argument no option took: the FILE, when there is none yet.
    void TakeFile(std::string& file) const;

private:
    const std::vector<std::string>& m_arguments;
    size_t m_index = 0;
    bool m_started = false;
};

// "WxH", each 1 to 16384.
void ParseSizeOption(const std::string& text, int& width, int& height);
// A whole number text that accepts allows; the refusal is the wrong call's
// reason otherwise.
double ParseNumberOption(const std::string& text, const std::function<bool(double)>& accepts,
                         const std::string& refusal);
