#pragma once

// The shared symbol shapes: each template fills a fresh entry's name,
// bounds, pins (with empty names) and, where drawing objects exist, shapes.

#include <string>

#include "platform/gdiplus/GdiplusFwd.h"

class CPrimitiveSymbol;

void DefineValueBox(CPrimitiveSymbol& symbol, int inputType, int outputType, Gdiplus::ARGB frameColour,
                    const std::string& name, float width);
void DefineOutputTag(CPrimitiveSymbol& symbol, int type, const std::string& name);
void DefineInputTag(CPrimitiveSymbol& symbol, int type, const std::string& name);
void DefineBarConverter(CPrimitiveSymbol& symbol, int inputType, int outputType, const std::string& name,
                        float width);
void DefineTextConverter(CPrimitiveSymbol& symbol, int inputType, int outputType, const std::string& name);
void DefineSmallConverter(CPrimitiveSymbol& symbol, int inputType, int outputType, const std::string& name);
// Leaves the name empty whatever the operator.
void DefineOperator(CPrimitiveSymbol& symbol, int firstInputType, int secondInputType, int outputType,
                    Gdiplus::ARGB fillColour, Gdiplus::ARGB glyphColour, const std::string& operatorName);

// The colour of a tag template's body for a connector type.
Gdiplus::ARGB TagColourForType(int type);
