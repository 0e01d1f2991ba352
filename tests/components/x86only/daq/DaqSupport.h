// The DAQ tests' fixture: the settings point the board library at the fake,
// whose call log and scripted values the tests read and set.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hardware/VendorFakes.h"
#include "platform/win/Diagnostics.h"
#include "support/TemporaryHome.h"

std::vector<std::string> LogLines(const char* log);
// The lines of the log that start with one of the prefixes.
std::vector<std::string> LinesStarting(const std::vector<std::string>& lines,
                                       std::initializer_list<const char*> prefixes);
int MessageBoxCount(const std::vector<DiagnosticsRecord>& records);

class DaqFake : public ::testing::Test {
protected:
    void SetUp() override { SetDeviceLibrarySetting("DAQ", FakeLibraryPath("tkfake_cbw")); }

    std::vector<std::string> Log() { return LogLines(fake.control->callLog()); }
    void Script(const char* name, int value) { fake.control->setValue(name, value); }
    void ClearLog();

    TemporaryHome home;
    FakeHandle fake{"tkfake_cbw"};
};
