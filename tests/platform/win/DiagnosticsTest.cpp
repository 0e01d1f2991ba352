/*
 * Checks how message boxes and debug output behave without a screen: what they answer, where their
 * text goes and what a DiagnosticsCapture records. The answers come from a script set beforehand,
 * or from the cancelling choice when the script has nothing valid. The TESSARK_DEBUG_OUTPUT
 * variable chooses where debug output is written. Script and variable outlast a single call, so
 * the fixture resets both before and after each test. Standard error is captured around the calls,
 * both to inspect it and to keep the test log quiet.
 */
#include "platform/win/Diagnostics.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

// Opened in binary mode so that line ends and UTF-8 bytes are compared exactly as written. A
// missing file reads as an empty string.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class DiagnosticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("TESSARK_DEBUG_OUTPUT");
        SetMessageBoxScript({});
    }
    void TearDown() override {
        unsetenv("TESSARK_DEBUG_OUTPUT");
        SetMessageBoxScript({});
        // Removing a file that does not exist is no error, so tests that never write the log need
        // no special case.
        std::filesystem::remove(m_file);
    }

    // The process id keeps test processes that run at the same time from sharing one log file.
    std::filesystem::path m_file =
        std::filesystem::temp_directory_path() / ("tessark-diagnostics-" + std::to_string(getpid()) + ".log");
};

TEST_F(DiagnosticsTest, HeadlessMessageBoxAnswersOkAndIsCapturedAndLogged) {
    DiagnosticsCapture capture;
    testing::internal::CaptureStderr();
    SetMessageBoxScript({IDCANCEL});  // a plain box is not a question: the script stays
    const int answer = ShowMessageBox("Could not open the file", "Tessark", MB_OK | MB_ICONERROR);
    const std::string logged = testing::internal::GetCapturedStderr();

    EXPECT_EQ(answer, IDOK);
    const auto records = capture.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, DiagnosticsRecord::Kind::MessageBox);
    EXPECT_EQ(records[0].text, "Could not open the file");
    EXPECT_EQ(records[0].caption, "Tessark");
    EXPECT_EQ(records[0].flags, MB_OK | MB_ICONERROR);
    EXPECT_EQ(records[0].answer, IDOK);
    EXPECT_NE(logged.find("Could not open the file"), std::string::npos) << logged;
    EXPECT_EQ(ShowMessageBox("Save?", "", MB_OKCANCEL), IDCANCEL);
}

TEST_F(DiagnosticsTest, UnscriptedQuestionAnswersItsCancellingChoice) {
    // The flags choose the buttons, and expected is the answer with no script set. The same row
    // checks both the box and CancellingAnswer, so the two cannot drift apart.
    struct Case {
        unsigned flags;
        int expected;
    };
    const Case cases[] = {
        {MB_OKCANCEL, IDCANCEL},
        {MB_YESNOCANCEL | MB_ICONQUESTION, IDCANCEL},
        {MB_YESNO, IDNO},
        {MB_RETRYCANCEL, IDCANCEL},
        {MB_ABORTRETRYIGNORE, IDABORT},
        {MB_CANCELTRYCONTINUE, IDCANCEL},
        {MB_OK, IDOK},
        {MB_ICONWARNING, IDOK},
    };
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        EXPECT_EQ(ShowMessageBox("Question", "Caption", c.flags), c.expected) << c.flags;
        EXPECT_EQ(CancellingAnswer(c.flags), c.expected) << c.flags;
    }
    testing::internal::GetCapturedStderr();
}

