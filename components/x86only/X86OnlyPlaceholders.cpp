#include "components/x86only/X86OnlyPlaceholders.h"

#include "catalogue/CreationTable.h"

namespace {

template <typename T>
void Register(const char* className) {
    RegisterCreator(className, CreateInstOfClass<T>);
}

}  // namespace

void RegisterX86OnlyCreators() {
    Register<CInstCamShift>("CInstCamShift");
    Register<CInstCannyEdge>("CInstCannyEdge");
    Register<CInstColourDetect>("CInstColourDetect");
    Register<CInstGaussianBlur>("CInstGaussianBlur");
    Register<CInstHaarFace>("CInstHaarFace");
    Register<CInstImShow>("CInstImShow");
    Register<CInstMotionDetect>("CInstMotionDetect");
    Register<CInstVideoDelay>("CInstVideoDelay");
    Register<CInstVideoSave>("CInstVideoSave");
    Register<CInstWebCam>("CInstWebCam");
    Register<CInstVlcAudioStreamIn>("CInstVlcAudioStreamIn");
    Register<CInstVlcVideoStreamIn>("CInstVlcVideoStreamIn");
    Register<CInstMCDAQ1208FS>("CInstMCDAQ1208FS");
    Register<CInstMCDAQ1608FS>("CInstMCDAQ1608FS");
    Register<CInstMCDAQUSBTEMP>("CInstMCDAQUSBTEMP");
    Register<CInstNetvoxUSB>("CInstNetvoxUSB");
    Register<CInstNetvoxPowerOutlet>("CInstNetvoxPowerOutlet");
    Register<CInstNetvoxTempSensor>("CInstNetvoxTempSensor");
    Register<CInstNetvoxAlarmSecurity>("CInstNetvoxAlarmSecurity");
    Register<CInstNetvoxLightSensor>("CInstNetvoxLightSensor");
}
