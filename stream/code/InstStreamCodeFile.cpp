#include "stream/code/InstStreamCode.h"

void CInstStreamCode::LoadBinData(CArchive&, short) {}
void CInstStreamCode::SaveBinData(CArchive&) {}
void CInstStreamCode::LoadBinDataOld(CArchive&, short) {}
void CInstStreamCode::LoadLineFlags(CArchive&, short) {}
void CInstStreamCode::AfterLoad(bool) {}

CString UpgradeStreamCodeSource(const CString& text, int, short) { return text; }
