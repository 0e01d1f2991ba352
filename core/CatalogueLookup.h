// What the graph core reads of a primitive's catalogue entry, in one place.
#pragma once

#include "platform/gdiplus/GdiplusFwd.h"
#include "platform/mfc/String.h"

class CInOutSymbol;
class CInst;
class CInstCustom;
class CPrimitiveSymbol;
class CSynth;

struct PrimitivePinView {
    CInOutSymbol* type = nullptr;
    CString name;
    float x = 0.0f;
    float y = 0.0f;
};

// Null when the id has no entry.
CPrimitiveSymbol* FindPrimitiveSymbol(int id);
short PrimitiveIdOf(const CPrimitiveSymbol& symbol);
int PrimitiveInputCount(const CPrimitiveSymbol& symbol);
int PrimitiveOutputCount(const CPrimitiveSymbol& symbol);
PrimitivePinView PrimitiveInputPin(const CPrimitiveSymbol& symbol, int index);
PrimitivePinView PrimitiveOutputPin(const CPrimitiveSymbol& symbol, int index);
bool PrimitiveHasTag(const CPrimitiveSymbol& symbol, const CString& tag);
CString PrimitiveLastTag(const CPrimitiveSymbol& symbol);
bool PrimitiveHasPinOfType(const CPrimitiveSymbol& symbol, int type);
// Origin x, origin y, width and height of the symbol in grid units.
Gdiplus::RectF PrimitiveBounds(const CPrimitiveSymbol& symbol);

// A new component of the primitive id from the creation table; null for an
// id without a creator. The caller adds it to the module's contents.
CInst* CreateComponentById(short id, CSynth* synth, CInstCustom* parent, short x, short y);
