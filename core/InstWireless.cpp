/*
 * Joins outputs to inputs elsewhere in the module tree without a drawn link, pairing them by equal
 * pin type and equal label. Both sides record the pairing: the output keeps an ordered list of
 * targets, the input a list of sources with a liveness token for each, and the two must change
 * together. Links come from a search (Relink) or, after loading, from stored index paths
 * (ResolveStoredTargets), which falls back to the search. Stream types travel both ways over the
 * pairs, with pass ids to stop loops. The lists are changed under the stream lock.
 */
#include "core/InstWireless.h"

#include <algorithm>
#include <limits>
#include <string>

#include "base/StreamLock.h"
#include "base/StringHelpers.h"
#include "catalogue/ConnectorTypes.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/GraphMessages.h"
#include "core/IndexPath.h"
#include "core/InstCustom.h"
#include "core/Link.h"
#include "engine/EngineServices.h"
#include "engine/Synth.h"
#include "platform/mfc/Archive.h"
#include "platform/win/StringTable.h"

namespace {

// From this version on, an output's record lists its targets after the flags. Older records leave
// m_storedPaths null, and ResolveStoredTargets then links by search.
constexpr short kStoredPathsVersion = 101;
constexpr short kPropertiesPanelId = 1192;
constexpr short kSupersededPanelId = 400;
// Added to the order key of an input read while the engine is not loading, so key 2 becomes 10002
// and sorts behind keys already numbered from 0.
constexpr int kPastedKeyRaise = 10000;
// Larger than the raise for pasted inputs, so the copy of an input with key 2 gets 30002 and sorts
// behind a pasted 10002 as well.
constexpr int kDuplicateKeyRaise = 30000;

// Older forms read no record and carry one fixed type.
int LegacyWirelessType(short requestedId) {
    // A result of -1 means that a record follows in the archive. For the ids listed here
    // LoadBinData returns without reading a byte, so adding an id changes how much of the archive
    // is consumed.
    switch (requestedId) {
        case 187:
        case 188:
            return ConnectorType::View;
        case 202:
        case 203:
            return ConnectorType::Preset;
        default:
            return -1;
    }
}

uint8_t ReadFlags(CArchive& ar, short version) {
    uint8_t flags = 0;
    ar >> flags;
    // Before version 60 the byte only told typed from untyped: a 5 read at version 59 becomes
    // plain kWirelessTyped, and its single bits are not taken as stream flags.
    if (version < 60 && flags != 0)
        flags = kWirelessTyped;
    return flags;
}

int32_t ReadCount(CArchive& ar, const char* what) {
    int32_t count = 0;
    ar >> count;
    // Each counted entry takes at least four bytes, so with 40 bytes left a count of 10 passes and
    // 11 throws. The check comes before the caller reserves memory, and the 64-bit product cannot
    // overflow.
    if (count < 0 || static_cast<ULONGLONG>(count) * 4 > ar.GetBytesLeft())
        throw SchematicLoadError(std::string("Schematic Load: bad ") + what);
    return count;
}

bool IsLoading(CSynth* synth) {
    // Without an engine the answer is false, so callers treat the component as being edited rather
    // than loaded.
    return synth && synth->m_collectInitList != 0;
}

// Raised keys sort after the existing ones; they stop at the top of the range
// rather than wrap round to the front.
short RaiseKey(short key, int raise) {
    // The sum is formed as an int and then capped: 5000 + 30000 gives 32767, not a negative short.
    // Several keys can therefore end up equal, which the stable sort in Relink tolerates.
    return static_cast<short>(std::min<int>(key + raise, std::numeric_limits<short>::max()));
}

// The flag bit of a generic stream type; 0 for any other type.
uint8_t GenericStreamBit(int type) {
    switch (type) {
        case ConnectorType::Stream:
            return kWirelessFloatStream;
        case ConnectorType::StreamBoolean:
            return kWirelessBooleanStream;
        case ConnectorType::StreamDouble:
            return kWirelessDoubleStream;
        default:
            // Zero doubles as "not generic", so the setters can use the result directly as their
            // condition.
            return 0;
    }
}

bool IsConcreteType(int type) {
    // Used on types reported by a neighbouring pin: Template and None carry no usable answer, and
    // the asking pin then keeps what it has.
    return type != ConnectorType::Template && type != ConnectorType::None;
}

bool IsOneOf(int type, std::initializer_list<int> types) {
    return std::find(types.begin(), types.end(), type) != types.end();
}

// A component linked from a properties panel takes the label the automatic
// properties panel's output has.
void ApplyPropertiesLabel(CInst& component, CConnectorBase* farPin) {
    // The label is also the name that Matches compares, so one that is already set must stay;
    // replacing it would change which partners fit.
    if (!component.GetLabel().IsEmpty() || !farPin || !farPin->GetOwner())
        return;
    const short id = farPin->GetOwner()->GetPrimitiveId();
    if (id == kPropertiesPanelId || id == kSupersededPanelId)
        component.SetLabel("Properties");
}

// The labels of the enclosing modules from the outermost inwards, each
// followed by "\"; an empty label shows as "[noname]".
CString EnclosingModulePath(const CInst& component) {
    std::vector<const CInstCustom*> modules;
    // The walk starts at the parent, so the component's own label is not part of the result and
    // callers append it. A component in "Osc" inside an unlabelled module gives "[noname]\Osc\".
    for (const CInstCustom* module = component.GetParent(); module; module = module->GetParent())
        modules.push_back(module);
    CString path;
    for (auto module = modules.rbegin(); module != modules.rend(); ++module) {
        const CString& label = (*module)->GetLabel();
        path += label.IsEmpty() ? CString("[noname]") : label;
        path += "\\";
    }
    return path;
}

CString NonWirelessMessage(CInst& found) {
    const CString path = EnclosingModulePath(found) + found.GetLabel();
    return FormatText("Error: loading wireless - found non wireless in - Type=%d, Path:%s",
                      static_cast<int>(found.GetPrimitiveId()), path.GetString());
}

CString MissingTargetMessage(const CInstWirelessOut& output) {
    // Without a label there is no name worth showing, so the short message is used instead of a
    // path ending in a backslash.
    if (output.GetLabel().IsEmpty())
        return "Error: loading wireless - could not find wireless input";
    const CString path = EnclosingModulePath(output) + output.GetLabel();
    return FormatText("Error: loading wireless - could not find wireless input for %s", path.GetString());
}

CConnectorOut* OutputPin(CInst* component) {
    // Wireless components work with pin 0 only. The result is null for a null component or one
    // without pins, and the component keeps ownership of the pin.
    return component && !component->m_outputs.empty() ? component->m_outputs[0].get() : nullptr;
}

CConnectorIn* InputPin(CInst* component) {
    return component && !component->m_inputs.empty() ? component->m_inputs[0].get() : nullptr;
}

bool IsStreamPinType(int type) {
    return IsConnectorTypeOfKind(type, ConnectorTypeKind::AnyStream);
}

// Types whose value a start-up trigger would only repeat: streams, views,
// triggers and presets.
bool TakesStartupTrigger(int type) {
    // Both InitAll methods ask this before they send, so a type excluded here is silent at
    // start-up from either end of a pair.
    return !IsStreamPinType(type) && type != ConnectorType::View && type != ConnectorType::Trigger &&
           type != ConnectorType::Preset;
}

}  // namespace

