// User libraries called with value rows and audio frames through the 64-bit
// interface, from a path or embedded; where libraries may come from; what a
// stored component may claim.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/RunMode.h"
#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "components/system/InstExternalDll.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/GuiMouseEvent.h"
#include "core/InstCustom.h"
#include "core/SymbolSwitches.h"
#include "editor/InstHandle.h"
#include "editor/SchematicWnd.h"
#include "engine/TimedEventValue.h"
#include "platform/arch/BuildArchitecture.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/WindowBackend.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/support/PixelProbe.h"
#include "tests/support/TemporaryFolder.h"

namespace {

namespace CT = ConnectorType;

// Runs two components that call functions in user libraries: one passes typed rows of values, the
// other audio frames. Stored data is built by hand and loaded, inputs are fed and fired, and the
// tests then read slots, outputs and the library's own records. A row owns one input and one
// output at the same index, from pin 6 on, and its value crosses to the library in an eight-byte
// slot. Further tests cover embedding, refusal of damaged data, and the dragging and drawing of
// the symbol. Run mode, window backend and shadow switch are shared by the process, so tests that
// change them set them again at the end.
std::string LibraryFolder() {
    const char* folder = std::getenv("TK_USERLIB_DIR");
    return folder != nullptr ? folder : ".";
}

// The folder is always put in front, so the component gets a path with a slash and not a bare
// name, which is looked up differently.
std::string Library(const char* name) { return LibraryFolder() + "/" + name; }

// The type is a connector type and applies to both pins of the row, input and output.
struct Row {
    int type;
    const char* name;
};

// The saved data of a user library component.
std::vector<uint8_t> Record(const CString& path, const CString& function, const std::vector<Row>& rows,
                            const std::vector<uint8_t>* image = nullptr,
                            std::optional<int32_t> storedRows = std::nullopt) {
    // The order written here has to match what the component reads: path, function, row count,
    // then type and name of each row, a flag byte, and the image with its length when there is
    // one.
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        // A caller may store a count that disagrees with the rows that follow, such as 100000
        // before a single row, to see that loading refuses it.
        ar << path << function << storedRows.value_or(static_cast<int32_t>(rows.size()));
        for (const Row& row : rows)
            ar << static_cast<short>(row.type) << CString(row.name);
        // The flag is written even without an image; length and bytes follow only when it is 1.
        ar << static_cast<uint8_t>(image != nullptr ? 1 : 0);
        if (image != nullptr) {
            ar << static_cast<uint32_t>(image->size());
            ar.Write(image->data(), static_cast<UINT>(image->size()));
        }
        ar.Close();
    }
    // The archive has been closed and destroyed by now, so all its bytes are in the memory file.
    // The file position is at the end and must go back to the start before reading.
    std::vector<uint8_t> bytes(static_cast<size_t>(file.GetLength()));
    file.SeekToBegin();
    file.Read(bytes.data(), static_cast<UINT>(bytes.size()));
    return bytes;
}

// Value events that reach it, with the frame each carried.
class FrameReceiver : public TriggerRecorder {
public:
    explicit FrameReceiver(CInstCustom* parent) : TriggerRecorder(parent, 1) {}
    // Events of other kinds, and script values that hold no frame, are passed over, so the list
    // counts frames only.
    void T_Event(CTimedEventBase* event, int32_t) override {
        if (event->GetKind() != CTimedEventBase::kKindScriptValue)
            return;
        const ScriptValue& value = static_cast<CTimedEventValue*>(event)->m_value;
        if (!value.Is(ScriptValue::Kind::Frame))
            return;
        const ScriptFrame& frame = value.AsFrame();
        // The samples are copied, so they stay readable after the event and its frame are gone.
        frames.emplace_back(frame.GetSamples(), frame.GetSamples() + frame.GetCount());
    }
    std::vector<std::vector<float>> frames;
};

// Keeps ownership of the bitmap it hands out, which lets a test replace or refill the image while
// the wire stays in place. The answer is null before one is set.
class BitmapSource : public BenchSource {
public:
    explicit BitmapSource(CInstCustom* parent) : BenchSource(parent, CT::Bitmap) {}
    Gdiplus::Bitmap* R2L_GetBitmap(uint32_t, int, int) override { return bitmap.get(); }
    std::unique_ptr<Gdiplus::Bitmap> bitmap;
};

// Calls the target's event handler directly, with no wire or source in between. The event lives
// only until this function returns. What the target sends on reaches a receiver later, so tests
// advance the clock before they look there.
void SendFrame(CInst& target, int pin, std::vector<float> samples) {
    CTimedEventValue event(nullptr, 0.0, ScriptValue::FromFrame(ScriptFrame(std::move(samples))));
    target.T_Event(&event, pin);
}

// Holds a user library component loaded from a hand-made record, with a source on each of inputs 0
// to 4 and a recorder on outputs 0 to 2. Row inputs start unconnected. The engine's document lies
// in the temporary folder, where relative library names are looked up.
struct LibraryBench {
    explicit LibraryBench(const std::vector<Row>& rows, const std::vector<uint8_t>* image = nullptr,
                          const CString& path = "") {
        RegisterAllCreators();
        bench.Engine().m_schematicPath = (folder.Path().string() + "/song.tsk").c_str();
        Attach(bench.LoadData<CInstExternalDll>(CInstExternalDll::kPrimitiveId, Record(path, "", rows, image), 135));
    }
    // Also called for a component loaded later in a test. The members then point to new sources
    // and a new recorder wired to that component, while the former ones stay with the former
    // component.
    void Attach(CInstExternalDll* component) {
        dll = component;
        path = bench.Feed(dll, 0, CT::String);
        function = bench.Feed(dll, 1, CT::String);
        embed = bench.Feed(dll, 2, CT::Boolean);
        release = bench.Feed(dll, 3, CT::Trigger);
        call = bench.Feed(dll, 4, CT::Trigger);
        states = bench.Watch(dll, {0, 1, 2});
    }
    // Setting a value alone tells the component nothing; each fire announces it. The path goes
    // first, then the function.
    void Use(const std::string& library, const char* functionName) {
        path->stringValue = library.c_str();
        path->Fire();
        function->stringValue = functionName;
        function->Fire();
    }
    // The source takes its type from the pin as it is now, so it fits even after a row was
    // retyped. Row 0 is input 6.
    BenchSource* FeedRow(int row) {
        return bench.Feed(dll, CInstExternalDll::kFirstRow + row, dll->m_inputs[6 + row]->GetType());
    }

    TemporaryFolder folder;
    ComponentBench bench;
    CInstExternalDll* dll = nullptr;
    BenchSource* path = nullptr;
    BenchSource* function = nullptr;
    BenchSource* embed = nullptr;
    BenchSource* release = nullptr;
    BenchSource* call = nullptr;
    TriggerRecorder* states = nullptr;
};

