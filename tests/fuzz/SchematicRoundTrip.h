#pragma once

// A schematic from untrusted bytes, loaded into an engine: what it saves
// must load again and save to the same bytes, or the target traps.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/RunMode.h"
#include "core/InstCustom.h"
#include "core/SchematicIO.h"
#include "engine/Synth.h"
#include "platform/win/RunLoop.h"

// The loaded root, owned by the engine's top module; null when the bytes are
// no schematic we load, or one we refuse to save.
inline CInstCustom* LoadAndRoundTrip(std::span<const uint8_t> bytes, CSynth& synth) {
    CInstCustom* root = nullptr;
    try {
        std::unique_ptr<CInstCustom> loaded = LoadRootModuleFromBytes(bytes, &synth);
        root = loaded.get();
        synth.GetTopModule()->GetContents().AddInst(loaded.release());
    } catch (const SchematicLoadError&) {
        return nullptr;
    }
    std::vector<uint8_t> saved;
    try {
        saved = SaveSchematicBytes(*root);
    } catch (const SchematicSaveError&) {
        return nullptr;
    }
    try {
        std::unique_ptr<CInstCustom> again = LoadRootModuleFromBytes(saved, &synth);
        if (SaveSchematicBytes(*again) != saved)
            __builtin_trap();
    } catch (const SchematicLoadError&) {
        // What we wrote must load again.
        __builtin_trap();
    }
    return root;
}

// Loads the bytes in authoring mode on a manual clock, starts the loaded
// root, fires every input pin of the components with these primitive ids,
// lets `pull` ask each of them, and runs the clock 20 ms on.
template <typename Pull>
void LoadStartAndFire(std::span<const uint8_t> bytes, std::span<const short> ids, Pull pull) {
    RunMode = 0;
    ManualMode manual;
    CSynth synth;
    CInstCustom* root = LoadAndRoundTrip(bytes, synth);
    if (root == nullptr)
        return;
    root->InitAll();
    std::vector<CInst*> found;
    for (short id : ids)
        root->GetContents().CollectInstsByTypeId(found, id);
    for (CInst* component : found) {
        for (int pin = 0; pin < component->GetInputCount(); ++pin)
            component->L2R_TriggerId(component->NewTriggerId(), pin);
        pull(*component);
    }
    manual.Advance(20);
}
