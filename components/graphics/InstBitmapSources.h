// The components that bring bitmaps in and out: an image of the schematic's
// shared list (from a file or the clipboard), an image loaded at run time, a
// held copy stored with the schematic, and a writer of image files.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/Inst.h"
#include "platform/gdiplus/Gdiplus.h"

class CQVBitmap;
class SchematicImageList;

// The engine's image list, or the process's list for a component without one.
SchematicImageList& ImageListOf(CInst& component);

class CInstBitmapFile : public CInst {
public:
    CInstBitmapFile(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstBitmapFile() override;

    void L2R_TriggerId(uint32_t id, int pin) override;
    Gdiplus::Bitmap* R2L_GetBitmap(uint32_t id, int pin, int extra) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    bool TriggerOnLink(int pin) override;
    void Unplug() override;
    void Replug() override;
    void OnUnplug() override;
    void OnReplug() override;
    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;

    CQVBitmap* GetImage() const { return m_image; }
    int32_t GetSavedIndex() const { return m_savedIndex; }

private:
    void ReleaseImage();
    void Paste();
    void SendImageTriggers();

    CQVBitmap* m_image = nullptr;
    int32_t m_savedIndex = -1;
};

class CInstBitmapLoad : public CInst {
public:
    CInstBitmapLoad(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    void L2R_TriggerId(uint32_t id, int pin) override;
    Gdiplus::Bitmap* R2L_GetBitmap(uint32_t id, int pin, int extra) override;
    bool TriggerOnLink(int pin) override;

private:
    void Load(const CString& path);

    std::unique_ptr<Gdiplus::Bitmap> m_bitmap;
    // The last loaded image encoded as BMP, which m_bitmap was decoded from.
    std::vector<uint8_t> m_data;
};

class CInstBitmapSH : public CInst {
public:
    CInstBitmapSH(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    void L2R_TriggerId(uint32_t id, int pin) override;
    Gdiplus::Bitmap* R2L_GetBitmap(uint32_t id, int pin, int extra) override;
    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;

private:
    std::unique_ptr<Gdiplus::Bitmap> m_bitmap;
};

class CInstBitmapSave : public CInst {
public:
    CInstBitmapSave(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    void L2R_TriggerId(uint32_t id, int pin) override;
};
