// apprt64 (apprt32 in the 32-bit build): the template of an exported stand-alone application. It reads the
// archive appended to its own file ("mod.tks" behind the application header,
// and "icon.png" when an icon was chosen), builds the engine in run mode 1,
// shows the front panel in a top-level window of the panel's size filled with
// the stored background colour, and plays through the schematic's audio
// device components.
//
//   apprt64 [--render-wav FILE --seconds N [--midi FILE]]
//
// --render-wav plays on the fake driver as fast as it can, writes what the
// outputs played and exits (for tests and automation); --midi plays a MIDI
// file into the schematic's MIDI input selectors meanwhile.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/CreationTable.h"
#include "core/InstCustom.h"
#include "editor/SchematicWnd.h"
#include "package/AppendedArchive.h"
#include "package/ApplicationHeader.h"
#include "base/ApplicationQuit.h"
#include "engine/AudioDevices.h"
#include "engine/EngineListeners.h"
#include "base/Preferences.h"
#include "base/RunMode.h"
#include "drawing/SchematicImageList.h"
#include "engine/Synth.h"
#include "plugin/VstEditor.h"
#include "plugin/VstSynth.h"
#include "platform/arch/BuildArchitecture.h"
#include "platform/audio/FakeAudioDriver.h"
#include "platform/audio/WavFile.h"
#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/Font.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/StringFormat.h"
#include "platform/mfc/Codepage.h"
#include "platform/mfc/File.h"
#include "platform/win/KeyState.h"
#include "platform/win/RunLoop.h"
#include "platform/win/Window.h"
#include "platform/win/WindowBackend.h"
#include "platform/win/WindowX11.h"
#include "stream/InstStreamAsio.h"
#include "stream/devices/AsioDriverDirectory.h"
#include "stream/devices/AsioDriverLayer.h"
#include "tools/common/FakeDriverRender.h"
#include "tools/common/ToolMain.h"
#include "tools/apprt64/ApplicationMenus.h"

namespace {

// The exporter copies the template of the architecture it writes for.
constexpr const char* kName = kBuildArchitecture == 2 ? "apprt64" : "apprt32";
const std::string kUsage = std::string("usage: ") + kName +
                           " [--render-wav FILE --seconds N [--midi FILE]]\n"
                           "  runs the schematic appended to this file; --render-wav plays it on the fake\n"
                           "  audio driver, writes what it played and exits; --midi plays a MIDI file\n"
                           "  into its MIDI inputs meanwhile\n";
// Keeps a pointer into kUsage, so kUsage must stay defined above it: objects of one source file
// are initialised in order of definition.
const ToolDescription Tool{kName, kUsage.c_str()};

constexpr unsigned kEscapeKey = 0x1B;
constexpr uint32_t kMaxIconSide = 256;

// A non-empty wav is what marks a render; seconds stays 0 and midi empty when their options are
// not given.
struct Options {
    std::string wav;
    double seconds = 0.0;
    std::string midi;
};

Options ParseOptions(const std::vector<std::string>& arguments) {
    Options options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Returns the argument after the current one and moves i onto it, so the loop does not
        // read the value as an option of its own.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= arguments.size())
                throw ToolUsageError(argument + " needs a value");
            return arguments[++i];
        };
        if (argument == "--render-wav") {
            options.wav = value();
        } else if (argument == "--seconds") {
            const std::string& text = value();
            char* end = nullptr;
            options.seconds = std::strtod(text.c_str(), &end);
            // Refuses text without a number, text with anything after it (such as "5s") and,
            // because the range test is negated, NaN as well.
            if (end == text.c_str() || *end != '\0' || !(options.seconds > 0.0 && options.seconds <= 3600.0))
                throw ToolUsageError("--seconds takes a number above 0, at most 3600");
        } else if (argument == "--midi") {
            options.midi = value();
        } else {
            throw ToolUsageError("unknown argument " + argument);
        }
    }
    // A given --seconds is above 0 by now, so a value of 0 can only mean that it is absent. The
    // comparison fails when exactly one of the two options is there.
    if (options.wav.empty() != (options.seconds <= 0.0))
        throw ToolUsageError("--render-wav and --seconds go together");
    if (!options.midi.empty() && options.wav.empty())
        throw ToolUsageError("--midi plays only into a render (--render-wav)");
    return options;
}

// Follows the kernel's link to the running executable, so the archive is found whatever the
// working directory or the name the application was started by.
std::string OwnPath() {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        throw ToolFailure(2, "the application cannot find its own file");
    return path.string();
}

