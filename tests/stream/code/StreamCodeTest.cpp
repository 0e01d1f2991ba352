// The code component: pins from the image's declarations, offsets, typing,
// output 0's text and the failures it must survive.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/Link.h"
#include "base/Preferences.h"
#include "base/StreamLock.h"
#include "platform/win/StringTable.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/RunLoop.h"
#include "dsp/DspStackItem.h"
#include "stream/code/InstStreamCode.h"
#include "tests/stream/StreamRig.h"

namespace {

using streamtest::Rig;
using streamtest::TestStream;

// Drives the code component mostly by handing it a text through SetData and reading back its pins,
// offsets, strings and trigger counts. Each test gets a fresh rig from the fixture, but the cases
// looped over inside a test share it and usually add a component each. Output 0 is the component's
// own text output, so declared outputs count from 1 while inputs count from 0. Tests that change a
// global setting, the preference or the translate function, put it back before they end.
constexpr int kDspCodeClass = 154;
constexpr int kAssemblerCodeClass = 22;

class CodeComponent : public ::testing::Test {
protected:
    // Gives null when the id makes some other class, which is why several tests assert on the
    // result first.
    CInstStreamCode* Create(int id = kDspCodeClass) {
        return dynamic_cast<CInstStreamCode*>(m_rig.Create(id));
    }
    static void SetText(CInstStreamCode* code, const CString& text) {
        CMultiLineStateData state;
        state.text = text;
        code->SetData(&state);
    }
    // A generic stream sink to hang outputs on.
    CLink* LinkToSink(CInstStreamCode* code, int output) {
        // Each call adds a new sink with one stream input, so links made here do not compete for a
        // pin.
        TestStream* sink = m_rig.AddTest({ConnectorType::Stream}, {});
        return m_rig.Top()->LinkInsts(code, sink, output, 0);
    }
    CLink* LinkFromSource(CInstStreamCode* code, int input) {
        TestStream* source = m_rig.AddTest({}, {ConnectorType::Stream});
        return m_rig.Top()->LinkInsts(source, code, 0, input);
    }
    static std::vector<std::string> PinNames(const CInstStreamCode& code, bool inputs) {
        std::vector<std::string> names;
        if (inputs) {
            for (const auto& pin : code.m_inputs)
                names.emplace_back(pin->GetName().GetString());
        } else {
            // Starts at 1 to leave out output 0, which is there without being declared; the lists
            // then hold declared names only.
            for (std::size_t i = 1; i < code.m_outputs.size(); ++i)
                names.emplace_back(code.m_outputs[i]->GetName().GetString());
        }
        return names;
    }

    Rig m_rig;
};

using Names = std::vector<std::string>;

TEST_F(CodeComponent, PinsFollowTheDeclarationsAndSitOnTheirRows) {
    CInstStreamCode* code = Create();
    ASSERT_NE(code, nullptr);
    SetText(code, "streamin a; streamout b; streamdoubleout c;");
    ASSERT_EQ(code->GetOutputCount(), 3);
    ASSERT_EQ(code->GetInputCount(), 1);
    EXPECT_EQ(PinNames(*code, true), Names({"a"}));
    EXPECT_EQ(PinNames(*code, false), Names({"b", "c"}));
    EXPECT_EQ(code->m_inputs[0]->GetType(), ConnectorType::Stream);
    EXPECT_EQ(code->m_outputs[1]->GetType(), ConnectorType::Stream);
    EXPECT_EQ(code->m_outputs[2]->GetType(), ConnectorType::StreamDouble);
    EXPECT_EQ(code->m_outputs[0]->GetType(), ConnectorType::String);
    // Output i sits on row 2 * i + 1, so b is on row 3 and c on row 5. Column 22 is the text width
    // of 20 plus 2. Input 0 shares row 3 with output 1.
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(code->m_outputs[i]->GetIndex(), i);
        EXPECT_EQ(code->m_outputs[i]->m_x, 22);
        EXPECT_EQ(code->m_outputs[i]->m_y, 2 * i + 1);
    }
    EXPECT_EQ(code->m_inputs[0]->m_x, 0);
    EXPECT_EQ(code->m_inputs[0]->m_y, 3);
}

