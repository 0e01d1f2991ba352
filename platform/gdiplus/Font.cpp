#include "platform/gdiplus/Font.h"
#include "platform/gdiplus/InstalledFonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "platform/mfc/Codepage.h"

namespace Gdiplus {

namespace {

// The views point at string literals, so an entry stays valid for the whole run and can be handed
// out by pointer.
struct StandIn {
    std::u16string_view name;
    std::u16string_view face;
    // Styles the face adds to every font of the family.
    int style;
};

constexpr std::array<StandIn, 4> kStandIns{{
    {u"Arial", u"Liberation Sans", FontStyleRegular},
    {u"Arial Black", u"Liberation Sans", FontStyleBold},
    {u"Times New Roman", u"Liberation Serif", FontStyleRegular},
    {u"Courier New", u"Liberation Mono", FontStyleRegular},
}};

// What fontconfig gives for a family it does not know.
constexpr std::u16string_view kFallbackFamily = u"sans-serif";

// 'A' (0x41) becomes 'a' (0x61); code units outside A to Z, accented capitals included, come back
// unchanged.
char16_t FoldAscii(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// Family names compare without regard to ASCII case, as fontconfig and GDI+ do.
bool SameName(std::u16string_view a, std::u16string_view b) {
    // Folding maps one code unit to one code unit, so names of different lengths cannot match and
    // the loop may index both safely.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i]))
            return false;
    return true;
}

bool AskFontconfigForFamily(std::u16string_view name) {
    const std::string utf8 = Utf16ToUtf8(name);
    // fontconfig reads up to the first zero, so "Arial" followed by a zero and more text would be
    // looked up as plain "Arial" and wrongly found.
    if (utf8.empty() || utf8.find('\0') != std::string::npos)
        return false;
    std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(), FcPatternDestroy);
    std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> objects(FcObjectSetBuild(FC_FAMILY, nullptr),
                                                                        FcObjectSetDestroy);
    if (!pattern || !objects ||
        !FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(utf8.c_str())))
        return false;
    // A null configuration means fontconfig's current one. The pattern holds just the family, so a
    // font matches whatever its weight or slant.
    std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> fonts(FcFontList(nullptr, pattern.get(), objects.get()),
                                                                  FcFontSetDestroy);
    return fonts && fonts->nfont > 0;
}

// Listing a family costs fontconfig a walk over every installed font, and
// every text drawn makes a family, so answers are kept: fonts installed while
// the program runs are seen at its next start. Names come from outside, so
// the table stops growing at a few hundred; later names are asked each time.
bool FontconfigListsFamily(std::u16string_view name) {
    constexpr size_t kMostKept = 256;
    static std::mutex mutex;
    // std::less<> lets find() take the view without building a string. Keys are compared exactly,
    // so "arial" and "Arial" take two entries with the same answer.
    static std::map<std::u16string, bool, std::less<>> answers;
    {
        // The lock covers the table alone and is dropped before fontconfig is asked, so a slow
        // walk does not hold up threads whose names are already kept.
        std::lock_guard<std::mutex> lock(mutex);
        if (const auto found = answers.find(name); found != answers.end())
            return found->second;
    }
    const bool listed = AskFontconfigForFamily(name);
    std::lock_guard<std::mutex> lock(mutex);
    // Two threads may have asked for the same name meanwhile; emplace then leaves the first entry
    // in place.
    if (answers.size() < kMostKept)
        answers.emplace(name, listed);
    return listed;
}

const StandIn* FindStandIn(std::u16string_view name) {
    for (const StandIn& standIn : kStandIns)
        if (SameName(name, standIn.name))
            return &standIn;
    return nullptr;
}

// Gives the names as fontconfig returns them, unsorted and possibly repeated; the caller sorts and
// removes duplicates.
std::vector<std::u16string> ListFontconfigFamilies() {
    std::vector<std::u16string> names;
    std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(), FcPatternDestroy);
    std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> objects(FcObjectSetBuild(FC_FAMILY, nullptr),
                                                                        FcObjectSetDestroy);
    if (!pattern || !objects)
        return names;
    std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> fonts(FcFontList(nullptr, pattern.get(), objects.get()),
                                                                  FcFontSetDestroy);
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        FcChar8* family = nullptr;
        // A font can carry several family names, for instance in different languages, so n runs
        // until fontconfig has no more. The text belongs to the font set and is converted before
        // the set is destroyed.
        for (int n = 0; FcPatternGetString(fonts->fonts[i], FC_FAMILY, n, &family) == FcResultMatch; ++n)
            names.push_back(Utf8ToUtf16(reinterpret_cast<const char*>(family)));
    }
    return names;
}

}  // namespace

bool IsFontFamilyInstalled(std::u16string_view name) {
    if (FontconfigListsFamily(name))
        return true;
    const StandIn* standIn = FindStandIn(name);
    return standIn != nullptr && FontconfigListsFamily(standIn->face);
}

std::vector<std::u16string> InstalledFontCollectionFamilies() {
    std::vector<std::u16string> names;
    std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(), FcPatternDestroy);
    std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> objects(FcObjectSetBuild(FC_FAMILY, nullptr),
                                                                        FcObjectSetDestroy);
    if (!pattern || !objects)
        return names;
    std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> fonts(FcFontList(nullptr, pattern.get(), objects.get()),
                                                                  FcFontSetDestroy);
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        FcChar8* family = nullptr;
        if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch)
            names.push_back(Utf8ToUtf16(reinterpret_cast<const char*>(family)));
    }
    // std::unique removes neighbouring duplicates only, so the sort must come first; a family with
    // regular and bold files would otherwise appear twice.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

