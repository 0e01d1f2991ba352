/*
 * Keeps a module's ordered components and links, reads them from and writes them to the schematic
 * stream, and searches or counts the tree below. Loading takes the components first and the links
 * second, since links name their ends by position; only then are empty slots removed, indexes
 * renumbered and a MIDI selector wired to a swapped-in component. Saving writes the same order,
 * either in full or stripped for an export. Deleting, searching and counting rely on each module
 * holding contents of its own, so they recurse through them.
 */
#include <algorithm>
#include <memory>
#include <utility>

#include "base/RunMode.h"
#include "base/StringHelpers.h"
#include "catalogue/CreationTable.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/DeviceSelection.h"
#include "core/InstCustom.h"
#include "core/Link.h"
#include "core/PropertyPanel.h"
#include "engine/Synth.h"
#include "platform/mfc/Archive.h"

namespace {

constexpr short kEmptySlot = -1;
// Doubles as a marker: in the count byte it announces that the real count follows as a short.
constexpr int kEscapedCount = 255;
constexpr int kLargestStoredCount = 32767;
constexpr short kMidiInputSelectorId = 144;
// An empty slot consists of its two-byte id alone, so no entry takes less than this.
constexpr int kSmallestEntry = 2;

// One row of the swap table: a component read with id `loaded` is exchanged for a new one with id
// `replacement`. `hostedModes` chooses the run modes the row applies to, `toggleFirstOption` flips
// option 0 of the new component, and `voices` marks it as the one to be fed by an added MIDI input
// selector.
struct Substitution {
    bool hostedModes;
    short loaded;
    short replacement;
    bool toggleFirstOption;
    bool voices;
};

// Sound-card components cannot work inside a host and host I/O cannot work
// outside one: the loader swaps them by run mode.
constexpr Substitution kSubstitutions[] = {
    {true, 158, 500, false, false},
    {true, 160, 487, false, false},
    {true, 169, 487, false, false},
    {false, 487, 169, true, false},
    {false, 486, 365, false, true},
    {false, 1019, 492, false, true},
    {false, 500, 158, false, false},
};

// Null means the component stays as loaded. The table is not symmetric: hosted, both 160 and 169
// become 487, but outside a host 487 always becomes 169.
const Substitution* FindSubstitution(short id) {
    const int runMode = RunMode.load();
    const bool hosted = runMode == 3 || runMode == 4;
    for (const Substitution& entry : kSubstitutions) {
        if (entry.hostedModes == hosted && entry.loaded == id)
            return &entry;
    }
    return nullptr;
}

int SmallestLinkRecord(short version) {
    // Bend count, two positions and two pin bytes; orders from version 62.
    return version < 62 ? 7 : 9;
}

// Runs before memory is reserved for the count, so a corrupt number ends in a load error and not
// in a huge allocation. For example, 1000 links of at least 9 bytes need 9000 bytes; with 8999
// left the load is refused. The product is formed in 64 bits so that it cannot wrap.
void CheckCount(CArchive& ar, int count, int smallestEntry, const char* what) {
    if (count < 0)
        throw SchematicLoadError(FormatText("Schematic Load: negative %s (%d)", what, count).GetString());
    if (static_cast<ULONGLONG>(count) * static_cast<ULONGLONG>(smallestEntry) > ar.GetBytesLeft())
        throw SchematicLoadError(
            FormatText("Schematic Load: %s (%d) exceeds the data left", what, count).GetString());
}

// Counts up to 254 take one byte. From 255 on, the marker byte and a short are written, so 300
// becomes 255 followed by 300. Exactly 255 needs the long form too, because the reader takes that
// byte for the marker.
void WriteComponentCount(CArchive& ar, size_t count) {
    if (count > static_cast<size_t>(kLargestStoredCount))
        throw SchematicSaveError("Schematic Save: a module holds more components than the format stores");
    if (count < static_cast<size_t>(kEscapedCount)) {
        ar << static_cast<uint8_t>(count);
        return;
    }
    ar << static_cast<uint8_t>(kEscapedCount) << static_cast<short>(count);
}

void WriteLinkCount(CArchive& ar, size_t count) {
    if (count > static_cast<size_t>(kLargestStoredCount))
        throw SchematicSaveError("Schematic Save: a module holds more links than the format stores");
    ar << static_cast<short>(count);
}

// Accepts null and answers false, which SaveStripped needs for links with an end that is not
// connected.
bool IsExcludedModule(CInst* component) {
    return component && component->IsModule() && static_cast<CInstCustom*>(component)->m_excludedFromExport;
}

}  // namespace

