/*
 * Moves whole module trees between memory or an archive and live CInstCustom objects, and keeps a
 * table of built-in modules. Loads run inside RunLoad and saves inside RunSave, which turn
 * standard exceptions into a load or save error. LoadRootModuleFromBytes reads the version word
 * and leaves the rest to LoadRootModule, while LoadFromResource fills a module that already
 * exists. Built-in modules must be registered before LoadFromResource asks for them.
 */
#include "core/SchematicIO.h"

#include <map>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "catalogue/CreationTable.h"
#include "core/GraphState.h"
#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "core/InstWireless.h"
#include "core/Link.h"
#include "core/ModulePorts.h"
#include "engine/Synth.h"
#include "engine/Ticker.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"

namespace {

constexpr short kModuleId = 1;
constexpr int kArchiveBuffer = 4096;

// Sets the engine's loading flag for the length of a load, whatever happens.
class LoadingFlagScope {
public:
    // The old value is kept and put back, so scopes can nest: a LoadFromResource within a root
    // load sets 0 and then returns the flag to 1. Without an engine the scope does nothing.
    LoadingFlagScope(CSynth* synth, uint8_t value)
        : m_synth(synth), m_previous(synth ? std::exchange(synth->m_collectInitList, value) : 0) {
    }
    ~LoadingFlagScope() {
        if (m_synth)
            m_synth->m_collectInitList = m_previous;
    }
    LoadingFlagScope(const LoadingFlagScope&) = delete;
    LoadingFlagScope& operator=(const LoadingFlagScope&) = delete;

private:
    CSynth* m_synth;
    uint8_t m_previous;
};

// Every failure of a load reaches the caller as one typed error.
template <typename Load>
void RunLoad(Load load) {
    // The order of the handlers matters. A SchematicLoadError passes on unchanged, so its message
    // gets no second prefix, and bad_alloc must come before its base std::exception to get its own
    // message.
    try {
        load();
    } catch (const SchematicLoadError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw SchematicLoadError("Schematic Load: out of memory");
    } catch (const std::exception& error) {
        throw SchematicLoadError(std::string("Schematic Load: ") + error.what());
    }
}

template <typename Save>
std::vector<uint8_t> RunSave(Save save) {
    CMemFile file;
    try {
        CArchive ar(&file, CArchive::store, kArchiveBuffer);
        save(ar);
        // Closing flushes the archive's buffer into the file, so it must happen before the bytes
        // are read below. Inside the try, a failure of that last write also becomes a
        // SchematicSaveError.
        ar.Close();
    } catch (const SchematicSaveError&) {
        throw;
    } catch (const std::exception& error) {
        throw SchematicSaveError(std::string("Schematic Save: ") + error.what());
    }
    const BYTE* bytes = file.GetBufferPtr();
    return std::vector<uint8_t>(bytes, bytes + file.GetLength());
}

// The spans point at the registrant's own bytes, which must stay alive as long as the entry can be
// found. The mutex guards only the map.
struct ResourceTable {
    std::mutex mutex;
    std::map<int, std::span<const uint8_t>> entries;
};

ResourceTable& Resources() {
    // Built on first use, so registrations made by static initialisers elsewhere find the table
    // ready.
    static ResourceTable table;
    return table;
}

CInst* CreateModuleGui(int16_t id, CSynth* synth, CInstCustom* parent, int16_t x, int16_t y) {
    return new (std::nothrow) CInstModuleGui(id, synth, parent, x, y, true);
}

}  // namespace

std::unique_ptr<CInstCustom> LoadRootModule(CArchive& ar, short version, CSynth* synth) {
    // Off the GUI thread the load holds the engine's GUI lock, which every tick
    // pass of that engine needs: a ticker made now subscribes through the GUI
    // thread at once, but ticks only once the load has let go of it, whole.
    GuiLockGuard guiLock(synth != nullptr && !IsOnGuiThread() ? synth : nullptr, GuiLockGuard::Wait);
    // Declared after the lock and so destroyed before it: the flag is restored while the lock, if
    // taken, is still held.
    LoadingFlagScope loading(synth, 1);
    const size_t queuedBefore = synth ? synth->m_initAfterLoad.size() : 0;
    std::unique_ptr<CInstCustom> root;
    try {
        RunLoad([&] {
            short id = 0;
            ar >> id;
            // The id is consumed here, so LoadBin starts at the field after it.
            if (id != kModuleId)
                throw SchematicLoadError("Schematic Load: the schematic does not start with a module");
            CInstCustom* top = synth ? synth->GetTopModule() : nullptr;
            root = std::make_unique<CInstCustom>(0, synth, top, 10, 10);
            root->LoadBin(ar, version);
        });
    } catch (...) {
        // The tree is destroyed first, then the queue entries this load added are cut off, so none
        // is left for a component that is gone. With 3 entries before and 8 at the failure, it
        // shrinks back to 3. The size test keeps resize from adding empty entries if the queue is
        // already shorter.
        root.reset();
        if (synth && synth->m_initAfterLoad.size() > queuedBefore)
            synth->m_initAfterLoad.resize(queuedBefore);
        throw;
    }
    return root;
}

