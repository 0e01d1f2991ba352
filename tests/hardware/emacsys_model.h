// A simulated Emacsys module behind the fake hidapi: it answers each request
// report with the reply layout of the module's protocol and keeps digital and
// analog states, a signal value, the registration and status, one incoming
// message and the messages sent through it.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "fakelibs/hidapi/FakeHidapi.h"

class EmacsysModel {
public:
    struct Sent {
        std::string number;
        std::string text;
        std::vector<std::pair<int, int>> chunks;  // offset and count of each KM
    };

    // Adds a module with the given release number to the fake and answers for it.
    EmacsysModel(TkFakeHidControl& control, unsigned short release = 0x1000);
    ~EmacsysModel();

    int Device() const { return m_device; }

    // Everything below is read and set under lock().
    std::mutex& Lock() { return m_lock; }
    uint16_t outputs = 0;
    std::array<bool, 16> inputs{};
    std::array<uint16_t, 8> analogs{};
    int signal = 99;
    bool registered = false;
    int status = 0;
    bool messageWaiting = false;
    std::string message;
    std::string sender;
    std::vector<Sent> sent;
    // Request names in order: "S", "BB", "KA" ...
    std::vector<std::string> requests;
    // Requests answered with an error reply ('E').
    std::set<std::string> failing;
    // Requests not answered at all.
    std::set<std::string> ignored;
    // Replies fill every byte after their fields with 'x', so no zero ends a text.
    bool noZero = false;
    // KN is answered with 64 non-zero bytes.
    bool longPart = false;

    int Count(const std::string& request);

private:
    static void OnReport(void* context, int device, const unsigned char* report, size_t length);
    void Answer(const unsigned char* report, size_t length);

    TkFakeHidControl& m_control;
    int m_device = 0;
    std::mutex m_lock;
    Sent m_sending;
};
