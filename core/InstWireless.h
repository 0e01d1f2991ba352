// Wireless outputs and inputs: an output feeds the matching inputs in its
// scope as if it were one link. The search over the module tree lives with
// the module (core/InstCustomWireless.cpp); the relays and the mixing of
// several sources in core/WirelessRelays.cpp.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Inst.h"
#include "core/PerThreadValues.h"
#include "core/PortRelays.h"

class CInstWirelessIn;

// Bits of both wireless flags: typed, and the generic stream flavours.
enum WirelessFlags : uint8_t {
    kWirelessTyped = 0x01,
    kWirelessFloatStream = 0x02,
    kWirelessBooleanStream = 0x04,
    kWirelessDoubleStream = 0x08,
};

inline constexpr short kWirelessOutputId = 401;
inline constexpr short kOuterWirelessOutputId = 419;
inline constexpr short kWirelessInputId = 402;

// What an input keeps while it has two or more sources: the mix slot of the
// stream passes and the buffers that combine array pulls.
struct WirelessMixState {
    int32_t layoutPassId = -1;
    int32_t initPassId = -1;
    int32_t mixOffset = 0;
    int32_t compilePassIds[4] = {-1, -1, -1, -1};
    // Combinations per pulling thread.
    PerThreadArrays<float> floatSum;
    PerThreadArrays<int32_t> intSum;
    PerThreadArrays<CString> stringJoin;
};

// The bus passes of an input with two or more sources.
struct WirelessBusState {
    int32_t scratchOffset = 0;
    std::map<std::string, int32_t> memberOffsets;
    CString lastInitName;
    int32_t lastInitPassId = -1;
    int32_t lastLayoutPassId = -1;
};

// Generated relays: each output relays the rows its list names to its
// targets' output pins; each input the rows its list names to its sources'
// input pins. The mode of a row: EACH (in order), REVERSE (last to first),
// REVERSE_ANSWER (last to first, the first answer that is not null), FIRST
// (first only), ANY (true when one answers true).
#define TK_WIRELESS_OUT_L2R_BusTriggerId ~, EACH
#define TK_WIRELESS_OUT_L2R_Midi ~, EACH
#define TK_WIRELESS_OUT_L2R_MidiAllNotesOff ~, EACH
#define TK_WIRELESS_OUT_L2R_GetGuiItems ~, EACH
#define TK_WIRELESS_OUT_L2R_GetPresetInsts ~, EACH
#define TK_WIRELESS_OUT_L2R_Draw ~, EACH
#define TK_WIRELESS_OUT_L2R_SetVstParameter ~, EACH
#define TK_WIRELESS_OUT_L2R_SetNProgs ~, EACH
#define TK_WIRELESS_OUT_L2R_SetCurrentProg ~, EACH
#define TK_WIRELESS_OUT_L2R_ClearCurrentProg ~, EACH
#define TK_WIRELESS_OUT_L2R_SaveCurrentProg ~, EACH
#define TK_WIRELESS_OUT_L2R_SetLock ~, EACH
#define TK_WIRELESS_OUT_L2R_ReLink ~, EACH
#define TK_WIRELESS_OUT_L2R_OffsetChange ~, EACH
#define TK_WIRELESS_OUT_L2R_BusReLink ~, EACH
#define TK_WIRELESS_OUT_L2R_BusOffsetChange ~, EACH
#define TK_WIRELESS_OUT_L2R_ViewAreaChanged ~, EACH
#define TK_WIRELESS_OUT_L2R_VoiceNew ~, EACH
#define TK_WIRELESS_OUT_L2R_VoiceAttack ~, EACH
#define TK_WIRELESS_OUT_L2R_VoiceUpdate ~, EACH
#define TK_WIRELESS_OUT_L2R_VoiceRelease ~, EACH
#define TK_WIRELESS_OUT_L2R_GetPolyStreamEndPoints ~, EACH
#define TK_WIRELESS_OUT_L2R_BusGetPolyStreamEndPoints ~, EACH
#define TK_WIRELESS_OUT_T_Event ~, EACH
#define TK_WIRELESS_OUT_L2R_TriggerId ~, EACH
#define TK_WIRELESS_OUT_L2R_Mouse ~, REVERSE
#define TK_WIRELESS_OUT_L2R_GetMousePositionInfo ~, REVERSE_ANSWER
#define TK_WIRELESS_OUT_L2R_GetRule ~, FIRST
#define TK_WIRELESS_OUT_L2R_StreamIsActive ~, ANY

