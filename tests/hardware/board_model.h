// A simulated sensor board behind the fake hidapi: it keeps every message
// written to it (the report's 64 payload bytes as hexadecimal) and answers
// each one with one report: its status message, followed by the version
// reply once "#V" came and the revision reply once "#H" came.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "fakelibs/hidapi/FakeHidapi.h"

class BoardModel {
public:
    // Adds a board whose product string is "Tessgrip" + suffix.
    BoardModel(TkFakeHidControl& control, const std::wstring& productSuffix, int revision = 1,
               const std::wstring& maker = L"Kelvrin");
    ~BoardModel();
    BoardModel(const BoardModel&) = delete;
    BoardModel& operator=(const BoardModel&) = delete;

    int Device() const { return m_device; }
    // The messages written so far, each 128 digits (trailing zeros included).
    std::vector<std::string> Messages();
    void ClearMessages();
    // The reply to anything but "#V" and "#H", as hexadecimal.
    void SetStatus(const std::string& hex);
    // Sends one report now.
    void Send(const std::string& hex);

private:
    static void OnReport(void* context, int device, const unsigned char* report, size_t length);

    TkFakeHidControl& m_control;
    int m_device = 0;
    int m_revision;
    std::mutex m_lock;
    std::vector<std::string> m_messages;
    std::string m_status = "234200";
    bool m_versionAsked = false;
    bool m_revisionAsked = false;
};

// A message as the model keeps it: padded with zero bytes to 64.
std::string PaddedMessage(const std::string& hex);
