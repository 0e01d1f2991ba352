#pragma once
// The Ruby component on the component bench: components made from code and
// pins as a schematic loads them, and questions asked of their scripts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Preferences.h"
#include "base/StreamLock.h"
#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "engine/Synth.h"
#include "engine/TimedEventValue.h"
#include "platform/mfc/File.h"
#include "ruby/InstRubyEdit.h"
#include "ruby/RubyComponentRecord.h"
#include "ruby/RubyHost.h"
#include "ruby/RubyWorkItems.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/components/bench/RecordFixtures.h"

inline std::vector<uint8_t> RecordBytes(const RubyComponentRecord& record) {
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        WriteRubyComponentRecord(ar, record, true);
        ar.Close();
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(file.GetLength()));
    file.SeekToBegin();
    file.Read(bytes.data(), static_cast<UINT>(bytes.size()));
    return bytes;
}

class RubyComponentTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterAllCreators(); }
    void SetUp() override {
        ASSERT_TRUE(RubyHost::GetInstance().Start()) << RubyHost::GetInstance().GetUnavailableReason();
        GetPreferences().m_rubyInterpreterOn = true;
        GetPreferences().m_rubyTimeout = 8000;
        GetPreferences().m_forceOnAllRubyComponents = false;
        GetPreferences().m_forceOffAllRubyComponents = false;
    }

    // A component with the given code and pins, loaded as a schematic loads it.
    CInstRubyEdit* Make(const std::string& code, std::vector<RubyPinRecord> inputs,
                        std::vector<RubyPinRecord> outputs) {
        RubyComponentRecord record;
        record.code = CString(code);
        record.width = 40.0f;
        record.height = 25.0f;
        record.inputs = std::move(inputs);
        record.outputs = std::move(outputs);
        auto* component = bench.LoadData<CInstRubyEdit>(CInstRubyEdit::kPrimitiveId, RecordBytes(record), 156);
        bench.RunPendingInits();
        return component;
    }

    // The script's answer to an expression evaluated in the component's
    // object, as the text its output 0 then holds.
    std::string Ask(CInstRubyEdit* component, const std::string& expression) {
        const CString saved = component->GetCode();
        component->SetCode(CString("$intern_outs[0] = (" + expression + ")"));
        component->PostRun(false, false);
        component->SetCode(saved);
        return component->GetOutputSnapshot(0).GetString().GetString();
    }

    ComponentBench bench;
};