#define TK_WIRELESS_IN_R2L_GetArea ~, FIRST
#define TK_WIRELESS_IN_R2L_GetStringFormat ~, FIRST
#define TK_WIRELESS_IN_R2L_GetColor ~, FIRST
#define TK_WIRELESS_IN_R2L_GetPen ~, FIRST
#define TK_WIRELESS_IN_R2L_GetFont ~, FIRST
#define TK_WIRELESS_IN_R2L_GetBitmap ~, FIRST
#define TK_WIRELESS_IN_R2L_GetMem ~, FIRST
#define TK_WIRELESS_IN_R2L_GetBitmapArray ~, FIRST
#define TK_WIRELESS_IN_R2L_GetMemArray ~, FIRST
#define TK_WIRELESS_IN_R2L_GetColourMatrix ~, FIRST
#define TK_WIRELESS_IN_R2L_GetInstCustom ~, FIRST
#define TK_WIRELESS_IN_R2L_GetViewArea ~, FIRST
#define TK_WIRELESS_IN_R2L_GetViewTarget ~, FIRST
#define TK_WIRELESS_IN_R2L_GetVstCanDo ~, FIRST
#define TK_WIRELESS_IN_R2L_BusGetArea ~, FIRST
#define TK_WIRELESS_IN_R2L_BusGetColor ~, FIRST
#define TK_WIRELESS_IN_R2L_BusGetPen ~, FIRST
#define TK_WIRELESS_IN_R2L_BusGetColourMatrix ~, FIRST
#define TK_WIRELESS_IN_R2L_BusGetNames ~, FIRST
#define TK_WIRELESS_IN_R2L_BusGetPolyStreamEndPoints ~, FIRST
#define TK_WIRELESS_IN_R2L_ReleaseMouse ~, EACH
#define TK_WIRELESS_IN_R2L_Redraw ~, EACH
#define TK_WIRELESS_IN_R2L_RedrawArea ~, EACH
#define TK_WIRELESS_IN_R2L_PresetFloatAutomation ~, EACH
#define TK_WIRELESS_IN_R2L_PresetFloatAutomationRecording ~, EACH
#define TK_WIRELESS_IN_R2L_BusSetInOutType ~, EACH
#define TK_WIRELESS_IN_R2L_BusInitSound ~, EACH

#define TK_WIRELESS_MODE(list, name) TK_RELAY_SECOND(TK_RELAY_CAT(list, name), NONE, ~)
#define TK_WIRELESS_DECLARE_NONE(ret, name, params)
#define TK_WIRELESS_DECLARE_EACH(ret, name, params) ret name params override;
#define TK_WIRELESS_DECLARE_REVERSE TK_WIRELESS_DECLARE_EACH
#define TK_WIRELESS_DECLARE_REVERSE_ANSWER TK_WIRELESS_DECLARE_EACH
#define TK_WIRELESS_DECLARE_FIRST TK_WIRELESS_DECLARE_EACH
#define TK_WIRELESS_DECLARE_ANY TK_WIRELESS_DECLARE_EACH
#define TK_WIRELESS_OUT_DECLARE(ret, name, params, args, relayParams, relayArgs, body) \
    TK_RELAY_CAT(TK_WIRELESS_DECLARE_, TK_WIRELESS_MODE(TK_WIRELESS_OUT_, name))       \
    (ret, name, params)
#define TK_WIRELESS_IN_DECLARE(ret, name, params, args, relayParams, relayArgs, body) \
    TK_RELAY_CAT(TK_WIRELESS_DECLARE_, TK_WIRELESS_MODE(TK_WIRELESS_IN_, name))       \
    (ret, name, params)