TEST_F(DiagnosticsTest, ScriptedAnswersAreUsedInOrderAndOnlyWhenValid) {
    testing::internal::CaptureStderr();
    // An answer that does not fit is used up, not kept: q3 takes IDOK, rejects it and cancels, and
    // q4 then gets IDNO.
    SetMessageBoxScript({IDYES, IDRETRY, IDOK, IDNO});
    EXPECT_EQ(ShowMessageBox("q1", "", MB_YESNO), IDYES);
    EXPECT_EQ(ShowMessageBox("q2", "", MB_RETRYCANCEL), IDRETRY);
    EXPECT_EQ(ShowMessageBox("q3", "", MB_YESNOCANCEL), IDCANCEL);  // IDOK is no button of it
    EXPECT_EQ(ShowMessageBox("q4", "", MB_YESNOCANCEL), IDNO);
    EXPECT_EQ(ShowMessageBox("q5", "", MB_YESNOCANCEL), IDCANCEL);  // script used up
    testing::internal::GetCapturedStderr();
}

TEST_F(DiagnosticsTest, DebugOutputIsDiscardedUnlessRequestedButAlwaysCaptured) {
    DiagnosticsCapture capture;
    testing::internal::CaptureStderr();
    OutputDebugStringA("dropped\r\n");
    // With the variable unset nothing is written, yet the text still appears as the first captured
    // record at the end.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    setenv("TESSARK_DEBUG_OUTPUT", "stderr", 1);
    testing::internal::CaptureStderr();
    OutputDebugStringA("ASM Code Error near: mov\r\n");
    // The trailing "\r\n" is written as a single "\n", whereas the captured record keeps the text
    // as it was passed.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ASM Code Error near: mov\n");

    setenv("TESSARK_DEBUG_OUTPUT", m_file.c_str(), 1);
    testing::internal::CaptureStderr();
    // Has no line end of its own. The file check below expects one to be added.
    OutputDebugStringA("to the file");
    ShowMessageBox("boxes too", "Title", MB_OK);
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(logged.find("to the file"), std::string::npos);
    // Unlike debug output, a box is still logged to standard error when a file is chosen, and it
    // goes to the file too.
    EXPECT_NE(logged.find("boxes too"), std::string::npos);
    // The single byte E9 must reach the file as the two bytes C3 A9.
    OutputDebugStringA("caf\xE9");
    const std::string file = ReadFile(m_file);
    EXPECT_NE(file.find("caf\xC3\xA9\n"), std::string::npos) << "written as UTF-8: " << file;
    // The text must stand at the very start, so nothing from the two earlier calls went into the
    // file.
    EXPECT_EQ(file.rfind("to the file\n", 0), 0u) << file;
    EXPECT_NE(file.find("boxes too"), std::string::npos) << file;

    const auto records = capture.Records();
    // Four debug strings and one box, wherever each was written.
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0].text, "dropped\r\n");
    EXPECT_EQ(records[0].kind, DiagnosticsRecord::Kind::DebugOutput);
}

TEST_F(DiagnosticsTest, CapturesNestAndSeeEveryThread) {
    DiagnosticsCapture outer;
    {
        // While this inner capture lives it takes the records. The outer one sees only what is
        // raised after the block ends.
        DiagnosticsCapture inner;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([] {
                for (int i = 0; i < 50; ++i)
                    OutputDebugStringA("worker");
            });
        std::map<std::thread::id, int> perThread;
        for (std::thread& thread : threads) {
            // The id has to be read before join, because a joined thread reports the empty id.
            perThread[thread.get_id()] = 0;
            thread.join();
        }
        // Each record names the thread that raised it.
        for (const DiagnosticsRecord& record : inner.Records())
            ++perThread[record.thread];
        // A record from some other thread would have added a fifth key to the map, so the size
        // also proves that no stranger is among them.
        EXPECT_EQ(perThread.size(), 4u);
        for (const auto& [thread, count] : perThread)
            EXPECT_EQ(count, 50);
    }
    OutputDebugStringA("after");
    ASSERT_EQ(outer.Records().size(), 1u);
    EXPECT_EQ(outer.Records()[0].text, "after");
    EXPECT_EQ(outer.Records()[0].thread, std::this_thread::get_id());
}

}  // namespace
