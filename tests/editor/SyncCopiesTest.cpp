// Synchronised module copies: sync ids, the structure test, translating
// handles between copies and fresh ids for pasted modules.
#include <gtest/gtest.h>

#include "catalogue/CreationTable.h"
#include "core/AutoPanels.h"
#include "core/GraphFixture.h"
#include "core/InstModuleGui.h"
#include "core/InstWireless.h"
#include "editor/InstHandle.h"

namespace {

// Checks how copies of a module that share a sync id are found, compared and kept apart. The tests
// hang small module trees under the fixture's root module through the Add helpers, then ask
// CInstHandle or the free functions about them. Members are later reached by their index in
// m_insts, so the order in which a test adds components is part of what it checks. Comparison and
// translation both take two copies built by the same calls, which makes equal indices name
// matching parts.
class SyncCopiesTest : public GraphTest {
protected:
    // AddById creates components from numeric ids, so the creators are registered before any test
    // body runs.
    void SetUp() override {
        GraphTest::SetUp();
        RegisterAllCreators();
    }

    // The new component goes to the end of m_insts, so the first one added is index 0, the next
    // index 1.
    CInst& AddById(CInstCustom& module, short id, short x = 0, short y = 0) {
        CInst* component = CreateInstById(id, &synth, &module, x, y);
        module.GetContents().AddInst(component);
        return *component;
    }

    // Id 1 must create a module, since the cast is unchecked. The sync id is written straight to
    // the field, without going through a handle; 0 leaves the module in no group.
    CInstCustom& AddModule(CInstCustom& parent, short syncId = 0) {
        auto& module = static_cast<CInstCustom&>(AddById(parent, 1));
        module.m_syncId = syncId;
        return module;
    }

