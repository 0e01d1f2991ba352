// The optional-library loader and the device library checks, against two
// small fake libraries built by the test build and Debian's real libraries.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/audio/AlsaLibrary.h"
#include "platform/dynlib/DeviceLibraries.h"
#include "platform/dynlib/OptionalLibrary.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/Registry.h"
#include "support/TemporaryHome.h"
#include "fakelibs/FakeLibrary.h"

namespace {

// Turns "tkfake_a" into <binary dir>/tests/hardware/fakelibs/libtkfake_a.so. The variable should
// hold a full path, because a relative one is refused when stored as a library setting.
std::string FakePath(const char* name) {
    const char* binary = std::getenv("TESSARK_BINARY_DIR");
    return std::string(binary != nullptr ? binary : ".") + "/tests/hardware/fakelibs/lib" + name + ".so";
}

// value is the name of the registry value and path its data; the size includes the closing zero,
// as REG_SZ data does. A failed ASSERT here returns from this helper only, and the calling test
// carries on.
void SetLibraryPath(const std::string& value, const std::string& path) {
    ASSERT_EQ(RegistryCreateKey(HKEY_CURRENT_USER, kDeviceLibrariesKey), ERROR_SUCCESS);
    ASSERT_EQ(RegistrySetValue(HKEY_CURRENT_USER, kDeviceLibrariesKey, value, REG_SZ, path.c_str(), path.size() + 1),
              ERROR_SUCCESS);
}

// Keeps the order in which the boxes were shown, so tests can match boxes[0] to the first failing
// check.
std::vector<std::string> MessageBoxes(const DiagnosticsCapture& capture) {
    std::vector<std::string> texts;
    for (const DiagnosticsRecord& record : capture.Records()) {
        if (record.kind == DiagnosticsRecord::Kind::MessageBox)
            texts.push_back(record.text);
    }
    return texts;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Gives each test a fresh home for its files and a capture that records message boxes. Members are
// destroyed in reverse order, so the capture ends before the home goes.
class DeviceLibraries : public ::testing::Test {
protected:
    TemporaryHome m_home;
    DiagnosticsCapture m_capture;
};

// The told-once flags live for the process: ctest runs each test in a process
// of its own.
TEST_F(DeviceLibraries, SecondFileMissingFailsAndSaysSoOnce) {
    const std::string missing = (m_home.Root() / "liblabjackusb.so").string();
    // The first file exists, so only the second can cause the failure. The message has to name the
    // path that was tried as well as the key and the value where the user can change it.
    SetLibraryPath("LabJackUD", FakePath("tkfake_a"));
    SetLibraryPath("LabJackUSB", missing);
    EXPECT_FALSE(EnsureLabJackDlls(true, true));
    EXPECT_FALSE(EnsureLabJackDlls(true, true));
    const std::vector<std::string> boxes = MessageBoxes(m_capture);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(Contains(boxes[0], missing)) << boxes[0];
    EXPECT_TRUE(Contains(boxes[0], "Devices\\Libraries")) << boxes[0];
    EXPECT_TRUE(Contains(boxes[0], "LabJackUSB")) << boxes[0];
}

TEST_F(DeviceLibraries, ChecksKeepTheirOwnFlags) {
    // Two different libraries are missing, and telling the user about one must not silence the
    // other. The messages give the usual library file names even though the settings point
    // elsewhere.
    SetLibraryPath("Ftdi", (m_home.Root() / "none1.so").string());
    SetLibraryPath("OwlHost", (m_home.Root() / "none2.so").string());
    EXPECT_FALSE(EnsureFtdiDll(true, true));
    EXPECT_FALSE(EnsureOwlDlls(true, true));
    const std::vector<std::string> boxes = MessageBoxes(m_capture);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(Contains(boxes[0], "libftdi1.so.2"));
    EXPECT_TRUE(Contains(boxes[1], "libmonosgen-2.0.so.1"));
}

TEST_F(DeviceLibraries, MessageOnlyWhenAskedAndAgainWithoutOnce) {
    SetLibraryPath("Ximea", (m_home.Root() / "none.so").string());
    // The first argument asks for a message, the second limits it to once per process. The silent
    // call does not use up the message; of the three calls that follow, the two without the limit
    // show a box and the limited one between them stays quiet.
    EXPECT_FALSE(EnsureXimeaDll(false, true));
    EXPECT_TRUE(MessageBoxes(m_capture).empty());
    EXPECT_FALSE(EnsureXimeaDll(true, false));
    EXPECT_FALSE(EnsureXimeaDll(true, true));
    EXPECT_FALSE(EnsureXimeaDll(true, false));
    EXPECT_EQ(MessageBoxes(m_capture).size(), 2u);
}

TEST_F(DeviceLibraries, LibraryInstalledDuringTheRunIsFound) {
    // The path is stored while the file does not exist yet. The failed check must not be
    // remembered, so that the next one, after the copy, tries again and binds without a restart;
    // the box count stays at 1.
    const std::filesystem::path target = m_home.Root() / "libphidget21.so.0";
    SetLibraryPath("Phidgets", target.string());
    EXPECT_FALSE(EnsurePhidgetsDll(true, true));
    std::filesystem::copy_file(FakePath("tkfake_phidget21"), target);
    EXPECT_TRUE(EnsurePhidgetsDll(true, true));
    EXPECT_EQ(GetDeviceLibrary(DeviceLibrary::Phidgets).GetState(), OptionalLibrary::State::Bound);
    EXPECT_EQ(MessageBoxes(m_capture).size(), 1u);
}

TEST_F(DeviceLibraries, RelativeSettingIsRefused) {
    // The system loader could find this bare name by its search path, but a setting has to be a
    // full path. It is refused and reported as a missing file instead of being looked up.
    SetLibraryPath("XInput", "libSDL2-2.0.so.0");
    EXPECT_FALSE(EnsureXInputDll(true, true));
    EXPECT_EQ(GetDeviceLibrary(DeviceLibrary::XInput).GetState(), OptionalLibrary::State::MissingFile);
    const std::vector<std::string> boxes = MessageBoxes(m_capture);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(Contains(boxes[0], "not a full path")) << boxes[0];
}

TEST_F(DeviceLibraries, MissingEntryPointIsNamedAndNothingIsBound) {
    // An empty setting name means that the path is used as given. tkfake_a_open does exist in this
    // library, yet entry 0 stays null: one missing name leaves the whole table unbound.
    OptionalLibrary library({{"", FakePath("tkfake_a")}}, {"tkfake_a_open", "tkfake_a_write", "tkfake_a_read"});
    EXPECT_FALSE(library.Bind());
    EXPECT_EQ(library.GetState(), OptionalLibrary::State::MissingSymbol);
    EXPECT_TRUE(Contains(library.GetProblem(), "tkfake_a_write")) << library.GetProblem();
    EXPECT_EQ(library.GetEntryPoint(0), nullptr);
}

TEST_F(DeviceLibraries, SettingOverridesTheNameAndCallsReachTheFake) {
    SetLibraryPath("Fake", FakePath("tkfake_b"));
    // The default name of the first file does not exist, so Bind succeeds only if the stored
    // setting replaces it. The names come from both files, and an entry's index is its place in
    // this list, whichever file it was found in.
    OptionalLibrary library({{"Fake", "libtkfake-not-installed.so"}, {"", FakePath("tkfake_a")}},
                            {"tkfake_b_ping", "tkfake_a_open", "tkfake_a_control"});
    ASSERT_TRUE(library.Bind()) << library.GetProblem();
    auto* control = library.EntryPoint<TkFakeControl* (*)()>(2)();
    control->reset();
    // The fake is told to return 7 from tkfake_a_open. Getting 7 back and finding the argument 3
    // in its log proves that the call went through the bound pointer.
    control->setValue("open", 7);
    EXPECT_EQ(library.EntryPoint<int (*)(int)>(1)(3), 7);
    EXPECT_STREQ(control->callLog(), "tkfake_a_open(3)\n");
    EXPECT_EQ(library.EntryPoint<int (*)(int)>(0)(4), 4);
}

// Fields are bound in the table's order, and only when they match it in
// number: a field too many or too few would call the wrong entry point.
TEST_F(DeviceLibraries, FieldsAreBoundInOrderOnlyWhenTheyMatchTheTable) {
    OptionalLibrary library({{"", FakePath("tkfake_a")}, {"", FakePath("tkfake_b")}},
                            {"tkfake_a_open", "tkfake_b_ping", "tkfake_a_control"});
    using Call = int (*)(int);
    using Control = TkFakeControl* (*)();
    Call open = nullptr;
    Call ping = nullptr;
    Control control = nullptr;
    EXPECT_FALSE(library.TakeEntryPoints(open, ping, control)) << "not bound yet";
    ASSERT_TRUE(library.Bind()) << library.GetProblem();
    // Two fields for a table of three names are refused as a whole, and open is left null rather
    // than partly filled.
    EXPECT_FALSE(library.TakeEntryPoints(open, ping));
    EXPECT_EQ(open, nullptr);
    ASSERT_TRUE(library.TakeEntryPoints(open, ping, control));
    EXPECT_EQ(reinterpret_cast<void*>(open), library.GetEntryPoint(0));
    EXPECT_EQ(ping(5), 5);
    EXPECT_EQ(reinterpret_cast<void*>(control), library.GetEntryPoint(2));

    struct Range {
        size_t first;
        size_t count;
        bool taken;
    };
    // The table has three entries. Start 1 with count 2 just fits; start 2 with count 2 runs past
    // the end and start 4 begins beyond it. Start 1 with count 1 lies inside the table but does
    // not match the two fields passed.
    const Range ranges[] = {{1, 2, true}, {0, 2, true}, {2, 2, false}, {1, 1, false}, {4, 2, false}};
    for (const Range& r : ranges) {
        Call first = nullptr;
        Call second = nullptr;
        EXPECT_EQ(library.TakeEntryPointRange(r.first, r.count, first, second), r.taken) << r.first << "+" << r.count;
        if (r.taken) {
            EXPECT_EQ(reinterpret_cast<void*>(second), library.GetEntryPoint(r.first + 1));
        }
    }
}

// libasound has one setting for audio and MIDI; a path stored under the
// name the sequencer used before still counts while the new one is unset.
TEST_F(DeviceLibraries, TheAlsaPathIsOneSettingAndTheFormerNameStillCounts) {
    const OptionalLibrary::File& file = GetAlsaLibrary().GetFiles().at(0);
    const std::string former = (m_home.Root() / "former" / "libasound.so.2").string();
    const std::string current = (m_home.Root() / "current" / "libasound.so.2").string();
    // Starts as true so that the check at the end shows ResolveFile really clears it for an
    // accepted path.
    bool refused = true;
    EXPECT_EQ(OptionalLibrary::ResolveFile(file, refused), "libasound.so.2");
    // The lookup goes from the bare default name to the former setting and then to the current
    // one, which wins while both are stored. These files are never created, so resolving must not
    // depend on their existence.
    SetLibraryPath("Asound", former);
    EXPECT_EQ(OptionalLibrary::ResolveFile(file, refused), former);
    SetLibraryPath("Alsa", current);
    EXPECT_EQ(OptionalLibrary::ResolveFile(file, refused), current);
    EXPECT_FALSE(refused);
    const AlsaEntryPointSpan pcm = GetAlsaEntryPointSpan(AlsaPart::Pcm);
    const AlsaEntryPointSpan sequencer = GetAlsaEntryPointSpan(AlsaPart::Sequencer);
    // The sequencer's entries must start right where the PCM ones stop and run to the end of the
    // table. A gap or overlap would bind fields to entries of the other part.
    EXPECT_EQ(pcm.first + pcm.count, sequencer.first);
    EXPECT_EQ(sequencer.first + sequencer.count, GetAlsaLibrary().GetEntryPointNames().size());
}

// The tables grow with the components that use them; each must bind against
// the library Debian ships.
TEST_F(DeviceLibraries, EntryPointTablesBindAgainstDebianLibraries) {
    // Needs the real libraries to be installed. A name that a library does not export makes Bind
    // fail, and GetProblem is printed to tell which one.
    for (DeviceLibrary id : {DeviceLibrary::Ftdi, DeviceLibrary::HidApi, DeviceLibrary::XWiimote, DeviceLibrary::XInput}) {
        OptionalLibrary& library = GetDeviceLibrary(id);
        EXPECT_TRUE(library.Bind()) << library.GetProblem();
        for (size_t i = 0; i < library.GetEntryPointNames().size(); ++i)
            EXPECT_NE(library.GetEntryPoint(i), nullptr) << library.GetEntryPointNames()[i];
    }
}

}  // namespace
