#include "platform/serial/ComPorts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "platform/win/Registry.h"

const char* const kSerialPortsKey = "Software\\Kelvrin\\Tessark\\Devices\\Serial ports";

namespace {

struct DeviceFamily {
    int first;
    const char* prefix;
};

// COM1-32, 33-64, 65-96, 97-128: 32 devices of each family.
constexpr DeviceFamily kFamilies[] = {{1, "/dev/ttyS"}, {33, "/dev/ttyUSB"}, {65, "/dev/ttyACM"}, {97, "/dev/rfcomm"}};
constexpr int kFamilySize = 32;

std::string TablePath(int number) {
    for (const DeviceFamily& family : kFamilies) {
        if (number >= family.first && number < family.first + kFamilySize)
            return family.prefix + std::to_string(number - family.first);
    }
    return {};
}

std::string MappedPath(int number) {
    return RegistryQueryText(HKEY_CURRENT_USER, kSerialPortsKey, "COM" + std::to_string(number));
}

bool Exists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

bool IsTerminal(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool terminal = ::isatty(fd) != 0;
    ::close(fd);
    return terminal;
}

// The kernel makes every ttyS node whether or not a UART is there; only those
// with a driver behind them are ports.
bool HasDriver(const std::string& path) {
    const std::string name = path.substr(path.rfind('/') + 1);
    return Exists("/sys/class/tty/" + name + "/device/driver");
}

// The mapped numbers in the settings, whatever their value.
std::vector<int> MappedNumbers() {
    std::vector<int> numbers;
    if (RegistryOpenKey(HKEY_CURRENT_USER, kSerialPortsKey) != ERROR_SUCCESS)
        return numbers;
    // The registry layer lists no value names; the numbers a user may map
    // are those a port number can take.
    for (int number = 1; number <= 255; ++number) {
        if (!MappedPath(number).empty())
            numbers.push_back(number);
    }
    return numbers;
}

}  // namespace

std::string ComPortPath(int number) {
    const std::string mapped = MappedPath(number);
    return mapped.empty() ? TablePath(number) : mapped;
}

std::vector<int> EnumerateComPorts() {
    std::set<int> numbers;
    std::set<int> mapped;
    for (int number : MappedNumbers()) {
        mapped.insert(number);
        if (Exists(ComPortPath(number)))
            numbers.insert(number);
    }
    for (const DeviceFamily& family : kFamilies) {
        for (int index = 0; index < kFamilySize; ++index) {
            const int number = family.first + index;
            if (mapped.count(number) != 0)
                continue;
            const std::string path = TablePath(number);
            if (!Exists(path))
                continue;
            if (family.first == 1 && !HasDriver(path))
                continue;
            if (IsTerminal(path))
                numbers.insert(number);
        }
    }
    return {numbers.begin(), numbers.end()};
}
