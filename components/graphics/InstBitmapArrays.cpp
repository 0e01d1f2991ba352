/*
 * Keeps pictures in numbered slots, stores them in the archive, and hands single slots on as
 * bitmaps. A set trigger on either array component reads index and source from the pins, checks
 * the index, fills the slot and fires both outputs. Readers get a pointer to the live slot vector
 * rather than a copy, so the picking component clones the picture it selects. Indexes have to pass
 * IsUsableIndex before Reset or Set, which do not check them.
 */
#include "components/graphics/InstBitmapArrays.h"

#include <cstdio>

#include "base/FileUtilities.h"
#include "components/graphics/BitmapStorage.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/win/FileSystem.h"

namespace {

// Both array components share these input numbers; pin 0 is a file path in the first and a bitmap
// in the second.
enum ArrayPins { kArraySourcePin = 0,
                 kArrayIndexPin = 1,
                 kArraySetPin = 2,
                 kArrayFormatPin = 3,
                 kArrayClearPin = 4 };
enum GetAtPins { kGetAtArrayPin = 0,
                 kGetAtIndexPin = 1,
                 kGetAtSelectPin = 2 };

// Each output gets its own new trigger id, output 0 first.
void SendArrayTriggers(CInst& component) {
    component.m_outputs[0]->SendTrigger(component.NewTriggerId());
    component.m_outputs[1]->SendTrigger(component.NewTriggerId());
}

}  // namespace

// BitmapSlots

void BitmapSlots::Clear() {
    // Pointers that readers took from the vector are dead after this; the vector object itself
    // stays valid.
    for (Gdiplus::Bitmap* bitmap : m_bitmaps)
        delete bitmap;
    m_bitmaps.clear();
}

bool BitmapSlots::IsUsableIndex(int32_t index) {
    // Negative indexes are refused silently; just the ones beyond the limit are logged.
    if (index < 0)
        return false;
    if (index >= kBitmapArraySlotLimit) {
        std::fprintf(stderr, "bitmap array: slot index %d ignored, the limit is %d\n", static_cast<int>(index),
                     static_cast<int>(kBitmapArraySlotLimit) - 1);
        return false;
    }
    return true;
}

// Expects a checked index, since a negative one would become a huge size here. New entries start
// as null: with 2 slots, index 5 grows the array to 6 entries, of which 2 to 5 are empty.
void BitmapSlots::Reset(int32_t index) {
    const size_t slot = static_cast<size_t>(index);
    if (m_bitmaps.size() <= slot)
        m_bitmaps.resize(slot + 1, nullptr);
    // Deleting null does nothing, so a slot that was just added needs no test.
    delete m_bitmaps[slot];
    m_bitmaps[slot] = nullptr;
}

// Takes ownership of the bitmap. A null one leaves the slot empty, but the array has still grown
// to hold it.
void BitmapSlots::Set(int32_t index, std::unique_ptr<Gdiplus::Bitmap> bitmap) {
    Reset(index);
    m_bitmaps[static_cast<size_t>(index)] = bitmap.release();
}

// Writes the slot count, then for each slot a flag byte, which is 1 when an image block follows.
// Load depends on exactly this order.
void BitmapSlots::Save(CArchive& ar, CInst& owner, int formatPin) {
    ArchiveWriteInt32(ar, static_cast<int32_t>(m_bitmaps.size()));
    for (Gdiplus::Bitmap* bitmap : m_bitmaps) {
        // A slot without image loads back empty either way.
        if (bitmap == nullptr || bitmap->NativeBitmap() == nullptr) {
            ar << static_cast<BYTE>(0);
            continue;
        }
        // The format pin is asked again for each slot that has an image.
        const char* format = ChooseStorageFormat(owner.m_inputs[static_cast<size_t>(formatPin)]->GetString(owner.NewTriggerId()), true);
        // An image no encoder takes stores as an empty slot, as it loads.
        const std::vector<uint8_t> bytes =
            CString(format) == "none" ? std::vector<uint8_t>() : EncodeImage(bitmap, format);
        // Encoding comes before the flag, so a 1 is written just when there are bytes to follow
        // it.
        if (bytes.empty()) {
            ar << static_cast<BYTE>(0);
            continue;
        }
        ar << static_cast<BYTE>(1);
        WriteImageBytes(ar, bytes);
    }
}

void BitmapSlots::Load(CArchive& ar, CInst& owner) {
    // The old pictures go before anything is read, so a failed load does not bring them back.
    Clear();
    // Every slot stores at least its flag byte.
    const int32_t count = ReadStoredCount(ar, owner, "slot count", 1);
    // A count of 65536 still passes, because the highest usable index is 65535.
    if (count > kBitmapArraySlotLimit)
        AfxThrowArchiveException(CArchiveException::badIndex, ar.m_strFileName);
    // With the room reserved, push_back does not have to allocate while it is handed a released
    // pointer that nothing else owns.
    m_bitmaps.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        BYTE stored = 0;
        ArchiveReadByte(ar, stored);
        // A block that does not decode becomes a null slot, which keeps the later indexes in
        // place.
        m_bitmaps.push_back(stored == 0 ? nullptr : DecodeImageBytes(ReadImageBlock(ar, owner)).release());
    }
}

// CInstBitmapArray

CInstBitmapArray::CInstBitmapArray(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y) {}

