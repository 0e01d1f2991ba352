#pragma once

// The shared symbol shapes: each template fills a fresh entry's name,
// bounds, pins (with empty names) and, where drawing objects exist, shapes.

#include "platform/mfc/String.h"

#include "platform/gdiplus/GdiplusFwd.h"

class CPrimitiveSymbol;

void DefineValueBox(CPrimitiveSymbol& symbol, int inputType, int outputType, Gdiplus::ARGB frameColour,
                    const CString& name, float width);
void DefineOutputTag(CPrimitiveSymbol& symbol, int type, const CString& name);
void DefineInputTag(CPrimitiveSymbol& symbol, int type, const CString& name);
void DefineBarConverter(CPrimitiveSymbol& symbol, int inputType, int outputType, const CString& name,
                        float width);
void DefineTextConverter(CPrimitiveSymbol& symbol, int inputType, int outputType, const CString& name);
void DefineSmallConverter(CPrimitiveSymbol& symbol, int inputType, int outputType, const CString& name);
// Leaves the name empty whatever the operator.
void DefineOperator(CPrimitiveSymbol& symbol, int firstInputType, int secondInputType, int outputType,
                    Gdiplus::ARGB fillColour, Gdiplus::ARGB glyphColour, const CString& operatorName);

// The colour of a tag template's body for a connector type.
Gdiplus::ARGB TagColourForType(int type);
