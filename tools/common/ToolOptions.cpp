/*
 * Walks a tool's arguments by index and turns option texts into checked numbers. Next must come
 * before the first Argument, Is, Value or TakeFile; Value moves the same index, so the following
 * Next steps past the value. Refusals are thrown before any output parameter is written.
 */
#include "tools/common/ToolOptions.h"

#include <cstdio>
#include <cstdlib>

#include "tools/common/ToolMain.h"

bool OptionReader::Next() {
    if (m_started)
        ++m_index;
    m_started = true;
    return m_index < m_arguments.size();
}

const std::string& OptionReader::Value() {
    if (m_index + 1 >= m_arguments.size())
        throw ToolUsageError(Argument() + " needs a value");
    return m_arguments[++m_index];
}

void OptionReader::TakeFile(std::string& file) const {
    const std::string& argument = Argument();
    if (!argument.empty() && argument[0] == '-')
        throw ToolUsageError("unknown option " + argument);
    if (!file.empty())
        throw ToolUsageError("one FILE only");
    file = argument;
}

void ParseSizeOption(const std::string& text, int& width, int& height) {
    int parsedWidth = 0;
    int parsedHeight = 0;
    char extra = 0;
    // The %c catches trailing text: "640x480" converts two fields and passes, "640x480a" converts
    // three and is refused.
    if (std::sscanf(text.c_str(), "%dx%d%c", &parsedWidth, &parsedHeight, &extra) != 2 || parsedWidth <= 0 ||
        parsedHeight <= 0 || parsedWidth > 16384 || parsedHeight > 16384)
        throw ToolUsageError("--size takes WxH, each 1 to 16384");
    width = parsedWidth;
    height = parsedHeight;
}

double ParseNumberOption(const std::string& text, const std::function<bool(double)>& accepts,
                         const std::string& refusal) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // Empty text converts nothing, which leaves end at its start.
    if (end == text.c_str() || *end != '\0' || !accepts(value))
        throw ToolUsageError(refusal);
    return value;
}
