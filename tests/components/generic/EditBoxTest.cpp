// The edit box with its editor: the panel record and its layout, the editor
// module's ports, the edit base's field, size and deferred redraw, and the
// box's values, drags, toggles and text forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "components/generic/InPlaceEdit.h"
#include "components/generic/InstAllEdit.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/GuiMouseEvent.h"
#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "core/InstWireless.h"
#include "core/ModulePorts.h"
#include "core/PropertyPanel.h"
#include "core/PropertyPorts.h"
#include "core/StateData.h"
#include "editor/InstHandle.h"
#include "editor/SchematicWnd.h"
#include "engine/EngineServices.h"
#include "engine/MidiMessage.h"
#include "engine/Synth.h"
#include "platform/crt/Arithmetic.h"
#include "platform/gdiplus/Pen.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "platform/win/WindowBackend.h"
#include "platform/win/WindowInput.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/components/bench/RecordFixtures.h"

namespace {

using namespace ConnectorType;
using Bytes = std::vector<uint8_t>;
using Kind = GuiMouseEvent::Kind;

// Virtual-key codes for the two strokes that close an edit field: Return keeps the typed text,
// Escape restores the text from before the edit.
constexpr unsigned kReturn = 0x0D;
constexpr unsigned kEscape = 0x1B;

// Copies the bytes as they lie in memory, so a record built from these helpers has the host's byte
// order and no padding between its fields.
void Put(Bytes& bytes, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
}

Bytes F32(float value) {
    Bytes b;
    Put(b, &value, 4);
    return b;
}

Bytes I32(int32_t value) {
    Bytes b;
    Put(b, &value, 4);
    return b;
}

Bytes I16(int16_t value) {
    Bytes b;
    Put(b, &value, 2);
    return b;
}

// Keeps the order of the parts, so a record in a test reads field by field in the order the loader
// meets it.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A six-value layout item.
Bytes Item(float x, float y, int32_t width, int32_t height, float viewWidth, float viewHeight) {
    // Six four-byte fields, 24 bytes in all: a float position, an integer size and a float view
    // size.
    return Join({F32(x), F32(y), I32(width), I32(height), F32(viewWidth), F32(viewHeight)});
}

// A component of any primitive id that owns a panel record.
class Owner : public CInst {
public:
    // Null engine and parent are enough here, because the layout tests use only the id. The CInst
    // base is complete before the panel member is built, so the panel can take this.
    explicit Owner(short id) : CInst(id, nullptr, nullptr, 0, 0), panel(this) {}
    PropertyPanel panel;
};

// Loads a layout record into the panel; the bytes left afterwards.
uint64_t LoadLayout(PropertyPanel& panel, const Bytes& bytes, short version) {
    // The extra byte gives even an empty record a real buffer to point at. The file is still
    // opened with the original size, so the loader can't read that byte and it never counts as
    // left over. The copy is declared first and so outlives the file and the archive that use it.
    Bytes copy = bytes;
    copy.push_back(0);
    CMemFile file(copy.data(), static_cast<UINT>(bytes.size()));
    CArchive ar(&file, CArchive::load);
    panel.LoadBin(ar, version);
    return ar.GetBytesLeft();
}

Bytes SaveLayout(PropertyPanel& panel) {
    CMemFile file;
    {
        // The archive buffers what it stores. Closing it inside this inner scope puts every byte
        // into the file before the length is taken below.
        CArchive ar(&file, CArchive::store);
        panel.SaveBin(ar);
        ar.Close();
    }
    Bytes bytes(static_cast<size_t>(file.GetLength()));
    // Storing leaves the file position at the end, so reading without going back to the start
    // would return nothing.
    file.SeekToBegin();
    file.Read(bytes.data(), static_cast<UINT>(bytes.size()));
    return bytes;
}

// Takes the length from the string instead of stopping at the first NUL, so a comparison sees the
// whole text.
std::string Text(const CString& text) { return std::string(text.GetString(), static_cast<size_t>(text.GetLength())); }

// ---------------------------------------------------------------------------
// The layout record.

TEST(PropertyLayout, FixedCountsFollowTheOwnerAndTheVersion) {
    const Bytes item = Join({F32(1), F32(2), I32(8), I32(4), F32(6), F32(2)});
    struct Case {
        short owner;
        short version;
        Bytes record;
        size_t items;
        size_t keys;
    };
    // Up to version 60 these records carry no counts: the owner's id decides, one item for 17 and
    // two for 11. At 60 a two-byte key follows for each item, at 57 and 55 there are items but no
    // keys, at 54 an item has only four values, and at 53 there is nothing to read. From the
    // version 61 case on, the stored counts win, so owner 11 gets one item and three keys.
    const Case cases[] = {
        {17, 60, Join({item, I16(3)}), 1, 1},
        {11, 60, Join({item, item, I16(3), I16(4)}), 2, 2},
        {11, 57, Join({item, item}), 2, 0},
        {17, 55, item, 1, 0},
        {11, 54, Join({F32(1), F32(2), I32(8), I32(4), F32(1), F32(2), I32(8), I32(4)}), 2, 0},
        {11, 53, {}, 0, 0},
        {11, 61, Join({I32(1), item, I32(3), I16(3), I16(4), I16(5)}), 1, 3},
        {17, 156, Join({I32(0), I32(0)}), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.owner << " at " << c.version);
        Owner owner(c.owner);
        // No bytes left over shows that the loader took exactly the layout of that version. A
        // wrong count or item size would put everything stored after the panel out of step.
        EXPECT_EQ(LoadLayout(owner.panel, c.record, c.version), 0u);
        EXPECT_EQ(owner.panel.GetLayoutItems().size(), c.items);
        EXPECT_EQ(owner.panel.GetOrderKeys().size(), c.keys);
    }
}

TEST(PropertyLayout, VersionFiftyFourItemsGetTheFramedViewOfTheirSize) {
    Owner owner(11);
    // Items of this version store no view size, so it is derived as width less 4 and height less
    // 2: 8 by 4 gives 4 by 2, and 10 by 6 gives 6 by 4.
    LoadLayout(owner.panel, Join({F32(1), F32(2), I32(8), I32(4), F32(3), F32(5), I32(10), I32(6)}), 54);
    ASSERT_EQ(owner.panel.GetLayoutItems().size(), 2u);
    EXPECT_EQ(owner.panel.GetLayoutItems()[0], (PropertyPanel::LayoutItem{1, 2, 8, 4, 4, 2}));
    EXPECT_EQ(owner.panel.GetLayoutItems()[1], (PropertyPanel::LayoutItem{3, 5, 10, 6, 6, 4}));
}

TEST(PropertyLayout, WithoutAModuleSavingWritesTheRememberedLayout) {
    Owner owner(11);
    // The view sizes here are not what the version 54 rule would derive: 8 by 4 would give 4 by 2,
    // but 6 by 2 is stored. Recomputing them on load or save would therefore change the bytes and
    // fail the comparison.
    const Bytes record = Join({I32(2), Item(1, 2, 8, 4, 6, 2), Item(3, 4, 9, 5, 7, 3), I32(2), I16(0), I16(1)});
    LoadLayout(owner.panel, record, 156);
    EXPECT_EQ(SaveLayout(owner.panel), record);
}

TEST(PropertyLayoutMends, StoredCountsAndGeometryAreCheckedBeforeUse) {
    struct Case {
        const char* name;
        Bytes record;
    };
    // Each record breaks one rule only. In the third, a count of 2 asks for 48 bytes of items
    // while 28 bytes remain, so a count has to be held against the bytes left and not just against
    // zero. The last two have sound counts and fail on a value that isn't finite.
    const Case cases[] = {
        {"negative item count", Join({I32(-1), I32(0)})},
        {"huge item count", Join({I32(0x7FFFFFFF), I32(0)})},
        {"item count beyond the bytes", Join({I32(2), Item(1, 2, 8, 4, 6, 2), I32(0)})},
        {"negative key count", Join({I32(0), I32(-5)})},
        {"huge key count", Join({I32(0), I32(0x40000000)})},
        {"position not a number", Join({I32(1), Item(NAN, 2, 8, 4, 6, 2), I32(0)})},
        {"view size infinite", Join({I32(1), Item(1, 2, 8, 4, INFINITY, 2), I32(0)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Owner owner(11);
        // A valid item is loaded first, so the empty list expected at the end means more than a
        // refused record: a failed load also drops the layout that was there before.
        LoadLayout(owner.panel, Join({I32(1), Item(5, 5, 5, 5, 5, 5), I32(0)}), 156);
        // Caught by hand because the message matters too: it has to name the owner's id, so that a
        // user can tell which component of a schematic is damaged.
        try {
            LoadLayout(owner.panel, c.record, 156);
            ADD_FAILURE() << "loaded";
        } catch (const SchematicLoadError& error) {
            EXPECT_NE(std::string(error.what()).find("component 11"), std::string::npos) << error.what();
        }
        EXPECT_TRUE(owner.panel.GetLayoutItems().empty()) << "nothing half-applied";
    }
}

TEST(PropertyLayoutMends, StoredSizesAreClampedToTheSheet) {
    Owner owner(11);
    // Finite values out of range are pulled in, where NaN and infinity are refused. A position may
    // be negative and is held between -limit and limit. Sizes are held between 0 and limit, so
    // height -20 and view height -3 become 0, and view width 1e30 becomes limit.
    LoadLayout(owner.panel, Join({I32(1), Item(-1e9f, 1e9f, 0x7FFFFFFF, -20, 1e30f, -3), I32(0)}), 156);
    ASSERT_EQ(owner.panel.GetLayoutItems().size(), 1u);
    const PropertyPanel::LayoutItem& item = owner.panel.GetLayoutItems()[0];
    const float limit = CInstModuleGui::kMaxGridUnits;
    EXPECT_EQ(item, (PropertyPanel::LayoutItem{-limit, limit, static_cast<int32_t>(limit), 0, limit, 0}));
}

// ---------------------------------------------------------------------------
// Stored records of the scripts in tests/data/properties.

TEST(EditBoxRecords, EachVersionLoadsAndSavesAsTheCurrentOne) {
    ComponentBench bench;
    const std::vector<uint8_t> manifest = ReadRecordFixture("properties", "records.txt");
    std::string lines(manifest.begin(), manifest.end());
    size_t start = 0;
    int count = 0;
    while (start < lines.size()) {
        const size_t end = lines.find('\n', start);
        // On a last line without a newline, end is npos and the length becomes huge. substr cuts
        // it to what is left, and the next statement then moves start to the end so that the loop
        // stops.
        const std::string line = lines.substr(start, end - start);
        start = end == std::string::npos ? lines.size() : end + 1;
        char name[64] = {};
        int id = 0;
        int version = 0;
        // Lines that don't yield a name and two numbers are skipped, blank ones included. The
        // width of 63 leaves room for the terminating NUL in name.
        if (std::sscanf(line.c_str(), "%63s %d %d", name, &id, &version) != 3)
            continue;
        SCOPED_TRACE(name);
        ++count;
        const Bytes stored = ReadRecordFixture("properties", std::string(name) + ".bin");
        const Bytes saved = ReadRecordFixture("properties", std::string(name) + ".saved.bin");
        // A value other than 0, so that the check below fails if the load never reports how much
        // it left.
        uint64_t left = 99;
        CInst* component = bench.LoadData(id, stored, static_cast<short>(version), &left);
        ASSERT_NE(component, nullptr);
        EXPECT_EQ(left, 0u);
        // Compared with the separate saved fixture and not with the loaded bytes, since a record
        // of an older version is written back in the current form.
        EXPECT_EQ(bench.SaveData(component), saved);
    }
    // Without this, a manifest that is empty or has no readable line would let the test pass
    // having checked nothing.
    EXPECT_GT(count, 0);
}

// ---------------------------------------------------------------------------
// The editor module's ports.

TEST(PropertyPorts, BindingMakesPortsThatReadTheOwner) {
    ComponentBench bench;
    auto* owner = bench.Create<CInstAllEdit>(88);
    owner->SetLabel("volume");
    CEditBaseStateData text("loud");
    owner->SetData(&text);
    auto* editor = new CInstCustom(1, &bench.Engine(), nullptr, 0, 0);
    for (short i = 0; i < 4; ++i) {
        // The four inputs are placed at 2, 4, 6 and 8, so their order of creation and their order
        // of position agree, and the port indexes used below are unambiguous.
        auto* port = static_cast<CInstAllIn*>(CreateInstById(138, &bench.Engine(), editor, 0, static_cast<short>(2 + 2 * i)));
        editor->GetContents().AddInst(port);
        port->SetOutputType(0, String);
    }
    editor->GetContents().AddInst(CreateInstById(139, &bench.Engine(), editor, 20, 2));
    editor->ArrangePorts();
    // Building the panel over the finished editor does the binding: it puts property ports in the
    // place of the plain ones. Port pointers taken before this line must not be used afterwards,
    // which is why the loop below fetches each port from m_inputPorts again.
    PropertyPanel panel(owner, editor);
    ASSERT_EQ(editor->m_inputPorts.size(), 4u);
    // What a port answers depends on its index alone: 0 gives the owner's text, 1 its label, and 2
    // has nothing to give for this owner and answers an empty text.
    struct Case {
        int port;
        const char* text;
    };
    // Index 3 asks the owner for its text at that index: the edit box answers its text.
    const Case cases[] = {{0, "loud"}, {1, "volume"}, {2, ""}, {3, "loud"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        CInstAllIn* port = editor->m_inputPorts[static_cast<size_t>(c.port)];
        EXPECT_TRUE(port->IsPropertyPort());
        EXPECT_EQ(port->GetPropertyPanel(), &panel);
        EXPECT_EQ(Text(port->R2L_GetString(bench.NewTriggerId(), 0)), c.text);
        EXPECT_EQ(editor->GetInputCount(), 4);
    }
    ASSERT_EQ(editor->m_outputPorts.size(), 1u);
    EXPECT_TRUE(editor->m_outputPorts[0]->IsPropertyPort());
    // Four inputs and one output went in, and five components remain, so the ports were exchanged
    // one for one. Ports added beside the old ones would raise the count.
    EXPECT_EQ(editor->GetContents().m_insts.size(), 5u) << "the old ports are gone";
}

TEST(PropertyPorts, AnEditorWithoutPropertiesInputsHasAnEmptyLayout) {
    ComponentBench bench;
    auto* owner = bench.Create<CInstAllEdit>(11);
    auto* editor = new CInstCustom(1, &bench.Engine(), nullptr, 0, 0);
    // The editor holds one component but no input that adds to a layout. The empty lists therefore
    // come from collecting the module's contents, not from a module with nothing in it.
    editor->GetContents().AddInst(CreateInstById(1191, &bench.Engine(), editor, 4, 4));
    PropertyPanel panel(owner, editor);
    EXPECT_TRUE(panel.GetLayoutItems().empty());
    EXPECT_TRUE(panel.GetOrderKeys().empty());
}

// ---------------------------------------------------------------------------
// Opening, closing and rebuilding the editor.

class EditorModules : public ::testing::Test {
protected:
    // Members are built before the constructor body runs, so bench is ready here. The root is
    // prepared before a test creates a box and opens its editor.
    EditorModules() { bench.Root().EnsureAutoPGUI(); }
    ComponentBench bench;
};

TEST_F(EditorModules, TogglingKeepsTheModuleAndARebuildRestoresTheLayout) {
    auto* box = bench.Create<CInstAllEdit>(11);
    // The first toggle builds the module and shows it. The next one only hides it, and the module
    // goes away in DestroyEditor alone.
    box->ToggleEdit();
    ASSERT_NE(box->GetPanel(), nullptr);
    CInstCustom* editor = box->GetPanel()->m_module;
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(box->IsPanelShown());
    EXPECT_EQ(Text(editor->GetLabel()), "EditControl");
    std::vector<CInstModuleGui*> panels;
    std::vector<CInstWirelessIn*> inputs;
    box->GetPanel()->CollectGuiItems(panels, inputs);
    ASSERT_EQ(panels.size(), 1u);
    ASSERT_EQ(inputs.size(), 1u);
    // The move is made on the live panel, not in the panel record. Finding 7 and 9 again after a
    // rebuild shows that the positions were read back from the module before it was dropped.
    panels[0]->m_positionX = 7;
    panels[0]->m_positionY = 9;
    box->ToggleEdit();
    EXPECT_FALSE(box->IsPanelShown());
    EXPECT_EQ(box->GetPanel()->m_module, editor) << "closing keeps the module";
    // Takes the layout over into the panel record and then lets go of the module. The editor
    // pointer and the entries of panels and inputs belong to the old module and must not be
    // followed from here on.
    box->DestroyEditor();
    EXPECT_EQ(box->GetPanel()->m_module, nullptr);
    ASSERT_EQ(box->GetPanel()->GetLayoutItems().size(), 1u);
    EXPECT_EQ(box->GetPanel()->GetLayoutItems()[0].x, 7);
    box->ToggleEdit();
    ASSERT_NE(box->GetPanel()->m_module, nullptr);
    // The vectors still hold the entries of the first call. The size of 1 checked next shows that
    // collecting replaces the contents and doesn't append to them.
    box->GetPanel()->CollectGuiItems(panels, inputs);
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels[0]->m_positionX, 7);
    EXPECT_EQ(panels[0]->m_positionY, 9);
}

TEST_F(EditorModules, AnEditorAPathRefersIntoIsKept) {
    auto* box = bench.Create<CInstAllEdit>(88);
    EXPECT_FALSE(CInstHandle(box).KeepEditorModule()) << "the root holds no property port";
    box->ToggleEdit();
    CInstCustom* editor = box->GetPanel()->m_module;
    ASSERT_NE(editor, nullptr);
    ASSERT_FALSE(editor->GetContents().m_insts.empty());
    // Asking through a handle to a component inside the editor has a side effect: it marks the
    // box's panel with m_keep. DestroyEditor then leaves the module in place, unlike in the test
    // above, so the component the handle refers to stays alive.
    EXPECT_TRUE(CInstHandle(editor->GetContents().m_insts.back()).KeepEditorModule());
    EXPECT_TRUE(box->GetPanel()->m_keep);
    box->DestroyEditor();
    EXPECT_EQ(box->GetPanel()->m_module, editor);
}

TEST_F(EditorModules, EachBoxTypeBuildsItsOwnEditor) {
    struct Case {
        short id;
        const char* editor;
    };
    // The string, float and integer boxes share one editor, and only the boolean box has its own.
    const Case cases[] = {{88, "EditControl"}, {11, "EditControl"}, {29, "EditControl"}, {406, "CheckBox"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        auto* box = bench.Create<CInstAllEdit>(c.id);
        box->ToggleEdit();
        ASSERT_NE(box->GetPanel()->m_module, nullptr);
        EXPECT_EQ(Text(box->GetPanel()->m_module->GetLabel()), c.editor);
    }
}

TEST_F(EditorModules, TheEditorReadsTheOwnerAndItsEditsComeBack) {
    auto* box = bench.Create<CInstAllEdit>(11);
    CEditBaseStateData state("2.5");
    box->SetData(&state);
    TriggerRecorder* watch = bench.Watch(box, {0});
    box->ToggleEdit();
    CInstCustom* editor = box->GetPanel()->m_module;
    ASSERT_NE(editor, nullptr);
    ASSERT_FALSE(editor->m_inputPorts.empty());
    EXPECT_EQ(Text(editor->m_inputPorts[0]->R2L_GetString(bench.NewTriggerId(), 0)), "2.5");
    // An edit: the output port's trigger reaches the owner, which reads the
    // module's output 0 (here the edit field's empty text) and fires.
    watch->arrivals.clear();
    // The id is kept in a variable because the second call below repeats it: the owner handles an
    // edit once per id, so the repeat adds no arrival.
    const uint32_t id = bench.NewTriggerId();
    editor->m_outputPorts[0]->L2R_TriggerId(id, 0);
    ASSERT_EQ(watch->arrivals.size(), 1u);
    EXPECT_EQ(watch->arrivals[0].id, id);
    editor->m_outputPorts[0]->L2R_TriggerId(id, 0);
    EXPECT_EQ(watch->arrivals.size(), 1u) << "the same edit is handled once";
}

// ---------------------------------------------------------------------------
// The edit base: size, stored width, field window.

TEST(EditBase, WidthsFromSizeAndStorage) {
    ComponentBench bench;
    auto* box = bench.Create<CInstAllEdit>(29);
    EXPECT_EQ(box->GetBoundsRect(1.0f).Width, 14.0f);
    // The field is 4 units narrower than the box but never under 1: size 3 would give -1 and is
    // held at 1, size 20 gives 16. The output pin sits at the field width plus 2, hence 3 and 18.
    box->SetSize(3.0f, 0.0f);
    EXPECT_EQ(box->GetWidth(), 1.0f);
    EXPECT_EQ(box->m_outputs[0]->m_x, 3);
    box->SetSize(20.0f, 0.0f);
    EXPECT_EQ(box->GetWidth(), 16.0f);
    EXPECT_EQ(box->m_outputs[0]->m_x, 18);
    // A version 3 record is a single integer. Stored 5 comes back as a width of 10, and the bounds
    // at zoom 2 are (10 + 4) * 2 = 28.
    auto* old = bench.LoadData<CInstAllEdit>(29, I32(5), 3);
    EXPECT_EQ(old->GetWidth(), 10.0f);
    EXPECT_EQ(old->GetBoundsRect(2.0f).Width, 28.0f);
    EXPECT_TRUE(old->IsResizable());
}

class FieldWindow : public ::testing::Test {
protected:
    FieldWindow() {
        // The backend has to be installed before the first window is created. Key state is shared
        // by the whole process, so it is cleared as well, lest a modifier held in an earlier test
        // carry over.
        SetWindowBackend(&backend);
        ResetKeyState();
        host = backend.CreateChild(0, WindowBounds{0, 0, 400, 300}, true, 0);
        window = std::make_unique<CSchematicWnd>();
        window->CreateEx(0, "schematic", CSchematicWnd::kChildVisibleStyle, 0, 0, 400, 300, host);
        window->BindEngine(&bench.Engine());
        // Boxes reach the window through the engine, so without this pointer an edit would have no
        // window to open its field in or to report to.
        bench.Engine().m_schematicWindow = window.get();
    }
    ~FieldWindow() override {
        // The order matters: the engine forgets the window before it is destroyed, and the window
        // is destroyed while its backend is still installed. The bench and its boxes go later, as
        // members, and then find neither.
        bench.Engine().m_schematicWindow = nullptr;
        window.reset();
        SetWindowBackend(nullptr);
    }
    // Valid only while the box is being edited, since GetEditWindow is null before StartEdit and
    // after the field has closed.
    NativeWindowId Field(CInstEditBase* box) { return box->GetEditWindow()->Window().Handle(); }

    // Declared first and so destroyed last, after the window and the components that use it.
    HeadlessWindowBackend backend;
    ComponentBench bench;
    NativeWindowId host = 0;
    std::unique_ptr<CSchematicWnd> window;
};

TEST_F(FieldWindow, EveryKeystrokeFiresAFreshIdAndReturnNothingMore) {
    auto* box = bench.Create<CInstAllEdit>(88);
    TriggerRecorder* watch = bench.Watch(box, {0});
    box->StartEdit();
    ASSERT_NE(box->GetEditWindow(), nullptr);
    EXPECT_TRUE(watch->arrivals.empty()) << "opening sends nothing";
    backend.Type(Field(box), "abc");
    ASSERT_EQ(watch->arrivals.size(), 3u);
    EXPECT_NE(watch->arrivals[0].id, watch->arrivals[1].id);
    EXPECT_NE(watch->arrivals[1].id, watch->arrivals[2].id);
    // Return closes the field and reports the finished edit to the window. The text already went
    // out with the third keystroke, so no fourth trigger follows.
    backend.Stroke(Field(box), kReturn);
    EXPECT_EQ(watch->arrivals.size(), 3u);
    EXPECT_EQ(box->GetEditWindow(), nullptr);
    EXPECT_EQ(Text(box->GetText()), "abc");
    EXPECT_EQ(window->FinishedEdits(), 1);
}

TEST_F(FieldWindow, EscapePutsTheTextBackAndStillReports) {
    auto* box = bench.Create<CInstAllEdit>(88);
    CEditBaseStateData state("start");
    box->SetData(&state);
    box->StartEdit();
    // Gives Escape something to undo. The edit counts as finished although the text ends up as it
    // began.
    backend.Type(Field(box), "xy");
    backend.Stroke(Field(box), kEscape);
    EXPECT_EQ(box->GetEditWindow(), nullptr);
    EXPECT_EQ(Text(box->GetText()), "start");
    EXPECT_EQ(window->FinishedEdits(), 1);
}

TEST_F(FieldWindow, OnlyTheStringBoxFieldReachesTheLastGridUnit) {
    struct Case {
        short id;
        int width;
    };
    // Field 10 units at zoom 8 from pixel 8: 1.5 in, 0.5 short, and a unit less but for 88.
    const Case cases[] = {{88, 78}, {11, 70}, {29, 70}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        auto* box = bench.Create<CInstAllEdit>(c.id);
        box->StartEdit();
        ASSERT_NE(box->GetEditWindow(), nullptr);
        // The field spans 10 * 8 = 80 pixels. Taking off 1.5 on the left and 0.5 on the right
        // leaves 78, and one grid unit of 8 less gives the 70 of the float and integer boxes.
        EXPECT_EQ(box->GetEditWindow()->Window().Bounds().width, c.width);
        // Ends this edit so that the next box starts with no other field open.
        backend.Stroke(Field(box), kReturn);
    }
}

TEST_F(FieldWindow, TheBooleanToggleIsAppliedThroughTheWindow) {
    auto* box = bench.Create<CInstAllEdit>(406);
    TriggerRecorder* watch = bench.Watch(box, {0});
    // A default event stands for a left press, so no kind is set. The box toggles on each press
    // without opening a field, yet each toggle counts as a finished edit and sends a trigger with
    // an id of its own.
    GuiMouseEvent press;
    box->OnGuiMouse(&press);
    EXPECT_EQ(Text(box->GetText()), "True");
    EXPECT_TRUE(box->GetBoolValue());
    box->OnGuiMouse(&press);
    EXPECT_EQ(Text(box->GetText()), "False");
    ASSERT_EQ(watch->arrivals.size(), 2u);
    EXPECT_NE(watch->arrivals[0].id, watch->arrivals[1].id);
    EXPECT_EQ(window->FinishedEdits(), 2);
}

TEST_F(FieldWindow, AFinishedEditIsAppliedWithoutASecondTrigger) {
    auto* box = bench.Create<CInstAllEdit>(11);
    TriggerRecorder* watch = bench.Watch(box, {0});
    box->StartEdit();
    backend.Type(Field(box), "2*2");
    // Measured and not assumed: what the partial texts send while typing is no concern here, only
    // that Return adds nothing to it. Return does evaluate the expression, so the text 2*2 turns
    // into 4.
    const size_t typed = watch->arrivals.size();
    backend.Stroke(Field(box), kReturn);
    EXPECT_EQ(box->GetFloatValue(), 4.0f);
    EXPECT_EQ(Text(box->GetText()), "4");
    EXPECT_EQ(watch->arrivals.size(), typed) << "the window applies it as an undo would, quietly";
    EXPECT_EQ(window->FinishedEdits(), 1);
}

TEST_F(FieldWindow, ClosingOrDeletingWhileEditingReportsNothing) {
    auto* box = bench.Create<CInstAllEdit>(88);
    box->StartEdit();
    backend.Type(Field(box), "a");
    // Taken while the field is open, because Field can't be called once the edit window is gone.
    const NativeWindowId field = Field(box);
    // Closes the edit without a report, where Return and Escape would each have raised the count
    // to 1.
    box->Unplug();
    EXPECT_EQ(box->GetEditWindow(), nullptr);
    EXPECT_EQ(window->FinishedEdits(), 0);
    box->Replug();
    box->StartEdit();
    ASSERT_NE(box->GetEditWindow(), nullptr);
    // The root owns its components. The box is taken off its list first, so that the teardown of
    // the bench doesn't delete it a second time.
    std::erase(bench.Root().GetContents().m_insts, box);
    delete box;
    HeadlessWindowState state;
    EXPECT_FALSE(backend.Find(field, state)) << "the field went with its box";
    EXPECT_EQ(window->FinishedEdits(), 0);
}

// ---------------------------------------------------------------------------
// The deferred redraw.

// Counts the timer passes that reach it.
class CountingBox : public CInstAllEdit {
public:
    CountingBox(CSynth* engine, CInstCustom* parent) : CInstAllEdit(11, engine, parent, 0, 0) {}
    // Passes the call on and returns the base's answer, so the count is added without changing how
    // the box redraws or leaves the timer list.
    uint8_t OnTimerCallback() override {
        ++passes;
        return CInstAllEdit::OnTimerCallback();
    }
    int passes = 0;
};

TEST(EditBaseMends, TheDeferredRedrawLeavesTheListWithItsBox) {
    ComponentBench bench;
    EngineServices& services = *bench.Engine().GetServices();
    auto* box = new CountingBox(&bench.Engine(), &bench.Root());
    bench.Root().GetContents().AddInst(box);
    // While this flag is set, a redraw request is put on the timer list and not carried out at
    // once. The flag is global, so it is set back to 0 after each use.
    MidiDeliveryFlag.store(1);
    box->RequestRedraw();
    box->RequestRedraw();
    MidiDeliveryFlag.store(0);
    EXPECT_TRUE(box->IsRedrawPending());
    services.RunTimerCallbacks();
    EXPECT_EQ(box->passes, 1) << "two requests, one entry";
    EXPECT_FALSE(box->IsRedrawPending());
    MidiDeliveryFlag.store(1);
    // Puts the box on the list once more, so that it is deleted below with an entry still waiting.
    box->RequestRedraw();
    MidiDeliveryFlag.store(0);
    EXPECT_TRUE(box->IsRedrawPending()) << "a later request appends again";
    // Deleted without being unplugged first: the pass must not reach it.
    std::erase(bench.Root().GetContents().m_insts, box);
    delete box;
    // Nothing is left to compare after the delete. An entry that stayed on the list would make
    // this pass call into a destroyed object, so getting through it is the check.
    services.RunTimerCallbacks();
}

// ---------------------------------------------------------------------------
// Values and triggers.

TEST(EditBoxValues, RetypingReadsTheTextAgainWithoutATrigger) {
    ComponentBench bench;
    auto* box = bench.Create<CInstAllEdit>(88);
    CEditBaseStateData state("12.5");
    box->SetData(&state);
    TriggerRecorder* watch = bench.Watch(box, {0});
    // Retyping works from the text and writes it anew: 12.5 becomes 12, and the fraction is lost.
    // The boolean retype below then reads the text 12, which isn't true. The primitive id follows
    // the type each time, and either pin can start the change.
    box->SetOutputType(0, Int);
    EXPECT_EQ(box->GetIntValue(), 12);
    EXPECT_EQ(Text(box->GetText()), "12");
    EXPECT_EQ(box->GetPrimitiveId(), 29);
    box->SetInputType(0, Boolean);
    EXPECT_FALSE(box->GetBoolValue());
    EXPECT_EQ(Text(box->GetText()), "False");
    EXPECT_EQ(box->GetPrimitiveId(), 406);
    EXPECT_TRUE(watch->arrivals.empty());
}

TEST(EditBoxValues, TextsBecomeValuesWithOneTriggerEach) {
    ComponentBench bench;
    struct Case {
        const char* text;
        float value;
        const char* shown;
    };
    const Case cases[] = {{"2*3", 6.0f, "6"}, {"abc", 0.0f, "0"}, {"-1.5", -1.5f, "-1.5"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto* box = bench.Create<CInstAllEdit>(11);
        // Watching starts before SetData, so the one trigger it sends is counted. The text is
        // evaluated and then replaced by the formatted value, which is why abc ends up shown as 0.
        TriggerRecorder* watch = bench.Watch(box, {0});
        CEditBaseStateData state(c.text);
        box->SetData(&state);
        EXPECT_EQ(box->GetFloatValue(), c.value);
        EXPECT_EQ(Text(box->GetText()), c.shown);
        EXPECT_EQ(watch->arrivals.size(), 1u);
    }
}

TEST(EditBoxValues, PullsReadTheInputOncePerIdAndNotForTheirOwnTrigger) {
    ComponentBench bench;
    auto* box = bench.Create<CInstAllEdit>(29);
    BenchSource* source = bench.Feed(box, 0, Int);
    source->intValue = 5;
    TriggerRecorder* watch = bench.Watch(box, {0});
    // Runs while trigger 7 is being passed on, when the box has already read 5. Setting the source
    // to 99 before pulling makes a second read for the same id show up as a wrong value.
    watch->onArrival = [&](uint32_t id, int) {
        source->intValue = 99;
        EXPECT_EQ(box->R2L_GetInt(id, 0), 5) << "a pull of the box's own trigger reads nothing";
    };
    box->L2R_TriggerId(7, 0);
    EXPECT_EQ(box->GetIntValue(), 5);
    // Also proves that the callback ran, since the expectation inside it is only reached when a
    // trigger arrives.
    ASSERT_EQ(watch->arrivals.size(), 1u);
    EXPECT_EQ(watch->arrivals[0].id, 7u);
}

TEST(EditBoxValues, TextFormsAreAnsweredFromTheText) {
    ComponentBench bench;
    auto* box = bench.Create<CInstAllEdit>(88);
    CEditBaseStateData list("1,2,3");
    box->SetData(&list);
    // The box keeps the array and hands out a pointer to it. The second pull uses another trigger
    // id and gets the same pointer, so the array hangs on the text and not on the id.
    std::vector<float>* first = box->R2L_GetFloatArray(bench.NewTriggerId(), 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(*first, (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(box->R2L_GetFloatArray(bench.NewTriggerId(), 0), first) << "the same array until the text changes";
    CEditBaseStateData red("RED");
    box->SetData(&red);
    EXPECT_EQ(*box->R2L_GetColor(bench.NewTriggerId(), 0, 0), 0xFFFF0000u);
    // The text names only a colour, here opaque red. The width of 2 at a zoom of 10 and the solid
    // line are what the box uses when the text gives neither.
    Gdiplus::Pen* pen = box->R2L_GetPen(bench.NewTriggerId(), 10.0, 0);
    ASSERT_NE(pen, nullptr);
    EXPECT_EQ(pen->GetColor(), 0xFFFF0000u);
    EXPECT_EQ(pen->GetWidth(), 2.0f);
    EXPECT_EQ(pen->GetDashStyle(), Gdiplus::DashStyleSolid);
}

TEST(EditBoxValues, MidiShowsAsTextAndGoesOnWithItsId) {
    ComponentBench bench;
    auto* box = bench.Create<CInstAllEdit>(88);
    TriggerRecorder* watch = bench.Watch(box, {0});
    CEditBaseStateData state("keep");
    box->SetData(&state);
    // Drops the trigger that SetData sent, so that only the two MIDI messages are counted.
    watch->arrivals.clear();
    box->L2R_Midi(21, MidiMessage(0x90, 1, 60, 100), 0);
    EXPECT_EQ(Text(box->GetText()), "NOTEON note=60 vel=100 ch=1");
    // A message of this kind has no text form here, so the text of the note stays. It is still
    // passed on with its own id.
    box->L2R_Midi(22, MidiMessage(0xA0, 1, 60, 10), 0);
    EXPECT_EQ(Text(box->GetText()), "NOTEON note=60 vel=100 ch=1");
    ASSERT_EQ(watch->arrivals.size(), 2u);
    EXPECT_EQ(watch->arrivals[0].id, 21u);
    EXPECT_EQ(watch->arrivals[1].id, 22u);
}

// ---------------------------------------------------------------------------
// Drags at zoom 8: h and v are the displacement in grid units.

class Drags : public ::testing::Test {
protected:
    // Hold changes key state that outlives the test, so it is cleared even when an assertion ends
    // the test early.
    ~Drags() override { ResetKeyState(); }
    // Mouse events carry no modifiers here. The box looks them up in the key state, so a test sets
    // them before it sends an event and Hold(0) releases them.
    void Hold(unsigned modifiers) {
        WindowInput input;
        input.kind = WindowInput::Kind::Move;
        input.modifiers = modifiers;
        UpdateKeyState(input);
    }
    // The text is set before a test can watch the box, so the trigger that SetData sends doesn't
    // show up in later counts.
    CInstAllEdit* Box(short id, const char* text) {
        auto* box = bench.Create<CInstAllEdit>(id);
        CEditBaseStateData state(text);
        box->SetData(&state);
        return box;
    }
    void Send(CInstAllEdit* box, int kind, float x, float y) {
        GuiMouseEvent event;
        event.kind = kind;
        event.x = x;
        event.y = y;
        box->OnGuiMouse(&event);
    }
    ComponentBench bench;
};

TEST_F(Drags, FloatStepsFollowTheMovementAndControl) {
    struct Case {
        unsigned modifiers;
        float dx;
        float dy;
        float step;
        float value;
    };
    // Moving up is negative y and raises the value by rows times step. Without Control the step is
    // the distance moved right: 2.5 + 2 * 3 = 8.5. With Control it goes by powers of ten: 8 right
    // gives 100 and 202.5, 8 left gives 0.01 and 2.52, and no sideways movement gives 1, so two
    // down makes 0.5. One row up without Control is too little to count, so the step stays 0.
    const Case cases[] = {
        {0, 3, -2, 3, 8.5f},
        {kInputControl, 8, -2, 100, 202.5f},
        {kInputControl, -8, -2, 0.01f, 2.52f},
        {0, 3, -1, 0, 2.5f},
        {kInputControl, 0, 2, 1, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy << " mods " << c.modifiers);
        CInstAllEdit* box = Box(11, "2.5");
        Hold(c.modifiers);
        // The point 10.5, 1 lies on the drag handle. The press fixes the start from which the
        // later displacement is measured.
        Send(box, Kind::kLeftDown, 10.5f, 1.0f);
        ASSERT_TRUE(box->IsDragging());
        Send(box, Kind::kMoveCaptured, 10.5f + c.dx, 1.0f + c.dy);
        EXPECT_FLOAT_EQ(box->GetDragStep(), c.step);
        EXPECT_FLOAT_EQ(box->GetFloatValue(), c.value);
        Send(box, Kind::kLeftUpCaptured, 10.5f + c.dx, 1.0f + c.dy);
        EXPECT_FALSE(box->IsDragging());
        Hold(0);
    }
}

TEST_F(Drags, IntStepsLeftOfTheStartAreOne) {
    struct Case {
        float dy;
        int32_t value;
    };
    // The pointer goes from 10.5 to 8, left of the start, where the step is 1. The two directions
    // don't mirror each other: three up gives 13, but three down gives 8. Half a row down or one
    // row up leaves 10.
    const Case cases[] = {{-3, 13}, {3, 8}, {0.5f, 10}, {-1, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dy);
        CInstAllEdit* box = Box(29, "10");
        TriggerRecorder* watch = bench.Watch(box, {0});
        Send(box, Kind::kLeftDown, 10.5f, 1.0f);
        Send(box, Kind::kMoveCaptured, 8.0f, 1.0f + c.dy);
        EXPECT_EQ(box->GetIntValue(), c.value);
        EXPECT_EQ(Text(box->GetText()), std::to_string(c.value));
        // The move sends one trigger in each case, even in those where the value stays 10.
        EXPECT_EQ(watch->arrivals.size(), 1u);
        Send(box, Kind::kLeftUpCaptured, 8.0f, 1.0f);
    }
}

TEST_F(Drags, APressBesideTheHandleDoesNotDrag) {
    CInstAllEdit* box = Box(29, "10");
    // At x 5 the press falls inside the text field and not on the handle at 10.5.
    Send(box, Kind::kLeftDown, 5.0f, 1.0f);
    EXPECT_FALSE(box->IsDragging());
}

TEST(EditBoxMends, IntValuesBeyondTheRangeGiveTheDefinedResult) {
    ComponentBench bench;
    struct Case {
        const char* text;
        int32_t value;
    };
    // The fraction is cut towards zero, so -7.9 gives -7 and not -8. A value that 32 bits can't
    // hold gives one fixed result, neither wrapped nor held at the largest integer.
    const Case cases[] = {{"99999999999", kIntegerIndefinite32}, {"-7.9", -7}, {"7.9", 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto* box = bench.Create<CInstAllEdit>(29);
        CEditBaseStateData state(c.text);
        box->SetData(&state);
        EXPECT_EQ(box->GetIntValue(), c.value);
    }
    // A drag beyond the range.
    auto* box = bench.Create<CInstAllEdit>(29);
    // The largest 32-bit integer, so any upward drag leaves the range. The move below goes 30
    // units right and 21 up with Control held.
    CEditBaseStateData top("2147483647");
    box->SetData(&top);
    WindowInput control;
    control.modifiers = kInputControl;
    UpdateKeyState(control);
    GuiMouseEvent event;
    event.x = 10.5f;
    event.y = 1.0f;
    box->OnGuiMouse(&event);
    event.kind = Kind::kMoveCaptured;
    event.x = 40.5f;
    event.y = -20.0f;
    box->OnGuiMouse(&event);
    // Without a fixture nothing else would clear the held Control key, and it would change the
    // drags of later tests.
    ResetKeyState();
    EXPECT_EQ(box->GetIntValue(), kIntegerIndefinite32);
}

}  // namespace
