/*
 * Calls functions in user libraries for two components. The row component turns triggered inputs
 * into 64-bit slots in m_in, with larger data kept in m_blocks; a call fills m_out, and the
 * outputs then fire so that pulls decode those slots by row type. Its library is found by path
 * through the engine's services or loaded from an image stored with the schematic. The frame
 * component copies each incoming frame, lets the function change the copy in place and sends it
 * on. In both, a lock guards the data during the call, and results are sent after it is released.
 */
#include "components/system/InstExternalDll.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "base/RunMode.h"
#include "catalogue/ConnectorTypes.h"
#include "catalogue/PrimitiveSymbol.h"
#include "components/generic/SymbolDrawing.h"
#include "components/generic/SymbolGeometry.h"
#include "components/system/UserLibraryAbi.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/GuiMouseEvent.h"
#include "core/InstCustom.h"
#include "editor/InstHandle.h"
#include "editor/SchematicWnd.h"
#include "engine/Synth.h"
#include "engine/TimedEventScheduler.h"
#include "engine/TimedEventValue.h"
#include "engine/UserLibraries.h"
#include "platform/arch/BuildArchitecture.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/mfc/Archive.h"

namespace CT = ConnectorType;

namespace {

// Inputs ahead of the rows. Outputs 0, 1 and 2 answer loaded, found and embedded. A row's input
// and output share one pin number, kFirstRow plus the row.
enum ExternalDllPin { kPathPin = 0,
                      kFunctionPin = 1,
                      kEmbedPin = 2,
                      kReleasePin = 3,
                      kCallPin = 4,
                      kValueCallPin = 5 };

// A Windows library's functions take the same arguments in their own convention.
using WindowsRowFunction = void(TK_WINDOWS_ABI*)(int32_t n, uint64_t* in, uint64_t* out);
using WindowsFrameFunction = void(TK_WINDOWS_ABI*)(int32_t count, float* samples, int32_t parameterCount,
                                                   float* parameters);

constexpr Gdiplus::PixelFormat kPixelFormat16bppRgb565 = 0x00021006;
// Blocks a library hands back are read no further than this.
constexpr int32_t kLargestOutputCount = 1 << 24;
// A library's bitmap header is refused above this side length, before any bitmap is made from it.
constexpr int32_t kLargestBitmapSide = 1 << 15;

// Gates both SetInputType and LoadBinData. A type added here also needs a case in ConvertRowInput
// and a pull that decodes its slot.
bool IsRowType(int type) {
    switch (type) {
        case CT::Float:
        case CT::Int:
        case CT::String:
        case CT::FloatArray:
        case CT::IntArray:
        case CT::StringArray:
        case CT::Boolean:
        case CT::Bitmap:
        case CT::Value:
            return true;
        default:
            return false;
    }
}

uint32_t LowWord(uint64_t slot) { return static_cast<uint32_t>(slot & 0xffffffffu); }

template <typename T>
const T* SlotAddress(uint64_t slot) {
    return reinterpret_cast<const T*>(static_cast<uintptr_t>(slot));
}

uint64_t AddressSlot(const void* address) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address)); }

// Room for `bytes` in 8-byte words.
size_t WordsFor(size_t bytes) { return (bytes + 7) / 8; }

// With an engine the event is stamped with the current time and handed to the queue, and is not
// touched here again. Without one it runs at once and is released here.
void SendValueEvent(CInst& component, int output, ScriptValue value) {
    CSynth* engine = component.GetSynth();
    auto* event = new CTimedEventValue(nullptr, engine != nullptr ? engine->GetCurrentTime() : 0.0, std::move(value));
    event->m_targetPin = component.m_outputs[static_cast<size_t>(output)].get();
    if (engine != nullptr) {
        engine->QueueTimedEvent(event);
        return;
    }
    event->Execute();
    ReleaseTimedEvent(event, false);
}

// The kind is checked before the cast. The returned pointer leads into the event itself, so it is
// good only while the event lives.
const ScriptFrame* FrameOfEvent(CTimedEventBase* event) {
    if (event == nullptr || event->GetKind() != CTimedEventBase::kKindScriptValue)
        return nullptr;
    const ScriptValue& value = static_cast<CTimedEventValue*>(event)->m_value;
    return value.Is(ScriptValue::Kind::Frame) ? &value.AsFrame() : nullptr;
}

ScriptFrame CopyFrame(ScriptFramePool& pool, const float* samples, int32_t count) {
    ScriptFrame frame = pool.Take(count);
    if (count > 0)
        std::memcpy(frame.GetSamples(), samples, static_cast<size_t>(count) * sizeof(float));
    return frame;
}

// An empty file counts as read and gives no bytes; LoadEmbeddedImage then turns that into a failed
// load.
bool ReadFileBytes(const std::string& file, std::vector<uint8_t>& bytes) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    return !stream.bad();
}

// The format a bitmap is read in, and its bytes per pixel.
Gdiplus::PixelFormat ReadableFormat(Gdiplus::PixelFormat format) {
    switch (format) {
        case GdiplusFlat::PixelFormat8bppIndexed:
        case kPixelFormat16bppRgb565:
        case GdiplusFlat::PixelFormat24bppRGB:
        case GdiplusFlat::PixelFormat32bppRGB:
        case GdiplusFlat::PixelFormat32bppARGB:
            return format;
        // LockBits is asked to convert the remaining formats to 32-bit ARGB, so the library meets
        // only pixels of 1, 2, 3 or 4 bytes.
        default:
            return GdiplusFlat::PixelFormat32bppARGB;
    }
}

// Bits 8 to 15 of a GDI+ pixel format hold its bits per pixel. For 0x00021006 the shift and mask
// give 0x10, which is 16 bits, so the result is 2 bytes.
int BytesPerPixel(Gdiplus::PixelFormat format) { return static_cast<int>((format >> 8) & 0xff) / 8; }

Gdiplus::PixelFormat FormatForBytesPerPixel(int bytesPerPixel) {
    switch (bytesPerPixel) {
        case 1:
            return GdiplusFlat::PixelFormat8bppIndexed;
        case 2:
            return kPixelFormat16bppRgb565;
        case 3:
            return GdiplusFlat::PixelFormat24bppRGB;
        default:
            return GdiplusFlat::PixelFormat32bppARGB;
    }
}

}  // namespace

