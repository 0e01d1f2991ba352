// A library that a feature opens on first use instead of linking it, so that
// the program loads on machines without it. One object per library: the files
// to load, all of them, in order; the entry points to bind by name; and what
// the last attempt found. A library is bound only when every file loads and
// every entry point resolves. Loaded files are never closed: entry points
// handed out stay valid for the life of the process. A failed attempt is made
// again on the next call, so a library installed during a run is found.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

class OptionalLibrary {
public:
    enum class State { NotTried,
                       Bound,
                       MissingFile,
                       MissingSymbol };

    struct File {
        // The value under the settings key Devices\Libraries that replaces
        // the name by a full path; empty when no setting applies.
        std::string settingName;
        std::string fileName;
        // An earlier name of the setting, read when the setting is not set,
        // so that a path a user stored under it still counts.
        std::string formerSettingName{};
    };

    OptionalLibrary(std::vector<File> files, std::vector<std::string> entryPoints);
    OptionalLibrary(const OptionalLibrary&) = delete;
    OptionalLibrary& operator=(const OptionalLibrary&) = delete;

    // True once bound; otherwise tries now. Thread-safe.
    bool Bind();
    State GetState() const;
    // After a failure, in plain words: which file was not found (and why), or
    // which entry point it lacks. Empty otherwise.
    std::string GetProblem() const;
    // The file (or path from the settings) that the last attempt failed on.
    std::string GetFailedFile() const;

    // The address of entry point index of the table; null until bound.
    void* GetEntryPoint(size_t index) const;
    template <typename T>
    T EntryPoint(size_t index) const {
        return reinterpret_cast<T>(GetEntryPoint(index));
    }
    // Every entry point of the table, in its order; empty until bound.
    std::vector<void*> GetEntryPoints() const;

    // Fills the fields with the whole table's entry points in order, each as
    // its field's type. False, with the fields left alone, unless bound and
    // the fields are exactly as many as the table's names.
    template <typename... Fields>
    bool TakeEntryPoints(Fields&... fields) const {
        const std::vector<void*> addresses = GetEntryPoints();
        return addresses.size() == sizeof...(Fields) && Fill(addresses, 0, fields...);
    }
    // The same for the count names from first on, where several users share
    // one library's table.
    template <typename... Fields>
    bool TakeEntryPointRange(size_t first, size_t count, Fields&... fields) const {
        const std::vector<void*> addresses = GetEntryPoints();
        return count == sizeof...(Fields) && first <= addresses.size() && count <= addresses.size() - first &&
               Fill(addresses, first, fields...);
    }

    const std::vector<File>& GetFiles() const { return m_files; }
    const std::vector<std::string>& GetEntryPointNames() const { return m_entryPoints; }

    // Names other files from now on and forgets the binding (entry points
    // handed out before stay valid).
    void SetFiles(std::vector<File> files);

    // The path a file is opened by: the setting's value when one is set (else
    // the former setting's), else the file name. Sets refused when the
    // setting holds a relative path.
    static std::string ResolveFile(const File& file, bool& refused);
    // The name of the setting that holds the file's path; empty when neither
    // name is set.
    static std::string SettingInUse(const File& file);

private:
    bool TryBind();

    template <typename... Fields>
    static bool Fill(const std::vector<void*>& addresses, size_t index, Fields&... fields) {
        ((fields = reinterpret_cast<Fields>(addresses[index++])), ...);
        return true;
    }

    mutable std::mutex m_lock;
    std::vector<File> m_files;
    std::vector<std::string> m_entryPoints;
    State m_state = State::NotTried;
    std::string m_problem;
    std::string m_failedFile;
    std::vector<void*> m_addresses;
};

// The settings key whose values replace library names by full paths.
extern const char* const kDeviceLibrariesKey;
