// A toolbox module file (".hom") read for placing: its header and the module
// record that follows it. The file is outside input: every count and length
// is checked against the bytes left before anything is read or allocated.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

#include "platform/mfc/String.h"

class ModuleFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ModuleFileContents {
    short version = 0;
    CString name;
    std::vector<int32_t> pinTypes;
    bool highPriority = false;
    CString description;
    CString category;
    int16_t reserved = 0;
    bool frontPanel = false;
    float symbolWidth = -1.0f;
    float symbolHeight = -1.0f;
    std::vector<CString> tags;
    // The module's primitive id and data, at the file's version.
    std::vector<uint8_t> record;
};

// Throws ModuleFileError or an archive exception when the bytes are not a
// whole header of a version this format reads, followed by a module record.
ModuleFileContents ReadModuleFile(std::span<const uint8_t> bytes);

// The file's bytes; throws ModuleFileError when it cannot be read whole.
std::vector<uint8_t> ReadModuleFileBytes(const CString& path);
