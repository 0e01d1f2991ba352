// One module that the toolbox offers: a module component kept apart from every
// engine, with the header data the toolbox lists and filters on without
// loading the component, and a cached preview picture.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gdiplus/GdiplusFwd.h"
#include "platform/mfc/String.h"

class CArchive;
class CInstCustom;

class CModule {
public:
    // The version every module file is written at; newer files are refused.
    static constexpr short kFormatVersion = 156;

    CModule();
    // With a component, the entry holds its copy, placed at (0, 0).
    CModule(const CString& name, const CString& category, CInstCustom* component = nullptr);
    virtual ~CModule();
    CModule(const CModule&) = delete;
    CModule& operator=(const CModule&) = delete;

    // False for an empty path, an unreadable entry or a file that cannot be
    // opened; a damaged file throws the archive's error.
    bool LoadFromFile(const CString& path, bool headerOnly, short& version);
    // The same from an open archive; the file path is left as it is.
    bool LoadFromArchive(CArchive& in, bool headerOnly, short& version);
    // Writes a temporary file beside the target and renames it over the
    // target, so a failed save leaves the earlier file intact. False without
    // a component or when the file cannot be written.
    bool SaveToFile(const CString& path);
    // Why the last save failed, in the system's words.
    const CString& GetSaveError() const { return m_saveError; }
    void UpdateDerivedData(bool force);
    CInstCustom* CreateInstance(CInstCustom* target, int x, int y, float zoom);
    void ReleaseComponent();
    bool UpdatePreview(float width, float height);
    void DrawPreview(Gdiplus::Graphics& graphics, const Gdiplus::RectF& rect);
    float GetScaledWidth(float zoom);
    float GetScaledHeight(float zoom);
    bool HasPinType(int type);
    // Reads the component from the file path when none is held; a damaged
    // file gives none.
    bool EnsureComponent();
    void AddTag(const CString& tag);

    const CString& GetName() const { return m_name; }
    const CString& GetCategory() const { return m_category; }
    const CString& GetFilePath() const { return m_filePath; }
    CString GetDescription() const { return m_description; }
    std::vector<CString> GetTags() const { return m_tags; }
    const std::vector<CString>& GetFileTags() const { return m_fileTags; }
    const std::vector<int32_t>& GetPinTypes() const { return m_pinTypes; }
    bool HasFrontPanel() const { return m_frontPanel; }
    bool IsHighPriority() const { return m_highPriority; }
    bool IsUnreadable() const { return m_unreadable; }
    bool HasDerivedData() const { return m_derivedData; }
    short GetReservedWord() const { return m_reservedWord; }
    bool IsInUse() const { return m_inUse; }
    void SetInUse(bool inUse) { m_inUse = inUse; }
    CInstCustom* GetComponent() const { return m_component.get(); }
    Gdiplus::Bitmap* GetPreview() const { return m_preview.get(); }
    Gdiplus::SizeF GetSymbolSize() const;

private:
    void ReadHeader(CArchive& in, short version);
    void ReadComponent(CArchive& in, short version);
    void WriteFile(CArchive& out);
    void MeasureSymbol();

    std::unique_ptr<CInstCustom> m_component;
    std::unique_ptr<Gdiplus::Bitmap> m_preview;
    float m_symbolWidth = -1.0f;
    float m_symbolHeight = -1.0f;
    CString m_name;
    CString m_category;
    CString m_filePath;
    bool m_unreadable = false;
    std::vector<int32_t> m_pinTypes;
    bool m_highPriority = false;
    short m_reservedWord = 0;
    CString m_description;
    bool m_derivedData = false;
    bool m_frontPanel = false;
    std::vector<CString> m_tags;
    std::vector<CString> m_fileTags;
    bool m_inUse = false;
    CString m_saveError;
};
