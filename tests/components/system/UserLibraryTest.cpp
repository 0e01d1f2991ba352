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

#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "components/system/InstExternalDll.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "engine/TimedEventValue.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "platform/win/Diagnostics.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/support/TemporaryFolder.h"

namespace {

namespace CT = ConnectorType;

std::string LibraryFolder() {
    const char* folder = std::getenv("TK_USERLIB_DIR");
    return folder != nullptr ? folder : ".";
}

std::string Library(const char* name) { return LibraryFolder() + "/" + name; }

struct Row {
    int type;
    const char* name;
};

// The saved data of a user library component.
std::vector<uint8_t> Record(const CString& path, const CString& function, const std::vector<Row>& rows,
                            const std::vector<uint8_t>* image = nullptr,
                            std::optional<int32_t> storedRows = std::nullopt) {
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        ar << path << function << storedRows.value_or(static_cast<int32_t>(rows.size()));
        for (const Row& row : rows)
            ar << static_cast<short>(row.type) << CString(row.name);
        ar << static_cast<uint8_t>(image != nullptr ? 1 : 0);
        if (image != nullptr) {
            ar << static_cast<uint32_t>(image->size());
            ar.Write(image->data(), static_cast<UINT>(image->size()));
        }
        ar.Close();
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(file.GetLength()));
    file.SeekToBegin();
    file.Read(bytes.data(), static_cast<UINT>(bytes.size()));
    return bytes;
}

// Value events that reach it, with the frame each carried.
class FrameReceiver : public TriggerRecorder {
public:
    explicit FrameReceiver(CInstCustom* parent) : TriggerRecorder(parent, 1) {}
    void T_Event(CTimedEventBase* event, int32_t) override {
        if (event->GetKind() != CTimedEventBase::kKindScriptValue)
            return;
        const ScriptValue& value = static_cast<CTimedEventValue*>(event)->m_value;
        if (!value.Is(ScriptValue::Kind::Frame))
            return;
        const ScriptFrame& frame = value.AsFrame();
        frames.emplace_back(frame.GetSamples(), frame.GetSamples() + frame.GetCount());
    }
    std::vector<std::vector<float>> frames;
};

class BitmapSource : public BenchSource {
public:
    explicit BitmapSource(CInstCustom* parent) : BenchSource(parent, CT::Bitmap) {}
    Gdiplus::Bitmap* R2L_GetBitmap(uint32_t, int, int) override { return bitmap.get(); }
    std::unique_ptr<Gdiplus::Bitmap> bitmap;
};

void SendFrame(CInst& target, int pin, std::vector<float> samples) {
    CTimedEventValue event(nullptr, 0.0, ScriptValue::FromFrame(ScriptFrame(std::move(samples))));
    target.T_Event(&event, pin);
}

struct LibraryBench {
    explicit LibraryBench(const std::vector<Row>& rows, const std::vector<uint8_t>* image = nullptr,
                          const CString& path = "") {
        RegisterAllCreators();
        bench.Engine().m_schematicPath = (folder.Path().string() + "/song.tsk").c_str();
        Attach(bench.LoadData<CInstExternalDll>(CInstExternalDll::kPrimitiveId, Record(path, "", rows, image), 135));
    }
    void Attach(CInstExternalDll* component) {
        dll = component;
        path = bench.Feed(dll, 0, CT::String);
        function = bench.Feed(dll, 1, CT::String);
        embed = bench.Feed(dll, 2, CT::Boolean);
        release = bench.Feed(dll, 3, CT::Trigger);
        call = bench.Feed(dll, 4, CT::Trigger);
        states = bench.Watch(dll, {0, 1, 2});
    }
    void Use(const std::string& library, const char* functionName) {
        path->stringValue = library.c_str();
        path->Fire();
        function->stringValue = functionName;
        function->Fire();
    }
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
    EXPECT_TRUE(t.states->arrivals.empty());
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
    for (int row = 0; row < 8; ++row)
        t.dll->L2R_TriggerId(t.bench.NewTriggerId(), CInstExternalDll::kFirstRow + row);

