/*
 * Answers catalogue queries with null, zero, false or an empty value, so no id leads to a symbol
 * or a component.
 */
#include "core/CatalogueLookup.h"

// The primitive catalogue has no entries yet: every id reads as without one.

CPrimitiveSymbol* FindPrimitiveSymbol(int)
{
    return nullptr;
}

short PrimitiveIdOf(const CPrimitiveSymbol&)
{
    return 0;
}

int PrimitiveInputCount(const CPrimitiveSymbol&)
{
    return 0;
}

int PrimitiveOutputCount(const CPrimitiveSymbol&)
{
    return 0;
}

// The default view has a null type, an empty name and position 0, 0, so the type must be tested
// before it is followed.
PrimitivePinView PrimitiveInputPin(const CPrimitiveSymbol&, int)
{
    return {};
}

PrimitivePinView PrimitiveOutputPin(const CPrimitiveSymbol&, int)
{
    return {};
}

bool PrimitiveHasTag(const CPrimitiveSymbol&, const CString&)
{
    return false;
}

CString PrimitiveLastTag(const CPrimitiveSymbol&)
{
    return CString();
}

bool PrimitiveHasPinOfType(const CPrimitiveSymbol&, int)
{
    return false;
}

Gdiplus::RectF PrimitiveBounds(const CPrimitiveSymbol&)
{
    return {};
}

// Callers must test for null before adding the result to a module.
CInst* CreateComponentById(short, CSynth*, CInstCustom*, short, short)
{
    return nullptr;
}
