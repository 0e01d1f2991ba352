// COM port numbers on Linux: COMn names a device path, through the settings
// key Devices\Serial ports (value "COM3" = any path) or else a fixed table of
// the usual device families. docs/serial.md gives the table.
#pragma once

#include <string>
#include <vector>

extern const char* const kSerialPortsKey;

// The device path of COMn; empty when n is mapped nowhere.
std::string ComPortPath(int number);

// In ascending order: the numbers of the table whose device exists and is a
// terminal (ttyS ports only with a driver behind them), and every mapped
// number whose path exists.
std::vector<int> EnumerateComPorts();
