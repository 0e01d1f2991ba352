// The colour, file and folder dialog components: the filter form and default
// extension, what each dialog is asked for, the order of the outputs, choices
// applied without an editor, dialogs opened from other threads, and dialogs
// that end when their component or owner goes. The drawn dialogs are played
// on the headless backend with injected input.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "components/graphics/InstChoiceDialogs.h"
#include "core/ConnectorOut.h"
#include "editor/SchematicWnd.h"
#include "base/RunMode.h"
#include "base/StreamLock.h"
#include "engine/Synth.h"
#include "engine/TimedEvent.h"
#include "engine/TimedEventScheduler.h"
#include "platform/win/DialogWindows.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/FileSystem.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/support/TemporaryFolder.h"

namespace {

// Windows virtual-key codes, the form in which the tests hand keys to the backend's Stroke.
constexpr unsigned kKeyReturn = 0x0D;
constexpr unsigned kKeyEscape = 0x1B;

// A filter text is read as label and pattern pairs, and each pair that is kept ends in a bar in
// the form. The component passes this form on in its dialog request, so these rows also decide
// what RequestsOfTheInputs sees.
TEST(FileDialogFilters, FilterFormsOfFilterTexts) {
    struct Case {
        const char* text;
        const char* form;
    };
    // In "*.txt|Images|.png" the first piece is already a pattern, so it serves as its own label,
    // and Images then takes .png, which becomes *.png. In "a|b|c" the trailing c has no pattern
    // and is dropped while the first pair stays. An empty pattern in the first pair, as in
    // "a||b|c", gives an empty form even though a later pair is complete.
    const Case cases[] = {
        {"Wave files|wav", "Wave files|*.wav|"},
        {".mp3", "*.mp3|*.mp3|"},
        {"*.txt|Images|.png", "*.txt|*.txt|Images|*.png|"},
        {"", ""},
        {"Text|", ""},
        {"Text", ""},
        {"  Sounds | *.wav;*.aif  |", "Sounds|*.wav;*.aif|"},
        {"Any|*", "Any|*.*|"},
        {"a|b|c", "a|*.b|"},
        {"a||b|c", ""},
        {"|||", ""},
        {".wav|.aif", "*.wav|*.wav|*.aif|*.aif|"},
    };
    // The text is streamed into the failure message because all rows share this one expectation.
    for (const Case& c : cases)
        EXPECT_EQ(FileFilterForm(c.text), c.form) << c.text;
}

// The default extension comes from the first pattern that names a real one, which need not belong
// to the first pair.
TEST(FileDialogFilters, DefaultExtensionsOfFilterForms) {
    struct Case {
        const char* form;
        const char* extension;
    };
    // "All|*.*|Text|*.txt|" skips the wildcard and gives txt, and "Odd|*.|Short|*.a|" skips the
    // empty extension and gives a. Within a list such as *.wav;*.aif the first entry counts, and a
    // pattern without a dot, such as readme, gives nothing.
    const Case cases[] = {
        {"Wave files|*.wav|", "wav"},
        {"Sounds|*.wav;*.aif|", "wav"},
        {"All|*.*|Text|*.txt|", "txt"},
        {"All files (*.*)|*.*|", ""},
        {"Odd|*.|Short|*.a|", "a"},
        {"Spaced|*.md ; *.txt|", "md"},
        {"Plain|readme|", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DefaultExtensionOfFilter(c.form), c.extension) << c.form;
    // Leading bars, stars, dots and question marks are dropped until another character comes:
    // "|*.?wav" loses four characters and leaves wav, while "..." loses everything and gives an
    // empty string.
    EXPECT_EQ(WithoutExtensionLead(".txt"), "txt");
    EXPECT_EQ(WithoutExtensionLead("|*.?wav"), "wav");
    EXPECT_EQ(WithoutExtensionLead("..."), "");
}

// A bench whose engine has a schematic window (not shown), on the headless
// backend, answering dialogs from the script.
class ChoiceBench : public ::testing::Test {
protected:
    // The link is made in both directions: the window learns its engine, and the engine learns its
    // window. Tests that need a closed editor undo the second half by setting the engine's pointer
    // to null.
    ChoiceBench() {
        window.BindEngine(&bench.Engine());
        bench.Engine().m_schematicWindow = &window;
    }
    // Scripts, the drawn-dialog switch, the run mode and the backend are set through calls outside
    // this object, so they would carry over into the next test if they were not put back. The
    // engine's pointer is cleared first because the window member is destroyed before the bench
    // that holds the engine.
    ~ChoiceBench() override {
        bench.Engine().m_schematicWindow = nullptr;
        SetDialogScript({});
        SetMessageBoxScript({});
        SetDrawnDialogsOnHeadless(false);
        RunMode.store(0);
        SetWindowBackend(nullptr);
    }

    // Returns a value so that it can initialise a member, which places the installation between
    // the construction of the backend and that of the window.
    static bool Install(WindowBackend& backend) {
        SetWindowBackend(&backend);
        return true;
    }

    // Members are built in this order and destroyed in reverse, so the backend exists before
    // anything that uses it and goes last.
    HeadlessWindowBackend backend;
    // Before the window is made: it takes the default backend.
    bool installed = Install(backend);
    // Declared before the window, so the engine outlives the window bound to it.
    ComponentBench bench;
    CSchematicWnd window;
};

using ColourDialogComponent = ChoiceBench;

// Shows the order of the outputs: pin 0 carries the value, pin 1 confirms, and pin 2, the cancel
// output, stays silent.
TEST_F(ColourDialogComponent, BlueChosenOverRedGivesOpaqueBlueBeforeTheConfirmation) {
    auto* dialog = bench.Create<CInstColourDialog>(CInstColourDialog::kId);
    ASSERT_NE(dialog, nullptr);
    BenchSource* open = bench.Feed(dialog, 0, ConnectorType::Trigger);
    bench.Feed(dialog, 2, ConnectorType::Colour)->colour = 0xFFFF0000u;
    TriggerRecorder* outputs = bench.Watch(dialog, {0, 1, 2});
    // Scripted colours have red in the low byte, as a COLORREF does, so 0xFF0000 is blue. The
    // component turns it into ARGB with full alpha, which gives 0xFF0000FF below.
    SetDialogScript({{DialogAnswer::Kind::Colour, 0xFF0000u, {}}});
    open->Fire();
    EXPECT_EQ(outputs->Pins(), (std::vector<int>{0, 1}));
    Gdiplus::ARGB* colour = dialog->R2L_GetColor(bench.NewTriggerId(), 0, 0);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(*colour, 0xFF0000FFu);
    EXPECT_FALSE(dialog->TriggerOnLink(0));
}

// The stored data is three bytes in the order red, green, blue, with no alpha. The alpha comes
// from input 1 when that is linked and is 0xFF otherwise.
TEST_F(ColourDialogComponent, AlphaIsTheLowByteOfALinkedInput) {
    auto* dialog = bench.Create<CInstColourDialog>(CInstColourDialog::kId);
    const uint8_t stored[] = {0x12, 0x34, 0x56};
    dialog = bench.LoadData<CInstColourDialog>(CInstColourDialog::kId, stored, 0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(*dialog->R2L_GetColor(bench.NewTriggerId(), 0, 0), 0xFF123456u) << "stored colours load opaque";
    BenchSource* alpha = bench.Feed(dialog, 1, ConnectorType::Int);
    struct Case {
        int32_t alpha;
        Gdiplus::ARGB colour;
    };
    // Only the low eight bits of the integer are used, with no clamping: 300 is 0x12C and gives
    // 0x2C, and -1 has all bits set and gives 0xFF.
    const Case cases[] = {{300, 0x2C123456u}, {0, 0x00123456u}, {-1, 0xFF123456u}, {128, 0x80123456u}};
    for (const Case& c : cases) {
        alpha->intValue = c.alpha;
        EXPECT_EQ(*dialog->R2L_GetColor(bench.NewTriggerId(), 0, 0), c.colour) << c.alpha;
    }
    // The linked alpha takes no part in saving, so the three loaded bytes come back unchanged.
    EXPECT_EQ(bench.SaveData(dialog), (std::vector<uint8_t>{0x12, 0x34, 0x56}));
}

// Both a default answer and an answer of the wrong kind must end as a cancel, leaving the stored
// colour as it was.
TEST_F(ColourDialogComponent, CancelFiresOnlyTheCancelOutputWithTheIncomingId) {
    const uint8_t stored[] = {1, 2, 3};
    auto* dialog = bench.LoadData<CInstColourDialog>(CInstColourDialog::kId, stored, 0);
    BenchSource* open = bench.Feed(dialog, 0, ConnectorType::Trigger);
    TriggerRecorder* outputs = bench.Watch(dialog, {0, 1, 2});
    // A path where a colour was asked for cancels too.
    for (const DialogAnswer& answer : {DialogAnswer{}, DialogAnswer{DialogAnswer::Kind::Path, 0, "C:\\x"}}) {
        outputs->Clear();
        SetDialogScript({answer});
        // Fire returns the id it sent, and the cancel output has to pass on that same id rather
        // than a new one.
        const uint32_t id = open->Fire();
        EXPECT_EQ(outputs->Pins(), std::vector<int>{2});
        EXPECT_EQ(outputs->Ids(), std::vector<uint32_t>{id});
        // The stored bytes 1, 2, 3 are red, green and blue, and red sits in the low byte here,
        // hence 0x030201.
        EXPECT_EQ(dialog->Colour(), 0x030201u);
    }
}

using FileDialogComponent = ChoiceBench;

// Builds requests without opening a dialog, so filter, extension, name and mode can be checked
// without any script.
TEST_F(FileDialogComponent, RequestsOfTheInputs) {
    struct Case {
        const char* filter;
        const char* extension;  // null: input 7 unlinked
        const char* form;
        const char* defaultExtension;
        const char* fileName;
    };
    // A linked extension wins over the filter once its leading characters are stripped: ".txt"
    // beats wav and gives filename.txt. A linked but empty one falls back to the filter's own,
    // here wav. A filter text with no usable pair becomes the All files form, which has no
    // extension, so the name keeps its bare dot.
    const Case cases[] = {
        {".wav", nullptr, "*.wav|*.wav|", "wav", "filename.wav"},
        {"", nullptr, "All files (*.*)|*.*|", "", "filename."},
        {"Text|", nullptr, "All files (*.*)|*.*|", "", "filename."},
        {"Wave files|wav", ".txt", "Wave files|*.wav|", "txt", "filename.txt"},
        {"Wave files|wav", "", "Wave files|*.wav|", "wav", "filename.wav"},
        {"Sounds|*.wav;*.aif", "*.?mp3", "Sounds|*.wav;*.aif|", "mp3", "filename.mp3"},
    };
    for (const Case& c : cases) {
        // A fresh component for each row, so that a row with a null extension finds no link left
        // over from the row before.
        auto* dialog = bench.Create<CInstFileDialog>(CInstFileDialog::kId);
        bench.Feed(dialog, 1, ConnectorType::String)->stringValue = c.filter;
        if (c.extension != nullptr)
            bench.Feed(dialog, 6, ConnectorType::String)->stringValue = c.extension;
        const FileDialogRequest request = dialog->BuildRequest(bench.NewTriggerId());
        EXPECT_EQ(request.filter, c.form) << c.filter;
        EXPECT_EQ(request.defaultExtension, c.defaultExtension) << c.filter;
        EXPECT_EQ(request.fileName, c.fileName) << c.filter;
        EXPECT_TRUE(request.open);
        EXPECT_EQ(request.title, "Choose File");
        EXPECT_EQ(request.flags, 0x800006u);
    }
    // Linked inputs replace the name, the mode and the title.
    auto* dialog = bench.Create<CInstFileDialog>(CInstFileDialog::kId);
    // Zero on this input asks for a save dialog. Left unlinked, as in the rows above, the request
    // is for opening.
    bench.Feed(dialog, 2, ConnectorType::Int)->intValue = 0;
    bench.Feed(dialog, 3, ConnectorType::String)->stringValue = "Export";
    // The source's string stays empty on purpose. For the file name a linked empty text counts and
    // replaces the default name, unlike the extension, where an empty text falls back to the
    // filter.
    bench.Feed(dialog, 5, ConnectorType::String);
    const FileDialogRequest request = dialog->BuildRequest(bench.NewTriggerId());
    EXPECT_FALSE(request.open);
    EXPECT_EQ(request.title, "Export");
    EXPECT_EQ(request.fileName, "") << "a linked empty name";
}

// A relative folder starts from the folder holding the document, while one that begins with a
// backslash or a drive is passed through unchanged.
TEST_F(FileDialogComponent, InitialFoldersAreResolvedAgainstTheDocumentFolder) {
    bench.Engine().m_schematicPath = "C:\\Docs\\song.tsk";
    struct Case {
        const char* folder;  // null: unlinked
        const char* resolved;
    };
    // With the document in C:\Docs, "..\other\" climbs one level and gives C:\other\. An empty
    // text gives the document's folder itself. A trailing backslash is neither added to "sub" nor
    // removed from "sub\deeper\".
    const Case cases[] = {
        {"sub", "C:\\Docs\\sub"},
        {"sub\\deeper\\", "C:\\Docs\\sub\\deeper\\"},
        {"..\\other\\", "C:\\other\\"},
        {"\\abs\\x\\", "\\abs\\x\\"},
        {"D:\\data\\", "D:\\data\\"},
        {"", "C:\\Docs\\"},
    };
    for (const Case& c : cases) {
        auto* dialog = bench.Create<CInstFileDialog>(CInstFileDialog::kId);
        bench.Feed(dialog, 4, ConnectorType::String)->stringValue = c.folder;
        EXPECT_EQ(dialog->BuildRequest(bench.NewTriggerId()).folder, c.resolved) << c.folder;
    }
}

// Runs one accepted and one cancelled dialog on the same component, so the second can show that
// the first path survives.
TEST_F(FileDialogComponent, ThePathIsAppliedBeforeTheConfirmationAndCancelKeepsIt) {
    auto* dialog = bench.Create<CInstFileDialog>(CInstFileDialog::kId);
    BenchSource* open = bench.Feed(dialog, 0, ConnectorType::Trigger);
    TriggerRecorder* outputs = bench.Watch(dialog, {0, 1, 2});
    std::vector<std::string> seen;
    // The path is pulled at the moment pin 0 fires. Reading it after Fire returned would not show
    // whether it was set before the outputs went out.
    outputs->onArrival = [&](uint32_t, int pin) {
        if (pin == 0)
            seen.push_back(bench.PullString(dialog, 0).GetString());
    };
    DiagnosticsCapture capture;
    // The second, default answer is the cancel. The byte 0xE9 lies outside ASCII and must reach
    // both the output and Path() unchanged.
    SetDialogScript({{DialogAnswer::Kind::Path, 0, "C:\\Music\\take\xE9.wav"}, {}});
    open->Fire();
    EXPECT_EQ(outputs->Pins(), (std::vector<int>{0, 1}));
    EXPECT_EQ(seen, std::vector<std::string>{"C:\\Music\\take\xE9.wav"});
    outputs->Clear();
    open->Fire();
    EXPECT_EQ(outputs->Pins(), std::vector<int>{2});
    EXPECT_EQ(dialog->Path(), "C:\\Music\\take\xE9.wav");
    // Each dialog is logged with its title.
    int logged = 0;
    // Matching at position 0 counts the records that start with the title. Two are expected,
    // because the cancelled dialog is logged as well.
    for (const DiagnosticsRecord& record : capture.Records())
        logged += record.text.find("[dialog] Choose File") == 0 ? 1 : 0;
    EXPECT_EQ(logged, 2);
}

using FolderDialogComponent = ChoiceBench;

// Input 1 gives the title, which is checked through the log.
TEST_F(FolderDialogComponent, TheFolderIsAppliedAndCancelFiresOnlyItsOutput) {
    auto* dialog = bench.Create<CInstFolderDialog>(CInstFolderDialog::kId);
    BenchSource* open = bench.Feed(dialog, 0, ConnectorType::Trigger);
    bench.Feed(dialog, 1, ConnectorType::String)->stringValue = "Where";
    TriggerRecorder* outputs = bench.Watch(dialog, {0, 1, 2});
    DiagnosticsCapture capture;
    // The second answer is a path where a folder was asked for. It counts as a cancel, so the
    // first folder must still be there afterwards.
    SetDialogScript({{DialogAnswer::Kind::Folder, 0, "C:\\Samples"}, {DialogAnswer::Kind::Path, 0, "C:\\a.wav"}});
    open->Fire();
    EXPECT_EQ(outputs->Pins(), (std::vector<int>{0, 1}));
    EXPECT_EQ(bench.PullString(dialog, 0), "C:\\Samples");
    outputs->Clear();
    open->Fire();
    EXPECT_EQ(outputs->Pins(), std::vector<int>{2});
    EXPECT_EQ(dialog->Folder(), "C:\\Samples");
    // A fatal check, because the next line reads the first record.
    ASSERT_FALSE(capture.Records().empty());
    EXPECT_EQ(capture.Records()[0].text.rfind("[dialog] Where", 0), 0u);
}

using ChoiceDialogFaults = ChoiceBench;

// A timed event that sends a trigger from the source when it fires.
class TriggerEvent : public CTimedEventBase {
public:
    // With a time of 0.0 a single TimerTick is enough to fire the event.
    explicit TriggerEvent(BenchSource* source) : CTimedEventBase(source, 0.0), m_source(source) {}
    // Runs on whichever thread ticks the scheduler, so the trigger reaches the dialog component on
    // that thread.
    void Execute() override { m_source->Fire(); }

private:
    // Borrowed: the event does not delete it, so the source has to stay alive until the event has
    // fired.
    BenchSource* m_source;
};

// Without a schematic window a dialog has no editor to belong to, yet its answer must still be
// stored and both outputs must fire.
TEST_F(ChoiceDialogFaults, AChoiceInAPluginWithItsEditorClosedIsApplied) {
    RunMode.store(2);
    bench.Engine().m_schematicWindow = nullptr;
    auto* file = bench.Create<CInstFileDialog>(CInstFileDialog::kId);
    auto* colour = bench.Create<CInstColourDialog>(CInstColourDialog::kId);
    auto* folder = bench.Create<CInstFolderDialog>(CInstFolderDialog::kId);
    TriggerRecorder* fileOutputs = bench.Watch(file, {0, 1, 2});
    TriggerRecorder* colourOutputs = bench.Watch(colour, {0, 1, 2});
    TriggerRecorder* folderOutputs = bench.Watch(folder, {0, 1, 2});
    // Answers are used up in the order the dialogs open, so this list has to match the order of
    // the three Fire calls below.
    SetDialogScript({{DialogAnswer::Kind::Path, 0, "C:\\take.wav"},
                     {DialogAnswer::Kind::Colour, 0x00FF00u, {}},
                     {DialogAnswer::Kind::Folder, 0, "C:\\Samples"}});
    bench.Feed(file, 0, ConnectorType::Trigger)->Fire();
    bench.Feed(colour, 0, ConnectorType::Trigger)->Fire();
    bench.Feed(folder, 0, ConnectorType::Trigger)->Fire();
    for (TriggerRecorder* outputs : {fileOutputs, colourOutputs, folderOutputs})
        EXPECT_EQ(outputs->Pins(), (std::vector<int>{0, 1}));
    EXPECT_EQ(bench.PullString(file, 0), "C:\\take.wav");
    // Green is the middle byte in both colour forms, so only the alpha is added here.
    EXPECT_EQ(*colour->R2L_GetColor(bench.NewTriggerId(), 0, 0), 0xFF00FF00u);
    EXPECT_EQ(bench.PullString(folder, 0), "C:\\Samples");
}

// A trigger from another thread must not show a dialog there. The component posts it to the GUI
// loop, and the test looks at the state before and after that loop runs.
TEST_F(ChoiceDialogFaults, ADialogFromATimedEventOnTheTimerThreadOpensOnTheGuiThreadAfterTheTriggerReturns) {
    auto* dialog = bench.Create<CInstFileDialog>(CInstFileDialog::kId);
    BenchSource* source = bench.Feed(dialog, 0, ConnectorType::Trigger);
    TriggerRecorder* outputs = bench.Watch(dialog, {0, 1, 2});
    // Remembers which thread the outputs fired on, to compare it with the thread that runs the GUI
    // loop.
    std::thread::id firedOn;
    outputs->onArrival = [&](uint32_t, int) { firedOn = std::this_thread::get_id(); };
    SetDialogScript({{DialogAnswer::Kind::Path, 0, "C:\\timed.wav"}});
    bench.Engine().GetScheduler()->PushTimed(new TriggerEvent(source));
    DiagnosticsCapture capture;
    // The join makes the tick finish first, so the checks that follow see the state after the
    // trigger returned and do not race with the timer thread.
    std::thread([&] { bench.Engine().GetScheduler()->TimerTick(); }).join();
    EXPECT_EQ(bench.Engine().GetScheduler()->TimedCount(), 0u) << "the event fired";
    EXPECT_TRUE(outputs->Pins().empty()) << "the trigger returned before the dialog";
    EXPECT_TRUE(capture.Records().empty()) << "nothing was shown off the GUI thread";
    // The test's own thread plays the GUI thread: the posted dialog opens, takes its scripted
    // answer and fires the outputs inside this call.
    GuiRunLoop().RunPendingTasks();
    EXPECT_EQ(outputs->Pins(), (std::vector<int>{0, 1}));
    EXPECT_EQ(firedOn, std::this_thread::get_id());
    EXPECT_EQ(dialog->Path(), "C:\\timed.wav");
}

// The trigger comes on the test's own thread, the one that runs the GUI loop, so the held lock
// alone is what makes the dialog wait.
TEST_F(ChoiceDialogFaults, UnderTheStreamLockTheDialogWaitsForTheGuiLoop) {
    auto* dialog = bench.Create<CInstColourDialog>(CInstColourDialog::kId);
    TriggerRecorder* outputs = bench.Watch(dialog, {0, 1, 2});
    SetDialogScript({{DialogAnswer::Kind::Colour, 0x0000FFu, {}}});
    {
        // The inner scope releases the lock before the loop runs, so the dialog does not open
        // while it is held.
        StreamLockGuard lock;
        dialog->L2R_TriggerId(4, 0);
    }
    EXPECT_TRUE(outputs->Pins().empty());
    GuiRunLoop().RunPendingTasks();
    EXPECT_EQ(outputs->Pins(), (std::vector<int>{0, 1}));
}

// Covers the time between posting a dialog and opening it, in which the component may be deleted
// or the engine may start to close.
TEST_F(ChoiceDialogFaults, ADialogPostedForADeletedComponentOrClosingEngineNeverOpens) {
    auto* file = bench.Create<CInstFileDialog>(CInstFileDialog::kId);
    auto* colour = bench.Create<CInstColourDialog>(CInstColourDialog::kId);
    TriggerRecorder* outputs = bench.Watch(colour, {0, 1, 2});
    // Triggering from another thread makes both components post their dialogs instead of opening
    // them at once.
    std::thread([&] {
        file->L2R_TriggerId(9, 0);
        colour->L2R_TriggerId(10, 0);
    }).join();
    // Each posted dialog now has its own reason not to open: the file component is gone, and the
    // colour component belongs to an engine marked as closing.
    bench.Delete(file);
    bench.Engine().m_tearingDown = 1;
    // An answer is ready, so a colour dialog that did open would fire pins 0 and 1 and fail the
    // check below.
    SetDialogScript({{DialogAnswer::Kind::Colour, 0x0000FFu, {}}});
    DiagnosticsCapture capture;
    GuiRunLoop().RunPendingTasks();
    bench.Engine().m_tearingDown = 0;
    EXPECT_TRUE(outputs->Pins().empty());
    // The recorder watches only the colour component, so the file dialog is looked for by its
    // title in the log.
    for (const DiagnosticsRecord& record : capture.Records())
        EXPECT_EQ(record.text.find("Choose File"), std::string::npos) << "the deleted component's dialog";
}

// The drawn dialogs, on the headless backend: input is posted before the
// dialog opens, and the nested loop runs it.
class DrawnDialogs : public ChoiceBench {
protected:
    // The base constructor has already installed the backend, so the parent can be made here,
    // followed by the schematic window as its child. That window is the owner the dialogs are
    // checked against.
    DrawnDialogs() {
        SetDrawnDialogsOnHeadless(true);
        owner = backend.CreateChild(0, WindowBounds{0, 0, 200, 100}, true, 0);
        EXPECT_TRUE(window.CreateEx(0, "panel", CSchematicWnd::kChildVisibleStyle, 0, 0, 60, 40, owner));
    }
    // Runs before the base destructor takes the backend away, so the window is destroyed while its
    // backend is still installed.
    ~DrawnDialogs() override { window.DestroyWindow(); }

    // A dialog that waits for a user opens from the GUI loop after the
    // trigger returned: the steps run once it is open, on its nested loop.
    void OpenAndPlay(BenchSource* open, std::function<void(ModalDialogWindow&)> steps) {
        // The order matters: Fire queues the dialog, and the steps are queued behind it. When the
        // loop runs, the dialog opens first and its nested loop then picks up the steps. Posted
        // the other way round, the steps would find no active dialog.
        open->Fire();
        GuiRunLoop().Post([this, steps] {
            ModalDialogWindow* dialog = ActiveDialog();
            // A fatal check leaves only this lambda, so the test body still goes on after
            // OpenAndPlay.
            ASSERT_NE(dialog, nullptr);
            steps(*dialog);
        });
        GuiRunLoop().RunPendingTasks();
    }
    // Presses and releases button 1 at the centre of the rectangle. Two pairs in a row stand for a
    // double click.
    void Click(ModalDialogWindow& dialog, const WindowBounds& rect, bool twice = false) {
        const NativeWindowId handle = dialog.Window().Handle();
        const int x = rect.x + rect.width / 2;
        const int y = rect.y + rect.height / 2;
        for (int i = 0; i < (twice ? 2 : 1); ++i) {
            backend.Press(handle, 1, x, y);
            backend.Release(handle, 1, x, y);
        }
    }
    // Control and A select the old text first, so the typed text replaces it instead of being
    // added to it.
    static void Retype(HeadlessWindowBackend& backend, DialogField* field, const std::string& text) {
        backend.Stroke(field->Handle(), 'A', kInputControl);
        backend.Type(field->Handle(), text);
    }

    NativeWindowId owner = 0;
};

// Follows one dialog from opening to confirmation, including the state of its owner, which can
// only be seen while the dialog is open.
TEST_F(DrawnDialogs, TheColourDialogStartsFromTheInitialColourAndTakesTypedValues) {
    auto* dialog = bench.Create<CInstColourDialog>(CInstColourDialog::kId);
    BenchSource* open = bench.Feed(dialog, 0, ConnectorType::Trigger);
    bench.Feed(dialog, 2, ConnectorType::Colour)->colour = 0xFFFF0000u;
    TriggerRecorder* outputs = bench.Watch(dialog, {0, 1, 2});
    const size_t windowsBefore = backend.WindowCount();
    std::vector<std::string> fields;
    bool ownerDisabled = false;
    bool transient = false;
    OpenAndPlay(open, [&](ModalDialogWindow& shown) {
        // The cast on a reference throws if another kind of dialog opened, so the steps never act
        // on the wrong one.
        auto& colourDialog = dynamic_cast<ColourDialogWindow&>(shown);
        for (DialogField* field : {colourDialog.RedField(), colourDialog.GreenField(), colourDialog.BlueField()})
            fields.push_back(field->GetWindowText());
        ownerDisabled = IsWindowInputDisabled(window.GetSafeHwnd());
        HeadlessWindowState state;
        transient = backend.Find(shown.Window().Handle(), state) && state.topLevel &&
                    state.options.owner == window.GetSafeHwnd() && state.title == "Colour";
        // Values are typed as a user might enter them: 12 is 0x0C, "300x" loses its letter and is
        // limited to 255, and 7 stays 7. With full alpha this gives 0xFF0CFF07.
        Retype(backend, colourDialog.RedField(), "12");
        Retype(backend, colourDialog.GreenField(), "300x");
        Retype(backend, colourDialog.BlueField(), "7");
        backend.Stroke(colourDialog.BlueField()->Handle(), kKeyReturn);
    });
    EXPECT_EQ(fields, (std::vector<std::string>{"255", "0", "0"})) << "opens with red";
    EXPECT_TRUE(ownerDisabled);
    EXPECT_TRUE(transient);
    EXPECT_FALSE(IsWindowInputDisabled(window.GetSafeHwnd()));
    EXPECT_EQ(outputs->Pins(), (std::vector<int>{0, 1}));
    EXPECT_EQ(*dialog->R2L_GetColor(bench.NewTriggerId(), 0, 0), 0xFF0CFF07u);
    EXPECT_EQ(ActiveDialog(), nullptr);
    EXPECT_EQ(backend.WindowCount(), windowsBefore) << "the dialog and its fields are gone";
}

// A click on a cell only selects the colour, and OK is what confirms it. The second half tries
// three ways to leave without a choice.
TEST_F(DrawnDialogs, ACellClickThenOkAndEscapeAndTheCloseBox) {
    auto* dialog = bench.Create<CInstColourDialog>(CInstColourDialog::kId);
    BenchSource* open = bench.Feed(dialog, 0, ConnectorType::Trigger);
    TriggerRecorder* outputs = bench.Watch(dialog, {0, 1, 2});
    OpenAndPlay(open, [&](ModalDialogWindow& shown) {
        Click(shown, ColourDialogWindow::CellRect(8));
        Click(shown, shown.ButtonRect("OK"));
    });
    EXPECT_EQ(dialog->Colour(), ColourDialogWindow::kBasicColours[8]);
    EXPECT_EQ(outputs->Pins(), (std::vector<int>{0, 1}));
    // Escape goes to an edit field rather than to the dialog window, so it also shows that the
    // field hands the key on.
    const std::vector<std::function<void(ModalDialogWindow&)>> cancels = {
        [&](ModalDialogWindow& shown) {
            backend.Stroke(dynamic_cast<ColourDialogWindow&>(shown).RedField()->Handle(), kKeyEscape);
        },
        [&](ModalDialogWindow& shown) { EXPECT_TRUE(backend.Close(shown.Window().Handle())); },
        [&](ModalDialogWindow& shown) { Click(shown, shown.ButtonRect("Cancel")); },
    };
    // The same component is opened again each time, so a cancelled dialog must leave it ready for
    // the next trigger.
    for (const auto& cancel : cancels) {
        outputs->Clear();
        OpenAndPlay(open, cancel);
        EXPECT_EQ(outputs->Pins(), std::vector<int>{2});
    }
}

// The component is deleted from inside its own dialog's nested loop, while the call that opened
// the dialog is still running. Not even the cancel output may fire, and afterwards the test
// touches only the recorder, since the component pointer is dead.
TEST_F(DrawnDialogs, ADialogStillOpenWhenItsComponentGoesEndsWithoutOutputs) {
    auto* dialog = bench.Create<CInstColourDialog>(CInstColourDialog::kId);
    BenchSource* open = bench.Feed(dialog, 0, ConnectorType::Trigger);
    TriggerRecorder* outputs = bench.Watch(dialog, {0, 1, 2});
    OpenAndPlay(open, [&](ModalDialogWindow&) { bench.Delete(dialog); });
    EXPECT_TRUE(outputs->Pins().empty());
    EXPECT_EQ(ActiveDialog(), nullptr);
}

// Here the component outlives its owner window, so unlike a deleted component it reports the end
// of the dialog on the cancel output.
TEST_F(DrawnDialogs, ADialogStillOpenWhenTheEditorClosesIsCancelled) {
    auto* dialog = bench.Create<CInstFolderDialog>(CInstFolderDialog::kId);
    BenchSource* open = bench.Feed(dialog, 0, ConnectorType::Trigger);
    TriggerRecorder* outputs = bench.Watch(dialog, {0, 1, 2});
    OpenAndPlay(open, [&](ModalDialogWindow&) { window.DestroyWindow(); });
    EXPECT_EQ(outputs->Pins(), std::vector<int>{2});
    EXPECT_EQ(ActiveDialog(), nullptr);
}

TEST_F(DrawnDialogs, AnEngineClosingWhileTheDialogIsOpenEndsIt) {
    auto* dialog = bench.Create<CInstFileDialog>(CInstFileDialog::kId);
    BenchSource* open = bench.Feed(dialog, 0, ConnectorType::Trigger);
    TriggerRecorder* outputs = bench.Watch(dialog, {0, 1, 2});
    // Setting the flag is all that happens here: the open dialog has to notice it and end by
    // itself, with no output, not even cancel.
    OpenAndPlay(open, [&](ModalDialogWindow&) { bench.Engine().m_tearingDown = 1; });
    bench.Engine().m_tearingDown = 0;
    EXPECT_TRUE(outputs->Pins().empty());
}

// A folder with a few files and a subfolder.
class DrawnFileDialogs : public DrawnDialogs {
protected:
    // The names are picked for the list checks: A.WAV needs matching that ignores case, notes.txt
    // must be filtered out by a wave filter, and .hidden.wav fits the pattern but must not be
    // listed.
    DrawnFileDialogs() {
        std::filesystem::create_directory(folder.Path("sub"));
        for (const char* name : {"b.wav", "A.WAV", "notes.txt", ".hidden.wav"})
            std::ofstream(folder.Path(name)) << "x";
    }
    // Links the component for one test and also sets the open and outputs members, so it has to be
    // called before either is used. The folder goes through FromNativePath, the same form in which
    // the chosen paths are compared.
    CInstFileDialog* MakeDialog(bool save, const char* filter) {
        auto* dialog = bench.Create<CInstFileDialog>(CInstFileDialog::kId);
        open = bench.Feed(dialog, 0, ConnectorType::Trigger);
        bench.Feed(dialog, 1, ConnectorType::String)->stringValue = filter;
        bench.Feed(dialog, 2, ConnectorType::Int)->intValue = save ? 0 : 1;
        bench.Feed(dialog, 4, ConnectorType::String)->stringValue = FromNativePath(folder.Path().string());
        outputs = bench.Watch(dialog, {0, 1, 2});
        return dialog;
    }
    // A slash marks folders, so one string comparison checks both the name and the kind of each
    // entry.
    static std::vector<std::string> Names(const FileDialogWindow& dialog) {
        std::vector<std::string> names;
        for (const auto& entry : dialog.Entries())
            names.push_back(entry.name + (entry.folder ? "/" : ""));
        return names;
    }

    TemporaryFolder folder;
    BenchSource* open = nullptr;
    TriggerRecorder* outputs = nullptr;
};

// Entering a folder by name keeps the dialog open, and the next typed name is resolved inside that
// folder.
TEST_F(DrawnFileDialogs, TheListShowsFoldersAndMatchingFilesAndATypedNameIsChosen) {
    auto* dialog = MakeDialog(false, "Wave files|wav|Text|txt");
    std::vector<std::string> listed;
    std::vector<std::string> text;
    OpenAndPlay(open, [&](ModalDialogWindow& shown) {
        auto& files = dynamic_cast<FileDialogWindow&>(shown);
        listed = Names(files);
        // Filters count from zero, so this picks the Text pair.
        files.ChooseFilter(1);
        text = Names(files);
        Retype(backend, files.NameField(), "sub");
        backend.Stroke(files.NameField()->Handle(), kKeyReturn);  // a folder is entered, not chosen
        // No such file exists, and an open dialog still accepts the name.
        Retype(backend, files.NameField(), "new.wav");
        backend.Stroke(files.NameField()->Handle(), kKeyReturn);
    });
    EXPECT_EQ(listed, (std::vector<std::string>{"../", "sub/", "A.WAV", "b.wav"}));
    EXPECT_EQ(text, (std::vector<std::string>{"../", "sub/", "notes.txt"}));
    EXPECT_EQ(outputs->Pins(), (std::vector<int>{0, 1}));
    EXPECT_EQ(dialog->Path(), FromNativePath((folder.Path() / "sub" / "new.wav").string()));
}

// The extension is added before the check for an existing file, so typing "b" already asks about
// b.wav.
TEST_F(DrawnFileDialogs, SaveAppendsTheDefaultExtensionAndAsksBeforeOverwriting) {
    auto* dialog = MakeDialog(true, "Wave files|wav");
    struct Case {
        const char* typed;
        std::vector<int> answers;  // to the overwrite question
        const char* chosen;        // null: cancelled in the end
        size_t questions;
    };
    // "fresh" becomes fresh.wav, which does not exist, so nothing is asked. "notes.txt" keeps its
    // own extension and is asked about because that file exists.
    const Case cases[] = {
        {"fresh", {}, "fresh.wav", 0},
        {"b", {IDYES}, "b.wav", 1},
        {"b.wav", {IDNO}, nullptr, 1},
        {"notes.txt", {IDYES}, "notes.txt", 1},
    };
    for (const Case& c : cases) {
        outputs->Clear();
        SetMessageBoxScript(c.answers);
        DiagnosticsCapture capture;
        const bool chosen = c.chosen != nullptr;
        OpenAndPlay(open, [&](ModalDialogWindow& shown) {
            auto& files = dynamic_cast<FileDialogWindow&>(shown);
            Retype(backend, files.NameField(), c.typed);
            backend.Stroke(files.NameField()->Handle(), kKeyReturn);
            // After a No the dialog is still waiting for input, so it has to be cancelled to end
            // its nested loop.
            if (!chosen)  // No keeps the dialog open
                Click(shown, shown.ButtonRect("Cancel"));
        });
        size_t questions = 0;
        // Only message boxes count as questions; records of other kinds are passed over.
        for (const DiagnosticsRecord& record : capture.Records())
            questions += record.kind == DiagnosticsRecord::Kind::MessageBox ? 1 : 0;
        EXPECT_EQ(questions, c.questions) << c.typed;
        if (chosen) {
            EXPECT_EQ(outputs->Pins(), (std::vector<int>{0, 1})) << c.typed;
            EXPECT_EQ(dialog->Path(), FromNativePath((folder.Path() / c.chosen).string())) << c.typed;
        } else {
            EXPECT_EQ(outputs->Pins(), std::vector<int>{2}) << c.typed;
        }
    }
}

// With an empty filter all files that are not hidden are listed, notes.txt included.
TEST_F(DrawnFileDialogs, ADoubleClickedFileIsChosenAndTheFolderDialogListsFoldersOnly) {
    auto* dialog = MakeDialog(false, "");
    std::vector<std::string> listed;
    OpenAndPlay(open, [&](ModalDialogWindow& shown) {
        auto& files = dynamic_cast<FileDialogWindow&>(shown);
        listed = Names(files);
        // Rows count from zero and include the parent entry: 0 is ../, 1 is sub/, 2 is A.WAV and 3
        // is b.wav.
        Click(shown, files.RowRect(3), true);
    });
    EXPECT_EQ(listed, (std::vector<std::string>{"../", "sub/", "A.WAV", "b.wav", "notes.txt"}));
    EXPECT_EQ(dialog->Path(), FromNativePath(folder.Path("b.wav").string()));

    auto* folders = bench.Create<CInstFolderDialog>(CInstFolderDialog::kId);
    BenchSource* openFolders = bench.Feed(folders, 0, ConnectorType::Trigger);
    bench.Feed(folders, 2, ConnectorType::String)->stringValue = FromNativePath(folder.Path().string());
    OpenAndPlay(openFolders, [&](ModalDialogWindow& shown) {
        auto& files = dynamic_cast<FileDialogWindow&>(shown);
        listed = Names(files);
        // A single click selects sub without entering it, so OK returns that folder.
        Click(shown, files.RowRect(1));
        Click(shown, shown.ButtonRect("OK"));
    });
    EXPECT_EQ(listed, (std::vector<std::string>{"../", "sub/"}));
    EXPECT_EQ(folders->Folder(), FromNativePath(folder.Path("sub").string()));
}

TEST(FileDialogNames, TypedNamesAgainstTheFolder) {
    struct Case {
        const char* typed;
        const char* extension;
        bool append;
        const char* path;
    };
    const Case cases[] = {
        {"a", "wav", true, "/f/a.wav"},
        {"a", "wav", false, "/f/a"},
        {"a.txt", "wav", true, "/f/a.txt"},
        {"..\\up", "", true, "/up"},
        {"C:\\x\\y", "wav", true, "/x/y.wav"},
        {"/abs/z.", "wav", true, "/abs/z."},
        {"sub/", "wav", true, "/f/sub/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CombineChosenName("/f", c.typed, c.extension, c.append), c.path) << c.typed;
    // Patterns are separated by semicolons with optional spaces and compared without regard to
    // case.
    EXPECT_TRUE(MatchesPatternList("A.WAV", "*.mp3; *.wav"));
    // The pattern has to cover the whole name, so the extra letter in .wave is enough to fail.
    EXPECT_FALSE(MatchesPatternList("a.wave", "*.wav"));
    // By Windows custom *.* matches names without a dot too.
    EXPECT_TRUE(MatchesPatternList("noext", "*.*"));
    // Twenty digits are more than a 64-bit integer holds, so the value must stop at 255 instead of
    // wrapping round. Characters that are not digits are skipped, which turns "-1" into 1, and an
    // empty field counts as 0.
    EXPECT_EQ(ColourFieldValue("99999999999999999999"), 255);
    EXPECT_EQ(ColourFieldValue("-1"), 1);
    EXPECT_EQ(ColourFieldValue(""), 0);
}

}  // namespace
