/*
 * Brings bitmaps in from files, the clipboard, the archive or another component, and writes them
 * out to files. The file component holds an entry of an image list shared through the engine and
 * has to release it before taking another, while the load and sample components own private
 * bitmaps. A trigger on an action pin does the work first and fires the outputs afterwards, so
 * readers then see the new picture. The archive methods come in pairs that must agree byte for
 * byte.
 */
#include "components/graphics/InstBitmapSources.h"

#include "base/FileUtilities.h"
#include "components/graphics/BitmapStorage.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "drawing/SchematicImageList.h"
#include "editor/SchematicWnd.h"
#include "engine/Synth.h"
#include "platform/gdiplus/ImageHeader.h"
#include "platform/win/FileSystem.h"
#include "platform/win/WindowBackend.h"

namespace {

// Stored data of the file component: the flag byte came with this version.
constexpr short kByReferenceVersion = 79;

enum FilePins { kFilePathPin = 0,
                kFileLoadPin = 1,
                kFilePastePin = 2 };
enum FileOutputs { kFileBitmapOutput = 0,
                   kFileWidthOutput = 1,
                   kFileHeightOutput = 2 };

enum LoadPins { kLoadPathPin = 0,
                kLoadLoadPin = 1,
                kLoadClearPin = 2 };
enum SamplePins { kSampleBitmapPin = 0,
                  kSampleSamplePin = 1,
                  kSampleFormatPin = 2 };
enum SavePins { kSaveBitmapPin = 0,
                kSavePathPin = 1,
                kSaveSavePin = 2,
                kSaveFormatPin = 3 };

// Fires in list order, with a new trigger id for each output.
void SendFromOutputs(CInst& component, std::initializer_list<int> outputs) {
    for (int output : outputs)
        component.m_outputs[static_cast<size_t>(output)]->SendTrigger(component.NewTriggerId());
}

}  // namespace

// An image has to be released to the list it was taken from, so all access goes through here.
// Components without an engine share the list of the process.
SchematicImageList& ImageListOf(CInst& component) {
    CSynth* synth = component.GetSynth();
    return synth != nullptr ? synth->m_imageList : GetProcessImageList();
}

// CInstBitmapFile

CInstBitmapFile::CInstBitmapFile(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y) {
    RegisterWithModule();
}

CInstBitmapFile::~CInstBitmapFile() {
    // The image goes back while the component is still registered and its engine can be asked for
    // the list.
    ReleaseImage();
    UnregisterFromModule();
}

// Can be called repeatedly: the pointer is null afterwards, so an entry is not released twice.
void CInstBitmapFile::ReleaseImage() {
    if (m_image != nullptr)
        ImageListOf(*this).Release(m_image);
    m_image = nullptr;
}

// Fires nothing without an image, so after a failed load or paste the readers are not told that
// the old one is gone.
void CInstBitmapFile::SendImageTriggers() {
    if (m_image != nullptr)
        SendFromOutputs(*this, {kFileBitmapOutput, kFileWidthOutput, kFileHeightOutput});
}

void CInstBitmapFile::L2R_TriggerId(uint32_t, int pin) {
    if (pin == kFileLoadPin) {
        // The path is fetched while the old image is still held; that image is released before the
        // new one is added.
        const CString path = m_inputs[kFilePathPin]->GetString(NewTriggerId());
        ReleaseImage();
        m_image = ImageListOf(*this).AddFromFile(path);
        SendImageTriggers();
    } else if (pin == kFilePastePin) {
        ReleaseImage();
        Paste();
        SendImageTriggers();
    }
}

// Expects that the caller has released the old image. Each early return therefore leaves the
// component without one.
void CInstBitmapFile::Paste() {
    CSynth* synth = GetSynth();
    if (synth == nullptr || synth->m_schematicWindow == nullptr)
        return;
    std::vector<uint8_t> bytes;
    if (!DefaultWindowBackend().ReadClipboardImage(synth->m_schematicWindow->GetSafeHwnd(), bytes))
        return;
    // The clipboard bytes pass through the checked decoder, and null ends the paste.
    std::unique_ptr<Gdiplus::Bitmap> pasted = Gdiplus::DecodeCheckedImage(bytes.data(), bytes.size());
    if (!pasted)
        return;
    // The copy has to be made before the next line moves the decoded bitmap away.
    std::unique_ptr<Gdiplus::Bitmap> source = CopyWholeBitmap(*pasted, Gdiplus::PixelFormat32bppPARGB);
    auto image = std::make_unique<CQVBitmap>(std::move(pasted));
    // The entry holds two bitmaps: R2L_GetBitmap hands out the display one, while SaveBinData
    // stores this source one.
    image->SetSourceBitmap(std::move(source));
    m_image = ImageListOf(*this).Add(std::move(image));
}

