/*
 * Loads an exported application's schematic stream into a header struct and a new engine. The
 * stream reader rewinds the file, picks the zipped or the plain form and hands an archive to the
 * header reader. That one takes the scalar fields, sets the process-wide values, calls back, and
 * then reads images, root module, preset-manager path and colour in stream order. While the tree
 * loads, scope guards hold the engine's state flags and a global load flag at their load values.
 * The engine moves into the result only after the last read.
 */
#include "package/ApplicationHeader.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

#include "base/FileUtilities.h"
#include "base/Folders.h"
#include "base/Preferences.h"
#include "base/RunMode.h"
#include "core/InstCustom.h"
#include "core/ZipStream.h"
#include "drawing/SchematicImageList.h"
#include "engine/Synth.h"
#include "engine/Ticker.h"
#include "package/PluginHeader.h"
#include "platform/mfc/Exceptions.h"

namespace {

// Puts a flag back when the scope ends, also when the load throws.
template <typename Flag, typename Value>
class Restore {
public:
    // The old value is taken in the initialiser list, before the body overwrites it. The guard
    // keeps a reference, so the flag must outlive the scope.
    Restore(Flag& flag, Value value) : m_flag(flag), m_previous(flag) { m_flag = value; }
    ~Restore() { m_flag = m_previous; }
    Restore(const Restore&) = delete;
    Restore& operator=(const Restore&) = delete;

private:
    Flag& m_flag;
    Value m_previous;
};

// A module without a front panel is written with sides of 0: it still runs,
// in the smallest window.
void CheckSide(float side) {
    // The finite test is needed because NaN compares false with both bounds and would slip past
    // them. Exactly 16384 is still accepted.
    if (!std::isfinite(side) || side < 0.0f || side > MaxApplicationWindowSide)
        AfxThrowArchiveException(CArchiveException::badSchema);
}

// The statements follow the stream's order and cannot be rearranged. The path and the colour are
// not read here because they come after the tree.
void ReadFields(CArchive& archive, ApplicationHeader& header) {
    archive >> header.width >> header.height;
    CheckSide(header.width);
    CheckSide(header.height);
    ArchiveReadInt32(archive, header.options);
    archive >> header.zoom >> header.reserved;
    ArchiveReadString(archive, header.name);
    ArchiveReadInt32(archive, header.moduleCount);
    archive >> header.noWaveTableFiles;
    ArchiveReadInt32(archive, header.maxCodeSize);
    ArchiveReadInt32(archive, header.rubyTimeout);
    archive >> header.exportDay >> header.exportMonth >> header.exportYear;
    ArchiveReadInt32(archive, header.triggerLimit);
}

// These settings outlive the load: nothing here puts them back when a later read throws.
void ApplyProcessValues(const ApplicationHeader& header, const CString& applicationPath) {
    NoWaveTableFiles = header.noWaveTableFiles != 0;
    SetMaxCodeSize(header.maxCodeSize);
    GetPreferences().m_rubyTimeout = header.rubyTimeout;
    SetPluginPath(applicationPath);
}

int WindowSide(float side) {
    // A side of 0 becomes 1, and 640.5 rounds away from zero to 641. The clamp comes first, so an
    // oversized value cannot leave the range of int.
    return static_cast<int>(std::lround(std::clamp(side, 1.0f, MaxApplicationWindowSide)));
}

}  // namespace

int ApplicationHeader::WindowWidth() const { return WindowSide(width); }
int ApplicationHeader::WindowHeight() const { return WindowSide(height); }

// Defined here, where CSynth is a complete type, because the unique_ptr member needs the full type
// to delete the engine.
ApplicationHeaderLoad::ApplicationHeaderLoad() = default;
ApplicationHeaderLoad::ApplicationHeaderLoad(ApplicationHeaderLoad&&) noexcept = default;
ApplicationHeaderLoad& ApplicationHeaderLoad::operator=(ApplicationHeaderLoad&&) noexcept = default;
ApplicationHeaderLoad::~ApplicationHeaderLoad() = default;

ApplicationHeaderLoad ReadApplicationHeader(CArchive& archive, const CString& applicationPath,
                                            const LoadedLibraryMap* libraries,
                                            const ApplicationFieldsRead& fieldsRead) {
    if (!archive.IsLoading())
        AfxThrowArchiveException(CArchiveException::writeOnly);
    Restore<std::atomic<uint8_t>, uint8_t> loadInProgress(g_loadInProgress, 1);
    ApplicationHeaderLoad result;
    ReadFields(archive, result.header);
    ApplyProcessValues(result.header, applicationPath);
    // The callback sees the zoom as stored, before it is adjusted below, and the path and colour
    // still at their defaults.
    if (fieldsRead)
        fieldsRead(result.header);

    auto engine = std::make_unique<CSynth>();
    result.header.zoom = UsableViewZoom(result.header.zoom);
    engine->GetTopModule()->m_zoom = result.header.zoom;
    {
        // The guards refer to members of the heap object. Moving the unique_ptr into result leaves
        // that object in place, so they can still restore its flags when the block ends.
        Restore<uint8_t, uint8_t> loading(engine->m_loading, 1);
        Restore<bool, bool> ready(engine->m_ready, false);
        Restore<uint8_t, uint8_t> exporting(engine->m_exporting, 1);
        Restore<int32_t, int32_t> initDepth(engine->m_initDepth, engine->m_initDepth + 1);
        engine->m_imageList.Load(archive);
        if (libraries != nullptr)
            engine->GetServices()->AdoptLoadedLibraries(*libraries);
        engine->m_pluginPath = applicationPath;
        engine->GetServices()->SetTriggerLimitMode(result.header.triggerLimit);
        LoadEngineRoot(archive, *engine);
        result.header.presetManagerPath = ReadIndexPath(archive);
        archive >> result.header.red >> result.header.green >> result.header.blue;
        // A path that leads to a component of another type leaves presetManager null, without a
        // message.
        CInst* manager = ResolveRootIndexPath(engine->GetRootModule(), result.header.presetManagerPath);
        if (manager != nullptr && manager->GetPrimitiveId() == PresetManagerTypeId)
            result.presetManager = manager;
        result.engine = std::move(engine);
        result.engine->RelinkWirelessOutputs();
    }
    return result;
}

ApplicationHeaderLoad ReadApplicationStream(CFile& stream, const CString& applicationPath,
                                            const LoadedLibraryMap* libraries,
                                            const ApplicationFieldsRead& fieldsRead) {
    stream.SeekToBegin();
    if (IsZipStream(&stream)) {
        ZippedSchematicStream zipped(&stream, true);
        ApplicationHeaderLoad load = ReadApplicationHeader(zipped.GetArchive(), applicationPath, libraries, fieldsRead);
        zipped.Close();
        return load;
    }
    CArchive archive(&stream, CArchive::load, 4096);
    ApplicationHeaderLoad load = ReadApplicationHeader(archive, applicationPath, libraries, fieldsRead);
    archive.Close();
    return load;
}
