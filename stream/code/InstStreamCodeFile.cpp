// Storing and loading the code component: its text, line flags, pin counts and
// compiled image, in the current layout (from version 154 on) and the old one.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "asm/assembler/AsmCompiler.h"
#include "asm/image/ImageErrors.h"
#include "asm/image/SaveArchitecture.h"
#include "base/StreamLock.h"
#include "base/StringHelpers.h"
#include "catalogue/ConnectorTypes.h"
#include "engine/Synth.h"
#include "platform/mfc/Archive.h"
#include "platform/win/Diagnostics.h"
#include "stream/code/InstStreamCode.h"

namespace {

constexpr short kCurrentLayoutVersion = 154;
constexpr short kKeptImageVersion = 156;
constexpr short kLineFlagArrayVersion = 144;
constexpr short kLineFlagPairsVersion = 153;
constexpr short kSecondOldImageVersion = 86;
constexpr short kStageRewriteVersion = 112;
constexpr short kCompatibilityVersion = 139;
constexpr int kMaxStoredPinCount = 255;
// No stored image of any version is shorter than this.
constexpr std::uint64_t kMinStoredImageBytes = 16;
constexpr float kLargestSize = 1.0e9f;

const char kCompatibilityLine[] = "# COMPATIBILITY_3_0_8 // remove this line and check for errors\r\n";

// The bytes that count entries of at least entrySize bytes each need; beyond
// what is left the data is damaged and nothing is allocated for it.
void CheckCount(CArchive& ar, std::int64_t count, std::uint64_t entrySize) {
    if (count < 0)
        AfxThrowArchiveException(CArchiveException::badIndex);
    if (static_cast<std::uint64_t>(count) > ar.GetBytesLeft() / entrySize)
        AfxThrowArchiveException(CArchiveException::endOfFile);
}

// A text-area size; pin positions are whole grid units, so a size must fit an int.
float ReadSize(CArchive& ar) {
    float value = 0.0f;
    ar >> value;
    if (!(std::fabs(value) < kLargestSize))
        AfxThrowArchiveException(CArchiveException::badSchema);
    return value;
}

int ReadPinCount(CArchive& ar) {
    BYTE count = 0;
    ar >> count;
    return count;
}

// A stored image. One whose records cannot be read fails the load with the
// archive's exception; one read to its end that fails its own checks is
// dropped (null), and the text compiles again.
std::unique_ptr<CAsmMem> ReadImage(CArchive& ar, short version) {
    auto image = std::make_unique<CAsmMem>();
    try {
        image->LoadBin(ar, version);
    } catch (const AsmImageCheckError& error) {
        OutputDebugStringA(FormatText("stored code image not used: %s\n", error.what()).GetString());
        return nullptr;
    } catch (const AsmImageLoadError&) {
        AfxThrowArchiveException(CArchiveException::badSchema);
    }
    return image;
}

// The old layout's images are never kept: their code is compiled again.
void SkipFlaggedImage(CArchive& ar, short version) {
    BYTE present = 0;
    ar >> present;
    if (present != 0)
        ReadImage(ar, version);
}

BYTE StoredPinCount(int count) {
    return static_cast<BYTE>(std::clamp(count, 0, kMaxStoredPinCount));
}

bool IsSpaceOrTab(char ch) {
    return ch == ' ' || ch == '\t';
}

bool IsArgumentOne(const std::string& text, std::size_t first, std::size_t last) {
    CString argument(std::string_view(text).substr(first, last - first));
    return argument.Trim() == "1";
}

// "stage ( 1 )" becomes "stage(2)".
void RewriteDspStages(std::string& text) {
    std::size_t from = 0;
    for (std::size_t at; (at = text.find("stage", from)) != std::string::npos;) {
        from = at + 5;
        std::size_t open = from;
        while (open < text.size() && IsSpaceOrTab(text[open]))
            ++open;
        if (open >= text.size() || text[open] != '(')
            continue;
        const std::size_t close = text.find(')', open + 1);
        if (close == std::string::npos || !IsArgumentOne(text, open + 1, close))
            continue;
        text.replace(at, close + 1 - at, "stage(2)");
        from = at + 8;
    }
}

// "stage 1;" becomes "stage2;".
void RewriteAsmStages(std::string& text) {
    std::size_t from = 0;
    for (std::size_t at; (at = text.find("stage", from)) != std::string::npos;) {
        from = at + 5;
        const std::size_t end = text.find(';', from);
        if (end == std::string::npos || !IsArgumentOne(text, from, end))
            continue;
        text.replace(at, end + 1 - at, "stage2;");
        from = at + 7;
    }
}

}  // namespace

struct CInstStreamCode::StoredCode {
    float width = 0.0f;
    float height = 0.0f;
    int inputs = 0;
    int outputs = 0;
    CString text;
    bool replacesLineFlags = false;
    std::map<std::int32_t, std::int32_t> lineFlags;
    // The stored image that runs as it is; null when the code is compiled again.
    std::unique_ptr<CAsmMem> image;
};

// Everything is read before anything changes, so a damaged record leaves the
// component as it was.
void CInstStreamCode::LoadBinData(CArchive& ar, short version) {
    if (version < kCurrentLayoutVersion) {
        LoadBinDataOld(ar, version);
        return;
    }
    StoredCode stored;
    stored.width = ReadSize(ar);
    stored.height = ReadSize(ar);
    stored.inputs = ReadPinCount(ar);
    stored.outputs = ReadPinCount(ar);
    ar >> stored.text;
    stored.replacesLineFlags = LoadLineFlags(ar, version, stored.lineFlags);
    BYTE imageCount = 0;
    ar >> imageCount;
    CheckCount(ar, imageCount, kMinStoredImageBytes);
    for (int i = 0; i < imageCount; ++i) {
        std::unique_ptr<CAsmMem> image = ReadImage(ar, version);
        if (image != nullptr && version >= kKeptImageVersion && image->GetArchitecture() == CAsmMem::kBuildArchitecture)
            stored.image = std::move(image);
    }
    ApplyStoredCode(stored);
}

