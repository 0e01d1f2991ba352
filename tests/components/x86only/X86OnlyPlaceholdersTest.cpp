/*
 * Makes twenty components by primitive id through the creation table and checks them against the
 * string table and the primitive catalogue. One table of ids, class names and string ids drives
 * two of the tests, which compare texts and pins for each row. The other tests take single ids:
 * texts that appear after creation, a save and load of the base record, and ids that give no
 * component. Creators must be registered before the first component is made, which the fixture
 * does once for the suite.
 */
#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

#include "core/ArchiveBytes.h"
#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "catalogue/InOutSymbol.h"
#include "catalogue/PrimitiveCatalogue.h"
#include "components/x86only/X86OnlyPlaceholders.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/win/StringTable.h"

namespace {

class X86OnlyPlaceholders : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterAllCreators(); }

    // Owns the new component, made with neither engine nor parent and at position 0, 0. An id
    // without a creator gives a null pointer.
    static std::unique_ptr<CInst> Create(int id) {
        return std::unique_ptr<CInst>(CreateInstById(id, nullptr, nullptr, 0, 0));
    }
};

struct Case {
    int id;
    const char* className;
    unsigned titleId;
    unsigned helpId;
};

// The help id is the title id plus one, except for 603, whose title is 26401 and help 26400.
// Copying the pattern to that row would swap its texts.
const Case kCases[] = {
    {597, "CInstCamShift", 20629, 20630},
    {650, "CInstCannyEdge", 20653, 20654},
    {598, "CInstColourDetect", 20924, 20925},
    {595, "CInstGaussianBlur", 22168, 22169},
    {596, "CInstHaarFace", 22402, 22403},
    {649, "CInstImShow", 22579, 22580},
    {599, "CInstMotionDetect", 23522, 23523},
    {602, "CInstVideoDelay", 25873, 25874},
    {600, "CInstVideoSave", 25883, 25884},
    {648, "CInstWebCam", 20667, 20668},
    {603, "CInstVlcAudioStreamIn", 26401, 26400},
    {661, "CInstVlcVideoStreamIn", 25900, 25901},
    {1025, "CInstMCDAQ1208FS", 23286, 23287},
    {1031, "CInstMCDAQ1608FS", 23288, 23289},
    {1073, "CInstMCDAQUSBTEMP", 23290, 23291},
    {1037, "CInstNetvoxUSB", 23776, 23777},
    {1038, "CInstNetvoxPowerOutlet", 23748, 23749},
    {1039, "CInstNetvoxTempSensor", 23773, 23774},
    {1040, "CInstNetvoxAlarmSecurity", 23700, 23701},
    {1041, "CInstNetvoxLightSensor", 23721, 23722},
};

TEST_F(X86OnlyPlaceholders, TitleAndHelpFromTheirStrings) {
    // All texts are set before the first component is made, so a component that reads another
    // row's string id shows the wrong class name and fails.
    for (const Case& c : kCases) {
        SetResourceString(c.titleId, CString("title of ") + c.className);
        SetResourceString(c.helpId, CString("help of ") + c.className);
    }
    for (const Case& c : kCases) {
        std::unique_ptr<CInst> component = Create(c.id);
        ASSERT_NE(component, nullptr) << c.id;
        EXPECT_EQ(component->GetRuntimeClassName(), c.className);
        EXPECT_EQ(component->GetTitle(), CString("title of ") + c.className) << c.id;
        EXPECT_EQ(component->GetHelpText(), CString("help of ") + c.className) << c.id;
    }
    // Loaded at every call: a text removed from the table is gone.
    SetResourceString(23776, CString());
    EXPECT_EQ(Create(1037)->GetTitle(), "");
}

TEST_F(X86OnlyPlaceholders, MissingStringsGiveEmptyTexts) {
    // The component exists before its strings do. The same object later returns the new texts, so
    // nothing may be cached at creation.
    std::unique_ptr<CInst> usb = Create(1037);
    EXPECT_EQ(usb->GetTitle(), "");
    EXPECT_EQ(usb->GetHelpText(), "");
    SetResourceString(23776, "USB stick");
    SetResourceString(23777, "USB help");
    EXPECT_EQ(usb->GetTitle(), "USB stick");
    EXPECT_EQ(usb->GetHelpText(), "USB help");
    SetResourceString(26401, "VLC title");
    SetResourceString(26400, "VLC help");
    EXPECT_EQ(Create(603)->GetTitle(), "VLC title");
    EXPECT_EQ(Create(603)->GetHelpText(), "VLC help");
}

TEST_F(X86OnlyPlaceholders, PinsOfTheirEntries) {
    for (const Case& c : kCases) {
        std::unique_ptr<CInst> component = Create(c.id);
        const CPrimitiveSymbol* entry = GetPrimitiveSymbol(c.id);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(component->GetSymbol(), entry);
        // The counts must match before the loops below, which index the component's pins and the
        // catalogue's pins with the same number.
        ASSERT_EQ(component->GetInputCount(), static_cast<int>(entry->GetInputs().size())) << c.id;
        ASSERT_EQ(component->GetOutputCount(), static_cast<int>(entry->GetOutputs().size())) << c.id;
        for (int i = 0; i < component->GetInputCount(); ++i)
            EXPECT_EQ(component->m_inputs[i]->GetType(), entry->GetInputs()[i].type->GetId()) << c.id << " in " << i;
        for (int i = 0; i < component->GetOutputCount(); ++i)
            EXPECT_EQ(component->m_outputs[i]->GetType(), entry->GetOutputs()[i].type->GetId()) << c.id;
    }
    // Fixed numbers back up the loop: a wrong catalogue entry would agree with a component built
    // from it, but not with these.
    std::unique_ptr<CInst> webCam = Create(648);
    EXPECT_EQ(webCam->GetInputCount(), 5);
    EXPECT_EQ(webCam->GetOutputCount(), 1);
    EXPECT_EQ(webCam->m_outputs[0]->GetType(), ConnectorType::Bitmap);
    EXPECT_EQ(Create(1025)->m_inputs[5]->GetType(), ConnectorType::GreyBoolean);
}

TEST_F(X86OnlyPlaceholders, BaseRecordRoundTrip) {
    std::unique_ptr<CInst> original = Create(648);
    original->m_x = 40;
    original->m_y = 12;
    original->SetLabel("camera");
    const Bytes saved = StoreBytes([&](CArchive& ar) { original->SaveBin(ar); });

    // A reader takes the primitive id first, then the component reads the rest.
    std::unique_ptr<CInst> loaded = Create(648);
    // The saved record starts with the id as a short. LoadBin does not read it, so leaving out
    // this read would start LoadBin two bytes too early.
    LoadBytes(saved, [&](CArchive& ar) {
        short id = 0;
        ar >> id;
        EXPECT_EQ(id, 648);
        loaded->LoadBin(ar, 156);
    });
    EXPECT_EQ(loaded->m_x, 40);
    EXPECT_EQ(loaded->GetLabel(), "camera");
    // Saving the loaded component again also covers fields that are not compared one by one above,
    // as far as SaveBin writes them.
    EXPECT_EQ(ToHex(StoreBytes([&](CArchive& ar) { loaded->SaveBin(ar); })), ToHex(saved));
}

TEST_F(X86OnlyPlaceholders, NotCreatedWithoutRegistration) {
    EXPECT_EQ(Create(429), nullptr) << "catalogued, no creator";
    EXPECT_EQ(Create(14), nullptr);
    EXPECT_EQ(Create(0), nullptr);
    EXPECT_EQ(Create(-1), nullptr);
    EXPECT_EQ(Create(1200), nullptr);
}

}  // namespace