    // A module holding a wireless input at (2, 2) linked to a wireless output at (8, 2).
    CInstCustom& AddPair(CInstCustom& parent, short syncId) {
        // The input becomes member 0 and the output member 1, so a module added to the pair
        // afterwards is member 2.
        CInstCustom& module = AddModule(parent, syncId);
        CInst& in = AddById(module, kWirelessInputId, 2, 2);
        CInst& out = AddById(module, kWirelessOutputId, 8, 2);
        module.LinkInsts(&in, &out, 0, 0);
        return module;
    }
};

TEST_F(SyncCopiesTest, SyncIdsAndGroups) {
    CInstCustom& a = AddPair(Module(), 7);
    CInstCustom& b = AddPair(Module(), 7);
    CInstCustom& c = AddPair(Module(), 0);
    const CInstHandle A(&a), B(&b), C(&c);
    EXPECT_EQ(A.GetSyncId(), 7);
    EXPECT_EQ(C.GetSyncId(), 0);
    EXPECT_TRUE(A.SameSyncGroup(B));
    EXPECT_FALSE(C.SameSyncGroup(C)) << "id 0 is no group";
    EXPECT_TRUE(A.HasSyncedCopies());
    EXPECT_FALSE(C.HasSyncedCopies());
    EXPECT_EQ(A.GetSyncGroupSize(), 2);
    EXPECT_EQ(C.GetSyncGroupSize(), 0);
    // Suspending leaves only the module itself in the count, so 2 becomes 1 while the copy keeps
    // its id.
    A.SuspendSync();
    EXPECT_EQ(A.GetSyncGroupSize(), 1) << "a suspended module does not count its copies";
    A.ResumeSync();
    EXPECT_EQ(A.GetSyncGroupSize(), 2);

    // An id is handed out only when there is none: the first call turns 0 into a positive id, the
    // second keeps it.
    C.EnsureSyncId();
    EXPECT_GT(C.GetSyncId(), 0);
    const int given = C.GetSyncId();
    C.EnsureSyncId();
    EXPECT_EQ(C.GetSyncId(), given);
    C.SetSyncId(0);
    EXPECT_EQ(C.GetSyncId(), 0);
    const CInstHandle wireless(a.GetContents().m_insts[0]);
    wireless.SetSyncId(5);
    EXPECT_EQ(wireless.GetSyncId(), 0) << "only modules";
    EXPECT_EQ(CInstHandle().GetSyncGroupSize(), 0);
}

TEST_F(SyncCopiesTest, SyncedAncestorThreeLevelsUp) {
    CInstCustom& synced = AddModule(Module(), 9);
    AddModule(Module(), 9);
    CInstCustom& one = AddModule(synced);
    CInstCustom& two = AddModule(one);
    CInst& deep = AddById(two, kWirelessInputId);
    // The search climbs from the input through two and one, whose ids are 0, and stops at the
    // first module with an id.
    EXPECT_EQ(CInstHandle(&deep).FindSyncedAncestor(), CInstHandle(&synced));
    // The search starts at the handle's own module, so a synced module is its own answer.
    EXPECT_EQ(CInstHandle(&synced).FindSyncedAncestor(), CInstHandle(&synced));
    EXPECT_TRUE(CInstHandle(&Module()).FindSyncedAncestor().IsEmpty());
}

TEST_F(SyncCopiesTest, StructureComparison) {
    CInstCustom& a = AddPair(Module(), 3);
    CInstCustom& b = AddPair(Module(), 3);
    AddPair(a, 4);
    AddPair(b, 4);
    const CInstHandle A(&a), B(&b);
    EXPECT_TRUE(A.CompareStructure(B));
    // Two empty modules match although both have id 0: the comparison does not need a shared
    // group.
    EXPECT_TRUE(CInstHandle(&AddModule(Module())).CompareStructure(CInstHandle(&AddModule(Module()))));
    EXPECT_FALSE(A.CompareStructure(CInstHandle(a.GetContents().m_insts[0])));

    CInst& moved = *b.GetContents().m_insts[1];
    moved.m_x += 1;
    EXPECT_FALSE(A.CompareStructure(B)) << "one square to the right";
    // Moving the output back must restore equality, which shows that the position alone made the
    // difference.
    moved.m_x -= 1;
    EXPECT_TRUE(A.CompareStructure(B));

    auto& innerB = static_cast<CInstCustom&>(*b.GetContents().m_insts[2]);
    innerB.GetContents().m_insts[1]->m_y += 1;
    EXPECT_FALSE(A.CompareStructure(B)) << "a difference deeper down";
    // Put back so that the next check fails only because of the added component, four members
    // against three.
    innerB.GetContents().m_insts[1]->m_y -= 1;

    AddById(b, kWirelessInputId);
    EXPECT_FALSE(A.CompareStructure(B)) << "one more component";
}

TEST_F(SyncCopiesTest, TranslateHandleBetweenCopies) {
    CInstCustom& a = AddPair(Module(), 3);
    CInstCustom& b = AddPair(Module(), 3);
    AddPair(a, 4);
    AddPair(b, 4);
    const CInstHandle A(&a), B(&b);
    // The old root itself translates to the new root.
    EXPECT_EQ(TranslateHandle(A, A, B), B);
    // Member 2 is the nested pair and its member 1 the wireless output, so the path to follow in
    // the other copy is 2, then 1.
    CInst* deepA = static_cast<CInstCustom*>(a.GetContents().m_insts[2])->GetContents().m_insts[1];
    CInst* deepB = static_cast<CInstCustom*>(b.GetContents().m_insts[2])->GetContents().m_insts[1];
    EXPECT_EQ(TranslateHandle(CInstHandle(deepA), A, B), CInstHandle(deepB));
    EXPECT_TRUE(TranslateHandle(CInstHandle(&Module()), A, B).IsEmpty()) << "not under the old root";
    EXPECT_TRUE(TranslateHandle(CInstHandle(), A, B).IsEmpty());

    // A part of the automatic front panel.
    a.EnsureAutoMGUI();
    const CInstHandle panelInput(a.GetAutoMGUI()->m_wirelessIn.get());
    EXPECT_TRUE(TranslateHandle(panelInput, A, B).IsEmpty()) << "the copy's panel is off";
    // The same handle now has a counterpart. The result depends on whether the target copy has its
    // panel at the time of the call, so switching it off below empties it again.
    b.EnsureAutoMGUI();
    EXPECT_EQ(TranslateHandle(panelInput, A, B), CInstHandle(b.GetAutoMGUI()->m_wirelessIn.get()));
    b.SwitchOffAutoMGUI();
    EXPECT_TRUE(TranslateHandle(panelInput, A, B).IsEmpty());
}

// Modules left out of an export still count: a translation names the same
// place whatever the export flag.
TEST_F(SyncCopiesTest, TranslationCountsModulesLeftOutOfExports) {
    CInstCustom& a = AddModule(Module(), 3);
    CInstCustom& b = AddModule(Module(), 3);
    for (CInstCustom* copy : {&a, &b}) {
        // The excluded module is member 0 and the input member 1. Counting that skipped excluded
        // modules would place the input at 0 and miss it.
        AddModule(*copy).m_excludedFromExport = true;
        AddById(*copy, kWirelessInputId);
    }
    synth.m_exportStrip = 1;
    EXPECT_EQ(TranslateHandle(CInstHandle(a.GetContents().m_insts[1]), CInstHandle(&a), CInstHandle(&b)),
              CInstHandle(b.GetContents().m_insts[1]));
    synth.m_exportStrip = 0;
}

TEST_F(SyncCopiesTest, PastedModulesGetFreshIds) {
    AddModule(Module(), 7);  // the source of the paste stays
    CInstCustom& lone = AddModule(Module(), 7);
    // Only modules in the pasted list count as partners. The one outside it still has id 7, yet
    // the lone module drops to 0.
    AssignFreshSyncIds({CInstHandle(&lone)});
    EXPECT_EQ(lone.m_syncId, 0) << "no partner among the pasted";

    CInstCustom& first = AddModule(Module(), 7);
    CInstCustom& second = AddModule(Module(), 7);
    // The twins sit in different pasted modules and are not passed themselves, so the call has to
    // look inside the modules it is given and match ids across them.
    CInstCustom& nested = AddModule(second, 8);
    CInstCustom& nestedTwin = AddModule(first, 8);
    AssignFreshSyncIds({CInstHandle(&first), CInstHandle(&second)});
    EXPECT_GT(first.m_syncId, 0);
    EXPECT_NE(first.m_syncId, 7);
    EXPECT_EQ(first.m_syncId, second.m_syncId);
    EXPECT_GT(nested.m_syncId, 0);
    EXPECT_NE(nested.m_syncId, 8);
    EXPECT_EQ(nested.m_syncId, nestedTwin.m_syncId);
    // Each old id gets its own new one: the pair with 7 shares one id, the pair with 8 another.
    EXPECT_NE(nested.m_syncId, first.m_syncId);
}

}  // namespace
