/*
 * Reads and writes a plug-in's header and builds the engine from it. One table of member pointers
 * drives the scalar fields in both directions, so reading and writing cannot drift apart in order.
 * After the fields a load sets the process-wide values, creates the engine, reads images, root
 * module and two index paths, and only then resolves the paths against the finished tree. Writing
 * produces the same sequence, with the module record built in memory while the image list is
 * purged. Scope guards hold the load and export flags and put them back on every way out.
 */
#include "package/PluginHeader.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "base/FileUtilities.h"
#include "base/Folders.h"
#include "base/Preferences.h"
#include "base/RunMode.h"
#include "core/IndexPath.h"
#include "core/InstCustom.h"
#include "core/SchematicIO.h"
#include "core/ZipStream.h"
#include "drawing/SchematicImageList.h"
#include "engine/DelayCompensation.h"
#include "engine/Synth.h"
#include "engine/Ticker.h"
#include "platform/win/Diagnostics.h"

namespace {

// Each member pointer gives its own function, and the member's type picks the archive operator.
// The functions share one signature, so the table can hold them as plain pointers.
template <auto Member>
void ReadMember(CArchive& archive, PluginHeader& header) {
    archive >> header.*Member;
}

template <auto Member>
void WriteMember(CArchive& archive, const PluginHeader& header) {
    archive << header.*Member;
}

// Naming the member once for both directions keeps a row from reading one field and writing
// another.
template <auto Member>
constexpr PluginHeaderField Field(int number, const char* name, int bytes) {
    return {number, name, bytes, &ReadMember<Member>, &WriteMember<Member>};
}

// Text fields have a length prefix; their width is given as 0.
constexpr PluginHeaderField Fields[] = {
    Field<&PluginHeader::programs>(1, "programs", 2),
    Field<&PluginHeader::parameters>(2, "parameters", 2),
    Field<&PluginHeader::uniqueId>(3, "unique id", 0),
    Field<&PluginHeader::isSynth>(4, "is synth", 1),
    Field<&PluginHeader::zoom>(5, "front-panel zoom", 4),
    Field<&PluginHeader::reserved>(6, "reserved (8.0)", 4),
    Field<&PluginHeader::effectName>(7, "effect name", 0),
    Field<&PluginHeader::vendor>(8, "vendor", 0),
    Field<&PluginHeader::vendorVersion>(9, "vendor version", 4),
    Field<&PluginHeader::exportDay>(10, "export day", 2),
    Field<&PluginHeader::exportMonth>(10, "export month", 2),
    Field<&PluginHeader::exportYear>(10, "export year", 2),
    Field<&PluginHeader::formatVersion>(11, "format version", 2),
    Field<&PluginHeader::noWaveTableFiles>(12, "no wave-table files", 1),
    Field<&PluginHeader::maxCodeSize>(13, "maximum code size", 4),
    Field<&PluginHeader::rubyTimeout>(14, "Ruby timeout", 4),
    Field<&PluginHeader::triggerLimit>(15, "trigger limit", 4),
};

// Sets a flag for the length of a scope and puts its former value back, also
// when the load throws.
template <typename T>
class FlagScope {
public:
    // std::exchange stores the new value and yields the old one for the destructor.
    FlagScope(T& flag, T value) : m_flag(flag), m_previous(std::exchange(flag, value)) {}
    ~FlagScope() { m_flag = m_previous; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    T& m_flag;
    T m_previous;
};

// A separate guard, because std::exchange needs a movable type and std::atomic is not one. The
// atomic's own exchange swaps the values in one step.
class AtomicFlagScope {
public:
    AtomicFlagScope(std::atomic<uint8_t>& flag, uint8_t value) : m_flag(flag), m_previous(flag.exchange(value)) {}
    ~AtomicFlagScope() { m_flag = m_previous; }
    AtomicFlagScope(const AtomicFlagScope&) = delete;
    AtomicFlagScope& operator=(const AtomicFlagScope&) = delete;

private:
    std::atomic<uint8_t>& m_flag;
    uint8_t m_previous;
};

// Start-up goes on without the component; headless the box is only logged.
void ReportMissing(const char* text) {
    ShowMessageBox(text, "", MB_OK);
}

void ApplyProcessValues(const PluginHeader& header, const PluginStartup& startup) {
    NoWaveTableFiles = header.noWaveTableFiles != 0;
    SetMaxCodeSize(header.maxCodeSize);
    GetPreferences().m_rubyTimeout = header.rubyTimeout;
    SetPluginPath(startup.libraryPath);
}

// Needs the engine, its root module and both paths already in result. A path that is empty or does
// not resolve is passed over silently; one that leads to a component of the wrong type is
// reported, and the load goes on.
void FindPluginComponents(PluginHeaderLoad& result) {
    CInstCustom* root = result.engine->GetRootModule();
    if (CInst* manager = ResolveRootIndexPath(root, result.header.presetManagerPath)) {
        if (manager->GetPrimitiveId() == PresetManagerTypeId)
            result.presetManager = manager;
        else
            ReportMissing("Could not find preset manager");
    }
    if (CInst* delay = ResolveRootIndexPath(root, result.header.delayCompensationPath)) {
        if (delay->GetPrimitiveId() != DelayCompensationTypeId)
            ReportMissing("Could not find delay compensation");
        else if (auto* compensation = dynamic_cast<IDelayCompensation*>(delay))
            result.initialDelay = std::max(compensation->GetDelaySamples(), 0);
    }
}

}  // namespace

// Returns null on failure whatever the resolver left in found, so callers need only one test.
CInst* ResolveRootIndexPath(CInstCustom* root, const std::vector<int32_t>& path) {
    if (path.empty())
        return nullptr;
    const std::vector<int32_t> stored = ToStoredIndexPath(path);
    CInst* found = nullptr;
    if (!ResolveIndexPath(found, root, stored))
        return nullptr;
    return found;
}

// Sets the engine's root only after the top module's contents have received it. If the load
// throws, m_rootModule keeps its former value and the three flags go back.
void LoadEngineRoot(CArchive& archive, CSynth& engine) {
    EngineServices& services = *engine.GetServices();
    FlagScope<uint8_t> suspended(services.m_suspended, 1);
    FlagScope<uint8_t> loadInProgress(engine.m_loadInProgress, 1);
    FlagScope<uint8_t> collecting(engine.m_collectInitList, 1);
    std::unique_ptr<CInstCustom> root = LoadRootModule(archive, PluginSchematicVersion, &engine);
    // The raw pointer is kept first, because release() empties the unique_ptr as it hands the
    // module over.
    CInstCustom* rootModule = root.get();
    engine.GetTopModule()->GetContents().AddInst(root.release());
    engine.m_rootModule = rootModule;
}

// The destructor and the move live here because deleting the engine needs the complete CSynth. No
// move assignment is declared, so a load can be returned but not assigned over.
PluginHeaderLoad::PluginHeaderLoad() = default;
PluginHeaderLoad::PluginHeaderLoad(PluginHeaderLoad&&) noexcept = default;
PluginHeaderLoad::~PluginHeaderLoad() = default;

// The reads follow the stream: fields, images, root module, preset-manager path,
// delay-compensation path. Any throw before the return destroys the new engine, but the
// process-wide values already applied stay.
PluginHeaderLoad ReadPluginHeader(CArchive& archive, const PluginStartup& startup) {
    if (!archive.IsLoading())
        AfxThrowArchiveException(CArchiveException::writeOnly);
    AtomicFlagScope loadInProgress(g_loadInProgress, 1);
    PluginHeaderLoad result;
    result.header.ReadFields(archive);
    ApplyProcessValues(result.header, startup);

    auto engine = std::make_unique<CSynth>();
    // The callback and its context are in place before the tree is read.
    engine->m_hostCallback = startup.notify;
    engine->m_hostContext = startup.notifyContext;
    engine->m_vendorVersion = result.header.vendorVersion;
    result.header.zoom = UsableViewZoom(result.header.zoom);
    engine->GetTopModule()->m_zoom = result.header.zoom;
    {
        FlagScope<uint8_t> loading(engine->m_loading, 1);
        FlagScope<bool> ready(engine->m_ready, false);
        FlagScope<uint8_t> exporting(engine->m_exporting, 1);
        FlagScope<int32_t> initDepth(engine->m_initDepth, engine->m_initDepth + 1);
        engine->m_imageList.Load(archive);
        if (startup.libraries != nullptr)
            engine->GetServices()->AdoptLoadedLibraries(*startup.libraries);
        engine->m_pluginPath = startup.libraryPath;
        engine->GetServices()->SetTriggerLimitMode(result.header.triggerLimit);
        LoadEngineRoot(archive, *engine);
        result.header.presetManagerPath = ReadIndexPath(archive);
        result.header.delayCompensationPath = ReadIndexPath(archive);
        result.engine = std::move(engine);
        // Works on result.engine, so the move has to come first. Both steps still run under the
        // load flags.
        FindPluginComponents(result);
        result.engine->RelinkWirelessOutputs();
    }
    return result;
}

PluginHeaderLoad ReadPluginStream(CFile& stream, const PluginStartup& startup) {
    stream.SeekToBegin();
    if (IsZipStream(&stream)) {
        ZippedSchematicStream zipped(&stream, true);
        PluginHeaderLoad load = ReadPluginHeader(zipped.GetArchive(), startup);
        zipped.Close();
        return load;
    }
    CArchive archive(&stream, CArchive::load, 4096);
    PluginHeaderLoad load = ReadPluginHeader(archive, startup);
    archive.Close();
    return load;
}

// The span refers to a constant table with static lifetime, so it stays valid for callers to keep.
std::span<const PluginHeaderField> GetPluginHeaderFields() {
    return Fields;
}

// The row order is the stream order, so moving or adding a row changes the format. The row's
// number and width play no part here; the three date rows share number 10.
void PluginHeader::ReadFields(CArchive& archive) {
    for (const PluginHeaderField& field : Fields)
        field.read(archive, *this);
}

void PluginHeader::WriteFields(CArchive& archive) const {
    for (const PluginHeaderField& field : Fields)
        field.write(archive, *this);
}

// "Abcd" gives 0x41626364. Characters past the fourth are ignored, and a shorter text leaves id
// untouched.
bool PluginHeader::GetUniqueId(int32_t& id) const {
    if (uniqueId.GetLength() < 4)
        return false;
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        // Signed characters, as the hosts that key saved projects by the id saw them.
        const auto character = static_cast<int32_t>(static_cast<signed char>(uniqueId[i]));
        // A character above 0x7F is negative and borrows one from the byte above it: the bytes 41
        // 62 E9 64 give 0x4161E964, not 0x4162E964. The sum is unsigned so that wrapping is well
        // defined.
        value = (value << 8) + static_cast<uint32_t>(character);
    }
    id = static_cast<int32_t>(value);
    return true;
}

