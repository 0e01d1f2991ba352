/*
 * Helpers for the DAQ tests: they split the fake library's call log into lines, pick lines by
 * prefix, count message boxes and empty the log between steps.
 */
#include "DaqSupport.h"

#include <sstream>

#include "platform/win/Diagnostics.h"

std::vector<std::string> LogLines(const char* log) {
    std::vector<std::string> lines;
    // A null log gives no lines. A final newline adds no empty line, so "a\nb\n" gives two.
    std::istringstream in(log != nullptr ? log : "");
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> LinesStarting(const std::vector<std::string>& lines,
                                       std::initializer_list<const char*> prefixes) {
    std::vector<std::string> kept;
    for (const std::string& line : lines) {
        for (const char* prefix : prefixes) {
            if (line.starts_with(prefix)) {
                kept.push_back(line);
                // Stops at the first match, so a line that fits two prefixes is kept once and the
                // log's order stays.
                break;
            }
        }
    }
    return kept;
}

int MessageBoxCount(const std::vector<DiagnosticsRecord>& records) {
    int count = 0;
    for (const DiagnosticsRecord& record : records)
        count += record.kind == DiagnosticsRecord::Kind::MessageBox ? 1 : 0;
    return count;
}

// Keeps the scripted values: only the calls are forgotten.
void DaqFake::ClearLog() {
    auto keep = fake.Get<void (*)()>("tkfake_cbw_clear_log");
    ASSERT_NE(keep, nullptr);
    keep();
}
