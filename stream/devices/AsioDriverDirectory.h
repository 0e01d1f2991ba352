// The list of audio drivers the device components offer, built on first use:
// "JACK" first, then the drivers registered under HKEY_LOCAL_MACHINE
// software\asio whose class has an in-process server of ours
// ("builtin:jack" or "builtin:jack:<server name>"), then "Fake Driver" once a
// test or the stand-alone player registers it. Used on the GUI thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/AudioDriver.h"
#include "platform/mfc/String.h"
#include "stream/devices/Guid.h"

// Null with the reason when the driver cannot be created.
using AudioDriverFactory = std::function<std::unique_ptr<IAudioDriver>(std::string& problem)>;

struct AsioDriverEntry {
    static constexpr int kMaxNameLength = 127;

    int32_t driverId = 0;
    GUID classId{};
    CString name;
    AudioDriverFactory create;
    // The open driver object; null while the driver is closed.
    std::unique_ptr<IAudioDriver> driver;
};

// Where the registry part of the list comes from: the settings files, or a
// text in their form (fuzzing, tests).
class IAsioRegistryReader {
public:
    virtual ~IAsioRegistryReader() = default;
    // The names of the keys directly below; nothing when the key is missing.
    virtual std::vector<std::string> SubKeys(bool classesRoot, const std::string& path) const = 0;
    // A text value (empty name: the default value), Windows-1252.
    virtual std::optional<std::string> Text(bool classesRoot, const std::string& path,
                                            const std::string& name) const = 0;
};

// Reads the registry files through the settings store.
class SettingsRegistryReader : public IAsioRegistryReader {
public:
    std::vector<std::string> SubKeys(bool classesRoot, const std::string& path) const override;
    std::optional<std::string> Text(bool classesRoot, const std::string& path, const std::string& name) const override;
};

// Reads one registry text holding both roots.
class RegistryTextReader : public IAsioRegistryReader {
public:
    explicit RegistryTextReader(std::string_view text);
    ~RegistryTextReader() override;
    std::vector<std::string> SubKeys(bool classesRoot, const std::string& path) const override;
    std::optional<std::string> Text(bool classesRoot, const std::string& path, const std::string& name) const override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

class AsioDriverDirectory {
public:
    static constexpr int32_t kNullOutPointer = -5001;
    static constexpr int32_t kAlreadyCreated = -5002;
    static constexpr int32_t kNoSuchDriver = -5003;

    // The process-wide list, built from the settings files on first use.
    static AsioDriverDirectory& Instance();

    explicit AsioDriverDirectory(const IAsioRegistryReader& registry);

    int32_t GetCount() const { return static_cast<int32_t>(m_entries.size()); }
    AsioDriverEntry* Find(int32_t driverId);
    std::vector<CString> GetNames() const;

    // 0 and the entry keeps the new driver; otherwise the failure code, and
    // the driver's reason in problem.
    int32_t CreateDriver(int32_t driverId, IAudioDriver** driver, std::string* problem = nullptr);
    void ReleaseDriver(int32_t driverId);

    // The fake driver's entry, added once; its id.
    int32_t RegisterFakeDriver(AudioDriverFactory create);

    // The factory an in-process server value stands for; empty when the
    // value is none of ours.
    static AudioDriverFactory FactoryForServer(const std::string& serverValue);

private:
    void AddEntry(const CString& name, const GUID& classId, AudioDriverFactory create);
    void AddRegistryEntries(const IAsioRegistryReader& registry);
    static std::optional<std::string> FindInprocServer(const IAsioRegistryReader& registry, const std::string& classId);

    std::deque<AsioDriverEntry> m_entries;
    int32_t m_fakeDriverId = -1;
};
