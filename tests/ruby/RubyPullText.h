// What the Ruby component tests read back: a native pull of an output as
// text, and a bitmap script with known pixels.
#pragma once

#include <string>
#include <vector>

#include "platform/crt/Format.h"
#include "tests/ruby/RubyComponentFixture.h"

// What a native pull of output 0 answers, as text: the same text for two
// components means a puller cannot tell their outputs apart.
inline std::string PullText(ComponentBench& bench, CInstRubyEdit* component, int type) {
    using namespace ConnectorType;
    const uint32_t id = bench.NewTriggerId();
    // The caller names the type, which has to be that of output 0. A type without a case gives an
    // empty text, so two such outputs would always compare equal.
    switch (type) {
        case Float:
            // Nine significant digits tell any two different floats apart. The %g used for arrays
            // and areas keeps six, so values that differ only beyond that read the same.
            return CrtFormat("%.9g", component->R2L_GetFloat(id, 0));
        case Int:
            return CrtFormat("%d", component->R2L_GetInt(id, 0));
        case Boolean:
            return component->R2L_GetBoolean(id, 0) ? "true" : "false";
        case String:
            return component->R2L_GetString(id, 0).GetString();
        case Area: {
            const Gdiplus::RectF* area = component->R2L_GetArea(id, 0);
            // A missing area stays distinct from an empty one, which reads 0 0 0 0.
            return area == nullptr ? "null"
                                   : CrtFormat("%g %g %g %g", area->X, area->Y, area->Width, area->Height);
        }
        case FloatArray: {
            const std::vector<float>* values = component->R2L_GetFloatArray(id, 0);
            // A null array reads null and an empty one gives an empty text; the loop condition
            // tests the pointer again before asking for its size.
            std::string text = values == nullptr ? "null" : "";
            for (size_t i = 0; values != nullptr && i < values->size(); ++i) {
                text += CrtFormat("%g;", (*values)[i]);
            }
            return text;
        }
        case IntArray: {
            const std::vector<int32_t>* values = component->R2L_GetIntArray(id, 0);
            std::string text = values == nullptr ? "null" : "";
            for (size_t i = 0; values != nullptr && i < values->size(); ++i) {
                text += CrtFormat("%d;", (*values)[i]);
            }
            return text;
        }
        case StringArray: {
            const std::vector<CString>* values = component->R2L_GetStringArray(id, 0);
            std::string text = values == nullptr ? "null" : "";
            for (size_t i = 0; values != nullptr && i < values->size(); ++i) {
                // The separator follows every element, so an array of one empty string gives ; and
                // differs from an array without elements.
                text += std::string((*values)[i].GetString()) + ";";
            }
            return text;
        }
        case Colour: {
            const Gdiplus::ARGB* colour = component->R2L_GetColor(id, 0, 0);
            return colour == nullptr ? "null" : CrtFormat("%08X", *colour);
        }
        case Pen: {
            Gdiplus::Pen* pen = component->R2L_GetPen(id, 1.0, 0);
            // Colour and width are all that is compared; pens that differ in anything else read
            // the same.
            return pen == nullptr ? "null" : CrtFormat("%08X %g", pen->GetColor(), pen->GetWidth());
        }
        case Font: {
            Gdiplus::Font* font = component->R2L_GetFont(id, 1.0, 0);
            return font == nullptr ? "null" : CrtFormat("%g %d", font->GetSize(), font->GetStyle());
        }
        case StringFormat: {
            Gdiplus::StringFormat* format = component->R2L_GetStringFormat(id, 0);
            // Only the horizontal alignment enters the text.
            return format == nullptr ? "null" : CrtFormat("%d", static_cast<int>(format->GetAlignment()));
        }
        case Bitmap: {
            Gdiplus::Bitmap* bitmap = component->R2L_GetBitmap(id, 0, 0);
            if (bitmap == nullptr) {
                return "null";
            }
            Gdiplus::ARGB left = 0;
            // Both colours start at 0, so they are defined if GetPixel writes nothing, as for a
            // bitmap too narrow to have a column 15.
            Gdiplus::ARGB right = 0;
            bitmap->GetPixel(0, 0, &left);
            // Column 15 is the last one of the 16-pixel script bitmap below. Its bytes run blue,
            // green, red, alpha, so once painted it reads 16 16 FF00FF00 FF0000FF.
            bitmap->GetPixel(15, 0, &right);
            return CrtFormat("%u %u %08X %08X", bitmap->GetWidth(), bitmap->GetHeight(), left, right);
        }
        default:
            return "";
    }
}

// A 16 x 16 PNG, left half green and right half blue once painted.
inline constexpr const char* kBitmap =
    "(b = Bitmap._load('89504e470d0a1a0a0000000d49484452000000100000001008060000001ff3ff61000000194944'"
    "'4154789c63f8cfc0f09f12cc306ac0a801a3060c17030030c4fe101c27e4000000000049454e44ae426082'); "
    "d = b.lock; d.fromArray(([0, 255, 0, 255] * 8 + [255, 0, 0, 255] * 8) * 16); b.unlock(d); b)";
