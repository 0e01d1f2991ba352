// Preset components of kinds 1 (float array) and 2 (string) following the
// chunk and table text layouts of those kinds, for the storage tests.
#pragma once

#include <algorithm>
#include <vector>

#include <memory>

#include "catalogue/ConnectorTypes.h"
#include "core/ConnectorIn.h"
#include "platform/mfc/Archive.h"
#include "presets/InstPresetBase.h"

// The Preset input every preset component has first.
inline void AddPresetInput(CInst* owner, std::vector<std::unique_ptr<CConnectorIn>>& inputs) {
    // Has to run before a component adds other inputs: PresetGraph::AddPreset links the manager's
    // output 0 to input 0, and push_back gives this connector that position.
    inputs.push_back(std::make_unique<CConnectorIn>(owner, 0, 0, 0));
    inputs.back()->SetType(ConnectorType::Preset);
}

// Keeps two sets of values: live, the array in use, and programs, the stored copies. Loading,
// reading text and resetting change only programs; live follows when L2R_SetCurrentProg copies a
// stored program into it.
class ArrayPresetDouble : public CInstPresetBase {
public:
    // The members are initialised in the order they are declared, so live must stay declared
    // before programs, whose single first program is a copy of it.
    ArrayPresetDouble(CInstCustom* parent, int length, float defaultValue)
        : CInstPresetBase(0, nullptr, parent, 0, 0), defaultValue(defaultValue), live(static_cast<size_t>(length), defaultValue), programs(1, live) {
        AddPresetInput(this, m_inputs);
    }

    int32_t GetPresetKind() override { return kPresetKindFloatArray; }
    CString GetTypeName() override { return "Float Array"; }
    int32_t GetProgramCount() override { return static_cast<int32_t>(programs.size()); }
    int32_t GetValueCount() override { return programs.empty() ? 0 : static_cast<int32_t>(programs[0].size()); }
    CString GetName() override { return name; }

    // With clear set, the old programs go first and all of them start again from the default.
    // Without it, programs that remain keep their values and only added ones get the default. A
    // count of 0 or less still leaves one program, and live is not touched.
    void L2R_SetNProgs(int count, int, bool clear) override {
        if (clear)
            programs.clear();
        programs.resize(static_cast<size_t>(std::max(count, 1)), std::vector<float>(live.size(), defaultValue));
    }
    // Selecting the current program again does nothing unless force is set, so changed live values
    // are not overwritten by the stored ones. An index out of range is ignored even with force.
    void L2R_SetCurrentProg(int program, int, bool force) override {
        if (program < 0 || program >= GetProgramCount() || (!force && program == m_currentProgram))
            return;
        m_currentProgram = program;
        live = programs[static_cast<size_t>(program)];
    }

    // A preset is the live array alone. A bank is the program count followed by every program,
    // where liveValues swaps the live array in for the stored values of the current program.
    void SaveChunkData(CArchive& archive, bool isPreset, bool liveValues) override {
        if (isPreset) {
            WriteArray(archive, live);
            return;
        }
        archive << GetProgramCount();
        for (size_t i = 0; i < programs.size(); ++i)
            WriteArray(archive, liveValues && static_cast<int32_t>(i) == m_currentProgram ? live : programs[i]);
    }
    void LoadChunkData(CArchive& archive, bool isPreset, int32_t) override {
        if (isPreset) {
            // The single array goes into the current program's slot, so there must be one. Live
            // stays as it was until that program is selected with force.
            if (!HoldsCurrentProgram())
                throw PresetFailure("no current program");
            ReadArray(archive, programs[static_cast<size_t>(m_currentProgram)]);
            return;
        }
        // Four bytes is the least a stored program takes up, since WriteArray writes the element
        // count even for an empty array.
        int32_t left = ReadChunkCount(archive, sizeof(int32_t));
        for (auto& program : programs) {
            if (left > 0) {
                ReadArray(archive, program);
                --left;
            } else {
                std::fill(program.begin(), program.end(), defaultValue);
            }
        }
        // This vector stays empty, so ReadArray finds no element to fill and reads past the whole
        // stored array. That leaves the archive just behind the bank's data.
        std::vector<float> surplus;
        for (; left > 0; --left)
            ReadArray(archive, surplus);
    }
    // Writes one row per element and one column per program, with rows counted from 1. Two
    // programs of one element give "(1)", a line break, "1", two tabs, the first value, a tab and
    // the second value.
    void WriteText(CString& text, bool isPreset) override {
        const int32_t count = GetValueCount();
        text.AppendFormat("(%d)", count);
        for (int32_t k = 0; k < count; ++k) {
            text.AppendFormat("\r\n%d\t", k + 1);
            if (isPreset) {
                text += '\t';
                AppendFloatText(text, live[static_cast<size_t>(k)]);
                continue;
            }
            for (const auto& program : programs) {
                text += '\t';
                AppendFloatText(text, static_cast<size_t>(k) < program.size() ? program[static_cast<size_t>(k)]
                                                                              : defaultValue);
            }
        }
    }
    // The number in brackets says how many rows follow. Elements past that number take the default
    // instead of reading on into text that belongs to something else.
    void ReadText(CString& text, bool isPreset, bool) override {
        text.TrimLeft(" \t");
        if (text.IsEmpty() || text[0] != '(')
            throw PresetFailure("no (N)");
        text.Delete(0, 1);
        int32_t rows = 0;
        ReadIntField(text, rows, 0);
        if (text.IsEmpty() || text[0] != ')')
            throw PresetFailure("no (N)");
        text.Delete(0, 1);
        CString rest;
        for (int32_t k = 0; k < GetValueCount(); ++k) {
            const size_t element = static_cast<size_t>(k);
            if (rows <= 0) {
                for (auto& program : programs)
                    program[element] = defaultValue;
                continue;
            }
            // Line breaks are trimmed too, which moves the text on to the next row.
            text.TrimLeft(" \t\r\n\v\f");
            int32_t row = 0;
            // The row number is read only to get past it. Rows fill the elements in the order they
            // come, whatever number they carry.
            ReadIntField(text, row, 0);
            --rows;
            if (isPreset) {
                ReadFloatField(text, programs[static_cast<size_t>(m_currentProgram)][element], defaultValue);
            } else {
                for (auto& program : programs)
                    ReadFloatField(text, program[element], defaultValue);
            }
            // Takes what is left of the line, such as columns for more programs than are held, so
            // that the next pass starts at a new row.
            ReadLineField(text, rest, CString());
        }
    }
    void ResetToDefault(bool isPreset) override {
        for (size_t i = 0; i < programs.size(); ++i) {
            if (!isPreset || static_cast<int32_t>(i) == m_currentProgram)
                std::fill(programs[i].begin(), programs[i].end(), defaultValue);
        }
    }