// On a throw the image list is restored, but what has already gone into the archive stays there,
// so the caller has to discard that output.
void PluginHeader::Write(CArchive& archive, SchematicImageList& images, CInstCustom& root) const {
    WriteFields(archive);
    std::vector<uint8_t> moduleRecord;
    images.BackupAndPurge();
    try {
        images.Save(archive);
        CSynth* engine = root.GetSynth();
        // The guard needs some flag to refer to; for a root without an engine it sets this local
        // instead.
        uint8_t unused = 0;
        FlagScope<uint8_t> exporting(engine != nullptr ? engine->m_exporting : unused, 1);
        // Must run between the purge and the restore, as the record holds positions in the purged
        // list.
        moduleRecord = SaveModuleRecord(root);
    } catch (...) {
        images.RestoreBackup();
        throw;
    }
    images.RestoreBackup();
    archive.Write(moduleRecord.data(), static_cast<UINT>(moduleRecord.size()));
    WriteIndexPath(archive, presetManagerPath);
    WriteIndexPath(archive, delayCompensationPath);
}

std::vector<int32_t> ReadIndexPath(CArchive& archive) {
    int32_t count = 0;
    ArchiveReadInt32(archive, count);
    if (count <= 0)
        return {};
    // Checked before the vector is allocated, so a damaged count cannot ask for a huge block. With
    // 11 bytes left at most 2 entries fit, and a count of 3 throws.
    if (count > MaxIndexPathLength || static_cast<uint64_t>(count) > archive.GetBytesLeft() / 4)
        AfxThrowArchiveException(CArchiveException::endOfFile);
    std::vector<int32_t> path(static_cast<size_t>(count));
    for (int32_t& entry : path)
        ArchiveReadInt32(archive, entry);
    return path;
}

// An empty path is written as a lone 0, which reads back as no path. Nothing is limited here: a
// path must stay within MaxIndexPathLength for ReadIndexPath to take it back.
void WriteIndexPath(CArchive& archive, const std::vector<int32_t>& path) {
    ArchiveWriteInt32(archive, static_cast<int32_t>(path.size()));
    for (int32_t entry : path)
        ArchiveWriteInt32(archive, entry);
}
