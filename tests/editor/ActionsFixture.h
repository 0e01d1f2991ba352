// A small schematic for the edit-action tests, built with the graph API: an
// engine showing a root module with edit boxes, a module with ports, a
// wireless pair and a text edit, and a modifier attached to the engine.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/RunMode.h"
#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "core/Link.h"
#include "core/SchematicIO.h"
#include "editor/InstHandle.h"
#include "editor/SchematicModifier.h"
#include "engine/Synth.h"

class ActionsFixture {
public:
    ActionsFixture() {
        // Pin types settle when a tree loads: the fixture is the loaded tree,
        // as the editor finds a schematic it opened.
        std::vector<uint8_t> bytes;
        {
            CInstCustom built(0, &synth, synth.GetTopModule(), 10, 10);
            Build(built);
            bytes = SaveSchematicBytes(built);
        }
        root = LoadRootModuleFromBytes(bytes, &synth).release();
        synth.GetTopModule()->GetContents().AddInst(root);
        Settle(*root);
        synth.m_rootModule = root;
        synth.m_viewedModule = root;
        edit = Find(*root, "edit");
        number = Find(*root, "number");
        text = Find(*root, "text");
        sub = static_cast<CInstCustom*>(Find(*root, "sub"));
        portA = Find(*sub, "a");
        portB = Find(*sub, "b");
        portOut = Find(*sub, "out");
        wirelessOut = Find(*root, "link");
        modifier.SetEngine(&synth);
    }

    static void Build(CInstCustom& top) {
        top.SetLabel("root");
        CInst* editBox = Add(top, 11, 2, 2, "edit");
        CInst* numberBox = Add(top, 29, 2, 8, "number");
        Add(top, 236, 2, 30, "text");
        auto* module = static_cast<CInstCustom*>(Add(top, 1, 20, 4, "sub"));
        CInst* a = Add(*module, 138, 1, 2, "a");
        // A type chosen by the user: a port's own type, which undo gives back.
        Add(*module, 138, 1, 6, "b")->SetOutputType(0, ConnectorType::Int);
        CInst* out = Add(*module, 139, 30, 2, "out");
        module->LinkInsts(a, out, 0, 0);
        module->ArrangePorts();
        CInst* sender = Add(top, 401, 2, 20, "link");
        Add(top, 402, 30, 20, "link in");
        top.LinkInsts(editBox, module, 0, 0);
        top.LinkInsts(numberBox, module, 0, 1);
        top.LinkInsts(editBox, sender, 0, 0);
    }

    // Ports take the types of what they are linked to once their links are
    // told of; the editor's first edit would do it.
    static void Settle(CInstCustom& module) {
        for (CInst* component : module.GetContents().m_insts) {
            for (auto& input : component->m_inputs)
                input->NotifyLinksChanged();
            if (component->IsModule())
                Settle(*static_cast<CInstCustom*>(component));
        }
    }

    static CInst* Find(CInstCustom& module, const char* label) {
        for (CInst* component : module.GetContents().m_insts) {
            if (component->GetLabel() == CString(label))
                return component;
        }
        ADD_FAILURE() << "no " << label;
        return nullptr;
    }

    static CInst* Add(CInstCustom& module, short id, short x, short y, const char* label) {
        CInst* component = CreateInstById(id, module.GetSynth(), &module, x, y);
        EXPECT_NE(component, nullptr) << "id " << id;
        component->SetLabel(label);
        module.GetContents().AddInst(component);
        return component;
    }

    std::vector<uint8_t> Bytes() { return SaveSchematicBytes(*root); }

    void Select(std::initializer_list<CInst*> components) {
        modifier.ClearSelection(false);
        for (CInst* component : components)
            modifier.AddToSelection(CInstHandle(component));
    }

    // Global pin index of a component's first output.
    static int FirstOutput(CInst* component) { return component->GetInputCount(); }

    CSynth synth;
    CSchematicModifier modifier;
    CInstCustom* root = nullptr;
    CInst* edit = nullptr;
    CInst* number = nullptr;
    CInst* text = nullptr;
    CInstCustom* sub = nullptr;
    CInst* portA = nullptr;
    CInst* portB = nullptr;
    CInst* portOut = nullptr;
    CInst* wirelessOut = nullptr;
};
