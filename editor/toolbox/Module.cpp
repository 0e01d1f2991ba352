/*
 * Loads, saves, measures and draws one module entry. A load reads the version and name, then the
 * header fields that version has, then the component unless only the header was asked for. Methods
 * that need the component go through EnsureComponent, which reads it from m_filePath after a
 * header-only load or a release. For files older than version 91 UpdateDerivedData computes the
 * listed data from the component. ReadHeader and WriteFile share one byte order, so they must
 * change together with kFormatVersion.
 */
#include "editor/toolbox/Module.h"

#include <algorithm>
#include <cmath>

#include "base/FileUtilities.h"
#include "base/RunMode.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "core/SymbolSwitches.h"
#include "drawing/DrawingHelpers.h"
#include "engine/Synth.h"
#include "platform/crt/Arithmetic.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"

namespace {

constexpr short kToolboxModuleId = 1;
constexpr int kArchiveBuffer = 4096;
// Previews larger than this are never asked for by the panes; a bigger request
// comes from a damaged size and gets no bitmap.
constexpr float kLargestPreview = 4096.0f;

// Dividing the bytes left avoids the overflow that count * size could have. With 10 bytes left and
// size 4 the quotient is 2, so a count of 2 passes and 3 throws.
void RequireBytes(CArchive& in, ULONGLONG count, ULONGLONG size) {
    if (size != 0 && count > in.GetBytesLeft() / size)
        throw CArchiveException(CArchiveException::endOfFile);
}

void SkipBytes(CArchive& in, ULONGLONG count) {
    // Checked before the loop, so a damaged count fails before anything is read. A valid 600 goes
    // in steps of 256, 256 and 88.
    RequireBytes(in, count, 1);
    BYTE scratch[256];
    while (count > 0) {
        const UINT step = static_cast<UINT>(std::min<ULONGLONG>(count, sizeof scratch));
        if (in.Read(scratch, step) != step)
            throw CArchiveException(CArchiveException::endOfFile);
        count -= step;
    }
}

bool Contains(const std::vector<CString>& list, const CString& text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

// Sizes of symbols are measured once; a stored size that is not a number
// counts as not measured.
float StoredSize(float value) {
    // The -1 is what the width tests below take as not measured; zero passes as a measured size.
    return std::isfinite(value) && value >= 0.0f ? value : -1.0f;
}

}  // namespace

CModule::CModule() = default;

CModule::CModule(const CString& name, const CString& category, CInstCustom* component)
    : m_name(name), m_category(category) {
    if (!component)
        return;
    // The copy carries the pixels of its bitmaps: it leaves the engine whose
    // image list the references would point into.
    CSynth* synth = component->GetSynth();
    const uint8_t byReference = synth != nullptr ? synth->m_imagesByReference : uint8_t{0};
    // The flag belongs to the whole engine, so it is put back on both ways out of Duplicate,
    // before the result is looked at.
    if (synth != nullptr)
        synth->m_imagesByReference = 0;
    try {
        m_component.reset(static_cast<CInstCustom*>(component->Duplicate(nullptr)));
    } catch (...) {
        if (synth != nullptr)
            synth->m_imagesByReference = byReference;
        throw;
    }
    if (synth != nullptr)
        synth->m_imagesByReference = byReference;
    if (!m_component)
        return;
    m_component->m_x = 0;
    m_component->m_y = 0;
    m_component->RelinkWirelessOuts();
    m_component->OnInit();
}

CModule::~CModule() = default;

bool CModule::LoadFromFile(const CString& path, bool headerOnly, short& version) {
    // Dropped before any check: a failed load leaves no component, and pointers taken earlier from
    // GetComponent end here.
    m_component.reset();
    if (path.IsEmpty() || m_unreadable)
        return false;
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite))
        return false;
    CArchive in(&file, CArchive::load, kArchiveBuffer);
    if (!LoadFromArchive(in, headerOnly, version))
        return false;
    m_filePath = path;
    if (m_component) {
        m_component->OnInit();
        m_component->RelinkWirelessOuts();
        m_component->OnInit();
    }
    // The path must be set by now. A header-only load of a version 9 to 90 file has no component
    // yet, and this call fetches it through EnsureComponent, which reads m_filePath.
    UpdateDerivedData(false);
    return true;
}

