// Forward declarations of the types that the operations of components,
// connectors and links pass around.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gdiplus/GdiplusFwd.h"
#include "platform/mfc/String.h"

namespace Gdiplus {
class Pen;
class Font;
class StringFormat;
class Bitmap;
struct ColorMatrix;
}  // namespace Gdiplus

class CArchive;
class CConnectorBase;
class CConnectorIn;
class CConnectorOut;
class CInst;
class CInstCustom;
class CInstModuleGui;
class CInstWirelessOut;
class CLink;
class CPrimitiveSymbol;
class CSchematicControlArea;
class CSoundProcess;
class CStateData;
class CSynth;
class CTimedEventBase;
class GuiItem;
class GuiItemRef;
class IPolyStreamEndPoint;
class IStreamCodeWriter;
class MemBlock;
class MousePositionInfo;
class PointArray;
class PolyInitRecord;
class PropertyPanel;
class RuleHolder;
struct GuiMouseEvent;
struct MidiMessage;