// ---------------------------------------------------------------------------
// Contents.

CInstCustomContents::~CInstCustomContents() {
    DeleteAll();
}

void CInstCustomContents::DeleteAll() {
    // Deleting a component deletes the links of its pins, which leave this list.
    while (!m_insts.empty()) {
        // Taken off the list before its release, so that code running during the deletion no
        // longer finds it here. The loop looks at the list afresh each round and holds no iterator
        // across the release.
        CInst* component = m_insts.back();
        m_insts.pop_back();
        ReleaseInst(component);
    }
    // The member list is emptied first, so a RemoveLink call made while a link is deleted cannot
    // disturb this iteration.
    for (CLink* link : std::exchange(m_links, {}))
        delete link;
}

// Restores the rule that a component's index equals its position; needed after entries are erased
// from the middle of the list.
void CInstCustomContents::Renumber() {
    for (size_t i = 0; i < m_insts.size(); ++i)
        m_insts[i]->SetIndex(static_cast<short>(i));
}

void CInstCustomContents::AddInst(CInst* component) {
    component->SetIndex(static_cast<short>(m_insts.size()));
    m_insts.push_back(component);
}

// The list owns the link from here on, as DeleteAll deletes what is left in it. The pins are not
// told; whoever creates the link registers it with both of them.
void CInstCustomContents::AddLink(CLink* link) {
    m_links.push_back(link);
}

void CInstCustomContents::RemoveLink(CLink* link) {
    const auto found = std::find(m_links.begin(), m_links.end(), link);
    if (found != m_links.end())
        m_links.erase(found);
}

// Looks at direct children only, not inside nested modules, and compares pointers without
// following them.
bool CInstCustomContents::Contains(const CInst* component) const {
    return std::find(m_insts.begin(), m_insts.end(), component) != m_insts.end();
}

// ---------------------------------------------------------------------------
// Loading.

void CInstCustomContents::LoadBin(CArchive& ar, short version) {
    CSynth* synth = m_owner ? m_owner->GetSynth() : nullptr;
    // Marks where this load's additions to the engine's queue begin, so that a failure can cut off
    // just those.
    const size_t queuedBefore = synth ? synth->m_initAfterLoad.size() : 0;
    try {
        std::vector<int> emptySlots;
        CInst* substitutedVoices = nullptr;
        ReadEntries(ar, version, emptySlots, substitutedVoices);
        ReadLinks(ar, version);
        // Erased from the back so that the positions still to be erased stay valid: with slots 1
        // and 3, erasing 1 first would move the entry at 3 to 2. This has to wait until the links
        // are read, because their positions count the empty slots.
        for (auto slot = emptySlots.rbegin(); slot != emptySlots.rend(); ++slot)
            m_insts.erase(m_insts.begin() + *slot);
        Renumber();
        // Comes after the renumbering, since AddInst takes the current list size as the new
        // component's index.
        if (substitutedVoices)
            AddMidiInputSelector(substitutedVoices);
    } catch (...) {
        // Nothing half-read stays: every component of this load goes, and
        // the engine forgets the ones that queued themselves.
        DeleteAll();
        // The size test matters: resize on a queue that has become shorter would append null
        // entries.
        if (synth && synth->m_initAfterLoad.size() > queuedBefore)
            synth->m_initAfterLoad.resize(queuedBefore);
        throw;
    }
}

void CInstCustomContents::ReadEntries(CArchive& ar, short version, std::vector<int>& emptySlots,
                                      CInst*& substitutedVoices) {
    uint8_t countByte = 0;
    ar >> countByte;
    int count = countByte;
    // Before version 107 the byte 255 is a plain count of 255 with no short after it.
    if (countByte == kEscapedCount && version >= 107) {
        short escaped = 0;
        ar >> escaped;
        count = escaped;
    }
    CheckCount(ar, count, kSmallestEntry, "component count");
    // With the room reserved, the push_back calls below do not reallocate, so a pointer just
    // released from its unique_ptr cannot be lost to a failed allocation.
    m_insts.reserve(static_cast<size_t>(count));
    CSynth* synth = m_owner ? m_owner->GetSynth() : nullptr;
    for (int i = 0; i < count; ++i) {
        short id = 0;
        ar >> id;
        if (id == kEmptySlot) {
            emptySlots.push_back(i);
            // The null entry holds the position, so later components keep the numbers the links
            // refer to.
            m_insts.push_back(nullptr);
            continue;
        }
        std::unique_ptr<CInst> component(CreateInstById(id, synth, m_owner, 0, 0));
        if (!component)
            throw SchematicLoadError(FormatText("Schematic Load: Type (%d) not found", static_cast<int>(id)).GetString());
        component->LoadBin(ar, version);
        // Ownership passes through the call: the loaded component goes in, and either it or its
        // replacement comes back.
        if (synth)
            component.reset(SubstituteForRunMode(component.release(), substitutedVoices));
        component->SetIndex(static_cast<short>(i));
        m_insts.push_back(component.release());
    }
}

