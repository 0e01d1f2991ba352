// A serial port over termios: opened non-blocking and exclusive, set to raw
// mode with the line settings a component asks for, read and written with
// waits that a wake signal ends at once.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct SerialLine {
    int baudRate = 9600;
    // As the Windows codes: stop bits 0 one, 1 one and a half, 2 two; parity
    // 0 none, 1 odd, 2 even, 3 mark, 4 space.
    int stopBits = 0;
    int parity = 0;
    int byteSize = 8;
};

// Raw mode with the line's byte size, stop bits and parity, and its rate when
// it is a standard one; false for a value no port can take.
bool MakeSerialLineSettings(termios& settings, const SerialLine& line);

class SerialPort {
public:
    // Null when the path cannot be opened as a terminal or its settings
    // cannot be read.
    static std::unique_ptr<SerialPort> Open(const std::string& path);
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    int Descriptor() const { return m_fd; }
    // Whether the settings can still be read (the port is still there).
    bool CanReadSettings() const;
    // Raw mode with the line; false, changing nothing, for a value the port
    // cannot take.
    bool Configure(const SerialLine& line);

    // Up to size bytes, waiting at most timeoutMs for the first; 0 when none
    // came or the wake signal fired, -1 when the port failed.
    ssize_t Read(uint8_t* buffer, size_t size, int timeoutMs, int wakeFd);
    // All bytes within 60 ms a byte plus 10 ms; false when the time ran out,
    // the wake signal fired or the port failed.
    bool Write(const uint8_t* bytes, size_t count, int wakeFd);

    // Closes the descriptor; the result of close.
    bool Close();

    static constexpr int kWriteMillisecondsPerByte = 60;
    static constexpr int kWriteMillisecondsConstant = 10;

private:
    explicit SerialPort(int fd) : m_fd(fd) {}

    int m_fd;
};
