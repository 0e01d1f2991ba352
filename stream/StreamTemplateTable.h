// The template table: each stream template key with its 64-bit and its
// 32-bit text side by side. Both builds register the same keys; the 32-bit
// build assembles the 32-bit text, written by hand, never derived from the
// 64-bit one.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/mfc/String.h"

struct StreamTemplateRow {
    std::string key;
    // Empty for a key registered by the 32-bit build alone.
    std::function<CString()> text64;
    std::function<CString()> text32;
};

// Every row, built once.
const std::vector<StreamTemplateRow>& GetStreamTemplateTable();

// The row of the key, or null.
const StreamTemplateRow* FindStreamTemplateRow(const std::string& key);

// The text the build assembles for the key: the row's text for the
// architecture, else the text the component passed. For x86_32 a key without
// a 32-bit text is an error: it is logged and nothing is returned, so that no
// code is assembled for it.
std::optional<CString> SelectStreamTemplateText(const CString& key, const CString& passedText, int architecture);
