// The array builder and splitter: one free pin at the end of the variable
// side (growth, pooling, pins linked again), the element type from the links
// or the user, pulls and triggers, and the retired builder ids.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "components/generic/InstAllArrayBuilder.h"
#include "core/Link.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/components/generic/RoutingDoubles.h"

namespace {

namespace CT = ConnectorType;
using routing::DownstreamDouble;
using routing::Log;

// The tests put an array builder or an array splitter on a bench, link sources or listeners to it,
// and check its pins and what it answers. Linking comes first, since a link to the free pin adds
// the next free pin and can decide the element type. Values are then pulled from the outputs back
// to the sources, while triggers run the other way, from the inputs to the listeners. Pin counts
// in the checks therefore include one free pin beyond the linked ones, as long as the pin limit is
// not reached.
constexpr int kBuilder = 1059;
constexpr int kSplitter = 1063;

std::vector<int> InputTypes(CInst* component) {
    std::vector<int> types;
    for (const auto& input : component->m_inputs)
        types.push_back(input->GetType());
    return types;
}

std::vector<int> OutputTypes(CInst* component) {
    std::vector<int> types;
    for (const auto& output : component->m_outputs)
        types.push_back(output->GetType());
    return types;
}

class ArrayPins : public ::testing::Test {
protected:
    CInstAllArrayBuilder* Builder() { return bench.Create<CInstAllArrayBuilder>(kBuilder); }
    CInstAllArraySplit* Splitter() { return bench.Create<CInstAllArraySplit>(kSplitter); }
    // A source of `type` linked, as the editor links, to builder input k.
    BenchSource* Into(CInst* builder, int k, int type) {
        // Callers link k in ascending order, each time to the pin that is free at that moment. The
        // source is returned so that its value can be set after linking, which works because
        // values are read only when pulled.
        BenchSource* source = bench.AddSource(type);
        bench.Link(source, 0, builder, k);
        return source;
    }

