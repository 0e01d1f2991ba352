// The plug-in header at the start of an exported plug-in's schematic stream:
// the plug-in's identity, settings handed over by the exporter, the shared
// images, the root module and the index paths of two components. Layout in
// docs/formats.md; the scalar fields go through one table in both directions.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/dynlib/MemoryDllLoader.h"

#include "platform/mfc/Archive.h"
#include "platform/mfc/String.h"

class CInst;
class CInstCustom;
class CFile;
class CSynth;
class SchematicImageList;

// Index paths longer than this are refused as damaged.
constexpr int32_t MaxIndexPathLength = 256;

// The format version the plug-in loads its schematic with.
constexpr int16_t PluginSchematicVersion = 156;

struct PluginHeader {
    int16_t programs = 0;
    int16_t parameters = 0;
    CString uniqueId;
    uint8_t isSynth = 0;
    float zoom = 1.0f;
    float reserved = 8.0f;
    CString effectName;
    CString vendor;
    int32_t vendorVersion = 0;
    int16_t exportDay = 1;
    int16_t exportMonth = 1;
    int16_t exportYear = 2000;
    // Read and kept; the schematic always loads with PluginSchematicVersion.
    int16_t formatVersion = PluginSchematicVersion;
    uint8_t noWaveTableFiles = 0;
    int32_t maxCodeSize = 0;
    int32_t rubyTimeout = 0;
    int32_t triggerLimit = 1000;
    // Stored form: innermost entry first, as BuildIndexPath appends them.
    std::vector<int32_t> presetManagerPath;
    std::vector<int32_t> delayCompensationPath;

    // The fields before the images.
    void ReadFields(CArchive& archive);
    void WriteFields(CArchive& archive) const;

    // The unique id from the first four characters (as signed bytes, first in
    // the top byte); false when the text is shorter.
    bool GetUniqueId(int32_t& id) const;
    int GetCategory() const { return isSynth != 0 ? 2 : 1; }

    // The whole header for the packer, the demo and the exporter: the fields,
    // the images in use, the root's module record (from its primitive id 1)
    // and the two index paths. The tree is written while only the images in
    // use are listed, so that the positions components store match the
    // written list; the list is restored afterwards.
    void Write(CArchive& archive, SchematicImageList& images, CInstCustom& root) const;
};

// int32 count, then the entries. A count of 0 or less reads as no path; a
// count beyond MaxIndexPathLength or the bytes left is a damaged archive.
std::vector<int32_t> ReadIndexPath(CArchive& archive);
void WriteIndexPath(CArchive& archive, const std::vector<int32_t>& path);

// One row of the field table: its number and name in docs/formats.md, its
// stored width, and the two directions.
struct PluginHeaderField {
    int number;
    const char* name;
    int bytes;
    void (*read)(CArchive&, PluginHeader&);
    void (*write)(CArchive&, const PluginHeader&);
};

std::span<const PluginHeaderField> GetPluginHeaderFields();

// What the plug-in start-up hands to the header reader.
struct PluginStartup {
    CString libraryPath;
    const LoadedLibraryMap* libraries = nullptr;
    // The engine's notification routine and its context (the plug-in object).
    intptr_t (*notify)(void* context, int code, intptr_t argument) = nullptr;
    void* notifyContext = nullptr;
};

// What the reader made: the header's values for the plug-in object, the new
// engine with its root module, and the two components the plug-in talks to.
struct PluginHeaderLoad {
    PluginHeader header;
    std::unique_ptr<CSynth> engine;
    // The component of id 190 the preset-manager path names, or null.
    CInst* presetManager = nullptr;
    int32_t initialDelay = 0;

    PluginHeaderLoad();
    PluginHeaderLoad(PluginHeaderLoad&&) noexcept;
    ~PluginHeaderLoad();
};

// Reads the whole header from a loading archive: applies the process-wide
// values (wave-table files, code size, Ruby timeout, plug-in path), creates
// the engine, reads the images and the root module with format version 156,
// and resolves the two index paths. A short or damaged stream throws (archive
// or schematic load error) and leaves no engine behind.
PluginHeaderLoad ReadPluginHeader(CArchive& archive, const PluginStartup& startup);

// The same from a whole schematic entry, plain or zipped, from its start:
// what the packer checks before it writes a plug-in.
PluginHeaderLoad ReadPluginStream(CFile& stream, const PluginStartup& startup);

// Reads the root module (format version 156) into the engine's top module
// while the engine is suspended and collecting its init list.
void LoadEngineRoot(CArchive& archive, CSynth& engine);
// The component a stored index path names inside the root; null for no path
// or one that does not resolve.
CInst* ResolveRootIndexPath(CInstCustom* root, const std::vector<int32_t>& path);

constexpr int PresetManagerTypeId = 190;
constexpr int DelayCompensationTypeId = 453;
