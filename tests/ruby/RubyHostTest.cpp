/*
 * Exercises the process-wide Ruby interpreter host by posting small timed events to it and
 * checking what they left behind. The host takes over a posted item and may delete it long after
 * the poster has moved on, so results come back through a shared Outcome or, for Evaluate, as
 * text. Tests in one process share the interpreter with its globals, which is why changed
 * preferences and budgets are put back. Evaluate also serves as a barrier, since its item queues
 * behind those handed over earlier. Tests without the fixture start the host themselves, because
 * something has to be in place first.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Inst.h"
#include "base/Folders.h"
#include "base/Preferences.h"
#include "base/StreamLock.h"
#include "engine/Synth.h"
#include "engine/PlaybackInfo.h"
#include "engine/TimedEvent.h"
#include "engine/TimedEventScheduler.h"
#include "platform/arch/BuildArchitecture.h"
#include "platform/exec/ExecutableBuffer.h"
#include "platform/exec/FaultGuard.h"
#include "platform/win/FileSystem.h"
#include "ruby/RubyHost.h"
#include "ruby/RubyWorkItems.h"
#include "support/TemporaryFolder.h"

namespace {

// A component that records whether the host halted it. Tests without an engine pass none, and the
// constructor then avoids asking a null engine for its top module.
class ScriptTarget : public CInst, public IScriptComponent {
public:
    explicit ScriptTarget(CSynth* engine = nullptr)
        : CInst(1110, engine, engine != nullptr ? engine->GetTopModule() : nullptr, 0, 0) {}
    void SetHalted(bool halt, bool) override { halted = halt; }
    // Atomic, so a test may read it whichever thread calls SetHalted.
    std::atomic<bool> halted{false};
};

// Runs a piece of Ruby and tells what happened, through a record that
// outlives the item (the Ruby thread owns and deletes the item).
struct Outcome {
    // Set before the code is evaluated, so it is true even for a script that loops until it is
    // stopped.
    std::atomic<bool> ran{false};
    std::atomic<bool> raised{false};
    // False both while the item is alive and when another thread deleted it; true proves that the
    // deletion happened on the Ruby thread.
    std::atomic<bool> destroyedOnRubyThread{false};
    // Stays at -1 until Run copies the item's m_time into it.
    std::atomic<double> time{-1.0};
};

// With empty code the item touches no Ruby and just proves that it ran, which suits tests of order
// and disposal.
class ProbeItem : public CTimedEventBase {
public:
    ProbeItem(std::shared_ptr<Outcome> outcome, std::string code, CInst* target = nullptr)
        : CTimedEventBase(target, 0.0), m_outcome(std::move(outcome)), m_code(std::move(code)) {}
    // The Outcome is still valid here because the item holds a share of it, even if the test has
    // dropped its own.
    ~ProbeItem() override { m_outcome->destroyedOnRubyThread = RubyHost::GetInstance().IsRubyThread(); }
    void Run() override {
        m_outcome->ran = true;
        m_outcome->time = m_time;
        if (!m_code.empty()) {
            m_outcome->raised = !RubyEvalCode(m_code);
        }
    }

private:
    std::shared_ptr<Outcome> m_outcome;
    std::string m_code;
};

// The default Outcome is made anew at each call, so callers that omit it do not share a record.
// The result is that of Post: false covers a refused item as well as one that was stopped or given
// up on, and the Outcome tells these apart.
bool PostCode(const std::string& code, CInst* target = nullptr, int limitMs = RubyHost::kLimitFromPreference,
              std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>()) {
    return RubyHost::GetInstance().Post(new ProbeItem(outcome, code, target), limitMs);
}

// The interpreter's answer to an expression, as text.
std::string Evaluate(const std::string& expression) {
    // A local class cannot use the function's automatic variables but can use static ones. Being
    // static, the answer also outlives a call whose item finishes late.
    static std::mutex answerLock;
    static std::string answer;
    // Held across the post, so two threads asking at once cannot read each other's answer.
    std::lock_guard lock(answerLock);
    // A refused post then returns an empty string and not the previous answer.
    answer.clear();
    class Ask : public CTimedEventBase {
    public:
        explicit Ask(std::string code) : CTimedEventBase(nullptr, 0.0), m_code(std::move(code)) {}
        void Run() override {
            RubyValue value = kRubyNil;
            const RubyLibrary* library = RubyHost::GetInstance().GetLibrary();
            // The parentheses make several statements one expression: "c = GC.count; GC.start;
            // GC.count > c" gives the text of its last value, "true" or "false".
            if (!RubyEvalCode("(" + m_code + ").to_s", &value)) {
                // The error becomes part of the answer, so a failed comparison in a test shows the
                // Ruby message.
                RubyValue message = library->rb_obj_as_string(library->rb_errinfo());
                answer = std::string("<raised> ") + library->rb_string_value_cstr(&message);
                return;
            }
            // The text is copied into a std::string while still on the Ruby thread, so the caller
            // handles no Ruby memory.
            answer = library->rb_string_value_cstr(&value);
        }
        std::string m_code;
    };
    // Call this without the stream lock: under it Post can return before the item has run, and the
    // answer would be read too early.
    EXPECT_TRUE(RubyHost::GetInstance().Post(new Ask(expression)));
    return answer;
}

class RubyHostTest : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so Start must also succeed when the interpreter is
    // already up. The preferences are set again because some tests change them. A failed ASSERT
    // here keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(RubyHost::GetInstance().Start()) << RubyHost::GetInstance().GetUnavailableReason();
        GetPreferences().m_rubyInterpreterOn = true;
        GetPreferences().m_rubyTimeout = 8000;
    }
};

TEST_F(RubyHostTest, ThreadsStartingAtOnceShareOneInterpreter) {
    std::vector<std::future<bool>> starts;
    for (int i = 0; i < 3; ++i) {
        // The async policy forces a thread for each call; the default one may defer the calls to
        // get(), where they would run one after another.
        starts.push_back(std::async(std::launch::async, [] { return RubyHost::GetInstance().Start(); }));
    }
    for (auto& start : starts) {
        EXPECT_TRUE(start.get());
    }
    EXPECT_EQ(Evaluate("1 + 2"), "3");
}

TEST_F(RubyHostTest, ItemsRunInPostOrderWithConsecutiveTimes) {
    std::vector<std::shared_ptr<Outcome>> outcomes(3);
    std::vector<std::thread> posters;
    std::mutex order;
    for (auto& outcome : outcomes) {
        outcome = std::make_shared<Outcome>();
        // Capturing a reference to the element is sound because the vector already has its full
        // size and the threads are joined before it goes.
        posters.emplace_back([&outcome] { EXPECT_TRUE(PostCode("", nullptr, -1, outcome)); });
    }
    for (auto& poster : posters) {
        poster.join();
    }
    std::vector<double> times;
    for (auto& outcome : outcomes) {
        EXPECT_TRUE(outcome->ran);
        times.push_back(outcome->time);
    }
    // Which thread posts first is open, so the times are sorted: 7, 8 and 9 pass in whatever order
    // the threads got them, while a gap or a duplicate fails.
    std::sort(times.begin(), times.end());
    EXPECT_EQ(times[1], times[0] + 1.0);
    EXPECT_EQ(times[2], times[0] + 2.0);
}

TEST_F(RubyHostTest, PreferenceOffRefusesWithoutHalting) {
    GetPreferences().m_rubyInterpreterOn = false;
    ScriptTarget target;
    auto outcome = std::make_shared<Outcome>();
    EXPECT_FALSE(PostCode("$ran_while_off = true", &target, -1, outcome));
    // Turned on again before the last check, because Evaluate posts an item too.
    GetPreferences().m_rubyInterpreterOn = true;
    EXPECT_FALSE(outcome->ran);
    EXPECT_FALSE(target.halted);
    // An unset Ruby global reads as nil, so this also rules out that the refused code ran later.
    EXPECT_EQ(Evaluate("$ran_while_off.inspect"), "nil");
}

TEST_F(RubyHostTest, ScriptLimitNeverUnlimitedByNegativePreference) {
    struct Case {
        int component;
        int preference;
        int limit;
    };
    // A component limit of 0 or more wins, so 150 stays 150 and 0 stays 0 whatever the preference
    // says. With -1 the preference decides by its magnitude: -2000 gives 2000.
    const Case cases[] = {{-1, 8000, 8000}, {-1, -2000, 2000}, {-1, 0, 0}, {0, 8000, 0}, {150, -2000, 150}};
    for (const Case& c : cases) {
        EXPECT_EQ(RubyHost::ScriptLimit(c.component, c.preference), c.limit) << c.component << " " << c.preference;
    }
}

TEST_F(RubyHostTest, EncodingsAndFoldersAfterStart) {
    EXPECT_EQ(Evaluate("Encoding.default_external"), "UTF-8");
    EXPECT_EQ(Evaluate("Encoding.default_internal"), "Windows-1252");
    // end_with? accepts several suffixes, so each of the last three entries may match either
    // folder and their order is not checked.
    EXPECT_EQ(Evaluate("$LOAD_PATH.last(3).all? { |f| f.end_with?('/RubyInc', '" +
                       std::string(kBuildNames.rubyLibraryFolder) + "') }"),
              "true");
    EXPECT_EQ(Evaluate("$INSTALL_PATH.encoding"), "UTF-8");
}

// An install folder whose name is Ruby code goes in as a value (nothing of it
// runs), and a file in its RubyInc can be required. Run in a copy of this test
// program placed in such a folder, which it takes as its install folder: the
// library's own folder would be the build's, where the shared library lies.
TEST(RubyHostFolders, InstallFolderNameIsAValueAndItsRubyIncIsOnTheLoadPath) {
    // Marks the child process. The same test body runs twice: the parent builds the folder and
    // launches the copy, and the copy finds this variable set and does the Ruby checks.
    constexpr const char* kChild = "TESSARK_RUBY_FOLDER_PROBE";
    if (std::getenv(kChild) != nullptr) {
        // The link resolves to the copied program, so its parent is the oddly named folder. This
        // comes before Start so that the interpreter comes up with that folder.
        OverrideInstallFolder(FromNativePath(std::filesystem::read_symlink("/proc/self/exe").parent_path().string()));
        ASSERT_TRUE(RubyHost::GetInstance().Start()) << RubyHost::GetInstance().GetUnavailableReason();
        // Ruby does not interpolate in single quotes, so the name is compared character by
        // character. Pasted into double-quoted Ruby code, its quote would have ended the string
        // early.
        EXPECT_EQ(Evaluate("$INSTALL_PATH.end_with?('/a\"#{raise}b')"), "true");
        // require returns true on the first load, and 42 shows that the file written by the parent
        // is the one that ran.
        EXPECT_EQ(Evaluate("[require('tessark_folder_probe'), $tessark_folder_probe].inspect"), "[true, 42]");
        // Without this return the child would go on to build a folder and launch a child of its
        // own.
        return;
    }
    TemporaryFolder temporary;
    const std::filesystem::path folder = temporary.Path("a\"#{raise}b");
    std::filesystem::create_directories(folder / "RubyInc");
    const std::string probe = "$tessark_folder_probe = 42\n";
    WriteFileBytes(folder / "RubyInc" / "tessark_folder_probe.rb", Bytes(probe.begin(), probe.end()));
    const std::filesystem::path copy = folder / "test_ruby_host";
    std::filesystem::copy_file("/proc/self/exe", copy);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
    // The folder's name holds a double quote and no single one.
    EXPECT_EQ(RunCommand(std::string(kChild) + "=1 '" + copy.string() +
                         "' --gtest_filter=RubyHostFolders.* > '" + temporary.Path("child.txt").string() + "' 2>&1"),
              0)
        << [&] {
               // Evaluated only when the expectation fails, to show the child's output in the
               // parent's report.
               const Bytes output = ReadFileBytes(temporary.Path("child.txt"));
               return std::string(output.begin(), output.end());
           }();
}

TEST_F(RubyHostTest, HostKeepsItsSignalHandlers) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGCHLD}) {
        struct sigaction action {};
        // A null new action makes this a pure query. CRuby normally installs handlers of its own,
        // for SIGINT among others, so the default must have been kept or put back.
        sigaction(signal, nullptr, &action);
        EXPECT_EQ(action.sa_handler, SIG_DFL) << signal;
    }
}

struct FaultingCode {
    const ExecutableBuffer* code;
};

// The guard takes a plain function and a void pointer, hence the FaultingCode struct that carries
// the buffer through.
void RunFaultingCode(void* context) {
    const auto* run = static_cast<const FaultingCode*>(context);
    CallGuardedCode(run->code->Data(), 0, nullptr, run->code->Data(), run->code->Size());
}

// The interpreter installs its own fault handlers at start; generated code
// that faults afterwards must still come back to the guard, and the
// interpreter's collector must keep working (its crash report stops it).
void RunNothing(void*) {}

TEST(RubyHostFaults, GeneratedCodeFaultAfterStartIsRecovered) {
    // The guard is installed first, as when a schematic ran before any script.
    CodeFaultRecord first;
    EXPECT_TRUE(RunGuardedBlock(&RunNothing, nullptr, first));
    ASSERT_TRUE(RubyHost::GetInstance().Start());
    // mov rax, 16; mov dword [rax], 1; ret
    const unsigned char bytes[] = {0x48, 0xC7, 0xC0, 0x10, 0, 0, 0, 0xC7, 0x00, 0x01, 0, 0, 0, 0xC3};
    ExecutableBuffer code(64);
    ASSERT_TRUE(code.Append(bytes, sizeof bytes));
    code.Seal();
    FaultingCode run{&code};
    const std::string before = Evaluate("GC.count");
    CodeFaultRecord record;
    int signal = 0;
    // False reports the fault; that the call returns at all shows that the guard, and not Ruby's
    // handler, dealt with it.
    EXPECT_FALSE(RunGuardedBlock(&RunFaultingCode, &run, record, &signal));
    EXPECT_EQ(signal, SIGSEGV);
    EXPECT_EQ(Evaluate("c = GC.count; GC.start; GC.count > c"), "true");
    EXPECT_GT(std::stoi(Evaluate("GC.count")), std::stoi(before));
}

// A second copy of the library in one process finds the interpreter taken:
// it starts none, and says why.
TEST(RubyHostDeathTest, InterpreterStartedElsewhereIsNotClaimedTwice) {
    // The threadsafe style starts the program afresh for the child, so no interpreter from an
    // earlier test is present there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child sets Ruby up directly and then asks the host to start. It exits with 3 if the
    // library does not load, 4 if Ruby's setup fails, 1 if the host starts, accepts an item or
    // gives another reason, and 0 for the expected refusal.
    EXPECT_EXIT(
        {
            std::string error;
            const RubyLibrary* library = LoadRubyLibrary(error);
            if (library == nullptr)
                _exit(3);
            volatile RubyValue stackBase = 0;
            library->ruby_init_stack(&stackBase);
            if (library->ruby_setup() != 0)
                _exit(4);
            const bool started = RubyHost::GetInstance().Start();
            const std::string reason = RubyHost::GetInstance().GetUnavailableReason();
            const bool refused = !RubyHost::GetInstance().Post(new CTimedEventRunRubyCode("1"));
            _exit(!started && refused && reason.find("already running") != std::string::npos ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Each hostile script ends with the target halted or the error caught, and
// the next item of another component runs.
TEST_F(RubyHostTest, HostileScriptsEndAndTheHostGoesOn) {
    struct Case {
        const char* name;
        const char* code;
        int limitMs;
        bool completes;  // the item ends by itself (with a Ruby error)
    };
    // A limit of -1 uses the 8000 ms preference, ample for scripts that fail by themselves; the
    // endless ones get 150 ms to keep the test short.
    const Case cases[] = {
        {"raise", "raise 'boom'", -1, true},
        {"loop", "loop {}", 150, false},
        {"sleep", "sleep 100", 150, false},
        {"recursion", "def deep(n) = deep(n + 1) + 1; deep(0)", -1, true},
        {"huge string", "'x' * 2**40", -1, true},
        {"exit", "exit", -1, true},
        {"exit!", "exit!", -1, true},
        {"Process.exit!", "Process.exit!(3)", -1, true},
        {"abort", "abort 'bye'", -1, true},
        {"main raise", "Thread.main.raise 'at main'; sleep 0.2", -1, true},
        {"main kill", "Thread.main.kill", -1, true},
        {"never interrupt", "Thread.handle_interrupt(Object => :never) { loop {} }", 150, false},
        {"looping ensure", "begin; sleep 100; ensure; loop {}; end", 150, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptTarget target;
        auto outcome = std::make_shared<Outcome>();
        const bool completed = PostCode(c.code, &target, c.limitMs, outcome);
        EXPECT_EQ(completed, c.completes);
        // Halting mirrors completion: a script that ends in a Ruby error leaves its target
        // running, and one that had to be stopped halts it.
        EXPECT_EQ(target.halted.load(), !c.completes);
        ScriptTarget other;
        EXPECT_EQ(Evaluate("6 * 7"), "42");
        EXPECT_FALSE(other.halted);
    }
    EXPECT_GE(RubyHost::GetInstance().GetRetiredWorkers(), 1u);
}

// An item whose poster gave up while the Ruby thread is still inside it
// refuses the next post and halts that poster's target; a target that posts
// nothing is left alone, and once the item ends posts run again.
TEST_F(RubyHostTest, StuckItemHaltsOnlyTheNextPostersTarget) {
    // The item has no limit of its own; its poster gives up after 1.3 s.
    GetPreferences().m_rubyTimeout = -300;
    ScriptTarget first;
    ScriptTarget next;
    ScriptTarget bystander;
    auto stuck = std::make_shared<Outcome>();
    // The limit of 0 and the 3 s sleep let the item outlast its poster, so the next post meets a
    // Ruby thread that is still busy.
    EXPECT_FALSE(PostCode("sleep 3", &first, 0, stuck));
    EXPECT_TRUE(stuck->ran);
    EXPECT_TRUE(first.halted);
    GetPreferences().m_rubyTimeout = 8000;
    auto refused = std::make_shared<Outcome>();
    EXPECT_FALSE(PostCode("", &next, -1, refused));
    EXPECT_TRUE(next.halted);
    EXPECT_FALSE(refused->ran);
    EXPECT_FALSE(bystander.halted);
    bool ranAgain = false;
    // Tries for up to 400 times 50 ms, about 20 s, well beyond the 3 s sleep. These posts have no
    // target, so a refusal halts nothing.
    for (int i = 0; i < 400 && !ranAgain; ++i) {
        ranAgain = RubyHost::GetInstance().Post(new ProbeItem(std::make_shared<Outcome>(), ""));
        if (!ranAgain)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(ranAgain);
    EXPECT_FALSE(bystander.halted);
}

TEST_F(RubyHostTest, ItemThatKeepsGrowingIsStopped) {
    // 96 << 20 is 96 MiB. The script adds 1 MiB per turn and keeps it reachable through $hoard, so
    // the collector cannot free it and the budget is soon passed.
    RubyHost::SetMemoryBudget(size_t{96} << 20);
    ScriptTarget target;
    EXPECT_FALSE(PostCode("$hoard = []; loop { $hoard << 'x' * (1 << 20) }", &target, 0));
    // The budget is shared by the whole process and would otherwise apply to later tests.
    RubyHost::SetMemoryBudget(0);
    EXPECT_TRUE(target.halted);
    // Dropping $hoard lets the collector reclaim the memory before other items run.
    EXPECT_EQ(Evaluate("$hoard = nil; 6 * 7"), "42");
}

TEST_F(RubyHostTest, ThreadLeftSpinningDoesNotStopLaterItems) {
    // The item ends as soon as the thread is created, so the post succeeds while the loop keeps
    // running in the background.
    EXPECT_TRUE(PostCode("$spinner = Thread.new { loop {} }"));
    EXPECT_EQ(Evaluate("$spinner.alive?"), "true");
    // The join matters: kill may return before the thread is dead, and alive? could still say
    // true.
    EXPECT_EQ(Evaluate("$spinner.kill; $spinner.join; $spinner.alive?"), "false");
}

TEST_F(RubyHostTest, HandOverUnderStreamLockReturnsBeforeItRuns) {
    auto outcome = std::make_shared<Outcome>();
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    class Gated : public CTimedEventBase {
    public:
        Gated(std::shared_future<void> opened, std::shared_ptr<Outcome> outcome)
            : CTimedEventBase(nullptr, 0.0), m_opened(std::move(opened)), m_outcome(std::move(outcome)) {}
        void Run() override {
            // Blocks the Ruby thread until the test opens the gate, so the check after Post does
            // not depend on timing.
            m_opened.wait();
            m_outcome->ran = true;
        }
        std::shared_future<void> m_opened;
        std::shared_ptr<Outcome> m_outcome;
    };
    {
        StreamLockGuard lock;
        EXPECT_TRUE(RubyHost::GetInstance().Post(new Gated(opened, outcome)));
        // Certain to hold, as the gate is still shut.
        EXPECT_FALSE(outcome->ran);
    }
    gate.set_value();
    EXPECT_EQ(Evaluate(":after"), "after");  // queued behind the hand-over
    EXPECT_TRUE(outcome->ran);
}

// An item that raises one event for another component's engine.
class RaisingForOther : public CTimedEventBase {
public:
    RaisingForOther(CInst* target, CInst* receiver, std::shared_ptr<Outcome> outcome)
        : CTimedEventBase(target, 0.0), m_receiver(receiver), m_outcome(std::move(outcome)) {}
    void Run() override {
        m_outcome->ran = true;
        // Raised from inside Run for a target other than the item's own, so a host that used the
        // running item's engine would put it in the wrong scheduler.
        RubyHost::GetInstance().QueueTimedEvent(new CTimedEventBase(m_receiver, 5.0));
    }
    CInst* m_receiver;
    std::shared_ptr<Outcome> m_outcome;
};

TEST_F(RubyHostTest, RaisedEventsReachTheirOwnTargetsEngine) {
    struct Case {
        const char* name;
        bool underStreamLock;
        bool offline;
    };
    const Case cases[] = {{"synchronous", false, false}, {"hand-over", true, false}, {"offline", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The engines are declared before the targets that point to them, and so are destroyed
        // after them.
        CSynth scriptEngine;
        CSynth receiverEngine;
        scriptEngine.GetPlaybackInfo().SetHostOffline(c.offline);
        ScriptTarget script(&scriptEngine);
        ScriptTarget receiver(&receiverEngine);
        auto outcome = std::make_shared<Outcome>();
        bool ranBeforeReturn = false;
        if (c.underStreamLock) {
            StreamLockGuard lock;
            EXPECT_TRUE(RubyHost::GetInstance().Post(new RaisingForOther(&script, &receiver, outcome)));
            // Read while the lock is still held; once it is released, a hand-over could run and
            // blur the result.
            ranBeforeReturn = outcome->ran;
        } else {
            EXPECT_TRUE(RubyHost::GetInstance().Post(new RaisingForOther(&script, &receiver, outcome)));
            ranBeforeReturn = outcome->ran;
        }
        // Offline hand-overs wait; a synchronous post always does.
        if (!c.underStreamLock || c.offline) {
            // The plain hand-over is left unchecked here, since it may or may not have run by
            // then.
            EXPECT_TRUE(ranBeforeReturn);
        }
        Evaluate("nil");  // the hand-over and its events are done before the next item
        EXPECT_EQ(receiverEngine.GetScheduler()->TimedCount(), 1u);
        EXPECT_EQ(scriptEngine.GetScheduler()->TimedCount(), 0u);
        // The pending event points to the receiver, so it is removed before the receiver goes out
        // of scope.
        receiverEngine.RemoveEventsFor(&receiver, true);
    }
}

TEST_F(RubyHostTest, MarkedEventsDieOnTheRubyThreadUnrun) {
    std::vector<std::shared_ptr<Outcome>> outcomes;
    for (int i = 0; i < 2; ++i) {
        auto outcome = std::make_shared<Outcome>();
        auto* item = new ProbeItem(outcome, "");
        item->m_disposeOnScriptThread = 1;
        // Covers two ways to the same end: giving a marked event up directly, and posting it as if
        // it should run.
        if (i == 0) {
            RubyHost::ReleaseEvent(item, false);
        } else {
            // Either answer from Post is accepted as long as the item did not run. The item may be
            // gone by now, so the Outcome is read instead.
            EXPECT_FALSE(RubyHost::GetInstance().Post(item) && outcome->ran);
        }
        outcomes.push_back(outcome);
    }
    Evaluate("nil");  // the disposals run before the next item
    for (auto& outcome : outcomes) {
        EXPECT_FALSE(outcome->ran);
        EXPECT_TRUE(outcome->destroyedOnRubyThread);
    }
}

TEST_F(RubyHostTest, RaisedEventsOfAnAbandonedOrStoppedItemAreDiscarded) {
    class Raising : public CTimedEventBase {
    public:
        explicit Raising(std::shared_ptr<Outcome> outcome) : CTimedEventBase(nullptr, 0.0), m_outcome(std::move(outcome)) {}
        void Run() override {
            // Queued before the endless loop, so the event is pending when the item is stopped.
            // Raising does not write to the Outcome itself, which therefore describes the raised
            // item alone.
            RubyHost::GetInstance().QueueTimedEvent(new ProbeItem(m_outcome, ""));
            RubyEvalCode("loop {}");
        }
        std::shared_ptr<Outcome> m_outcome;
    };
    ScriptTarget target;
    auto outcome = std::make_shared<Outcome>();
    auto* item = new Raising(outcome);
    // The constructor passes no target, so it is set here, before Post takes the item over.
    item->m_target = &target;
    EXPECT_FALSE(RubyHost::GetInstance().Post(item, 100));
    EXPECT_TRUE(target.halted);
    // On a loaded machine the poster may give up before the watchdog has
    // stopped the loop; the raised item goes when the loop does.
    for (int i = 0; i < 400 && !outcome->destroyedOnRubyThread; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(outcome->ran);
    // Discarded does not mean leaked: the raised item was deleted, and on the Ruby thread.
    EXPECT_TRUE(outcome->destroyedOnRubyThread);
}

}  // namespace
