/*
 * Copies ranges out of a POSIX shared-memory object through a descriptor that Open obtains and the
 * destructor closes. GetSize and Read ask the kernel afresh at each call, so a size learned
 * earlier is no promise that a later Read succeeds.
 */
#include "platform/win/SharedMemoryReader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

std::unique_ptr<SharedMemoryReader> SharedMemoryReader::Open(const std::string& name) {
    std::string objectName = name;
    if (objectName.rfind("Local\\", 0) == 0)
        objectName.erase(0, 6);
    // The name gets its one leading slash below, so a further slash is refused, as is a bare
    // "Local\".
    if (objectName.empty() || objectName.find('/') != std::string::npos)
        return nullptr;
    const int descriptor = ::shm_open(("/" + objectName).c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (descriptor < 0)
        return nullptr;
    return std::unique_ptr<SharedMemoryReader>(new SharedMemoryReader(descriptor));
}

SharedMemoryReader::~SharedMemoryReader() { ::close(m_descriptor); }

uint64_t SharedMemoryReader::GetSize() const {
    struct stat status {};
    if (::fstat(m_descriptor, &status) != 0 || status.st_size < 0)
        return 0;
    return static_cast<uint64_t>(status.st_size);
}

bool SharedMemoryReader::Read(uint64_t offset, void* out, size_t size) const {
    if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max()) - size)
        return false;
    auto* bytes = static_cast<uint8_t*>(out);
    for (size_t done = 0; done < size;) {
        const ssize_t count = ::pread(m_descriptor, bytes + done, size - done, static_cast<off_t>(offset + done));
        if (count < 0 && errno == EINTR)
            continue;
        // Zero means the object ends before the range does. Bytes copied by earlier rounds stay in
        // out although the answer is false.
        if (count <= 0)
            return false;
        done += static_cast<size_t>(count);
    }
    return true;
}
