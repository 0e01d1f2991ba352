/*
 * Opens a terminal device, turns a line description into termios flags and moves bytes with
 * bounded waits. Configure reads the current settings, lets MakeSerialLineSettings rewrite them in
 * memory and applies them; a rate without a termios constant then goes to the kernel in a second
 * step, through SetRateInNumbers. Read and Write both wait on the port together with the caller's
 * wake descriptor and then make a non-blocking call. Close leaves -1 as the descriptor, which
 * Configure, Read and CanReadSettings test before they use it.
 */
#include "platform/serial/SerialPort.h"

#include <asm/ioctl.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/net/Socket.h"

namespace {

// The kernel's termios2, which carries a rate in numbers; glibc's termios.h
// and the kernel's header cannot both be included.
struct KernelTermios2 {
    tcflag_t c_iflag;
    tcflag_t c_oflag;
    tcflag_t c_cflag;
    tcflag_t c_lflag;
    cc_t c_line;
    // The kernel's array has 19 entries where glibc's has 32. Four flag words, the line byte and
    // this array take 16 + 1 + 19 = 36 bytes, so the speeds follow without padding and the struct
    // is 44 bytes.
    cc_t c_cc[19];
    speed_t c_ispeed;
    speed_t c_ospeed;
};

// _IOR and _IOW put the struct's size into the request number, so resizing the struct would also
// change the request sent to the kernel.
constexpr unsigned long kGetTermios2 = _IOR('T', 0x2A, KernelTermios2);
constexpr unsigned long kSetTermios2 = _IOW('T', 0x2B, KernelTermios2);
constexpr tcflag_t kRateInNumbers = 0010000;  // BOTHER
constexpr tcflag_t kRateMask = 0010017;       // CBAUD

struct StandardRate {
    int rate;
    speed_t speed;
};

constexpr StandardRate kStandardRates[] = {
    {50, B50}, {75, B75}, {110, B110}, {134, B134}, {150, B150}, {200, B200}, {300, B300}, {600, B600}, {1200, B1200}, {1800, B1800}, {2400, B2400}, {4800, B4800}, {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000}, {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000}};

// Null means that the rate has no termios constant; Configure then sends it as a plain number.
const StandardRate* FindStandardRate(int rate) {
    for (const StandardRate& standard : kStandardRates) {
        if (standard.rate == rate)
            return &standard;
    }
    return nullptr;
}

bool SetByteSize(termios& settings, int byteSize) {
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    if (byteSize < 5 || byteSize > 8)
        return false;
    // CSIZE covers two bits, so the old size is cleared first: CS7 put over CS8 would still read
    // as CS8.
    settings.c_cflag = (settings.c_cflag & ~CSIZE) | kSizes[byteSize - 5];
    return true;
}

// With five data bits the two-stop-bit setting gives one and a half.
bool SetStopBits(termios& settings, int stopBits, int byteSize) {
    switch (stopBits) {
        case 0:
            settings.c_cflag &= ~CSTOPB;
            return true;
        case 1:
            if (byteSize != 5)
                return false;
            settings.c_cflag |= CSTOPB;
            return true;
        case 2:
            settings.c_cflag |= CSTOPB;
            return true;
        default:
            return false;
    }
}

bool SetParity(termios& settings, int parity) {
    // CMSPAR makes the parity bit constant and PARODD then picks its value: 3 gives mark, 4 gives
    // space.
    static constexpr tcflag_t kFlags[] = {0, PARENB | PARODD, PARENB, PARENB | CMSPAR | PARODD, PARENB | CMSPAR};
    if (parity < 0 || parity > 4)
        return false;
    settings.c_cflag = (settings.c_cflag & ~(PARENB | PARODD | CMSPAR)) | kFlags[parity];
    return true;
}

// Must follow tcsetattr: it starts from the settings just stored in the port, so byte size, parity
// and stop bits survive and only the rate changes. A rate of 250000, absent from the table, comes
// this way.
bool SetRateInNumbers(int fd, int rate) {
    KernelTermios2 settings{};
    if (::ioctl(fd, kGetTermios2, &settings) != 0)
        return false;
    settings.c_cflag = (settings.c_cflag & ~kRateMask) | kRateInNumbers;
    settings.c_ispeed = static_cast<speed_t>(rate);
    settings.c_ospeed = static_cast<speed_t>(rate);
    return ::ioctl(fd, kSetTermios2, &settings) == 0;
}

}  // namespace

