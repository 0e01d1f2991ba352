// CInstExternalDll calls one function of a user library with the values of
// its rows, and CInstFrameDll runs one on every audio frame that reaches it.
// components/system/UserLibraryAbi.h states what the functions receive.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "core/Inst.h"
#include "core/PerThreadValues.h"
#include "engine/ScriptValue.h"
#include "engine/StreamInterfaces.h"
#include "engine/UserLibraries.h"
#include "platform/dynlib/MemoryDllLoader.h"
#include "platform/gdiplus/GdiplusFwd.h"

class CInstExternalDll : public CInst, public IExternalLibraryUser {
public:
    static constexpr short kPrimitiveId = 1070;
    static constexpr int kFirstRow = 6;
    static constexpr int kMaxPins = 255;
    // Stored embedded images are read from this format version on.
    static constexpr short kEmbeddedVersion = 135;

    CInstExternalDll(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstExternalDll() override;

    void L2R_TriggerId(uint32_t id, int pin) override;
    void T_Event(CTimedEventBase* event, int32_t pin) override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;
    Gdiplus::Bitmap* R2L_GetBitmap(uint32_t id, int pin, int extra) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t id, int pin) override;
    std::vector<int32_t>* R2L_GetIntArray(uint32_t id, int pin) override;
    std::vector<CString>* R2L_GetStringArray(uint32_t id, int pin) override;
    void SaveBinData(CArchive& ar) override;
    void LoadBinData(CArchive& ar, short version) override;
    void OnInit() override;
    bool HasExternalCode() override { return true; }
    bool IsInputTypeSettable(int pin) override;
    void SetInputType(int pin, int type) override;
    void OnInputInserted(int pin) override;
    void OnInputRemoved(int pin) override;

    // The symbol: a body as tall as the inputs need and four units more, a
    // name tab on each value row and the handle that adds and removes rows.
    void Draw(Gdiplus::Graphics& graphics, float x, float y, float zoom) override;
    Gdiplus::RectF GetBoundsRect(float zoom) override;
    GuiItem* GetGuiItemAt(const Gdiplus::PointF& point) override;
    void OnGuiMouse(GuiMouseEvent* event) override;
    // Grid units from the component's position: under the last row.
    Gdiplus::RectF GetRowHandleRect() const;
    bool IsDraggingRows() const { return m_dragging != 0; }

    CString GetLibraryName() override { return GetDllPath(); }
    // Forgets the function, zeroes the outputs and tells the value outputs.
    void UnbindLibrary() override;

    // Whether the file at the path is a shared object of this machine, read
    // from its headers without loading it (the exporters embed only those).
    bool CanLoadDll();
    CString GetDllPath() const;
    bool IsEmbedded() const { return m_embedded; }
    int GetRowCount() const { return m_rowCount; }
    // The slots as the function sees them, for tests.
    uint64_t GetInputSlot(int row) const;
    // n follows the inputs: a larger count gets zero slots.
    void FitValueArrays();

private:
    // The blocks a row's input slot addresses; freed when the row changes.
    struct RowBlock {
        std::vector<uint64_t> words;
        std::vector<std::unique_ptr<char[]>> texts;
    };
    // What the output pins answer, one per pulling thread: kept until the
    // same thread pulls that pin again.
    struct OutputHolder {
        std::unique_ptr<Gdiplus::Bitmap> bitmap;
        std::vector<float> floats;
        std::vector<int32_t> ints;
        std::vector<CString> strings;
    };

    void CallDllFunction(bool valueFlag);
    void SendOutputs(bool valueFlag);
    void UpdateLoadedState(uint32_t id);
    void UpdateFunctionState(uint32_t id);
    void ReleaseDll();
    void ReadEmbeddedDll();
    bool LoadEmbeddedImage();
    void ConvertRowInput(int row, uint32_t id);
    void FillRowFrame(int row, const ScriptFrame& frame);
    void FreeValueRow(int row);
    void ZeroOutputs();
    void FireValueOutputs();
    void SetStates(bool loaded, bool found, bool fireAlways);
    int RowType(int row) const;
    bool IsRowOfType(int pin, int type) const;
    CString DocumentFolder();
    float BodyWidth() const;
    // Row drags: each step of two grid units asks the editor window for one
    // row pair more or less.
    void StartRowDrag(float y);
    void DragRows(float y);
    void EndRowDrag();
    void AddValueRow();
    void RemoveLastValueRow();

    std::vector<uint64_t> m_in;
    std::vector<uint64_t> m_out;
    int32_t m_rowCount = 0;
    CString m_path;
    CString m_function;
    mutable std::recursive_mutex m_lock;
    std::map<int, PerThreadValues<OutputHolder>> m_holders;
    std::vector<RowBlock> m_blocks;
    // Read by pulls on any thread.
    std::atomic<uint8_t> m_loaded{0};
    std::atomic<uint8_t> m_found{0};
    std::vector<uint8_t> m_image;
    std::unique_ptr<MemoryDllImage, MemoryDllImageDeleter> m_module;
    std::atomic<bool> m_embedded{false};
    ScriptFramePool m_framePool;
    uint8_t m_dragging = 0;
    float m_dragRemainder = 0.0f;
    float m_dragOffset = 0.0f;
    // Rows added in a drag that began without any are Float rows.
    bool m_dragFromNoRows = false;
    // What GetGuiItemAt hands the editor for the handle; never read back.
    int32_t m_handleItem = -1;
};

class CInstFrameDll : public CInst {
public:
    static constexpr short kPrimitiveId = 1069;

    CInstFrameDll(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstFrameDll() override;

    void L2R_TriggerId(uint32_t id, int pin) override;
    void T_Event(CTimedEventBase* event, int32_t pin) override;
    void SaveBinData(CArchive& ar) override;
    void LoadBinData(CArchive& ar, short version) override;

    const std::vector<float>& GetParameters() const { return m_parameters; }
    CString GetDllPath() const;
    CString GetFunctionName() const;

private:
    void HandleFrame(const ScriptFrame& frame);
    void* FindFunction();
    void CloseLibrary();

    std::vector<float> m_samples;
    std::vector<float> m_parameters;
    CString m_path;
    CString m_function;
    mutable std::mutex m_lock;
    // The library is loaded once per path, not per frame.
    OpenedUserLibrary m_library;
    void* m_entry = nullptr;
    CString m_loadedPath;
    CString m_loadedFunction;
    bool m_looked = false;
    ScriptFramePool m_framePool;
};
