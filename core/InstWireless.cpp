#include "core/InstWireless.h"

#include <algorithm>
#include <string>

#include "catalogue/ConnectorTypes.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "engine/Synth.h"
#include "platform/mfc/Archive.h"
#include "platform/win/StringTable.h"

namespace {

constexpr short kPlainOutputId = 401;
constexpr short kOuterOutputId = 419;
constexpr short kInputId = 402;
constexpr short kStoredPathsVersion = 101;

// Older forms read no record and carry one fixed type.
int LegacyWirelessType(short requestedId) {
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
    if (version < 60 && flags != 0)
        flags = kWirelessTyped;
    return flags;
}

int32_t ReadCount(CArchive& ar, const char* what) {
    int32_t count = 0;
    ar >> count;
    if (count < 0 || static_cast<ULONGLONG>(count) * 4 > ar.GetBytesLeft())
        throw SchematicLoadError(std::string("Schematic Load: bad ") + what);
    return count;
}

bool IsLoading(CSynth* synth) {
    return synth && synth->m_collectInitList != 0;
}

}  // namespace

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
// Output.

CInstWirelessOut::CInstWirelessOut(short requestedId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(requestedId == kOuterOutputId ? kOuterOutputId : kPlainOutputId, synth, parent, x, y),
      m_requestedId(requestedId) {
    if (CSynth* engine = GetSynth())
        engine->m_wirelessOutputs.push_back(this);
    RegisterWithModule();
}

CInstWirelessOut::~CInstWirelessOut() {
    CSynth* synth = GetSynth();
    if (synth)
        std::erase(synth->m_wirelessOutputs, this);
    if (synth && !IsEngineClosing()) {
        std::erase(synth->m_initAfterLoad, static_cast<CInst*>(this));
        UnregisterFromModule();
    }
    for (CInstWirelessIn* target : m_targets)
        std::erase(target->m_sources, this);
}

CString CInstWirelessOut::GetHelpText() {
    return LoadResourceString(m_requestedId == kOuterOutputId ? 26227 : 26228);
}

CString CInstWirelessOut::GetTitle() {
    return LoadResourceString(m_requestedId == kOuterOutputId ? 26225 : 26226);
}

bool CInstWirelessOut::IsWirelessOutput() {
    return true;
}

bool CInstWirelessOut::IsInputTypeSettable(int pin) {
    return pin == 0;
}

int CInstWirelessOut::GetPinType() const {
    return m_inputs.empty() ? 0 : m_inputs[0]->GetType();
}

bool CInstWirelessOut::IsConcreteFloatStream() const {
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

void CInstWirelessOut::LoadBinData(CArchive& ar, short version) {
    const int legacyType = LegacyWirelessType(m_requestedId);
    if (legacyType >= 0) {
        if (!m_inputs.empty())
            m_inputs[0]->SetType(legacyType);
        return;
    }
    int32_t type = 0;
    ar >> type;
    m_flags = ReadFlags(ar, version);
    if (!m_inputs.empty())
        m_inputs[0]->SetType(MapStoredConnectorType(type));
    if (version >= kStoredPathsVersion) {
        auto paths = std::make_unique<std::vector<std::vector<int32_t>>>();
        const int32_t count = ReadCount(ar, "wireless target count");
        paths->reserve(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            int32_t length = 0;
            ar >> length;
            std::vector<int32_t> path{length};
            if (length > 0) {
                if (static_cast<ULONGLONG>(length) * 4 > ar.GetBytesLeft())
                    throw SchematicLoadError("Schematic Load: bad wireless target path");
                path.resize(static_cast<size_t>(length) + 1);
                for (int32_t k = 1; k <= length; ++k)
                    ar >> path[static_cast<size_t>(k)];
            }
            paths->push_back(std::move(path));
        }
        m_storedPaths = std::move(paths);
    }
    if (GetSynth() && (IsConcreteFloatStream() || IsConcreteBooleanStream() || IsConcreteDoubleStream()))
        QueueInitAfterLoad();
}

void CInstWirelessOut::SaveBinData(CArchive& ar) {
    ar << static_cast<int32_t>(GetPinType()) << m_flags;
    if (!m_storedPaths) {
        ar << static_cast<int32_t>(0);
        return;
    }
    ar << static_cast<int32_t>(m_storedPaths->size());
    for (const std::vector<int32_t>& path : *m_storedPaths) {
        for (int32_t value : path)
            ar << value;
    }
}

// ---------------------------------------------------------------------------
// Input.

CInstWirelessIn::CInstWirelessIn(short requestedId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(kInputId, synth, parent, x, y), m_requestedId(requestedId) {
    RegisterWithModule();
}

CInstWirelessIn::~CInstWirelessIn() {
    if (!IsEngineClosing())
        UnregisterFromModule();
    for (CInstWirelessOut* source : m_sources)
        std::erase(source->m_targets, this);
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
    if (synth && !IsLoading(synth))
        key = static_cast<short>(key + 10000);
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
    if (version >= 58)
        ReadOrderKey(ar);
}

void CInstWirelessIn::SaveBinData(CArchive& ar) {
    ar << static_cast<uint8_t>(GetPinType()) << m_flags << m_orderKey;
}