bool CModule::LoadFromArchive(CArchive& in, bool headerOnly, short& version) {
    m_component.reset();
    if (m_unreadable)
        return false;
    in >> version;
    in >> m_name;
    if (m_name.IsEmpty())
        m_name = "Unnamed Module";
    if (version > kFormatVersion) {
        // The mark is never cleared, so later loads of this entry return at once. The name has
        // already been read and stays for the list.
        m_unreadable = true;
        return false;
    }
    if (version < 0)
        throw CArchiveException(CArchiveException::badSchema);
    ReadHeader(in, version);
    // Below version 9 the header has no fields in the file, so the component is read even for a
    // header-only load.
    if (!headerOnly || version < 9)
        ReadComponent(in, version);
    in.Close();
    return true;
}

void CModule::ReadHeader(CArchive& in, short version) {
    if (version >= 9) {
        uint32_t skipped = 0;
        in >> skipped;
        SkipBytes(in, skipped);
    }
    if (version >= 77) {
        uint32_t count = 0;
        in >> count;
        // Checked before the reserve, so a damaged count cannot ask for a huge allocation.
        RequireBytes(in, count, sizeof(int32_t));
        m_pinTypes.clear();
        m_pinTypes.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            // Up to version 145 types above 5 move down by one: 7 becomes 6 and 6 becomes 5, while
            // 5 stays 5.
            int32_t type = 0;
            in >> type;
            // The connector types were renumbered at version 146.
            if (version <= 145 && type > 5)
                --type;
            m_pinTypes.push_back(type);
        }
        BYTE priority = 0;
        in >> priority;
        m_highPriority = priority != 0;
        if (version <= 155)
            SkipBytes(in, 2);
        in >> m_description;
    }
    if (version >= 91) {
        in >> m_category;
        // From version 91 the stored header counts as the derived data, so
        // UpdateDerivedData(false) returns without loading the component.
        m_derivedData = true;
    }
    // The same field is one byte in versions 100 to 114, reduced to 0 or 1, and a full short from
    // 115 on.
    if (version >= 100 && version <= 114) {
        BYTE reserved = 0;
        in >> reserved;
        m_reservedWord = reserved != 0 ? 1 : 0;
    } else if (version >= 115) {
        in >> m_reservedWord;
    }
    if (version >= 122) {
        BYTE frontPanel = 0;
        in >> frontPanel;
        m_frontPanel = frontPanel != 0;
    }
    if (version >= 123) {
        float width = 0.0f;
        float height = 0.0f;
        in >> width >> height;
        m_symbolWidth = StoredSize(width);
        // Width and height are valid together or both -1, because GetScaledWidth and
        // GetScaledHeight test the width alone. A width of 40 with a height that is not a number
        // ends as -1 and -1.
        m_symbolHeight = m_symbolWidth < 0.0f ? -1.0f : StoredSize(height);
        if (m_symbolHeight < 0.0f)
            m_symbolWidth = -1.0f;
    }
    // Taken before the loop, since the first tag added would make m_fileTags non-empty. On a later
    // load of the same entry the tags are still read, to reach the component behind them, but not
    // added twice.
    const bool firstTags = m_tags.empty() && m_fileTags.empty();
    if (version >= 130) {
        uint32_t count = 0;
        in >> count;
        // Every text takes at least its one-byte length prefix.
        RequireBytes(in, count, 1);
        for (uint32_t i = 0; i < count; ++i) {
            CString tag;
            in >> tag;
            if (firstTags)
                m_fileTags.push_back(tag);
        }
    } else if (m_tags.empty() && !m_category.IsEmpty() && !Contains(m_fileTags, m_category)) {
        // Files before version 130 store no tags, so the category stands in as the only one.
        m_fileTags.push_back(m_category);
    }
    // Comes after the tag step, which therefore sees the category before it is renamed.
    if (IsHostedAuthoringMode() && m_category == "VST")
        m_category = m_name.Find("Preset") >= 0 ? "Preset" : "Other";
}

