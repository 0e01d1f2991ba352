/*
 * Records the first trigger that reaches a goal and the seconds between the engine's reset time
 * and that moment. The goal joins the engine's list when constructed, leaves it when unplugged and
 * rejoins when replugged. m_reached and m_seconds belong together: they are set by the first
 * trigger, cleared together and archived together. A trigger, a type change of a reached goal or a
 * rename is followed by UpdateProgress, called after the fields have changed so that the engine
 * counts the new state.
 */
#include "components/generic/InstAllTeachingGoal.h"

#include <array>

#include "catalogue/ConnectorTypes.h"
#include "engine/EngineServices.h"
#include "engine/Synth.h"
#include "platform/crt/Arithmetic.h"
#include "platform/crt/Time.h"
#include "platform/mfc/Archive.h"
#include "platform/win/StringTable.h"

namespace {

// Records older than this hold no type data.
constexpr short kGoalTypeDataVersion = 152;

namespace Types = ConnectorType;

// No Template row: an unlinked input takes the first row, Trigger.
constexpr std::array<std::array<uint8_t, 1>, 10> kGoalRows = {{
    {Types::Trigger},
    {Types::Float},
    {Types::Int},
    {Types::String},
    {Types::Boolean},
    {Types::Colour},
    {Types::Area},
    {Types::FloatArray},
    {Types::IntArray},
    {Types::StringArray},
}};

}  // namespace

// Times 1000 and 940 give 60. A start later than now is not raised to 0: 100 and 160 give -60.
int32_t ElapsedGoalSeconds(int64_t now, int64_t start) {
    if (now < 0 || start < 0)
        return 0;
    return DoubleToInt32(static_cast<double>(now) - static_cast<double>(start));
}

CInstAllTeachingGoal::CInstAllTeachingGoal(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInstAllBase(primitiveId, synth, parent, x, y) {
    m_goalComponent = this;
    RegisterWithModule();
    if (CSynth* engine = GetSynth())
        engine->AddTeachingGoal(this);
}

// The engine's list is left by CSynth::UnregisterComponent, which ~CInst calls.
CInstAllTeachingGoal::~CInstAllTeachingGoal() = default;

CString CInstAllTeachingGoal::GetHelpText() { return LoadResourceString(25690); }

CString CInstAllTeachingGoal::GetTitle() { return LoadResourceString(25689); }

void CInstAllTeachingGoal::LoadBinData(CArchive& ar, short version) {
    // Records before version 152 skip the base's loader and have their types resolved instead; the
    // reached byte and the seconds follow in both cases.
    if (version < kGoalTypeDataVersion)
        ResolvePinTypes(false, -1);
    else
        CInstAllBase::LoadBinData(ar, version);
    BYTE reached = 0;
    ArchiveReadByte(ar, reached);
    ArchiveReadInt32(ar, m_seconds);
    // Any non-zero byte counts as reached, and the field is kept to 0 or 1.
    m_reached = reached != 0 ? 1 : 0;
}

void CInstAllTeachingGoal::SaveBinData(CArchive& ar) {
    CInstAllBase::SaveBinData(ar);
    ar << static_cast<BYTE>(m_reached != 0 ? 1 : 0);
    ArchiveWriteInt32(ar, m_seconds);
}

// Replug undoes these steps in the opposite order: base first, then the engine's list, then the
// module.
void CInstAllTeachingGoal::Unplug() {
    UnregisterFromModule();
    if (CSynth* engine = GetSynth())
        engine->RemoveTeachingGoal(this);
    CInstAllBase::Unplug();
}

void CInstAllTeachingGoal::Replug() {
    CInstAllBase::Replug();
    if (CSynth* engine = GetSynth())
        engine->AddTeachingGoal(this);
    RegisterWithModule();
}

// Only the engine's list is left here; the registration with the module stays, unlike in Unplug.
void CInstAllTeachingGoal::OnUnplug() {
    if (CSynth* engine = GetSynth())
        engine->RemoveTeachingGoal(this);
    CInstAllBase::OnUnplug();
}

void CInstAllTeachingGoal::OnReplug() {
    if (CSynth* engine = GetSynth())
        engine->AddTeachingGoal(this);
}

bool CInstAllTeachingGoal::IsInputTypeSettable(int pin) { return pin == 0 && GetInputCount() > 0; }

// Any trigger id: only the first arrival counts.
void CInstAllTeachingGoal::L2R_TriggerId(uint32_t, int) {
    // Later triggers return here, so m_seconds keeps the time of the first one until the goal is
    // cleared.
    if (m_reached != 0)
        return;
    m_reached = 1;
    CSynth* engine = GetSynth();
    const int64_t start = engine != nullptr ? engine->GetServices()->m_resetTime : 0;
    m_seconds = ElapsedGoalSeconds(SystemUnixSeconds(), start);
    UpdateProgress();
}

const TypeCombinations& CInstAllTeachingGoal::GetTypeCombinations() const {
    return TypeCombinationsOf<kGoalRows>();
}

// A goal not yet reached has nothing to clear, so the progress needs no recount.
void CInstAllTeachingGoal::OnPinTypesChanged(uint32_t) {
    if (m_reached == 0)
        return;
    ClearReached();
    UpdateProgress();
}

// Unlike a type change, a rename recounts even when the goal was not reached, as GetGoalLabel now
// answers another text.
void CInstAllTeachingGoal::SetLabel(const CString& label) {
    CInst::SetLabel(label);
    ClearReached();
    UpdateProgress();
}

CString CInstAllTeachingGoal::GetGoalLabel() { return GetLabel(); }

bool CInstAllTeachingGoal::IsGoalReached() { return m_reached != 0; }

int32_t CInstAllTeachingGoal::GetCompletionSeconds() { return m_seconds; }

// Does not recount by itself; the callers in this class call UpdateProgress afterwards.
void CInstAllTeachingGoal::ClearReached() {
    m_reached = 0;
    m_seconds = 0;
}

void CInstAllTeachingGoal::UpdateProgress() {
    if (CSynth* engine = GetSynth())
        engine->UpdateGoalProgress();
}