// Each step sets a text or acts on a link, then shows the pins.
TEST_F(CodeComponent, UpdatingPinsFromTheImage) {
    CInstStreamCode* code = Create();
    ASSERT_NE(code, nullptr);
    SetText(code, "streamin a; streamin b; streamout x; streamout y;");
    // The raw pointers are kept to show at the end that parking and reusing pins brings back the
    // same objects.
    CConnectorOut* x = code->m_outputs[1].get();
    CConnectorOut* y = code->m_outputs[2].get();
    CConnectorIn* b = code->m_inputs[1].get();
    // The links hold the last pin on each side: y is output 2 and b is input 1.
    CLink* toY = LinkToSink(code, 2);
    CLink* intoB = LinkFromSource(code, 1);
    ASSERT_NE(toY, nullptr);
    ASSERT_NE(intoB, nullptr);

    struct Step {
        const char* what;
        std::function<void()> act;
        Names inputs;
        Names outputs;
        std::size_t spareInputs;
        std::size_t spareOutputs;
    };
    // The steps run in order and each starts from the pins the one before left. Shrinking to one
    // output parks c and z, giving one spare each, while the links hold b and y in place and a
    // stays because it is in front of b. Once both links are off and the text is empty, all three
    // pins on each side are spare. Reattaching b takes two inputs back, and the last text takes
    // two outputs back, which leaves one spare each.
    const Step steps[] = {
        {"growing", [&] { SetText(code, "streamin a; streamin b; streamin c; streamout x; streamout y; streamout z;"); }, {"a", "b", "c"}, {"x", "y", "z"}, 0, 0},
        {"shrinking stops behind the linked last pins", [&] { SetText(code, "streamout x;"); }, {"a", "b"}, {"x", "y"}, 1, 1},
        {"a declaration renames in place", [&] { SetText(code, "streamin p; streamout q;"); }, {"p", "b"}, {"q", "y"}, 1, 1},
        {"unlinking the last output parks it", [&] { toY->Detach(true); }, {"p", "b"}, {"q"}, 1, 2},
        {"unlinking the last input parks both", [&] { SetText(code, ""); intoB->Detach(true); }, {}, {}, 3, 3},
        {"a link back onto a spare re-adds it with the pins in front", [&] { intoB->Reattach(); }, {"p", "b"}, {}, 1, 3},
        {"spares are reused", [&] { SetText(code, "streamin a; streamin b; streamout x; streamout y;"); }, {"a", "b"}, {"x", "y"}, 1, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(PinNames(*code, true), step.inputs);
        EXPECT_EQ(PinNames(*code, false), step.outputs);
        EXPECT_EQ(code->GetSpareInputCount(), step.spareInputs);
        EXPECT_EQ(code->GetSpareOutputCount(), step.spareOutputs);
        // Indices must stay equal to positions after every step, also when pins come back from the
        // spares.
        for (int i = 0; i < code->GetInputCount(); ++i)
            EXPECT_EQ(code->m_inputs[i]->GetIndex(), i);
    }
    EXPECT_EQ(code->m_outputs[1].get(), x);
    EXPECT_EQ(code->m_outputs[2].get(), y);
    EXPECT_EQ(code->m_inputs[1].get(), b);
    // The link on b was detached and reattached on the way, and still counts once.
    EXPECT_EQ(b->GetLinkCount(), 1);
    EXPECT_EQ(b->GetType(), ConnectorType::Stream);
    // This link was detached in an earlier step and not reattached, so the test destroys it
    // itself.
    toY->Destroy();
}

TEST_F(CodeComponent, ARelinkedSpareBeforeAnyDeclarationIsATemplatePin) {
    CInstStreamCode* code = Create();
    SetText(code, "streamin a; streamin b;");
    CLink* intoB = LinkFromSource(code, 1);
    // The empty text alone does not remove the inputs, as the link still holds b at index 1 with a
    // in front of it; the detach below parks both.
    SetText(code, "");
    intoB->Detach(true);
    ASSERT_EQ(code->GetInputCount(), 0);
    intoB->Reattach();
    ASSERT_EQ(code->GetInputCount(), 2);
    // Both pins were streams under the first text. Brought back while the text declares nothing,
    // they have no declared type to take.
    EXPECT_EQ(code->m_inputs[0]->GetType(), ConnectorType::Template);
    EXPECT_EQ(code->m_inputs[1]->GetType(), ConnectorType::Template);
}

TEST_F(CodeComponent, OutputSlotsAreSixteenOrThirtyTwoBytesApart) {
    CInstStreamCode* code = Create();
    SetText(code, "streamout a; streamdoubleout b; streamboolout c; streamout d;");
    int cursor = 12528;
    code->R2L_AllocateOffsets(code->NewTriggerId(), cursor, 1);
    // Slot sizes show in the differences: a takes 12528..12543, the double b takes 32 bytes from
    // 12544, c starts at 12576 and d at 12592.
    const int32_t want[] = {12528, 12544, 12576, 12592};
    for (int pin = 1; pin <= 4; ++pin)
        EXPECT_EQ(code->R2L_GetOffset(0, pin), want[pin - 1]) << "output " << pin;
    // The text output has no slot, and index 5 is past the last pin; both give 0.
    EXPECT_EQ(code->R2L_GetOffset(0, 0), 0);
    EXPECT_EQ(code->R2L_GetOffset(0, 5), 0);
    // The cursor must have moved past d's slot, which ends at 12592 + 16 = 12608.
    EXPECT_GE(cursor, 12608);
}

TEST_F(CodeComponent, WithoutAnImageItOnlyRelaysTheLayout) {
    auto code = std::unique_ptr<CInst>(CreateInstById(kDspCodeClass, nullptr, nullptr, 0, 0));
    auto* withoutEngine = dynamic_cast<CInstStreamCode*>(code.get());
    ASSERT_NE(withoutEngine, nullptr);
    SetText(withoutEngine, "streamin a; streamout b;");
    EXPECT_EQ(withoutEngine->GetImage(), nullptr);
    // Without an image the declarations make no pins, so only the text output remains.
    EXPECT_EQ(withoutEngine->GetOutputCount(), 1);
    int cursor = 12528;
    withoutEngine->R2L_AllocateOffsets(7, cursor, 1);
    // An unchanged cursor shows that no room was taken for output b.
    EXPECT_EQ(cursor, 12528);
    EXPECT_EQ(withoutEngine->R2L_GetOffset(7, 1), 0);
    EXPECT_EQ(withoutEngine->R2L_GetString(7, 0), "");
}

TEST_F(CodeComponent, SetSizeKeepsOneUnitOfWidthAndTwoUnitsPerPinRow) {
    CInstStreamCode* code = Create();
    SetText(code, "streamin a; streamout b; streamout c;");
    struct Case {
        float width, height, textWidth, textHeight;
    };
    // Three outputs and one input: rows = 2 * max(3, 1 + 1) = 6.
    const Case cases[] = {{3, 1, 1, 6}, {4.5f, 7, 1, 6}, {30, 40, 26, 38}, {5, 8, 1, 6}, {24, 20, 20, 18}};
    // Text width is the width less 4 but at least 1, and text height is the height less 2 but at
    // least the 6 units of the pin rows. So 4.5 x 7 would give 0.5 x 5 and is raised to 1 x 6,
    // while 30 x 40 gives 26 x 38.
    for (const Case& c : cases) {
        code->SetSize(c.width, c.height);
        EXPECT_EQ(code->GetTextWidth(), c.textWidth) << c.width;
        EXPECT_EQ(code->GetTextHeight(), c.textHeight) << c.height;
        for (int i = 0; i < code->GetOutputCount(); ++i) {
            EXPECT_EQ(code->m_outputs[i]->GetIndex(), i);
            EXPECT_EQ(code->m_outputs[i]->m_x, static_cast<int>(c.textWidth) + 2);
        }
    }
    // Pin columns are shorts: a huge width pins them to the far column instead of wrapping.
    code->SetSize(1e30f, 40);
    // The fourth output is added after the resize, so a newly placed pin is checked along with the
    // moved ones. Column 32002 still fits a short, whose maximum is 32767.
    SetText(code, "streamin a; streamout b; streamout c; streamout d;");
    for (int i = 0; i < code->GetOutputCount(); ++i)
        EXPECT_EQ(code->m_outputs[i]->m_x, 32002) << i;
}

TEST_F(CodeComponent, AStreamOutputIntoTheHostOutputTurnsMonoAndBackToGenericWhenUnlinked) {
    struct Case {
        const char* text;
        int generic;
        int mono;
    };
    const Case cases[] = {
        {"streamin x; streamout y; y = x;", ConnectorType::Stream, ConnectorType::Mono},
        {"streamdoublein x; streamdoubleout y; y = x;", ConnectorType::StreamDouble, ConnectorType::MonoDouble},
    };
    // One host output serves both cases, which is why each case destroys its link before the next
    // one connects.
    m_rig.m_engine.AddHostAudioOutput(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CInstStreamCode* code = Create();
        SetText(code, c.text);
        CLink* link = m_rig.Top()->LinkInsts(code, m_rig.HostOutput(), 1, 0);
        ASSERT_NE(link, nullptr);
        // Both ends are told of the link before the types are read. The mono type reaches the
        // code's input x as well, although only y is linked.
        code->m_outputs[1]->NotifyLinksChanged();
        m_rig.HostOutput()->m_inputs[0]->NotifyLinksChanged();
        EXPECT_EQ(code->m_outputs[1]->GetType(), c.mono);
        EXPECT_EQ(code->m_inputs[0]->GetType(), c.mono);
        link->Detach(true);
        EXPECT_EQ(code->m_outputs[1]->GetType(), c.generic);
        EXPECT_EQ(code->m_inputs[0]->GetType(), c.generic);
        // The component's own stream type returns to Stream in both cases, even where the pins go
        // back to StreamDouble.
        EXPECT_EQ(code->GetStreamType(), ConnectorType::Stream);
        link->Destroy();
    }
}

TEST_F(CodeComponent, OutputZeroShowsTheAssemblerTextOrTheImageDump) {
    struct Case {
        int id;
        const char* text;
        uint64_t triggers;
    };
    const Case cases[] = {
        {kDspCodeClass, "streamin x; streamout y; y = x*2;", 2},
        {kAssemblerCodeClass, "streamin a; streamout b; movaps xmm0,a; movaps b,xmm0;", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        CInstStreamCode* code = Create(c.id);
        EXPECT_EQ(code->R2L_GetString(1, 0), "") << "no image yet";
        // Triggers are counted from here, so any raised while the component was created do not
        // matter.
        const uint64_t before = code->m_outputs[0]->GetTriggerCount();
        SetText(code, c.text);
        EXPECT_EQ(code->m_outputs[0]->GetTriggerCount() - before, c.triggers);
        ASSERT_NE(code->GetImage(), nullptr);
        const CString shown = code->R2L_GetString(1, 0);
        // For DSP code the output shows the assembler made from the text. For assembler code that
        // text is just what was typed, so the output shows the image's dump instead.
        if (c.id == kDspCodeClass) {
            EXPECT_EQ(shown, code->GetAsmText());
            EXPECT_NE(shown.Find("streamin"), -1);
        } else {
            EXPECT_EQ(code->GetAsmText(), c.text);
            EXPECT_EQ(shown, code->GetImage()->DumpText());
        }
    }
}

TEST_F(CodeComponent, TitlesComeFromTheModesStrings) {
    CInstStreamCode* dsp = Create(kDspCodeClass);
    CInstStreamCode* assembler = Create(kAssemblerCodeClass);
    EXPECT_EQ(dsp->GetCodeMode(), 1);
    EXPECT_EQ(assembler->GetCodeMode(), 0);
    // The string ids follow the mode: titles are 20881 + mode and help texts 20883 + mode, so mode
    // 1 uses 20882 and 20884.
    EXPECT_EQ(dsp->GetTitle(), LoadResourceString(20882));
    EXPECT_EQ(assembler->GetTitle(), LoadResourceString(20881));
    EXPECT_EQ(dsp->GetHelpText(), LoadResourceString(20884));
    EXPECT_EQ(assembler->GetHelpText(), LoadResourceString(20883));
    // The font is two units high, scaled by the zoom of the module that holds the component.
    EXPECT_EQ(dsp->GetFontHeight(), 2.0f * m_rig.Top()->m_zoom);
}

// Numbers the names so that no two declarations clash: "streamin" with a count of 2 gives
// "streamin p0;streamin p1;".
CString ManyPins(const char* keyword, int count) {
    CString text;
    for (int i = 0; i < count; ++i)
        text += CString(keyword) + CString(" p") + CString(std::to_string(i)) + CString(";");
    return text;
}

// Matches part of a record's text, so the tests do not depend on the full wording of a message.
bool HasRecord(const DiagnosticsCapture& capture, const char* part) {
    for (const DiagnosticsRecord& record : capture.Records()) {
        if (record.text.find(part) != std::string::npos)
            return true;
    }
    return false;
}

// Pin counts are stored in one byte each.
TEST_F(CodeComponent, MoreThan255DeclaredPinsFailTheCompileAndKeepThePins) {
    struct Case {
        const char* keyword;
        int count;
        bool fails;
    };
    // 255 is the largest count a byte holds; 256 would wrap to 0, so it has to be refused for
    // inputs and outputs alike.
    const Case cases[] = {{"streamin", 255, false}, {"streamin", 256, true}, {"streamout", 256, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keyword) + " " + std::to_string(c.count));
        CInstStreamCode* code = Create(kAssemblerCodeClass);
        SetText(code, "streamin a; streamout b;");
        ASSERT_FALSE(code->HasError());
        // Made after the good text and anew for each case, so a record found in it belongs to the
        // compile under test.
        DiagnosticsCapture capture;
        SetText(code, ManyPins(c.keyword, c.count));
        EXPECT_EQ(code->HasError(), c.fails);
        EXPECT_EQ(HasRecord(capture, "more than 255"), c.fails);
        if (c.fails) {
            // The component and its image part ways here: the component keeps the pins of the last
            // good text, while the present image carries the error and lists no pins.
            EXPECT_EQ(PinNames(*code, true), Names({"a"}));
            EXPECT_EQ(PinNames(*code, false), Names({"b"}));
            ASSERT_NE(code->GetImage(), nullptr);
            EXPECT_TRUE(code->GetImage()->HasError());
            EXPECT_TRUE(code->GetImage()->GetInputs().empty());
            EXPECT_TRUE(code->GetImage()->GetOutputs().empty());
        } else {
            EXPECT_EQ(code->GetInputCount(), c.count);
        }
        SetText(code, "streamin a; streamout b;");
        EXPECT_FALSE(code->HasError()) << "a good text clears the flag";
    }
}

// Has the signature of the translate function but throws whatever the text, to reach the error
// path without an expression that is really too complex.
std::string ThrowingTranslation(std::string_view) {
    throw DspTranslateError("Expression too complex");
}

TEST_F(CodeComponent, AnInternalTranslatorErrorKeepsTheLastTextAndImage) {
    CInstStreamCode* code = Create();
    SetText(code, "streamin x; streamout y; y = x;");
    const CString asmText = code->GetAsmText();
    // Held as an address: the check further down is that the image object was not replaced, not
    // merely that its contents are equal.
    const CAsmMem* image = code->GetImage();
    ASSERT_NE(image, nullptr);
    DiagnosticsCapture capture;
    // The function is static and so shared by all code components; the previous one is kept to be
    // put back.
    const auto previous = CInstStreamCode::SetDspTranslateFunction(&ThrowingTranslation);
    // The failure is tried on both routes, at once through SetData and later through
    // OnTextChanged. The second runs from the task queue, so the throwing function must stay set
    // until the queue has been run.
    EXPECT_NO_THROW(SetText(code, "streamin x; streamout y; streamout z; y = x;"));
    code->OnTextChanged();
    // On the GUI thread the compile waits for the keys queued.
    GuiRunLoop().RunPendingTasks();
    CInstStreamCode::SetDspTranslateFunction(previous);
    EXPECT_EQ(code->GetAsmText(), asmText);
    EXPECT_EQ(code->GetImage(), image);
    // The refused text also declares z, which would make three outputs; two are the text output
    // and y.
    EXPECT_EQ(code->GetOutputCount(), 2);
    EXPECT_TRUE(code->HasError());
    EXPECT_TRUE(HasRecord(capture, "Expression too complex"));
}

TEST_F(CodeComponent, StreamInputsAreNotBoundButValueInputsAre) {
    CInstStreamCode* code = Create(kAssemblerCodeClass);
    SetText(code, "streamin s; floatarrayin f[4]; streamout y;");
    ASSERT_EQ(code->GetInputCount(), 2);
    EXPECT_EQ(code->m_inputs[1]->GetType(), ConnectorType::FloatArray);
    // A stream variable has no connector bound to it, whereas the array variable points at the
    // very pin that feeds it.
    EXPECT_EQ(code->GetImage()->FindVar("s")->GetConnector(), nullptr);
    EXPECT_EQ(code->GetImage()->FindVar("f")->GetConnector(), code->m_inputs[1].get());
    // The name query covers stream inputs only: f is an input pin as well but answers false.
    EXPECT_TRUE(code->IsInputPinName("s"));
    EXPECT_FALSE(code->IsInputPinName("f"));
    EXPECT_TRUE(code->IsOutputPinName("y"));
    EXPECT_FALSE(code->IsOutputPinName("s"));
    EXPECT_TRUE(code->IsOutputStream(1));
    // Index 0 is the text output, a string, and index 2 is past the last output; neither counts as
    // a stream.
    EXPECT_FALSE(code->IsOutputStream(0));
    EXPECT_FALSE(code->IsOutputStream(2));
}

TEST_F(CodeComponent, TypingRecompilesOnlyWithCompileAsYouType) {
    // The preference is global, so its value is kept and written back after the loop.
    const bool saved = GetPreferences().m_compileAsYouType;
    for (const bool compileAsYouType : {false, true}) {
        SCOPED_TRACE(compileAsYouType);
        GetPreferences().m_compileAsYouType = compileAsYouType;
        CInstStreamCode* code = Create();
        SetText(code, "streamin x; streamout y; y = x;");
        const CString before = code->GetAsmText();
        const uint64_t triggers = code->m_outputs[0]->GetTriggerCount();
        // The text goes into the editor and not through SetData, as typing would; OnTextChanged
        // then moves it into the state at once and leaves the compile to the queue.
        code->GetInPlaceEditor().SetText("streamin x; streamout y; streamout z; y = x; z = x;");
        code->OnTextChanged();
        EXPECT_EQ(code->GetState().text, "streamin x; streamout y; streamout z; y = x; z = x;");
        GuiRunLoop().RunPendingTasks();
        // The assembler text changes and output 0 triggers twice whatever the preference. The pins
        // tell the two cases apart: z appears as the third output only when compiling as you type
        // is on.
        EXPECT_NE(code->GetAsmText(), before);
        EXPECT_EQ(code->m_outputs[0]->GetTriggerCount() - triggers, 2u);
        EXPECT_EQ(code->GetOutputCount(), compileAsYouType ? 3 : 2);
    }
    GetPreferences().m_compileAsYouType = saved;
}

TEST_F(CodeComponent, EndingAnEditHandsThePresentStateToThePreview) {
    CInstStreamCode* code = Create();
    SetText(code, "streamin x; streamout y; y = x;");
    // A copy of the state, so it can be compared with the component's state after the edit ends.
    CMultiLineStateData start = code->GetState();
    CMultiLineStateData present;
    present.text = "streamout y; y = 1;";
    present.topLine = 1;
    code->OnEditEnded(start, present);
    CMultiLineStateData shown;
    // The preview is read back through SaveState, which shows the new text there while the
    // component's own state still holds the old one.
    code->GetPreviewEditor().SaveState(shown);
    EXPECT_EQ(shown.text, present.text);
    EXPECT_EQ(code->GetState().text, start.text) << "the change action applies it";
}

TEST_F(CodeComponent, ALoadingEngineQueuesItAndInitCompilesAndShowsTheText) {
    // The flag is up only while the component is created, which is enough to have it queued for a
    // later init.
    m_rig.m_engine.m_collectInitList = 1;
    CInstStreamCode* code = Create();
    m_rig.m_engine.m_collectInitList = 0;
    ASSERT_EQ(m_rig.m_engine.m_initAfterLoad.size(), 1u);
    EXPECT_EQ(m_rig.m_engine.m_initAfterLoad[0], code);
    // The test calls OnInit itself below, so the queue is emptied by hand.
    m_rig.m_engine.m_initAfterLoad.clear();

    SetText(code, "streamin x; streamout y; y = x;");
    // Counted after the text is set, so the one trigger expected below comes from OnInit alone.
    const uint64_t triggers = code->m_outputs[0]->GetTriggerCount();
    code->OnInit();
    EXPECT_EQ(code->GetOutputCount(), 2);
    EXPECT_EQ(code->m_outputs[0]->GetTriggerCount() - triggers, 1u);
}

}  // namespace
