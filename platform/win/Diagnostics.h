#pragma once
// The diagnostics sink: debugger output and message boxes. Thread-safe.
//
// Debugger output is discarded, as on Windows without a debugger attached,
// unless TESSARK_DEBUG_OUTPUT names "stderr" or a file to append to. Message
// boxes are always logged to stderr (and to that file) and never block: a
// plain box answers IDOK; a question answers from the script a test set, else
// with its cancelling choice. Interactive dialogs come with the X11 backend.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Button sets (the low four bits of the flags).
constexpr unsigned MB_OK = 0x00000000u;
constexpr unsigned MB_OKCANCEL = 0x00000001u;
constexpr unsigned MB_ABORTRETRYIGNORE = 0x00000002u;
constexpr unsigned MB_YESNOCANCEL = 0x00000003u;
constexpr unsigned MB_YESNO = 0x00000004u;
constexpr unsigned MB_RETRYCANCEL = 0x00000005u;
constexpr unsigned MB_CANCELTRYCONTINUE = 0x00000006u;
constexpr unsigned MB_TYPEMASK = 0x0000000Fu;
// Icons.
constexpr unsigned MB_ICONHAND = 0x00000010u;
constexpr unsigned MB_ICONQUESTION = 0x00000020u;
constexpr unsigned MB_ICONEXCLAMATION = 0x00000030u;
constexpr unsigned MB_ICONASTERISK = 0x00000040u;
constexpr unsigned MB_ICONERROR = MB_ICONHAND;
constexpr unsigned MB_ICONSTOP = MB_ICONHAND;
constexpr unsigned MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr unsigned MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr unsigned MB_ICONMASK = 0x000000F0u;
// Default button, modality and window options (recorded, no effect headless).
constexpr unsigned MB_DEFBUTTON1 = 0x00000000u;
constexpr unsigned MB_DEFBUTTON2 = 0x00000100u;
constexpr unsigned MB_DEFBUTTON3 = 0x00000200u;
constexpr unsigned MB_DEFBUTTON4 = 0x00000300u;
constexpr unsigned MB_DEFMASK = 0x00000F00u;
constexpr unsigned MB_APPLMODAL = 0x00000000u;
constexpr unsigned MB_SYSTEMMODAL = 0x00001000u;
constexpr unsigned MB_TASKMODAL = 0x00002000u;
constexpr unsigned MB_SETFOREGROUND = 0x00010000u;
constexpr unsigned MB_TOPMOST = 0x00040000u;

// Answers.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr int IDTRYAGAIN = 10;
constexpr int IDCONTINUE = 11;

void OutputDebugStringA(const char* text);

// Returns the answer (IDOK, IDCANCEL, IDYES ...).
int ShowMessageBox(const char* text, const char* caption, unsigned flags);

// The buttons of a box of these flags, left to right, as their answers.
std::vector<int> MessageBoxButtons(unsigned flags);
// A button's label ("OK", "Cancel", "Yes" ...).
const char* MessageBoxAnswerName(int answer);

// The answer a box of these flags gets when nobody chooses: IDOK for a plain
// box, otherwise the choice that cancels (IDCANCEL, IDNO for yes/no, IDABORT
// for abort/retry/ignore).
int CancellingAnswer(unsigned flags);

// Answers for the next questions (boxes with more than an OK button), first
// one first. An answer that is not one of the box's buttons gives its
// cancelling choice. Replaces any answers left.
void SetMessageBoxScript(std::vector<int> answers);

// A box that may not be shown where it was raised (the audio path, a thread
// holding an engine lock): logged and recorded as shown, answered with its
// cancelling choice at once, leaving the script alone.
int LogUnshownMessageBox(const char* text, const char* caption, unsigned flags);

// What a colour, file, folder or control dialog answers without anyone to ask.
struct DialogAnswer {
    enum class Kind { Cancel,
                      Colour,
                      Path,
                      Folder,
                      Controls };

    Kind kind = Kind::Cancel;
    uint32_t colour = 0;  // a COLORREF: red in the low byte
    std::string path;     // Windows-1252, as components see paths
    // Controls: what the user does by control id, in order (a check box "1"
    // or "0", an edit's text, a button pressed with any text), then OK.
    // Initialised, so answers that give only kind, colour and path need not name it.
    std::vector<std::pair<int, std::string>> controls = {};
};

// Answers for the next dialogs, first one first; replaces any left.
void SetDialogScript(std::vector<DialogAnswer> answers);
// The next answer for a dialog of that kind (Colour, Path or Folder), logged
// with the title. Without a scripted answer, or with one of another kind, the
// dialog cancels; either way one scripted answer is used up.
DialogAnswer NextDialogAnswer(DialogAnswer::Kind kind, const char* title);

struct DiagnosticsRecord {
    enum class Kind { DebugOutput,
                      MessageBox };

    Kind kind = Kind::DebugOutput;
    std::string text;
    std::string caption;     // message boxes only
    unsigned flags = 0;      // message boxes only
    int answer = 0;          // message boxes only
    std::thread::id thread;  // the thread that logged or showed it
};

struct DiagnosticsCaptureState;

// Collects every record (debugger output too, even when discarded) while it
// lives; captures nest, the innermost one receives.
class DiagnosticsCapture {
public:
    DiagnosticsCapture();
    ~DiagnosticsCapture();
    DiagnosticsCapture(const DiagnosticsCapture&) = delete;
    DiagnosticsCapture& operator=(const DiagnosticsCapture&) = delete;

    std::vector<DiagnosticsRecord> Records() const;
    void Clear();

private:
    std::shared_ptr<DiagnosticsCaptureState> m_state;
    std::shared_ptr<DiagnosticsCaptureState> m_previous;
};
