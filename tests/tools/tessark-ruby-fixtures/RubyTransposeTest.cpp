// MIDI end to end: the demo's MIDI file played into a plug-in whose Ruby
// component moves notes an octave up and passes everything else to the
// host's MIDI output.
#include <gtest/gtest.h>

#include <string>

#include "support/TemporaryFolder.h"
#include "tests/tools/tessark-demo-schematic/DemoPlugin.h"

namespace {

// Offline the script's answer is fired in the block and at the frame of the
// message that caused it: every note leaves 12 semitones up at the frame it
// came in, and the sustain pedal passes unchanged.
TEST(RubyTranspose, OfflineEveryNoteLeavesAnOctaveUpAtTheFrameItCameIn) {
    TemporaryFolder folder;
    const std::string plugin = folder.Path("RubyTranspose.so").string();
    ASSERT_NO_FATAL_FAILURE(MakeRubyFixturePlugin(folder, "ruby-transpose.tks", plugin));
    std::string output;
    const std::string midi = folder.Path("demo.mid").string();
    ASSERT_EQ(RunCollecting(folder, "/usr/bin/python3 " + SourcePath("scripts/make-demo-midi.py").string() + " " + midi,
                            output),
              0)
        << output;
    const std::string trace = folder.Path("trace.txt").string();
    ASSERT_EQ(RunCollecting(folder,
                            Tool("tools/tessark-host/tessark-host") +
                                " --offline --rate 48000 --block 512 --seconds 14 --midi " + midi + " --trace " +
                                trace + " " + plugin,
                            output),
              0)
        << output;
    EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
    EXPECT_EQ(output.find("runtime error"), std::string::npos) << output;
    EXPECT_NE(output.find("midi: in 28, out 28"), std::string::npos) << output;
    std::string report;
    EXPECT_EQ(RunCollecting(folder,
                            "/usr/bin/python3 " + SourcePath("scripts/ruby-transpose-report.py").string() + " 48000 " +
                                midi + " " + trace,
                            report),
              0)
        << report;
    EXPECT_NE(report.find("expected: 28 messages, 26 of them notes\nsent: 28 messages\nOK\n"), std::string::npos)
        << report;
}

}  // namespace