// The archive's "icon.png" entry, un-rotated; none when absent or damaged.
std::optional<std::vector<uint8_t>> ReadIconEntry(const std::string& path) {
    // An icon is optional: a failure to open or read, and any standard exception on the way, ends
    // in nullopt instead of stopping the application.
    try {
        CFile file;
        if (!file.Open(path.c_str(), CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary))
            return std::nullopt;
        std::vector<ArchiveEntry> entries;
        if (!AppendedArchiveReader::ReadDirectory(file, entries))
            return std::nullopt;
        for (const ArchiveEntry& entry : entries) {
            if (entry.name != "icon.png")
                continue;
            std::vector<uint8_t> bytes(entry.size);
            file.Seek(entry.offset, CFile::begin);
            // A short read counts as damage, so a partly filled buffer never reaches the decoder.
            if (ReadRotated(file, bytes.data(), entry.size) != entry.size)
                return std::nullopt;
            return bytes;
        }
    } catch (const std::exception&) {
        // The window keeps the desktop's default icon.
    }
    return std::nullopt;
}

// The icon as rows of ARGB pixels; empty when it does not decode or is larger
// than an icon may be.
std::vector<uint32_t> DecodeIcon(const std::vector<uint8_t>& png, int& width, int& height) {
    uint32_t declaredWidth = 0;
    uint32_t declaredHeight = 0;
    // The size in the PNG's header is checked before decoding, so an oversized picture costs no
    // decoded bitmap. A side of 256 passes, 257 does not.
    if (!ReadPngSize(png.data(), png.size(), declaredWidth, declaredHeight) || declaredWidth == 0 ||
        declaredHeight == 0 || declaredWidth > kMaxIconSide || declaredHeight > kMaxIconSide)
        return {};
    std::unique_ptr<CQVBitmap> image = CQVBitmap::FromPngBytes(png.data(), png.size());
    Gdiplus::Bitmap* bitmap = image ? image->GetDisplayBitmap() : nullptr;
    if (bitmap == nullptr)
        return {};
    // Set only once decoding has succeeded; on the empty returns above, the caller's width and
    // height keep their values.
    width = static_cast<int>(bitmap->GetWidth());
    height = static_cast<int>(bitmap->GetHeight());
    std::vector<uint32_t> pixels;
    // Rows run from top to bottom without padding, so pixel (x, y) is at y * width + x. In an icon
    // 32 wide, (3, 2) is element 67.
    pixels.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            GdiplusFlat::ARGB colour = 0;
            bitmap->GetPixel(x, y, &colour);
            pixels.push_back(colour);
        }
    }
    return pixels;
}

// The fake driver on the schematic's ASIO output (else its input), as a
// click on the option does.
bool ChooseFakeDriver(CSynth& engine) {
    const int32_t driver = FindAsioDriver("Fake Driver");
    // The two members have different types, so both are cast to their common base to make one
    // conditional expression. The input is used only when the schematic has no ASIO output.
    auto* chosen = engine.m_asioOut != nullptr ? static_cast<CInstStreamAsioSelector*>(engine.m_asioOut)
                                               : static_cast<CInstStreamAsioSelector*>(engine.m_asioIn);
    if (driver < 0 || chosen == nullptr)
        return false;
    chosen->SelectOption(driver, true);
    SetAsioOwnerSynth(&engine);
    // The device's pins are known now: the stream programs take them.
    engine.RegenerateStreams(false);
    // Success is read from the global device state, after the selection and the new streams, and
    // not from the selection itself.
    return AudioDeviceState.load() == kAudioDeviceAsio;
}

// The driver the schematic stored, started as a click on its option does.
void StartStoredDriver(CSynth& engine) {
    auto* chosen = engine.m_asioOut != nullptr ? static_cast<CInstStreamAsioSelector*>(engine.m_asioOut)
                                               : static_cast<CInstStreamAsioSelector*>(engine.m_asioIn);
    // A negative index means that no driver is selected; the application then runs without
    // starting one.
    if (chosen == nullptr || chosen->GetSelectedIndex() < 0)
        return;
    // Selects the index that is already stored: the schematic was loaded with audio starts
    // switched off, so the driver has still to be started.
    chosen->SelectOption(chosen->GetSelectedIndex(), true);
    SetAsioOwnerSynth(&engine);
    engine.RegenerateStreams(false);
}

