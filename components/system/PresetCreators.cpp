#include "components/system/PresetCreators.h"

#include "catalogue/CreationTable.h"
#include "components/system/InstAppControl.h"
#include "components/system/InstAppEvents.h"
#include "components/system/InstClock.h"
#include "components/system/InstCustomParser.h"
#include "components/system/InstCustomTimer.h"
#include "components/system/InstExternalDll.h"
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

template <typename T>
CInst* Create(int16_t id, CSynth* synth, CInstCustom* parent, int16_t x, int16_t y) {
    return new T(id, synth, parent, x, y);
}

}  // namespace

void RegisterSystemCreators() {
    RegisterCreator("CInstPresetFloat", Create<CInstPresetFloat>);
    RegisterCreator("CInstAboutToClose", Create<CInstAboutToClose>);
    RegisterCreator("CInstAfterLoad", Create<CInstAfterLoad>);
    RegisterCreator("CInstAfterDuplicate", Create<CInstAfterDuplicate>);
    RegisterCreator("CInstOfflineMode", Create<CInstOfflineMode>);
    RegisterCreator("CInstDeprecated", Create<CInstDeprecated>);
    RegisterCreator("CInstModuleGuiSupersed", Create<CInstModuleGuiSupersed>);
    RegisterCreator("CInstSelector", Create<CInstSelector>);
    RegisterCreator("CInstXSettings", Create<CInstXSettings>);
    RegisterCreator("CInstSampleRate", Create<CInstSampleRate>);
    RegisterCreator("CInstSetSampleRate", Create<CInstSetSampleRate>);
    RegisterCreator("CInstVstCanDo", Create<CInstVstCanDo>);
    RegisterCreator("CInstVSTPluginInfo", Create<CInstVSTPluginInfo>);
    RegisterCreator("CInstPluginFolder", Create<CInstPluginFolder>);
    RegisterCreator("CInstSchematicFolder", Create<CInstSchematicFolder>);
    RegisterCreator("CInstExternalDll", Create<CInstExternalDll>);
    RegisterCreator("CInstFrameDll", Create<CInstFrameDll>);
    RegisterCreator("CInstShellExecute", Create<CInstShellExecute>);
    RegisterCreator("CInstWebURL", Create<CInstWebURL>);
    RegisterCreator("CInstTextLoad", Create<CInstTextLoad>);
    RegisterCreator("CInstTextSave", Create<CInstTextSave>);
    RegisterCreator("CInstTriggerDiv", Create<CInstTriggerDiv>);
    RegisterCreator("CInstTriggerThread", Create<CInstTriggerThread>);
    RegisterCreator("CInstTriggerToIndex", Create<CInstTriggerToIndex>);
    RegisterCreator("CInstSystemTime", Create<CInstSystemTime>);
    RegisterCreator("CInstTempo", Create<CInstTempo>);
    RegisterCreator("CInstTimeSignature", Create<CInstTimeSignature>);
    RegisterCreator("CInstMAC", Create<CInstMAC>);
    RegisterCreator("CInstQVFP", Create<CInstQVFP>);
    RegisterCreator("CInstHDSerial", Create<CInstHDSerial>);
    RegisterCreator("CInstIsKeyPressed", Create<CInstIsKeyPressed>);
    RegisterCreator("CInstFindFiles", Create<CInstFindFiles>);
    RegisterCreator("CInstSystemFolders", Create<CInstSystemFolders>);
    RegisterCreator("CInstSystemFonts", Create<CInstSystemFonts>);
    RegisterCreator("CInstSync", Create<CInstSync>);
    RegisterCreator("CInstCustomTimer", Create<CInstCustomTimer>);
    RegisterCreator("CInstCustomParser", Create<CInstCustomParser>);
    RegisterCreator("CInstSetPixel", Create<CInstSetPixel>);
    RegisterCreator("CInstSignalAnalyser", Create<CInstSignalAnalyser>);
    RegisterCreator("CInstQuitExe", Create<CInstQuitExe>);
    RegisterCreator("CInstRedrawLimiter", Create<CInstRedrawLimiter>);
    RegisterCreator("CInstRedrawsSuspended", Create<CInstRedrawsSuspended>);
    RegisterCreator("CInstShowCursor", Create<CInstShowCursor>);
    RegisterCreator("CInstSleep", Create<CInstSleep>);
    RegisterCreator("CInstSmooth", Create<CInstSmooth>);
    RegisterCreator("CInstLowLevel", Create<CInstLowLevel>);
    RegisterCreator("CInstViewArea", Create<CInstViewArea>);
    RegisterCreator("CInstViewSize", Create<CInstViewSize>);
    RegisterCreator("CInstViewScale", Create<CInstViewScale>);
    RegisterCreator("CInstViewSection", Create<CInstViewSection>);
    RegisterCreator("CInstViewResize", Create<CInstViewResize>);
}
