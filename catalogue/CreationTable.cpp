#include "catalogue/CreationTable.h"

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/CreationRows.h"
#include "catalogue/PrimitiveCatalogue.h"
#include "components/generic/GenericCreators.h"
#include "components/generic/TickerInst.h"
#include "components/graphics/BitmapCreators.h"
#include "components/graphics/GraphicsCreators.h"
#include "components/hardware/HardwareCreators.h"
#include "components/midi/MidiCreators.h"
#include "components/system/NetworkCreators.h"
#include "components/system/PresetCreators.h"
#include "components/values/ValueCreators.h"
#include "components/x86only/X86OnlyPlaceholders.h"
#include "presets/PresetCreators.h"
#include "stream/HostComponents.h"

namespace {

std::array<const char*, kPrimitiveIdLimit> ClassesById() {
    std::array<const char*, kPrimitiveIdLimit> classes{};
    for (const CreationRow& row : CreationRows()) {
        for (const CreationId& id : row.ids)
            classes[id.id] = row.className;
    }
    return classes;
}

const char* ClassOf(int id) {
    static const std::array<const char*, kPrimitiveIdLimit> classes = ClassesById();
    return classes[id];
}

// Creators by class name; the factory entries follow it. Registration may
// come after the first creation, so entries are atomic.
struct Factory {
    std::mutex mutex;
    std::map<std::string, InstCreator> creators;
    std::array<std::atomic<InstCreator>, kPrimitiveIdLimit> entries{};
};

Factory& TheFactory() {
    static Factory factory;
    return factory;
}

// Each class a row names, with the ids whose class it is, built once: a
// registration is one lookup, not a walk of every row and id.
const std::map<std::string_view, std::vector<int>>& IdsByClass() {
    static const std::map<std::string_view, std::vector<int>> byClass = [] {
        std::map<std::string_view, std::vector<int>> ids;
        for (const CreationRow& row : CreationRows())
            ids[row.className];
        for (int id = 0; id < kPrimitiveIdLimit; ++id) {
            if (const char* name = ClassOf(id))
                ids[name].push_back(id);
        }
        return ids;
    }();
    return byClass;
}

}  // namespace

void RegisterCreator(const char* className, InstCreator creator) {
    const auto& byClass = IdsByClass();
    const auto found = className ? byClass.find(className) : byClass.end();
    if (found == byClass.end())
        throw CreatorRegistrationError(std::string("no primitive id creates class ") +
                                       (className ? className : "(null)"));
    Factory& factory = TheFactory();
    std::lock_guard lock(factory.mutex);
    if (!factory.creators.emplace(className, creator).second)
        throw CreatorRegistrationError(std::string("creator registered twice: ") + className);
    for (int id : found->second)
        factory.entries[id].store(creator, std::memory_order_release);
}

// Defined by the libraries that build component classes.
void RegisterCoreCreators();
void RegisterRubyCreators();
// Defined by the generated library of built-in modules, which the program
// that generates it does not link.
void RegisterBuiltInModules() __attribute__((weak));

void RegisterAllCreators() {
    static std::once_flag once;
    // Each library that builds component classes adds its registration here.
    std::call_once(once, [] {
        RegisterCoreCreators();
        RegisterPresetCreators();
        RegisterSystemCreators();
        RegisterNetworkCreators();
        RegisterHardwareCreators();
        RegisterValueCreators();
        RegisterMidiCreators();
        RegisterGenericCreators();
        RegisterGraphicsCreators();
        RegisterBitmapCreators();
        RegisterX86OnlyCreators();
        RegisterStreamCreators();
        RegisterRubyCreators();
        if (RegisterBuiltInModules)
            RegisterBuiltInModules();
    });
}

const char* GetCreationClassName(int id) {
    if (id < 0 || id >= kPrimitiveIdLimit)
        return nullptr;
    return ClassOf(id);
}

InstCreator GetFactoryEntry(int id) {
    if (id < 0 || id >= kPrimitiveIdLimit)
        return nullptr;
    return TheFactory().entries[id].load(std::memory_order_acquire);
}

bool IsCreatorRegistered(const char* className) {
    Factory& factory = TheFactory();
    std::lock_guard lock(factory.mutex);
    return factory.creators.count(className) != 0;
}

void UnregisterCreatorForTests(const char* className) {
    const auto& byClass = IdsByClass();
    const auto found = className ? byClass.find(className) : byClass.end();
    if (found == byClass.end())
        return;
    Factory& factory = TheFactory();
    std::lock_guard lock(factory.mutex);
    factory.creators.erase(className);
    for (int id : found->second)
        factory.entries[id].store(nullptr, std::memory_order_release);
}

CInst* CreateInstById(int id, CSynth* engine, CInstCustom* parent, int16_t x, int16_t y) {
    InstCreator creator = GetFactoryEntry(id);
    if (!creator)
        return nullptr;
    CInst* component = creator(static_cast<int16_t>(id), engine, parent, x, y);
    // Whole now: a ticker made off the GUI thread may tick from here on.
    StartTickerOf(component);
    return component;
}
