/*
 * Turns pin texts into a child process request and starts it. CInstShellExecute passes its command
 * and arguments through PlanLaunch, which picks the program, the argument list and whether to
 * wait. CInstWebURL fills in a plan of its own for xdg-open. Both end in Start, which carries the
 * plan out or reports a refused one.
 */
#include "components/system/InstLaunch.h"

#include <algorithm>
#include <string>

#include "base/FileUtilities.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/mfc/Codepage.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/FileSystem.h"

namespace {

enum ShellPin { kCommandPin = 0,
                kArgumentsPin = 1,
                kRunPin = 2,
                kDontWaitPin = 3 };
enum UrlPin { kLaunchUrlPin = 0,
              kOpenPin = 1 };

// Strips outer blanks and then one pair of quotes: ` "/opt/a b/run" ` becomes `/opt/a b/run`. The
// length test keeps a lone quote from counting as both ends of a pair.
CString Unquoted(CString text) {
    text.Trim();
    if (text.GetLength() >= 2 && text[0] == '"' && text[text.GetLength() - 1] == '"')
        return text.Mid(1, text.GetLength() - 2);
    return text;
}

bool HasFolder(const CString& program) { return program.FindOneOf("\\/") >= 0; }

// Only a name with a folder is converted as a path; a bare name is just re-encoded, so the search
// path can still find it.
std::string ProgramArgument(const CString& program) {
    return HasFolder(program) ? ToNativePath(program) : Cp1252ToUtf8(program.View());
}

// The program's own folder becomes the working folder. A bare name gives an empty text, while a
// name with a separator but no folder part, such as "/tool", gives the root.
std::string FolderArgument(const CString& program) {
    const CString folder = GetFolderPart(program);
    if (folder.IsEmpty())
        return HasFolder(program) ? std::string("/") : std::string();
    return ToNativePath(folder);
}

void Start(const LaunchPlan& plan) {
    if (plan.request.program.empty()) {
        OutputDebugStringA("a file to open may not begin with '-'\n");
        return;
    }
    // The result of a waited run is dropped; only the detached branch reports a failed start.
    if (plan.waits) {
        RunAndCapture(plan.request);
        return;
    }
    if (!StartDetached(plan.request)) {
        const std::string line = "cannot start '" + plan.request.program + "'\n";
        OutputDebugStringA(line.c_str());
    }
}

}  // namespace

LaunchPlan PlanLaunch(const CString& command, const CString& arguments, bool dontWait) {
    LaunchPlan plan;
    plan.request.searchPath = true;
    // The match is exact, so other spellings fall through and are taken as a program name. This
    // branch and "runas" leave waits at false, whatever dontWait says.
    if (command == "open") {
        // xdg-open would read a leading "-" as one of its options: refused
        // as for a web address, with no program to start.
        if (!arguments.IsEmpty() && arguments[0] == '-')
            return plan;
        plan.request.program = "xdg-open";
        plan.request.arguments = {Cp1252ToUtf8(arguments.View())};
        return plan;
    }
    // Only the first five characters are compared and the rest is the program: `runas "/opt/a b"`
    // leaves ` "/opt/a b"`, which Unquoted turns into `/opt/a b`.
    if (command.Left(5) == "runas") {
        const CString program = Unquoted(command.Mid(5));
        plan.request.program = "pkexec";
        plan.request.arguments = {ProgramArgument(program)};
        // pkexec takes the program as its first argument, so the split arguments must follow it.
        for (std::string& argument : SplitCommandLine(Cp1252ToUtf8(arguments.View())))
            plan.request.arguments.push_back(std::move(argument));
        plan.request.workingFolder = FolderArgument(program);
        return plan;
    }
    const CString program = Unquoted(command);
    plan.request.program = ProgramArgument(program);
    plan.request.arguments = SplitCommandLine(Cp1252ToUtf8(arguments.View()));
    plan.request.workingFolder = FolderArgument(program);
    plan.waits = !dontWait;
    return plan;
}

CInstShellExecute::CInstShellExecute(short, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(kPrimitiveId, synth, parent, x, y) {}

void CInstShellExecute::L2R_TriggerId(uint32_t, int pin) {
    if (pin != kRunPin)
        return;
    const CString command = m_inputs[kCommandPin]->GetString(NewTriggerId());
    const CString arguments = m_inputs[kArgumentsPin]->GetString(NewTriggerId());
    Run(command, arguments, m_inputs[kDontWaitPin]->GetBoolean(NewTriggerId()));
    // Fires once Run has returned, even when the command was empty and nothing was started. For a
    // waiting plan that is after RunAndCapture has returned.
    m_outputs[0]->SendTrigger(NewTriggerId());
}

bool CInstShellExecute::TriggerOnLink(int pin) { return pin != kRunPin; }

void CInstShellExecute::Run(const CString& command, const CString& arguments, bool dontWait) {
    // Tests the unquoted text, so a command of blanks or of an empty pair of quotes starts
    // nothing.
    if (Unquoted(command).IsEmpty())
        return;
    Start(PlanLaunch(command, arguments, dontWait));
}

CInstWebURL::CInstWebURL(short, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(kPrimitiveId, synth, parent, x, y) {}

void CInstWebURL::L2R_TriggerId(uint32_t id, int pin) {
    if (pin != kOpenPin)
        return;
    const CString url = m_inputs[kLaunchUrlPin]->GetString(id);
    if (url.IsEmpty())
        return;
    // xdg-open would read a leading "-" as one of its options.
    if (url[0] == '-') {
        OutputDebugStringA("a URL may not begin with '-'\n");
        return;
    }
    LaunchPlan plan;
    plan.request.program = "xdg-open";
    plan.request.searchPath = true;
    plan.request.arguments = {Cp1252ToUtf8(url.View())};
    Start(plan);
}

bool CInstWebURL::TriggerOnLink(int) { return false; }
