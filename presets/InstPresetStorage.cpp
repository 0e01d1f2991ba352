/*
 * Moves the values of the preset components linked to output 0 in and out of two forms: a binary
 * chunk and a tab-separated text table. Both forms take the components in order-key order and
 * match them by position, so writer and reader must sort alike. The first component speaks for the
 * whole set: its program count and current program describe the bank. A chunk can be walked once
 * without touching a component and once to apply it. The table is parsed straight into the
 * components, so its reader keeps a binary copy of them and restores it on refusal.
 */
#include "presets/InstPresetStorage.h"

#include <algorithm>
#include <cstring>

#include "base/StringHelpers.h"
#include "core/ConnectorOut.h"
#include "core/GraphState.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "presets/InstPresetBase.h"
#include "presets/PresetChunk.h"

namespace {

constexpr const char* kWhiteSpace = " \t\r\n\v\f";

// Both values stay 0 for an empty set, which is how the chunk functions recognise a bank without
// components.
struct FirstComponent {
    int32_t programCount = 0;
    int32_t currentProgram = 0;
};

FirstComponent DescribeFirst(const std::vector<CInstPresetBase*>& components) {
    if (components.empty())
        return {};
    return {components.front()->GetProgramCount(), components.front()->GetCurrentProgram()};
}

void SkipWhiteSpace(CString& text) {
    text.TrimLeft(kWhiteSpace);
}

// Removes `word` (compared without case) from the front; false when it is not there.
bool TakeWord(CString& text, const char* word) {
    if (!StartsWithNoCase(text, word))
        return false;
    text.Delete(0, static_cast<int>(std::strlen(word)));
    return true;
}

// "<keyword> = <number above 0>".
bool TakeCountLine(CString& text, const char* keyword) {
    // The skipped white space includes line breaks, so spacing around the "=" and blank lines
    // between the header lines do not matter.
    SkipWhiteSpace(text);
    if (!TakeWord(text, keyword))
        return false;
    SkipWhiteSpace(text);
    if (!TakeWord(text, "="))
        return false;
    SkipWhiteSpace(text);
    // The number is tested and then dropped; the rows are later read by the components' own
    // counts, not by this one.
    int32_t count = 0;
    CInstPresetBase::ReadIntField(text, count, 0);
    return count > 0;
}

void WriteTag(CArchive& archive, bool isPreset) {
    // The tag arrays hold five characters with their closing zero; four are written, the same
    // number ReadTag compares.
    archive.Write(isPreset ? kPresetChunkTag : kBankChunkTag, 4);
}

bool ReadTag(CArchive& archive, bool isPreset) {
    char tag[4] = {};
    if (archive.Read(tag, sizeof(tag)) != sizeof(tag))
        return false;
    return std::memcmp(tag, isPreset ? kPresetChunkTag : kBankChunkTag, sizeof(tag)) == 0;
}

// Gives one byte block per component at the component's own index, which is how RestoreOwnData
// pairs them again.
std::vector<std::vector<uint8_t>> SaveOwnData(const std::vector<CInstPresetBase*>& components) {
    std::vector<std::vector<uint8_t>> saved;
    for (CInstPresetBase* component : components) {
        CMemFile file(256);
        {
            CArchive archive(&file, CArchive::store, 256);
            component->SaveBinData(archive);
            // The archive has to be closed before the buffer and length are read, since up to 256
            // bytes may still sit in its own buffer.
            archive.Close();
        }
        saved.emplace_back(file.GetBufferPtr(), file.GetBufferPtr() + file.GetLength());
    }
    return saved;
}

void RestoreOwnData(const std::vector<CInstPresetBase*>& components, const std::vector<std::vector<uint8_t>>& saved) {
    for (size_t i = 0; i < components.size() && i < saved.size(); ++i) {
        // CMemFile wants a writable pointer and `saved` is const, so the load works on a copy that
        // lives as long as the archive.
        std::vector<uint8_t> bytes = saved[i];
        CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
        CArchive archive(&file, CArchive::load, 256);
        components[i]->LoadBinData(archive, kSchematicVersion);
    }
}

}  // namespace

