/*
 * Tells the two stored forms apart by trying to load them, and converts between them by loading
 * into an engine and saving from its root module. Each conversion detects the form first and
 * returns the input unchanged when it already has the wanted one; otherwise the bytes are loaded
 * again for the conversion itself. Whether the input was zipped decides whether the converted
 * result is.
 */
#include "tools/common/SchematicFileKinds.h"

#include <memory>
#include <stdexcept>

#include "base/Preferences.h"
#include "core/InstCustom.h"
#include "core/SchematicIO.h"
#include "core/ZipStream.h"
#include "engine/Synth.h"
#include "package/AppendedArchive.h"
#include "package/PluginHeader.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "platform/win/UserFile.h"

namespace {

// Only the two leading signature bytes are examined. Anything shorter, including empty input,
// counts as plain.
bool IsZipped(const std::vector<uint8_t>& bytes) { return bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] == 'K'; }

std::vector<uint8_t> MemoryBytes(CMemFile& file) {
    return std::vector<uint8_t>(file.GetBufferPtr(), file.GetBufferPtr() + file.GetLength());
}

// Writes through the archive the callback gets, zipped or plain.
template <typename Write>
std::vector<uint8_t> Store(bool zipped, Write write) {
    CMemFile file;
    if (zipped) {
        ZippedSchematicStream stream(&file, false);
        write(stream.GetArchive());
        // Both branches close their writer before the bytes are taken from the file, since data
        // still buffered would be absent from the result.
        stream.Close();
    } else {
        CArchive archive(&file, CArchive::store);
        write(archive);
        archive.Close();
    }
    return MemoryBytes(file);
}

// Looking into a file starts no audio device: the engines made here only
// read it (a player that opened the device here would find it taken).
class NoAudioStart {
public:
    // The old value is saved before it is cleared and put back by the destructor, also when a load
    // throws. Restoring the saved value rather than true keeps nested guards correct. The
    // preference is global, so the guard affects the whole process while it lives.
    NoAudioStart() : m_allowed(GetPreferences().m_allowStartAudio) { GetPreferences().m_allowStartAudio = false; }
    ~NoAudioStart() { GetPreferences().m_allowStartAudio = m_allowed; }
    NoAudioStart(const NoAudioStart&) = delete;
    NoAudioStart& operator=(const NoAudioStart&) = delete;

private:
    bool m_allowed;
};

PluginHeaderLoad LoadStream(const std::vector<uint8_t>& bytes) {
    NoAudioStart noAudio;
    // CMemFile works on a mutable buffer, so it gets a copy and the caller's bytes stay untouched.
    // The copy is declared before the stream and therefore outlives it.
    std::vector<uint8_t> copy(bytes);
    CMemFile stream(copy.data(), static_cast<UINT>(copy.size()));
    // The bytes go in as they are, zipped or plain, whereas LoadSchematic unzips them itself
    // first.
    return ReadPluginStream(stream, PluginStartup{});
}

// The engine owns the loaded root in its top module, as the plug-in holds it.
std::unique_ptr<CSynth> LoadSchematic(const std::vector<uint8_t>& bytes) {
    NoAudioStart noAudio;
    auto engine = std::make_unique<CSynth>();
    std::unique_ptr<CInstCustom> root =
        LoadRootModuleFromBytes(IsZipped(bytes) ? UnzipSchematicBytes(bytes) : bytes, engine.get());
    // The plain pointer is taken before release empties the owner, as the engine's root pointer
    // still has to be set. Relinking comes last, once the root is in the tree.
    CInstCustom* module = root.get();
    engine->GetTopModule()->GetContents().AddInst(root.release());
    engine->m_rootModule = module;
    engine->RelinkWirelessOutputs();
    return engine;
}

}  // namespace

// The file is read once, through the check that refuses a folder, a device or
// a pipe, before anything looks into it.
std::vector<uint8_t> ReadSchematicFileBytes(const std::string& path) {
    std::vector<uint8_t> bytes = ReadUserFile(path);
    CMemFile whole(bytes.data(), static_cast<UINT>(bytes.size()));
    AppendedArchiveReader reader;
    reader.ReadFrom(whole);
    // Without a schematic entry, the file's own bytes are returned, so plain schematics and
    // streams pass through here too.
    if (!reader.m_schematicFiles.empty()) {
        CMemFile& entry = *reader.m_schematicFiles.front();
        return std::vector<uint8_t>(entry.GetBufferPtr(), entry.GetBufferPtr() + entry.GetLength());
    }
    return bytes;
}

SchematicFileKind DetectSchematicFileKind(const std::vector<uint8_t>& bytes) {
    std::string schematicError;
    try {
        // The engine is discarded at once; only whether the load throws matters. The schematic
        // form is tried first, so bytes that loaded as both would count as a schematic.
        LoadSchematic(bytes);
        return SchematicFileKind::Schematic;
    } catch (const std::exception& error) {
        // Kept outside the handler so that the second failure can report both reasons.
        schematicError = error.what();
    }
    try {
        LoadStream(bytes);
        return SchematicFileKind::PluginStream;
    } catch (const std::exception& error) {
        throw std::runtime_error("neither a schematic (" + schematicError + ") nor a plug-in's schematic stream (" +
                                 error.what() + ")");
    }
}

std::vector<uint8_t> ToPluginStream(const std::vector<uint8_t>& bytes, const std::string& name) {
    if (DetectSchematicFileKind(bytes) == SchematicFileKind::PluginStream)
        return bytes;
    std::unique_ptr<CSynth> engine = LoadSchematic(bytes);
    VstExportSettings settings;
    settings.m_kind = 1;
    settings.m_pluginId = "TkEd";
    settings.m_pluginName = CString(name.c_str());
    settings.m_vendorName = "Tessark";
    // The reference points into the engine, which must stay alive until Store has returned.
    CInstCustom& root = *engine->GetRootModule();
    return Store(IsZipped(bytes), [&](CArchive& archive) { root.WritePluginHeader(archive, settings, true); });
}

std::vector<uint8_t> ToSchematicFile(const std::vector<uint8_t>& bytes) {
    if (DetectSchematicFileKind(bytes) == SchematicFileKind::Schematic)
        return bytes;
    PluginHeaderLoad load = LoadStream(bytes);
    // The root belongs to the engine held by load, so load has to outlive this call.
    const std::vector<uint8_t> plain = SaveSchematicBytes(*load.engine->GetRootModule());
    return IsZipped(bytes) ? ZipSchematicBytes(plain) : plain;
}

std::vector<uint8_t> UnzipSchematicBytes(const std::vector<uint8_t>& packed) {
    std::vector<uint8_t> copy(packed);
    CMemFile file(copy.data(), static_cast<UINT>(copy.size()));
    ZippedSchematicStream zipped(&file, true);
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    UINT got = 0;
    // Reads until nothing is left and appends only the bytes received: 70000 bytes can arrive as
    // 65536, then 4464, then 0, which ends the loop.
    while ((got = zipped.GetArchive().Read(buffer, sizeof buffer)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    zipped.Close();
    return bytes;
}

std::vector<uint8_t> ZipSchematicBytes(const std::vector<uint8_t>& plain) {
    // The input is zipped without a test, so bytes that are already zipped would be wrapped a
    // second time.
    return Store(true, [&](CArchive& archive) { archive.Write(plain.data(), static_cast<UINT>(plain.size())); });
}
