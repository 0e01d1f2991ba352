// Module trees with wireless components, built by code under an engine's
// top module, for the wireless tests.
#pragma once

#include <initializer_list>
#include <vector>

#include "GraphFixture.h"
#include "catalogue/CreationTable.h"
#include "core/InstWireless.h"

// Builds component trees under an engine's top module and reads back the links between wireless
// outputs and inputs. SetUp registers the creators first, because the module and wireless helpers
// create by id. Each helper hands the new component to its module's contents and returns a
// reference that the test does not own. None of them asks for a relink, so tests do that once the
// tree is complete.
class WirelessTest : public GraphTest {
protected:
    void SetUp() override {
        GraphTest::SetUp();
        RegisterAllCreators();
    }

    CInstCustom& AddModule(CInstCustom& parent, const char* label = "") {
        auto* module = static_cast<CInstCustom*>(CreateInstById(1, &synth, &parent, 0, 0));
        module->SetLabel(label);
        parent.GetContents().AddInst(module);
        return *module;
    }

    // A typed output of `type` (the user's choice of pin type).
    CInstWirelessOut& AddOut(CInstCustom& module, const char* label, int type = ConnectorType::Float,
                             short id = kWirelessOutputId) {
        // The cast is unchecked, so an id passed in must be one that creates a wireless output.
        auto* output = static_cast<CInstWirelessOut*>(CreateInstById(id, &synth, &module, 0, 0));
        output->SetLabel(label);
        module.GetContents().AddInst(output);
        output->SetInputType(0, type);
        return *output;
    }

    CInstWirelessIn& AddIn(CInstCustom& module, const char* label, int type = ConnectorType::Float) {
        auto* input = static_cast<CInstWirelessIn*>(CreateInstById(kWirelessInputId, &synth, &module, 0, 0));
        input->SetLabel(label);
        module.GetContents().AddInst(input);
        input->SetOutputType(0, type);
        return *input;
    }

    template <typename T = ProbeInst>
    T& AddProbe(CInstCustom& module, short id = 0) {
        // Built directly instead of by id, so T may be a class local to a test; it needs a
        // constructor taking the module and an id.
        auto* probe = new T(&module, id);
        module.GetContents().AddInst(probe);
        return *probe;
    }

    static std::vector<CInstWirelessIn*> Targets(const CInstWirelessOut& output) {
        std::vector<CInstWirelessIn*> targets;
        output.AppendWirelessIns(targets);
        return targets;
    }

    static std::vector<CInstWirelessOut*> Sources(const CInstWirelessIn& input) {
        std::vector<CInstWirelessOut*> sources;
        input.AppendWirelessOuts(sources);
        return sources;
    }

    // Every target lists the output as its source, and no other input does.
    static void ExpectConsistent(CInstWirelessOut& output, const std::vector<CInstWirelessIn*>& everyInput) {
        for (CInstWirelessIn* input : everyInput) {
            // Compares both directions of the link at once. An input missing from the given list
            // is not checked.
            const bool target = std::count(output.m_targets.begin(), output.m_targets.end(), input) > 0;
            EXPECT_EQ(target, input->HasSource(&output)) << input->GetLabel().GetString();
        }
    }
};
