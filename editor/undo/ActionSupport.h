// Steps the edit actions share: re-initialising components, taking them out
// through the modifier, deleting what an action owns, and the wireless
// re-sends after components left or came back.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/StateData.h"
#include "editor/InstHandle.h"

class CInstWirelessIn;
class CInstWirelessOut;
class CSchematicModifier;
class CSynth;

namespace undo {

// InitAll while the engine holds its own regeneration back.
void Reinit(const CInstHandle& component);
// Takes components out, through the modifier so that no view keeps them.
void RemoveComponents(CSchematicModifier* modifier, const std::vector<CInstHandle>& components);
// Deletes a component that an action owns, with the engine's deleting flag
// set meanwhile; a scripted component lets go through its own dispose.
void DeleteOwned(const CInstHandle& component);
// The module's zoom, 8 without a module.
float ZoomOf(const CInstHandle& module);
// The wireless inputs fed by the listed components' wireless outputs send
// their values again, all with one fresh trigger id of the home module.
void ResendWirelessValues(const CInstHandle& home, const std::vector<CInstHandle>& list);
// A dropped (or returned) component: the wireless outputs of its tree, then
// itself with its first pin's previous type.
void RelinkDropped(const CInstHandle& component);
// A component's type before this step of a two-state edit.
inline int TypeBeforeStep(bool afterUndo, int before, int after) { return afterUndo ? after : before; }
// Relinks the component when wireless.
void RelinkIfWireless(const CInstHandle& component, int previousType);
// Edit boxes: what they hold can differ from what their links send now.
bool KeepsValueOnLink(const CInstHandle& component);

// The values the edit boxes in the listed components' trees hold. Components
// put back by an undo are re-initialised and read their links again; what a
// box held stays what the stored schematic had.
//
// Presets are held whole (their stored record): relinked, they take what
// their value input sends, and the stored program values would be lost.
class HeldValues {
public:
    void Save(const std::vector<CInstHandle>& list);
    void Restore() const;
    // The held presets' records into the presets of the module's tree, in
    // the same order: the copies a step made of the held components.
    void RestorePresetsInto(const CInstHandle& module) const;

private:
    void SaveTree(const CInstHandle& component);

    std::vector<std::pair<CInstHandle, std::unique_ptr<CStateData>>> m_values;
    std::vector<std::pair<CInstHandle, std::vector<uint8_t>>> m_presets;
};

// The targets of the engine's wireless outputs in their order, with the
// inputs' order keys. A relink by search renumbers the keys; an undo that
// gives each output the targets it had puts back the order they had too.
class WirelessOrder {
public:
    void Save(CSynth* synth);
    void Restore() const;

private:
    struct Targets {
        CInstWirelessOut* output = nullptr;
        std::vector<CInstWirelessIn*> inputs;
        std::vector<short> keys;
    };

    CSynth* m_synth = nullptr;
    std::vector<Targets> m_outputs;
};

}  // namespace undo

namespace undo {

// A module builds its editors again, relinks the "Properties" outputs that
// feed it and tells its edit components' editors that values may have changed.
void CreateEditors(const CInstHandle& module);

}  // namespace undo