CInstExternalDll::CInstExternalDll(short, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(kPrimitiveId, synth, parent, x, y) {
    // Brings m_rowCount and the slots into line with the pins the base constructor has made.
    FitValueArrays();
}

CInstExternalDll::~CInstExternalDll() {
    // Waits for a call in progress on another thread, which still uses the blocks and the module
    // freed below.
    std::lock_guard lock(m_lock);
    m_holders.clear();
    m_blocks.clear();
    m_module.reset();
}

int CInstExternalDll::RowType(int row) const {
    const int pin = kFirstRow + row;
    if (row < 0 || pin >= GetInputCount())
        return CT::None;
    return m_inputs[pin]->GetType();
}

// Checks the row against m_rowCount, the slots and the pin's type, so a slot is never decoded as a
// type its row does not have. Callers hold the lock, because they index m_out straight afterwards.
bool CInstExternalDll::IsRowOfType(int pin, int type) const {
    const int row = pin - kFirstRow;
    return row >= 0 && row < m_rowCount && row < static_cast<int>(m_out.size()) && RowType(row) == type;
}

CString CInstExternalDll::DocumentFolder() {
    CSynth* engine = GetSynth();
    return engine != nullptr ? engine->GetDocumentFolder() : CString();
}

uint64_t CInstExternalDll::GetInputSlot(int row) const {
    return row >= 0 && row < static_cast<int>(m_in.size()) ? m_in[row] : 0;
}

// The arrays only grow here. After a shrink they may be longer than m_rowCount, which is the
// number passed to the library. New slots start at 0, which stands for no data in the address
// types.
void CInstExternalDll::FitValueArrays() {
    std::lock_guard lock(m_lock);
    const int rows = std::max(0, GetInputCount() - kFirstRow);
    m_rowCount = rows;
    if (static_cast<int>(m_in.size()) < rows) {
        m_in.resize(rows, 0);
        m_out.resize(rows, 0);
        m_blocks.resize(rows);
    }
}

// ---------------------------------------------------------------------------
// Triggers and events.

void CInstExternalDll::L2R_TriggerId(uint32_t id, int pin) {
    switch (pin) {
        case kPathPin: {
            // Pulled with no lock held; the value-event thread reads the
            // path under the lock while it calls.
            const CString path = m_inputs[kPathPin]->GetString(id);
            {
                std::lock_guard lock(m_lock);
                m_path = path;
            }
            // While embedding is on, a new path means a new image. If that fails, m_embedded is
            // turned off, and the next step checks the file at the path instead.
            if (m_embedded)
                ReadEmbeddedDll();
            // The loaded state must come first, because UpdateFunctionState looks for the function
            // only when m_loaded is set.
            UpdateLoadedState(id);
            UpdateFunctionState(id);
            return;
        }
        case kFunctionPin: {
            const CString function = m_inputs[kFunctionPin]->GetString(id);
            {
                std::lock_guard lock(m_lock);
                m_function = function;
            }
            UpdateFunctionState(id);
            return;
        }
        case kEmbedPin:
            m_embedded = m_inputs[kEmbedPin]->GetBoolean(id);
            // Runs before the new image is read, so that whatever was in use goes first: the
            // embedded module if there is one, else the library at the path. ReadEmbeddedDll may
            // turn m_embedded off again, and the states below are worked out from what it leaves.
            ReleaseDll();
            ReadEmbeddedDll();
            UpdateLoadedState(id);
            UpdateFunctionState(id);
            m_outputs[2]->SendTrigger(NewTriggerId());
            return;
        case kReleasePin:
            ReleaseDll();
            // Both state outputs fire even when nothing changed, so a release can always be
            // noticed downstream.
            SetStates(false, false, true);
            return;
        case kCallPin:
            CallDllFunction(false);
            return;
        default:
            break;
    }
    if (pin >= kFirstRow && pin - kFirstRow < m_rowCount)
        ConvertRowInput(pin - kFirstRow, id);
}

// An event at a Value row only stores its frame. The call waits for an event at the value call
// pin, so several rows can be filled before one call.
void CInstExternalDll::T_Event(CTimedEventBase* event, int32_t pin) {
    if (pin == kValueCallPin) {
        CallDllFunction(true);
        return;
    }
    const int row = pin - kFirstRow;
    if (row < 0 || row >= m_rowCount || RowType(row) != CT::Value)
        return;
    if (const ScriptFrame* frame = FrameOfEvent(event))
        FillRowFrame(row, *frame);
}

// Fills one slot from its input. Numbers sit in the slot itself; texts, arrays and bitmaps are
// copied into the row's block, and the slot holds the address of that copy. Value rows are left to
// FillRowFrame.
void CInstExternalDll::ConvertRowInput(int row, uint32_t id) {
    std::lock_guard lock(m_lock);
    if (row >= static_cast<int>(m_in.size()))
        return;
    CConnectorIn& input = *m_inputs[kFirstRow + row];
    const int type = input.GetType();
    if (type == CT::Value)
        return;
    uint64_t& slot = m_in[row];
    RowBlock& block = m_blocks[row];
    // This frees what the slot may point at. The cases that store addresses set the slot to 0
    // before any early return, so none keeps the address of freed data.
    block = RowBlock();
    switch (type) {
        case CT::Float: {
            const float value = input.GetFloat(id);
            uint32_t bits = 0;
            // The bit pattern is stored, not a converted number: 1.0f gives the slot
            // 0x000000003f800000.
            std::memcpy(&bits, &value, sizeof bits);
            slot = bits;
            return;
        }
        case CT::Int:
            // Keeps the sign extension out of the upper half: -1 becomes 0x00000000ffffffff.
            slot = LowWord(static_cast<uint64_t>(static_cast<int64_t>(input.GetInt(id))));
            return;
        case CT::Boolean:
            // Only the lowest byte is replaced, matching the one byte R2L_GetBoolean looks at. A
            // slot of 0x1234 becomes 0x1201 for true.
            slot = (slot & ~uint64_t{0xff}) | (input.GetBoolean(id) ? 1u : 0u);
            return;
        case CT::String: {
            const CString text = input.GetString(id);
            slot = 0;
            if (text.IsEmpty())
                return;
            // The extra byte and the zero fill provide the terminator. A text of 8 characters
            // needs 9 bytes, so two words.
            block.words.assign(WordsFor(static_cast<size_t>(text.GetLength()) + 1), 0);
            std::memcpy(block.words.data(), text.GetString(), static_cast<size_t>(text.GetLength()));
            slot = AddressSlot(block.words.data());
            return;
        }
        case CT::FloatArray:
        case CT::IntArray: {
            slot = 0;
            const bool floats = type == CT::FloatArray;
            std::vector<float>* floatValues = floats ? input.GetFloatArray(id) : nullptr;
            std::vector<int32_t>* intValues = floats ? nullptr : input.GetIntArray(id);
            const size_t count = floats ? (floatValues ? floatValues->size() : 0) : (intValues ? intValues->size() : 0);
            // The limit keeps the element bytes within a 32-bit count. An empty or missing array
            // leaves the slot at 0, so the function sees a null address, not a block with count 0.
            if (count == 0 || count > static_cast<size_t>(INT32_MAX / 4))
                return;
            // The layout is a 32-bit count with the 4-byte elements straight after it. Three
            // floats take 4 + 12 = 16 bytes, so two words.
            block.words.assign(WordsFor(4 + count * 4), 0);
            auto* bytes = reinterpret_cast<uint8_t*>(block.words.data());
            const int32_t stored = static_cast<int32_t>(count);
            std::memcpy(bytes, &stored, 4);
            std::memcpy(bytes + 4, floats ? static_cast<const void*>(floatValues->data()) : intValues->data(),
                        count * 4);
            slot = AddressSlot(bytes);
            return;
        }
        case CT::StringArray: {
            slot = 0;
            std::vector<CString>* texts = input.GetStringArray(id);
            if (texts == nullptr || texts->empty())
                return;
            // Word 0 holds the count and word i + 1 the address of text i. An empty text keeps the
            // 0 from this fill.
            block.words.assign(texts->size() + 1, 0);
            block.words[0] = LowWord(texts->size());
            for (size_t i = 0; i < texts->size(); ++i) {
                const CString& text = (*texts)[i];
                if (text.IsEmpty())
                    continue;
                // Each text has its own allocation, so its address stays the same when block.texts
                // grows and moves the pointers.
                auto copy = std::make_unique<char[]>(static_cast<size_t>(text.GetLength()) + 1);
                std::memcpy(copy.get(), text.GetString(), static_cast<size_t>(text.GetLength()) + 1);
                block.words[i + 1] = AddressSlot(copy.get());
                block.texts.push_back(std::move(copy));
            }
            slot = AddressSlot(block.words.data());
            return;
        }
        case CT::Bitmap: {
            slot = 0;
            Gdiplus::Bitmap* bitmap = input.GetBitmap(id, 0);
            if (bitmap == nullptr)
                return;
            const int width = static_cast<int>(bitmap->GetWidth());
            const int height = static_cast<int>(bitmap->GetHeight());
            if (width <= 0 || height <= 0)
                return;
            const Gdiplus::PixelFormat format = ReadableFormat(bitmap->GetPixelFormat());
            Gdiplus::Rect area{0, 0, width, height};
            Gdiplus::BitmapData data;
            if (bitmap->LockBits(&area, Gdiplus::ImageLockModeRead, format, &data) != Gdiplus::Ok)
                return;
            // Bytes per pixel come from the format: the stride may be padded.
            const int bytesPerPixel = BytesPerPixel(format);
            const size_t rowBytes = static_cast<size_t>(width) * bytesPerPixel;
            // A 12-byte header is followed by rows without padding. A 10 by 4 bitmap at 3 bytes
            // per pixel needs 12 + 30 * 4 = 132 bytes, which takes 17 words.
            block.words.assign(WordsFor(12 + rowBytes * height), 0);
            auto* header = reinterpret_cast<int32_t*>(block.words.data());
            header[0] = width;
            header[1] = height;
            header[2] = bytesPerPixel;
            auto* pixels = reinterpret_cast<uint8_t*>(header + 3);
            // Rows are copied one at a time because the bitmap's stride can exceed the packed row,
            // for instance 32 bytes against 30. The offset is signed, since GDI+ gives a negative
            // stride for bottom-up bitmaps.
            for (int y = 0; y < height; ++y)
                std::memcpy(pixels + rowBytes * y, static_cast<const uint8_t*>(data.Scan0) + int64_t{data.Stride} * y,
                            rowBytes);
            bitmap->UnlockBits(&data);
            slot = AddressSlot(block.words.data());
            return;
        }
        default:
            return;
    }
}

// Stores a frame as a 32-bit count at byte 8 of the block and samples from byte 12; the slot
// points at the count. Four samples need 8 + 4 + 16 = 28 bytes, so four words.
void CInstExternalDll::FillRowFrame(int row, const ScriptFrame& frame) {
    std::lock_guard lock(m_lock);
    if (row >= static_cast<int>(m_in.size()))
        return;
    const int32_t count = std::max(0, frame.GetCount());
    RowBlock& block = m_blocks[row];
    // A frame of unchanged length reuses the block, which avoids an allocation and keeps the
    // address the library sees the same from frame to frame.
    const bool fits = m_in[row] != 0 && *SlotAddress<int32_t>(m_in[row]) == count;
    if (!fits) {
        block = RowBlock();
        block.words.assign(WordsFor(8 + 4 + static_cast<size_t>(count) * 4), 0);
        auto* bytes = reinterpret_cast<uint8_t*>(block.words.data());
        std::memcpy(bytes + 8, &count, 4);
        m_in[row] = AddressSlot(bytes + 8);
    }
    // In and out share one block, so the function works on the samples in place. The out slot is
    // set again for each frame because ZeroOutputs may have cleared it.
    m_out[row] = m_in[row];
    auto* samples = reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(block.words.data()) + 12);
    if (count > 0)
        std::memcpy(samples, frame.GetSamples(), static_cast<size_t>(count) * sizeof(float));
}

