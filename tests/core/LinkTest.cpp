/*
 * Exercises the links that join an output pin to an input pin: triggers and mouse events run along
 * a link from source to target, while pulls and capture requests run back from target to source.
 * The tests build small graphs in the fixture's module with Join, drive a pin or the link itself,
 * then read what the probe components recorded and what the link holds in its flags and depth
 * counters. The later tests cover the list of bend points and the binary record, which is stored
 * and loaded through in-memory archives and compared byte for byte. The record cases come from a
 * text file, where each line holds one record and the outcome expected of it.
 */
#include <fstream>
#include <map>
#include <sstream>

#include "ArchiveBytes.h"
#include "GraphFixture.h"
#include "core/GuiMouseEvent.h"
#include "platform/win/Diagnostics.h"

namespace {

using LinkTest = GraphTest;

// ---------------------------------------------------------------------------
// Re-entry guards.

// A component whose output feeds its own input and that re-sends every
// trigger it gets; records the depth of each arrival.
class TriggerLoopTest : public GraphTest {
protected:
    void Build() {
        component = &Add();
        component->AddInput(ConnectorType::Trigger);
        component->AddOutput(ConnectorType::Trigger);
        link = Join(component->Out(0), component->In(0));
        // The resend happens between the increment and the decrement, so a trigger that comes back
        // round the loop is recorded one deeper than the one that caused it. Arrivals in sequence
        // would all record 1.
        component->onTrigger = [this](uint32_t id, int) {
            ++depth;
            depths.push_back(depth);
            if (resend)
                component->Out(0).SendTrigger(id);
            --depth;
        };
    }

