/*
 * Holds the state that input and output pins share: owner, index, place, type and attached links.
 * Derived pins supply the typed values and say which order byte of a link belongs to their side.
 * The text and scope readers work through those virtual calls, so one implementation serves both
 * kinds of pin. The link methods tie the list order to the order bytes, which lets a removed link
 * return to its old place.
 */
#include "core/ConnectorBase.h"

#include "catalogue/ConnectorTypes.h"
#include "catalogue/InOutSymbol.h"
#include "catalogue/PrimitiveSymbol.h"
#include "core/Inst.h"
#include "core/Link.h"
#include "asm/image/DataMemoryOffsets.h"
#include "base/StreamLock.h"
#include "engine/Synth.h"
#include "stream/SoundProcess.h"

#include <algorithm>

#include <cstring>
#include "base/Preferences.h"
#include "base/StringHelpers.h"
#include "platform/crt/Crt.h"

namespace {

constexpr int kShownArrayElements = 30;
constexpr int kShownTextLength = 30;
// Half-transparent black, used when the pin has no type symbol.
constexpr Gdiplus::ARGB kNoTypeColour = 0x80000000;

// A null array and an empty one both give "[]". With 31 values the first 30 are shown, followed by
// ",...".
template <typename T, typename Format>
CString ArrayValueText(const std::vector<T>* values, Format format) {
    CString text("[");
    if (values) {
        const int count = static_cast<int>(values->size());
        for (int i = 0; i < count && i < kShownArrayElements; ++i) {
            if (i > 0)
                text += ", ";
            text += format((*values)[i]);
        }
        if (count > kShownArrayElements)
            text += ",...";
    }
    text += "]";
    return text;
}

}  // namespace

CConnectorBase::CConnectorBase(CInst* owner, int index, short x, short y)
    : m_owner(owner), m_index(index), m_x(x), m_y(y) {
}

CConnectorBase::~CConnectorBase() = default;

// Each link leaves the list before it is destroyed, so the loop ends whatever Destroy does to the
// list, and no destroyed link is left in it.
void CConnectorBase::DestroyLinks() {
    while (!m_links.empty()) {
        CLink* link = m_links.back();
        m_links.pop_back();
        link->Destroy();
    }
}

bool CConnectorBase::IsOutput() const {
    return !IsInput();
}

CString CConnectorBase::GetName() const {
    if (!m_name.IsEmpty())
        return m_name;
    const CPrimitiveSymbol* symbol = m_owner ? m_owner->GetSymbol() : nullptr;
    if (!symbol || m_index < 0)
        return CString();
    // The index is checked against the symbol's pins, since a component may have a pin its
    // catalogue entry lacks; such a pin gets an empty name.
    const std::vector<PrimitivePin>& pins = IsInput() ? symbol->GetInputs() : symbol->GetOutputs();
    return m_index < static_cast<int>(pins.size()) ? pins[m_index].name : CString();
}

void CConnectorBase::SetName(const CString& name) {
    m_name = name;
}

// Pin coordinates are relative to the owner: an owner at x 10 with a pin at x 3 gives 13. Without
// an owner the offset itself is returned.
Gdiplus::PointF CConnectorBase::GetPosition() const {
    if (!m_owner)
        return {static_cast<float>(m_x), static_cast<float>(m_y)};
    return {static_cast<float>(m_owner->m_x + m_x), static_cast<float>(m_owner->m_y + m_y)};
}

// A square of side 2 around the pin: a centre of 13, 5 gives the corner 12, 4.
Gdiplus::RectF CConnectorBase::GetRect() const {
    const Gdiplus::PointF centre = GetPosition();
    return {centre.X - 1.0f, centre.Y - 1.0f, 2.0f, 2.0f};
}

bool CConnectorBase::IsOwnedBy(const CInst* component) const {
    return m_owner == component;
}

short CConnectorBase::GetOwnerIndex() const {
    return m_owner ? m_owner->GetIndex() : -1;
}

