// The preset table text and the list of preset components, on a trigger:
// CInstPresetToPlainText writes the table, CInstPresetFromPlainText reads one
// back into the components of output 0, CInstPresetShowOrder names them.
#pragma once

#include <cstdint>
#include <vector>

#include "presets/InstPresetStorage.h"

class CInstPresetToPlainText : public CInstPresetStorage {
public:
    using CInstPresetStorage::CInstPresetStorage;

    void L2R_TriggerId(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;

private:
    CString m_text;
};

class CInstPresetFromPlainText : public CInstPresetStorage {
public:
    using CInstPresetStorage::CInstPresetStorage;

    void L2R_TriggerId(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;

private:
    CString m_names;
};

class CInstPresetShowOrder : public CInstPresetStorage {
public:
    using CInstPresetStorage::CInstPresetStorage;

    void L2R_TriggerId(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;

private:
    CString m_names;
};

// The current program of the first preset component in link order; 0
// without one.
int32_t FirstPresetProgram(CInstPresetStorage& storage);
// Program names given as one text: split at commas and line breaks, trimmed.
std::vector<CString> SplitProgramNames(const CString& text);
// For one program: only the current program's entry, or "Program" when the
// list has none at its index.
void KeepCurrentProgramName(CInstPresetStorage& storage, std::vector<CString>& names);
