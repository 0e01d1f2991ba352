// The texts that stand for other values: colours, areas, fonts, pens, string
// formats and arrays read from text, numbers and booleans to and from the
// text of an edit box, MIDI messages shown as text. Pure conversions: a
// malformed text gives the default of its form, never an error. New objects
// belong to the caller.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/gdiplus/Font.h"
#include "platform/gdiplus/GdiplusFwd.h"
#include "platform/gdiplus/Pen.h"
#include "platform/gdiplus/StringFormat.h"
#include "platform/mfc/String.h"

struct MidiMessage;

// "(a:r:g:b)" with any number of parentheses around it, or a colour name
// ("RED", "TRED" at half alpha, ...) in any case; anything else opaque white.
Gdiplus::ARGB ParseColourText(const CString& text);
// "x,y,width,height"; with fewer commas the last number is the height.
Gdiplus::RectF ParseAreaText(const CString& text);
// "family,size factor,style": em size = factor x zoom pixels; the style a
// number or the words BOLD, ITALIC, UNDERLINE, STRIKE. Empty: Arial, regular.
std::unique_ptr<Gdiplus::Font> ParseFontText(const CString& text, float zoom);
// "colour,width factor,dash": width = factor x zoom (0.2 x zoom by default).
// `colour` is the pen's colour when the text names none, and takes the one it names.
std::unique_ptr<Gdiplus::Pen> ParsePenText(const CString& text, float zoom, Gdiplus::ARGB& colour);
// Empty or unknown texts are solid; "1".."4" or the upper-cased names.
Gdiplus::DashStyle DashStyleFromText(const CString& text);
// A number other than 0 is the style; otherwise the words BOLD, ITALIC,
// UNDERLINE and STRIKE found anywhere, in any case.
int FontStyleFromText(const CString& text);
// "flags,alignment,line alignment" in numbers or string-format words.
std::unique_ptr<Gdiplus::StringFormat> ParseStringFormatText(const CString& text);

// One element per comma-separated part; an empty text, or one that splits
// into no parts, gives no array.
std::unique_ptr<std::vector<float>> ParseFloatArrayText(const CString& text);
std::unique_ptr<std::vector<int32_t>> ParseIntArrayText(const CString& text);
std::unique_ptr<std::vector<CString>> ParseStringArrayText(const CString& text);

// The value of an arithmetic expression; 0 when the text is none.
double ParseEditNumber(const CString& text);
// The number as a Float edit takes it: narrowed to 32 bits.
float ParseEditFloat(const CString& text);
// The number as an Int edit takes it: truncated toward zero (NaN and out of
// range give -2147483648).
int32_t ParseEditInt(const CString& text);
// True only for exactly "True".
bool ParseEditBoolean(const CString& text);

// "%g", or "%.8g" while the preference to display exact floats is on.
CString FormatEditFloat(float value);
CString FormatEditInt(int32_t value);
CString FormatEditBoolean(bool value);

// Note on and off, controller, program change, channel aftertouch and pitch
// bend; nothing for other messages.
std::optional<CString> MidiMessageToText(const MidiMessage& message);