void CModule::ReadComponent(CArchive& in, short version) {
    short id = 0;
    in >> id;
    if (id != kToolboxModuleId)
        throw CArchiveException(CArchiveException::badSchema);
    auto component = std::make_unique<CInstCustom>(kToolboxModuleId, nullptr, nullptr, 0, 0);
    component->LoadBin(in, version);
    // Handed over only after LoadBin has finished, so an exception there leaves the entry without
    // a component rather than with half of one.
    m_component = std::move(component);
}

bool CModule::EnsureComponent() {
    if (m_component)
        return true;
    if (m_filePath.IsEmpty() || m_unreadable)
        return false;
    short version = 0;
    try {
        // The result is judged by m_component below. After a damaged read the path remains, so the
        // next call tries again; a file of a newer version sets m_unreadable and is not opened
        // again.
        LoadFromFile(m_filePath, false, version);
    } catch (const std::exception&) {
        // A damaged file gives no component; the entry stays in the list.
        m_component.reset();
    }
    return m_component != nullptr;
}

bool CModule::SaveToFile(const CString& path) {
    // Refuse rather than write a file without a module: the earlier file is
    // the only copy.
    m_saveError.Empty();
    if (!EnsureComponent()) {
        m_saveError = "the module could not be read from its file";
        return false;
    }
    UpdateDerivedData(false);
    // The whole file is built in memory first, so an error while storing never touches the target
    // on disk.
    CMemFile memory;
    try {
        CArchive out(&memory, CArchive::store, kArchiveBuffer);
        WriteFile(out);
        out.Close();
    } catch (const std::exception& error) {
        m_saveError = CString(error.what());
        return false;
    }
    const ULONGLONG length = memory.GetLength();
    if (!WriteFileReplacing(path, memory.GetBufferPtr(), static_cast<size_t>(length), m_saveError))
        return false;
    m_filePath = path;
    return true;
}

void CModule::WriteFile(CArchive& out) {
    // The zero is the length of the block that ReadHeader skips from version 9 on. The fields that
    // follow must match what ReadHeader takes at version 156.
    out << kFormatVersion << m_name << uint32_t{0};
    out << static_cast<uint32_t>(m_pinTypes.size());
    for (int32_t type : m_pinTypes)
        out << type;
    out << static_cast<BYTE>(m_highPriority ? 1 : 0) << m_description << m_category << m_reservedWord;
    out << static_cast<BYTE>(m_frontPanel ? 1 : 0) << m_symbolWidth << m_symbolHeight;
    out << static_cast<uint32_t>(m_tags.size());
    for (const CString& tag : m_tags)
        out << tag;
    m_component->SaveBin(out);
}

void CModule::UpdateDerivedData(bool force) {
    if (!force && m_derivedData)
        return;
    // Without a component the old values and the flag stay as they are, so a later call tries
    // again.
    if (!EnsureComponent())
        return;
    m_pinTypes.clear();
    // Inputs come first, then outputs, each in the component's own order.
    for (const auto& input : m_component->m_inputs)
        m_pinTypes.push_back(input->GetType());
    for (const auto& output : m_component->m_outputs)
        m_pinTypes.push_back(output->GetType());
    m_highPriority = m_component->IsHighPriority();
    m_description = m_component->GetModuleHelpText();
    m_frontPanel = m_component->HasFrontPanel();
    // A size that is already known is kept, even when the update is forced.
    if (m_symbolWidth < 0.0f)
        MeasureSymbol();
    m_derivedData = true;
}

void CModule::MeasureSymbol() {
    const Gdiplus::RectF bounds = m_component->GetBoundsRect(1.0f);
    m_symbolWidth = bounds.Width;
    m_symbolHeight = bounds.Height;
}