// Reads an array block: an int32 count, with the values right behind it, so {1.5, 2.0} is stored
// as 2, 1.5, 2.0 in 12 bytes. The slot is the block's address and must not be 0, as it is
// dereferenced unchecked. The result is a copy.
template <typename T>
std::vector<T> BlockValues(uint64_t slot) {
    const auto* block = reinterpret_cast<const int32_t*>(static_cast<uintptr_t>(slot));
    const auto* values = reinterpret_cast<const T*>(block + 1);
    return std::vector<T>(values, values + block[0]);
}

TEST(UserLibrary, CallingWithoutAPathStillSendsTheValueOutputs) {
    LibraryBench t({{CT::Float, "x"}, {CT::Int, "y"}});
    TriggerRecorder* values = t.bench.Watch(t.dll, {6, 7});
    for (int i = 0; i < 2; ++i) {
        t.call->Fire();
        EXPECT_FALSE(t.bench.PullBoolean(t.dll, 0));
        EXPECT_FALSE(t.bench.PullBoolean(t.dll, 1));
    }
    // Nothing was loaded and nothing changed, so the state outputs send nothing, on the first call
    // or the second.
    EXPECT_TRUE(t.states->arrivals.empty());
    // Two calls with two rows each make four arrivals: the value outputs fire even though no
    // function ran.
    EXPECT_EQ(values->arrivals.size(), 4u);
}

TEST(UserLibrary, RowsPassTheirValuesInEightByteSlots) {
    LibraryBench t({{CT::String, "empty"},
                    {CT::FloatArray, "floats"},
                    {CT::Float, "f"},
                    {CT::Int, "i"},
                    {CT::Boolean, "b"},
                    {CT::String, "s"},
                    {CT::IntArray, "ints"},
                    {CT::StringArray, "texts"}});
    t.FeedRow(0)->stringValue = "";
    t.FeedRow(1)->floatArray = std::vector<float>{1.5f, 2.0f};
    t.FeedRow(2)->floatValue = 0.25f;
    t.FeedRow(3)->intValue = -3;
    t.FeedRow(4)->boolValue = true;
    t.FeedRow(5)->stringValue = "hi";
    t.FeedRow(6)->intArray = std::vector<int32_t>{7, -8};
    t.FeedRow(7)->stringArray = std::vector<CString>{"a", "", "c"};
    // The component takes a row's value when its input is triggered; setting the source alone
    // leaves the slot as it was.
    for (int row = 0; row < 8; ++row)
        t.dll->L2R_TriggerId(t.bench.NewTriggerId(), CInstExternalDll::kFirstRow + row);

    EXPECT_EQ(t.dll->GetInputSlot(0), 0u);
    EXPECT_EQ(BlockValues<float>(t.dll->GetInputSlot(1)), (std::vector<float>{1.5f, 2.0f}));
    float f = 0.0f;
    const uint64_t floatSlot = t.dll->GetInputSlot(2);
    // The float's bits sit in the first four bytes of the slot and are copied out, not converted.
    // The upper half is checked to be zero below.
    std::memcpy(&f, &floatSlot, 4);
    EXPECT_EQ(f, 0.25f);
    EXPECT_EQ(floatSlot >> 32, 0u);
    // -3 as 32 bits is 0xFFFFFFFD, and the upper half stays zero. A sign-extended value would be
    // 0xFFFFFFFFFFFFFFFD.
    EXPECT_EQ(t.dll->GetInputSlot(3), 0xFFFFFFFDu);
    EXPECT_EQ(t.dll->GetInputSlot(4), 1u);
    EXPECT_STREQ(reinterpret_cast<const char*>(static_cast<uintptr_t>(t.dll->GetInputSlot(5))), "hi");
    EXPECT_EQ(BlockValues<int32_t>(t.dll->GetInputSlot(6)), (std::vector<int32_t>{7, -8}));
    const auto* texts = reinterpret_cast<const uint64_t*>(static_cast<uintptr_t>(t.dll->GetInputSlot(7)));
    // A string array is a table of eight-byte entries: the count in the low half of the first,
    // then one text address for each string. Three strings take four entries.
    EXPECT_EQ(static_cast<int32_t>(texts[0]), 3);
    EXPECT_STREQ(reinterpret_cast<const char*>(static_cast<uintptr_t>(texts[1])), "a");
    EXPECT_EQ(texts[2], 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(static_cast<uintptr_t>(texts[3])), "c");

    // The library hands every slot back: each output answers its input.
    t.Use(Library("libtk_rows.so"), "echo_rows");
    t.call->Fire();
    EXPECT_TRUE(t.bench.PullBoolean(t.dll, 0));
    EXPECT_TRUE(t.bench.PullBoolean(t.dll, 1));
    EXPECT_EQ(t.bench.PullString(t.dll, 6), "");
    EXPECT_EQ(*t.bench.PullFloatArray(t.dll, 7), (std::vector<float>{1.5f, 2.0f}));
    // Output 8 is row 2, as the outputs of the rows start at 6 like the inputs.
    EXPECT_EQ(t.bench.PullFloat(t.dll, 8), 0.25f);
    EXPECT_EQ(t.bench.PullInt(t.dll, 9), -3);
    EXPECT_TRUE(t.bench.PullBoolean(t.dll, 10));
    EXPECT_EQ(t.bench.PullString(t.dll, 11), "hi");
    EXPECT_EQ(*t.bench.PullIntArray(t.dll, 12), (std::vector<int32_t>{7, -8}));
    EXPECT_EQ(*t.bench.PullStringArray(t.dll, 13), (std::vector<CString>{"a", "", "c"}));
    // A pull of another type, or of a fixed pin, answers the empty value.
    EXPECT_EQ(t.bench.PullInt(t.dll, 8), 0);
    EXPECT_EQ(t.bench.PullString(t.dll, 4), "");
}

