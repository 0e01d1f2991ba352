#include "components/system/InstTextFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <string>

#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "engine/FileUtilities.h"
#include "engine/ParsePath.h"
#include "engine/Synth.h"
#include "platform/win/FileSystem.h"

namespace {

enum LoadPin { kLoadNamePin = 0,
               kLoadPin = 1 };
enum SavePin { kSaveTextPin = 0,
               kSaveNamePin = 1,
               kSavePin = 2 };

bool QueryFreeSpace(const CString& folder, int& kilobytes) {
    int megabytes = 0;
    float gigabytes = 0.0f;
    return GetDiskFreeSpaceInfo(folder, kilobytes, megabytes, gigabytes);
}

std::atomic<CInstTextSave::FreeSpaceQuery> g_freeSpaceQuery{QueryFreeSpace};

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0)
            close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_fd; }
    bool Close() {
        const int fd = m_fd;
        m_fd = -1;
        return close(fd) == 0;
    }

private:
    int m_fd;
};

bool WriteAll(int fd, const char* bytes, size_t length) {
    while (length > 0) {
        const ssize_t written = write(fd, bytes, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

// Created as a plain create would create the target (the umask applies);
// the name is new, so nothing of anyone else's is opened.
int CreateTemporaryBeside(const std::string& target, std::string& temporary) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = target + ".tk" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// An existing file keeps its permissions.
bool KeepPermissions(int fd, const std::string& target) {
    struct stat existing {};
    if (stat(target.c_str(), &existing) != 0)
        return true;
    return fchmod(fd, existing.st_mode & 07777) == 0;
}

}  // namespace

CString ResolveTextFileName(CInst& owner, const CString& name) {
    CSynth* engine = owner.GetSynth();
    if (engine == nullptr)
        return CParsePath(name).GetPath();
    return ResolveDocumentFileName(name, engine->GetDocumentFolder());
}

bool ReadWholeTextFile(const CString& path, CString& text) {
    Descriptor file(open(ToNativePath(path).c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0)
        return false;
    std::string bytes;
    char piece[4096];
    for (;;) {
        const ssize_t count = read(file.Get(), piece, sizeof piece);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        bytes.append(piece, static_cast<size_t>(count));
    }
    text = CString(std::move(bytes));
    return true;
}

bool ReplaceTextFile(const CString& path, const CString& text) {
    const std::string target = ToNativePath(path);
    std::string temporary;
    Descriptor file(CreateTemporaryBeside(target, temporary));
    if (file.Get() < 0)
        return false;
    const bool written = WriteAll(file.Get(), text.GetString(), static_cast<size_t>(text.GetLength())) &&
                         fsync(file.Get()) == 0;
    const bool closed = KeepPermissions(file.Get(), target) && file.Close() && written;
    if (!closed || rename(temporary.c_str(), target.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

CInstTextLoad::CInstTextLoad(short, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(kPrimitiveId, synth, parent, x, y) {}

void CInstTextLoad::L2R_TriggerId(uint32_t, int pin) {
    if (pin != kLoadPin)
        return;
    const CString path = ResolveTextFileName(*this, m_inputs[kLoadNamePin]->GetString(NewTriggerId()));
    m_text.Empty();
    if (!ReadWholeTextFile(path, m_text))
        return;
    m_outputs[0]->SendTrigger(NewTriggerId());
    m_outputs[1]->SendTrigger(NewTriggerId());
}

CString CInstTextLoad::R2L_GetString(uint32_t, int) { return m_text; }

void CInstTextSave::SetFreeSpaceQuery(FreeSpaceQuery query) {
    g_freeSpaceQuery = query != nullptr ? query : QueryFreeSpace;
}

CInstTextSave::CInstTextSave(short, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(kPrimitiveId, synth, parent, x, y) {}

void CInstTextSave::L2R_TriggerId(uint32_t, int pin) {
    if (pin == kSavePin)
        Save();
}

void CInstTextSave::Save() {
    const CString text = m_inputs[kSaveTextPin]->GetString(NewTriggerId());
    const CString path = ResolveTextFileName(*this, m_inputs[kSaveNamePin]->GetString(NewTriggerId()));
    int freeKilobytes = 0;
    if (g_freeSpaceQuery.load()(CParsePath(path).GetFolder(), freeKilobytes) &&
        text.GetLength() / 1000 + 1 >= freeKilobytes)
        return;
    EnsureFolderExists(GetFolderPart(path));
    if (!ReplaceTextFile(path, text))
        return;
    m_outputs[0]->SendTrigger(NewTriggerId());
}