// Clearing fires no output. Setting fires both, even when the index was refused or the file does
// not exist.
void CInstBitmapArray::L2R_TriggerId(uint32_t, int pin) {
    if (pin == kArrayClearPin) {
        m_slots.Clear();
    } else if (pin == kArraySetPin) {
        const CString path = m_inputs[kArraySourcePin]->GetString(NewTriggerId());
        const int32_t index = m_inputs[kArrayIndexPin]->GetInt(NewTriggerId());
        if (BitmapSlots::IsUsableIndex(index))
            LoadSlot(index, path);
        SendArrayTriggers(*this);
    }
}

// Held as its PNG round trip, so that the slot no longer depends on the file.
void CInstBitmapArray::LoadSlot(int32_t index, const CString& path) {
    // A missing file leaves the slot as it was and does not grow the array.
    if (!PathExists(path))
        return;
    m_slots.Reset(index);
    std::unique_ptr<Gdiplus::Bitmap> fromFile = Gdiplus::Bitmap::FromFile(ToNativePath(path));
    m_data = EncodeImage(fromFile.get(), "png");
    std::unique_ptr<Gdiplus::Bitmap> slot = DecodeImageBytes(m_data);
    // When decoding fails the slot gets a bitmap object without image instead of null; Save writes
    // both as an empty slot.
    m_slots.Set(index, slot ? std::move(slot) : Gdiplus::Bitmap::WithoutImage(Gdiplus::UnknownImageFormat));
}

// The vector stays owned by this component, and its entries change with the next set, clear or
// load.
std::vector<Gdiplus::Bitmap*>* CInstBitmapArray::R2L_GetBitmapArray(uint32_t, int) {
    return &m_slots.Bitmaps();
}

void CInstBitmapArray::LoadBinData(CArchive& ar, short) {
    m_slots.Load(ar, *this);
}

void CInstBitmapArray::SaveBinData(CArchive& ar) {
    m_slots.Save(ar, *this, kArrayFormatPin);
}

// CInstBitmapArray2

CInstBitmapArray2::CInstBitmapArray2(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y) {}

void CInstBitmapArray2::L2R_TriggerId(uint32_t, int pin) {
    if (pin == kArrayClearPin) {
        m_slots.Clear();
    } else if (pin == kArraySetPin) {
        const int32_t index = m_inputs[kArrayIndexPin]->GetInt(NewTriggerId());
        // The source bitmap is requested just for a usable index.
        if (BitmapSlots::IsUsableIndex(index)) {
            Gdiplus::Bitmap* source = m_inputs[kArraySourcePin]->GetBitmap(NewTriggerId(), 0);
            // The copy is complete before Set deletes the old entry, so the source may even be the
            // picture now in that slot. A null source empties the slot.
            m_slots.Set(index, source != nullptr ? CopyWholeBitmap(*source, Gdiplus::PixelFormat32bppPARGB) : nullptr);
        }
        SendArrayTriggers(*this);
    }
}

std::vector<Gdiplus::Bitmap*>* CInstBitmapArray2::R2L_GetBitmapArray(uint32_t, int) {
    return &m_slots.Bitmaps();
}

void CInstBitmapArray2::LoadBinData(CArchive& ar, short) {
    m_slots.Load(ar, *this);
}

void CInstBitmapArray2::SaveBinData(CArchive& ar) {
    m_slots.Save(ar, *this, kArrayFormatPin);
}

// CInstBitmapGetAt

CInstBitmapGetAt::CInstBitmapGetAt(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y) {
    QueueInitAfterLoad();
}

// Copies the chosen slot into m_bitmap. On failure it returns false and the bitmap picked earlier
// stays on the output.
bool CInstBitmapGetAt::Select() {
    std::vector<Gdiplus::Bitmap*>* slots = m_inputs[kGetAtArrayPin]->R2L_GetBitmapArray(NewTriggerId());
    const int32_t index = m_inputs[kGetAtIndexPin]->GetInt(NewTriggerId());
    // The sign is tested before the cast. With 3 slots, indexes 0 to 2 pass and 3 fails.
    if (slots == nullptr || index < 0 || static_cast<size_t>(index) >= slots->size())
        return false;
    Gdiplus::Bitmap* slot = (*slots)[static_cast<size_t>(index)];
    if (slot == nullptr)
        return false;
    // A copy in the slot's own pixel format, so that it outlives a later clear or set of the
    // array.
    m_bitmap = CopyWholeBitmap(*slot, slot->GetPixelFormat());
    return true;
}

// The picked bitmap is not archived by this class, so it has to be fetched from the array again
// here.
void CInstBitmapGetAt::OnInit() {
    CInst::OnInit();
    if (Select())
        SendArrayTriggers(*this);
}

void CInstBitmapGetAt::L2R_TriggerId(uint32_t id, int pin) {
    if (pin != kGetAtSelectPin || !Select())
        return;
    // Both outputs share one id derived from the incoming trigger, unlike the init path, where
    // each gets a new one.
    const uint32_t next = NextTriggerId(id);
    m_outputs[0]->SendTrigger(next);
    m_outputs[1]->SendTrigger(next);
}

// Null until a first pick succeeds. The pointer is valid until the next successful one replaces
// the bitmap.
Gdiplus::Bitmap* CInstBitmapGetAt::R2L_GetBitmap(uint32_t, int, int) {
    return m_bitmap.get();
}

int32_t CInstBitmapGetAt::R2L_GetInt(uint32_t, int pin) {
    if (!m_bitmap)
        return 0;
    if (pin == 1)
        return static_cast<int32_t>(m_bitmap->GetWidth());
    if (pin == 2)
        return static_cast<int32_t>(m_bitmap->GetHeight());
    return 0;
}
