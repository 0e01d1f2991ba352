// What every fake library shares: its control table and its call log. A test
// reaches the table through the library's tkfake_<name>_control entry. A
// test that cannot reach it (the fake is loaded by a plug-in in another
// process) scripts the first values through the environment,
// TKFAKE_VALUES="name=value;name=value", and reads the calls from the file
// named by TKFAKE_CALL_LOG, one line appended per call.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
struct TkFakeControl {
    // Scripted device behaviour: a named value the fake's calls answer with.
    void (*setValue)(const char* name, int value);
    // The call log, one text line a call ("open(3)"), joined by '\n'; the
    // text stays valid until the next call of the table.
    const char* (*callLog)();
    void (*reset)();
};
}

namespace tkfake {

struct State {
    std::mutex lock;
    std::vector<std::pair<std::string, int>> values;
    std::vector<std::string> calls;
    std::string logText;
};

// The environment's values, "name=value" items separated by ';'.
inline std::vector<std::pair<std::string, int>> EnvironmentValues() {
    std::vector<std::pair<std::string, int>> values;
    const char* text = std::getenv("TKFAKE_VALUES");
    const std::string items = text != nullptr ? text : "";
    for (size_t at = 0; at < items.size();) {
        size_t end = items.find(';', at);
        if (end == std::string::npos)
            end = items.size();
        const std::string item = items.substr(at, end - at);
        const size_t equals = item.find('=');
        if (equals != std::string::npos)
            values.emplace_back(item.substr(0, equals), std::atoi(item.c_str() + equals + 1));
        at = end + 1;
    }
    return values;
}

inline State& GetState() {
    static State state;
    static const bool scripted = [] {
        state.values = EnvironmentValues();
        return true;
    }();
    (void)scripted;
    return state;
}

inline void Record(const std::string& call) {
    std::lock_guard lock(GetState().lock);
    GetState().calls.push_back(call);
    if (const char* path = std::getenv("TKFAKE_CALL_LOG")) {
        if (std::FILE* file = std::fopen(path, "a")) {
            std::fprintf(file, "%s\n", call.c_str());
            std::fclose(file);
        }
    }
}

inline int Value(const char* name, int fallback) {
    std::lock_guard lock(GetState().lock);
    for (const auto& [key, value] : GetState().values) {
        if (key == name)
            return value;
    }
    return fallback;
}

// A later value of the same name replaces the earlier one.
inline void SetValue(const char* name, int value) {
    std::lock_guard lock(GetState().lock);
    for (auto& [key, stored] : GetState().values) {
        if (key == name) {
            stored = value;
            return;
        }
    }
    GetState().values.emplace_back(name, value);
}

inline const char* CallLog() {
    State& state = GetState();
    std::lock_guard lock(state.lock);
    state.logText.clear();
    for (const std::string& call : state.calls)
        state.logText += call + "\n";
    return state.logText.c_str();
}

inline void Reset() {
    std::lock_guard lock(GetState().lock);
    GetState().values.clear();
    GetState().calls.clear();
}

inline TkFakeControl* Control() {
    static TkFakeControl control{SetValue, CallLog, Reset};
    return &control;
}

}  // namespace tkfake
