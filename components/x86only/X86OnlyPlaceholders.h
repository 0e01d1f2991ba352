#pragma once

// The components that only the 32-bit build carries out (vision and camera,
// media playback, DAQ boards, ZigBee devices). Here they keep the pins of
// their catalogue entry, so schematics holding them load and save unchanged,
// and answer their title and help text; they do nothing else.
//
// A class built in full is listed in components/x86only/CMakeLists.txt; the
// objects that carry the real class are compiled with TK_X86ONLY_REAL_<class>
// defined, which leaves its placeholder out (one class, one definition).

#include "components/generic/TickerInst.h"
#include "core/Inst.h"
#include "engine/SyncEvent.h"
#include "platform/mfc/String.h"
#include "platform/win/StringTable.h"

// Title and help are loaded at every call; a missing resource gives an empty
// text. The base is the one the real component has: the DAQ boards tick
// every 10 ms, the ZigBee devices are fed by workers.
template <typename Base, unsigned TitleId, unsigned HelpId>
class CInstX86OnlyPlaceholder : public Base {
public:
    using Base::Base;

    CString GetTitle() override { return LoadResourceString(TitleId); }
    CString GetHelpText() override { return LoadResourceString(HelpId); }
};

#define TK_X86ONLY_PLACEHOLDER_ON(base, name, titleId, helpId)                 \
    class name final : public CInstX86OnlyPlaceholder<base, titleId, helpId> { \
    public:                                                                    \
        using CInstX86OnlyPlaceholder::CInstX86OnlyPlaceholder;                \
    };
#define TK_X86ONLY_PLACEHOLDER(name, titleId, helpId) TK_X86ONLY_PLACEHOLDER_ON(CInst, name, titleId, helpId)

// The texts are the string resources of the 32-bit classes.
#ifndef TK_X86ONLY_REAL_CInstCamShift
TK_X86ONLY_PLACEHOLDER(CInstCamShift, 20629, 20630)
#endif
#ifndef TK_X86ONLY_REAL_CInstCannyEdge
TK_X86ONLY_PLACEHOLDER(CInstCannyEdge, 20653, 20654)
#endif
#ifndef TK_X86ONLY_REAL_CInstColourDetect
TK_X86ONLY_PLACEHOLDER(CInstColourDetect, 20924, 20925)
#endif
#ifndef TK_X86ONLY_REAL_CInstGaussianBlur
TK_X86ONLY_PLACEHOLDER(CInstGaussianBlur, 22168, 22169)
#endif
#ifndef TK_X86ONLY_REAL_CInstHaarFace
TK_X86ONLY_PLACEHOLDER(CInstHaarFace, 22402, 22403)
#endif
#ifndef TK_X86ONLY_REAL_CInstImShow
TK_X86ONLY_PLACEHOLDER(CInstImShow, 22579, 22580)
#endif
#ifndef TK_X86ONLY_REAL_CInstMotionDetect
TK_X86ONLY_PLACEHOLDER(CInstMotionDetect, 23522, 23523)
#endif
#ifndef TK_X86ONLY_REAL_CInstVideoDelay
TK_X86ONLY_PLACEHOLDER(CInstVideoDelay, 25873, 25874)
#endif
#ifndef TK_X86ONLY_REAL_CInstVideoSave
TK_X86ONLY_PLACEHOLDER(CInstVideoSave, 25883, 25884)
#endif
#ifndef TK_X86ONLY_REAL_CInstWebCam
TK_X86ONLY_PLACEHOLDER(CInstWebCam, 20667, 20668)
#endif
// Title the higher id of its pair, help the lower, as in the 32-bit build.
#ifndef TK_X86ONLY_REAL_CInstVlcAudioStreamIn
TK_X86ONLY_PLACEHOLDER(CInstVlcAudioStreamIn, 26401, 26400)
#endif
#ifndef TK_X86ONLY_REAL_CInstVlcVideoStreamIn
TK_X86ONLY_PLACEHOLDER(CInstVlcVideoStreamIn, 25900, 25901)
#endif
#ifndef TK_X86ONLY_REAL_CInstMCDAQ1208FS
TK_X86ONLY_PLACEHOLDER_ON(CInstTickerBase<10>, CInstMCDAQ1208FS, 23286, 23287)
#endif
#ifndef TK_X86ONLY_REAL_CInstMCDAQ1608FS
TK_X86ONLY_PLACEHOLDER_ON(CInstTickerBase<10>, CInstMCDAQ1608FS, 23288, 23289)
#endif
#ifndef TK_X86ONLY_REAL_CInstMCDAQUSBTEMP
TK_X86ONLY_PLACEHOLDER_ON(CInstTickerBase<10>, CInstMCDAQUSBTEMP, 23290, 23291)
#endif
#ifndef TK_X86ONLY_REAL_CInstNetvoxUSB
TK_X86ONLY_PLACEHOLDER_ON(CSyncInst, CInstNetvoxUSB, 23776, 23777)
#endif
#ifndef TK_X86ONLY_REAL_CInstNetvoxPowerOutlet
TK_X86ONLY_PLACEHOLDER_ON(CSyncInst, CInstNetvoxPowerOutlet, 23748, 23749)
#endif
#ifndef TK_X86ONLY_REAL_CInstNetvoxTempSensor
TK_X86ONLY_PLACEHOLDER_ON(CSyncInst, CInstNetvoxTempSensor, 23773, 23774)
#endif
#ifndef TK_X86ONLY_REAL_CInstNetvoxAlarmSecurity
TK_X86ONLY_PLACEHOLDER_ON(CSyncInst, CInstNetvoxAlarmSecurity, 23700, 23701)
#endif
#ifndef TK_X86ONLY_REAL_CInstNetvoxLightSensor
TK_X86ONLY_PLACEHOLDER_ON(CSyncInst, CInstNetvoxLightSensor, 23721, 23722)
#endif

#undef TK_X86ONLY_PLACEHOLDER
#undef TK_X86ONLY_PLACEHOLDER_ON

// Registers the creators of the twenty classes: the real class where it is
// built in, else the placeholder.
void RegisterX86OnlyCreators();