void CInstStreamCode::LoadBinDataOld(CArchive& ar, short version) {
    StoredCode stored;
    SkipFlaggedImage(ar, version);
    // Always read: the old layout never keeps an image, so the text is the
    // only code there is, exported or not.
    ar >> stored.text;
    stored.text = UpgradeStreamCodeSource(stored.text, m_mode, version);
    stored.width = ReadSize(ar);
    stored.height = ReadSize(ar);
    stored.inputs = ReadPinCount(ar);
    stored.outputs = ReadPinCount(ar);
    CString unused;
    ar >> unused;
    BYTE skipped = 0;
    ar >> skipped;
    if (version >= kSecondOldImageVersion)
        SkipFlaggedImage(ar, version);
    stored.replacesLineFlags = LoadLineFlags(ar, version, stored.lineFlags);
    ApplyStoredCode(stored);
}

bool CInstStreamCode::LoadLineFlags(CArchive& ar, short version, std::map<std::int32_t, std::int32_t>& flags) {
    if (version < kLineFlagArrayVersion)
        return false;
    std::int32_t count = 0;
    ar >> count;
    flags.clear();
    if (version < kLineFlagPairsVersion) {
        CheckCount(ar, count, sizeof(std::int32_t));
        for (std::int32_t line = 0; line < count; ++line) {
            std::int32_t value = 0;
            ar >> value;
            if (value != 0)
                flags[line] = value;
        }
        return count > 0;
    }
    CheckCount(ar, count, 2 * sizeof(std::int32_t));
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t line = 0;
        std::int32_t value = 0;
        ar >> line >> value;
        flags[line] = value;
    }
    return true;
}

void CInstStreamCode::ApplyStoredCode(StoredCode& stored) {
    const bool keptImage = stored.image != nullptr;
    {
        StreamLockGuard lock;
        m_image.reset();
        m_imageFromFile = 0;
    }
    SetSize(stored.width + 4.0f, stored.height + 2.0f);
    for (int i = 0; i < stored.inputs; ++i)
        AddInputPin(ConnectorType::Template, false);
    for (int i = 0; i < stored.outputs; ++i)
        AddOutputPin(ConnectorType::Template, false);
    CSynth* engine = GetSynth();
    // An exported schematic stores no usable text; its image is what runs.
    const bool dropText = keptImage && engine != nullptr && engine->m_exporting != 0;
    m_state.text = dropText ? CString() : stored.text;
    if (stored.replacesLineFlags)
        m_state.lineFlags = std::move(stored.lineFlags);
    if (keptImage) {
        StreamLockGuard lock;
        m_image = std::move(stored.image);
        m_image->SetUserCode(true);
        m_imageFromFile = 1;
    }
    AfterLoad(keptImage);
}

void CInstStreamCode::AfterLoad(bool keptImage) {
    if (keptImage)
        UpdatePinsFromImage(true);
    CSynth* engine = GetSynth();
    if (keptImage && engine != nullptr && engine->m_exporting != 0)
        m_asmText.Empty();
    else
        DeriveAsmText(false);
    m_preview.LoadState(m_state);
    m_previewReady = 0;
    BindInputVariables(m_image.get());
}

void CInstStreamCode::SaveBinData(CArchive& ar) {
    ar << m_width << m_height;
    ar << StoredPinCount(GetInputCount()) << StoredPinCount(GetOutputCount() - 1);
    CSynth* engine = GetSynth();
    ar << (engine != nullptr && engine->m_exporting != 0 ? CString() : m_state.text);
    ar << static_cast<std::int32_t>(m_state.lineFlags.size());
    for (const auto& [line, flags] : m_state.lineFlags)
        ar << line << flags;

    const std::unique_ptr<CAsmMem> image = ImageToSave();
    ar << static_cast<BYTE>(image != nullptr ? 1 : 0);
    if (image != nullptr)
        image->SaveBin(ar);
}

// A recompile may replace the image on another thread: the own image is
// copied under the stream lock, and another architecture's is assembled from
// the text under the compile lock alone, since assembling touches no stream
// state.
std::unique_ptr<CAsmMem> CInstStreamCode::ImageToSave() {
    const CAsmMem::Architecture architecture = GetSaveArchitecture();
    std::unique_ptr<CAsmMem> image;
    {
        StreamLockGuard streamLock;
        if (m_image == nullptr)
            return nullptr;
        if (architecture == CAsmMem::kBuildArchitecture)
            image = m_image->Clone();
    }
    if (image == nullptr) {
        std::lock_guard compileLock(m_compileMutex);
        image = m_asmText.IsEmpty() ? nullptr : Assemble(m_asmText, architecture);
        // A failed assembly stores nothing; the reader compiles the text.
        if (image == nullptr || image->HasError()) {
            ReportFailure(FormatText("code image for architecture %d not stored: no text that assembles\r\n",
                                     static_cast<int>(architecture)));
            return nullptr;
        }
    }
    // An image the stored form cannot hold is left out; the text compiles again on load.
    if (!image->CanSaveBin())
        return nullptr;
    return image;
}

CString UpgradeStreamCodeSource(const CString& text, int mode, short version) {
    std::string source = text.Bytes();
    if (version <= kStageRewriteVersion) {
        if (mode == 1)
            RewriteDspStages(source);
        else
            RewriteAsmStages(source);
    }
    if (version < kCompatibilityVersion)
        source.insert(0, kCompatibilityLine);
    return CString(std::move(source));
}