// ---------------------------------------------------------------------------
// The call.

void CInstExternalDll::CallDllFunction(bool valueFlag) {
    // Finds the function afresh for each call and runs it under the lock, so the path, slots and
    // module cannot change beneath it. Without an engine nothing is called and both states become
    // false.
    CSynth* engine = GetSynth();
    bool loaded = false;
    bool found = false;
    if (engine != nullptr) {
        std::lock_guard lock(m_lock);
        void* function = nullptr;
        bool windows = false;
        if (m_embedded) {
            loaded = m_module != nullptr;
            if (loaded && !m_function.IsEmpty())
                function = MemoryDllLoader::GetProc(m_module.get(), m_function);
            // The module knows which calling convention its functions use. For a library found by
            // path, GetUserLibraryFunction reports the same through its last argument.
            windows = loaded && m_module->IsWindows();
        } else if (!m_path.IsEmpty()) {
            uint8_t wasLoaded = 0;
            function = GetUserLibraryFunction(*engine->GetServices(), m_path, m_function, &wasLoaded, DocumentFolder(),
                                              &windows);
            loaded = wasLoaded != 0;
        }
        found = function != nullptr;
        // The two casts differ only in calling convention; using the wrong one would pass the
        // arguments in the wrong registers.
        if (found && windows)
            reinterpret_cast<WindowsRowFunction>(function)(m_rowCount, m_in.data(), m_out.data());
        else if (found)
            reinterpret_cast<TessarkRowFunction>(function)(m_rowCount, m_in.data(), m_out.data());
    }
    // Sent with the lock released, since receivers may run other components that take their own
    // locks. The outputs go out even if no function was found, and a stored frame then passes
    // through unchanged.
    SetStates(loaded, found, false);
    SendOutputs(valueFlag);
}

