// The teaching goals a schematic file stores after its format version, read
// without loading the schematic (for scripts that list the goals of files).
#pragma once

#include <vector>

#include "platform/mfc/String.h"

class CArchive;

// Reads the int16 format version and, when the version (less 5000 above
// 5000) is above 135, the goals: "label,0" for an unreached goal, "label,1,
// seconds" for a reached one, in file order; an older file gives none, so
// does a negative count. A count that the bytes left cannot hold, a text or
// value cut short and a storing archive raise CArchiveException.
std::vector<CString> ReadGoalData(CArchive& archive);

// The goals of a schematic file, plain or zipped; none for a missing file.
// Never throws: a file that cannot be read gives none and a log line.
std::vector<CString> ReadGoalDataFromFile(const CString& path);