TEST(UserLibrary, EditorHooksKeepTheSlotsWithTheirRows) {
    LibraryBench t({{CT::Int, "a"}, {CT::Int, "b"}});
    t.FeedRow(0)->intValue = 1;
    t.FeedRow(1)->intValue = 2;
    for (int row = 0; row < 2; ++row)
        t.dll->L2R_TriggerId(t.bench.NewTriggerId(), CInstExternalDll::kFirstRow + row);
    // With two rows the row inputs are 6 and 7. Input 5 is the last fixed one, and 8 lies beyond
    // the end.
    EXPECT_TRUE(t.dll->IsInputTypeSettable(7));
    EXPECT_FALSE(t.dll->IsInputTypeSettable(5));
    EXPECT_FALSE(t.dll->IsInputTypeSettable(8));
    // A new pin at 6 gets a zero slot; the rows after it keep theirs.
    t.dll->OnInputInserted(6);
    // Only the hook is called here and no pin is added, so this looks at the slots alone: 1, 2
    // becomes 0, 1, 2, and removing the first brings back 1, 2. Without this shift a value would
    // pass to its neighbour's row.
    EXPECT_EQ(t.dll->GetInputSlot(0), 0u);
    EXPECT_EQ(t.dll->GetInputSlot(1), 1u);
    EXPECT_EQ(t.dll->GetInputSlot(2), 2u);
    t.dll->OnInputRemoved(6);
    EXPECT_EQ(t.dll->GetInputSlot(0), 1u);
    EXPECT_EQ(t.dll->GetInputSlot(1), 2u);
    // A new type frees the row's value and retypes both of its pins.
    t.dll->SetInputType(7, CT::String);
    EXPECT_EQ(t.dll->GetInputSlot(1), 0u);
    EXPECT_EQ(t.dll->m_inputs[7]->GetType(), CT::String);
    EXPECT_EQ(t.dll->m_outputs[7]->GetType(), CT::String);
    // A type that no row may have is ignored, and the row keeps the type it had.
    t.dll->SetInputType(7, CT::Midi);
    EXPECT_EQ(t.dll->m_inputs[7]->GetType(), CT::String);
}

TEST(UserLibrary, BitmapsPassWithTheirTrueBytesPerPixel) {
    LibraryBench t({{CT::Bitmap, "image"}});
    auto* source = new BitmapSource(&t.bench.Root());
    t.bench.Root().GetContents().AddInst(source);
    t.bench.Join(source, 0, t.dll, 6);
    // 3 pixels of 3 bytes: a stride of 12, padded, and 9 bytes a row.
    source->bitmap = std::make_unique<Gdiplus::Bitmap>(3, 2, GdiplusFlat::PixelFormat24bppRGB);
    Gdiplus::Rect area{0, 0, 3, 2};
    Gdiplus::BitmapData data;
    ASSERT_EQ(source->bitmap->LockBits(&area, Gdiplus::ImageLockModeWrite, GdiplusFlat::PixelFormat24bppRGB, &data),
              Gdiplus::Ok);
    // Row 0 gets 0 to 8 and row 1 gets 10 to 18, so a shifted or swapped row shows up. The last
    // three bytes of each stride are padding and stay unwritten.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 9; ++x)
            static_cast<uint8_t*>(data.Scan0)[y * data.Stride + x] = static_cast<uint8_t>(10 * y + x);
    source->bitmap->UnlockBits(&data);
    t.dll->L2R_TriggerId(t.bench.NewTriggerId(), 6);

    const auto* block = reinterpret_cast<const int32_t*>(static_cast<uintptr_t>(t.dll->GetInputSlot(0)));
    ASSERT_NE(block, nullptr);
    // The block starts with width, height and bytes per pixel as int32, and the pixels follow
    // after these 12 bytes.
    EXPECT_EQ(block[0], 3);
    EXPECT_EQ(block[1], 2);
    EXPECT_EQ(block[2], 3);
    const auto* pixels = reinterpret_cast<const uint8_t*>(block + 3);
    // Rows are packed without the bitmap's padding, so row 1 starts at byte 9 and not at 12.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 9; ++x)
            EXPECT_EQ(pixels[y * 9 + x], 10 * y + x);

    t.Use(Library("libtk_rows.so"), "echo_rows");
    t.call->Fire();
    Gdiplus::Bitmap* out = t.dll->R2L_GetBitmap(t.bench.NewTriggerId(), 6, 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->GetWidth(), 3u);
    EXPECT_EQ(out->GetPixelFormat(), GdiplusFlat::PixelFormat24bppRGB);
    ASSERT_EQ(out->LockBits(&area, Gdiplus::ImageLockModeRead, GdiplusFlat::PixelFormat24bppRGB, &data), Gdiplus::Ok);
    // The output is a bitmap again, so its rows are padded to four bytes, while the block between
    // them was packed.
    EXPECT_EQ(data.Stride % 4, 0);
    // The output bitmap has memory of its own, so later changes to the input block do not reach
    // it.
    EXPECT_NE(data.Scan0, static_cast<const void*>(pixels));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 9; ++x)
            EXPECT_EQ(static_cast<uint8_t*>(data.Scan0)[y * data.Stride + x], 10 * y + x);
    out->UnlockBits(&data);
}

TEST(UserLibrary, ValueRowsCarryFramesThroughTheLibrary) {
    LibraryBench t({{CT::Value, "frames"}});
    auto* receiver = new FrameReceiver(&t.bench.Root());
    t.bench.Root().GetContents().AddInst(receiver);
    t.bench.Join(t.dll, 6, receiver, 0);
    t.Use(Library("libtk_rows.so"), "double_frames");
    // This only stores the frame in the slot of row 0. The library has not been called yet.
    SendFrame(*t.dll, 6, {1.0f, 2.5f, -4.0f});
    const uint64_t slot = t.dll->GetInputSlot(0);
    ASSERT_NE(slot, 0u);
    // The block starts 8 bytes before the count the slot addresses.
    EXPECT_EQ(slot % 8, 0u);
    // An event at input 5 makes the call; its own frame is empty and does not matter here.
    SendFrame(*t.dll, 5, {});
    // The library worked in place: the address taken before the call now shows 1, 2.5 and -4
    // doubled.
    EXPECT_EQ(BlockValues<float>(slot), (std::vector<float>{2.0f, 5.0f, -8.0f}));
    // The frame sent on output 6 reaches the receiver only once the clock has moved.
    t.bench.Advance(20);
    ASSERT_EQ(receiver->frames.size(), 1u);
    EXPECT_EQ(receiver->frames[0], (std::vector<float>{2.0f, 5.0f, -8.0f}));
    // A frame of the same size reuses the block; another size makes a new one.
    SendFrame(*t.dll, 6, {1.0f, 1.0f, 1.0f});
    EXPECT_EQ(t.dll->GetInputSlot(0), slot);
    SendFrame(*t.dll, 6, {1.0f});
    // The slot is read anew, as the address kept from the three-sample frame no longer stands for
    // this block.
    EXPECT_EQ(BlockValues<float>(t.dll->GetInputSlot(0)), (std::vector<float>{1.0f}));
    // An event without a frame is ignored.
    CTimedEventValue number(nullptr, 0.0, ScriptValue::FromInteger(3));
    t.dll->T_Event(&number, 6);
    // The integer came to the same input, yet the one-sample block from the last frame is
    // unchanged.
    EXPECT_EQ(BlockValues<float>(t.dll->GetInputSlot(0)), (std::vector<float>{1.0f}));
}