Gdiplus::Bitmap* CInstBitmapFile::R2L_GetBitmap(uint32_t, int, int) {
    // The bitmap belongs to the list entry, so the pointer must not be deleted or kept past a
    // release.
    return m_image != nullptr ? m_image->GetDisplayBitmap() : nullptr;
}

int32_t CInstBitmapFile::R2L_GetInt(uint32_t, int pin) {
    if (m_image == nullptr)
        return 0;
    if (pin == kFileWidthOutput)
        return m_image->m_width;
    if (pin == kFileHeightOutput)
        return m_image->m_height;
    return 0;
}

bool CInstBitmapFile::TriggerOnLink(int) {
    // Making a link starts no load or paste.
    return false;
}

// Undoes the registration made by the constructor; Replug restores it.
void CInstBitmapFile::Unplug() {
    CInst::Unplug();
    UnregisterFromModule();
}

void CInstBitmapFile::Replug() {
    CInst::Replug();
    RegisterWithModule();
}

void CInstBitmapFile::OnUnplug() {
    CInst::OnUnplug();
    if (GetSynth() == nullptr || m_image == nullptr)
        return;
    // The position is looked up before the release, which sets the pointer to null. OnReplug uses
    // it to find the image again.
    m_savedIndex = ImageListOf(*this).IndexOf(m_image);
    ReleaseImage();
}

void CInstBitmapFile::OnReplug() {
    CInst::OnReplug();
    if (GetSynth() == nullptr || m_savedIndex < 0)
        return;
    // Takes the entry by its position, so the list must still hold the same image there.
    m_image = ImageListOf(*this).GetAt(m_savedIndex);
    // Cleared so that a second call without an unplug in between does not take the entry again.
    m_savedIndex = -1;
}

void CInstBitmapFile::LoadBinData(CArchive& ar, short version) {
    ReleaseImage();
    // Version 78 data starts directly with the image block; from version 79 on a flag byte comes
    // first.
    if (version >= kByReferenceVersion) {
        BYTE byReference = 0;
        ArchiveReadByte(ar, byReference);
        if (byReference != 0) {
            int32_t position = -1;
            ArchiveReadInt32(ar, position);
            // A stored -1 means that there was no image.
            if (position >= 0)
                m_image = ImageListOf(*this).GetAt(position);
            return;
        }
    }
    // Reached by older data and by a flag of 0, both of which embed the picture itself.
    const std::vector<uint8_t> bytes = ReadImageBlock(ar, *this);
    if (bytes.empty())
        return;
    m_image = ImageListOf(*this).Add(CQVBitmap::FromImageBytes(bytes.data(), bytes.size()));
}

void CInstBitmapFile::SaveBinData(CArchive& ar) {
    CSynth* synth = GetSynth();
    // By reference just the position in the image list is stored, so the list has to be back in
    // the same order before LoadBinData looks it up.
    if (synth != nullptr && synth->m_imagesByReference != 0) {
        ar << static_cast<BYTE>(1);
        ArchiveWriteInt32(ar, m_image != nullptr ? ImageListOf(*this).IndexOf(m_image) : -1);
        return;
    }
    ar << static_cast<BYTE>(0);
    // The block is written even without an image, because LoadBinData expects one after a flag of
    // 0.
    WriteImageBlock(ar, m_image != nullptr ? m_image->GetSourceBitmap() : nullptr, "png");
}

// CInstBitmapLoad

CInstBitmapLoad::CInstBitmapLoad(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y) {}

// Loading fires both outputs even when the file was not found; clearing fires none.
void CInstBitmapLoad::L2R_TriggerId(uint32_t, int pin) {
    if (pin == kLoadLoadPin) {
        Load(m_inputs[kLoadPathPin]->GetString(NewTriggerId()));
        SendFromOutputs(*this, {0, 1});
    } else if (pin == kLoadClearPin) {
        m_bitmap.reset();
    }
}

