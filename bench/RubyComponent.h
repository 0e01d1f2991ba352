// A Ruby component made as a schematic loads one, for the benches that run
// or edit its script.
#pragma once

#include <cstdint>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "core/InstCustom.h"
#include "engine/Synth.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "ruby/InstRubyEdit.h"
#include "ruby/RubyComponentRecord.h"

// One input and one output of the type, running `code`.
inline CInstRubyEdit* MakeRubyComponent(CSynth& engine, const char* code, int16_t type = ConnectorType::Float) {
    RegisterAllCreators();
    auto* component = static_cast<CInstRubyEdit*>(
        CreateInstById(CInstRubyEdit::kPrimitiveId, &engine, engine.GetRootModule(), 0, 0));
    RubyComponentRecord record;
    record.code = code;
    record.inputs = {{type, "x"}};
    record.outputs = {{type, "y"}};
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        WriteRubyComponentRecord(ar, record, true);
        ar.Close();
    }
    std::vector<BYTE> bytes(static_cast<size_t>(file.GetLength()) + 1);
    file.SeekToBegin();
    file.Read(bytes.data(), static_cast<UINT>(bytes.size() - 1));
    CMemFile input(bytes.data(), static_cast<UINT>(bytes.size() - 1));
    CArchive ar(&input, CArchive::load);
    component->LoadBinData(ar, 156);
    return component;
}