TEST(UserLibrary, EmbeddingAndReleasing) {
    LibraryBench t({{CT::Float, "x"}});
    // A path that names no loadable library leaves embedding off.
    WriteFileBytes(t.folder.Path("notes.txt"), Bytes{'n', 'o'});
    t.Use("notes.txt", "echo_rows");
    t.states->Clear();
    t.embed->boolValue = true;
    t.embed->Fire();
    EXPECT_FALSE(t.dll->IsEmbedded());
    // The refusal is told on output 2, so whoever set the input can learn that embedding stayed
    // off.
    EXPECT_GE(t.states->CountAt(2), 1);

    // A copy in the document folder, named relative to it, is embedded and
    // stored; the loaded component calls it with the file gone.
    std::filesystem::copy_file(Library("libtk_rows.so"), t.folder.Path("mine.so"));
    t.Use("mine.so", "echo_rows");
    // The input still holds true from the first try, so firing it again is enough.
    t.embed->Fire();
    ASSERT_TRUE(t.dll->IsEmbedded());
    EXPECT_TRUE(t.dll->CanLoadDll());
    // Saved while the component is embedded, so the record carries the library's bytes. The file
    // is removed before loading, which leaves those bytes as the only source.
    const std::vector<uint8_t> saved = t.bench.SaveData(t.dll);
    std::filesystem::remove(t.folder.Path("mine.so"));
    auto* loaded = t.bench.LoadData<CInstExternalDll>(CInstExternalDll::kPrimitiveId, saved, 135);
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->IsEmbedded());
    // The sources made so far feed the old component, so the loaded one gets its own before
    // anything is fired.
    t.Attach(loaded);
    // Loading leaves work queued for later. It is run here before the component is used.
    t.bench.RunPendingInits();
    t.FeedRow(0)->floatValue = 4.5f;
    // Row values are not expected from the stored data: the new source is set and its input
    // triggered, as for a fresh component.
    t.dll->L2R_TriggerId(t.bench.NewTriggerId(), 6);
    t.call->Fire();
    EXPECT_TRUE(t.bench.PullBoolean(t.dll, 0));
    EXPECT_TRUE(t.bench.PullBoolean(t.dll, 1));
    EXPECT_EQ(t.bench.PullFloat(t.dll, 6), 4.5f);

    // Input 3 releases: both states false, told on outputs 0 and 1.
    t.states->Clear();
    t.release->Fire();
    EXPECT_FALSE(t.bench.PullBoolean(t.dll, 0));
    EXPECT_FALSE(t.bench.PullBoolean(t.dll, 1));
    EXPECT_EQ(t.states->CountAt(0), 1);
    EXPECT_EQ(t.states->CountAt(1), 1);
    // Releasing also drops the row's result, so 4.5 is not answered any more.
    EXPECT_EQ(t.bench.PullFloat(t.dll, 6), 0.0f);
}

// A Windows library of the build's architecture (tests/data/pe/arith.c, built
// by the MinGW cross compiler) from a path and embedded: its functions take
// the Windows calling convention.
std::string WindowsLibrary() { return BinaryPath("tests/data/pe/tk_pe_arith.dll").string(); }

TEST(UserLibrary, WindowsLibrariesAreCalledInTheirConvention) {
    LibraryBench t({{CT::Float, "x"}, {CT::Float, "y"}});
    t.FeedRow(0)->floatValue = 2.25f;
    t.FeedRow(1)->floatValue = -3.0f;
    // The inputs are taken before any library is named; the slots keep their values until the call
    // below.
    t.dll->L2R_TriggerId(t.bench.NewTriggerId(), 6);
    t.dll->L2R_TriggerId(t.bench.NewTriggerId(), 7);
    t.Use(WindowsLibrary(), "twice");
    t.call->Fire();
    EXPECT_TRUE(t.bench.PullBoolean(t.dll, 0));
    EXPECT_TRUE(t.bench.PullBoolean(t.dll, 1));
    EXPECT_EQ(t.bench.PullFloat(t.dll, 6), 4.5f);
    EXPECT_EQ(t.bench.PullFloat(t.dll, 7), -6.0f);

    // Embedded, stored and loaded again with the file gone.
    std::filesystem::copy_file(WindowsLibrary(), t.folder.Path("arith.dll"));
    // The exported name is "twice". Asking for it in capitals checks that a Windows library's
    // functions are found whatever the letter case.
    t.Use("arith.dll", "TWICE");
    t.embed->boolValue = true;
    t.embed->Fire();
    ASSERT_TRUE(t.dll->IsEmbedded());
    EXPECT_TRUE(t.dll->CanLoadDll());
    const std::vector<uint8_t> saved = t.bench.SaveData(t.dll);
    std::filesystem::remove(t.folder.Path("arith.dll"));
    auto* loaded = t.bench.LoadData<CInstExternalDll>(CInstExternalDll::kPrimitiveId, saved, 135);
    ASSERT_NE(loaded, nullptr);
    t.Attach(loaded);
    t.bench.RunPendingInits();
    // 1.25 is a new value, so the expected 2.5 cannot be left over from the first component, which
    // gave 4.5.
    t.FeedRow(0)->floatValue = 1.25f;
    t.dll->L2R_TriggerId(t.bench.NewTriggerId(), 6);
    t.call->Fire();
    EXPECT_TRUE(t.bench.PullBoolean(t.dll, 1)) << "found under another letter case";
    EXPECT_EQ(t.bench.PullFloat(t.dll, 6), 2.5f);
}