CInstCustom* CModule::CreateInstance(CInstCustom* target, int x, int y, float zoom) {
    if (!EnsureComponent() || !target)
        return nullptr;
    auto* copy = static_cast<CInstCustom*>(m_component->Duplicate(target));
    if (!copy)
        return nullptr;
    const auto grid = [zoom](int pixels) {
        // Window pixels become schematic units, so zoom must not be zero. For x = 15 at zoom 2
        // this is 7.5 + 0.5 = 8.
        return static_cast<short>(DoubleToInt32(static_cast<double>(static_cast<float>(pixels) / zoom) + 0.5));
    };
    copy->m_x = grid(x);
    copy->m_y = grid(y);
    copy->RelinkWirelessOuts();
    return copy;
}

void CModule::ReleaseComponent() {
    // An entry without a file path could not get its component back, as EnsureComponent reads it
    // from there.
    if (m_component && !m_inUse)
        m_component.reset();
}

bool CModule::UpdatePreview(float width, float height) {
    // Written as a negated range so that a width or height that is not a number is refused too.
    if (!(width >= 0.0f && width <= kLargestPreview && height >= 0.0f && height <= kLargestPreview))
        return false;
    const int w = static_cast<int>(std::ceil(width));
    const int h = static_cast<int>(std::ceil(height));
    bool rebuilt = false;
    // The bitmap has a margin of 5 pixels on each side: a request of 30.2 by 20 rounds up to 31 by
    // 20 and gives 41 by 30. A cached picture of that size is kept.
    if (m_preview && (static_cast<int>(m_preview->GetWidth()) != w + 10 ||
                      static_cast<int>(m_preview->GetHeight()) != h + 10)) {
        m_preview.reset();
        rebuilt = true;
    }
    // When the old picture was dropped but no component can be had, the answer is still true,
    // because the preview did change.
    if (m_preview || !EnsureComponent())
        return rebuilt;
    UpdateDerivedData(false);
    auto preview = std::make_unique<Gdiplus::Bitmap>(w + 10, h + 10, Gdiplus::PixelFormat32bppPARGB);
    {
        Gdiplus::Graphics graphics(*preview);
        SmoothingScope smoothing(graphics, false);
        SymbolLabelSwitch = false;
        m_component->DrawFitted(graphics, Gdiplus::RectF(5.0f, 5.0f, width, height));
        SymbolLabelSwitch = true;
    }
    m_preview = std::move(preview);
    return true;
}

void CModule::DrawPreview(Gdiplus::Graphics& graphics, const Gdiplus::RectF& rect) {
    UpdatePreview(rect.Width, rect.Height);
    // Moving back by 5 cancels the margin: for rect.X = 100 the bitmap starts at 95 and the symbol
    // at 100.
    if (m_preview)
        graphics.DrawImage(*m_preview, rect.X - 5.0f, rect.Y - 5.0f);
}

float CModule::GetScaledWidth(float zoom) {
    // If the component cannot be read the width stays -1 and the result is negative, -2 at zoom 2.
    if (m_symbolWidth < 0.0f && EnsureComponent())
        MeasureSymbol();
    return zoom * m_symbolWidth;
}

float CModule::GetScaledHeight(float zoom) {
    if (m_symbolWidth < 0.0f && EnsureComponent())
        MeasureSymbol();
    return zoom * m_symbolHeight;
}

bool CModule::HasPinType(int type) {
    UpdateDerivedData(false);
    return std::find(m_pinTypes.begin(), m_pinTypes.end(), type) != m_pinTypes.end();
}

void CModule::AddTag(const CString& tag) {
    // Only m_tags is written by WriteFile; once it holds a tag, later loads leave m_fileTags
    // alone.
    if (!Contains(m_tags, tag))
        m_tags.push_back(tag);
}

Gdiplus::SizeF CModule::GetSymbolSize() const {
    return Gdiplus::SizeF(m_symbolWidth, m_symbolHeight);
}
