#include "stream/code/InstStreamCode.h"

#include "catalogue/ConnectorTypes.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"

CInstStreamCode::CInstStreamCode(short primitiveId, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstStreamBase(primitiveId, engine, parent, x, y),
      m_mode(primitiveId == 154 ? 1 : 0),
      m_parser(this),
      m_inPlace(this),
      m_preview(this),
      m_streamType(ConnectorType::Stream)
{
}

CInstStreamCode::~CInstStreamCode() = default;

CString CInstStreamCode::GetHelpText() { return CString(); }
CString CInstStreamCode::GetTitle() { return CString(); }
void CInstStreamCode::OnInit() {}
void CInstStreamCode::SetSize(float, float) {}
void CInstStreamCode::SetData(CStateData*) {}
void CInstStreamCode::OnInputLinksChanged(int) {}
void CInstStreamCode::OnOutputLinksChanged(int) {}
bool CInstStreamCode::IsOutputStream(short) { return false; }
void CInstStreamCode::R2L_AllocateOffsets(uint32_t id, int& cursor, int pin)
{
    CInstStreamBase::R2L_AllocateOffsets(id, cursor, pin);
}
int32_t CInstStreamCode::R2L_GetOffset(uint32_t, int) { return 0; }
CString CInstStreamCode::R2L_GetString(uint32_t, int) { return CString(); }
void CInstStreamCode::L2R_TriggerId(uint32_t, int) {}
void CInstStreamCode::L2R_SetStreamId(uint32_t, int) {}
void CInstStreamCode::R2L_SetInOutType(uint32_t, int, int) {}
bool CInstStreamCode::IsOutputPinName(const CString&) { return false; }
bool CInstStreamCode::IsInputPinName(const CString&) { return false; }
float CInstStreamCode::GetFontHeight() { return 2.0f; }
void CInstStreamCode::OnTextChanged() {}
void CInstStreamCode::OnEditEnded(CMultiLineStateData&, CMultiLineStateData&) {}
void CInstStreamCode::RecompileIfEnabled(bool) {}
void CInstStreamCode::Recompile() {}
void CInstStreamCode::DeriveAsmText(bool) {}
void CInstStreamCode::TriggerTextOutput() {}
void CInstStreamCode::UpdatePinsFromImage(bool) {}
void CInstStreamCode::AddInputPin(int, bool) {}
void CInstStreamCode::AddOutputPin(int, bool) {}
void CInstStreamCode::RemoveLastOutputPin() {}
void CInstStreamCode::BindInputVariables(CAsmMem*) {}
void CInstStreamCode::OnInputTrigger(uint32_t, int) {}
void CInstStreamCode::SetStreamType(int, uint32_t) {}
void CInstStreamCode::ReportFailure(const CString&) {}
