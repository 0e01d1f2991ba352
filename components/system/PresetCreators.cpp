/*
 * Fills the creation table with the system components: each entry pairs a class name with a
 * function that builds an object of that class. RegisterSystemCreators makes the entries and
 * constructs no component itself; objects come into being when a registered function is called.
 * Most entries use the local CreatePreset template, the first four the shared CreateInstOfClass.
 * An entry is needed for each class that is to be built by name through this table.
 */
#include "components/system/PresetCreators.h"

#include "catalogue/CreationTable.h"
#include "components/system/InstAppControl.h"
#include "components/system/InstAppEvents.h"
#include "components/system/InstClock.h"
#include "components/system/InstCustomParser.h"
#include "components/system/InstCustomTimer.h"
#include "components/system/InstExternalDll.h"
#include "components/system/InstHostInfo.h"
#include "components/system/InstHostSettings.h"
#include "components/system/InstLaunch.h"
#include "components/system/InstPresetFloat.h"
#include "components/system/InstQVFP.h"
#include "components/system/InstRetired.h"
#include "components/system/InstSelector.h"
#include "components/system/InstSetPixel.h"
#include "components/system/InstSignalAnalyser.h"
#include "components/system/InstSystemInfo.h"
#include "components/system/InstSystemQueries.h"
#include "components/system/InstTextFiles.h"
#include "components/system/InstTriggerTools.h"
#include "components/system/InstViewGeometry.h"

namespace {

// Each instantiation is a separate function with the same signature, which lets unrelated
// constructors sit in one table. T has to be a concrete class that converts to CInst and can be
// constructed from these five arguments in this order; otherwise the registration line does not
// compile. The object comes from a plain new and is returned as a raw pointer, so the caller has
// to take ownership of it.
template <typename T>
CInst* CreatePreset(int16_t id, CSynth* synth, CInstCustom* parent, int16_t x, int16_t y) {
    return new T(id, synth, parent, x, y);
}

}  // namespace