void CInstExternalDll::SetStates(bool loaded, bool found, bool fireAlways) {
    const bool loadedChanged = m_loaded != static_cast<uint8_t>(loaded);
    const bool foundChanged = m_found != static_cast<uint8_t>(found);
    // Both states are written before either trigger goes out, so a receiver of the first one that
    // pulls the second gets the new value.
    m_loaded = loaded ? 1 : 0;
    m_found = found ? 1 : 0;
    if (!fireAlways && !loadedChanged && !foundChanged)
        return;
    const uint32_t id = NewTriggerId();
    if (fireAlways || loadedChanged)
        m_outputs[0]->SendTrigger(id);
    if (fireAlways || foundChanged)
        m_outputs[1]->SendTrigger(id);
}

// A call made by trigger fires the ordinary row outputs. A call made by event sends the Value rows
// as events and leaves the ordinary ones silent.
void CInstExternalDll::SendOutputs(bool valueFlag) {
    if (!valueFlag) {
        FireValueOutputs();
        return;
    }
    for (int pin = kFirstRow; pin < GetOutputCount(); ++pin) {
        if (m_outputs[pin]->GetType() != CT::Value)
            continue;
        ScriptFrame frame;
        {
            std::lock_guard lock(m_lock);
            const int row = pin - kFirstRow;
            // A slot of 0 means that no frame has reached this row yet, so there is nothing to
            // send.
            if (row >= m_rowCount || row >= static_cast<int>(m_in.size()) || m_in[row] == 0)
                continue;
            const int32_t* count = SlotAddress<int32_t>(m_in[row]);
            // Read through the in slot, the block the function changed in place. An address the
            // function writes to the out slot of a Value row is not followed. The copy lets the
            // event outlive the next change to the block.
            frame = CopyFrame(m_framePool, reinterpret_cast<const float*>(count + 1), *count);
        }
        SendValueEvent(*this, pin, ScriptValue::FromFrame(std::move(frame)));
    }
}

// Fires the row outputs that are not of type Value, all with one id. Value outputs carry frames as
// events and are served by SendOutputs.
void CInstExternalDll::FireValueOutputs() {
    const uint32_t id = NewTriggerId();
    for (int pin = kFirstRow; pin < GetOutputCount(); ++pin) {
        if (m_outputs[pin]->GetType() != CT::Value)
            m_outputs[pin]->SendTrigger(id);
    }
}

// For a library at a path this only tells whether the file exists, without opening it. A later
// call replaces the answer with whether the library really loaded. For an embedded one it tells
// whether the module is there.
void CInstExternalDll::UpdateLoadedState(uint32_t) {
    bool loaded = false;
    const CString path = GetDllPath();
    if (m_embedded) {
        std::lock_guard lock(m_lock);
        loaded = m_module != nullptr;
    } else if (!path.IsEmpty()) {
        loaded = UserLibraryFileExists(path, DocumentFolder());
    }
    if (m_loaded == static_cast<uint8_t>(loaded))
        return;
    m_loaded = loaded ? 1 : 0;
    m_outputs[0]->SendTrigger(NewTriggerId());
}

void CInstExternalDll::UpdateFunctionState(uint32_t) {
    bool found = false;
    CString path;
    CString function;
    {
        // Copied out so that the library lookup by path below runs without this component's lock.
        std::lock_guard lock(m_lock);
        path = m_path;
        function = m_function;
    }
    if (m_loaded != 0 && !function.IsEmpty()) {
        if (m_embedded) {
            std::lock_guard lock(m_lock);
            found = m_module != nullptr && MemoryDllLoader::GetProc(m_module.get(), function) != nullptr;
        } else if (CSynth* engine = GetSynth()) {
            found = UserLibraryHasFunction(*engine->GetServices(), path, function, DocumentFolder());
        }
    }
    if (m_found == static_cast<uint8_t>(found))
        return;
    m_found = found ? 1 : 0;
    m_outputs[1]->SendTrigger(NewTriggerId());
}

// Drops the embedded module if there is one, else asks the services to unload the library at the
// path. The path itself is kept, so a later call can load the library again.
void CInstExternalDll::ReleaseDll() {
    CString unload;
    {
        std::lock_guard lock(m_lock);
        if (m_module != nullptr) {
            m_module.reset();
            m_image.clear();
        } else {
            unload = m_path;
        }
        // Out slots may hold addresses in the library's own memory. They are cleared under the
        // same lock as the module's release, and before a library at a path is unloaded, so a
        // later pull finds 0 and not a dead address.
        ZeroOutputs();
    }
    // Unloading tells every user of the library, which takes their locks:
    // never called under our own.
    if (CSynth* engine = GetSynth(); engine != nullptr && !unload.IsEmpty())
        engine->GetServices()->UnloadLibrary(unload, engine);
    // Receivers pull again and get zeros and empty values.
    FireValueOutputs();
}

CString CInstExternalDll::GetDllPath() const {
    std::lock_guard lock(m_lock);
    return m_path;
}

void CInstExternalDll::ZeroOutputs() {
    std::lock_guard lock(m_lock);
    std::fill(m_out.begin(), m_out.end(), 0);
}

// The slots are cleared before the triggers, so that pulls made in answer no longer reach into the
// library's memory.
void CInstExternalDll::UnbindLibrary() {
    ZeroOutputs();
    FireValueOutputs();
}

// Replaces the embedded image with the file at the current path. If reading or loading fails, the
// failure is reported, embedding is turned off and out 2 fires. An empty path also turns embedding
// off, but without a report.
void CInstExternalDll::ReadEmbeddedDll() {
    {
        std::lock_guard lock(m_lock);
        m_module.reset();
        m_image.clear();
    }
    if (!m_embedded)
        return;
    const CString path = GetDllPath();
    const std::string file = UserLibraryFile(path, DocumentFolder());
    std::vector<uint8_t> image;
    if (!path.IsEmpty() && ReadFileBytes(file, image)) {
        std::lock_guard lock(m_lock);
        m_image = std::move(image);
        // LoadEmbeddedImage takes the lock that is already held here, so m_lock has to be
        // recursive. FreeValueRow relies on the same when OnInputRemoved calls it.
        if (LoadEmbeddedImage())
            return;
    }
    if (!path.IsEmpty())
        ReportUserLibraryFailure(file, "cannot embed '" + file + "': " + MemoryDllFailureText());
    {
        std::lock_guard lock(m_lock);
        m_module.reset();
        m_image.clear();
    }
    m_embedded = false;
    m_outputs[2]->SendTrigger(NewTriggerId());
}

// An empty image leaves a null module. The bytes stay in m_image after the load because
// SaveBinData writes them out.
bool CInstExternalDll::LoadEmbeddedImage() {
    std::lock_guard lock(m_lock);
    m_module.reset(m_image.empty() ? nullptr : MemoryDllLoader::Load(m_image.data(), m_image.size()));
    return m_module != nullptr;
}