    float defaultValue;
    std::vector<float> live;
    // Each program has as many elements as live: resizing creates them at that length, and
    // ReadArray fills elements without changing their number.
    std::vector<std::vector<float>> programs;
    CString name = "Arr";

private:
    // The element count goes in front so that ReadArray can cope with a different length. Three
    // stored values read into two elements fill both and skip one; one stored value leaves the
    // second element at the default.
    static void WriteArray(CArchive& archive, const std::vector<float>& values) {
        archive << static_cast<int32_t>(values.size());
        for (float value : values)
            archive << value;
    }
    // Into the held elements; surplus values are read past, missing ones default.
    void ReadArray(CArchive& archive, std::vector<float>& values) {
        int32_t left = ReadChunkCount(archive, sizeof(float));
        for (float& value : values) {
            if (left > 0) {
                archive >> value;
                --left;
            } else {
                value = defaultValue;
            }
        }
        for (; left > 0; --left) {
            float surplus = 0.0f;
            archive >> surplus;
        }
    }
};

// Follows the same split as ArrayPresetDouble, with one string per program: live is the text in
// use, and programs is what loading, reading text and resetting change.
class StringPresetDouble : public CInstPresetBase {
public:
    StringPresetDouble(CInstCustom* parent, CString defaultText)
        : CInstPresetBase(0, nullptr, parent, 0, 0), defaultText(defaultText), live(defaultText), programs(1, defaultText) {
        AddPresetInput(this, m_inputs);
    }

    int32_t GetPresetKind() override { return kPresetKindString; }
    CString GetTypeName() override { return "String"; }
    int32_t GetProgramCount() override { return static_cast<int32_t>(programs.size()); }
    CString GetName() override { return name; }

    void L2R_SetNProgs(int count, int, bool clear) override {
        if (clear)
            programs.clear();
        programs.resize(static_cast<size_t>(std::max(count, 1)), defaultText);
    }
    // Copies the stored text into live, so unsaved live text is lost on a real or forced change.
    // Repeating the current index without force keeps it.
    void L2R_SetCurrentProg(int program, int, bool force) override {
        if (program < 0 || program >= GetProgramCount() || (!force && program == m_currentProgram))
            return;
        m_currentProgram = program;
        live = programs[static_cast<size_t>(program)];
    }
    void SaveChunkData(CArchive& archive, bool isPreset, bool liveValues) override {
        if (isPreset) {
            ArchiveWriteString(archive, live);
            return;
        }
        archive << GetProgramCount();
        for (size_t i = 0; i < programs.size(); ++i)
            ArchiveWriteString(archive,
                               liveValues && static_cast<int32_t>(i) == m_currentProgram ? live : programs[i]);
    }
    void LoadChunkData(CArchive& archive, bool isPreset, int32_t) override {
        if (isPreset) {
            if (!HoldsCurrentProgram())
                throw PresetFailure("no current program");
            ArchiveReadString(archive, programs[static_cast<size_t>(m_currentProgram)]);
            return;
        }
        int32_t left = ReadChunkCount(archive, 1);
        for (auto& text : programs) {
            if (left > 0) {
                ArchiveReadString(archive, text);
                --left;
            } else {
                text = defaultText;
            }
        }
        // Strings for programs not held are still read, one by one, because the archive can only
        // reach what follows by passing them.
        for (CString surplus; left > 0; --left)
            ArchiveReadString(archive, surplus);
    }
    // Tabs stand only between programs, so three programs give two tabs and a single program gives
    // none. A preset writes the live text, a bank the stored ones.
    void WriteText(CString& text, bool isPreset) override {
        if (isPreset) {
            AppendEscapedText(text, live);
            return;
        }
        for (size_t i = 0; i < programs.size(); ++i) {
            if (i > 0)
                text += '\t';
            AppendEscapedText(text, programs[i]);
        }
    }
    void ReadText(CString& text, bool isPreset, bool) override {
        if (isPreset) {
            ReadTabField(text, programs[static_cast<size_t>(m_currentProgram)], defaultText);
        } else {
            for (auto& program : programs)
                ReadTabField(text, program, defaultText);
        }
        CString rest;
        ReadLineField(text, rest, CString());
    }
    // A preset reset touches only the current program, a bank reset all of them. Live keeps its
    // text until a program is selected.
    void ResetToDefault(bool isPreset) override {
        for (size_t i = 0; i < programs.size(); ++i) {
            if (!isPreset || static_cast<int32_t>(i) == m_currentProgram)
                programs[i] = defaultText;
        }
    }

    CString defaultText;
    CString live;
    std::vector<CString> programs;
    CString name = "Str";
};