// An automatable component with key 9 comes before another with key 1 that is not automatable;
// keys decide only within a group. Equal flags and keys give false both ways, the strict ordering
// std::stable_sort needs.
bool PresetOrderLess(CInstPresetBase* a, CInstPresetBase* b) {
    const bool aAutomatable = a->IsAutomatable();
    if (aAutomatable == b->IsAutomatable())
        return a->GetOrderKey() < b->GetOrderKey();
    return aAutomatable;
}

// For a preset, names {A, B, C} with index 1 become {B}, and with index 5 become {"Program"}. For
// a bank of 3 programs, {A} becomes {A, "Program 2", "Program 3"}, while a list of five loses its
// last two.
void ChoosePresetNames(std::vector<CString>& names, bool isPreset, int32_t programs, int32_t programIndex) {
    if (isPreset) {
        CString name = "Program";
        if (names.size() == 1)
            name = names.front();
        else if (programIndex >= 0 && static_cast<size_t>(programIndex) < names.size())
            name = names[static_cast<size_t>(programIndex)];
        names.assign(1, name);
        return;
    }
    for (int32_t i = static_cast<int32_t>(names.size()); i < programs; ++i)
        names.push_back(FormatText("Program %d", i + 1));
    // The max keeps a negative count from turning into a huge unsigned size.
    names.resize(static_cast<size_t>(std::max(programs, 0)));
}

std::vector<CInstPresetBase*> CInstPresetStorage::GetPresetInsts() {
    std::vector<CInst*> found;
    if (!m_outputs.empty())
        m_outputs[0]->L2R_GetPresetInsts(found);
    std::vector<CInstPresetBase*> components;
    components.reserve(found.size());
    // The search yields general components; those that are not preset components drop out here.
    // Without outputs the list is empty.
    for (CInst* component : found) {
        if (auto* preset = dynamic_cast<CInstPresetBase*>(component))
            components.push_back(preset);
    }
    return components;
}

std::vector<CInstPresetBase*> CInstPresetStorage::GetPresetInstsByParameterOrder() {
    std::vector<CInstPresetBase*> components = GetPresetInsts();
    std::stable_sort(components.begin(), components.end(), PresetOrderLess);
    return components;
}

std::vector<CInstPresetBase*> CInstPresetStorage::GetPresetInstsByOrder() {
    std::vector<CInstPresetBase*> components = GetPresetInsts();
    // Being stable, the sort leaves components with equal keys in link order, so a chunk written
    // and read over the same links meets the same positions. Whether a component is automatable
    // has no influence here, unlike in the parameter order.
    std::stable_sort(components.begin(), components.end(),
                     [](CInstPresetBase* a, CInstPresetBase* b) { return a->GetOrderKey() < b->GetOrderKey(); });
    return components;
}

int32_t CInstPresetStorage::WriteBankChunk(CArchive& archive, std::vector<CString>& names, bool isPreset,
                                           bool liveValues) {
    return WriteBankChunkOf(GetPresetInstsByOrder(), archive, names, isPreset, liveValues);
}

int32_t CInstPresetStorage::ReadBankChunk(CArchive& archive, std::vector<CString>& names, bool isPreset,
                                          ChunkPass pass) {
    return ReadBankChunkOf(GetPresetInstsByOrder(), archive, names, isPreset, pass);
}

