#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

// The display's pointer and keyboard serve one gesture at a time: tests that
// move them hold this lock for their whole run. The descriptor, or -1.
inline int LockSharedPointer() {
    const char* dir = std::getenv("TESSARK_BINARY_DIR");
    const std::string path = std::string(dir != nullptr ? dir : "/tmp") + "/x-pointer.lock";
    const int fd = open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (fd >= 0 && flock(fd, LOCK_EX) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}
