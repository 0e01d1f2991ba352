// A GDI+ string format: text direction, wrapping and the two alignments of
// drawn text, owning its native format.
#pragma once

#include <memory>

#include "platform/gdiplus/Gdiplus.h"

namespace Gdiplus {

enum StringAlignment : int {
    StringAlignmentNear = 0,
    StringAlignmentCenter = 1,
    StringAlignmentFar = 2,
};

// The flags the system sets by name; any combination of GDI+ flags is taken.
enum StringFormatFlags : int {
    StringFormatFlagsDirectionRightToLeft = 0x0001,
    StringFormatFlagsDirectionVertical = 0x0002,
    StringFormatFlagsNoWrap = 0x1000,
};

enum StringTrimming : int {
    StringTrimmingNone = 0,
    StringTrimmingCharacter = 1,
    StringTrimmingWord = 2,
    StringTrimmingEllipsisCharacter = 3,
    StringTrimmingEllipsisWord = 4,
    StringTrimmingEllipsisPath = 5,
};

class StringFormat {
public:
    explicit StringFormat(int formatFlags = 0, GdiplusFlat::LANGID language = 0);
    ~StringFormat();
    StringFormat(const StringFormat&) = delete;
    StringFormat& operator=(const StringFormat&) = delete;

    // A value GDI+ refuses leaves the setting as it was; the status stays here.
    Status SetFormatFlags(int flags);
    Status SetAlignment(StringAlignment align);
    Status SetLineAlignment(StringAlignment align);

    Status SetTrimming(StringTrimming trimming);
    StringTrimming GetTrimming() const;
    // A format of its own with every setting of this one; one without a
    // handle (and this format's failure) when there is nothing to copy.
    std::unique_ptr<StringFormat> Clone() const;
    int GetFormatFlags() const;
    StringAlignment GetAlignment() const;
    StringAlignment GetLineAlignment() const;
    // The last failure of construction or a call; Ok when there was none.
    Status GetLastStatus() const { return m_lastStatus; }

    GdiplusFlat::GpStringFormat* NativeFormat() const { return m_format; }

    // How many string formats exist in the process.
    static int LiveCount();

private:
    struct Empty {};
    explicit StringFormat(Empty);
    Status Keep(Status status) const;

    GdiplusFlat::GpStringFormat* m_format = nullptr;
    mutable Status m_lastStatus = GdiplusFlat::Ok;
};

}  // namespace Gdiplus
