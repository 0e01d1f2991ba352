#pragma once

#include "platform/crt/Crt.h"
#include "platform/mfc/String.h"

// The printf texts of dumps and variable texts, locale-free.
template <typename... Args>
CString FormatText(const char* format, const Args&... args)
{
    return CString(CrtFormat(format, args...));
}
