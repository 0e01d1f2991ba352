/*
 * Registers a creator for each class of the 32-bit-only family, choosing between real class and
 * placeholder at compile time. Real classes come from a table walked in a loop; each placeholder
 * has its own line, dropped when the macro for that class is defined. The header uses the same
 * macros to leave out the placeholder class, so both must be compiled with the same definitions.
 */
#include "components/x86only/X86OnlyPlaceholders.h"

#include "catalogue/CreationTable.h"
#include "components/x86only/X86OnlyRealSet.h"

namespace {

// T selects the constructor, so placeholders on different base classes share this one helper. The
// name is passed separately and must match T by hand.
template <typename T>
void Register(const char* className) {
    RegisterCreator(className, CreateInstOfClass<T>);
}

}  // namespace

void RegisterX86OnlyCreators() {
#ifdef TK_X86ONLY_REAL_SET
    // A class whose own macro is defined has no line below, so within this function its
    // registration can come only from this loop.
    for (const X86OnlyRealClass& real : GetX86OnlyRealClasses())
        RegisterCreator(real.className, real.creator);
#endif
#ifndef TK_X86ONLY_REAL_CInstCamShift
    // With the macro defined, the header declares no placeholder, and this line would name a class
    // that it does not provide.
    Register<CInstCamShift>("CInstCamShift");
#endif
#ifndef TK_X86ONLY_REAL_CInstCannyEdge
    Register<CInstCannyEdge>("CInstCannyEdge");
#endif
#ifndef TK_X86ONLY_REAL_CInstColourDetect
    Register<CInstColourDetect>("CInstColourDetect");
#endif
#ifndef TK_X86ONLY_REAL_CInstGaussianBlur
    Register<CInstGaussianBlur>("CInstGaussianBlur");
#endif
#ifndef TK_X86ONLY_REAL_CInstHaarFace
    Register<CInstHaarFace>("CInstHaarFace");
#endif
#ifndef TK_X86ONLY_REAL_CInstImShow
    Register<CInstImShow>("CInstImShow");
#endif
#ifndef TK_X86ONLY_REAL_CInstMotionDetect
    Register<CInstMotionDetect>("CInstMotionDetect");
#endif
#ifndef TK_X86ONLY_REAL_CInstVideoDelay
    Register<CInstVideoDelay>("CInstVideoDelay");
#endif
#ifndef TK_X86ONLY_REAL_CInstVideoSave
    Register<CInstVideoSave>("CInstVideoSave");
#endif
#ifndef TK_X86ONLY_REAL_CInstWebCam
    Register<CInstWebCam>("CInstWebCam");
#endif
#ifndef TK_X86ONLY_REAL_CInstVlcAudioStreamIn
    Register<CInstVlcAudioStreamIn>("CInstVlcAudioStreamIn");
#endif
#ifndef TK_X86ONLY_REAL_CInstVlcVideoStreamIn
    Register<CInstVlcVideoStreamIn>("CInstVlcVideoStreamIn");
#endif
#ifndef TK_X86ONLY_REAL_CInstMCDAQ1208FS
    Register<CInstMCDAQ1208FS>("CInstMCDAQ1208FS");
#endif
#ifndef TK_X86ONLY_REAL_CInstMCDAQ1608FS
    Register<CInstMCDAQ1608FS>("CInstMCDAQ1608FS");
#endif
#ifndef TK_X86ONLY_REAL_CInstMCDAQUSBTEMP
    Register<CInstMCDAQUSBTEMP>("CInstMCDAQUSBTEMP");
#endif
#ifndef TK_X86ONLY_REAL_CInstNetvoxUSB
    Register<CInstNetvoxUSB>("CInstNetvoxUSB");
#endif
#ifndef TK_X86ONLY_REAL_CInstNetvoxPowerOutlet
    Register<CInstNetvoxPowerOutlet>("CInstNetvoxPowerOutlet");
#endif
#ifndef TK_X86ONLY_REAL_CInstNetvoxTempSensor
    Register<CInstNetvoxTempSensor>("CInstNetvoxTempSensor");
#endif
#ifndef TK_X86ONLY_REAL_CInstNetvoxAlarmSecurity
    Register<CInstNetvoxAlarmSecurity>("CInstNetvoxAlarmSecurity");
#endif
#ifndef TK_X86ONLY_REAL_CInstNetvoxLightSensor
    Register<CInstNetvoxLightSensor>("CInstNetvoxLightSensor");
#endif
}