// The render's MIDI device chosen on every MIDI input selector of the
// schematic; false when it has none.
bool ChooseRenderMidiInput(CInstCustom& root) {
    // Becomes true as soon as one MIDI input offers the render device; selectors without that
    // option are left as they are.
    bool chosen = false;
    for (const DeviceSelector& device : FindDeviceSelectors(root)) {
        // FindDeviceSelectors also returns audio devices and MIDI outputs, which are passed over
        // here.
        if (dynamic_cast<IMidiInputListener*>(device.selector) == nullptr)
            continue;
        const std::vector<CString>& names = device.selector->GetOptions();
        for (size_t option = 0; option < names.size(); ++option) {
            if (names[option] != RenderMidiDeviceName)
                continue;
            // An option that is already selected is not selected again, but it still counts as
            // chosen.
            if (!device.selector->IsOptionSelected(static_cast<int>(option)))
                device.selector->SelectOption(static_cast<int>(option), true);
            chosen = true;
        }
    }
    return chosen;
}

// A small window that says the application is loading, from the moment the
// header is read until the front panel shows.
class LoadingWindow {
public:
    void Show(const std::string& name) {
        WindowBackend& backend = DefaultWindowBackend();
        TopLevelOptions options;
        options.utility = true;
        const std::string text = "Loading " + name + "...";
        // Without a window there is simply no loading message: the load goes on, and Close finds
        // nothing to destroy.
        if (!m_window.CreateTopLevel(text.c_str(), CentreOnWorkArea(backend.WorkArea(), kWidth, kHeight), options))
            return;
        m_window.Show(true);
        Paint(text);
        // The caller goes straight on to load the schematic on this same thread, so the painted
        // text is sent to the window system now and does not wait for the run loop.
        backend.Sync();
        std::printf("loading window: 0x%llx (%s)\n", static_cast<unsigned long long>(m_window.Handle()),
                    backend.Name());
        // Output to a pipe is buffered in blocks, so without the flush a program waiting for this
        // line could see it much later.
        std::fflush(stdout);
    }

    void Close() {
        if (!m_window.IsCreated())
            return;
        m_window.Destroy();
        DefaultWindowBackend().Sync();
        std::printf("loading window: closed\n");
        std::fflush(stdout);
    }

private:
    static constexpr int kWidth = 280;
    static constexpr int kHeight = 64;

    void Paint(const std::string& text) {
        Gdiplus::Bitmap* surface = m_window.Surface();
        if (surface == nullptr)
            return;
        {
            // The inner block ends the Graphics object before Present, so drawing is over when the
            // surface is shown.
            Gdiplus::Graphics graphics(*surface);
            graphics.FillRectangle(Gdiplus::SolidBrush(0xFFFFFFFF), Gdiplus::RectF{0, 0, kWidth, kHeight});
            const Gdiplus::FontFamily family(u"Arial");
            const Gdiplus::Font font(family, 14.0f, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
            Gdiplus::StringFormat centred;
            centred.SetAlignment(Gdiplus::StringAlignmentCenter);
            centred.SetLineAlignment(Gdiplus::StringAlignmentCenter);
            graphics.DrawString(Cp1252ToUtf16(text), font, Gdiplus::RectF{0, 0, kWidth, kHeight}, &centred,
                                Gdiplus::SolidBrush(0xFF000000));
        }
        m_window.Present({0, 0, kWidth, kHeight});
    }

    PlatformWindow m_window;
};

// The running application: its engine, its window and the reasons to stop.
class Application {
public:
    Application(const Options& options, const std::string& path) : m_options(options), m_path(path) {}

    // On the GUI thread.
    void Open() {
        // Must live until the load is done: the stream and the libraries passed to
        // ReadApplicationStream are members of this reader.
        AppendedArchiveReader reader;
        reader.Read(m_path.c_str());
        if (reader.m_schematicFiles.empty())
            throw ToolFailure(1, m_path + ": no schematic is appended to this application");
        Preferences& preferences = GetPreferences();
        const bool allowStart = preferences.m_allowStartAudio;
        // Only the first schematic of the archive is opened.
        CMemFile& stream = *reader.m_schematicFiles.front();
        // Nothing starts while the schematic loads: the header's start-audio
        // option decides afterwards, and a render plays only the fake driver.
        preferences.m_allowStartAudio = false;
        LoadingWindow loading;
        ApplicationHeaderLoad load =
            ReadApplicationStream(stream, CString(m_path.c_str()), &reader.m_libraries,
                                  [&loading](const ApplicationHeader& header) {
                                      if (header.Has(kAppLoadingWindow))
                                          loading.Show(header.name.IsEmpty() ? "noname" : header.name.GetString());
                                  });
        preferences.m_allowStartAudio = allowStart;
        m_header = load.header;
        m_engine = std::move(load.engine);
        FinishPluginEngine(*m_engine, nullptr);
        // The front window opens before the loading window closes, so the user is not left with an
        // empty screen in between. Audio is started only after both steps.
        OpenWindow(ReadIconEntry(m_path));
        loading.Close();
        // A render ignores the header's start-audio option and the stored driver; it plays on the
        // fake driver or fails.
        if (Rendering()) {
            if (!ChooseFakeDriver(*m_engine))
                throw ToolFailure(2, "the schematic has no audio device component the fake driver can play");
            CInstCustom* root = m_engine->GetRootModule();
            if (!m_options.midi.empty() && (root == nullptr || !ChooseRenderMidiInput(*root)))
                throw ToolFailure(2, "the schematic has no MIDI input selector for --midi to play into");
            // Comes last, after the audio device and any MIDI input have been chosen, so that the
            // render does not get under way with half of its devices.
            ReleaseFakeRenderDriver();
        } else if (m_header.Has(kAppStartAudio)) {
            StartStoredDriver(*m_engine);
        }
    }

