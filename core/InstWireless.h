// Wireless outputs and inputs. This build keeps their records and their
// places in the engine and the module; the search that links them comes with
// the wireless layer, so until then an output carries nothing.
#pragma once

#include <memory>
#include <vector>

#include "core/Inst.h"

class CInstWirelessIn;

// Bits of both wireless flags: typed, and the generic stream flavours.
enum WirelessFlags : uint8_t {
    kWirelessTyped = 0x01,
    kWirelessFloatStream = 0x02,
    kWirelessBooleanStream = 0x04,
    kWirelessDoubleStream = 0x08,
};

class CInstWirelessOut : public CInst {
public:
    CInstWirelessOut(short requestedId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstWirelessOut() override;

    CString GetHelpText() override;
    CString GetTitle() override;
    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;
    bool IsWirelessOutput() override;
    bool IsInputTypeSettable(int pin) override;

    bool IsConcreteFloatStream() const;
    bool IsConcreteBooleanStream() const;
    bool IsConcreteDoubleStream() const;
    int GetPinType() const;

    short m_requestedId = 401;
    std::vector<CInstWirelessIn*> m_targets;
    // Paths of the targets as stored: each the count k, then k indexes
    // (k may be 0 or less, with no indexes); kept until they are resolved.
    std::unique_ptr<std::vector<std::vector<int32_t>>> m_storedPaths;
    int32_t m_lastHandledId = -1;
    uint8_t m_flags = 0;
};

class CInstWirelessIn : public CInst {
public:
    CInstWirelessIn(short requestedId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstWirelessIn() override;

    CString GetHelpText() override;
    CString GetTitle() override;
    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;
    bool IsWirelessInput() override;
    bool IsOutputTypeSettable(int pin) override;

    // Reads the order key as the record and the automatic panel record store it.
    void ReadOrderKey(CArchive& ar);
    int GetPinType() const;

    short m_requestedId = 402;
    std::vector<CInstWirelessOut*> m_sources;
    uint8_t m_flags = 0;
    bool m_internalMark = false;
    short m_orderKey = 20000;
};

// Connector types of old records that were renumbered (26, 19, 10).
int MapStoredConnectorType(int type);