// Held as its BMP round trip, so that the bitmap no longer depends on the file.
void CInstBitmapLoad::Load(const CString& path) {
    // A missing file keeps the bitmap loaded before.
    if (!PathExists(path))
        return;
    m_bitmap.reset();
    std::unique_ptr<Gdiplus::Bitmap> fromFile = Gdiplus::Bitmap::FromFile(ToNativePath(path));
    m_data = EncodeImage(fromFile.get(), "bmp");
    m_bitmap = DecodeImageBytes(m_data);
    // An unreadable file gives a bitmap object without image, so readers can tell it from the null
    // after a clear.
    if (!m_bitmap)
        m_bitmap = Gdiplus::Bitmap::WithoutImage(Gdiplus::UnknownImageFormat);
}

Gdiplus::Bitmap* CInstBitmapLoad::R2L_GetBitmap(uint32_t, int, int) {
    return m_bitmap.get();
}

bool CInstBitmapLoad::TriggerOnLink(int) {
    return false;
}

// CInstBitmapSH

CInstBitmapSH::CInstBitmapSH(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y) {}

// Takes a private copy at the moment of the trigger, so later changes to the input do not show
// until the next one.
void CInstBitmapSH::L2R_TriggerId(uint32_t, int pin) {
    if (pin != kSampleSamplePin)
        return;
    Gdiplus::Bitmap* input = m_inputs[kSampleBitmapPin]->GetBitmap(NewTriggerId(), 0);
    m_bitmap.reset();
    // Without an input the held bitmap is dropped, and the outputs fire all the same.
    if (input != nullptr)
        m_bitmap = CopyWholeBitmap(*input, Gdiplus::PixelFormat32bppPARGB);
    SendFromOutputs(*this, {0, 1});
}

Gdiplus::Bitmap* CInstBitmapSH::R2L_GetBitmap(uint32_t, int, int) {
    return m_bitmap.get();
}

void CInstBitmapSH::SaveBinData(CArchive& ar) {
    // A bitmap object without image would store an empty block, which loads
    // back as no bitmap: it is stored as none.
    if (!m_bitmap || m_bitmap->NativeBitmap() == nullptr) {
        ar << static_cast<BYTE>(0);
        return;
    }
    const char* format = ChooseStorageFormat(m_inputs[kSampleFormatPin]->GetString(NewTriggerId()), true);
    // So would an image no encoder takes (a 1-bit TIFF picture decodes to one).
    const std::vector<uint8_t> bytes =
        CString(format) == "none" ? std::vector<uint8_t>() : EncodeImage(m_bitmap.get(), format);
    // Encoded before the flag is written, so that a 1 has image bytes behind it. Format "none"
    // ends here as well.
    if (bytes.empty()) {
        ar << static_cast<BYTE>(0);
        return;
    }
    ar << static_cast<BYTE>(1);
    WriteImageBytes(ar, bytes);
}

// Reads what SaveBinData wrote: 0 alone for no bitmap, or another value followed by an image
// block. The format is not stored separately.
void CInstBitmapSH::LoadBinData(CArchive& ar, short) {
    m_bitmap.reset();
    BYTE stored = 0;
    ArchiveReadByte(ar, stored);
    if (stored == 0)
        return;
    m_bitmap = DecodeImageBytes(ReadImageBlock(ar, *this));
}

// CInstBitmapSave

CInstBitmapSave::CInstBitmapSave(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y) {}

void CInstBitmapSave::L2R_TriggerId(uint32_t, int pin) {
    if (pin != kSaveSavePin)
        return;
    Gdiplus::Bitmap* bitmap = m_inputs[kSaveBitmapPin]->GetBitmap(NewTriggerId(), 0);
    // Nothing to save: no folder is made and the output does not fire.
    if (bitmap == nullptr)
        return;
    const CString path = m_inputs[kSavePathPin]->GetString(NewTriggerId());
    // A bare file name has no folder part, so there is nothing to create.
    if (const CString folder = GetFolderPart(path); !folder.IsEmpty())
        EnsureFolderExists(folder);
    const char* format = ChooseStorageFormat(m_inputs[kSaveFormatPin]->GetString(NewTriggerId()), false);
    Gdiplus::CLSID encoder{};
    // A negative result means no encoder for the format; the file is then not written.
    if (Gdiplus::GetEncoderClsid(Gdiplus::ImageMimeType(format).c_str(), &encoder) >= 0)
        bitmap->SaveToFile(ToNativePath(path), encoder);
    // Fires after the write, so a component that reads the file next finds it finished. It tells
    // that the attempt is over, not that it succeeded.
    m_outputs[0]->SendTrigger(NewTriggerId());
}