TEST(UserLibrary, LibrariesForAnotherSystemAreNamedOnce) {
    LibraryBench t({{CT::Float, "x"}});
    // These eight bytes hold little more than the "MZ" signature, which is enough to tell a
    // Windows library without a complete image behind it.
    WriteFileBytes(t.folder.Path("windows.dll"), Bytes{'M', 'Z', 0x90, 0, 3, 0, 0, 0});
    struct Case {
        std::string path;
        const char* words;
    };
    // The words for the first library depend on the build, since the message names the machine
    // that the library was made for and not the one running.
    const Case cases[] = {
        {Library("libtk_rows_other.so"), kBuildArchitecture == 2 ? "built for 32-bit x86" : "built for 64-bit x86"},
        {"windows.dll", "a Windows library"},
        // A Windows library of this machine that needs Windows itself names the import.
        {BinaryPath("tests/data/pe/tk_pe_needs_windows.dll").string(), "imports from KERNEL32.dll"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        DiagnosticsCapture capture;
        t.Use(c.path, "echo_rows");
        // Called twice on purpose: both calls fail, but the log may hold the reason only once.
        t.call->Fire();
        t.call->Fire();
        EXPECT_FALSE(t.bench.PullBoolean(t.dll, 0));
        EXPECT_FALSE(t.bench.PullBoolean(t.dll, 1));
        int lines = 0;
        // A record counts only if it begins with "cannot load" and also holds the expected words,
        // so other messages do not disturb the count.
        for (const DiagnosticsRecord& record : capture.Records())
            lines += record.text.find(c.words) != std::string::npos && record.text.find("cannot load") == 0;
        EXPECT_EQ(lines, 1);
    }
}

// The test runs with LD_LIBRARY_PATH naming the libraries' folder.
TEST(UserLibrary, ABareNameIsTakenFromTheDocumentFolderOnly) {
    LibraryBench t({{CT::Float, "x"}});
    // The system's loader could find this name through LD_LIBRARY_PATH. The failed call shows that
    // its search is not used for a bare name.
    t.Use("libtk_rows.so", "echo_rows");
    t.call->Fire();
    EXPECT_FALSE(t.bench.PullBoolean(t.dll, 0));
    std::filesystem::copy_file(Library("libtk_rows.so"), t.folder.Path("libtk_rows.so"));
    // Path and function are not sent again, so the call itself has to try once more after the
    // earlier failure.
    t.call->Fire();
    EXPECT_TRUE(t.bench.PullBoolean(t.dll, 0));
    EXPECT_TRUE(t.bench.PullBoolean(t.dll, 1));
    // A library without the function loads, and says so.
    t.Use(Library("libtk_rows_nofn.so"), "echo_rows");
    t.call->Fire();
    EXPECT_TRUE(t.bench.PullBoolean(t.dll, 0));
    // Output 0 tells whether the library is loaded and output 1 whether the function was found, so
    // one can be true without the other.
    EXPECT_FALSE(t.bench.PullBoolean(t.dll, 1));
}

TEST(UserLibrary, StoredCountsAreCheckedBeforeAnythingChanges) {
    RegisterAllCreators();
    ComponentBench bench;
    const std::vector<Row> one = {{CT::Float, "x"}};
    const std::vector<Row> many(249, Row{CT::Int, "i"});
    std::vector<uint8_t> longImage(8, 0);
    std::vector<uint8_t> cutImage = Record("p", "f", one, &longImage);
    // The stored length still says 8, but only 4 bytes of the image are left behind it.
    cutImage.resize(cutImage.size() - 4);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool loads;
    };
    // 249 rows are the most that load. The large count promises far more rows than there are
    // bytes, and the negative one works out to -134217728, so neither can be used as a size.
    const Case cases[] = {
        {"249 rows", Record("p", "f", many), true},
        {"250 rows", Record("p", "f", std::vector<Row>(250, Row{CT::Int, "i"})), false},
        {"a count beyond the bytes", Record("p", "f", one, nullptr, 100000), false},
        {"a negative count", Record("p", "f", one, nullptr, -1 - 0x7ffffff), false},
        {"a type no row may have", Record("p", "f", {{CT::Trigger, "t"}}), false},
        {"an image cut short", cutImage, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stays null when loading throws either kind of exception, and a null result counts the
        // same way, so a case only asks whether a component came out.
        CInst* loaded = nullptr;
        try {
            loaded = bench.LoadData(CInstExternalDll::kPrimitiveId, c.bytes, 135);
        } catch (const SchematicLoadError&) {
        } catch (const CException&) {
        }
        EXPECT_EQ(loaded != nullptr, c.loads);
        if (loaded != nullptr) {
            // 6 fixed inputs and 249 rows make 255; one more row would have made 256.
            EXPECT_EQ(loaded->GetInputCount(), CInstExternalDll::kFirstRow + 249);
        }
    }
}

// ---------------------------------------------------------------------------
// The symbol and its row handle.

// Keeps the connector commands a component sends, and applies them as the
// editor's actions do (by the pin's place in the combined numbering), so that
// a drag goes on from the pins it made. Counts whole and component repaints.
class RecordingSchematicWindow : public CSchematicWnd {
public:
    // The equality lets a test compare the whole list of commands at once, and PrintTo makes the
    // test library show a differing command as text and pin.
    struct Command {
        int pin;
        std::string text;
        bool operator==(const Command&) const = default;
        friend void PrintTo(const Command& command, std::ostream* out) {
            *out << command.text << " " << command.pin;
        }
    };

    void DoConnectorCommand(const CInstHandle& component, int pin, const CString& command) override {
        commands.push_back({pin, command.GetString()});
        // The combined numbering has the inputs first and the outputs after them, so the split has
        // to be worked out from the current input count on each command.
        const bool input = pin < component.GetInputCount();
        // Find gives 0 when the command begins with the words, so the forms that end in "$" are
        // taken by the same branches.
        if (command.Find("*Add") == 0) {
            if (input)
                component.AddInput(pin);
            else
                component.AddOutput(pin);
        } else if (command.Find("*Delete") == 0) {
            // Detached pins are kept by this window instead of being destroyed while the component
            // is still in the middle of its mouse handler.
            if (input)
                removedInputs.push_back(component.DetachInput(pin));
            else
                removedOutputs.push_back(component.DetachOutput(pin));
        }
    }
    void Repaint() override { ++wholeRepaints; }
    void RepaintPinStrips(const CInstHandle&, bool) override { ++componentRepaints; }

    std::vector<Command> commands;
    std::vector<std::unique_ptr<CConnectorIn>> removedInputs;
    std::vector<std::unique_ptr<CConnectorOut>> removedOutputs;
    int wholeRepaints = 0;
    int componentRepaints = 0;
};

// A user library component in a shown, headless schematic window.
struct RowDragBench : LibraryBench {
    explicit RowDragBench(const std::vector<Row>& rows) : LibraryBench(rows) {
        // The backend is set before any window is made, as both the host and the schematic window
        // are created on it.
        SetWindowBackend(&backend);
        window = std::make_unique<RecordingSchematicWindow>();
        const NativeWindowId host = backend.CreateChild(0, WindowBounds{0, 0, 400, 300}, true, 0);
        EXPECT_TRUE(window->CreateEx(0, "schematic", CSchematicWnd::kChildVisibleStyle, 0, 0, 400, 300, host));
        window->BindEngine(&bench.Engine());
        bench.Engine().m_schematicWindow = window.get();
    }
    ~RowDragBench() {
        // The order matters: the engine drops its pointer before the window is destroyed, and the
        // window goes while its backend is still set. The backend object itself is a member and
        // lives until after this body.
        bench.Engine().m_schematicWindow = nullptr;
        window.reset();
        SetWindowBackend(nullptr);
    }
    // Grid units from the component's position.
    void Mouse(int kind, float x, float y) {
        GuiMouseEvent event;
        event.kind = kind;
        // The handler expects positions in the module, so the component's own place is added to
        // the offset given by the test.
        event.x = x + static_cast<float>(dll->m_x);
        event.y = y + static_cast<float>(dll->m_y);
        dll->OnGuiMouse(&event);
    }
    // Relative to the component, as Mouse takes it. The handle sits under the last row, so the
    // result changes whenever a row is added or removed.
    Gdiplus::PointF HandleCentre() const {
        const Gdiplus::RectF handle = dll->GetRowHandleRect();
        return {handle.X + handle.Width / 2.0f, handle.Y + handle.Height / 2.0f};
    }

    HeadlessWindowBackend backend;
    std::unique_ptr<RecordingSchematicWindow> window;
};

TEST(UserLibrary, DraggingTheHandleAsksTheEditorForRowPairs) {
    using Command = RecordingSchematicWindow::Command;
    struct Case {
        const char* name;
        std::vector<Row> rows;
        // Pointer heights from the press, one move each.
        std::vector<float> moves;
        std::vector<Command> commands;
        std::vector<int> typesAfter;
    };
    // An added row asks for its input first, naming the last pin to add behind. From no rows that
    // is input 5; there are then 7 inputs, so the last output is 7 + 5 = 12. The next row names 6
    // and, with 8 inputs, 8 + 6 = 14. Going back, the outputs of two rows end at 15, so 15 goes
    // first and then input 7, followed by 13 and 6.
    const Case cases[] = {
        {"the first drag from no rows makes Float rows",
         {},
         {2.0f, 4.0f},
         {{5, "*Add"}, {12, "*Add$"}, {6, "*Add"}, {14, "*Add$"}},
         {CT::Float, CT::Float}},
        {"dragging back deletes the last pair, output first",
         {},
         {2.0f, 4.0f, 2.0f, 0.0f},
         {{5, "*Add"}, {12, "*Add$"}, {6, "*Add"}, {14, "*Add$"}, {15, "*Delete"}, {7, "*Delete$"}, {13, "*Delete"}, {6, "*Delete$"}},
         {}},
        {"a row added after others takes the last row's type",
         {{CT::Int, "i"}},
         {2.0f},
         {{6, "*Add"}, {14, "*Add$"}},
         {CT::Int, CT::Int}},
        {"less than a step changes nothing", {{CT::String, "s"}}, {1.4f, -1.4f, 0.4f}, {}, {CT::String}},
        {"the fixed pins stay however far up", {}, {-1.6f, -10.0f}, {}, {}},
        {"removing the only row", {{CT::Float, "f"}}, {-2.0f, -8.0f}, {{13, "*Delete"}, {6, "*Delete$"}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RowDragBench t(c.rows);
        // Taken once, before the moves, because the handle travels with the rows. Each move is a
        // distance from this point and not from the move before: 2, 4, 2, 0 goes two rows down and
        // back again.
        const Gdiplus::PointF press = t.HandleCentre();
        t.Mouse(GuiMouseEvent::kLeftDown, press.X, press.Y);
        EXPECT_TRUE(t.dll->IsDraggingRows());
        EXPECT_EQ(t.bench.Engine().m_mouseCaptureInst, t.dll);
        for (float move : c.moves)
            t.Mouse(GuiMouseEvent::kMoveCaptured, press.X, press.Y + move);
        // The release comes at the height of the press even when rows were added, and they remain:
        // letting go ends the drag without resizing.
        t.Mouse(GuiMouseEvent::kLeftUpCaptured, press.X, press.Y);
        EXPECT_FALSE(t.dll->IsDraggingRows());
        EXPECT_EQ(t.bench.Engine().m_mouseCaptureInst, nullptr);
        EXPECT_EQ(t.window->commands, c.commands);
        const int rows = static_cast<int>(c.typesAfter.size());
        // These are ASSERTs, because the loop below indexes the pins of each expected row.
        ASSERT_EQ(t.dll->GetInputCount(), CInstExternalDll::kFirstRow + rows);
        ASSERT_EQ(t.dll->GetOutputCount(), CInstExternalDll::kFirstRow + rows);
        EXPECT_EQ(t.dll->GetRowCount(), rows);
        for (int row = 0; row < rows; ++row) {
            EXPECT_EQ(t.dll->m_inputs[6 + row]->GetType(), c.typesAfter[row]) << row;
            EXPECT_EQ(t.dll->m_outputs[6 + row]->GetType(), c.typesAfter[row]) << row;
        }
    }
}

TEST(UserLibrary, OnlyThePressOnTheHandleInTheAuthoringModesDrags) {
    struct Case {
        const char* name;
        float dx;
        float dy;
        int runMode;
        bool drags;
    };
    const Case cases[] = {
        {"on the handle", 0.0f, 0.0f, 0, true},
        {"on the handle, hosted authoring", 0.0f, 0.0f, 3, true},
        {"below the handle", 0.0f, 1.0f, 0, false},
        {"right of the handle", 1.0f, 0.0f, 0, false},
        {"in an exported application", 0.0f, 0.0f, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RowDragBench t({});
        // The run mode belongs to the whole process, so it is put back to 0 at the end of each
        // round. Modes 0 and 3 allow the drag, and 1 refuses it.
        RunMode.store(c.runMode);
        const Gdiplus::PointF at{t.HandleCentre().X + c.dx, t.HandleCentre().Y + c.dy};
        EXPECT_EQ(t.dll->GetGuiItemAt(at) != nullptr, c.drags);
        t.Mouse(GuiMouseEvent::kLeftDown, at.X, at.Y);
        EXPECT_EQ(t.dll->IsDraggingRows(), c.drags);
        // The move is sent in every case. Without an accepted press it must do nothing; with one,
        // two units make one row, which is two commands.
        t.Mouse(GuiMouseEvent::kMoveCaptured, at.X, at.Y + 2.0f);
        EXPECT_EQ(t.window->commands.size(), c.drags ? 2u : 0u);
        t.Mouse(GuiMouseEvent::kLeftUpCaptured, at.X, at.Y);
        RunMode.store(0);
    }
}

TEST(UserLibrary, TheSchematicWindowHandsTheDragToTheHandle) {
    RowDragBench t({});
    // The window needs to know which module it shows before it can find what lies under the
    // pointer. The pointer is cleared again at the end, as the module belongs to the bench.
    t.bench.Engine().m_viewedModule = &t.bench.Root();
    const float zoom = t.bench.Root().m_zoom;
    const Gdiplus::PointF handle = t.HandleCentre();
    // The window takes pixels, so the handle's place in the module is multiplied by the zoom. The
    // same factor turns the two-unit move below into pixels.
    const int x = static_cast<int>((static_cast<float>(t.dll->m_x) + handle.X) * zoom);
    const int y = static_cast<int>((static_cast<float>(t.dll->m_y) + handle.Y) * zoom);
    t.window->OnLButtonDown(0, x, y);
    EXPECT_EQ(t.window->GetCaptureTarget(), t.dll);
    t.window->OnMouseMove(0, x, y + static_cast<int>(2.0f * zoom));
    t.window->OnLButtonUp(0, x, y + static_cast<int>(2.0f * zoom));
    EXPECT_FALSE(t.dll->IsDraggingRows());
    EXPECT_EQ(t.window->commands.size(), 2u);
    EXPECT_EQ(t.dll->GetRowCount(), 1);
    t.bench.Engine().m_viewedModule = nullptr;
}

TEST(UserLibrary, RemovingALinkedRowRedrawsTheWholeSchematic) {
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "linked" : "unlinked");
        RowDragBench t({{CT::Float, "a"}, {CT::Float, "b"}});
        // Wires a source to the last row, the one that the upward drag removes.
        if (linked)
            t.FeedRow(1);
        const Gdiplus::PointF press = t.HandleCentre();
        t.Mouse(GuiMouseEvent::kLeftDown, press.X, press.Y);
        // The counters are reset after the press, so only repaints caused by the removal are
        // counted.
        t.window->wholeRepaints = t.window->componentRepaints = 0;
        t.Mouse(GuiMouseEvent::kMoveCaptured, press.X, press.Y - 2.0f);
        // 6 fixed inputs and the one row left over.
        ASSERT_EQ(t.dll->GetInputCount(), 7);
        EXPECT_EQ(t.window->wholeRepaints, linked ? 1 : 0);
        EXPECT_EQ(t.window->componentRepaints, linked ? 0 : 1);
        // The release redraws everything.
        t.Mouse(GuiMouseEvent::kLeftUpCaptured, press.X, press.Y);
        // One more than after the move: 1 + 1 with a link, 0 + 1 without.
        EXPECT_EQ(t.window->wholeRepaints, linked ? 2 : 1);
    }
}

TEST(UserLibrary, SymbolGrowsWithTheRowsAndTabsEach) {
    // With the shadow off, a pixel just outside the body keeps the colour of the sheet. The switch
    // is shared by the process and is turned on again at the end.
    SymbolShadowSwitch = false;
    constexpr float kZoom = 16.0f;
    constexpr Gdiplus::ARGB kSheet = 0xFFFFFFFF;
    constexpr Gdiplus::ARGB kBody = 0xFF606060;
    constexpr Gdiplus::ARGB kTab = 0xFF808080;
    LibraryBench t({{CT::Float, "a"}, {CT::Int, "b"}});
    // The rows continue the fixed pins' spacing.
    EXPECT_EQ(t.dll->m_inputs[6]->m_y, t.dll->m_inputs[5]->m_y + 2);
    // Output 7 is two pins below output 5, at 2 units a pin.
    EXPECT_EQ(t.dll->m_outputs[7]->m_y, t.dll->m_outputs[5]->m_y + 4);
    const Gdiplus::RectF bounds = t.dll->GetBoundsRect(1.0f);
    // 8 pins at 2 units each and 4 more give 20.
    EXPECT_EQ(bounds.Height, 2.0f * 8 + 4);
    // The bounds are 2 units wider than the body, whose right edge is where the outputs stand.
    const float width = bounds.Width - 2.0f;
    EXPECT_EQ(width, static_cast<float>(t.dll->m_outputs[0]->m_x));

    Gdiplus::Bitmap bitmap(static_cast<int>((width + 6) * kZoom), 30 * static_cast<int>(kZoom),
                           GdiplusFlat::PixelFormat32bppARGB);
    {
        Gdiplus::Graphics graphics(bitmap);
        graphics.Clear(kSheet);
        // The symbol is drawn 2 units right and 3 down, so every sample point below starts from
        // these two offsets.
        t.dll->Draw(graphics, 2.0f, 3.0f, kZoom);
    }
    const PixelProbe drawn(bitmap);
    const auto px = [&](float units) { return static_cast<int>(units * kZoom); };
    // Pixels of the colour in a rectangle of grid units.
    const auto count = [&](Gdiplus::ARGB colour, float left, float top, float right, float bottom) {
        const int area = (px(right) - px(left)) * (px(bottom) - px(top));
        // The probe counts pixels that differ from a colour, so those of the colour are the area
        // less that count.
        return area - drawn.CountOther(colour, px(left), px(top), px(right), px(bottom));
    };
    // The body reaches 2 x 8 + 4 units down, no further.
    const float middle = 2.0f + width / 2.0f;
    // The body runs from 3 to 3 + 20 = 23 units. The samples at 22.5 and 23.5 lie on either side
    // of its lower edge.
    EXPECT_EQ(drawn.At(px(middle), px(3.0f + 19.5f)), kBody);
    EXPECT_EQ(drawn.At(px(middle), px(3.0f + 20.5f)), kSheet);
    // A grey tab beside each row's input (between the pins), none beside the
    // fixed ones.
    for (int pin : {4, 5, 6, 7}) {
        // For pin 6 this is 3 + 12 + 2.2 = 17.2, and the strip ends at 18.8, so it stays within
        // that pin's own 2 units.
        const float top = 3.0f + 2.0f * static_cast<float>(pin) + 2.2f;
        const int grey = count(kTab, 2.0f, top, 2.0f + width, top + 1.6f);
        if (pin < CInstExternalDll::kFirstRow)
            EXPECT_EQ(grey, 0) << pin;
        else
            EXPECT_GT(grey, 20) << pin;
    }
    // The handle under the last row, sticking out left of the body, with its
    // white squares.
    const Gdiplus::RectF handle = t.dll->GetRowHandleRect();
    // 16 units for 8 pins and 2.25 more, so the handle follows the number of rows.
    EXPECT_EQ(handle.Y, 2.0f * 8 + 2.25f);
    const float handleTop = 3.0f + handle.Y;
    // The body's left edge is at 2. At 1.7 there is still handle, and at 1.2 the sheet again, so
    // the handle sticks out by less than 0.8.
    EXPECT_EQ(drawn.At(px(2.0f - 0.3f), px(handleTop + 0.9f)), kBody);
    EXPECT_EQ(drawn.At(px(2.0f - 0.8f), px(handleTop + 0.5f)), kSheet);
    // This narrow strip left of the body must hold both colours: white from the squares and the
    // body's colour around them.
    EXPECT_GT(count(kSheet, 2.0f - 0.4f, handleTop, 2.0f, handleTop + 0.6f), 0);
    EXPECT_GT(count(kBody, 2.0f - 0.4f, handleTop, 2.0f, handleTop + 0.6f), 0);
    SymbolShadowSwitch = true;
}

// ---------------------------------------------------------------------------
// Frame libraries.

struct FrameBench {
    FrameBench() {
        RegisterAllCreators();
        frames = bench.Create<CInstFrameDll>(CInstFrameDll::kPrimitiveId);
        path = bench.Feed(frames, 1, CT::String);
        function = bench.Feed(frames, 2, CT::String);
        parameters = bench.Feed(frames, 3, CT::FloatArray);
        Receive();
    }
    // Makes a new receiver on output 0 of whatever component is current. It is called again after
    // a stored component has taken the place of the first.
    void Receive() {
        receiver = new FrameReceiver(&bench.Root());
        bench.Root().GetContents().AddInst(receiver);
        bench.Join(frames, 0, receiver, 0);
    }
    // Sends one frame, lets the clock carry the result to the receiver and returns it. If no frame
    // or more than one arrives the answer is {-1}, which the comparisons then report as a
    // mismatch.
    std::vector<float> Run(std::vector<float> samples) {
        receiver->frames.clear();
        SendFrame(*frames, 0, std::move(samples));
        bench.Advance(20);
        return receiver->frames.size() == 1 ? receiver->frames[0] : std::vector<float>{-1.0f};
    }

    ComponentBench bench;
    CInstFrameDll* frames;
    BenchSource* path;
    BenchSource* function;
    BenchSource* parameters;
    FrameReceiver* receiver = nullptr;
};

// The caller must give the exact function pointer type, as nothing checks it. An unknown name
// yields null, and calling that would crash.
template <typename T>
T Symbol(void* library, const char* name) {
    return reinterpret_cast<T>(dlsym(library, name));
}

TEST(FrameLibrary, FramesPassThroughTheFunction) {
    FrameBench t;
    const std::vector<float> ramp = [] {
        std::vector<float> samples(64);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<float>(i) * 0.5f;
        return samples;
    }();
    // No library is named yet, so the frame has to come through unchanged.
    EXPECT_EQ(t.Run(ramp), ramp);

    // The test opens the library too, to read what its functions recorded. Opening a file that is
    // already loaded gives the same loaded object, so both sides see the same variables.
    void* library = dlopen(Library("libtk_rows.so").c_str(), RTLD_NOW);
    ASSERT_NE(library, nullptr);
    t.path->stringValue = Library("libtk_rows.so").c_str();
    t.path->Fire();
    t.function->stringValue = "add_parameter";
    t.function->Fire();
    t.parameters->floatArray = std::vector<float>{0.5f, 2.0f};
    t.parameters->Fire();
    // The function adds the first parameter, 0.5, to each sample. The second is only seen through
    // the library's record of its last call.
    EXPECT_EQ(t.Run({1.0f, 2.0f}), (std::vector<float>{1.5f, 2.5f}));
    EXPECT_EQ(Symbol<int32_t (*)(void)>(library, "last_parameter_count")(), 2);
    EXPECT_EQ(Symbol<float (*)(int32_t)>(library, "last_parameter")(1), 2.0f);

    // One buffer per size: 128 after 64 is new, and kept for the next 128.
    t.Run(std::vector<float>(64, 0.0f));
    t.Run(std::vector<float>(128, 0.0f));
    // The address of the samples in the first frame of 128. The next frame of that size must
    // arrive at the same place.
    const uint64_t first = Symbol<uint64_t (*)(void)>(library, "last_samples")();
    t.Run(std::vector<float>(128, 0.0f));
    EXPECT_EQ(Symbol<uint64_t (*)(void)>(library, "last_samples")(), first);
    EXPECT_EQ(Symbol<int32_t (*)(void)>(library, "last_count")(), 128);

    // An empty array replaces the old parameters, so the library is told a count of 0 and not the
    // former 2.
    t.parameters->floatArray = std::vector<float>{};
    t.parameters->Fire();
    t.Run({1.0f});
    EXPECT_EQ(Symbol<int32_t (*)(void)>(library, "last_parameter_count")(), 0);

    // A stored component works at once, without a trigger.
    t.parameters->floatArray = std::vector<float>{0.25f};
    t.parameters->Fire();
    auto* loaded = t.bench.RoundTrip(t.frames, 0);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetDllPath(), Library("libtk_rows.so").c_str());
    EXPECT_EQ(loaded->GetFunctionName(), "add_parameter");
    EXPECT_EQ(loaded->GetParameters(), (std::vector<float>{0.25f}));
    t.frames = loaded;
    // The first receiver is wired to the replaced component, so the loaded one gets its own. Path,
    // function and parameters are not sent, as they come from the stored data.
    t.Receive();
    EXPECT_EQ(t.Run({1.0f}), (std::vector<float>{1.25f}));
    dlclose(library);
}

TEST(FrameLibrary, WindowsLibrariesRunInTheirConvention) {
    FrameBench t;
    t.path->stringValue = WindowsLibrary().c_str();
    t.path->Fire();
    t.function->stringValue = "add_first";
    t.function->Fire();
    t.parameters->floatArray = std::vector<float>{0.5f, 2.0f};
    t.parameters->Fire();
    // Only the first parameter is added: -0.5 + 0.5 = 0.
    EXPECT_EQ(t.Run({1.0f, 2.0f, -0.5f}), (std::vector<float>{1.5f, 2.5f, 0.0f}));
}

TEST(FrameLibrary, StoredParameterCountsAreChecked) {
    RegisterAllCreators();
    ComponentBench bench;
    // Two floats are stored. -1 is no size, 3 asks for one float too many, and 2^30 floats of 4
    // bytes are 2^32 bytes, which would wrap to 0 in 32-bit arithmetic.
    for (int32_t count : {-1, 3, 1 << 30}) {
        SCOPED_TRACE(count);
        CMemFile file;
        {
            CArchive ar(&file, CArchive::store);
            ar << CString("p") << CString("f") << count << 1.0f << 2.0f;
            ar.Close();
        }
        std::vector<uint8_t> bytes(static_cast<size_t>(file.GetLength()));
        file.SeekToBegin();
        file.Read(bytes.data(), static_cast<UINT>(bytes.size()));
        // As with the row counts, an exception or a null result both count as a refusal.
        CInst* loaded = nullptr;
        try {
            loaded = bench.LoadData(CInstFrameDll::kPrimitiveId, bytes, 0);
        } catch (const SchematicLoadError&) {
        } catch (const CException&) {
        }
        EXPECT_EQ(loaded, nullptr);
    }
}

}  // namespace