    // On the GUI thread: window events and the engine's drawing.
    void Idle() {
        // There is no editor when the frame could not be created or the schematic has no front
        // panel; the engine then runs on without drawing.
        if (m_editor)
            m_editor->idle();
    }

    // Takes everything down in order of dependence: audio first, then the editor, whose window
    // handlers call into the menus, then the menus, the frame and at last the engine, to which
    // editor and menus hold plain pointers. It also runs after an Open that failed halfway, so
    // each part is tested or may be null.
    void Close() {
        if (m_engine) {
            StopAsio(*m_engine, false);
            // Cleared while the window still exists, so the engine holds no pointer to it once the
            // editor closes.
            m_engine->m_schematicWindow = nullptr;
        }
        if (m_editor) {
            m_editor->close();
            m_editor.reset();
        }
        m_menus.reset();
        WindowBackend& backend = DefaultWindowBackend();
        if (m_frame != 0) {
            // Both handlers capture this object, so they are removed before the frame is
            // destroyed.
            backend.SetCloseHandler(m_frame, nullptr);
            backend.SetInputHandler(m_frame, nullptr);
            backend.Destroy(m_frame);
            m_frame = 0;
        }
        m_engine.reset();
    }

    bool Rendering() const { return !m_options.wav.empty(); }
    bool QuitAsked() const { return m_quit.load(); }
    // Only sets a flag. Run's loop sees it on its next pass and closes from there, so no window is
    // destroyed from inside its own event handler.
    void AskToQuit() { m_quit = true; }

private:
    void OpenWindow(const std::optional<std::vector<uint8_t>>& icon) {
        WindowBackend& backend = DefaultWindowBackend();
        const int width = m_header.WindowWidth();
        const int height = m_header.WindowHeight();
        const std::string title = m_header.name.IsEmpty() ? std::string("noname") : m_header.name.GetString();
        TopLevelOptions options;
        options.fullScreen = m_header.Has(kAppFullScreen);
        m_frame = backend.CreateTopLevel(title.c_str(), CentreOnWorkArea(backend.WorkArea(), width, height), options);
        // Having no window is not an error: a render or a plain run goes on without editor, menus
        // and key handling.
        if (m_frame == 0) {
            std::printf("window: none (%s)\n", backend.Name());
            return;
        }
        backend.FillBackground(m_frame, m_header.BackgroundRgb());
        if (icon) {
            int iconWidth = 0;
            int iconHeight = 0;
            const std::vector<uint32_t> pixels = DecodeIcon(*icon, iconWidth, iconHeight);
            // A missing, undecodable or refused icon changes only this flag, which is reported in
            // the line printed below.
            m_hasIcon = !pixels.empty() && SetX11WindowIcon(backend, m_frame, iconWidth, iconHeight, pixels);
        }
        backend.SetCloseHandler(m_frame, [this] { AskToQuit(); });
        // Handles keys that arrive at the frame itself, where only Escape has a meaning. Keys that
        // go to the panel come through the accelerator handler below.
        backend.SetInputHandler(m_frame, [this](const WindowInput& input) {
            if (input.kind == WindowInput::Kind::KeyDown)
                OnKey(input.virtualKey);
        });
        CInstCustom* root = m_engine->GetRootModule();
        // Without a current front panel the frame stays open and shows just its background colour.
        if (root != nullptr && root->m_currentGui != nullptr) {
            m_editor = std::make_unique<VstEditor>(nullptr, m_engine.get(), root, m_header.zoom);
            m_editor->open(reinterpret_cast<void*>(static_cast<uintptr_t>(m_frame)));
            // Created before the accelerator handler is installed, because that handler uses
            // m_menus without a test.
            m_menus = std::make_unique<ApplicationMenus>(root, m_header.options, [this] { AskToQuit(); });
            if (CSchematicWnd* window = m_editor->GetSchematicWindow()) {
                // Escape is tried first, then F10. The result says whether the key was used.
                window->SetAcceleratorHandler([this](unsigned key) { return OnKey(key) || m_menus->OnKey(key); });
                // Attach also gives the menus the window that F10 needs, so it is called even if
                // only the device menu is on.
                if (m_menus->HasDeviceMenu() || m_menus->HasRightClickMenu())
                    m_menus->Attach(*window);
            }
        }
        // Shown only now, with the panel already in place, so the frame does not first appear
        // empty.
        backend.Show(m_frame, true);
        backend.Sync();
        // Tests that look at the window from outside find it by this line.
        std::printf("window: 0x%llx %dx%d background %02x%02x%02x icon %s (%s)%s\n",
                    static_cast<unsigned long long>(m_frame), width, height, m_header.red, m_header.green,
                    m_header.blue, m_hasIcon ? "set" : "none", backend.Name(), options.fullScreen ? " full screen" : "");
        std::fflush(stdout);
    }

