// tkdump FILE | --resource ID: prints a schematic's module tree as text.
// FILE holds the uint16 format version followed by the root module record, or
// a plug-in's schematic stream (the plug-in header, then the root), either of
// them plain or zipped. tkdump FILE --resave OUT writes the loaded tree again
// in the file's own form (the round-trip tests compare OUT with FILE);
// --resource ID --resave OUT writes the resource in its own layout.
// tkdump --stats FILE prints the engine's statistics of the loaded schematic.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/CreationTable.h"
#include "core/GraphState.h"
#include "core/InstCustom.h"
#include "core/SchematicDump.h"
#include "core/SchematicIO.h"
#include "core/ZipStream.h"
#include "engine/Synth.h"
#include "package/PluginHeader.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "platform/win/RunLoop.h"
#include "platform/win/UserFile.h"
#include "platform/win/WindowBackend.h"
#include "tools/common/SchematicFileKinds.h"
#include "tools/common/ToolMain.h"

namespace {

// Loads a module tree from a file or a built-in resource, then prints text about it or writes it
// back. Dump picks the mode from the arguments. Except for --convert, which works from bytes to
// bytes, each mode gets a Loaded that owns the engine and the tree and remembers the stored form;
// Describe, Statistics or SavedBytes then uses it. The creators are registered before any load.
// HeadlessRun surrounds the whole call, so the loaded tree is destroyed while the headless window
// backend is still installed.
const ToolDescription Tool{"tkdump",
                           "usage: tkdump FILE | --resource ID [--resave OUT]\n"
                           "       tkdump --stats FILE\n"
                           "       tkdump --texts FILE\n"
                           "       tkdump --convert schematic|stream FILE OUT\n"
                           "  prints the module tree of a schematic file, a plug-in's schematic stream (plain or\n"
                           "  zipped) or a built-in module resource; --resave OUT writes it again instead;\n"
                           "  --stats prints the counters of the schematic's statistics instead; --texts prints the\n"
                           "  tree with the text of every edit box;\n"
                           "  --convert writes FILE (a schematic, a plug-in stream or a plug-in) as a schematic\n"
                           "  file (what tessark-edit opens and saves) or as a plug-in's schematic stream\n"
                           "exit codes: 0 done, 1 the file does not load, 2 wrong call or a file that cannot be\n"
                           "read or written\n"};

// What was loaded, and how to write it again in the same form.
struct Loaded {
    // Declared before root so that it is destroyed after it, since root is built with a pointer to
    // this engine. It is null when the file was read as a plug-in stream.
    std::unique_ptr<CSynth> engine;
    std::unique_ptr<CInstCustom> root;  // a resource
    // A borrowed pointer: LoadFile releases the module into the engine's top module, so it must
    // not be deleted here or used after the engine is gone.
    CInstCustom* file = nullptr;        // a schematic file, in the engine's top module
    // Brings its own engine, which holds the root module.
    std::unique_ptr<PluginHeaderLoad> plugin;
    bool zipped = false;
    bool resource = false;