    ComponentBench bench;
};

// ---------------------------------------------------------------------------
// The builder.

TEST_F(ArrayPins, ABuilderGrowsAFreePinAndTakesItsTypeFromTheLinks) {
    CInstAllArrayBuilder* builder = Builder();
    EXPECT_EQ(builder->GetInputCount(), 1);
    // With nothing linked the answer is an empty array, not null. The assertion protects the
    // dereference on the next line.
    ASSERT_NE(builder->R2L_GetFloatArray(bench.NewTriggerId(), 0), nullptr);
    EXPECT_TRUE(builder->R2L_GetFloatArray(bench.NewTriggerId(), 0)->empty());

    Into(builder, 0, CT::Float)->floatValue = 1.5f;
    EXPECT_EQ(builder->GetElementType(), CT::Float);
    EXPECT_EQ(OutputTypes(builder), std::vector<int>{CT::FloatArray});
    EXPECT_EQ(InputTypes(builder), (std::vector<int>{CT::Float, CT::Float}));
    EXPECT_EQ(builder->m_inputs[1]->m_x, 0);
    // Pin 1 sits at y 5 and a later test finds pin 5 at y 13, so both fit y = 3 + 2 * index.
    EXPECT_EQ(builder->m_inputs[1]->m_y, 5);

    Into(builder, 1, CT::Float)->floatValue = 2.0f;
    Into(builder, 2, CT::Float)->floatValue = 3.25f;
    EXPECT_EQ(builder->GetInputCount(), 4);
    // Four inputs give three elements: the free pin at the end adds nothing to the array.
    EXPECT_EQ(*builder->R2L_GetFloatArray(bench.NewTriggerId(), 0), (std::vector<float>{1.5f, 2.0f, 3.25f}));
    // A pull of another array type converts each element instead of answering null. The fraction
    // is dropped, so 1.5 becomes 1 and 3.25 becomes 3.
    EXPECT_EQ(*builder->R2L_GetIntArray(bench.NewTriggerId(), 0), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(builder->R2L_GetStringArray(bench.NewTriggerId(), 0)->size(), 3u);
}

TEST_F(ArrayPins, UnlinkedPinsAtTheEndArePooledAndComeBackWithTheirLinks) {
    CInstAllArrayBuilder* builder = Builder();
    std::vector<CLink*> links;
    for (int k = 0; k < 3; ++k) {
        Into(builder, k, CT::Int);
        links.push_back(builder->m_inputs[k]->GetLink(0));
    }
    ASSERT_EQ(builder->GetInputCount(), 4);
    // Raw pointers are kept to prove identity: the pool must give back these same pin objects, not
    // fresh pins that merely look alike.
    CConnectorIn* third = builder->m_inputs[2].get();
    CConnectorIn* free = builder->m_inputs[3].get();

    // Unlinking input 0 changes nothing: later pins are linked.
    links[0]->Detach(true);
    EXPECT_EQ(builder->GetInputCount(), 4);
    links[0]->Reattach();
    builder->OnInputLinksChanged(0);

    // Unlinking the last linked input pools the old free pin.
    links[2]->Detach(true);
    // Inputs 0 and 1 are still linked, so input 2 becomes the free pin and the former free pin 3
    // goes to the pool: 2 + 1 = 3.
    ASSERT_EQ(builder->GetInputCount(), 3);
    EXPECT_EQ(builder->m_inputs[2].get(), third);
    ASSERT_EQ(builder->GetPool().size(), 1u);
    EXPECT_EQ(builder->GetPool()[0].get(), free);

    links[1]->Detach(true);
    // Only input 0 is linked now, which leaves 1 + 1 = 2 pins. The pool grows at its back, so it
    // holds old pin 3 first and old pin 2 second.
    ASSERT_EQ(builder->GetInputCount(), 2);
    ASSERT_EQ(builder->GetPool().size(), 2u);
    EXPECT_EQ(builder->GetPool()[1].get(), third);

    // Undoing the unlink of input 2 brings back it and the pin that followed it.
    links[2]->Reattach();
    links[1]->Reattach();
    // Both links are back before this notice. Input 2 is again the last linked one, so the list
    // needs 3 + 1 = 4 pins, and the pins must return in the reverse of the order in which they
    // were pooled.
    builder->OnInputLinksChanged(2);
    ASSERT_EQ(builder->GetInputCount(), 4);
    EXPECT_EQ(builder->m_inputs[2].get(), third);
    EXPECT_EQ(builder->m_inputs[3].get(), free);
    EXPECT_EQ(free->GetIndex(), 3);
    EXPECT_TRUE(builder->GetPool().empty());
}

TEST_F(ArrayPins, ConflictingSourcesKeepTheEarlierType) {
    CInstAllArrayBuilder* builder = Builder();
    Into(builder, 0, CT::Float);
    Into(builder, 1, CT::Int);
    // The Int source on input 1 loses to the Float source on input 0. All pins show Float, the one
    // linked to the Int source included.
    EXPECT_EQ(builder->GetElementType(), CT::Float);
    EXPECT_EQ(InputTypes(builder), (std::vector<int>{CT::Float, CT::Float, CT::Float}));
    EXPECT_EQ(OutputTypes(builder), std::vector<int>{CT::FloatArray});
}

TEST_F(ArrayPins, TheUserFixesAndFreesTheElementType) {
    CInstAllArrayBuilder* builder = Builder();
    Into(builder, 0, CT::Float);
    struct Step {
        const char* what;
        bool output;
        int pin;
        int type;
        int elementType;
        bool fixed;
    };
    // The steps run on one builder, so each starts from the state the previous one left. The four
    // refused steps must keep Int and the fixed state set by the first. Template at the end frees
    // the type, which falls back to Float from the link on input 0.
    const Step steps[] = {
        {"output to IntArray", true, 0, CT::IntArray, CT::Int, true},
        {"output to a type of no choice", true, 0, CT::Mono, CT::Int, true},
        {"output pin 1", true, 1, CT::StringArray, CT::Int, true},
        {"input past the pins", false, 5, CT::String, CT::Int, true},
        {"input to a type of no choice", false, 0, CT::FloatArray, CT::Int, true},
        {"input to String", false, 1, CT::String, CT::String, true},
        {"input to Template", false, 0, CT::Template, CT::Float, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.output)
            builder->SetOutputType(step.pin, step.type);
        else
            builder->SetInputType(step.pin, step.type);
        EXPECT_EQ(builder->GetElementType(), step.elementType);
        EXPECT_EQ(builder->IsFixed(), step.fixed);
        // The output type has to follow every change, whichever side the change was made on.
        EXPECT_EQ(builder->m_outputs[0]->GetType(), ArrayTypeOfElement(step.elementType));
    }
    EXPECT_EQ(builder->GetInputTypeChoices(0), (std::vector<int32_t>{CT::Float, CT::Int, CT::String, CT::Template}));
    EXPECT_EQ(builder->GetOutputTypeChoices(0),
              (std::vector<int32_t>{CT::FloatArray, CT::IntArray, CT::StringArray, CT::Template}));
    // Only input 0 is linked here, yet a higher index is also reported as settable.
    EXPECT_TRUE(builder->IsInputTypeSettable(3));
    EXPECT_TRUE(builder->IsOutputTypeSettable(0));
}

TEST_F(ArrayPins, RetiredIdsMakeAFixedGenericBuilder) {
    struct Case {
        int id;
        int elementType;
    };
    const Case cases[] = {{1007, CT::String}, {1008, CT::Int}, {1009, CT::Float}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        auto* builder = bench.Create<CInstAllArrayBuilder>(c.id);
        ASSERT_NE(builder, nullptr);
        // The component reports the generic id, not the retired id it was created from. What
        // remains of the old id is its element type, held as fixed.
        EXPECT_EQ(builder->GetPrimitiveId(), kBuilder);
        EXPECT_TRUE(builder->IsFixed());
        EXPECT_EQ(builder->GetElementType(), c.elementType);
        EXPECT_EQ(builder->m_outputs[0]->GetType(), ArrayTypeOfElement(c.elementType));
    }
}

TEST_F(ArrayPins, PinsAskedForByIndexGrowTheList) {
    CInstAllArrayBuilder* builder = Builder();
    EXPECT_EQ(builder->GetInputConnector(-1), nullptr);
    CConnectorIn* fifth = builder->GetInputConnector(4);
    ASSERT_NE(fifth, nullptr);
    EXPECT_EQ(fifth->GetIndex(), 4);
    // Asking for index 4 creates the pins up to it and a free pin behind it: 5 + 1 = 6.
    EXPECT_EQ(builder->GetInputCount(), 6);
    EXPECT_EQ(builder->m_inputs[5]->m_y, 13);
    ASSERT_NE(builder->GetInputConnector(255), nullptr);
    // Index 255 is the last one allowed. The list stops at 256 pins, so no free pin follows, and
    // index 256 gets null.
    EXPECT_EQ(builder->GetInputCount(), 256);
    EXPECT_EQ(builder->GetInputConnector(256), nullptr);
}

TEST_F(ArrayPins, ABuilderPassesEachTriggerIdOnce) {
    CInstAllArrayBuilder* builder = Builder();
    TriggerRecorder* out = bench.Watch(builder, {0});
    // Ids are compared across the whole component, not per input: 70 passes from input 0, is
    // dropped from input 1, and 71 passes as a new id.
    builder->L2R_TriggerId(70, 0);
    builder->L2R_TriggerId(70, 1);
    builder->L2R_TriggerId(71, 0);
    EXPECT_EQ(out->Ids(), (std::vector<uint32_t>{70, 71}));
}

// ---------------------------------------------------------------------------
// The splitter.

TEST_F(ArrayPins, ASplitterHandsOutElementsAndPassesTriggersToItsLinkedOutputs) {
    CInstAllArraySplit* splitter = Splitter();
    BenchSource* source = bench.AddSource(CT::IntArray);
    bench.Link(source, 0, splitter, 0);
    EXPECT_EQ(splitter->GetElementType(), CT::Int);
    source->intArray = std::vector<int32_t>{4, 5};
    Log log;
    // Each pass links the output that the pass before added as the free one, so three links end
    // with four outputs.
    for (int k = 0; k < 3; ++k)
        bench.Link(splitter, k, new DownstreamDouble(&bench.Root(), CT::Int, log, "out" + std::to_string(k)), 0);
    ASSERT_EQ(splitter->GetOutputCount(), 4);
    EXPECT_EQ(OutputTypes(splitter), (std::vector<int>{CT::Int, CT::Int, CT::Int, CT::Int}));
    EXPECT_EQ(splitter->m_outputs[3]->m_x, 6);
    const uint32_t id = bench.NewTriggerId();
    // The array is {4, 5}: outputs 0 and 1 hand out its elements, and output 2, past its end,
    // answers 0.
    EXPECT_EQ(splitter->R2L_GetInt(id, 0), 4);
    EXPECT_EQ(splitter->R2L_GetInt(id, 1), 5);
    EXPECT_EQ(splitter->R2L_GetInt(id, 2), 0);
    EXPECT_EQ(splitter->R2L_GetFloat(id, 0), 0.0f) << "no float array on the input";
    EXPECT_EQ(splitter->R2L_GetString(id, 0), CString());

    // Clearing leaves only what the two triggers below add. The second repeats id 80 and must add
    // nothing, so each listener appears once.
    log.clear();
    splitter->L2R_TriggerId(80, 0);
    splitter->L2R_TriggerId(80, 0);
    EXPECT_EQ(log, (Log{"out0 trigger", "out1 trigger", "out2 trigger"}));

    // The array type fixes the element type through the input.
    splitter->SetInputType(0, CT::StringArray);
    // The linked source still delivers an IntArray, but the user's choice wins over the link.
    EXPECT_EQ(splitter->GetElementType(), CT::String);
    EXPECT_TRUE(splitter->IsFixed());
    EXPECT_EQ(splitter->m_inputs[0]->GetType(), CT::StringArray);
}

TEST_F(ArrayPins, SavedPinsReloadWithTheFreePin) {
    CInstAllArrayBuilder* builder = Builder();
    for (int k = 0; k < 3; ++k)
        Into(builder, k, CT::String);
    const std::vector<uint8_t> bytes = bench.SaveData(builder);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 1, 0, 0, 0, 3, 0, 0, 0}));
    auto* again = bench.RoundTrip(builder, 156);
    ASSERT_NE(again, nullptr);
    // Three links and the free pin made four inputs before saving, and the reloaded builder must
    // have the same four, not a fifth.
    EXPECT_EQ(again->GetInputCount(), 4);
    EXPECT_EQ(InputTypes(again), (std::vector<int>{CT::String, CT::String, CT::String, CT::String}));
    EXPECT_EQ(OutputTypes(again), std::vector<int>{CT::StringArray});
}

}  // namespace
