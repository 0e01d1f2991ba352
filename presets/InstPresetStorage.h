// CInstPresetStorage: the base of the components that collect the preset
// components wired to their output 0 and read and write their values as the
// bank chunk and the preset table text.
#pragma once

#include <cstdint>
#include <vector>

#include "core/Inst.h"
#include "platform/mfc/String.h"

class CArchive;
class CInstPresetBase;

// Automatable components first, then by order key ascending.
bool PresetOrderLess(CInstPresetBase* a, CInstPresetBase* b);

// How ReadBankChunk walks the records: checking them without touching any
// component, or having the components read them.
enum class ChunkPass { Validate,
                       Apply };

class CInstPresetStorage : public CInst {
public:
    using CInst::CInst;

    // In the order of output 0's links.
    std::vector<CInstPresetBase*> GetPresetInsts();
    std::vector<CInstPresetBase*> GetPresetInstsByParameterOrder();
    std::vector<CInstPresetBase*> GetPresetInstsByOrder();

    // Writes tag, format, programs, names and records; returns the program
    // count written. `names` is replaced by the names written.
    int32_t WriteBankChunk(CArchive& archive, std::vector<CString>& names, bool isPreset, bool liveValues);
    // The program index to select, or -1 when the chunk is refused (a value
    // that is not a number refuses it too). Names read are appended. Reading past the end raises CArchiveException; a
    // component that cannot take a single program raises PresetFailure.
    int32_t ReadBankChunk(CArchive& archive, std::vector<CString>& names, bool isPreset,
                          ChunkPass pass = ChunkPass::Apply);

    // The preset table text; returns the number of programs of line 2.
    int32_t WritePresetTable(CString& text, std::vector<CString>& names, bool isPreset);
    // Consumes the text; false when it is not a table these components read.
    bool ReadPresetTable(CString& text, std::vector<CString>& names, bool isPreset);

private:
    bool ReadTableHeader(CString& text, bool& ordering);
    bool ReadTableRows(CString& text, std::vector<CString>& names, bool isPreset, bool ordering);
};

// The bank chunk body over the given components, in their order; the members
// above pass the components of output 0. Without components this is the
// empty bank (or the one program without records).
int32_t WriteBankChunkOf(const std::vector<CInstPresetBase*>& components, CArchive& archive,
                         std::vector<CString>& names, bool isPreset, bool liveValues);
int32_t ReadBankChunkOf(const std::vector<CInstPresetBase*>& components, CArchive& archive,
                        std::vector<CString>& names, bool isPreset, ChunkPass pass);

// The names a chunk or a table of `programs` programs carries: for one
// program the only name, the current program's or "Program"; for a bank the
// given names, missing ones as "Program %d".
void ChoosePresetNames(std::vector<CString>& names, bool isPreset, int32_t programs, int32_t programIndex);