    EXPECT_EQ(t.dll->GetInputSlot(0), 0u);
    EXPECT_EQ(BlockValues<float>(t.dll->GetInputSlot(1)), (std::vector<float>{1.5f, 2.0f}));
    float f = 0.0f;
    const uint64_t floatSlot = t.dll->GetInputSlot(2);
    std::memcpy(&f, &floatSlot, 4);
    EXPECT_EQ(f, 0.25f);
    EXPECT_EQ(floatSlot >> 32, 0u);
    EXPECT_EQ(t.dll->GetInputSlot(3), 0xFFFFFFFDu);
    EXPECT_EQ(t.dll->GetInputSlot(4), 1u);
    EXPECT_STREQ(reinterpret_cast<const char*>(static_cast<uintptr_t>(t.dll->GetInputSlot(5))), "hi");
    EXPECT_EQ(BlockValues<int32_t>(t.dll->GetInputSlot(6)), (std::vector<int32_t>{7, -8}));
    const auto* texts = reinterpret_cast<const uint64_t*>(static_cast<uintptr_t>(t.dll->GetInputSlot(7)));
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
    EXPECT_TRUE(t.dll->IsInputTypeSettable(7));
    EXPECT_FALSE(t.dll->IsInputTypeSettable(5));
    EXPECT_FALSE(t.dll->IsInputTypeSettable(8));
    // A new pin at 6 gets a zero slot; the rows after it keep theirs.
    t.dll->OnInputInserted(6);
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
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 9; ++x)
            static_cast<uint8_t*>(data.Scan0)[y * data.Stride + x] = static_cast<uint8_t>(10 * y + x);
    source->bitmap->UnlockBits(&data);
    t.dll->L2R_TriggerId(t.bench.NewTriggerId(), 6);

    const auto* block = reinterpret_cast<const int32_t*>(static_cast<uintptr_t>(t.dll->GetInputSlot(0)));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[0], 3);
    EXPECT_EQ(block[1], 2);
    EXPECT_EQ(block[2], 3);
    const auto* pixels = reinterpret_cast<const uint8_t*>(block + 3);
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
    EXPECT_EQ(data.Stride % 4, 0);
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
    SendFrame(*t.dll, 6, {1.0f, 2.5f, -4.0f});
    const uint64_t slot = t.dll->GetInputSlot(0);
    ASSERT_NE(slot, 0u);
    // The block starts 8 bytes before the count the slot addresses.
    EXPECT_EQ(slot % 8, 0u);
    SendFrame(*t.dll, 5, {});
    EXPECT_EQ(BlockValues<float>(slot), (std::vector<float>{2.0f, 5.0f, -8.0f}));
    t.bench.Advance(20);
    ASSERT_EQ(receiver->frames.size(), 1u);
    EXPECT_EQ(receiver->frames[0], (std::vector<float>{2.0f, 5.0f, -8.0f}));
    // A frame of the same size reuses the block; another size makes a new one.
    SendFrame(*t.dll, 6, {1.0f, 1.0f, 1.0f});
    EXPECT_EQ(t.dll->GetInputSlot(0), slot);
    SendFrame(*t.dll, 6, {1.0f});
    EXPECT_EQ(BlockValues<float>(t.dll->GetInputSlot(0)), (std::vector<float>{1.0f}));
    // An event without a frame is ignored.
    CTimedEventValue number(nullptr, 0.0, ScriptValue::FromInteger(3));
    t.dll->T_Event(&number, 6);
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
    EXPECT_GE(t.states->CountAt(2), 1);

    // A copy in the document folder, named relative to it, is embedded and
    // stored; the loaded component calls it with the file gone.
    std::filesystem::copy_file(Library("libtk_rows.so"), t.folder.Path("mine.so"));
    t.Use("mine.so", "echo_rows");
    t.embed->Fire();
    ASSERT_TRUE(t.dll->IsEmbedded());
    EXPECT_TRUE(t.dll->CanLoadDll());
    const std::vector<uint8_t> saved = t.bench.SaveData(t.dll);
    std::filesystem::remove(t.folder.Path("mine.so"));
    auto* loaded = t.bench.LoadData<CInstExternalDll>(CInstExternalDll::kPrimitiveId, saved, 135);
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->IsEmbedded());
    t.Attach(loaded);
    t.bench.RunPendingInits();
    t.FeedRow(0)->floatValue = 4.5f;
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
    EXPECT_EQ(t.bench.PullFloat(t.dll, 6), 0.0f);
}

