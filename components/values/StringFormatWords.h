// The texts that set a string format: flags, horizontal alignment and
// vertical alignment. A leading non-zero number is taken as it is (any GDI+
// value); otherwise words found anywhere in the upper-cased text decide, so
// 'Centre' and 'center' both read as "CENT". Shared by the string-format
// component, the text form of string formats and the edit boxes.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/gdiplus/StringFormat.h"
#include "platform/mfc/String.h"

// "RIGHTTO" 1, "VERT" 2 and "NOWRAP" 4096, added up.
int32_t ReadStringFormatFlags(const CString& text);
// "CENT" 1, else "RIGHT" or "FAR" 2, else 0.
int32_t ReadStringFormatAlignment(const CString& text);
// "CENT" 1, else "BOTT", "DOWN" or "FAR" 2, else 0.
int32_t ReadStringFormatLineAlignment(const CString& text);

// A new string format (no attributes, neutral language) given the flags, the
// alignment and the line alignment in that order. A value GDI+ refuses keeps
// its default and leaves the status in the object.
std::unique_ptr<Gdiplus::StringFormat> MakeStringFormat(int32_t flags, int32_t alignment, int32_t lineAlignment);
