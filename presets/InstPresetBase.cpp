/*
 * Gives a preset instance its neutral defaults, one nameless value in one program with nothing to
 * save or load, plus the helpers that map parameter indexes and read or write state. The text
 * readers consume fields from the front of a shared string, so calls must follow the order of the
 * fields. They leave line breaks in place, which lets a short line yield defaults instead of
 * values from the next line.
 */
#include "presets/InstPresetBase.h"

#include "base/StringHelpers.h"
#include "platform/crt/Crt.h"
#include "platform/mfc/Archive.h"

namespace {

void RemoveLeadingBlanks(CString& text) {
    text.TrimLeft(" \t");
}

// Removes and returns the leading run of characters of `allowed`.
CString TakeRun(CString& text, LPCTSTR allowed) {
    // The whole run goes, even where the number parser stops early: "12-3" is removed completely.
    CString run = text.SpanIncluding(allowed);
    text.Delete(0, run.GetLength());
    return run;
}

}  // namespace

CInstPresetBase::CInstPresetBase(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y) {
}

int32_t CInstPresetBase::GetPresetKind() { return kPresetKindFloat; }
CString CInstPresetBase::GetTypeName() { return "Base"; }
int32_t CInstPresetBase::GetProgramCount() { return 1; }
int32_t CInstPresetBase::GetValueCount() { return 1; }
CString CInstPresetBase::GetName() { return CString(); }
bool CInstPresetBase::IsIncluded() { return true; }
void CInstPresetBase::SaveChunkData(CArchive&, bool, bool) {}
void CInstPresetBase::LoadChunkData(CArchive&, bool, int32_t) {}
void CInstPresetBase::WriteText(CString&, bool) {}
void CInstPresetBase::ReadText(CString&, bool, bool) {}
void CInstPresetBase::ResetToDefault(bool) {}
bool CInstPresetBase::IsAutomatable() { return false; }
void CInstPresetBase::SetParameter(int32_t, float) {}
float CInstPresetBase::GetParameter(int32_t) { return 0.0f; }
CString CInstPresetBase::GetParamName(int32_t) { return GetName(); }
CString CInstPresetBase::GetParamDisplay(int32_t) { return CString(); }
CString CInstPresetBase::GetParamLabel(int32_t) { return CString(); }

void CInstPresetBase::L2R_GetPresetInsts(std::vector<CInst*>& insts, int) {
    if (IsIncluded())
        insts.push_back(this);
}

void CInstPresetBase::L2R_SetLock(uint32_t flag, int) {
    m_locked = flag != 0;
}

// -1 means no parameter index has been assigned. An out-of-range i falls back to the first index:
// with first index 10 and 4 values, 2 gives 12 but 4 gives 10.
int32_t CInstPresetBase::GetParamIndex(int32_t i) {
    if (m_firstParamIndex == -1)
        return -1;
    if (i < 0 || i >= GetValueCount())
        return m_firstParamIndex;
    return m_firstParamIndex + i;
}

int32_t CInstPresetBase::GetLocalIndex(int32_t parameterIndex) {
    if (m_firstParamIndex == -1)
        return -1;
    // Widened to 64 bits so that the subtraction cannot overflow.
    const int64_t local = static_cast<int64_t>(parameterIndex) - m_firstParamIndex;
    if (local < 0)
        return -1;
    const int64_t last = static_cast<int64_t>(GetValueCount()) - 1;
    // Indexes past the end clamp to the last value: with first index 10 and 4 values, 12 gives 2
    // and 20 gives 3, while 9 has already returned -1.
    return static_cast<int32_t>(local > last ? last : local);
}

bool CInstPresetBase::HoldsCurrentProgram() {
    return m_currentProgram >= 0 && m_currentProgram < GetProgramCount();
}

void CInstPresetBase::ReadLineField(CString& text, CString& field, const CString& defaultValue) {
    const int breakAt = text.FindOneOf("\r\n");
    if (breakAt == 0) {
        field = defaultValue;
        return;
    }
    if (breakAt < 0) {
        field = defaultValue;
        text.Empty();
        return;
    }
    field = text.Left(breakAt);
    text.Delete(0, breakAt);
}

void CInstPresetBase::ReadTabField(CString& text, CString& field, const CString& defaultValue) {
    RemoveLeadingBlanks(text);
    const int separatorAt = text.FindOneOf("\t\r\n");
    if (separatorAt == 0) {
        field = defaultValue;
        return;
    }
    if (separatorAt < 0) {
        field = text;
        text.Empty();
    } else {
        field = text.Left(separatorAt);
        // The separator stays at the front; a tab is then dropped as a leading blank by the next
        // field read.
        text.Delete(0, separatorAt);
    }
    // Unescaping follows the cut, so characters it restores cannot split the field.
    UnescapeText(field);
}

void CInstPresetBase::ReadIntField(CString& text, int32_t& value, int32_t defaultValue) {
    RemoveLeadingBlanks(text);
    const CString run = TakeRun(text, "0123456789+-");
    value = run.IsEmpty() ? defaultValue : CrtAtol(run.GetString());
}

void CInstPresetBase::ReadFloatField(CString& text, float& value, float defaultValue) {
    RemoveLeadingBlanks(text);
    const CString run = TakeRun(text, "0123456789+-eE.");
    value = run.IsEmpty() ? defaultValue : static_cast<float>(CrtAtof(run.GetString()));
}

void CInstPresetBase::AppendFloatText(CString& text, float value) {
    // Fixed notation with six decimals, so 0.5 becomes "0.500000" and smaller digits are lost.
    text += FormatText("%.6f", static_cast<double>(value));
}

void CInstPresetBase::AppendEscapedText(CString& text, const CString& value) {
    // EscapeText changes its argument in place, hence the copy.
    CString escaped = value;
    EscapeText(escaped);
    text += escaped;
}

int32_t CInstPresetBase::ReadChunkCount(CArchive& archive, uint32_t elementBytes) {
    int32_t count = 0;
    archive >> count;
    if (count <= 0)
        return 0;
    // The 64-bit product cannot wrap, so a huge count is rejected before callers size anything by
    // it. With 4-byte elements, a count of 1000 needs 4000 bytes left; 3999 throws.
    if (static_cast<ULONGLONG>(count) * elementBytes > archive.GetBytesLeft())
        throw CArchiveException(CArchiveException::endOfFile);
    return count;
}