class CInstWirelessOut : public CInst {
public:
    CInstWirelessOut(short requestedId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstWirelessOut() override;

    CString GetHelpText() override;
    CString GetTitle() override;
    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;
    CInst* Duplicate(CInstCustom* module) override;
    void OnUnplug() override;
    void OnReplug() override;
    void OnInit() override;
    void InitAll() override;
    // The catalogue symbol and the wireless mark right of it.
    void Draw(Gdiplus::Graphics& graphics, float x, float y, float zoom) override;
    void OnInputLinksChanged(int pin) override;
    bool IsInputTemplate(short pin) override;
    void SetInputType(int pin, int type) override;
    bool IsWirelessOutput() override;
    bool IsInputStream(short pin) override;
    bool IsInputStreamBoolean(short pin) override;
    bool IsInputStreamDouble(short pin) override;
    bool IsInputTypeSettable(int pin) override;
    void R2L_SetInOutType(uint32_t id, int type, int pin) override;
    void L2R_SetStreamId(uint32_t id, int pin) override;
    void L2R_GetWirelessOuts(uint32_t id, std::vector<CInstWirelessOut*>& outs, int pin) override;

    TK_INST_OPERATIONS(TK_IGNORE_ROW, TK_WIRELESS_OUT_DECLARE, TK_WIRELESS_OUT_DECLARE, TK_WIRELESS_OUT_DECLARE,
                       TK_IGNORE_ROW, TK_IGNORE_ROW, TK_IGNORE_ROW)

    // The input pin's type and the label equal these.
    bool Matches(int type, const CString& name) const;
    bool Matches(const CInstWirelessOut& other) const;
    bool Matches(const CInstWirelessIn& input) const;
    bool AddTargetIfMatches(CInstWirelessIn* input);

    // Linking: by search, from the stored paths after a load, or none.
    void Relink();
    void UnlinkAll();
    void ResolveStoredTargets();
    // The module the search starts from: the parent, for id 419 the
    // parent's parent; null when there is none.
    CInstCustom* GetSearchRoot() const;

    // Order of the targets (the stacking order of the views carried).
    bool InsertTargetAt(CInstWirelessIn* input, int key);
    void RemoveTarget(CInstWirelessIn* input);
    void MoveTarget(CInstWirelessIn* input, int position);
    void RenumberTargets();
    bool IsLastTarget(const CInstWirelessIn* input) const;

    int CountWirelessIns();
    void AppendWirelessIns(std::vector<CInstWirelessIn*>& inputs) const;

    bool IsOuter() const { return GetPrimitiveId() == kOuterWirelessOutputId; }
    bool IsConcreteFloatStream() const;
    bool IsConcreteBooleanStream() const;
    bool IsConcreteDoubleStream() const;
    bool IsConcreteStream() const;
    int GetPinType() const;
    // Held weakly by inputs that keep this output as a source while unplugged.
    std::weak_ptr<CInstWirelessOut> GetLivenessToken() const { return m_liveness; }

    short m_requestedId = kWirelessOutputId;
    std::vector<CInstWirelessIn*> m_targets;
    // Paths of the targets as stored: each the count k, then k indexes
    // (k may be 0 or less, with no indexes); kept until they are resolved.
    std::unique_ptr<std::vector<std::vector<int32_t>>> m_storedPaths;
    int32_t m_lastHandledId = -1;
    uint8_t m_flags = 0;

private:
    void JoinEngineList();
    void LeaveEngineList();
    std::shared_ptr<CInstWirelessOut> m_liveness;
};

class CInstWirelessIn : public CInst {
public:
    // A source and the token that tells whether it still exists.
    struct Source {
        CInstWirelessOut* output = nullptr;
        std::weak_ptr<CInstWirelessOut> alive;
    };

