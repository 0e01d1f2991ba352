// tkdump FILE | --resource ID: prints a schematic's module tree as text.
// FILE holds the uint16 format version followed by the root module record.
// tkdump FILE --resave OUT writes the loaded tree again instead (the round-trip
// tests compare OUT with FILE); --resource ID --resave OUT writes the resource
// in its own layout.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/CreationTable.h"
#include "core/GraphState.h"
#include "core/InstCustom.h"
#include "core/SchematicDump.h"
#include "core/SchematicIO.h"
#include "engine/Synth.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: tkdump FILE | --resource ID [--resave OUT]\n");
    return 2;
}

// The root joins the top module, as in the plug-in, before the wireless
// outputs take their stored targets.
CInstCustom* LoadFile(const char* path, CSynth& synth) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw SchematicLoadError(std::string("cannot open ") + path);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::unique_ptr<CInstCustom> root = LoadRootModuleFromBytes(bytes, &synth);
    CInstCustom* loaded = root.get();
    synth.GetTopModule()->GetContents().AddInst(root.release());
    synth.m_rootModule = loaded;
    synth.RelinkWirelessOutputs();
    return loaded;
}

CInstCustom* LoadResource(const char* id, CSynth& synth) {
    char* end = nullptr;
    const long value = std::strtol(id, &end, 10);
    if (!*id || *end || value < 0 || value > 65535)
        throw SchematicLoadError(std::string("not a resource id: ") + id);
    auto module = std::make_unique<CInstCustom>(1, &synth, synth.GetTopModule(), 0, 0);
    module->LoadFromResource(static_cast<uint16_t>(value));
    CInstCustom* loaded = module.get();
    synth.GetTopModule()->GetContents().AddInst(module.release());
    return loaded;
}

void WriteFile(const char* path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error(std::string("cannot write ") + path);
}

// The resource layout: int32 length after the version word, uint16 version, record.
std::vector<uint8_t> ResourceBytes(CInstCustom& module) {
    const std::vector<uint8_t> record = SaveModuleRecord(module);
    const auto length = static_cast<uint32_t>(record.size());
    std::vector<uint8_t> bytes(6 + record.size());
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(length >> (8 * i));
    bytes[4] = static_cast<uint8_t>(kSchematicVersion & 0xFF);
    bytes[5] = static_cast<uint8_t>(kSchematicVersion >> 8);
    std::copy(record.begin(), record.end(), bytes.begin() + 6);
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const char* resave = nullptr;
    if (args.size() >= 2 && args[args.size() - 2] == "--resave") {
        resave = argv[argc - 1];
        args.resize(args.size() - 2);
    }
    const bool resource = args.size() == 2 && args[0] == "--resource";
    if (args.size() != 1 && !resource)
        return Usage();
    RegisterAllCreators();
    CSynth synth;
    try {
        CInstCustom* root = resource ? LoadResource(args[1].c_str(), synth) : LoadFile(args[0].c_str(), synth);
        if (!resave)
            std::fputs(DumpModuleTree(*root).c_str(), stdout);
        else
            WriteFile(resave, resource ? ResourceBytes(*root) : SaveSchematicBytes(*root));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tkdump: %s\n", error.what());
        return 1;
    }
    return 0;
}