// Only the headers are read: loading the library would run its constructors
// in the authoring process.
bool CInstExternalDll::CanLoadDll() {
    const CString path = GetDllPath();
    if (path.IsEmpty())
        return false;
    // An exception while the file is examined counts as a library that cannot be loaded.
    try {
        return !FindUserLibraryFileFault(UserLibraryFile(path, DocumentFolder())).has_value();
    } catch (const std::exception&) {
        return false;
    }
}

// ---------------------------------------------------------------------------
// Pulls.

bool CInstExternalDll::R2L_GetBoolean(uint32_t, int pin) {
    switch (pin) {
        case 0:
            return m_loaded != 0;
        case 1:
            return m_found != 0;
        case 2:
            return m_embedded;
        default:
            break;
    }
    std::lock_guard lock(m_lock);
    // Only the low byte counts, and any non-zero value in it is true. The fixed pins 3 to 5 give a
    // negative row and so answer false.
    return IsRowOfType(pin, CT::Boolean) && (m_out[pin - kFirstRow] & 0xff) != 0;
}

int32_t CInstExternalDll::R2L_GetInt(uint32_t, int pin) {
    std::lock_guard lock(m_lock);
    if (!IsRowOfType(pin, CT::Int))
        return 0;
    return static_cast<int32_t>(LowWord(m_out[pin - kFirstRow]));
}