std::unique_ptr<CInstCustom> LoadRootModuleFromBytes(std::span<const uint8_t> bytes, CSynth* synth) {
    if (bytes.size() < 2)
        throw SchematicLoadError("Schematic Load: the schematic is empty");
    // CMemFile works on a writable buffer, hence the copy. It is declared before the file and the
    // archive, so it outlives both.
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    CMemFile file(copy.data(), static_cast<UINT>(copy.size()));
    CArchive ar(&file, CArchive::load, kArchiveBuffer);
    uint16_t version = 0;
    RunLoad([&] { ar >> version; });
    return LoadRootModule(ar, static_cast<short>(version), synth);
}

std::vector<uint8_t> SaveModuleRecord(CInstCustom& module) {
    return RunSave([&](CArchive& ar) { module.SaveBin(ar); });
}

std::vector<uint8_t> SaveSchematicBytes(CInstCustom& module) {
    return RunSave([&](CArchive& ar) {
        ar << static_cast<uint16_t>(GetSchematicVersion());
        module.SaveBin(ar);
    });
}

void RegisterModuleResource(int id, const uint8_t* data, size_t size) {
    ResourceTable& table = Resources();
    std::lock_guard lock(table.mutex);
    // Registering an id again replaces its earlier entry.
    table.entries[id] = std::span<const uint8_t>(data, size);
}

std::span<const uint8_t> FindModuleResource(int id) {
    ResourceTable& table = Resources();
    std::lock_guard lock(table.mutex);
    const auto found = table.entries.find(id);
    // An unknown id and a resource of size zero both give an empty span, and LoadFromResource
    // rejects the two alike.
    return found == table.entries.end() ? std::span<const uint8_t>{} : found->second;
}

void CInstCustom::LoadFromResource(uint16_t resourceId) {
    CSynth* synth = GetSynth();
    // Components loaded now do not wait for a schematic's initialisation.
    LoadingFlagScope loading(synth, 0);
    const std::span<const uint8_t> resource = FindModuleResource(resourceId);
    if (resource.empty())
        throw SchematicLoadError("Schematic Load: no built-in module " + std::to_string(resourceId));
    std::vector<uint8_t> copy(resource.begin(), resource.end());
    CMemFile file(copy.data(), static_cast<UINT>(copy.size()));
    CArchive ar(&file, CArchive::load, kArchiveBuffer);
    RunLoad([&] {
        int32_t length = 0;
        uint16_t version = 0;
        short id = 0;
        // The length and the id are read only to move the archive past them, because the module to
        // fill already exists. Only the version is used.
        ar >> length >> version >> id;
        LoadBin(ar, static_cast<short>(version));
    });
    ar.Close();
    // The sync id is cleared after the load, so a value that LoadBin set does not survive, and
    // before OnInit, which then sees 0.
    m_syncId = 0;
    OnInit();
}

void RegisterCoreCreators() {
    struct Entry {
        const char* className;
        InstCreator creator;
    };
    const Entry entries[] = {
        {"CInstCustom", &CreateInstOfClass<CInstCustom>},
        {"CInstAllIn", &CreateInstOfClass<CInstAllIn>},
        {"CInstAllOut", &CreateInstOfClass<CInstAllOut>},
        {"CInstModuleGui", &CreateModuleGui},
        {"CInstWirelessOut", &CreateInstOfClass<CInstWirelessOut>},
        {"CInstWirelessIn", &CreateInstOfClass<CInstWirelessIn>},
    };
    // A class that a test or a later library registered first keeps its creator.
    for (const Entry& entry : entries) {
        // The check also makes a second call harmless to creators that are already in place.
        if (!IsCreatorRegistered(entry.className))
            RegisterCreator(entry.className, entry.creator);
    }
}