    ProbeInst* component = nullptr;
    CLink* link = nullptr;
    std::vector<int> depths;
    int depth = 0;
    bool resend = true;
};

// Each arrival sends once more, so the loop is a single chain: arrivals 1 to 20 are delivered and
// the next one is cut off by the link. Size and maximum are both 20, which shows that the
// deliveries were nested and not repeated side by side. The depth counter must be back at 0
// afterwards, or later triggers would start with part of the limit used up.
TEST_F(TriggerLoopTest, DefaultLimitDeliversTwentyNestedTriggers) {
    Build();
    component->Out(0).SendTrigger(1);
    ASSERT_EQ(depths.size(), 20u);
    EXPECT_EQ(*std::max_element(depths.begin(), depths.end()), 20);
    EXPECT_TRUE(link->m_flags & CLink::kTriggerOverload);
    EXPECT_TRUE(Module().HasError());
    EXPECT_EQ(link->m_triggerDepth, 0);

    // A later single trigger clears the mark and the module's error.
    resend = false;
    depths.clear();
    component->Out(0).SendTrigger(2);
    EXPECT_EQ(depths, std::vector<int>{1});
    EXPECT_FALSE(link->m_flags & CLink::kTriggerOverload);
    EXPECT_FALSE(Module().HasError());
}

// Mode 1 raises the limit for the same loop from 20 deliveries to 1009. The overload flag must
// still be set once the loop is cut.
TEST_F(TriggerLoopTest, WideLimitCutsTheLoopAfterDepth1009) {
    synth.GetServices()->SetTriggerLimitMode(1);
    Build();
    component->Out(0).SendTrigger(1);
    EXPECT_EQ(depths.size(), 1009u);
    EXPECT_TRUE(link->m_flags & CLink::kTriggerOverload);
}

// A component whose pulls of output 0 read its own input 0 again.
struct PullLoopInst : ProbeInst {
    using ProbeInst::ProbeInst;
    int entries = 0;
    std::vector<float> values{1.0f};
    // Adds one per level, so the result counts the levels that were really entered.
    int32_t R2L_GetInt(uint32_t id, int) override {
        ++entries;
        return In(0).GetInt(id) + 1;
    }
    // The nested answer is dropped and the component's own vector returned, so the outermost
    // caller gets a valid array even though the innermost pull was refused.
    std::vector<float>* R2L_GetFloatArray(uint32_t id, int) override {
        ++entries;
        In(0).GetFloatArray(id);
        return &values;
    }
};

TEST_F(LinkTest, ScalarPullLoopStopsAtTheLimit) {
    auto* component = new PullLoopInst(&Module());
    Module().GetContents().AddInst(component);
    component->AddInput(ConnectorType::Int);
    component->AddOutput(ConnectorType::Int);
    CLink* link = Join(component->Out(0), component->In(0));
    // The pull starts at the input, crosses the link and enters the component, which pulls its
    // input again. After 20 entries the link refuses and answers 0, and each returning level adds
    // 1, giving 0 + 20 = 20.
    EXPECT_EQ(component->In(0).GetInt(1), 20);
    EXPECT_EQ(component->entries, 20);
    EXPECT_TRUE(link->m_flags & CLink::kPullOverload);
    EXPECT_TRUE(Module().HasError());
    EXPECT_EQ(link->m_pullDepth, 0);
}

TEST_F(LinkTest, ArrayPullLoopIsDeliveredOneLevelDeeper) {
    auto* component = new PullLoopInst(&Module());
    Module().GetContents().AddInst(component);
    component->AddInput(ConnectorType::FloatArray);
    component->AddOutput(ConnectorType::FloatArray);
    // Unlike the scalar case, the pull starts on the link itself and the array relay lets one more
    // level through: 21 entries against 20.
    CLink* link = Join(component->Out(0), component->In(0));
    // Entry depths 0 to 20 are delivered, 21 is dropped.
    EXPECT_EQ(link->R2L_GetFloatArray(1), &component->values);
    EXPECT_EQ(component->entries, 21);
    EXPECT_TRUE(link->m_flags & CLink::kPullOverload);
    EXPECT_EQ(link->m_pullDepth, 0);

    // The bit is decided when the outermost pull ends: a pull that does not
    // loop clears it.
    component->m_inputs[0]->GetLink(0)->Detach(false);
    EXPECT_EQ(link->R2L_GetFloatArray(2), &component->values);
    EXPECT_FALSE(link->m_flags & CLink::kPullOverload);
    delete link;
}

// Detach(true) tells the target that its input changed: it gets one trigger, and the source is
// pulled once. The overload mark stays on the link while it is detached, so the module's error
// goes away with Detach and returns with Reattach without a new call of SetOverloaded.
TEST_F(LinkTest, DetachingAnOverloadedLinkClearsTheErrorAndRetriggers) {
    ProbeInst& source = Add();
    ProbeInst& target = Add();
    source.AddOutput(ConnectorType::Float);
    target.AddInput(ConnectorType::Float);
    CLink* link = Join(source.Out(0), target.In(0));
    link->SetOverloaded(true, false);
    EXPECT_TRUE(Module().HasError());
    link->Detach(true);
    EXPECT_FALSE(Module().HasError());
    EXPECT_EQ(target.triggers.size(), 1u);
    EXPECT_EQ(source.pulls, 1);
    link->Reattach();
    EXPECT_TRUE(Module().HasError());
    EXPECT_EQ(target.In(0).GetLinks(), std::vector<CLink*>{link});
}

// ---------------------------------------------------------------------------
// Mouse capture and poly end-point passes.

TEST_F(LinkTest, CapturedMouseEventsPassOnlyTheCapturingLink) {
    struct MouseTarget : ProbeInst {
        using ProbeInst::ProbeInst;
        std::vector<int> kinds;
        void L2R_Mouse(uint32_t, GuiMouseEvent* event, int) override { kinds.push_back(event->kind); }
    };
    struct Capturer : ProbeInst {
        using ProbeInst::ProbeInst;
        CLink* capturedBy = nullptr;
        // Keeps the link the request came through, which shows that the relay passes itself on and
        // not just the id.
        void R2L_CaptureMouse(uint32_t, CLink* link, int) override { capturedBy = link; }
    };
    auto* source = new Capturer(&Module());
    auto* target = new MouseTarget(&Module());
    Module().GetContents().AddInst(source);
    Module().GetContents().AddInst(target);
    source->AddOutput(ConnectorType::Mouse);
    target->AddInput(ConnectorType::Mouse);
    CLink* link = Join(source->Out(0), target->In(0));

    GuiMouseEvent event;
    const auto send = [&](int kind) {
        event.kind = kind;
        link->L2R_Mouse(1, &event);
    };
    // Nothing has captured the mouse yet, so the link drops the captured kind.
    send(GuiMouseEvent::kMoveCaptured);
    EXPECT_TRUE(target->kinds.empty());
    // The request is made at the target's input and travels back over the link to the source,
    // marking the link as capturing on its way.
    target->In(0).R2L_CaptureMouse(2);
    EXPECT_EQ(source->capturedBy, link);
    send(GuiMouseEvent::kMoveCaptured);
    send(GuiMouseEvent::kLeftUpCaptured);
    send(GuiMouseEvent::kLeftDown);
    send(GuiMouseEvent::kMoveCaptured);
    send(GuiMouseEvent::kMove);
    // Five events are sent and four arrive: captured move (4), captured left-up (2), left-down (0)
    // and plain move (3). The captured left-up is delivered and ends the capture, so the second
    // captured move is dropped, while the plain kinds pass with or without a capture.
    EXPECT_EQ(target->kinds, (std::vector<int>{4, 2, 0, 3}));
    // Captures again, because the left-up ended the first capture; the release then has a flag to
    // clear.
    target->In(0).R2L_CaptureMouse(3);
    target->In(0).R2L_ReleaseMouse(4);
    EXPECT_FALSE(link->m_flags & CLink::kMouseCapture);
}

TEST_F(LinkTest, PolyEndPointPassCrossesALinkOnce) {
    struct EndPoints : ProbeInst {
        using ProbeInst::ProbeInst;
        int asked = 0;
        void L2R_GetPolyStreamEndPoints(uint32_t, std::vector<IPolyStreamEndPoint*>&, int) override { ++asked; }
    };
    ProbeInst& source = Add();
    source.AddOutput(ConnectorType::Poly);
    auto* target = new EndPoints(&Module());
    Module().GetContents().AddInst(target);
    target->AddInput(ConnectorType::Poly);
    CLink* link = Join(source.Out(0), target->In(0));
    std::vector<IPolyStreamEndPoint*> points;
    // The id names the pass, and the link lets a pass cross only once, in whichever direction it
    // comes. The two further calls with id 5 therefore do not reach the target again, which is
    // what stops such a pass from circling in a looped graph. A new id, 6, crosses afresh.
    link->L2R_GetPolyStreamEndPoints(5, points);
    link->R2L_GetPolyStreamEndPoints(5, points);
    link->L2R_GetPolyStreamEndPoints(5, points);
    EXPECT_EQ(target->asked, 1);
    link->L2R_GetPolyStreamEndPoints(6, points);
    EXPECT_EQ(target->asked, 2);
}

// The link has a module but no pins, so each relay has to answer by itself: 0, an empty string or
// a null array. Callers of the array pull must therefore expect null. SendTrigger has nowhere to
// go, yet must leave the depth counter balanced at 0.
TEST_F(LinkTest, RelaysWithoutFarPinAnswerNeutralValues) {
    CLink link(&Module());
    EXPECT_EQ(link.R2L_GetInt(1), 0);
    EXPECT_EQ(link.R2L_GetString(1), "");
    EXPECT_EQ(link.R2L_GetFloatArray(1), nullptr);
    EXPECT_EQ(link.L2R_GetInputType(1), 0);
    EXPECT_EQ(link.GetColour(1.0f), 0x80000000u);
    EXPECT_EQ(link.GetOutputPinNumber(), 0);
    link.SendTrigger(1);
    EXPECT_EQ(link.m_triggerDepth, 0);
}

TEST_F(LinkTest, LinkWithoutModuleSaysSo) {
    // The capture has to exist before the link, since the message comes from the link's
    // constructor.
    DiagnosticsCapture capture;
    CLink link(nullptr);
    ASSERT_EQ(capture.Records().size(), 1u);
    EXPECT_EQ(capture.Records()[0].text, "CLink::CLink>pParentInstCustom==NULL");
}

TEST_F(LinkTest, PinNumbersCountInputsFirst) {
    ProbeInst& source = Add();
    ProbeInst& target = Add();
    source.AddInput(ConnectorType::Float);
    source.AddInput(ConnectorType::Float);
    source.AddOutput(ConnectorType::Float);
    source.AddOutput(ConnectorType::Float);
    target.AddInput(ConnectorType::Float);
    target.AddInput(ConnectorType::Float);
    CLink* link = Join(source.Out(1), target.In(1));
    // The source has two inputs, so its output with index 1 is pin 2 + 1 = 3. The target's number
    // is the plain index among its inputs, here 1.
    EXPECT_EQ(link->GetOutputPinNumber(), 3);
    EXPECT_EQ(link->GetInputPinIndex(), 1);
    EXPECT_EQ(link->GetSourceType(), ConnectorType::Float);
}

// ---------------------------------------------------------------------------
// Bend points.

TEST(LinkPointListTest, HoldsAtMost254Points) {
    CLinkPointList points;
    // The 255th point is ignored without an error, which leaves the points 0 to 253.
    for (int i = 0; i < 255; ++i)
        points.AddPoint(i, i + 1);
    EXPECT_EQ(points.GetPointCount(), 254);
    // Inserting into a full list must change nothing. Had it pushed the others along, the last
    // point would read 252 instead of 253.
    points.InsertPoint(0, 9, 9);
    EXPECT_EQ(points.GetPointCount(), 254);
    EXPECT_EQ(points.GetX(253), 253);
    points.RemovePoint(0);
    points.InsertPoint(0, 9, 8);
    EXPECT_EQ(points.GetPointCount(), 254);
    EXPECT_EQ(points.GetY(0), 8);
}

TEST(LinkPointListTest, EditsOnlyExistingPoints) {
    CLinkPointList points;
    // Inserting needs an existing point at the index, so even index 0 is refused while the list is
    // empty; only AddPoint can make the first point.
    points.InsertPoint(0, 1, 1);
    points.SetPoint(0, 1, 1);
    points.RemovePoint(0);
    EXPECT_EQ(points.GetPointCount(), 0);
    points.AddPoint(1, 2);
    // Coordinates are kept in 16 bits, so 70000 wraps to 70000 - 65536 = 4464. The insertion at 1
    // then moves this point to index 2.
    points.AddPoint(70000, -3);
    points.InsertPoint(1, 5, 6);
    EXPECT_EQ(points.GetX(1), 5);
    EXPECT_EQ(points.GetX(2), static_cast<short>(70000 - 65536));
    // Moves all points at once: the first point's y becomes 2 + 20 = 22 and the inserted point's x
    // 5 + 10 = 15. That point is at index 0 after the removal. Reads outside the list, negative
    // indexes included, answer 0.
    points.Offset(10, 20);
    EXPECT_EQ(points.GetY(0), 22);
    points.RemovePoint(0);
    EXPECT_EQ(points.GetX(0), 15);
    EXPECT_EQ(points.GetX(5), 0);
    EXPECT_EQ(points.GetY(-1), 0);
    points.Clear();
    EXPECT_EQ(points.GetPointCount(), 0);
}

// ---------------------------------------------------------------------------
// The link record.

TEST_F(LinkTest, SavingALinkThatDoesNotFitWritesNothing) {
    ProbeInst& source = Add();
    ProbeInst& target = Add();
    source.AddOutput(ConnectorType::Float);
    // Makes 257 inputs, so that index 256 exists, one past the highest pin index a record can
    // hold.
    for (int i = 0; i <= 256; ++i)
        target.AddInput(ConnectorType::Float);
    CLink* fits = Join(source.Out(0), target.In(255));
    CLink* tooFar = Join(source.Out(0), target.In(256));
    EXPECT_NO_THROW(StoreBytes([&](CArchive& ar) { fits->SaveBin(ar); }));
    Bytes written;
    EXPECT_THROW(written = StoreBytes([&](CArchive& ar) {
                     ar << static_cast<BYTE>(0xAB);
                     tooFar->SaveBin(ar);
                 }),
                 LinkSaveError);
    // The archive got nothing of the link.
    CMemFile file;
    {
        // The throwing call above returns no bytes to look at, so the save is repeated into a file
        // that outlives the exception. The error is caught while the archive is still open, and
        // Close flushes its buffer before the length is read. A length of 1 means that only the
        // marker byte was written, so SaveBin has to check all its values before it writes the
        // first.
        CArchive ar(&file, CArchive::store);
        ar << static_cast<BYTE>(0xAB);
        try {
            tooFar->SaveBin(ar);
        } catch (const LinkSaveError&) {
        }
        ar.Close();
    }
    EXPECT_EQ(file.GetLength(), 1u);
}

// The record also holds the link's place among the links of its pin. Joining the same two pins 257
// times gives places 0 to 256: place 255 can still be saved and 256 cannot.
TEST_F(LinkTest, SavingThe257thLinkOfAPinRaisesTheSaveError) {
    ProbeInst& source = Add();
    ProbeInst& target = Add();
    source.AddOutput(ConnectorType::Float);
    target.AddInput(ConnectorType::Float);
    std::vector<CLink*> links;
    for (int i = 0; i < 257; ++i)
        links.push_back(Join(source.Out(0), target.In(0)));
    EXPECT_NO_THROW(StoreBytes([&](CArchive& ar) { links[255]->SaveBin(ar); }));
    EXPECT_THROW(StoreBytes([&](CArchive& ar) { links[256]->SaveBin(ar); }), LinkSaveError);
}

TEST_F(LinkTest, SavedBendPointsComeBackAsTheyWere) {
    ProbeInst& source = Add();
    ProbeInst& target = Add();
    source.AddOutput(ConnectorType::Float);
    target.AddInput(ConnectorType::Float);
    CLink* link = Join(source.Out(0), target.In(0));
    for (int i = 0; i < CLinkPointList::kMaxPoints; ++i)
        link->Points().AddPoint(i, 1020 - i);
    link->m_flags |= CLink::kStraight;
    const Bytes bytes = StoreBytes([&](CArchive& ar) { link->SaveBin(ar); });
    // A full list of 254 points gives a first byte of 255, the most a byte can hold, so kMaxPoints
    // cannot be raised without changing the record.
    EXPECT_EQ(bytes[0], 255);

    // Frees the places at both pins before the copy is loaded. The places are part of the record,
    // so the copy has to take the same ones for the comparison of the saved bytes to hold.
    link->Detach(false);
    auto* loaded = new CLink(&Module());
    Module().GetContents().AddLink(loaded);
    LoadBytes(bytes, [&](CArchive& ar) { loaded->LoadBin(ar, 156); });
    ASSERT_NE(loaded->m_points, nullptr);
    EXPECT_EQ(loaded->m_points->GetPointCount(), CLinkPointList::kMaxPoints);
    // Index 253 is the last point, with y = 1020 - 253 = 767. A point lost on the way would make
    // this read 0.
    EXPECT_EQ(loaded->m_points->GetY(253), 1020 - 253);
    EXPECT_TRUE(loaded->m_flags & CLink::kStraight);
    EXPECT_EQ(loaded->m_target, &target.In(0));
    EXPECT_EQ(StoreBytes([&](CArchive& ar) { loaded->SaveBin(ar); }), bytes);
    delete link;
}

TEST_F(LinkTest, TruncatedRecordRaisesTheArchiveError) {
    CLink link(&Module());
    // The bytes stop in the middle of the record, and the archive's own end-of-file exception must
    // come through LoadBin unchanged.
    EXPECT_THROW(LoadBytes(FromHex("0105000600000002"), [&](CArchive& ar) { link.LoadBin(ar, 156); }),
                 CArchiveException);
}

// Records written by make_link_records.py from the record layout.
struct RecordLine {
    std::map<std::string, std::string> fields;
    // Throws for a missing key, where std::map's own operator would add an empty value. Optional
    // fields must therefore be asked for with Has first.
    const std::string& operator[](const std::string& key) const { return fields.at(key); }
    bool Has(const std::string& key) const { return fields.count(key) > 0; }
    int Int(const std::string& key) const { return std::stoi(fields.at(key)); }
};

// Finds the data from the environment variable or, without it, from this source's path up to
// /tests/core/. A file that cannot be opened gives an empty list and no error here, so the caller
// has to check the number of lines.
std::vector<RecordLine> ReadRecordLines() {
    const char* sourceDir = std::getenv("TESSARK_SOURCE_DIR");
    const std::string here = __FILE__;
    const std::string root = sourceDir ? sourceDir : here.substr(0, here.rfind("/tests/core/"));
    std::ifstream file(root + "/tests/data/link_records/link_records.txt");
    std::vector<RecordLine> lines;
    std::string text;
    while (std::getline(file, text)) {
        if (text.empty() || text[0] == '#')
            continue;
        RecordLine line;
        std::istringstream tokens(text);
        std::string token;
        while (tokens >> token) {
            // Splits at the first equals sign, so later ones stay in the value. Without one, find
            // gives npos and npos + 1 wraps to 0, so a bare word becomes both key and value and
            // Has still finds it. Values cannot contain spaces.
            const size_t equals = token.find('=');
            line.fields[token.substr(0, equals)] = token.substr(equals + 1);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// Writes the points as in the record file: (1,2) and (3,4) become "1,2;3,4". A missing list and an
// empty one both give "-", so the test tells them apart through the separate field "list".
std::string BendText(const CLink& link) {
    if (!link.m_points || link.m_points->GetPointCount() == 0)
        return "-";
    std::string text;
    for (int i = 0; i < link.m_points->GetPointCount(); ++i) {
        if (i > 0)
            text += ';';
        text += std::to_string(link.m_points->GetX(i)) + "," + std::to_string(link.m_points->GetY(i));
    }
    return text;
}

TEST_F(LinkTest, RecordsLoadAndSaveAsWritten) {
    const std::vector<RecordLine> lines = ReadRecordLines();
    ASSERT_GE(lines.size(), 18u);
    // The cases point into the vector of lines, which must not change while they are in use. The
    // map sorts by name, so the names are also kept in file order.
    std::map<std::string, std::vector<const RecordLine*>> cases;
    std::vector<std::string> order;
    for (const RecordLine& line : lines) {
        if (!cases.count(line["case"]))
            order.push_back(line["case"]);
        cases[line["case"]].push_back(&line);
    }
    for (const std::string& name : order) {
        SCOPED_TRACE(name);
        const std::vector<const RecordLine*>& records = cases[name];
        // Run mode, number of components and empty slot belong to the whole case and are read from
        // its first record only.
        RunMode = records[0]->Int("runmode");
        CInstCustom module(1, &synth, nullptr, 0, 0);
        const int empty = records[0]->Has("empty") ? records[0]->Int("empty") : -1;
        for (int i = 0; i < records[0]->Int("components"); ++i) {
            if (i == empty) {
                // A null entry keeps its place in the list, so the components after it keep the
                // indexes the records refer to. Without the field, empty is -1 and matches no
                // index.
                module.GetContents().m_insts.push_back(nullptr);
                continue;
            }
            auto* component = new ProbeInst(&module);
            module.GetContents().AddInst(component);
            for (int pin = 0; pin < 4; ++pin) {
                component->AddInput(ConnectorType::Float);
                component->AddOutput(ConnectorType::Float);
            }
        }
        std::vector<std::unique_ptr<CLink>> refused;
        std::vector<CLink*> kept;
        for (const RecordLine* line : records) {
            // A new capture for each record, so the messages counted are those of this record
            // alone.
            DiagnosticsCapture capture;
            auto link = std::make_unique<CLink>(&module);
            LoadBytes(FromHex((*line)["record"]), [&](CArchive& ar) { link->LoadBin(ar, line->Int("version")); });
            if (line->Has("refused")) {
                EXPECT_EQ(link->m_source, nullptr);
                EXPECT_EQ(link->m_target, nullptr);
                EXPECT_EQ(capture.Records().size(), static_cast<size_t>(line->Int("messages")));
                refused.push_back(std::move(link));
                continue;
            }
            if (line->Has("target_only")) {
                // The target was found but the source was not: the link keeps the target pin, yet
                // must not have entered itself in that pin's list.
                EXPECT_EQ(link->m_source, nullptr);
                ASSERT_NE(link->m_target, nullptr);
                EXPECT_EQ(link->m_target->GetLinkCount(), 0);
                refused.push_back(std::move(link));
                continue;
            }
            EXPECT_TRUE(capture.Records().empty());
            // The link joins the module's contents before the smart pointer lets go of it; from
            // then on the test does not delete it.
            module.GetContents().AddLink(link.get());
            kept.push_back(link.release());
        }
        // Compares only after all records of the case are loaded, when the places at the pins are
        // final. The index k moves on only for lines with "pins", so exactly the lines whose link
        // was kept may have that field, or the links after it are compared with the wrong lines.
        for (size_t i = 0, k = 0; i < records.size(); ++i) {
            const RecordLine& line = *records[i];
            if (!line.Has("pins"))
                continue;
            CLink* link = kept[k++];
            // Written as component.pin>component.pin: "0.1>2.3" is output 1 of component 0 joined
            // to input 3 of component 2.
            const std::string pins = std::to_string(link->m_source->GetOwnerIndex()) + "." +
                                     std::to_string(link->m_source->GetIndex()) + ">" +
                                     std::to_string(link->m_target->GetOwnerIndex()) + "." +
                                     std::to_string(link->m_target->GetIndex());
            EXPECT_EQ(pins, line["pins"]);
            EXPECT_EQ(link->m_source->GetLink(line.Int("sslot")), link);
            EXPECT_EQ(link->m_target->GetLink(line.Int("tslot")), link);
            EXPECT_EQ(BendText(*link), line["bends"]);
            EXPECT_EQ((link->m_flags & CLink::kStraight) != 0, line.Int("straight") == 1);
            EXPECT_EQ(link->m_points != nullptr, line.Int("list") == 1);
            // The expected bytes have their own field, since saving need not give back the bytes
            // that were loaded, for instance when the record has an older version.
            EXPECT_EQ(ToHex(StoreBytes([&](CArchive& ar) { link->SaveBin(ar); })), line["save"]);
        }
        // The links without both pins were never attached; drop their pin
        // pointers before the module goes.
        for (auto& link : refused)
            link->m_target = nullptr;
    }
}

}  // namespace

namespace {

TEST_F(LinkTest, RefusedPositionNamesTheModuleLabelAsText) {
    CInstCustom module(1, &synth, nullptr, 0, 0);
    // The percent signs would be taken as directives if the label became part of a format string.
    // The message must show them unchanged.
    module.SetLabel("Filter %d%n");
    CLink link(&module);
    DiagnosticsCapture capture;
    // The module has no components, so the position in the record matches nothing: the link stays
    // without a source and exactly one message is written.
    LoadBytes(FromHex("000000000100000000"), [&](CArchive& ar) { link.LoadBin(ar, 156); });
    const auto records = capture.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].text.find("\"Filter %d%n\""), std::string::npos) << records[0].text;
    EXPECT_EQ(link.m_source, nullptr);
}

}  // namespace