    CInstWirelessIn(short requestedId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstWirelessIn() override;

    CString GetHelpText() override;
    CString GetTitle() override;
    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;
    CInst* Duplicate(CInstCustom* module) override;
    void OnUnplug() override;
    void OnReplug() override;
    void InitAll() override;
    // The catalogue symbol and the wireless mark left of it.
    void Draw(Gdiplus::Graphics& graphics, float x, float y, float zoom) override;
    void OnOutputLinksChanged(int pin) override;
    bool IsOutputTemplate(short pin) override;
    void SetOutputType(int pin, int type) override;
    bool IsWirelessInput() override;
    bool IsOutputStream(short pin) override;
    bool IsOutputStreamBoolean(short pin) override;
    bool IsOutputStreamDouble(short pin) override;
    bool IsOutputTypeSettable(int pin) override;
    void R2L_SetInOutType(uint32_t id, int type, int pin) override;
    CSchematicControlArea* R2L_GetWndArea(uint32_t id, const Gdiplus::RectF* area, float zoom, int pin) override;
    void R2L_CaptureMouse(uint32_t id, CLink* link, int pin) override;

    TK_INST_OPERATIONS(TK_IGNORE_ROW, TK_IGNORE_ROW, TK_IGNORE_ROW, TK_IGNORE_ROW, TK_WIRELESS_IN_DECLARE,
                       TK_WIRELESS_IN_DECLARE, TK_WIRELESS_IN_DECLARE)

    // Values of all sources combined.
    bool R2L_GetBoolean(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;
    std::vector<int32_t>* R2L_GetIntArray(uint32_t id, int pin) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t id, int pin) override;
    std::vector<CString>* R2L_GetStringArray(uint32_t id, int pin) override;
    float R2L_BusGetFloat(CString member, uint32_t id, int pin) override;
    int32_t R2L_BusGetInt(CString member, uint32_t id, int pin) override;
    CString R2L_BusGetString(CString member, uint32_t id, int pin) override;
    std::vector<int32_t>* R2L_BusGetIntArray(CString member, uint32_t id, int pin) override;
    std::vector<float>* R2L_BusGetFloatArray(CString member, uint32_t id, int pin) override;
    std::vector<CString>* R2L_BusGetStringArray(CString member, uint32_t id, int pin) override;

    // Stream passes: one source is relayed to, several are mixed.
    void R2L_AllocateOffsets(uint32_t id, int& cursor, int pin) override;
    void R2L_Compile(uint32_t id, void* memory, int stage, IStreamCodeWriter& code, int pin) override;
    void R2L_InitData(uint32_t id, CSoundProcess* process, int pin) override;
    void R2L_InitSound(uint32_t id, PolyInitRecord* target, int pin) override;
    int32_t R2L_GetOffset(uint32_t id, int pin) override;
    void R2L_BusAllocateOffsets(CString member, uint32_t id, int& cursor, int pin) override;
    void R2L_BusCompile(CString member, uint32_t id, void* memory, int stage, IStreamCodeWriter& code,
                        int pin) override;
    int32_t R2L_BusGetOffset(CString member, uint32_t id, int pin) override;
    void R2L_BusInitData(CString member, uint32_t id, CSoundProcess* process, int pin) override;

    bool Matches(int type, const CString& name) const;
    // Fed by the output: the same type on their pins and the same label.
    bool IsFedBy(const CInstWirelessOut& output) const;
    bool AddSource(CInstWirelessOut* output);
    void RemoveSource(CInstWirelessOut* output);
    bool HasSource(const CInstWirelessOut* output) const;
    void AppendWirelessOuts(std::vector<CInstWirelessOut*>& outputs) const;
    bool IsFirstTarget() const { return m_orderKey == 0; }
    WirelessMixState& EnsureMixState();

    // Reads the order key as the record and the automatic panel record store it.
    void ReadOrderKey(CArchive& ar);
    int GetPinType() const;

    short m_requestedId = kWirelessInputId;
    std::unique_ptr<WirelessBusState> m_busState;
    std::unique_ptr<WirelessMixState> m_mixState;
    std::vector<Source> m_sources;
    uint8_t m_flags = 0;
    bool m_internalMark = false;
    short m_orderKey = 20000;

private:
    bool TakesPartInStreams() const;
    WirelessBusState& EnsureBusState();
    template <typename T, typename Pull>
    std::vector<T>* CombineArrays(PerThreadArrays<T> WirelessMixState::*buffer, Pull pull);
};

// Connector types of old records that were renumbered (26, 19, 10).
int MapStoredConnectorType(int type);
