// Program and bank files of the preset components of output 0:
// CInstPresetSave writes one, CInstPresetLoad reads one back.
#pragma once

#include <cstdint>
#include <span>

#include "presets/InstPresetStorage.h"

struct PresetFileFilter;

class CInstPresetSave : public CInstPresetStorage {
public:
    using CInstPresetStorage::CInstPresetStorage;

    void L2R_TriggerId(uint32_t id, int pin) override;

private:
    bool Save(const CString& path, std::vector<CString>& names, bool programFile, const CString& pluginId,
              int32_t version);
};

class CInstPresetLoad : public CInstPresetStorage {
public:
    using CInstPresetStorage::CInstPresetStorage;

    void L2R_TriggerId(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;

    // Everything after the file was read: the whole file is checked before
    // the change opens; only a file taken whole reaches the components.
    // A file that could not be read is an empty one.
    bool LoadFileBytes(std::span<const uint8_t> file, const PresetFileFilter& filter, int32_t flags);

private:
    // The program index the chunk names, or -1 when the file is refused.
    int32_t ReadFile(std::span<const uint8_t> file, const PresetFileFilter& filter, ChunkPass pass,
                     std::vector<CString>& names, int32_t& version);

    CString m_names;
    int32_t m_version = 0;
};
