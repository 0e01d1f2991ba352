// A fresh home for one test: HOME and the XDG folders point into a temporary
// folder that is removed afterwards, so no test reads or writes the real
// user's settings.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

// Builds a directory tree under a new unique folder and points the process environment at it, so
// code that looks up its settings through those variables lands there. The path methods only
// compute locations below that root; the constructor creates just the home folder, and
// WriteMachineStore makes its own parents. The environment belongs to the whole process, so an
// instance must exist before the tested code reads it, and two at once would override each other.
class TemporaryHome {
public:
    TemporaryHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tessark-home-XXXXXX").string();
        m_root = mkdtemp(pattern.data());
        std::filesystem::create_directory(Home());
        setenv("HOME", Home().c_str(), 1);
        setenv("XDG_CONFIG_HOME", ConfigHome().c_str(), 1);
        setenv("XDG_CONFIG_DIRS", SystemConfig().c_str(), 1);
        // Without this variable, XDG lookups fall back to a folder below HOME, which is already
        // the temporary one.
        unsetenv("XDG_DATA_HOME");
    }
    ~TemporaryHome() {
        std::error_code ignored;
        // The error_code form does not throw for file system errors, which matters in a
        // destructor.
        std::filesystem::remove_all(m_root, ignored);
    }
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    std::filesystem::path Root() const { return m_root; }
    std::filesystem::path Home() const { return m_root / "home"; }
    std::filesystem::path ConfigHome() const { return m_root / "config"; }
    std::filesystem::path SystemConfig() const { return m_root / "xdg"; }
    std::filesystem::path UserStore() const { return ConfigHome() / "Kelvrin" / "Tessark" / "registry"; }
    std::filesystem::path MachineStore() const { return SystemConfig() / "Kelvrin" / "Tessark" / "registry"; }

    // Writes the read-only machine store (HKEY_LOCAL_MACHINE).
    void WriteMachineStore(const std::string& text) const {
        std::filesystem::create_directories(MachineStore().parent_path());
        std::ofstream(MachineStore()) << text;
    }

    // A store that does not exist reads as an empty string, the same as an empty one.
    std::string ReadUserStore() const {
        std::ifstream in(UserStore());
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    static unsigned ModeOf(const std::filesystem::path& path) {
        struct stat info {};
        stat(path.c_str(), &info);
        // Drops the file type and keeps the permission, set-id and sticky bits: 0100600 becomes
        // 0600.
        return info.st_mode & 07777;
    }

private:
    std::filesystem::path m_root;
};
