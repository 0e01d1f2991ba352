// A fake libZBDevice.so: a coordinator whose nodes a test scripts by IEEE
// address through tkfake_zbdevice_control's values, named "<address>.<field>":
//   present      1: the node is known to the network
//   joinAfter    N: after AddDeviceByIEEE, the node is known from the Nth lookup on
//   endpoints    end point count (1 unless set)
//   kind         0 zone, 1 light sensor, 2 outlet, 3 temperature sensor
//   alive        0: ZBCheckDeviceAlive fails (1 unless set)
//   powerLevel, zoneType, zone0, zone2, zone6, zone8, heartbeat, brightness,
//   on, current, voltage, power, energy (thousandths), temperature and
//   humidity (hundredths), ultraviolet: what the getters answer.
// Two fields are commands that the fake's own thread carries out before the
// control call returns, calling the end point's callbacks as the library
// does: "report" (the value becomes the callback's third value) and "lose"
// (1: alive becomes 0, 0: alive becomes 1; then the callbacks). "init" is
// what ZBDevInitialize answers (0 unless set).
// Every call that asks the network or changes a device is logged, with the
// address in place of the node; plain value getters are not.
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "FakeLibrary.h"
#include "platform/vendor/zigbee/ZBDevice.h"

#define TKFAKE_EXPORT __attribute__((visibility("default")))

namespace {

int Field(const std::string& address, const char* field, int fallback) {
    return tkfake::Value((address + "." + field).c_str(), fallback);
}

std::string Hex(const void* data, size_t size) {
    std::string text;
    char byte[3];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(byte, sizeof(byte), "%02X", static_cast<const unsigned char*>(data)[i]);
        text += byte;
    }
    return text;
}

// Held while a callback runs, so that DelCallBack returns only after it.
std::mutex& DispatchLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

template <typename Kind>
class FakeEndPoint : public Kind {
public:
    explicit FakeEndPoint(std::string address) : m_address(std::move(address)) {}

    void Refresh(int mode) override { tkfake::Record("Refresh(" + m_address + "," + std::to_string(mode) + ")"); }
    const char* GetIEEE() override { return m_address.c_str(); }
    void ConfigureReport(int cluster, int count, const TagConfigureData* records) override {
        tkfake::Record("ConfigureReport(" + m_address + "," + std::to_string(cluster) + "," + std::to_string(count) +
                       "," + Hex(records, sizeof(TagConfigureData) * static_cast<size_t>(count)) + ")");
    }
    void AddCallBack(void* context, ZBDeviceCallback callback) override {
        tkfake::Record("AddCallBack(" + m_address + ")");
        std::lock_guard lock(DispatchLock());
        m_callbacks[context] = callback;
    }
    void DelCallBack(void* context) override {
        tkfake::Record("DelCallBack(" + m_address + ")");
        std::lock_guard lock(DispatchLock());
        m_callbacks.erase(context);
    }

    // On the fake's thread, under the dispatch lock.
    void Notify(uint32_t value) {
        for (const auto& [context, callback] : m_callbacks)
            callback(context, 1, 2, value, 4);
    }

protected:
    int Get(const char* field, int fallback = 0) const { return Field(m_address, field, fallback); }
    void Log(const std::string& call) const { tkfake::Record(call + "(" + m_address + ")"); }

    std::string m_address;
    std::map<void*, ZBDeviceCallback> m_callbacks;
};

class FakeZone final : public FakeEndPoint<CIASZone> {
public:
    using FakeEndPoint::FakeEndPoint;
    int GetdType() override { return Get("zoneType"); }
    TagIASStatus GetZoneStatus() override {
        TagIASStatus status{};
        status.members[0] = Get("zone0");
        status.members[2] = Get("zone2");
        status.members[6] = Get("zone6");
        status.members[8] = Get("zone8");
        return status;
    }
    int GetHeartBeatPeriod() override { return Get("heartbeat"); }
    void WriteHeartBeatPeriod(int period) override {
        tkfake::Record("WriteHeartBeatPeriod(" + m_address + "," + std::to_string(period) + ")");
        tkfake::SetValue((m_address + ".heartbeat").c_str(), period);
    }
};

