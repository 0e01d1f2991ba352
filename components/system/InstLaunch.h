// CInstShellExecute runs a program, opens a document or runs a program with
// raised rights; CInstWebURL opens a URL with the desktop's handler. Programs
// get their arguments as an argument vector, never through a shell.
#pragma once

#include "core/Inst.h"
#include "platform/exec/ChildProcess.h"

class CInstShellExecute : public CInst {
public:
    static constexpr short kPrimitiveId = 286;

    CInstShellExecute(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    void L2R_TriggerId(uint32_t id, int pin) override;
    bool TriggerOnLink(int pin) override;

private:
    void Run(const CString& command, const CString& arguments, bool dontWait);
};

class CInstWebURL : public CInst {
public:
    static constexpr short kPrimitiveId = 455;

    CInstWebURL(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    void L2R_TriggerId(uint32_t id, int pin) override;
    bool TriggerOnLink(int pin) override;
};

// What a command text and an argument text start, as the launch component
// starts it: "open" hands the document to xdg-open, "runas" hands the program
// and its arguments to pkexec, anything else is the program itself.
// An empty program: the launch was refused.
struct LaunchPlan {
    ChildProcessRequest request;
    bool waits = false;
};
LaunchPlan PlanLaunch(const CString& command, const CString& arguments, bool dontWait);