CInst* CConnectorBase::GetOwner() const {
    return m_owner;
}

void CConnectorBase::SetIndex(int index) {
    m_index = index;
}

int CConnectorBase::GetIndex() const {
    return m_index;
}

void CConnectorBase::SetType(int type) {
    // The old type must be read before the symbol is replaced. SetTypeSymbol does not record it,
    // so the previous type changes only through this method.
    m_previousType = GetType();
    m_typeSymbol = GetConnectorTypeSymbol(type);
}

int CConnectorBase::GetType() const {
    return m_typeSymbol ? m_typeSymbol->GetId() : 0;
}

int CConnectorBase::GetPreviousType() const {
    return m_previousType;
}

bool CConnectorBase::IsType(int type) const {
    return GetType() == type;
}

void CConnectorBase::SetTypeSymbol(CInOutSymbol* symbol) {
    m_typeSymbol = symbol;
}

CInOutSymbol* CConnectorBase::GetTypeSymbol() const {
    return m_typeSymbol;
}

Gdiplus::ARGB CConnectorBase::GetColour(float level) const {
    return m_typeSymbol ? m_typeSymbol->GetHighlightColour(level) : kNoTypeColour;
}

uint64_t CConnectorBase::GetTriggerCount() const {
    return m_triggerCount;
}

// "%g" keeps six significant digits, so 0.12345678 reads 0.123457; the exact setting shows eight.
CString CConnectorBase::FormatFloatText(float value) {
    const char* format = GetPreferences().m_displayExactFloats ? "%.8g" : "%g";
    return FormatText(format, static_cast<double>(value));
}

CString CConnectorBase::GetValueText() {
    // One new id serves the whole request. Types without a case below give an empty text.
    const uint32_t id = NewTriggerId();
    switch (GetType()) {
        case ConnectorType::String:
            return GetString(id);
        case ConnectorType::Float:
            return FormatFloatText(GetFloat(id));
        case ConnectorType::Int:
            return FormatText("%d", GetInt(id));
        case ConnectorType::Boolean:
            return CString(GetBoolean(id) ? "True" : "False");
        case ConnectorType::FloatArray:
            return ArrayValueText(GetFloatArray(id), [](float value) { return FormatFloatText(value); });
        case ConnectorType::IntArray:
            return ArrayValueText(GetIntArray(id), [](int32_t value) { return FormatText("%d", value); });
        case ConnectorType::StringArray:
            // Long elements are cut to 30 characters before "..." is added, so one string cannot
            // fill the whole text.
            return ArrayValueText(GetStringArray(id), [](const CString& value) {
                return value.GetLength() > kShownTextLength ? value.Left(kShownTextLength) + "..." : value;
            });
        default:
            return CString();
    }
}