std::unique_ptr<SerialPort> SerialPort::Open(const std::string& path) {
    if (path.empty())
        return nullptr;
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // The port owns the descriptor from here on, so the failure return below closes it through the
    // destructor.
    std::unique_ptr<SerialPort> port(new SerialPort(fd));
    termios settings{};
    if (::ioctl(fd, TIOCEXCL) != 0 || ::tcgetattr(fd, &settings) != 0)
        return nullptr;
    return port;
}

SerialPort::~SerialPort() { Close(); }

bool SerialPort::CanReadSettings() const {
    termios settings{};
    return m_fd >= 0 && ::tcgetattr(m_fd, &settings) == 0;
}

// On false the settings may be half changed, so Configure passes a local copy and drops it. A
// positive rate outside the table still gives true, with the old rate left in the settings.
bool MakeSerialLineSettings(termios& settings, const SerialLine& line) {
    if (line.baudRate <= 0)
        return false;
    ::cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    // cfmakeraw sets VMIN to 1 and eight data bits without parity, so these values and the line's
    // own flags have to come after it. With both at 0 the driver adds no wait of its own to the
    // one in Read.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    if (!SetByteSize(settings, line.byteSize) || !SetStopBits(settings, line.stopBits, line.byteSize) ||
        !SetParity(settings, line.parity))
        return false;
    const StandardRate* standard = FindStandardRate(line.baudRate);
    return standard == nullptr || ::cfsetspeed(&settings, standard->speed) == 0;
}

bool SerialPort::Configure(const SerialLine& line) {
    termios settings{};
    if (m_fd < 0 || ::tcgetattr(m_fd, &settings) != 0 || !MakeSerialLineSettings(settings, line))
        return false;
    if (::tcsetattr(m_fd, TCSANOW, &settings) != 0)
        return false;
    return FindStandardRate(line.baudRate) != nullptr || SetRateInNumbers(m_fd, line.baudRate);
}

ssize_t SerialPort::Read(uint8_t* buffer, size_t size, int timeoutMs, int wakeFd) {
    if (m_fd < 0)
        return -1;
    const SocketWait wait = WaitForSocket(m_fd, false, wakeFd, timeoutMs);
    if (wait == SocketWait::Woken || wait == SocketWait::TimedOut)
        return 0;
    if (wait == SocketWait::Failed)
        return -1;
    const ssize_t count = ::read(m_fd, buffer, size);
    // Nothing to read after all, or a signal came first: reported like a timeout, so the caller
    // just tries again.
    if (count < 0 && (errno == EAGAIN || errno == EINTR))
        return 0;
    return count < 0 ? -1 : count;
}

bool SerialPort::Write(const uint8_t* bytes, size_t count, int wakeFd) {
    using Clock = std::chrono::steady_clock;
    // One deadline covers the whole buffer, however many partial writes it takes: 100 bytes get
    // 100 x 60 + 10 = 6010 ms.
    const auto deadline =
        Clock::now() + std::chrono::milliseconds(kWriteMillisecondsPerByte) * count +
        std::chrono::milliseconds(kWriteMillisecondsConstant);
    size_t done = 0;
    while (done < count) {
        // Rounded down to whole milliseconds, so a remainder under one millisecond counts as time
        // run out.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        const int wait = left > 1000000 ? 1000000 : static_cast<int>(left);
        if (WaitForSocket(m_fd, true, wakeFd, wait) != SocketWait::Ready)
            return false;
        const ssize_t written = ::write(m_fd, bytes + done, count - done);
        if (written < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (written <= 0)
            return false;
        done += static_cast<size_t>(written);
    }
    return true;
}

bool SerialPort::Close() {
    if (m_fd < 0)
        return false;
    const int fd = m_fd;
    // Reset before the close, so that a second Close, or the destructor after it, returns false
    // instead of closing a number the process may have reused.
    m_fd = -1;
    return ::close(fd) == 0;
}