// Takes ownership of `loaded` and hands the caller ownership of the result. The replacement takes
// over the position but none of the other loaded settings. It is called only with an engine
// present, which implies an owner. If several components are swapped for a `voices` row, the last
// one is kept in `substitutedVoices`.
CInst* CInstCustomContents::SubstituteForRunMode(CInst* loaded, CInst*& substitutedVoices) {
    std::unique_ptr<CInst> owned(loaded);
    const Substitution* entry = FindSubstitution(loaded->GetPrimitiveId());
    if (!entry)
        return owned.release();
    CSynth* synth = m_owner->GetSynth();
    std::unique_ptr<CInst> replacement(
        CreateInstById(entry->replacement, synth, m_owner, loaded->m_x, loaded->m_y));
    // Without the replacement's class in this build the loaded one stays.
    if (!replacement)
        return owned.release();
    // The loaded component may have queued itself for initialisation; its entry must go before the
    // deletion or the queue would keep a dangling pointer.
    std::erase(synth->m_initAfterLoad, loaded);
    owned.reset();
    if (entry->toggleFirstOption) {
        if (auto* options = dynamic_cast<IOptionToggle*>(replacement.get()))
            options->ToggleOption(0);
    }
    if (entry->voices)
        substitutedVoices = replacement.get();
    return replacement.release();
}

// Adds a selector to the contents and links its first output to the first input of `voices`.
// Without the selector's class nothing is added, and without a pin on either side the selector
// stays unconnected.
void CInstCustomContents::AddMidiInputSelector(CInst* voices) {
    CSynth* synth = m_owner->GetSynth();
    std::unique_ptr<CInst> selector(CreateInstById(kMidiInputSelectorId, synth, m_owner, 2, 6));
    if (!selector)
        return;
    CInst* added = selector.release();
    AddInst(added);
    if (added->GetOutputCount() > 0 && voices->GetInputCount() > 0) {
        auto* link = new CLink(m_owner);
        AddLink(link);
        link->m_source = added->m_outputs[0].get();
        link->m_target = voices->m_inputs[0].get();
        link->m_sourceOrder = 0;
        link->m_targetOrder = 0;
        // Both pins must learn of the link; setting its ends above does not register it with them.
        link->m_source->AddLink(link, false, true);
        link->m_target->AddLink(link, false, true);
    }
    if (auto* listener = dynamic_cast<IMidiInputSelector*>(added)) {
        if (!listener->IsMidiInputSelected(0))
            listener->SelectMidiInput(0);
    }
}

void CInstCustomContents::ReadLinks(CArchive& ar, short version) {
    int count = 0;
    // Older streams store the link count in one byte, later ones in a signed short, whose negative
    // values CheckCount rejects.
    if (version < 78) {
        uint8_t countByte = 0;
        ar >> countByte;
        count = countByte;
    } else {
        short stored = 0;
        ar >> stored;
        count = stored;
    }
    CheckCount(ar, count, SmallestLinkRecord(version), "link count");
    m_links.reserve(static_cast<size_t>(count));
    for (int j = 0; j < count; ++j) {
        auto link = std::make_unique<CLink>(m_owner);
        link->LoadBin(ar, version);
        // A link whose ends do not resolve (an empty slot, a position or pin
        // out of range) is left out; the records after it are still read.
        if (link->m_source && link->m_target)
            m_links.push_back(link.release());
    }
}

// ---------------------------------------------------------------------------
// Saving.

void CInstCustomContents::SaveBin(CArchive& ar) {
    CSynth* synth = m_owner ? m_owner->GetSynth() : nullptr;
    if (synth && synth->m_exportStrip) {
        SaveStripped(ar);
        return;
    }
    WriteComponentCount(ar, m_insts.size());
    // Tested here as well as in WriteLinkCount, so that too many links are reported before the
    // components are written out.
    if (m_links.size() > static_cast<size_t>(kLargestStoredCount))
        throw SchematicSaveError("Schematic Save: a module holds more links than the format stores");
    for (CInst* component : m_insts)
        component->SaveBin(ar);
    WriteLinkCount(ar, m_links.size());
    for (CLink* link : m_links)
        link->SaveBin(ar);
}