TEST(UserLibrary, LibrariesForAnotherSystemAreNamedOnce) {
    LibraryBench t({{CT::Float, "x"}});
    WriteFileBytes(t.folder.Path("windows.dll"), Bytes{'M', 'Z', 0x90, 0, 3, 0, 0, 0});
    struct Case {
        std::string path;
        const char* words;
    };
    const Case cases[] = {
        {Library("libtk_rows32.so"), "built for 32-bit x86"},
        {"windows.dll", "a Windows library"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        DiagnosticsCapture capture;
        t.Use(c.path, "echo_rows");
        t.call->Fire();
        t.call->Fire();
        EXPECT_FALSE(t.bench.PullBoolean(t.dll, 0));
        EXPECT_FALSE(t.bench.PullBoolean(t.dll, 1));
        int lines = 0;
        for (const DiagnosticsRecord& record : capture.Records())
            lines += record.text.find(c.words) != std::string::npos && record.text.find("cannot load") == 0;
        EXPECT_EQ(lines, 1);
    }
}

// The test runs with LD_LIBRARY_PATH naming the libraries' folder.
TEST(UserLibrary, ABareNameIsTakenFromTheDocumentFolderOnly) {
    LibraryBench t({{CT::Float, "x"}});
    t.Use("libtk_rows.so", "echo_rows");
    t.call->Fire();
    EXPECT_FALSE(t.bench.PullBoolean(t.dll, 0));
    std::filesystem::copy_file(Library("libtk_rows.so"), t.folder.Path("libtk_rows.so"));
    t.call->Fire();
    EXPECT_TRUE(t.bench.PullBoolean(t.dll, 0));
    EXPECT_TRUE(t.bench.PullBoolean(t.dll, 1));
    // A library without the function loads, and says so.
    t.Use(Library("libtk_rows_nofn.so"), "echo_rows");
    t.call->Fire();
    EXPECT_TRUE(t.bench.PullBoolean(t.dll, 0));
    EXPECT_FALSE(t.bench.PullBoolean(t.dll, 1));
}

TEST(UserLibrary, StoredCountsAreCheckedBeforeAnythingChanges) {
    RegisterAllCreators();
    ComponentBench bench;
    const std::vector<Row> one = {{CT::Float, "x"}};
    const std::vector<Row> many(249, Row{CT::Int, "i"});
    std::vector<uint8_t> longImage(8, 0);
    std::vector<uint8_t> cutImage = Record("p", "f", one, &longImage);
    cutImage.resize(cutImage.size() - 4);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool loads;
    };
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
        CInst* loaded = nullptr;
        try {
            loaded = bench.LoadData(CInstExternalDll::kPrimitiveId, c.bytes, 135);
        } catch (const SchematicLoadError&) {
        } catch (const CException&) {
        }
        EXPECT_EQ(loaded != nullptr, c.loads);
        if (loaded != nullptr) {
            EXPECT_EQ(loaded->GetInputCount(), CInstExternalDll::kFirstRow + 249);
        }
    }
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
    void Receive() {
        receiver = new FrameReceiver(&bench.Root());
        bench.Root().GetContents().AddInst(receiver);
        bench.Join(frames, 0, receiver, 0);
    }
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
    EXPECT_EQ(t.Run(ramp), ramp);

    void* library = dlopen(Library("libtk_rows.so").c_str(), RTLD_NOW);
    ASSERT_NE(library, nullptr);
    t.path->stringValue = Library("libtk_rows.so").c_str();
    t.path->Fire();
    t.function->stringValue = "add_parameter";
    t.function->Fire();
    t.parameters->floatArray = std::vector<float>{0.5f, 2.0f};
    t.parameters->Fire();
    EXPECT_EQ(t.Run({1.0f, 2.0f}), (std::vector<float>{1.5f, 2.5f}));
    EXPECT_EQ(Symbol<int32_t (*)(void)>(library, "last_parameter_count")(), 2);
    EXPECT_EQ(Symbol<float (*)(int32_t)>(library, "last_parameter")(1), 2.0f);

    // One buffer per size: 128 after 64 is new, and kept for the next 128.
    t.Run(std::vector<float>(64, 0.0f));
    t.Run(std::vector<float>(128, 0.0f));
    const uint64_t first = Symbol<uint64_t (*)(void)>(library, "last_samples")();
    t.Run(std::vector<float>(128, 0.0f));
    EXPECT_EQ(Symbol<uint64_t (*)(void)>(library, "last_samples")(), first);
    EXPECT_EQ(Symbol<int32_t (*)(void)>(library, "last_count")(), 128);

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
    t.Receive();
    EXPECT_EQ(t.Run({1.0f}), (std::vector<float>{1.25f}));
    dlclose(library);
}

TEST(FrameLibrary, StoredParameterCountsAreChecked) {
    RegisterAllCreators();
    ComponentBench bench;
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
