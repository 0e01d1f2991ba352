#pragma once

// The name a person finds a primitive by: the catalogue's own title where it
// is a literal text, else the words of the class the id creates. Titles by
// string id read as empty in this library, so most entries need the second.

#include "platform/mfc/String.h"

// Empty for ids without a class or a title.
CString GetPrimitiveName(int id);
// "CInstStreamOscSine" gives "Stream Oscillator Sine": the "CInst" prefix and
// the "All" of the any-type family are dropped, abbreviations spelt out.
CString NameFromClassName(const char* className);