void RegisterSystemCreators() {
    // These four go through the factory template that the network components use as well, not
    // through CreatePreset.
    RegisterCreator("CInstVSTEditorOpen", CreateInstOfClass<CInstVSTEditorOpen>);
    RegisterCreator("CInstVSTDelayCompensation", CreateInstOfClass<CInstVSTDelayCompensation>);
    RegisterCreator("CInstVstHostInfo", CreateInstOfClass<CInstVstHostInfo>);
    RegisterCreator("CInstIsPlayingBool", CreateInstOfClass<CInstIsPlayingBool>);
    // From here on the factory is CreatePreset. The name in the string and the class in the angle
    // brackets have to match: a copied line with just one of them changed still compiles, but
    // builds the wrong class under that name.
    RegisterCreator("CInstPresetFloat", CreatePreset<CInstPresetFloat>);
    RegisterCreator("CInstAboutToClose", CreatePreset<CInstAboutToClose>);
    RegisterCreator("CInstAfterLoad", CreatePreset<CInstAfterLoad>);
    RegisterCreator("CInstAfterDuplicate", CreatePreset<CInstAfterDuplicate>);
    RegisterCreator("CInstOfflineMode", CreatePreset<CInstOfflineMode>);
    RegisterCreator("CInstDeprecated", CreatePreset<CInstDeprecated>);
    RegisterCreator("CInstModuleGuiSupersed", CreatePreset<CInstModuleGuiSupersed>);
    RegisterCreator("CInstSelector", CreatePreset<CInstSelector>);
    RegisterCreator("CInstXSettings", CreatePreset<CInstXSettings>);
    RegisterCreator("CInstSampleRate", CreatePreset<CInstSampleRate>);
    RegisterCreator("CInstSetSampleRate", CreatePreset<CInstSetSampleRate>);
    RegisterCreator("CInstVstCanDo", CreatePreset<CInstVstCanDo>);
    RegisterCreator("CInstVSTPluginInfo", CreatePreset<CInstVSTPluginInfo>);
    RegisterCreator("CInstPluginFolder", CreatePreset<CInstPluginFolder>);
    RegisterCreator("CInstSchematicFolder", CreatePreset<CInstSchematicFolder>);
    RegisterCreator("CInstExternalDll", CreatePreset<CInstExternalDll>);
    RegisterCreator("CInstFrameDll", CreatePreset<CInstFrameDll>);
    RegisterCreator("CInstShellExecute", CreatePreset<CInstShellExecute>);
    RegisterCreator("CInstWebURL", CreatePreset<CInstWebURL>);
    RegisterCreator("CInstTextLoad", CreatePreset<CInstTextLoad>);
    RegisterCreator("CInstTextSave", CreatePreset<CInstTextSave>);
    // CInstTriggerDiv and CInstTriggerThread declare the five-argument constructor themselves,
    // while CInstTriggerToIndex inherits it from CInst; CreatePreset works with either form.
    RegisterCreator("CInstTriggerDiv", CreatePreset<CInstTriggerDiv>);
    RegisterCreator("CInstTriggerThread", CreatePreset<CInstTriggerThread>);
    RegisterCreator("CInstTriggerToIndex", CreatePreset<CInstTriggerToIndex>);
    RegisterCreator("CInstSystemTime", CreatePreset<CInstSystemTime>);
    RegisterCreator("CInstTempo", CreatePreset<CInstTempo>);
    RegisterCreator("CInstTimeSignature", CreatePreset<CInstTimeSignature>);
    RegisterCreator("CInstMAC", CreatePreset<CInstMAC>);
    RegisterCreator("CInstQVFP", CreatePreset<CInstQVFP>);
    RegisterCreator("CInstHDSerial", CreatePreset<CInstHDSerial>);
    RegisterCreator("CInstIsKeyPressed", CreatePreset<CInstIsKeyPressed>);
    RegisterCreator("CInstFindFiles", CreatePreset<CInstFindFiles>);
    RegisterCreator("CInstSystemFolders", CreatePreset<CInstSystemFolders>);
    RegisterCreator("CInstSystemFonts", CreatePreset<CInstSystemFonts>);
    RegisterCreator("CInstSync", CreatePreset<CInstSync>);
    RegisterCreator("CInstCustomTimer", CreatePreset<CInstCustomTimer>);
    RegisterCreator("CInstCustomParser", CreatePreset<CInstCustomParser>);
    RegisterCreator("CInstSetPixel", CreatePreset<CInstSetPixel>);
    RegisterCreator("CInstSignalAnalyser", CreatePreset<CInstSignalAnalyser>);
    RegisterCreator("CInstQuitExe", CreatePreset<CInstQuitExe>);
    RegisterCreator("CInstRedrawLimiter", CreatePreset<CInstRedrawLimiter>);
    RegisterCreator("CInstRedrawsSuspended", CreatePreset<CInstRedrawsSuspended>);
    RegisterCreator("CInstShowCursor", CreatePreset<CInstShowCursor>);
    RegisterCreator("CInstSleep", CreatePreset<CInstSleep>);
    RegisterCreator("CInstSmooth", CreatePreset<CInstSmooth>);
    RegisterCreator("CInstLowLevel", CreatePreset<CInstLowLevel>);
    // The view components have no constructor of their own and rely on the using declarations in
    // their classes. Without those lines the entries below would not compile.
    RegisterCreator("CInstViewArea", CreatePreset<CInstViewArea>);
    RegisterCreator("CInstViewSize", CreatePreset<CInstViewSize>);
    RegisterCreator("CInstViewScale", CreatePreset<CInstViewScale>);
    RegisterCreator("CInstViewSection", CreatePreset<CInstViewSection>);
    RegisterCreator("CInstViewResize", CreatePreset<CInstViewResize>);
}
