// Device nodes of a test's own for tests that write to a device. Run as root,
// a writer that wrongly renamed over its target would replace the system's
// /dev/full or /dev/null; with a node of our own it replaces only the copy.
// Where no node can be made or opened (not root, a nodev mount) the system's
// node is used: without root the rename over it cannot succeed anyway.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <string>

inline std::string PrivateDevice(const std::filesystem::path& folder, const std::string& name, unsigned major,
                                 unsigned minor, const std::string& system) {
    const std::string path = (folder / name).string();
    if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(major, minor)) != 0)
        return system;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        ::unlink(path.c_str());
        return system;
    }
    ::close(fd);
    return path;
}

// Writes fail with ENOSPC.
inline std::string PrivateFullDevice(const std::filesystem::path& folder) {
    return PrivateDevice(folder, "full", 1, 7, "/dev/full");
}

// Writes vanish.
inline std::string PrivateNullDevice(const std::filesystem::path& folder) {
    return PrivateDevice(folder, "null", 1, 3, "/dev/null");
}