    // Returns false when the header does not let Escape quit, which leaves the key to the next
    // handler.
    bool OnKey(unsigned key) {
        if (key != kEscapeKey || !m_header.Has(kAppEscapeQuits))
            return false;
        AskToQuit();
        return true;
    }

    // A reference, so the Options object must outlive the application; Run declares it first.
    const Options& m_options;
    std::string m_path;
    ApplicationHeader m_header;
    std::unique_ptr<CSynth> m_engine;
    std::unique_ptr<VstEditor> m_editor;
    std::unique_ptr<ApplicationMenus> m_menus;
    NativeWindowId m_frame = 0;
    bool m_hasIcon = false;
    // Atomic because the handlers set it on the GUI thread while Run's loop polls it from its own.
    std::atomic<bool> m_quit{false};
};

int Run(const std::vector<std::string>& arguments) {
    // Parsed before anything is registered or opened, so a usage error has nothing to undo.
    const Options options = ParseOptions(arguments);
    RunMode.store(1);
    RegisterAllCreators();
    // The fake devices have to be registered before Open, which looks them up among the options by
    // name.
    if (!options.wav.empty())
        RegisterFakeRenderDriver(options.seconds);
    if (!options.midi.empty())
        RegisterFakeRenderMidi(options.midi);
    Application application(options, OwnPath());
    SetApplicationQuitHandler([&application] { application.AskToQuit(); });
    RunLoop& loop = GuiRunLoop();
    // Carries an error from the GUI thread to this one. An empty text means no failure; it is
    // thrown as a ToolFailure only after everything has been closed.
    std::string failure;
    int failureCode = 0;
    loop.Invoke([&] {
        try {
            // A ToolFailure keeps its own exit code, while any other standard exception counts as
            // a schematic that does not load, with code 1.
            application.Open();
        } catch (const ToolFailure& error) {
            failure = error.what();
            failureCode = error.Code();
        } catch (const std::exception& error) {
            failure = std::string("the schematic does not load: ") + error.what();
            failureCode = 1;
        }
    });
    bool rendered = false;
    // Each pass gives the GUI thread one Idle and then sleeps 10 ms, so there are at most about
    // 100 passes a second. A failed Open skips the loop entirely.
    while (failure.empty() && !application.QuitAsked()) {
        loop.Invoke([&] { application.Idle(); });
        if (application.Rendering()) {
            FakeAudioDriver* driver = FakeAudioDriver::Current();
            // Tested before HasFinished, so a driver that has gone is not asked, and a device that
            // stopped early is reported as a failure and not as a finished render.
            if (driver == nullptr || AudioDeviceState.load() != kAudioDeviceAsio) {
                failure = "the audio device stopped";
                failureCode = 1;
                break;
            }
            if (driver->HasFinished()) {
                rendered = true;
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    loop.Invoke([&] {
        try {
            // Written before Close stops the audio, and only for a render that ran to its end:
            // quitting earlier leaves no file.
            if (rendered)
                WriteFakeCapture(options.wav, options.seconds);
        } catch (const std::exception& error) {
            failure = error.what();
            failureCode = 2;
        }
        application.Close();
    });
    // The handler refers to the local application object, so it is removed before that object goes
    // out of scope. The run loop stops after the last Invoke, which needs it.
    SetApplicationQuitHandler(nullptr);
    StopGuiRunLoop();
    if (!failure.empty())
        throw ToolFailure(failureCode, failure);
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return RunTool(Tool, argc, argv, Run); }