namespace {

// The probe of the active sound process: watched offset, precision flag,
// newest index, four-lane minimum and maximum, then a ring of 256 entries.
template <typename T>
bool ReadScope(CConnectorBase& pin, T* samples, T* minimum, T* maximum, int32_t precision) {
    CInst* owner = pin.GetOwner();
    CSynth* synth = owner != nullptr ? owner->GetSynth() : nullptr;
    if (synth == nullptr)
        return false;
    // Taken before the active process is fetched and held until the last copy, because the
    // pointers below lead into that process's memory.
    StreamLockGuard streamLock;
    auto* process = dynamic_cast<CSoundProcess*>(synth->GetActiveSoundProcess());
    // An offset has meaning only in the memory of the process the pin belongs to.
    if (process == nullptr || !pin.IsOfProcess(process))
        return false;
    const int32_t offset = pin.GetOffset(pin.NewTriggerId());
    // All four lanes must fit in the data memory: 16 bytes for float, 32 for double. The sum is
    // made in 64 bits so a large offset cannot wrap past the test.
    constexpr int32_t kLaneBytes = 4 * static_cast<int32_t>(sizeof(T));
    if (offset < 0 || static_cast<uint64_t>(offset) + kLaneBytes > process->GetDataSize())
        return false;
    int32_t* probe = process->IntLanes(DataMemoryOffset::kProbeRecord);
    if (probe[0] != offset || probe[1] != precision) {
        probe[0] = offset;
        probe[1] = precision;
        // An index of -1 marks the history as empty, so entries from the former offset or
        // precision are not returned as this pin's.
        probe[2] = -1;
        return false;
    }
    const int32_t newest = probe[2];
    if (newest < 0)
        return false;
    const uint8_t* data = process->GetDataMemory();
    if (samples != nullptr) {
        for (int lane = 0; lane < 4; ++lane) {
            for (int i = 0; i < 256; ++i) {
                // Starts just after the newest entry, which is the oldest, and wraps with the
                // mask. With newest 5, i = 0 reads entry 6 and i = 255 reads entry 5, so samples
                // run from oldest to newest.
                const int entry = (newest + 1 + i) & 255;
                // The ring stores four lanes side by side, while the result holds one lane after
                // another. For float, entry 6 of lane 2 lies at byte 6 * 16 + 8 = 104 and goes
                // into the block starting at samples[512]. The caller's buffer needs 1024
                // elements.
                std::memcpy(&samples[256 * lane + i],
                            data + DataMemoryOffset::kProbeHistory + entry * kLaneBytes + lane * sizeof(T), sizeof(T));
            }
        }
    }
    // Each of these buffers takes four values, one a lane; a null pointer skips that result.
    if (minimum != nullptr)
        std::memcpy(minimum, data + DataMemoryOffset::kProbeMinimum, kLaneBytes);
    if (maximum != nullptr)
        std::memcpy(maximum, data + DataMemoryOffset::kProbeMaximum, kLaneBytes);
    return true;
}

}  // namespace

// The last argument must agree with the sample type, 0 for float and 1 for double, as it sets the
// precision the probe records.
bool CConnectorBase::ReadScopeFloat(float* samples, float* minimum, float* maximum) {
    return ReadScope(*this, samples, minimum, maximum, 0);
}

bool CConnectorBase::ReadScopeDouble(double* samples, double* minimum, double* maximum) {
    return ReadScope(*this, samples, minimum, maximum, 1);
}

// The base only counts triggers and ignores the id; passing one on is left to overrides.
void CConnectorBase::SendTrigger(uint32_t) {
    ++m_triggerCount;
}

uint32_t CConnectorBase::NewTriggerId() {
    return m_owner ? m_owner->NewTriggerId() : 0;
}

CLink* CConnectorBase::GetLink(int position) const {
    return position >= 0 && position < GetLinkCount() ? m_links[position] : nullptr;
}

int CConnectorBase::AddLink(CLink* link, bool renumber, bool sort) {
    m_links.push_back(link);
    // This is the place at the end of the list, taken before any sort moves the link.
    const int position = GetLinkCount() - 1;
    if (renumber) {
        RenumberLinks();
    } else if (sort) {
        // Sorting trusts the stored order bytes and leaves them unchanged. Links with equal bytes
        // keep the order in which they were attached.
        std::stable_sort(m_links.begin(), m_links.end(),
                         [this](CLink* a, CLink* b) { return LinkOrder(*a) < LinkOrder(*b); });
    } else {
        LinkOrder(*link) = static_cast<uint8_t>(position);
    }
    return position;
}

// With A and B at 0 and 1, a link C stored at 1 goes between them, and renumbering then gives A,
// C, B the bytes 0, 1, 2. An order past the end appends, and a link already at its place is not
// inserted twice.
void CConnectorBase::InsertLinkAtOrder(CLink* link) {
    const int order = LinkOrder(*link);
    if (order >= GetLinkCount())
        m_links.push_back(link);
    else if (m_links[order] != link)
        m_links.insert(m_links.begin() + order, link);
    RenumberLinks();
}

void CConnectorBase::RenumberLinks() {
    for (size_t i = 0; i < m_links.size(); ++i)
        LinkOrder(*m_links[i]) = static_cast<uint8_t>(i);
}