class FakeLight final : public FakeEndPoint<CLightSensor> {
public:
    using FakeEndPoint::FakeEndPoint;
    int GetBrightness() override { return Get("brightness"); }
};

class FakeOutlet final : public FakeEndPoint<CMainsPowerOutlet> {
public:
    using FakeEndPoint::FakeEndPoint;
    void TurnOn() override { Switch("TurnOn", 1); }
    void TurnOff() override { Switch("TurnOff", 0); }
    void Toggle() override { Switch("Toggle", Get("on") == 1 ? 0 : 1); }
    int GetStatus() override { return Get("on"); }
    int GetCurrent() override { return Get("current"); }
    int GetVoltage() override { return Get("voltage"); }
    int GetPower() override { return Get("power"); }
    float GetEnergy() override { return static_cast<float>(Get("energy")) / 1000.0f; }

private:
    void Switch(const char* call, int on) {
        Log(call);
        tkfake::SetValue((m_address + ".on").c_str(), on);
    }
};

class FakeTemperature final : public FakeEndPoint<CTemperatureSensor> {
public:
    using FakeEndPoint::FakeEndPoint;
    float GetTemperature() override { return static_cast<float>(Get("temperature")) / 100.0f; }
    float GetHumidity() override { return static_cast<float>(Get("humidity")) / 100.0f; }
    int GetUltraViolet() override { return Get("ultraviolet"); }
};

// A node and its one end point of each kind; which one it hands out is
// scripted. Made on first lookup and kept for the process, so that pointers
// a component holds stay valid across resets.
class FakeNode final : public CZBNode {
public:
    explicit FakeNode(const std::string& address)
        : m_address(address), m_zone(address), m_light(address), m_outlet(address), m_temperature(address) {}

    int GetCount() override {
        tkfake::Record("GetCount(" + m_address + ")");
        return Field(m_address, "endpoints", 1);
    }
    CEndPoint* GetEndPointByIndex(int index) override {
        tkfake::Record("GetEndPointByIndex(" + m_address + "," + std::to_string(index) + ")");
        if (index < 0 || index >= Field(m_address, "endpoints", 1))
            return nullptr;
        return EndPoint();
    }
    int GetCurPowerSourcelevel() override { return Field(m_address, "powerLevel", 0); }

    CEndPoint* EndPoint() {
        switch (Field(m_address, "kind", 0)) {
            case 1:
                return &m_light;
            case 2:
                return &m_outlet;
            case 3:
                return &m_temperature;
            default:
                return &m_zone;
        }
    }
    void Notify(uint32_t value) {
        m_zone.Notify(value);
        m_light.Notify(value);
        m_outlet.Notify(value);
        m_temperature.Notify(value);
    }

private:
    std::string m_address;
    FakeZone m_zone;
    FakeLight m_light;
    FakeOutlet m_outlet;
    FakeTemperature m_temperature;
};

struct Command {
    std::string address;
    std::string field;
    int value = 0;
};

struct Fake {
    std::mutex lock;
    std::condition_variable changed;
    std::map<std::string, std::unique_ptr<FakeNode>> nodes;
    std::map<std::string, int> lookupsSinceAdd;
    std::deque<Command> commands;
    uint64_t queued = 0;
    uint64_t done = 0;
    bool started = false;
};

Fake& F() {
    static Fake* fake = new Fake;  // the worker outlives static destruction
    return *fake;
}

// Under F().lock.
FakeNode& NodeOf(const std::string& address) {
    auto& node = F().nodes[address];
    if (!node)
        node = std::make_unique<FakeNode>(address);
    return *node;
}

bool Present(const std::string& address) {
    if (Field(address, "present", 0) == 1)
        return true;
    const int joinAfter = Field(address, "joinAfter", 0);
    std::lock_guard lock(F().lock);
    auto found = F().lookupsSinceAdd.find(address);
    return joinAfter > 0 && found != F().lookupsSinceAdd.end() && found->second >= joinAfter;
}

