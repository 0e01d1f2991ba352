#include "platform/ftdi/DmxSender.h"

#include <libftdi1/ftdi.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

#include "platform/dynlib/DeviceLibraries.h"
#include "platform/win/Diagnostics.h"

namespace {

// In the order of the Ftdi entry point table (platform/dynlib/DeviceLibraries.cpp).
enum Entry : size_t {
    kNew,
    kFree,
    kFindAll,
    kListFree,
    kOpenDev,
    kClose,
    kReset,
    kSetBaudrate,
    kSetLineProperty2,
    kSetFlowCtrl,
    kSetRts,
    kTciOFlush,
    kWriteData,
};

// The bound entry point with the type of libftdi1's declaration; the name is
// never referenced, so nothing links against the library.
#define FTDI(entry, function) GetDeviceLibrary(DeviceLibrary::Ftdi).EntryPoint<decltype(&function)>(entry)

void SleepMicroseconds(long microseconds) {
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_nsec += microseconds * 1000;
    until.tv_sec += until.tv_nsec / 1000000000;
    until.tv_nsec %= 1000000000;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

// Asks for real-time scheduling; without the right the sender runs at normal
// priority and says so once per process.
void RaisePriority() {
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO) + 1;
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0) {
        static std::atomic<bool> told{false};
        if (!told.exchange(true))
            OutputDebugStringA("DMX sender: no right to real-time scheduling; running at normal priority\n");
    }
}

}  // namespace

DmxSender::DmxSender() : m_stopFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

DmxSender::~DmxSender() {
    Close();
    if (m_stopFd >= 0)
        close(m_stopFd);
}

int DmxSender::Open(int index) {
    if (m_running)
        return 1;
    if (index < 0 || !GetDeviceLibrary(DeviceLibrary::Ftdi).Bind())
        return 0;
    m_context = FTDI(kNew, ftdi_new)();
    if (m_context == nullptr)
        return 0;
    ftdi_device_list* list = nullptr;
    const int count = FTDI(kFindAll, ftdi_usb_find_all)(m_context, &list, 0, 0);
    ftdi_device_list* chosen = list;
    for (int i = 0; i < index && chosen != nullptr; ++i)
        chosen = chosen->next;
    const bool opened = count > index && chosen != nullptr &&
                        FTDI(kOpenDev, ftdi_usb_open_dev)(m_context, chosen->dev) == 0;
    if (list != nullptr)
        FTDI(kListFree, ftdi_list_free)
    (&list);
    if (!opened) {
        FTDI(kFree, ftdi_free)
        (m_context);
        m_context = nullptr;
        return 0;
    }
    // From here every failure closes the adapter again.
    int result = 0;
    if (FTDI(kReset, ftdi_usb_reset)(m_context) != 0)
        result = -1;
    else if (FTDI(kSetBaudrate, ftdi_set_baudrate)(m_context, 250000) != 0)
        result = -2;
    else if (FTDI(kSetLineProperty2, ftdi_set_line_property2)(m_context, BITS_8, STOP_BIT_2, NONE, BREAK_OFF) != 0)
        result = -3;
    else if (FTDI(kSetFlowCtrl, ftdi_setflowctrl)(m_context, SIO_DISABLE_FLOW_CTRL) != 0)
        result = -4;
    if (result != 0) {
        CloseDevice();
        return result;
    }
    FTDI(kSetRts, ftdi_setrts)
    (m_context, 0);
    FTDI(kTciOFlush, ftdi_tcioflush)
    (m_context);
    // A stop left from an earlier close is cleared before the sender starts.
    uint64_t drained = 0;
    while (read(m_stopFd, &drained, sizeof drained) > 0) {
    }
    m_thread.Start([this] { Run(); });
    m_running = true;
    return 1;
}

void DmxSender::Close() {
    if (m_thread.IsStarted()) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(m_stopFd, &one, sizeof one);
        m_thread.Join();
    }
    m_running = false;
    CloseDevice();
}

void DmxSender::CloseDevice() {
    if (m_context == nullptr)
        return;
    FTDI(kClose, ftdi_usb_close)
    (m_context);
    FTDI(kFree, ftdi_free)
    (m_context);
    m_context = nullptr;
}

void DmxSender::SetChannels(const Frame& channels) {
    std::lock_guard lock(m_frameLock);
    m_frame = channels;
    ++m_sequence;
}

uint64_t DmxSender::Sequence() const {
    std::lock_guard lock(m_frameLock);
    return m_sequence;
}

bool DmxSender::WaitForStop(int milliseconds) {
    pollfd stop{m_stopFd, POLLIN, 0};
    while (true) {
        const int ready = poll(&stop, 1, milliseconds);
        if (ready >= 0 || errno != EINTR)
            return ready > 0;
    }
}

void DmxSender::Run() {
    RaisePriority();
    // The adapter settles before the first frame; a close meanwhile ends it.
    if (WaitForStop(kSettleMilliseconds))
        return;
    std::array<uint8_t, kChannels + 1> wire{};
    auto setLine = FTDI(kSetLineProperty2, ftdi_set_line_property2);
    auto writeData = FTDI(kWriteData, ftdi_write_data);
    do {
        {
            // Taken whole under the lock: never half of one send and half of the next.
            std::lock_guard lock(m_frameLock);
            std::copy(m_frame.begin(), m_frame.end(), wire.begin() + 1);
        }
        wire[0] = 0;  // start code
        setLine(m_context, BITS_8, STOP_BIT_2, NONE, BREAK_ON);
        SleepMicroseconds(kBreakMicroseconds);
        setLine(m_context, BITS_8, STOP_BIT_2, NONE, BREAK_OFF);
        SleepMicroseconds(kMarkMicroseconds);
        writeData(m_context, wire.data(), static_cast<int>(wire.size()));
    } while (!WaitForStop(kPauseMilliseconds));
}
