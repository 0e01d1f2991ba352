// Bitmap arrays: indexed slots of pictures (the frames of a knob or button
// strip) filled from image files or from another component's bitmap, and the
// component that picks one slot as a bitmap.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/Inst.h"
#include "platform/gdiplus/Gdiplus.h"

// Slot indexes from pins at or above this change nothing: a huge index would
// grow the array without bound.
constexpr int32_t kBitmapArraySlotLimit = 65536;

// The slots of both array components and their stored form. Entries may be
// null (an empty slot); the array owns the others.
class BitmapSlots {
public:
    BitmapSlots() = default;
    ~BitmapSlots() { Clear(); }
    BitmapSlots(const BitmapSlots&) = delete;
    BitmapSlots& operator=(const BitmapSlots&) = delete;

    void Clear();
    // Slot index for a load or set; false (with a log line for a huge one)
    // when the index changes nothing.
    static bool IsUsableIndex(int32_t index);
    // Grows the array to hold the slot and empties it.
    void Reset(int32_t index);
    void Set(int32_t index, std::unique_ptr<Gdiplus::Bitmap> bitmap);

    // An empty slot, or a "none" format, stores the byte 0 and loads back as
    // an empty slot, so later slots keep their indexes.
    void Save(CArchive& ar, CInst& owner, int formatPin);
    void Load(CArchive& ar, CInst& owner);

    std::vector<Gdiplus::Bitmap*>& Bitmaps() { return m_bitmaps; }

private:
    std::vector<Gdiplus::Bitmap*> m_bitmaps;
};

class CInstBitmapArray : public CInst {
public:
    CInstBitmapArray(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    void L2R_TriggerId(uint32_t id, int pin) override;
    std::vector<Gdiplus::Bitmap*>* R2L_GetBitmapArray(uint32_t id, int pin) override;
    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;

private:
    void LoadSlot(int32_t index, const CString& path);

    BitmapSlots m_slots;
    // The last loaded picture encoded as PNG, which its slot was decoded from.
    std::vector<uint8_t> m_data;
};

class CInstBitmapArray2 : public CInst {
public:
    CInstBitmapArray2(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    void L2R_TriggerId(uint32_t id, int pin) override;
    std::vector<Gdiplus::Bitmap*>* R2L_GetBitmapArray(uint32_t id, int pin) override;
    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;

private:
    BitmapSlots m_slots;
};

class CInstBitmapGetAt : public CInst {
public:
    CInstBitmapGetAt(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    void OnInit() override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    Gdiplus::Bitmap* R2L_GetBitmap(uint32_t id, int pin, int extra) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;

private:
    bool Select();

    std::unique_ptr<Gdiplus::Bitmap> m_bitmap;
};