// Excluded modules are written as empty slots and still counted, so the other components keep
// their positions and the kept links still point at the right ones. Links touching an excluded
// module are dropped.
void CInstCustomContents::SaveStripped(CArchive& ar) {
    WriteComponentCount(ar, m_insts.size());
    bool replaced = false;
    for (CInst* component : m_insts) {
        if (IsExcludedModule(component)) {
            ar << kEmptySlot;
            replaced = true;
        } else {
            component->SaveBin(ar);
        }
    }
    // Collected before writing because the stream wants the number of links ahead of the records.
    std::vector<CLink*> kept;
    for (CLink* link : m_links) {
        const CInst* from = link->m_source ? link->m_source->GetOwner() : nullptr;
        const CInst* to = link->m_target ? link->m_target->GetOwner() : nullptr;
        if (!replaced || (!IsExcludedModule(const_cast<CInst*>(from)) && !IsExcludedModule(const_cast<CInst*>(to))))
            kept.push_back(link);
    }
    WriteLinkCount(ar, kept.size());
    for (CLink* link : kept)
        link->SaveBin(ar);
}

// ---------------------------------------------------------------------------
// Queries over the tree.

void CInstCustomContents::CollectInstsByTypeId(std::vector<CInst*>& found, short primitiveId) {
    for (CInst* component : m_insts) {
        // A module that matches is added itself but not searched, so matches nested inside it are
        // not reported.
        if (component->GetPrimitiveId() == primitiveId)
            found.push_back(component);
        else if (component->IsModule())
            static_cast<CInstCustom*>(component)->GetContents().CollectInstsByTypeId(found, primitiveId);
    }
}

// Searches depth first in list order and stops at the first selector. True says that one was
// found, even if it lacks the interface for choosing an input.
bool CInstCustomContents::SelectFirstMidiInput() {
    for (CInst* component : m_insts) {
        if (component->GetPrimitiveId() == kMidiInputSelectorId) {
            if (auto* listener = dynamic_cast<IMidiInputSelector*>(component))
                listener->SelectMidiInput(0);
            return true;
        }
        if (component->IsModule() && static_cast<CInstCustom*>(component)->GetContents().SelectFirstMidiInput())
            return true;
    }
    return false;
}

void CInstCustomContents::CountContents(SchematicStats& stats, bool modules, bool primitives, bool links,
                                        bool synchronised) {
    auto& f = stats.fields;
    f[SchematicStats::kModuleBodies] += 1;
    f[SchematicStats::kDeepestVisit] = std::max(f[SchematicStats::kDeepestVisit], f[SchematicStats::kModuleBodies]);
    // Fixed for this whole list: everything in it is counted as inside or outside a property
    // editor, depending on how the call was reached.
    const bool insideEditor = f[SchematicStats::kEditorDepth] > 0;
    for (CInst* component : m_insts) {
        if (component->IsModule()) {
            auto* module = static_cast<CInstCustom*>(component);
            if (synchronised && module->HasSyncedCopies())
                f[SchematicStats::kSynchronised] += 1;
            if (modules)
                f[insideEditor ? SchematicStats::kModulesInside : SchematicStats::kModulesOutside] += 1;
            module->GetContents().CountContents(stats, modules, primitives, links, synchronised);
        } else if (primitives) {
            f[insideEditor ? SchematicStats::kPrimitivesInside : SchematicStats::kPrimitivesOutside] += 1;
        }
        // A component's editor panel may hold a module of its own. Its contents are counted
        // whichever flags are set, but that module itself is not added to the module count.
        if (component->GetEditValue()) {
            PropertyPanel* panel = component->GetEditObject();
            if (panel && panel->m_module) {
                // A depth and not a flag, so that nested editors work: going 1, 2 and back to 1
                // still counts as inside until the outermost editor is left.
                f[SchematicStats::kEditorDepth] += 1;
                panel->m_module->GetContents().CountContents(stats, modules, primitives, links, synchronised);
                f[SchematicStats::kEditorDepth] -= 1;
            }
        }
    }
    if (links)
        f[insideEditor ? SchematicStats::kLinksInside : SchematicStats::kLinksOutside] +=
            static_cast<int>(m_links.size());
}