int32_t WriteBankChunkOf(const std::vector<CInstPresetBase*>& components, CArchive& archive,
                         std::vector<CString>& names, bool isPreset, bool liveValues) {
    // ReadBankChunkOf reads these fields in exactly this order, so a field added or moved here
    // needs the same change there.
    const FirstComponent first = DescribeFirst(components);
    const int32_t programs = isPreset ? 1 : first.programCount;
    WriteTag(archive, isPreset);
    archive << kChunkFormatWritten << programs << first.currentProgram;
    // This leaves as many names as the count just written, which is why the chunk stores no
    // separate number of names.
    ChoosePresetNames(names, isPreset, programs, first.currentProgram);
    for (const CString& name : names)
        ArchiveWriteString(archive, name);
    archive << static_cast<int32_t>(components.size());
    for (CInstPresetBase* component : components) {
        archive << component->GetPresetKind();
        component->SaveChunkData(archive, isPreset, liveValues);
    }
    return programs;
}

int32_t ReadBankChunkOf(const std::vector<CInstPresetBase*>& components, CArchive& archive,
                        std::vector<CString>& names, bool isPreset, ChunkPass pass) {
    const FirstComponent first = DescribeFirst(components);
    if (!ReadTag(archive, isPreset))
        return -1;
    int32_t format = 0;
    int32_t programs = 0;
    archive >> format >> programs;
    if (format != 1 && format != 2)
        return -1;
    // Format 1 stores no program index, so the first component's current program stands in; format
    // 2 overwrites it with the stored one.
    int32_t programIndex = first.currentProgram;
    if (format == 2)
        archive >> programIndex;
    // Without components a bank holds no program: that empty bank is what
    // the writer gives, so it must read back.
    const int32_t fewestPrograms = first.programCount == 0 ? 0 : 1;
    // A preset must hold exactly one program. With a first component of 128 programs a bank of 1
    // to 128 passes, while 0 and 129 are refused; without components only 0 passes.
    if (isPreset ? programs != 1 : (programs < fewestPrograms || programs > first.programCount))
        return -1;
    // Every name takes at least its one-byte length.
    if (static_cast<ULONGLONG>(programs) > archive.GetBytesLeft())
        throw CArchiveException(CArchiveException::endOfFile);
    for (int32_t i = 0; i < programs; ++i) {
        CString name;
        ArchiveReadString(archive, name);
        names.push_back(name);
    }
    int32_t records = 0;
    archive >> records;
    if (records < 0)
        return -1;
    for (CInstPresetBase* component : components) {
        if (isPreset && !component->HoldsCurrentProgram())
            throw PresetFailure("the current program is not held");
        // The chunk may hold fewer records than there are components: with 3 components and 2
        // records the third is reset to its default. Records beyond the last component are left
        // unread and do not refuse the chunk.
        if (records == 0) {
            if (pass == ChunkPass::Apply)
                component->ResetToDefault(isPreset);
            continue;
        }
        int32_t kind = 0;
        archive >> kind;
        // The record's kind must fit the component at this position, because it decides the layout
        // of the data that follows.
        if (kind != component->GetPresetKind())
            return -1;
        // Both branches have to move the archive past the same bytes, or the next record's kind is
        // read from the wrong place.
        if (pass == ChunkPass::Apply)
            component->LoadChunkData(archive, isPreset, format);
        else if (!SkipChunkRecordData(archive, kind, isPreset))
            return -1;
        --records;
    }
    return programIndex;
}

int32_t CInstPresetStorage::WritePresetTable(CString& text, std::vector<CString>& names, bool isPreset) {
    const std::vector<CInstPresetBase*> components = GetPresetInstsByOrder();
    const FirstComponent first = DescribeFirst(components);
    const int32_t programs = isPreset ? 1 : first.programCount;
    text += "Preset Table Format\r\n";
    text += FormatText("Number of programs = %d\r\n", programs);
    text += FormatText("Number of parameters = %d\r\n", static_cast<int>(components.size()));
    // What has been written so far is a table ReadTableHeader refuses: either one of its counts is
    // 0 or the "Parameter" heading is missing. `names` stays as it was.
    if (first.programCount <= 0 || components.empty())
        return programs;
    text += "\r\nParameter\tType";
    ChoosePresetNames(names, isPreset, programs, first.currentProgram);
    for (const CString& name : names) {
        text += '\t';
        CInstPresetBase::AppendEscapedText(text, name);
    }
    text += "\r\n";
    for (CInstPresetBase* component : components) {
        CInstPresetBase::AppendEscapedText(text, component->GetName());
        text += '\t';
        text += component->GetTypeName();
        text += '\t';
        component->WriteText(text, isPreset);
        text += "\r\n";
    }
    return programs;
}

