/*
 * Answers and logs message boxes and dialogs without showing them, and passes on debugger text.
 * Each such call locks the one process-wide sink, notes the capture in force, settles the answer
 * from a script or the cancelling choice, and writes the log line. It then lets go of the sink
 * before handing the record to the capture, which has its own mutex. Scripts and captures are set
 * under the same lock, so a call on another thread sees the old or the new one whole.
 */
#include "platform/win/Diagnostics.h"

#include "platform/mfc/Codepage.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

// Held by shared_ptr both from the capture object and from a call in progress: a thread that took
// the pointer before the capture ended can still push its record into live memory.
struct DiagnosticsCaptureState {
    mutable std::mutex mutex;
    std::vector<DiagnosticsRecord> records;
};

namespace {

struct Sink {
    std::mutex mutex;
    std::deque<int> script;
    std::deque<DialogAnswer> dialogScript;
    std::shared_ptr<DiagnosticsCaptureState> capture;
};

Sink& GetSink() {
    // Built at first use, which C++ makes thread-safe, so code that runs before main can log too.
    static Sink sink;
    return sink;
}

// The count matters as well as the order: ShowMessageBox treats more than one button as a question
// that may use up a scripted answer. An unknown type counts as a plain OK box.
std::vector<int> ButtonsOf(unsigned flags) {
    switch (flags & MB_TYPEMASK) {
        case MB_OKCANCEL:
            return {IDOK, IDCANCEL};
        case MB_ABORTRETRYIGNORE:
            return {IDABORT, IDRETRY, IDIGNORE};
        case MB_YESNOCANCEL:
            return {IDYES, IDNO, IDCANCEL};
        case MB_YESNO:
            return {IDYES, IDNO};
        case MB_RETRYCANCEL:
            return {IDRETRY, IDCANCEL};
        case MB_CANCELTRYCONTINUE:
            return {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
        default:
            return {IDOK};
    }
}

const char* AnswerName(int answer) {
    switch (answer) {
        case IDOK:
            return "OK";
        case IDCANCEL:
            return "Cancel";
        case IDABORT:
            return "Abort";
        case IDRETRY:
            return "Retry";
        case IDIGNORE:
            return "Ignore";
        case IDYES:
            return "Yes";
        case IDNO:
            return "No";
        case IDTRYAGAIN:
            return "Try Again";
        case IDCONTINUE:
            return "Continue";
        default:
            return "?";
    }
}

// Where debugger output goes: nothing, stderr, or a file (UTF-8 path).
std::string DebugOutputTarget() {
    // Read anew for each line, so a change to the variable takes effect at the next one.
    const char* target = std::getenv("TESSARK_DEBUG_OUTPUT");
    return target ? target : "";
}

// Texts are Windows-1252 bytes; terminals and log files get UTF-8.
void WriteTo(FILE* file, std::string_view text) {
    const std::string line = Cp1252ToUtf8(text);
    std::fwrite(line.data(), 1, line.size(), file);
    // Adds a line end only where the text has none; an empty text gives one blank line.
    if (line.empty() || line.back() != '\n')
        std::fputc('\n', file);
    std::fflush(file);
}

// Caller holds the sink's mutex.
void WriteToDebugFile(const std::string& target, std::string_view text) {
    // Callers write to stderr themselves; without this test a file called stderr would be made.
    if (target.empty() || target == "stderr")
        return;
    if (FILE* file = std::fopen(target.c_str(), "a")) {
        WriteTo(file, text);
        std::fclose(file);
    }
}

// Called after the sink's mutex is released, so the two mutexes are not held together and cannot
// deadlock through their order.
void Deliver(const std::shared_ptr<DiagnosticsCaptureState>& capture, DiagnosticsRecord record) {
    if (!capture)
        return;
    std::lock_guard lock(capture->mutex);
    capture->records.push_back(std::move(record));
}

// Debugger text ends in "\r\n" as often as not; one line ending is enough.
std::string_view WithoutLineEnd(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

}  // namespace

std::vector<int> MessageBoxButtons(unsigned flags) { return ButtonsOf(flags); }

const char* MessageBoxAnswerName(int answer) { return AnswerName(answer); }

void OutputDebugStringA(const char* text) {
    // Only the log line loses its line end; the record below keeps the text as passed, so
    // "ready\r\n" stays whole there.
    const std::string_view line = WithoutLineEnd(text ? text : "");
    std::shared_ptr<DiagnosticsCaptureState> capture;
    {
        Sink& sink = GetSink();
        std::lock_guard lock(sink.mutex);
        capture = sink.capture;
        const std::string target = DebugOutputTarget();
        if (target == "stderr")
            WriteTo(stderr, line);
        else
            WriteToDebugFile(target, line);
    }
    Deliver(capture, {DiagnosticsRecord::Kind::DebugOutput, std::string(text ? text : ""), {}, 0, 0, std::this_thread::get_id()});
}

// Gives a button that ButtonsOf lists for the same flags, so a change to one switch needs the
// matching change in the other.
int CancellingAnswer(unsigned flags) {
    switch (flags & MB_TYPEMASK) {
        case MB_OKCANCEL:
        case MB_YESNOCANCEL:
        case MB_RETRYCANCEL:
        case MB_CANCELTRYCONTINUE:
            return IDCANCEL;
        case MB_YESNO:
            return IDNO;
        case MB_ABORTRETRYIGNORE:
            return IDABORT;
        default:
            return IDOK;
    }
}

int ShowMessageBox(const char* text, const char* caption, unsigned flags) {
    const std::string body = text ? text : "";
    const std::string title = caption ? caption : "";
    const std::vector<int> buttons = ButtonsOf(flags);
    std::shared_ptr<DiagnosticsCaptureState> capture;
    int answer = CancellingAnswer(flags);
    {
        Sink& sink = GetSink();
        std::lock_guard lock(sink.mutex);
        capture = sink.capture;
        if (buttons.size() > 1 && !sink.script.empty()) {
            const int scripted = sink.script.front();
            sink.script.pop_front();
            // A scripted IDOK for a yes/no box is used up here but is not among IDYES and IDNO, so
            // the answer stays IDNO.
            for (int button : buttons)
                if (button == scripted)
                    answer = scripted;
        }
        const std::string line = "[message box] " + title + ": " + body + " -> " + AnswerName(answer);
        WriteTo(stderr, line);
        WriteToDebugFile(DebugOutputTarget(), line);
    }
    Deliver(capture, {DiagnosticsRecord::Kind::MessageBox, body, title, flags, answer, std::this_thread::get_id()});
    return answer;
}

// Recorded with the same kind as an answered box; the log prefix is what tells them apart.
int LogUnshownMessageBox(const char* text, const char* caption, unsigned flags) {
    const std::string body = text ? text : "";
    const std::string title = caption ? caption : "";
    const int answer = CancellingAnswer(flags);
    std::shared_ptr<DiagnosticsCaptureState> capture;
    {
        Sink& sink = GetSink();
        std::lock_guard lock(sink.mutex);
        capture = sink.capture;
        const std::string line =
            "[message box not shown] " + title + ": " + body + " -> " + AnswerName(answer);
        WriteTo(stderr, line);
        WriteToDebugFile(DebugOutputTarget(), line);
    }
    Deliver(capture, {DiagnosticsRecord::Kind::MessageBox, body, title, flags, answer, std::this_thread::get_id()});
    return answer;
}

void SetDialogScript(std::vector<DialogAnswer> answers) {
    Sink& sink = GetSink();
    std::lock_guard lock(sink.mutex);
    sink.dialogScript.assign(answers.begin(), answers.end());
}

DialogAnswer NextDialogAnswer(DialogAnswer::Kind kind, const char* title) {
    DialogAnswer answer;
    std::shared_ptr<DiagnosticsCaptureState> capture;
    std::string line = std::string("[dialog] ") + (title ? title : "") + " -> ";
    {
        Sink& sink = GetSink();
        std::lock_guard lock(sink.mutex);
        capture = sink.capture;
        if (!sink.dialogScript.empty()) {
            // The answer starts as Cancel, so an entry of another kind changes nothing: a Path
            // entry met by a colour dialog is dropped and that dialog cancels.
            if (sink.dialogScript.front().kind == kind && kind != DialogAnswer::Kind::Cancel)
                answer = sink.dialogScript.front();
            sink.dialogScript.pop_front();
        }
        if (answer.kind == DialogAnswer::Kind::Cancel) {
            line += "Cancel";
        } else if (answer.kind == DialogAnswer::Kind::Colour) {
            char text[16];
            // Printed as the number stands, red last: a COLORREF of 0x0000FF, pure red, logs as
            // #0000FF.
            std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(answer.colour & 0xFFFFFFu));
            line += text;
        } else if (answer.kind == DialogAnswer::Kind::Controls) {
            for (const auto& [id, value] : answer.controls)
                line += std::to_string(id) + "=" + value + " ";
            line += "OK";
        } else {
            line += answer.path;
        }
        WriteTo(stderr, line);
        WriteToDebugFile(DebugOutputTarget(), line);
    }
    // Kept as debugger output with the whole log line as its text, since a record has no kind for
    // dialogs.
    Deliver(capture, {DiagnosticsRecord::Kind::DebugOutput, line, {}, 0, 0, std::this_thread::get_id()});
    return answer;
}

void SetMessageBoxScript(std::vector<int> answers) {
    Sink& sink = GetSink();
    std::lock_guard lock(sink.mutex);
    sink.script.assign(answers.begin(), answers.end());
}

DiagnosticsCapture::DiagnosticsCapture() : m_state(std::make_shared<DiagnosticsCaptureState>()) {
    Sink& sink = GetSink();
    std::lock_guard lock(sink.mutex);
    m_previous = sink.capture;
    sink.capture = m_state;
}

DiagnosticsCapture::~DiagnosticsCapture() {
    Sink& sink = GetSink();
    std::lock_guard lock(sink.mutex);
    // Hands over to the previous capture only while this one is the receiver; an inner capture
    // still in place keeps receiving.
    if (sink.capture == m_state)
        sink.capture = m_previous;
}

std::vector<DiagnosticsRecord> DiagnosticsCapture::Records() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->records;
}

void DiagnosticsCapture::Clear() {
    std::lock_guard lock(m_state->mutex);
    m_state->records.clear();
}