const std::vector<std::u16string>& InstalledFontFamilies() {
    // The static is initialised once, even when several threads arrive together, and callers may
    // keep the reference.
    static const std::vector<std::u16string> families = [] {
        std::vector<std::u16string> names = ListFontconfigFamilies();
        // A Windows name that is itself installed is then in the list twice, until the duplicates
        // are removed below.
        for (const StandIn& standIn : kStandIns)
            if (FontconfigListsFamily(standIn.face))
                names.emplace_back(standIn.name);
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        return names;
    }();
    return families;
}

FontFamily::FontFamily(std::u16string_view name) : m_name(name) {
    m_lastStatus = EnsureGdiplusStarted();
    if (m_lastStatus != Ok)
        return;
    // libgdiplus keeps a few kilobytes for every name it was ever given, and
    // names come from outside: an unknown one is not passed on, and its
    // fallback face is asked for by fontconfig's generic name.
    std::u16string_view nativeName = kFallbackFamily;
    const StandIn* standIn = FindStandIn(m_name);
    const bool listed = FontconfigListsFamily(m_name);
    if (listed) {
        nativeName = m_name;
    } else if (standIn != nullptr && FontconfigListsFamily(standIn->face)) {
        nativeName = standIn->face;
        m_addedStyle = standIn->style;
    }
    const bool installed = nativeName != kFallbackFamily;
    // A view need not end in zero, which the flat function requires; the temporary string supplies
    // it and lives until the call returns.
    m_lastStatus = GdiplusFlat::GdipCreateFontFamilyFromName(std::u16string(nativeName).c_str(), nullptr, &m_family);
    if (m_lastStatus != Ok) {
        m_family = nullptr;
        return;
    }
    // Set last, so that creating the fallback face successfully does not hide that the name was
    // unknown; the handle is kept for drawing.
    if (!installed)
        m_lastStatus = FontFamilyNotFound;
}

FontFamily::~FontFamily() {
    if (m_family != nullptr)
        GdiplusFlat::GdipDeleteFontFamily(m_family);
}

namespace {

using FamilyMetric = GdiplusFlat::GpStatus (*)(const GdiplusFlat::GpFontFamily*, int, std::uint16_t*);

// Shared by the three metric getters, whose flat functions have the same signature. A failure
// gives 0 and is not recorded in the family's status.
int ReadFamilyMetric(const GdiplusFlat::GpFontFamily* family, int style, FamilyMetric read) {
    std::uint16_t value = 0;
    if (family == nullptr || read(family, style, &value) != Ok)
        return 0;
    return value;
}

}  // namespace

int FontFamily::GetEmHeight(int style) const {
    return ReadFamilyMetric(m_family, style | m_addedStyle, GdiplusFlat::GdipGetEmHeight);
}

int FontFamily::GetCellAscent(int style) const {
    return ReadFamilyMetric(m_family, style | m_addedStyle, GdiplusFlat::GdipGetCellAscent);
}

int FontFamily::GetCellDescent(int style) const {
    return ReadFamilyMetric(m_family, style | m_addedStyle, GdiplusFlat::GdipGetCellDescent);
}

Font::Font(const FontFamily& family, float emSize, int style, Unit unit)
    : m_familyName(family.GetFamilyName()), m_addedStyle(family.AddedStyle() & ~style) {
    if (family.NativeFamily() == nullptr) {
        Keep(family.GetLastStatus() != Ok ? family.GetLastStatus() : InvalidParameter);
        return;
    }
    if (Keep(GdiplusFlat::GdipCreateFont(family.NativeFamily(), emSize, style | m_addedStyle, unit, &m_font)) != Ok) {
        m_font = nullptr;
        return;
    }
    // Passes FontFamilyNotFound on to a font that was created with the fallback face; an Ok from
    // the family changes nothing.
    Keep(family.GetLastStatus());
}

Font::~Font() {
    if (m_font != nullptr)
        GdiplusFlat::GdipDeleteFont(m_font);
}

// Remembers failures and ignores Ok, so a later success does not wipe out an earlier error. The
// status is returned so that calls can be wrapped in a condition.
Status Font::Keep(Status status) const {
    if (status != Ok)
        m_lastStatus = status;
    return status;
}

float Font::GetSize() const {
    float size = 0.0f;
    if (m_font != nullptr)
        Keep(GdiplusFlat::GdipGetFontSize(m_font, &size));
    return size;
}

int Font::GetStyle() const {
    int style = FontStyleRegular;
    if (m_font != nullptr)
        Keep(GdiplusFlat::GdipGetFontStyle(m_font, &style));
    return style & ~m_addedStyle;
}

Unit Font::GetUnit() const {
    GdiplusFlat::GpUnit unit = UnitPixel;
    if (m_font != nullptr)
        Keep(GdiplusFlat::GdipGetFontUnit(m_font, &unit));
    return static_cast<Unit>(unit);
}

std::unique_ptr<Font> Font::Clone() const {
    // The default constructor is private, which std::make_unique could not reach.
    std::unique_ptr<Font> copy(new Font);
    copy->m_familyName = m_familyName;
    copy->m_addedStyle = m_addedStyle;
    if (m_font == nullptr) {
        // A copy without a handle must not report Ok, so InvalidParameter takes its place.
        copy->m_lastStatus = m_lastStatus == Ok ? InvalidParameter : m_lastStatus;
        return copy;
    }
    if (copy->Keep(GdiplusFlat::GdipCloneFont(m_font, &copy->m_font)) != Ok)
        copy->m_font = nullptr;
    return copy;
}

}  // namespace Gdiplus