// Applied to types read from an archive by both ends. Saving writes the present type unmapped, so
// the numbers 26, 19 and 10 are taken: a new connector type given 26 would come back from a file
// as Poly.
int MapStoredConnectorType(int type) {
    switch (type) {
        case 26:
            return ConnectorType::Poly;
        case 19:
            return ConnectorType::None;
        case 10:
            return ConnectorType::FloatArray;
        default:
            return type;
    }
}

// ---------------------------------------------------------------------------
// Output: construction, records and lifecycle.

CInstWirelessOut::CInstWirelessOut(short requestedId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(requestedId == kOuterWirelessOutputId ? kOuterWirelessOutputId : kWirelessOutputId, synth, parent, x,
            y),
      m_requestedId(requestedId),
      m_liveness(this, [](CInstWirelessOut*) {}) {
    // m_liveness points at this object with a deleter that does nothing, so it never frees the
    // output. Inputs keep the token beside their raw pointer and can no longer lock it once the
    // output is gone. A locked token does not keep the output alive; it only tells that it still
    // existed.
    if (CSynth* engine = GetSynth())
        engine->m_wirelessOutputs.push_back(this);
    RegisterWithModule();
}

CInstWirelessOut::~CInstWirelessOut() {
    // While the engine closes it has unlinked every listed output already.
    if (IsEngineClosing())
        return;
    if (CSynth* synth = GetSynth()) {
        // Both engine lists hold raw pointers, so the output has to leave them before its memory
        // goes. UnlinkAll then does the same for the source entries in its targets.
        std::erase(synth->m_wirelessOutputs, this);
        std::erase(synth->m_initAfterLoad, static_cast<CInst*>(this));
    }
    UnregisterFromModule();
    UnlinkAll();
}

CString CInstWirelessOut::GetHelpText() {
    return LoadResourceString(m_requestedId == kOuterWirelessOutputId ? 26227 : 26228);
}

CString CInstWirelessOut::GetTitle() {
    return LoadResourceString(m_requestedId == kOuterWirelessOutputId ? 26225 : 26226);
}

bool CInstWirelessOut::IsWirelessOutput() {
    return true;
}

bool CInstWirelessOut::IsInputTypeSettable(int pin) {
    return pin == 0;
}

int CInstWirelessOut::GetPinType() const {
    // The pin itself holds the type; there is no second copy to keep in step. Without a pin the
    // type reads as 0.
    return m_inputs.empty() ? 0 : m_inputs[0]->GetType();
}

bool CInstWirelessOut::IsConcreteFloatStream() const {
    // Concrete means that one definite stream type was chosen. An output set to Poly has only
    // kWirelessTyped and qualifies. One set to Stream also carries the generic bit and does not
    // qualify, even after a pass has narrowed its pin to Poly.
    return (m_flags & kWirelessTyped) && !(m_flags & kWirelessFloatStream) &&
           IsConnectorTypeOfKind(GetPinType(), ConnectorTypeKind::FloatStream);
}

bool CInstWirelessOut::IsConcreteBooleanStream() const {
    return (m_flags & kWirelessTyped) && !(m_flags & kWirelessBooleanStream) &&
           IsConnectorTypeOfKind(GetPinType(), ConnectorTypeKind::BooleanStream);
}

bool CInstWirelessOut::IsConcreteDoubleStream() const {
    return (m_flags & kWirelessTyped) && !(m_flags & kWirelessDoubleStream) &&
           IsConnectorTypeOfKind(GetPinType(), ConnectorTypeKind::DoubleStream);
}

bool CInstWirelessOut::IsConcreteStream() const {
    return IsConcreteFloatStream() || IsConcreteBooleanStream() || IsConcreteDoubleStream();
}

void CInstWirelessOut::LoadBinData(CArchive& ar, short version) {
    const int legacyType = LegacyWirelessType(m_requestedId);
    if (legacyType >= 0) {
        // These forms have no record, so nothing may be read here; the return leaves the archive
        // at the next component's data.
        if (!m_inputs.empty())
            m_inputs[0]->SetType(legacyType);
        return;
    }
    int32_t type = 0;
    ar >> type;
    m_flags = ReadFlags(ar, version);
    // Type and flags are read before the pin is looked at, so the archive stays in step even for
    // an output without pins.
    if (!m_inputs.empty())
        m_inputs[0]->SetType(MapStoredConnectorType(type));
    if (version >= kStoredPathsVersion) {
        auto paths = std::make_unique<std::vector<std::vector<int32_t>>>();
        const int32_t count = ReadCount(ar, "wireless target count");
        paths->reserve(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            int32_t length = 0;
            ar >> length;
            // Element 0 holds the length and the entries follow it: a path of 3 and 7 is kept as
            // 2, 3, 7. A length of zero or less leaves just that one element, which
            // ResolveStoredTargets skips.
            std::vector<int32_t> path{length};
            if (length > 0) {
                // Checked before the resize, so a damaged length cannot ask for a huge block: a
                // length of 5 needs 20 bytes still unread.
                if (static_cast<ULONGLONG>(length) * 4 > ar.GetBytesLeft())
                    throw SchematicLoadError("Schematic Load: bad wireless target path");
                path.resize(static_cast<size_t>(length) + 1);
                for (int32_t k = 1; k <= length; ++k)
                    ar >> path[static_cast<size_t>(k)];
            }
            paths->push_back(std::move(path));
        }
        // Stored only once the whole list has been read, so an exception leaves the member as it
        // was. An empty list is stored too, because null means "link by search" while an empty
        // list means that the output had no targets.
        m_storedPaths = std::move(paths);
    }
    if (GetSynth() && IsConcreteStream())
        QueueInitAfterLoad();
}

// The targets' index paths from the search root; paths read but not yet
// resolved are written back as they were read.
void CInstWirelessOut::SaveBinData(CArchive& ar) {
    // The type takes four bytes here but one byte in an input's record; each LoadBinData reads the
    // width its own SaveBinData writes.
    ar << static_cast<int32_t>(GetPinType()) << m_flags;
    if (m_storedPaths) {
        ar << static_cast<int32_t>(m_storedPaths->size());
        for (const std::vector<int32_t>& path : *m_storedPaths) {
            // The length is already element 0 of each stored path, so writing the elements in turn
            // gives the same layout as the branch below.
            for (int32_t value : path)
                ar << value;
        }
        return;
    }
    ar << static_cast<int32_t>(m_targets.size());
    CInstCustom* root = GetSearchRoot();
    std::vector<int32_t> path;
    for (CInstWirelessIn* target : m_targets) {
        // A target that cannot be reached from the root still writes a length of 0. The count
        // written above stays true, and loading skips the entry.
        if (!root || !BuildIndexPath(root, target, path)) {
            ar << static_cast<int32_t>(0);
            continue;
        }
        ar << static_cast<int32_t>(path.size());
        for (int32_t entry : path)
            ar << entry;
    }
}

CInst* CInstWirelessOut::Duplicate(CInstCustom* module) {
    CInst* copy = CInst::Duplicate(module);
    auto* output = dynamic_cast<CInstWirelessOut*>(copy);
    if (!output)
        return copy;
    // The copy links by search; the paths it read are this output's.
    output->m_storedPaths.reset();
    // The pin may have been narrowed or have adopted a type from its links, and the copy should
    // start from the chosen kind instead: a generic Stream output now showing Poly gives a copy
    // set to Stream. An output with a concrete type needs no correction. SetInputType rebuilds the
    // flags along with the type.
    if (!(m_flags & kWirelessTyped))
        output->SetInputType(0, ConnectorType::Template);
    else if (m_flags & kWirelessFloatStream)
        output->SetInputType(0, ConnectorType::Stream);
    else if (m_flags & kWirelessBooleanStream)
        output->SetInputType(0, ConnectorType::StreamBoolean);
    else if (m_flags & kWirelessDoubleStream)
        output->SetInputType(0, ConnectorType::StreamDouble);
    return copy;
}

void CInstWirelessOut::JoinEngineList() {
    CSynth* synth = GetSynth();
    // The constructor has already listed the output, so the search keeps a replug without an
    // earlier unplug from listing it twice.
    if (synth && std::find(synth->m_wirelessOutputs.begin(), synth->m_wirelessOutputs.end(), this) ==
                     synth->m_wirelessOutputs.end())
        synth->m_wirelessOutputs.push_back(this);
}

void CInstWirelessOut::LeaveEngineList() {
    if (CSynth* synth = GetSynth())
        std::erase(synth->m_wirelessOutputs, this);
}

void CInstWirelessOut::OnUnplug() {
    CInst::OnUnplug();
    LeaveEngineList();
    // Clears both sides of every pair, unlike the input, which remembers its sources. OnReplug
    // only rejoins the engine's list, so the targets come back through a later relink.
    UnlinkAll();
}

void CInstWirelessOut::OnReplug() {
    JoinEngineList();
}

void CInstWirelessOut::OnInit() {
    // Calling its own downstream handler with a fresh id makes a concrete stream push its type
    // upstream from its input pin.
    if (GetSynth() && IsConcreteStream())
        L2R_SetStreamId(NewTriggerId(), 0);
}

void CInstWirelessOut::InitAll() {
    if (m_targets.empty() || !TakesStartupTrigger(GetPinType()))
        return;
    CSynth* synth = GetSynth();
    // The depth is raised for the whole round of triggers and lowered after it, so any new exit
    // between the two has to lower it as well.
    if (synth)
        ++synth->m_initDepth;
    // One id serves all targets, which makes the start-up a single pass rather than one pass per
    // target.
    const uint32_t id = NewTriggerId();
    for (CInstWirelessIn* target : m_targets) {
        if (CConnectorOut* pin = OutputPin(target))
            pin->SendTrigger(id);
    }
    if (synth)
        --synth->m_initDepth;
}

// ---------------------------------------------------------------------------
// Output: matching and linking.

bool CInstWirelessOut::Matches(int type, const CString& name) const {
    // Both parts must be equal; there is no conversion between types. Two empty labels are equal,
    // so unlabelled ends of the same type match as well.
    return GetPinType() == type && GetLabel() == name;
}

bool CInstWirelessOut::Matches(const CInstWirelessOut& other) const {
    return Matches(other.GetPinType(), other.GetLabel());
}

bool CInstWirelessOut::Matches(const CInstWirelessIn& input) const {
    return Matches(input.GetPinType(), input.GetLabel());
}

bool CInstWirelessOut::AddTargetIfMatches(CInstWirelessIn* input) {
    if (!input || !Matches(*input))
        return false;
    // Fills the output's side only and does not look for duplicates. Whoever calls it must see to
    // the input's source entry, as Relink does after its search.
    StreamLockGuard lock;
    m_targets.push_back(input);
    return true;
}

CInstCustom* CInstWirelessOut::GetSearchRoot() const {
    CInstCustom* parent = GetParent();
    // An ordinary output searches its own module, an outer one the module around that. An outer
    // output whose module has no parent gets null, and Relink then unlinks it.
    if (!parent || !IsOuter())
        return parent;
    return parent->GetParent();
}

void CInstWirelessOut::Relink() {
    // A search supersedes any paths still waiting to be resolved.
    m_storedPaths.reset();
    CInstCustom* root = GetSearchRoot();
    if (!root) {
        UnlinkAll();
        return;
    }
    // AddSource and RemoveSource take the same lock again inside this scope, so the lock has to
    // allow nesting on one thread.
    StreamLockGuard lock;
    std::vector<CInstWirelessIn*> old;
    // The old list is set aside so that the new one can be compared with it. With A and B before
    // and B and C found, B keeps its source entry untouched, C gains one, and A, left over in the
    // old list, loses its own.
    old.swap(m_targets);
    CInstCustom::CollectWirelessIns(root, this);
    for (CInstWirelessIn* target : m_targets) {
        const auto kept = std::find(old.begin(), old.end(), target);
        if (kept != old.end())
            old.erase(kept);
        else
            target->AddSource(this);
    }
    for (CInstWirelessIn* gone : old)
        gone->RemoveSource(this);
    // Order keys matter to view outputs only; the targets of other types stay in the order the
    // search found them.
    if (GetPinType() != ConnectorType::View)
        return;
    // Keys 0, 10001 and 1 sort to 0, 1, 10001 and are then renumbered 0, 1, 2, which brings pasted
    // and duplicated inputs back into the plain range. Stability keeps inputs with equal capped
    // keys in search order.
    std::stable_sort(m_targets.begin(), m_targets.end(),
                     [](const CInstWirelessIn* a, const CInstWirelessIn* b) { return a->m_orderKey < b->m_orderKey; });
    RenumberTargets();
}

void CInstWirelessOut::UnlinkAll() {
    StreamLockGuard lock;
    // RemoveSource changes only the input's list, so the targets can be walked safely and cleared
    // afterwards.
    for (CInstWirelessIn* target : m_targets)
        target->RemoveSource(this);
    m_targets.clear();
}

void CInstWirelessOut::ResolveStoredTargets() {
    if (!m_storedPaths) {
        Relink();
        return;
    }
    // Taken out of the member first, so the paths are used once and a later save writes the real
    // targets instead of the old paths.
    const std::unique_ptr<std::vector<std::vector<int32_t>>> paths = std::move(m_storedPaths);
    CInstCustom* root = GetSearchRoot();
    CString message;
    for (const std::vector<int32_t>& path : *paths) {
        if (path.empty() || path[0] <= 0)
            continue;
        CInst* found = nullptr;
        // The first path that fails ends the loop. The links made up to then stay in m_targets,
        // where the Relink below compares them with what its search finds.
        if (!root || !ResolveIndexPath(found, root, path)) {
            message = MissingTargetMessage(*this);
            break;
        }
        auto* input = dynamic_cast<CInstWirelessIn*>(found);
        // The id is tested as well as the class. Every input is constructed with kWirelessInputId
        // whatever id was requested, so inputs of the older forms pass too.
        if (!input || input->GetPrimitiveId() != kWirelessInputId) {
            message = NonWirelessMessage(*found);
            break;
        }
        // The path alone decides here: type and label are not compared on this side, and AddSource
        // skips its own comparison while the engine is loading.
        StreamLockGuard lock;
        m_targets.push_back(input);
        input->AddSource(this);
    }
    if (message.IsEmpty())
        return;
    ShowGraphMessage(message);
    Relink();
}

// ---------------------------------------------------------------------------
// Output: order of the targets.

bool CInstWirelessOut::InsertTargetAt(CInstWirelessIn* input, int key) {
    if (!input || !Matches(*input))
        return false;
    StreamLockGuard lock;
    // A negative key inserts at the front and one past the end appends, so key 10003 with three
    // targets goes last. Neither the keys nor the input's source entry are touched; OnReplug
    // relies on that entry being there already.
    const size_t position = static_cast<size_t>(std::max(key, 0));
    if (position < m_targets.size())
        m_targets.insert(m_targets.begin() + static_cast<std::ptrdiff_t>(position), input);
    else
        m_targets.push_back(input);
    return true;
}

void CInstWirelessOut::RemoveTarget(CInstWirelessIn* input) {
    StreamLockGuard lock;
    // The remaining keys are left alone on purpose of the return path: with A, B, C at 0, 1, 2,
    // removing B leaves C at 2, and B can be put back at position 1 with all keys right again.
    std::erase(m_targets, input);
}

void CInstWirelessOut::MoveTarget(CInstWirelessIn* input, int position) {
    const int count = static_cast<int>(m_targets.size());
    if (!input || count < 2)
        return;
    const int key = input->m_orderKey;
    // The key is taken as the present position, so both it and the new position must lie within
    // the list. A raised key that has not been renumbered yet makes the move do nothing.
    if (position == key || position < 0 || position >= count || key < 0 || key >= count)
        return;
    const auto place = std::find(m_targets.begin(), m_targets.end(), input);
    if (place == m_targets.end())
        return;
    StreamLockGuard lock;
    m_targets.erase(place);
    // The position counts in the list without the moved input: moving A to 2 in A, B, C leaves B,
    // C and inserts at the end, giving B, C, A. The range check above keeps this iterator valid.
    m_targets.insert(m_targets.begin() + position, input);
    RenumberTargets();
}

void CInstWirelessOut::RenumberTargets() {
    for (size_t i = 0; i < m_targets.size(); ++i)
        m_targets[i]->m_orderKey = static_cast<short>(i);
}

bool CInstWirelessOut::IsLastTarget(const CInstWirelessIn* input) const {
    // Depends on keys numbered from 0, as RenumberTargets leaves them: with three targets, key 2
    // is the last.
    return input && input->m_orderKey + 1 == static_cast<int>(m_targets.size());
}

// While the engine counts for its statistics, inputs made for property
// editors do not count.
int CInstWirelessOut::CountWirelessIns() {
    CSynth* synth = GetSynth();
    EngineServices* services = synth ? synth->GetServices() : nullptr;
    // The marks are set in the input's constructor from the engine's m_internalBuild. Without an
    // engine or its services the plain number of targets is returned.
    if (!services || !services->m_countingStats)
        return static_cast<int>(m_targets.size());
    return static_cast<int>(std::count_if(m_targets.begin(), m_targets.end(),
                                          [](const CInstWirelessIn* target) { return !target->m_internalMark; }));
}

void CInstWirelessOut::AppendWirelessIns(std::vector<CInstWirelessIn*>& inputs) const {
    inputs.insert(inputs.end(), m_targets.begin(), m_targets.end());
}

// ---------------------------------------------------------------------------
// Output: typing.

bool CInstWirelessOut::IsInputTemplate(short pin) {
    // An untyped output stays a template even while its pin shows a type adopted from a link, so
    // it can still take another one.
    return CInst::IsInputTemplate(pin) || !(m_flags & kWirelessTyped);
}

bool CInstWirelessOut::IsInputStream(short pin) {
    // The flag keeps a generic output reporting itself as a stream whatever its pin has been
    // narrowed to, and the last part covers an untyped output that has adopted a stream type. The
    // boolean and double versions follow the same pattern.
    return CInst::IsInputStream(pin) || (m_flags & kWirelessFloatStream) ||
           (!(m_flags & kWirelessTyped) && IsConnectorTypeOfKind(GetPinType(), ConnectorTypeKind::FloatStream));
}

bool CInstWirelessOut::IsInputStreamBoolean(short pin) {
    return CInst::IsInputStreamBoolean(pin) || (m_flags & kWirelessBooleanStream) ||
           (!(m_flags & kWirelessTyped) && IsConnectorTypeOfKind(GetPinType(), ConnectorTypeKind::BooleanStream));
}

bool CInstWirelessOut::IsInputStreamDouble(short pin) {
    return CInst::IsInputStreamDouble(pin) || (m_flags & kWirelessDoubleStream) ||
           (!(m_flags & kWirelessTyped) && IsConnectorTypeOfKind(GetPinType(), ConnectorTypeKind::DoubleStream));
}

void CInstWirelessOut::SetInputType(int pin, int type) {
    // Whether the output counts as typed depends on the type asked for, so this comes before
    // Template is replaced by the source's type. An output set to Template with a Poly source
    // shows Poly and stays untyped.
    m_flags = type != ConnectorType::Template ? kWirelessTyped : 0;
    CConnectorIn* input = InputPin(this);
    if (type == ConnectorType::Template && input && input->GetLinkCount() > 0)
        type = input->GetSourceType();
    CInst::SetInputType(pin, type);
    if (const uint8_t generic = GenericStreamBit(type)) {
        m_flags |= generic;
        // A generic stream takes its type from the consumers, so a pass goes out through every
        // target to have them report theirs. A concrete stream works the other way and tells its
        // own type upstream.
        for (CInstWirelessIn* target : m_targets) {
            if (CConnectorOut* targetPin = OutputPin(target))
                targetPin->L2R_SetStreamId(NewTriggerId());
        }
    } else if (IsConcreteStream() && input) {
        input->R2L_SetInOutType(NewTriggerId(), type);
    }
}

void CInstWirelessOut::OnInputLinksChanged(int) {
    CConnectorIn* input = InputPin(this);
    if (!input)
        return;
    if (input->GetType() == ConnectorType::Template) {
        const int source = input->GetSourceType();
        // The base version is called so that m_flags stays untyped. The override would mark the
        // output as typed, and the branch below could no longer return the pin to Template when
        // the last link goes.
        if (IsConcreteType(source))
            CInst::SetInputType(0, source);
    } else if (!(m_flags & kWirelessTyped) && input->GetLinkCount() == 0) {
        CInst::SetInputType(0, ConnectorType::Template);
    }
    if (input->GetLinkCount() > 0)
        ApplyPropertiesLabel(*this, input->GetLinks().front()->m_source);
}

void CInstWirelessOut::R2L_SetInOutType(uint32_t id, int type, int) {
    const int pinType = GetPinType();
    const bool untyped = !(m_flags & kWirelessTyped);
    // Only a pin whose type is still open passes the type on: a generic or untyped stream does, an
    // output fixed to a concrete type keeps its own. There is no pass check here; the one in
    // CInstWirelessIn stops a loop.
    const bool relays = pinType == ConnectorType::Stream ||
                        ((untyped || (m_flags & kWirelessFloatStream)) && IsOneOf(pinType, {5, 6, 28})) ||
                        pinType == ConnectorType::StreamBoolean ||
                        ((untyped || (m_flags & kWirelessBooleanStream)) && IsOneOf(pinType, {25, 31})) ||
                        pinType == ConnectorType::StreamDouble ||
                        ((untyped || (m_flags & kWirelessDoubleStream)) && IsOneOf(pinType, {46, 47, 48}));
    CConnectorIn* input = InputPin(this);
    if (!relays || !input)
        return;
    input->SetType(type);
    input->R2L_SetInOutType(id, type);
}

// A concrete stream pushes its type upstream; anything else passes the
// pass on to the targets.
void CInstWirelessOut::L2R_SetStreamId(uint32_t id, int) {
    // The last id is shared with L2R_GetWirelessOuts, so each pass of either kind needs an id of
    // its own.
    if (!IsNewTriggerId(id, m_lastHandledId))
        return;
    if (IsConcreteStream()) {
        // The pass turns round here and goes upstream under a new id, starting a pass separate
        // from the one that arrived.
        if (CConnectorIn* input = InputPin(this))
            input->R2L_SetInOutType(NewTriggerId(), GetPinType());
        return;
    }
    for (CInstWirelessIn* target : m_targets) {
        if (CConnectorOut* pin = OutputPin(target))
            pin->L2R_SetStreamId(id);
    }
}

void CInstWirelessOut::L2R_GetWirelessOuts(uint32_t id, std::vector<CInstWirelessOut*>& outs, int) {
    // An output reached over several links in one pass is listed once.
    if (IsNewTriggerId(id, m_lastHandledId))
        outs.push_back(this);
}

// ---------------------------------------------------------------------------
// Input: construction, records and lifecycle.

CInstWirelessIn::CInstWirelessIn(short requestedId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(kWirelessInputId, synth, parent, x, y), m_requestedId(requestedId) {
    // Marks inputs created while the engine builds internal parts, which CountWirelessIns leaves
    // out of the statistics. The requested id is kept separately, since LoadBinData needs it to
    // recognise the forms without a record.
    if (CSynth* engine = GetSynth())
        m_internalMark = engine->m_internalBuild != 0;
    RegisterWithModule();
}

CInstWirelessIn::~CInstWirelessIn() {
    if (IsEngineClosing())
        return;
    // Takes this input out of the target lists of its living sources, which would otherwise keep a
    // pointer to freed memory. During destruction the call runs this class's version.
    OnUnplug();
    UnregisterFromModule();
}

CString CInstWirelessIn::GetHelpText() {
    return LoadResourceString(26224);
}

CString CInstWirelessIn::GetTitle() {
    return LoadResourceString(26223);
}

bool CInstWirelessIn::IsWirelessInput() {
    return true;
}

bool CInstWirelessIn::IsOutputTypeSettable(int pin) {
    return pin == 0;
}

int CInstWirelessIn::GetPinType() const {
    return m_outputs.empty() ? 0 : m_outputs[0]->GetType();
}

void CInstWirelessIn::ReadOrderKey(CArchive& ar) {
    short key = 0;
    ar >> key;
    CSynth* synth = GetSynth();
    // Outside loading, the key comes from a pasted or inserted record and may equal one already in
    // use, hence the raise. During loading, and without an engine, the key is kept exactly as
    // saved.
    if (synth && !IsLoading(synth))
        key = RaiseKey(key, kPastedKeyRaise);
    m_orderKey = key;
}

void CInstWirelessIn::LoadBinData(CArchive& ar, short version) {
    const int legacyType = LegacyWirelessType(m_requestedId);
    if (legacyType >= 0) {
        if (!m_outputs.empty())
            m_outputs[0]->SetType(legacyType);
        return;
    }
    uint8_t type = 0;
    ar >> type;
    m_flags = ReadFlags(ar, version);
    if (!m_outputs.empty())
        m_outputs[0]->SetType(MapStoredConnectorType(type));
    // Earlier records end after the flags; reading a key from them would consume bytes of whatever
    // follows.
    if (version >= 58)
        ReadOrderKey(ar);
}

void CInstWirelessIn::SaveBinData(CArchive& ar) {
    // Type in one byte, then flags, then key: LoadBinData reads them in this order and these
    // widths.
    ar << static_cast<uint8_t>(GetPinType()) << m_flags << m_orderKey;
}

CInst* CInstWirelessIn::Duplicate(CInstCustom* module) {
    CInst* copy = CInst::Duplicate(module);
    auto* input = dynamic_cast<CInstWirelessIn*>(copy);
    if (!input)
        return copy;
    if ((m_flags & kWirelessTyped) && (m_flags & kWirelessFloatStream))
        input->SetOutputType(0, ConnectorType::Stream);
    else if (!(m_flags & kWirelessTyped))
        input->SetOutputType(0, ConnectorType::Template);
    // Computed from this input's key, replacing whatever key the copy received while it was being
    // made, so the raises do not add up.
    input->m_orderKey = RaiseKey(m_orderKey, kDuplicateKeyRaise);
    return copy;
}

// Leaves every source's targets but keeps the sources, to return to them.
void CInstWirelessIn::OnUnplug() {
    CInst::OnUnplug();
    StreamLockGuard lock;
    for (const Source& source : m_sources) {
        // A source may have been destroyed in the meantime, so the token is locked before the
        // output is used. RemoveTarget does not touch m_sources, which keeps this loop valid.
        if (const std::shared_ptr<CInstWirelessOut> output = source.alive.lock())
            output->RemoveTarget(this);
    }
}

// Returns to each source that still exists and still matches; the others are
// dropped, and the next relink links the input by search.
void CInstWirelessIn::OnReplug() {
    StreamLockGuard lock;
    // The predicate does the relinking itself: returning true drops the source, and the call to
    // InsertTargetAt puts the input back at its old position. An output that already lists the
    // input is kept without inserting it a second time.
    std::erase_if(m_sources, [this](const Source& source) {
        const std::shared_ptr<CInstWirelessOut> output = source.alive.lock();
        if (!output)
            return true;
        const auto& targets = output->m_targets;
        if (std::find(targets.begin(), targets.end(), this) != targets.end())
            return false;
        return !output->InsertTargetAt(this, m_orderKey);
    });
}

void CInstWirelessIn::InitAll() {
    CConnectorOut* pin = OutputPin(this);
    // Sends only when the input has a source to take a value from and at least one link to deliver
    // it to.
    if (m_sources.empty() || !pin || pin->GetLinkCount() == 0 || !TakesStartupTrigger(GetPinType()))
        return;
    pin->SendTrigger(NewTriggerId());
}

// ---------------------------------------------------------------------------
// Input: sources.

bool CInstWirelessIn::Matches(int type, const CString& name) const {
    return GetPinType() == type && GetLabel() == name;
}

bool CInstWirelessIn::IsFedBy(const CInstWirelessOut& output) const {
    return Matches(output.GetPinType(), output.GetLabel());
}

bool CInstWirelessIn::AddSource(CInstWirelessOut* output) {
    if (!output)
        return false;
    // While the engine loads, links are made from stored paths and are accepted without comparing
    // type and label; at any other time both must agree. A false result leaves the source list
    // unchanged.
    if (!IsLoading(GetSynth()) && !IsFedBy(*output))
        return false;
    StreamLockGuard lock;
    // The raw pointer serves to identify the output, the token to tell whether it still exists.
    // Duplicates are not checked, so Relink calls this only for targets it did not have before.
    m_sources.push_back({output, output->GetLivenessToken()});
    return true;
}

void CInstWirelessIn::RemoveSource(CInstWirelessOut* output) {
    StreamLockGuard lock;
    // Compares pointers without looking into the output, so it also works when called from the
    // output's destructor.
    std::erase_if(m_sources, [output](const Source& source) { return source.output == output; });
}

bool CInstWirelessIn::HasSource(const CInstWirelessOut* output) const {
    return std::any_of(m_sources.begin(), m_sources.end(),
                       [output](const Source& source) { return source.output == output; });
}

void CInstWirelessIn::AppendWirelessOuts(std::vector<CInstWirelessOut*>& outputs) const {
    for (const Source& source : m_sources)
        outputs.push_back(source.output);
}

// ---------------------------------------------------------------------------
// Input: typing.

bool CInstWirelessIn::IsOutputTemplate(short pin) {
    return CInst::IsOutputTemplate(pin) || !(m_flags & kWirelessTyped);
}

bool CInstWirelessIn::IsOutputStream(short pin) {
    // Mirrors the output's test: a generic input narrowed to Poly still counts as a stream, and so
    // does an untyped one that has adopted a stream type.
    return CInst::IsOutputStream(pin) || (m_flags & kWirelessFloatStream) ||
           (!(m_flags & kWirelessTyped) && IsConnectorTypeOfKind(GetPinType(), ConnectorTypeKind::FloatStream));
}

bool CInstWirelessIn::IsOutputStreamBoolean(short pin) {
    return CInst::IsOutputStreamBoolean(pin) || (m_flags & kWirelessBooleanStream) ||
           (!(m_flags & kWirelessTyped) && IsConnectorTypeOfKind(GetPinType(), ConnectorTypeKind::BooleanStream));
}

bool CInstWirelessIn::IsOutputStreamDouble(short pin) {
    return CInst::IsOutputStreamDouble(pin) || (m_flags & kWirelessDoubleStream) ||
           (!(m_flags & kWirelessTyped) && IsConnectorTypeOfKind(GetPinType(), ConnectorTypeKind::DoubleStream));
}

void CInstWirelessIn::SetOutputType(int pin, int type) {
    m_flags = type != ConnectorType::Template ? kWirelessTyped : 0;
    CConnectorOut* output = OutputPin(this);
    if (const uint8_t generic = GenericStreamBit(type)) {
        m_flags |= generic;
        if (output)
            output->L2R_SetStreamId(NewTriggerId());
    }
    if (type == ConnectorType::Template && pin == 0 && output) {
        // The consumers on the links are asked for their type. A concrete answer is shown on the
        // pin, but the flags were set from the requested Template, so the input stays untyped.
        const int asked = output->L2R_GetInputType(NewTriggerId());
        if (IsConcreteType(asked))
            type = asked;
    }
    CInst::SetOutputType(pin, type);
    if (type != ConnectorType::Stream || pin != 0 || !output)
        return;
    // Sent after the pin has become Stream, so that types reported back by the consumers meet a
    // pin that can narrow. The first source is then told that the type is open again.
    output->L2R_SetStreamId(NewTriggerId());
    if (CConnectorIn* first = m_sources.empty() ? nullptr : InputPin(m_sources.front().output))
        first->R2L_SetInOutType(NewTriggerId(), ConnectorType::Stream);
}

void CInstWirelessIn::OnOutputLinksChanged(int) {
    CConnectorOut* output = OutputPin(this);
    if (!output)
        return;
    const bool typed = m_flags & kWirelessTyped;
    if (output->GetType() == ConnectorType::Template) {
        const int asked = output->L2R_GetInputType(NewTriggerId());
        // As on the output's side, the base setter keeps the input untyped, so that it can return
        // to Template when its links are gone.
        if (IsConcreteType(asked))
            CInst::SetOutputType(0, asked);
    } else if (typed || output->GetLinkCount() > 0) {
        const bool floatStream =
            (m_flags & kWirelessFloatStream) ||
            (!typed && IsConnectorTypeOfKind(output->GetType(), ConnectorTypeKind::FloatStream));
        if (floatStream) {
            output->L2R_SetStreamId(NewTriggerId());
            // Widens the pin again so that a type from a removed link does not linger: an input
            // narrowed to Poly goes back to Stream, and the pass that follows lets the remaining
            // consumers narrow it anew.
            CInst::SetOutputType(0, ConnectorType::Stream);
            output->L2R_SetStreamId(NewTriggerId());
            CConnectorIn* first = m_sources.empty() ? nullptr : InputPin(m_sources.front().output);
            // The pass just sent can come back through R2L_SetInOutType and narrow the pin, which
            // informs the sources itself. Only a pin that is still Stream has to be reported here.
            if (output->GetType() == ConnectorType::Stream && first)
                first->R2L_SetInOutType(NewTriggerId(), ConnectorType::Stream);
        }
    } else {
        CInst::SetOutputType(0, ConnectorType::Template);
    }
    if (output->GetLinkCount() > 0)
        ApplyPropertiesLabel(*this, output->GetLinks().front()->m_target);
}

namespace {

int BooleanCounterpart(int type) {
    if (type == ConnectorType::PolyBoolean || type == ConnectorType::MonoBoolean)
        return type;
    if (type == ConnectorType::Poly)
        return ConnectorType::PolyBoolean;
    if (type == ConnectorType::Mono)
        return ConnectorType::MonoBoolean;
    // Types without a boolean partner in this function, Mono4 among them, widen to the generic
    // boolean stream.
    return ConnectorType::StreamBoolean;
}

int DoubleCounterpart(int type) {
    switch (type) {
        case ConnectorType::PolyDouble:
        case ConnectorType::MonoDouble:
        case ConnectorType::Mono4Double:
            return type;
        case ConnectorType::Poly:
            return ConnectorType::PolyDouble;
        case ConnectorType::Mono:
            return ConnectorType::MonoDouble;
        case ConnectorType::Mono4:
            return ConnectorType::Mono4Double;
        default:
            // The fallback is the generic double stream, so a boolean type arriving at a double
            // pin leaves it generic: PolyBoolean gives StreamDouble, while Poly gives PolyDouble.
            return ConnectorType::StreamDouble;
    }
}

}  // namespace

// The pin narrows to the arriving stream type in its own family, and the
// sources follow. One pass visits the input once, so a loop of wireless
// pairs and links ends.
void CInstWirelessIn::R2L_SetInOutType(uint32_t id, int type, int) {
    if (!IsNewTriggerId(id, m_lastPassId))
        return;
    const int pinType = GetPinType();
    const bool generic = !(m_flags & kWirelessTyped) || (m_flags & kWirelessFloatStream);
    int newType = 0;
    if (pinType == ConnectorType::Stream || (generic && IsOneOf(pinType, {5, 6, 28}))) {
        // A float pin takes the arriving type as it is, so 0 has to be refused here. The other two
        // families convert it and always get a type of their own.
        if (type == 0)
            return;
        newType = type;
    } else if (pinType == ConnectorType::StreamBoolean || (generic && IsOneOf(pinType, {25, 31}))) {
        // Poly arriving at a StreamBoolean pin becomes PolyBoolean, and that converted type, not
        // Poly, goes on to the sources.
        newType = BooleanCounterpart(type);
    } else if (pinType == ConnectorType::StreamDouble || (generic && IsOneOf(pinType, {46, 47, 48}))) {
        newType = DoubleCounterpart(type);
    } else {
        return;
    }
    // Sets the pin directly and leaves m_flags alone, so a generic input stays generic and can be
    // widened again later.
    if (CConnectorOut* output = OutputPin(this))
        output->SetType(newType);
    // The loop runs over a copy, so a handler upstream that changes m_sources cannot invalidate
    // it.
    const std::vector<Source> sources = m_sources;
    // The arriving id is passed on unchanged; a fresh one would get past the check at the top and
    // let a loop run on.
    for (const Source& source : sources)
        source.output->R2L_SetInOutType(id, newType, 0);
}