void RunWorker() {
    Fake& fake = F();
    for (;;) {
        Command command;
        FakeNode* node = nullptr;
        {
            std::unique_lock lock(fake.lock);
            fake.changed.wait(lock, [&] { return !fake.commands.empty(); });
            command = fake.commands.front();
            fake.commands.pop_front();
            node = &NodeOf(command.address);
        }
        if (command.field == "lose")
            tkfake::SetValue((command.address + ".alive").c_str(), command.value == 1 ? 0 : 1);
        {
            std::lock_guard dispatch(DispatchLock());
            node->Notify(static_cast<uint32_t>(command.value));
        }
        std::lock_guard lock(fake.lock);
        ++fake.done;
        fake.changed.notify_all();
    }
}

// Hands the command to the fake's thread and waits until it is carried out.
void RunOnWorker(Command command) {
    Fake& fake = F();
    std::unique_lock lock(fake.lock);
    if (!fake.started) {
        fake.started = true;
        std::thread(RunWorker).detach();
    }
    fake.commands.push_back(std::move(command));
    const uint64_t ticket = ++fake.queued;
    fake.changed.notify_all();
    fake.changed.wait(lock, [&] { return fake.done >= ticket; });
}

void SetValue(const char* name, int value) {
    const std::string text(name);
    const size_t dot = text.rfind('.');
    if (dot != std::string::npos) {
        const std::string field = text.substr(dot + 1);
        if (field == "report" || field == "lose") {
            RunOnWorker(Command{text.substr(0, dot), field, value});
            return;
        }
    }
    tkfake::SetValue(name, value);
}

void Reset() {
    tkfake::Reset();
    std::lock_guard lock(F().lock);
    F().lookupsSinceAdd.clear();
}

}  // namespace

extern "C" {

TKFAKE_EXPORT TkFakeControl* tkfake_zbdevice_control() {
    static TkFakeControl control{SetValue, tkfake::CallLog, Reset};
    return &control;
}

TKFAKE_EXPORT int ZBDevInitialize(ZBInitRecord record, void* context) {
    bool othersZero = true;
    for (size_t i = 3; i < ZBInitRecord::kMemberCount; ++i)
        othersZero = othersZero && record.members[i] == 0;
    tkfake::Record("ZBDevInitialize(" + std::to_string(record.members[0]) + "," + std::to_string(record.members[1]) +
                   "," + std::to_string(record.members[2]) + (othersZero ? "" : ",dirty") +
                   (context != nullptr ? "" : ",no context") + ")");
    return tkfake::Value("init", 0);
}

TKFAKE_EXPORT void ZBClearNode() { tkfake::Record("ZBClearNode()"); }

TKFAKE_EXPORT void ZBDevInvalidate() { tkfake::Record("ZBDevInvalidate()"); }

TKFAKE_EXPORT int ZBGetZBNodeByIEEE(const char* address, CZBNode** node) {
    const std::string text = address != nullptr ? address : "";
    tkfake::Record("ZBGetZBNodeByIEEE(" + text + (node != nullptr && *node == nullptr ? "" : ",unset") + ")");
    if (node == nullptr)
        return -1;
    {
        std::lock_guard lock(F().lock);
        auto found = F().lookupsSinceAdd.find(text);
        if (found != F().lookupsSinceAdd.end())
            ++found->second;
    }
    if (!Present(text))
        return -1;
    std::lock_guard lock(F().lock);
    *node = &NodeOf(text);
    return 0;
}

TKFAKE_EXPORT int AddDeviceByIEEE(const char* address) {
    const std::string text = address != nullptr ? address : "";
    tkfake::Record("AddDeviceByIEEE(" + text + ")");
    std::lock_guard lock(F().lock);
    F().lookupsSinceAdd[text] = 0;
    return 0;
}

TKFAKE_EXPORT int ZBCheckDeviceAlive(CZBNode* node, int tries) {
    std::string address;
    {
        std::lock_guard lock(F().lock);
        for (const auto& [key, each] : F().nodes) {
            if (each.get() == node)
                address = key;
        }
    }
    tkfake::Record("ZBCheckDeviceAlive(" + address + "," + std::to_string(tries) + ")");
    return !address.empty() && Field(address, "alive", 1) == 1 ? 0 : 1;
}

}  // extern "C"
