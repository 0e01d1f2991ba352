/*
 * Pairs the name of each x86-only component class with a function that creates it, so a caller
 * that has only the name can build the component without including its header. The table is a
 * constant array of CreateInstOfClass instantiations, one for each class, and the single function
 * hands it out as a span. A new row needs the header of its class included above, since the row
 * names the class itself.
 */
#include "components/x86only/X86OnlyRealSet.h"

#include "components/x86only/daq/InstMCDAQ.h"
#include "components/x86only/media/VlcAudioStreamIn.h"
#include "components/x86only/media/VlcVideoStreamIn.h"
#include "components/x86only/vision/ColourDetect.h"
#include "components/x86only/vision/ImageFilters.h"
#include "components/x86only/vision/ImageSinks.h"
#include "components/x86only/vision/ImageSources.h"
#include "components/x86only/vision/ImageTracking.h"
#include "components/x86only/zigbee/InstNetvoxUSB.h"
#include "components/x86only/zigbee/NetvoxDevices.h"

namespace {

// One row per class listed in TK_X86ONLY_REAL_CLASSES (CMakeLists.txt).
const X86OnlyRealClass kRealClasses[] = {
    {"CInstCamShift", CreateInstOfClass<CInstCamShift>},
    {"CInstCannyEdge", CreateInstOfClass<CInstCannyEdge>},
    {"CInstColourDetect", CreateInstOfClass<CInstColourDetect>},
    {"CInstGaussianBlur", CreateInstOfClass<CInstGaussianBlur>},
    {"CInstHaarFace", CreateInstOfClass<CInstHaarFace>},
    {"CInstImShow", CreateInstOfClass<CInstImShow>},
    {"CInstMCDAQ1208FS", CreateInstOfClass<CInstMCDAQ1208FS>},
    {"CInstMCDAQ1608FS", CreateInstOfClass<CInstMCDAQ1608FS>},
    {"CInstMCDAQUSBTEMP", CreateInstOfClass<CInstMCDAQUSBTEMP>},
    {"CInstMotionDetect", CreateInstOfClass<CInstMotionDetect>},
    {"CInstNetvoxAlarmSecurity", CreateInstOfClass<CInstNetvoxAlarmSecurity>},
    {"CInstNetvoxLightSensor", CreateInstOfClass<CInstNetvoxLightSensor>},
    {"CInstNetvoxPowerOutlet", CreateInstOfClass<CInstNetvoxPowerOutlet>},
    {"CInstNetvoxTempSensor", CreateInstOfClass<CInstNetvoxTempSensor>},
    {"CInstNetvoxUSB", CreateInstOfClass<CInstNetvoxUSB>},
    {"CInstVideoDelay", CreateInstOfClass<CInstVideoDelay>},
    {"CInstVideoSave", CreateInstOfClass<CInstVideoSave>},
    {"CInstVlcAudioStreamIn", CreateInstOfClass<CInstVlcAudioStreamIn>},
    {"CInstVlcVideoStreamIn", CreateInstOfClass<CInstVlcVideoStreamIn>},
    {"CInstWebCam", CreateInstOfClass<CInstWebCam>},
};

}  // namespace

// The span views static storage and the names are string literals, so both stay valid for the
// whole run and a caller may keep them.
std::span<const X86OnlyRealClass> GetX86OnlyRealClasses() {
    return kRealClasses;
}