float CInstExternalDll::R2L_GetFloat(uint32_t, int pin) {
    std::lock_guard lock(m_lock);
    if (!IsRowOfType(pin, CT::Float))
        return 0.0f;
    // Undoes the packing in ConvertRowInput: the low 32 bits are the float's bit pattern.
    const uint32_t bits = LowWord(m_out[pin - kFirstRow]);
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

CString CInstExternalDll::R2L_GetString(uint32_t, int pin) {
    std::lock_guard lock(m_lock);
    if (!IsRowOfType(pin, CT::String) || m_out[pin - kFirstRow] == 0)
        return CString();
    // The text is copied under the lock, because the address may lie in the library's memory,
    // which can go after a release.
    return CString(SlotAddress<char>(m_out[pin - kFirstRow]));
}

Gdiplus::Bitmap* CInstExternalDll::R2L_GetBitmap(uint32_t, int pin, int) {
    std::lock_guard lock(m_lock);
    if (!IsRowOfType(pin, CT::Bitmap) || m_out[pin - kFirstRow] == 0)
        return nullptr;
    // The result is returned as a bare pointer, so something must keep it alive. A holder per pin
    // and thread does, until this thread pulls the pin again.
    OutputHolder& holder = m_holders[pin].ForThisThread();
    holder.bitmap.reset();
    const int32_t* header = SlotAddress<int32_t>(m_out[pin - kFirstRow]);
    const int32_t width = header[0];
    const int32_t height = header[1];
    const int32_t bytesPerPixel = header[2];
    if (width <= 0 || height <= 0 || width > kLargestBitmapSide || height > kLargestBitmapSide || bytesPerPixel <= 0)
        return nullptr;
    // A copy of our own: the library's memory may go, and its rows are not
    // padded to the 4-byte stride a bitmap needs.
    const Gdiplus::PixelFormat format = FormatForBytesPerPixel(bytesPerPixel);
    auto bitmap = std::make_unique<Gdiplus::Bitmap>(width, height, format);
    Gdiplus::Rect area{0, 0, width, height};
    Gdiplus::BitmapData data;
    if (bitmap->LockBits(&area, Gdiplus::ImageLockModeWrite, format, &data) != Gdiplus::Ok)
        return nullptr;
    // Source rows are packed, and the shorter length is copied. At 3 bytes per pixel a width of 10
    // copies 30 bytes a row. A header claiming 8 bytes per pixel falls back to a 4-byte format, so
    // 40 of the 80 bytes are taken.
    const size_t sourceRow = static_cast<size_t>(width) * bytesPerPixel;
    const size_t targetRow = static_cast<size_t>(width) * BytesPerPixel(format);
    const auto* pixels = reinterpret_cast<const uint8_t*>(header + 3);
    for (int y = 0; y < height; ++y)
        std::memcpy(static_cast<uint8_t*>(data.Scan0) + int64_t{data.Stride} * y, pixels + sourceRow * y,
                    std::min(sourceRow, targetRow));
    bitmap->UnlockBits(&data);
    holder.bitmap = std::move(bitmap);
    return holder.bitmap.get();
}

std::vector<float>* CInstExternalDll::R2L_GetFloatArray(uint32_t, int pin) {
    std::lock_guard lock(m_lock);
    if (!IsRowOfType(pin, CT::FloatArray) || m_out[pin - kFirstRow] == 0)
        return nullptr;
    const int32_t* block = SlotAddress<int32_t>(m_out[pin - kFirstRow]);
    // The count comes from the library. A negative one is read as 0, and 20,000,000 is cut to
    // 16,777,216.
    const int32_t count = std::clamp(block[0], 0, kLargestOutputCount);
    const auto* values = reinterpret_cast<const float*>(block + 1);
    OutputHolder& holder = m_holders[pin].ForThisThread();
    holder.floats.assign(values, values + count);
    return &holder.floats;
}

std::vector<int32_t>* CInstExternalDll::R2L_GetIntArray(uint32_t, int pin) {
    std::lock_guard lock(m_lock);
    if (!IsRowOfType(pin, CT::IntArray) || m_out[pin - kFirstRow] == 0)
        return nullptr;
    const int32_t* block = SlotAddress<int32_t>(m_out[pin - kFirstRow]);
    const int32_t count = std::clamp(block[0], 0, kLargestOutputCount);
    OutputHolder& holder = m_holders[pin].ForThisThread();
    holder.ints.assign(block + 1, block + 1 + count);
    return &holder.ints;
}

std::vector<CString>* CInstExternalDll::R2L_GetStringArray(uint32_t, int pin) {
    std::lock_guard lock(m_lock);
    if (!IsRowOfType(pin, CT::StringArray) || m_out[pin - kFirstRow] == 0)
        return nullptr;
    // Same layout as ConvertRowInput builds: the count in the low half of word 0, then one address
    // per text, where 0 stands for an empty text.
    const uint64_t* block = SlotAddress<uint64_t>(m_out[pin - kFirstRow]);
    const int32_t count = std::clamp(static_cast<int32_t>(LowWord(block[0])), 0, kLargestOutputCount);
    OutputHolder& holder = m_holders[pin].ForThisThread();
    holder.strings.clear();
    for (int32_t i = 0; i < count; ++i)
        holder.strings.push_back(block[i + 1] == 0 ? CString() : CString(SlotAddress<char>(block[i + 1])));
    return &holder.strings;
}

// ---------------------------------------------------------------------------
// Rows, saved data and set-up.

void CInstExternalDll::FreeValueRow(int row) {
    // Block and slots go together, as either slot may hold an address inside the block.
    std::lock_guard lock(m_lock);
    if (row < 0 || row >= static_cast<int>(m_in.size()))
        return;
    m_blocks[row] = RowBlock();
    m_in[row] = 0;
    m_out[row] = 0;
}

bool CInstExternalDll::IsInputTypeSettable(int pin) { return pin >= kFirstRow && pin < GetInputCount(); }

void CInstExternalDll::SetInputType(int pin, int type) {
    // Template is accepted here though it is not a row type that can be loaded from saved data.
    if (!IsInputTypeSettable(pin) || (!IsRowType(type) && type != CT::Template))
        return;
    // The old slots must go before the type changes, or the bits of a float could be read as the
    // address of a text.
    FreeValueRow(pin - kFirstRow);
    m_inputs[pin]->SetType(type);
    // While the editor adds a row, the input comes before its output.
    if (pin < GetOutputCount())
        m_outputs[pin]->SetType(type);
    if (type == CT::Template)
        OnInputLinksChanged(pin);
}

void CInstExternalDll::OnInputInserted(int pin) {
    const int row = pin - kFirstRow;
    std::lock_guard lock(m_lock);
    // A row equal to the size is allowed and appends. m_rowCount is not raised here;
    // FitValueArrays does that when a row drag ends.
    if (row < 0 || row > static_cast<int>(m_in.size()))
        return;
    m_in.insert(m_in.begin() + row, 0);
    m_out.insert(m_out.begin() + row, 0);
    m_blocks.insert(m_blocks.begin() + row, RowBlock());
}

void CInstExternalDll::OnInputRemoved(int pin) {
    const int row = pin - kFirstRow;
    std::lock_guard lock(m_lock);
    if (row < 0 || row >= static_cast<int>(m_in.size()))
        return;
    FreeValueRow(row);
    // Later rows move down by one in all three arrays, so slot, block and pin keep the same row
    // number.
    m_in.erase(m_in.begin() + row);
    m_out.erase(m_out.begin() + row);
    m_blocks.erase(m_blocks.begin() + row);
    m_rowCount = std::min<int32_t>(m_rowCount, static_cast<int32_t>(m_in.size()));
}

// Under the lock: a save may run while a trigger rewrites the path.
void CInstExternalDll::SaveBinData(CArchive& ar) {
    std::lock_guard lock(m_lock);
    ar << m_path << m_function << static_cast<int32_t>(m_rowCount);
    for (int row = 0; row < m_rowCount; ++row) {
        ar << static_cast<short>(RowType(row));
        ar << m_inputs[kFirstRow + row]->GetName();
    }
    // An embedded component without an image is saved as not embedded, so the flag promises a size
    // and bytes only when they follow.
    const bool embedded = m_embedded && !m_image.empty();
    ar << static_cast<uint8_t>(embedded ? 1 : 0);
    if (!embedded)
        return;
    ar << static_cast<uint32_t>(m_image.size());
    ar.Write(m_image.data(), static_cast<UINT>(m_image.size()));
}

// The stored data is read and checked in locals first. The errors thrown here come before the
// component is changed, so a refused load leaves its pins and slots as they were.
void CInstExternalDll::LoadBinData(CArchive& ar, short version) {
    CString path;
    CString function;
    int32_t rows = 0;
    ar >> path >> function >> rows;
    // Each row makes two pins, beside the six fixed ones, and stores at least
    // a type and a name's length.
    if (rows < 0 || GetInputCount() + int64_t{rows} > kMaxPins || uint64_t(rows) * 3 > ar.GetBytesLeft())
        throw SchematicLoadError("Schematic Load: a user library component stores too many rows");
    std::vector<std::pair<int, CString>> rowPins;
    for (int32_t row = 0; row < rows; ++row) {
        short type = 0;
        CString name;
        ar >> type >> name;
        if (!IsRowType(type))
            throw SchematicLoadError("Schematic Load: a user library component stores a row of an unknown type");
        rowPins.emplace_back(type, name);
    }
    uint8_t embedded = 0;
    std::vector<uint8_t> image;
    // Data of earlier versions ends after the rows, and the component then counts as not embedded.
    if (version >= kEmbeddedVersion) {
        ar >> embedded;
        if (embedded != 0) {
            uint32_t size = 0;
            ar >> size;
            // Checked before the resize, so a wrong size cannot ask for more memory than the
            // archive has bytes left.
            if (size > ar.GetBytesLeft())
                throw SchematicLoadError("Schematic Load: a user library component's image is cut short");
            image.resize(size);
            if (size > 0 && ar.Read(image.data(), size) != size)
                throw SchematicLoadError("Schematic Load: a user library component's image is cut short");
        }
    }

    {
        std::lock_guard lock(m_lock);
        m_path = path;
        m_function = function;
    }
    for (const auto& [type, name] : rowPins) {
        // Taken anew for each row, since the row before has just added a pin. With six fixed
        // inputs the first row gets index 6 and y 15, the next index 7 and y 17.
        const int index = GetInputCount();
        // Rows follow the fixed pins, two units apart under the title bar.
        const auto rowY = static_cast<short>(2 * index + 3);
        auto input = std::make_unique<CConnectorIn>(this, index, short{0}, rowY);
        auto output = std::make_unique<CConnectorOut>(this, index, m_outputs.back()->m_x, rowY);
        input->SetType(type);
        input->SetName(name);
        output->SetType(type);
        output->SetName(name);
        m_inputs.push_back(std::move(input));
        m_outputs.push_back(std::move(output));
    }
    m_embedded = embedded != 0;
    m_image = std::move(image);
    if (m_embedded) {
        // The states are set without triggers here, and OnInit does not work them out again for an
        // embedded component.
        m_loaded = LoadEmbeddedImage() ? 1 : 0;
        m_found = m_loaded != 0 && !m_function.IsEmpty() &&
                  MemoryDllLoader::GetProc(m_module.get(), m_function) != nullptr;
    }
    std::lock_guard lock(m_lock);
    // Values are not stored with the schematic, so each row starts with an empty block and zero
    // slots until OnInit pulls its input.
    m_blocks.clear();
    m_in.assign(GetInputCount() - kFirstRow, 0);
    m_out.assign(GetInputCount() - kFirstRow, 0);
    m_blocks.resize(m_in.size());
    m_rowCount = static_cast<int32_t>(m_in.size());
}

// Pulls the inputs as if each had been triggered. The release and call pins are commands and are
// skipped, and Value rows wait for their frames. An embedded component skips path, function and
// embed too, since triggering the path would read the file again and replace the stored image.
void CInstExternalDll::OnInit() {
    const uint32_t id = NewTriggerId();
    for (int pin = 0; pin < GetInputCount(); ++pin) {
        if (pin >= kReleasePin && pin <= kValueCallPin)
            continue;
        if (pin <= kEmbedPin && m_embedded)
            continue;
        if (m_inputs[pin]->GetType() == CT::Value)
            continue;
        L2R_TriggerId(id, pin);
    }
}

// ---------------------------------------------------------------------------
// The symbol and the row handle.

namespace {

constexpr Gdiplus::ARGB kHandleColour = 0xFF606060;

// Left and top edges belong to the rectangle, right and bottom edges do not.
bool Inside(const Gdiplus::RectF& rect, const Gdiplus::PointF& point) {
    return point.X >= rect.X && point.X < rect.X + rect.Width && point.Y >= rect.Y && point.Y < rect.Y + rect.Height;
}

// A name shows up to its first "\n".
CString RowLabel(const CString& name) {
    // Looks for the two characters backslash and n, as typed in a name, not for a line break.
    const int cut = name.Find("\\n");
    return cut < 0 ? name : name.Left(cut);
}

}  // namespace

// The catalogue's width: the outputs sit on the body's right edge.
float CInstExternalDll::BodyWidth() const {
    // Without a catalogue entry the body is 9 units wide. The 2 units taken off the entry's width
    // come back in GetBoundsRect, one on each side.
    const CPrimitiveSymbol* entry = GetSymbol();
    return entry != nullptr ? entry->GetWidth() - 2.0f : 9.0f;
}

// Relative to the component's origin, below the last row: the top is at 14.25 with six inputs and
// at 18.25 with eight.
Gdiplus::RectF CInstExternalDll::GetRowHandleRect() const {
    return Gdiplus::RectF{-0.5f, 2.0f * static_cast<float>(GetInputCount()) + 2.25f, 1.125f, 1.0f};
}

Gdiplus::RectF CInstExternalDll::GetBoundsRect(float zoom) {
    return ScaleRect(static_cast<float>(m_x) - 1.0f, static_cast<float>(m_y), BodyWidth() + 2.0f,
                     2.0f * static_cast<float>(GetInputCount()) + 4.0f, zoom);
}

void CInstExternalDll::Draw(Gdiplus::Graphics& graphics, float x, float y, float zoom) {
    // Written as a negation so that a zoom that is not a number is refused as well.
    if (!(zoom > 0.0f) || !std::isfinite(zoom))
        return;
    const float width = BodyWidth();
    const auto marks = [&] {
        for (int pin = kFirstRow; pin < GetInputCount(); ++pin)
            DrawRowNameTab(graphics, x, y, pin, RowLabel(m_inputs[pin]->GetName()), width, zoom);
        const Gdiplus::RectF handle = GetRowHandleRect();
        DrawGripHandle(graphics, ScaleRect(x + handle.X, y + handle.Y, handle.Width, handle.Height, zoom),
                       kHandleColour, zoom);
    };
    DrawPinRowsSymbol(*this, graphics, x, y, zoom, marks, width, 2.0f * static_cast<float>(GetInputCount()) + 4.0f);
}

// The point is already relative to the component here, whereas OnGuiMouse subtracts the position
// itself. The address of m_handleItem serves as the identity of the handle.
GuiItem* CInstExternalDll::GetGuiItemAt(const Gdiplus::PointF& point) {
    if (GetSynth() == nullptr || !IsAuthoringRunMode() || !Inside(GetRowHandleRect(), point))
        return nullptr;
    m_handleItem = -1;
    return reinterpret_cast<GuiItem*>(&m_handleItem);
}

void CInstExternalDll::OnGuiMouse(GuiMouseEvent* event) {
    if (event == nullptr || GetSynth() == nullptr)
        return;
    const Gdiplus::PointF point{event->x - static_cast<float>(m_x), event->y - static_cast<float>(m_y)};
    if (!std::isfinite(point.X) || !std::isfinite(point.Y))
        return;
    switch (event->kind) {
        case GuiMouseEvent::kLeftDown:
            if (m_dragging == 0 && IsAuthoringRunMode() && Inside(GetRowHandleRect(), point))
                StartRowDrag(point.Y);
            return;
        case GuiMouseEvent::kMoveCaptured:
            if (m_dragging != 0)
                DragRows(point.Y);
            return;
        case GuiMouseEvent::kLeftUpCaptured:
            if (m_dragging != 0)
                EndRowDrag();
            return;
        default:
            return;
    }
}

void CInstExternalDll::StartRowDrag(float y) {
    CSynth* engine = GetSynth();
    m_dragging = 1;
    m_dragRemainder = 0.0f;
    // Remembers where the handle was gripped, so that the first move with no change in y gives a
    // step of 0. With eight inputs and a grip at y 18.5 the offset is 2.5.
    m_dragOffset = y - 2.0f * static_cast<float>(GetInputCount());
    m_dragFromNoRows = GetInputCount() <= kFirstRow;
    engine->CaptureMouse();
    engine->AddMouseUpWaiter(this);
    engine->RedrawComponentArea(this, true, false);
}

void CInstExternalDll::DragRows(float y) {
    // At least the six fixed inputs' worth: the drag never removes them.
    const float distance = std::max(y - m_dragOffset, 2.0f * kFirstRow);
    // A row is 2 units high. With eight inputs and an offset of 2.5, y 20.1 gives 17.6 - 16 = 1.6,
    // which snaps to 2 and adds a row. With nine inputs the same y gives -0.4, which becomes 0, so
    // the rows do not flicker. One move changes at most one row.
    float step = distance - 2.0f * static_cast<float>(GetInputCount());
    if (std::fabs(step) < 0.5f)
        step = 0.0f;
    else if (std::fabs(step) > 1.5f)
        step = std::copysign(2.0f, step);
    m_dragRemainder = step;
    if (step >= 2.0f)
        AddValueRow();
    else if (step <= -2.0f)
        RemoveLastValueRow();
}

void CInstExternalDll::AddValueRow() {
    CSynth* engine = GetSynth();
    CSchematicWnd* window = engine->m_schematicWindow;
    if (window == nullptr)
        return;
    const CInstHandle self(this);
    // Kept to tell afterwards whether the editor really added an input. Connector commands number
    // the inputs first and the outputs after them, so the second index is counted again: with
    // eight of each, the input command uses 7 and the output command 9 + 8 - 1 = 16.
    const int inputs = GetInputCount();
    window->DoConnectorCommand(self, GetInputCount() - 1, "*Add");
    window->DoConnectorCommand(self, GetInputCount() + GetOutputCount() - 1, "*Add$");
    const int pin = GetInputCount() - 1;
    // Rows added in a drag that began with no rows become Float; other rows keep the type the
    // command gave them.
    if (m_dragFromNoRows && GetInputCount() > inputs && pin < GetOutputCount())
        SetInputType(pin, CT::Float);
    engine->RedrawComponentArea(this, true, false);
}

void CInstExternalDll::RemoveLastValueRow() {
    CSynth* engine = GetSynth();
    CSchematicWnd* window = engine->m_schematicWindow;
    if (window == nullptr || GetInputCount() <= kFirstRow || GetOutputCount() <= kFirstRow)
        return;
    const CInstHandle self(this);
    // Asked before the input is deleted. A removed link was drawn outside the component's own
    // area, so the whole schematic is then redrawn.
    const bool linked = m_inputs[GetInputCount() - 1]->GetLinkCount() > 0;
    // The output goes first, which leaves the input numbers as they were. With eight of each, the
    // commands use 15 and then 7.
    window->DoConnectorCommand(self, GetInputCount() + GetOutputCount() - 1, "*Delete");
    window->DoConnectorCommand(self, GetInputCount() - 1, "*Delete$");
    if (linked)
        engine->RedrawSchematic(nullptr, false, nullptr, false, false);
    else
        engine->RedrawComponentArea(this, true, false);
}

void CInstExternalDll::EndRowDrag() {
    CSynth* engine = GetSynth();
    engine->ReleaseMouseCapture();
    engine->RemoveMouseUpWaiter(this);
    m_dragging = 0;
    m_dragRemainder = 0.0f;
    // Brings m_rowCount up to the rows added during the drag. Until then triggers, events and
    // calls leave those rows out.
    FitValueArrays();
    engine->RedrawSchematic(nullptr, false, nullptr, false, false);
}

// ---------------------------------------------------------------------------
// Frame library component.

namespace {

enum FramePin { kFramesPin = 0,
                kFramePathPin = 1,
                kFrameFunctionPin = 2,
                kParametersPin = 3 };

}  // namespace

CInstFrameDll::CInstFrameDll(short, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(kPrimitiveId, synth, parent, x, y) {}

CInstFrameDll::~CInstFrameDll() { CloseLibrary(); }

void CInstFrameDll::L2R_TriggerId(uint32_t id, int pin) {
    switch (pin) {
        case kFramePathPin: {
            // The frame thread reads both under the lock while it calls.
            const CString path = m_inputs[kFramePathPin]->GetString(id);
            std::lock_guard lock(m_lock);
            m_path = path;
            return;
        }
        case kFrameFunctionPin: {
            const CString function = m_inputs[kFrameFunctionPin]->GetString(id);
            std::lock_guard lock(m_lock);
            m_function = function;
            return;
        }
        case kParametersPin: {
            std::vector<float>* values = m_inputs[kParametersPin]->GetFloatArray(id);
            // The array is pulled before the lock is taken and copied under it, so the frame
            // thread sees either the old parameters or the new ones. A null array clears them.
            std::lock_guard lock(m_lock);
            m_parameters = values != nullptr ? *values : std::vector<float>();
            return;
        }
        default:
            return;
    }
}

void CInstFrameDll::T_Event(CTimedEventBase* event, int32_t pin) {
    if (pin != kFramesPin)
        return;
    if (const ScriptFrame* frame = FrameOfEvent(event))
        HandleFrame(*frame);
}

CString CInstFrameDll::GetDllPath() const {
    std::lock_guard lock(m_lock);
    return m_path;
}

CString CInstFrameDll::GetFunctionName() const {
    std::lock_guard lock(m_lock);
    return m_function;
}

void CInstFrameDll::CloseLibrary() {
    m_library.Close();
    // The entry points into the library just closed and must not outlive it.
    m_entry = nullptr;
}

// Called under the lock for each frame, so the result is remembered, a failed lookup included. The
// library is reopened only when the path differs from the one last tried; a new function name
// alone just searches the open library again.
void* CInstFrameDll::FindFunction() {
    if (m_looked && m_path == m_loadedPath && m_function == m_loadedFunction)
        return m_entry;
    if (!m_looked || m_path != m_loadedPath) {
        CloseLibrary();
        if (!m_path.IsEmpty()) {
            CSynth* engine = GetSynth();
            m_library = OpenUserLibraryHandle(m_path, engine != nullptr ? engine->GetDocumentFolder() : CString());
        }
    }
    m_entry = !m_function.IsEmpty() ? m_library.Find(m_function) : nullptr;
    m_loadedPath = m_path;
    m_loadedFunction = m_function;
    m_looked = true;
    return m_entry;
}

// The function works on m_samples, never on the incoming frame. It gets the count by value, so the
// outgoing frame has the same length. Without a function the frame is passed on unchanged.
void CInstFrameDll::HandleFrame(const ScriptFrame& frame) {
    ScriptFrame outgoing;
    {
        std::lock_guard lock(m_lock);
        const int32_t count = std::max(0, frame.GetCount());
        if (static_cast<int32_t>(m_samples.size()) != count)
            m_samples = std::vector<float>(static_cast<size_t>(count));
        if (count > 0)
            std::memcpy(m_samples.data(), frame.GetSamples(), static_cast<size_t>(count) * sizeof(float));
        if (void* function = FindFunction()) {
            const auto parameterCount = static_cast<int32_t>(m_parameters.size());
            if (m_library.windows != nullptr)
                reinterpret_cast<WindowsFrameFunction>(function)(count, m_samples.data(), parameterCount,
                                                                 m_parameters.data());
            else
                reinterpret_cast<TessarkFrameFunction>(function)(count, m_samples.data(), parameterCount,
                                                                 m_parameters.data());
        }
        // Copied while the lock is held, since the next frame overwrites m_samples. The event
        // itself is sent after the lock is released.
        outgoing = CopyFrame(m_framePool, m_samples.data(), count);
    }
    SendValueEvent(*this, 0, ScriptValue::FromFrame(std::move(outgoing)));
}

void CInstFrameDll::SaveBinData(CArchive& ar) {
    std::lock_guard lock(m_lock);
    ar << m_path << m_function << static_cast<int32_t>(m_parameters.size());
    for (float parameter : m_parameters)
        ar << parameter;
}

void CInstFrameDll::LoadBinData(CArchive& ar, short) {
    CString path;
    CString function;
    int32_t count = 0;
    ar >> path >> function >> count;
    // Each parameter takes 4 bytes, so a count of 1000 needs 4000 bytes left. Widening to 64 bits
    // first keeps the product from overflowing.
    if (count < 0 || uint64_t(count) * 4 > ar.GetBytesLeft())
        throw SchematicLoadError("Schematic Load: a frame library component stores too many parameters");
    std::vector<float> parameters(static_cast<size_t>(count));
    for (float& parameter : parameters)
        ar >> parameter;
    std::lock_guard lock(m_lock);
    // Nothing is opened here. The next frame's FindFunction sees that the path or name differs and
    // does the work then.
    m_path = path;
    m_function = function;
    m_parameters = std::move(parameters);
}