    CInstCustom& Root() {
        // The plug-in is asked first because engine, file and root are not used for it. Without a
        // plug-in, either file or root must be set, which both loaders ensure before they return.
        if (plugin)
            return *plugin->engine->GetRootModule();
        return file ? *file : *root;
    }
};

// A load failure is the file's fault, not the call's: exit code 1.
[[noreturn]] void Refuse(const std::string& path, const std::string& reason) {
    throw ToolFailure(1, path + ": " + reason);
}

std::vector<uint8_t> ArchiveBytes(CArchive& archive) {
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    UINT got = 0;
    // Read reports how many bytes it delivered, and 0 ends the loop. Only that many are appended,
    // so old buffer contents never follow a short last chunk: with full reads, 70000 bytes arrive
    // as 65536 and then 4464.
    while ((got = archive.Read(buffer, sizeof buffer)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    return bytes;
}

std::vector<uint8_t> Unzip(std::vector<uint8_t>& packed) {
    CMemFile file(packed.data(), static_cast<UINT>(packed.size()));
    // The flag true selects reading; the functions that pack pass false.
    ZippedSchematicStream zipped(&file, true);
    std::vector<uint8_t> bytes = ArchiveBytes(zipped.GetArchive());
    zipped.Close();
    return bytes;
}

std::unique_ptr<PluginHeaderLoad> LoadPluginStream(std::vector<uint8_t>& bytes) {
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive archive(&file, CArchive::load);
    auto load = std::make_unique<PluginHeaderLoad>(ReadPluginHeader(archive, PluginStartup{}));
    // The archive is closed while the memory file and the caller's bytes beneath it still exist.
    archive.Close();
    return load;
}

// Tries the bytes as a schematic first and as a plug-in stream only if that throws. When both
// attempts fail, the refusal carries both reasons, as neither alone tells which form the file was
// meant to have.
Loaded LoadFile(const std::string& path) {
    std::vector<uint8_t> bytes = ReadUserFile(path);
    // The memory files take their length as a UINT, so a larger size would be cut short by the
    // casts.
    if (bytes.size() > UINT32_MAX)
        Refuse(path, "too large");
    Loaded loaded;
    // A zip file starts with the letters PK. The size test comes first so that an empty or
    // one-byte file is not indexed past its end.
    loaded.zipped = bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] == 'K';
    std::string schematicError;
    try {
        // Replaces the packed bytes, so the plug-in attempt further down also reads the unpacked
        // content.
        if (loaded.zipped)
            bytes = Unzip(bytes);
        loaded.engine = std::make_unique<CSynth>();
        std::unique_ptr<CInstCustom> root = LoadRootModuleFromBytes(bytes, loaded.engine.get());
        // As in the plug-in: the root joins the top module, then the wireless
        // outputs take their stored targets.
        loaded.file = root.get();
        // The raw pointer was saved just before, because root is null after the release.
        loaded.engine->GetTopModule()->GetContents().AddInst(root.release());
        loaded.engine->m_rootModule = loaded.file;
        loaded.engine->RelinkWirelessOutputs();
        return loaded;
    } catch (const std::exception& error) {
        schematicError = error.what();
    }
    // Discards whatever the failed attempt left in the engine; a plug-in load does not use it.
    loaded.engine.reset();
    try {
        loaded.plugin = LoadPluginStream(bytes);
        return loaded;
    } catch (const std::exception& error) {
        Refuse(path, "neither a schematic (" + schematicError + ") nor a plug-in's schematic stream (" + error.what() +
                         ")");
    }
}

Loaded LoadResource(const std::string& id) {
    char* end = nullptr;
    const long value = std::strtol(id.c_str(), &end, 10);
    // After the conversion, end points at the first character that was not used, so "12a" is
    // refused at the "a". Empty text needs its own test because it would otherwise pass as 0. The
    // upper bound keeps the later cast to uint16_t exact.
    if (id.empty() || *end || value < 0 || value > 65535)
        throw ToolUsageError("not a resource id: " + id);
    Loaded loaded;
    loaded.resource = true;
    loaded.engine = std::make_unique<CSynth>();
    // Unlike in LoadFile, the module is not added to the top module's contents here; the Loaded
    // keeps ownership of it.
    loaded.root = std::make_unique<CInstCustom>(1, loaded.engine.get(), loaded.engine->GetTopModule(), 0, 0);
    try {
        loaded.root->LoadFromResource(static_cast<uint16_t>(value));
    } catch (const std::exception& error) {
        Refuse("resource " + id, error.what());
    }
    return loaded;
}

// The resource layout: int32 length after the version word, uint16 version, record.
std::vector<uint8_t> ResourceBytes(CInstCustom& module) {
    const std::vector<uint8_t> record = SaveModuleRecord(module);
    // Counts the record alone, not the six bytes ahead of it. A record of 300 bytes stores 2C 01
    // 00 00 as its length and makes 306 bytes in all.
    const auto length = static_cast<uint32_t>(record.size());
    std::vector<uint8_t> bytes(6 + record.size());
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(length >> (8 * i));
    // The version is also stored low byte first, independent of the machine's own byte order.
    bytes[4] = static_cast<uint8_t>(kSchematicVersion & 0xFF);
    bytes[5] = static_cast<uint8_t>(kSchematicVersion >> 8);
    std::copy(record.begin(), record.end(), bytes.begin() + 6);
    return bytes;
}

// Copies the content out because the buffer belongs to the file. Callers close their archive or
// zip stream first, so that bytes still buffered there have reached the file.
std::vector<uint8_t> MemoryBytes(CMemFile& file) {
    return std::vector<uint8_t>(file.GetBufferPtr(), file.GetBufferPtr() + file.GetLength());
}

// Writes header, image list and root in one call, through either a zip stream or a plain archive,
// depending on how the file was loaded. Packing therefore happens here and SavedBytes must not
// pack the result again.
std::vector<uint8_t> PluginStreamBytes(Loaded& loaded) {
    CMemFile file;
    CSynth& engine = *loaded.plugin->engine;
    if (loaded.zipped) {
        ZippedSchematicStream zipped(&file, false);
        loaded.plugin->header.Write(zipped.GetArchive(), engine.m_imageList, loaded.Root());
        zipped.Close();
    } else {
        CArchive archive(&file, CArchive::store);
        loaded.plugin->header.Write(archive, engine.m_imageList, loaded.Root());
        archive.Close();
    }
    return MemoryBytes(file);
}

std::vector<uint8_t> ZipBytes(const std::vector<uint8_t>& plain) {
    CMemFile file;
    ZippedSchematicStream zipped(&file, false);
    zipped.GetArchive().Write(plain.data(), static_cast<UINT>(plain.size()));
    zipped.Close();
    return MemoryBytes(file);
}

// The resource and plug-in forms have their own writers and are tested first. What remains is a
// schematic file, which is saved plain and packed afterwards if it came in packed.
std::vector<uint8_t> SavedBytes(Loaded& loaded) {
    if (loaded.resource)
        return ResourceBytes(loaded.Root());
    if (loaded.plugin)
        return PluginStreamBytes(loaded);
    const std::vector<uint8_t> plain = SaveSchematicBytes(loaded.Root());
    return loaded.zipped ? ZipBytes(plain) : plain;
}

std::string Describe(Loaded& loaded, bool editTexts) {
    if (!loaded.plugin)
        return DumpModuleTree(loaded.Root(), editTexts);
    const PluginHeader& header = loaded.plugin->header;
    char line[512];
    std::snprintf(line, sizeof line,
                  "plug-in \"%s\" by \"%s\", id \"%s\", %d programs, %d parameters, %s, preset manager %s\n",
                  header.effectName.GetString(), header.vendor.GetString(), header.uniqueId.GetString(),
                  header.programs, header.parameters, header.isSynth != 0 ? "instrument" : "effect",
                  loaded.plugin->presetManager != nullptr ? "found" : "none");
    return line + DumpModuleTree(loaded.Root(), editTexts);
}

// The counters in the order of the statistics record.
std::string Statistics(Loaded& loaded) {
    // Indexed by the same number as the fields of the statistics, so the order must match the
    // record. A new field needs a name here too: a missing entry would be a null pointer, which
    // the string built below cannot take.
    static constexpr const char* kNames[SchematicStats::kFieldCount] = {
        "links outside property panels",
        "modules outside property panels",
        "primitives outside property panels",
        "highest module contents count",
        "module contents counted",
        "wireless connections",
        "links inside property panels",
        "modules inside property panels",
        "primitives inside property panels",
        "property panel depth",
        "modules with synchronised copies",
    };
    // A plug-in load leaves the Loaded's own engine null, so its engine must be chosen first.
    CSynth& engine = loaded.plugin ? *loaded.plugin->engine : *loaded.engine;
    SchematicStats stats;
    engine.GetSchematicStats(stats, true, true, true, true, true);
    std::string text;
    for (int field = 0; field < SchematicStats::kFieldCount; ++field)
        text += std::string(kNames[field]) + ": " + std::to_string(stats.fields[field]) + "\n";
    return text;
}

// The special modes are checked first, and each one registers the creators, does its work and
// returns. Only then are the plain file and --resource forms parsed, with or without --resave.
int Dump(const std::vector<std::string>& allArguments) {
    std::vector<std::string> args = allArguments;
    if (!args.empty() && args[0] == "--stats") {
        // The count is tested first, which keeps args[1] from being read when it does not exist. A
        // lone dash passes as a file name; anything longer that starts with a dash does not.
        if (args.size() != 2 || (args[1].size() > 1 && args[1][0] == '-'))
            throw ToolUsageError(args.size() < 2 ? "no file given" : "--stats takes one FILE");
        RegisterAllCreators();
        Loaded loaded = LoadFile(args[1]);
        std::fputs(Statistics(loaded).c_str(), stdout);
        return 0;
    }
    // With any other number of arguments this test fails, and the general checks below reject the
    // call.
    if (args.size() == 4 && args[0] == "--convert") {
        // --convert schematic|stream FILE OUT: the other stored form, the tree unchanged.
        RegisterAllCreators();
        std::vector<uint8_t> bytes;
        try {
            const std::vector<uint8_t> read = ReadSchematicFileBytes(args[2]);
            // The stream form also receives the input's name without folder and extension:
            // synths/lead.tk gives lead.
            if (args[1] == "schematic")
                bytes = ToSchematicFile(read);
            else if (args[1] == "stream")
                bytes = ToPluginStream(read, std::filesystem::path(args[2]).stem().string());
            else
                throw ToolUsageError("--convert takes schematic or stream, not " + args[1]);
        } catch (const ToolUsageError&) {
            // Call errors and file errors pass through unchanged to keep their own exit code. Only
            // the remaining exceptions count as bad content and become exit code 1 through Refuse.
            throw;
        } catch (const UserFileError&) {
            throw;
        } catch (const std::exception& error) {
            Refuse(args[2], error.what());
        }
        // Reached only after a successful conversion, so refused input leaves OUT untouched.
        WriteUserFile(args[3], bytes);
        return 0;
    }
    if (!args.empty() && args[0] == "--texts") {
        if (args.size() != 2 || (args[1].size() > 1 && args[1][0] == '-'))
            throw ToolUsageError(args.size() < 2 ? "no file given" : "--texts takes one FILE");
        RegisterAllCreators();
        Loaded loaded = LoadFile(args[1]);
        std::fputs(Describe(loaded, true).c_str(), stdout);
        return 0;
    }
    std::string resave;
    // The option is recognised only as the last but one argument. Both words are cut off here, so
    // the checks below see just the source: "a.tk --resave b.tk" leaves "a.tk".
    if (args.size() >= 2 && args[args.size() - 2] == "--resave") {
        resave = args.back();
        args.resize(args.size() - 2);
    }
    const bool resource = args.size() == 2 && args[0] == "--resource";
    if (args.size() != 1 && !resource)
        throw ToolUsageError(args.empty() ? "no file given" : "unexpected arguments");
    if (!resource && args[0].size() > 1 && args[0][0] == '-')
        throw ToolUsageError("unknown option " + args[0]);
    RegisterAllCreators();
    Loaded loaded = resource ? LoadResource(args[1]) : LoadFile(args[0]);
    if (resave.empty())
        std::fputs(Describe(loaded, false).c_str(), stdout);
    else
        WriteUserFile(resave, SavedBytes(loaded));
    return 0;
}

// A dump opens no window: a device's error box at load is written to stderr.
// The GUI thread that showed it is joined before the process's statics go.
class HeadlessRun {
public:
    HeadlessRun() { SetWindowBackend(&m_backend); }
    ~HeadlessRun() {
        // The loop must stop while the backend is still installed, because the GUI thread may be
        // using it. The pointer is then cleared before m_backend itself is destroyed.
        StopGuiRunLoop();
        SetWindowBackend(nullptr);
    }
    // Copying is barred because the installed pointer refers to the member of this one object.
    HeadlessRun(const HeadlessRun&) = delete;
    HeadlessRun& operator=(const HeadlessRun&) = delete;

private:
    HeadlessWindowBackend m_backend;
};

}  // namespace

int main(int argc, char** argv) {
    return RunTool(Tool, argc, argv, [](const std::vector<std::string>& arguments) {
        HeadlessRun run;
        return Dump(arguments);
    });
}
