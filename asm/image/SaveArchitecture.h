#pragma once
// The architecture for which code components store their compiled image in a
// schematic. One value for the whole process: the build's own unless an export
// for the other architecture is being written.

#include "asm/image/AsmMem.h"

CAsmMem::Architecture GetSaveArchitecture();
void SetSaveArchitecture(CAsmMem::Architecture architecture);

// Sets the save architecture for its lifetime and restores the previous one.
class SaveArchitectureScope {
public:
    explicit SaveArchitectureScope(CAsmMem::Architecture architecture)
        : m_previous(GetSaveArchitecture()) {
        SetSaveArchitecture(architecture);
    }
    ~SaveArchitectureScope() { SetSaveArchitecture(m_previous); }
    SaveArchitectureScope(const SaveArchitectureScope&) = delete;
    SaveArchitectureScope& operator=(const SaveArchitectureScope&) = delete;

private:
    CAsmMem::Architecture m_previous;
};
