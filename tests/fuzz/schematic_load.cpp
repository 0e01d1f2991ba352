// Whole schematics from untrusted files: a version word and a root module
// record. Loading ends in a tree or in one SchematicLoadError (never another
// exception, a crash or a leak); the wireless outputs of a loaded tree take
// their targets, and the tree saves and loads again.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "base/RunMode.h"
#include "catalogue/CreationTable.h"
#include "core/InstCustom.h"
#include "core/SchematicIO.h"
#include "engine/Synth.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/RunLoop.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::once_flag registered;
    std::call_once(registered, [] { RegisterAllCreators(); });
    DiagnosticsCapture quiet;
    RunMode = 0;
    // Ticking components subscribe on the GUI thread: the fuzzing thread is it.
    ManualMode manual;
    CSynth synth;
    CInstCustom* root = nullptr;
    try {
        std::unique_ptr<CInstCustom> loaded = LoadRootModuleFromBytes(std::span<const uint8_t>(data, size), &synth);
        root = loaded.get();
        synth.GetTopModule()->GetContents().AddInst(loaded.release());
    } catch (const SchematicLoadError&) {
        return 0;
    }
    // As after a plug-in's load: the wireless outputs resolve their stored paths.
    synth.RelinkWirelessOutputs();
    std::vector<uint8_t> saved;
    try {
        saved = SaveSchematicBytes(*root);
    } catch (const SchematicSaveError&) {
        return 0;
    }
    try {
        std::unique_ptr<CInstCustom> again = LoadRootModuleFromBytes(saved, &synth);
    } catch (const SchematicLoadError&) {
        // What we wrote must load again.
        __builtin_trap();
    }
    return 0;
}