bool CInstPresetStorage::ReadTableHeader(CString& text, bool& ordering) {
    SkipWhiteSpace(text);
    // The longer title is tried first. The shorter one is its beginning, and TakeWord asks for no
    // word boundary, so the other order would leave "with Ordering" in the text and fail at the
    // next keyword.
    ordering = TakeWord(text, "Preset Table Format with Ordering");
    if (!ordering && !TakeWord(text, "Preset Table Format"))
        return false;
    if (!TakeCountLine(text, "Number of programs") || !TakeCountLine(text, "Number of parameters"))
        return false;
    SkipWhiteSpace(text);
    if (!TakeWord(text, "Parameter"))
        return false;
    SkipWhiteSpace(text);
    if (!TakeWord(text, "Type"))
        return false;
    if (ordering) {
        SkipWhiteSpace(text);
        if (!TakeWord(text, "Order"))
            return false;
    }
    return true;
}

bool CInstPresetStorage::ReadTableRows(CString& text, std::vector<CString>& names, bool isPreset, bool ordering) {
    const std::vector<CInstPresetBase*> components = GetPresetInstsByOrder();
    if (components.empty())
        return false;
    const int32_t programs = components.front()->GetProgramCount();
    CString field;
    for (int32_t i = 0; i < programs; ++i) {
        CInstPresetBase::ReadTabField(text, field, CString());
        // Blank columns add no name, so fewer names than programs may come back.
        if (!field.IsEmpty())
            names.push_back(field);
    }
    CInstPresetBase::ReadLineField(text, field, CString());
    // The prefix is 13 characters long with its parenthesis. Cutting the type at index 12
    // therefore keeps the "(", and "(4)" goes back in front of the values for ReadText.
    const CString arrayPrefix = "Float Array (";
    for (CInstPresetBase* component : components) {
        SkipWhiteSpace(text);
        CString rowName;
        CString type;
        // Name and type are read to get past them and are not compared with the component: rows
        // apply by position. The order number is dropped in the same way.
        CInstPresetBase::ReadTabField(text, rowName, CString());
        CInstPresetBase::ReadTabField(text, type, CString());
        if (ordering) {
            int32_t order = 0;
            CInstPresetBase::ReadIntField(text, order, 0);
        }
        // "Float Array (4)" in the type column reads like "Float Array" with "(4)" after it.
        if (StartsWith(type, arrayPrefix))
            text = type.Mid(arrayPrefix.GetLength() - 1) + text;
        component->ReadText(text, isPreset, true);
    }
    return true;
}

bool CInstPresetStorage::ReadPresetTable(CString& text, std::vector<CString>& names, bool isPreset) {
    bool ordering = false;
    if (!ReadTableHeader(text, ordering))
        return false;
    // Rows are read straight into the components, so a table refused
    // part-way puts back the values the earlier rows replaced.
    const std::vector<CInstPresetBase*> components = GetPresetInstsByOrder();
    // Taken after the header check, since a wrong header has changed no component yet.
    const std::vector<std::vector<uint8_t>> before = SaveOwnData(components);
    try {
        if (ReadTableRows(text, names, isPreset, ordering))
            return true;
    } catch (const PresetFailure&) {
    }
    // Only the component values go back; the text stays consumed and names already appended stay
    // in the list.
    RestoreOwnData(components, before);
    return false;
}
