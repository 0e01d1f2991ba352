// The HID layer over Debian's hidapi and a real device made through
// /dev/uhid that sends each output report back. Needs write access to
// /dev/uhid and a readable hidraw node; skipped otherwise.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "FakeHid.h"
#include "components/hardware/HidDevice.h"
#include "support/PythonChild.h"

namespace {

TEST(HidUhid, EchoDeviceRoundTrip) {
    if (::access("/dev/uhid", W_OK) != 0)
        GTEST_SKIP() << "no write access to /dev/uhid";
    TemporaryHome home;
    test_support::PythonChild child =
        test_support::SpawnPythonChild("tests/hardware/uhid_device.py", {"1209", "7e57", "0100"}, "python3");
    char line[16] = {};
    const ssize_t got = ::read(child.out, line, sizeof line - 1);
    ASSERT_GT(got, 0);
    ASSERT_EQ(std::string(line, 5), "ready");
    HidDevice device;
    std::vector<CString> products, manufacturers, ids;
    int index = -1;
    ASSERT_TRUE(WaitUntil([&] {
        device.Enumerate(products, manufacturers, ids);
        for (size_t i = 0; i < ids.size(); ++i) {
            if (ids[i].Bytes() == "vid_1209&pid_7e57&rev_0100")
                index = static_cast<int>(i);
        }
        return index >= 0;
    })) << "the device has no readable hidraw node";
    ASSERT_TRUE(device.Start(index));
    device.QueueSend(CString(std::string_view("0102FE")));
    const std::string expected = "0102FE" + std::string(122, '0');
    EXPECT_TRUE(WaitUntil([&] { return device.GetReceived().Bytes() == expected; }));
    device.Close();
    ::close(child.in);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    ::close(child.out);
}

}  // namespace
