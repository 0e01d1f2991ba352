// The bytes a bus end appends to copy its stream members into its own slots,
// read back by two disassemblers: a float member is one aligned move in and
// out, a double member two.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "asm/templates/ExecutableStreamCodeWriter.h"
#include "catalogue/ConnectorTypes.h"
#include "components/generic/InstBusEnd.h"
#include "components/generic/InstBusGroup.h"
#include "platform/exec/ExecutableBuffer.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/components/generic/RoutingDoubles.h"
#include "tests/support/TemporaryFolder.h"

namespace {

namespace CT = ConnectorType;
using routing::DownstreamDouble;
using routing::Log;
using routing::UpstreamDouble;

// The shell's own lookup answers: command -v exits with 0 only when it finds the name. Both output
// streams are discarded, so the exit status is all that counts and a missing tool leaves no noise
// in the test log.
bool HaveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// "movaps xmm0, XMMWORD PTR [rbp+0x448]" and "movaps xmm0, xmmword ptr [rbp + 1096]"
// both read "movaps xmm0,[rbp+1096]".
std::string Normalise(std::string text) {
    // The lambda takes an unsigned char because tolower is undefined for negative values, which a
    // plain char may hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    // A line of blanks only has no first non-blank, so the erase runs to the end and the result is
    // an empty string, which LlvmMc drops.
    text.erase(0, text.find_first_not_of(" \t"));
    // The size words contain blanks themselves, so they must go before the text is split at its
    // first blank.
    for (const char* size : {"xmmword ptr ", "qword ptr "}) {
        for (size_t at = text.find(size); at != std::string::npos; at = text.find(size))
            text.erase(at, std::string(size).size());
    }
    const size_t space = text.find_first_of(" \t");
    std::string mnemonic = text.substr(0, space);
    std::string operands;
    // An instruction without operands has no blank; starting at the end of the text then skips the
    // loop, and the mnemonic is returned alone.
    for (size_t i = space == std::string::npos ? text.size() : space; i < text.size(); ++i) {
        if (!std::isspace(static_cast<unsigned char>(text[i])))
            operands += text[i];
    }
    std::string decimal;
    for (size_t i = 0; i < operands.size();) {
        // Hexadecimal numbers are rewritten in decimal and everything else is copied one character
        // at a time: 0x448 is 4 * 256 + 4 * 16 + 8 = 1096.
        if (operands.compare(i, 2, "0x") == 0) {
            size_t end = i + 2;
            while (end < operands.size() && std::isxdigit(static_cast<unsigned char>(operands[end])))
                ++end;
            decimal += std::to_string(std::stoll(operands.substr(i + 2, end - i - 2), nullptr, 16));
            i = end;
        } else {
            decimal += operands[i++];
        }
    }
    return decimal.empty() ? mnemonic : mnemonic + " " + decimal;
}

// An instruction line holds the address, a colon and tab, the bytes, another tab, then the text.
// Headings lack the first mark, and a line that only carries on the bytes of a long instruction
// lacks the second tab, so neither is taken for an instruction.
std::vector<std::string> Objdump(const std::string& file) {
    std::string output;
    CaptureCommand("objdump -D -b binary -m i386:x86-64 -M intel " + file, output);
    std::vector<std::string> lines;
    std::istringstream in(output);
    std::string text;
    while (std::getline(in, text)) {
        const size_t colon = text.find(":\t");
        const size_t tab = colon == std::string::npos ? colon : text.find('\t', colon + 2);
        if (tab != std::string::npos)
            lines.push_back(Normalise(text.substr(tab + 1)));
    }
    return lines;
}

// Unlike objdump this tool reads the bytes as hexadecimal text, and variant 1 selects Intel
// operand order. Directives such as .text start with a dot and are left out along with blank
// lines.
std::vector<std::string> LlvmMc(const std::string& file) {
    std::string output;
    CaptureCommand("llvm-mc-14 --disassemble -triple=x86_64 --output-asm-variant=1 " + file + " 2>/dev/null", output);
    std::vector<std::string> lines;
    std::istringstream in(output);
    std::string text;
    while (std::getline(in, text)) {
        const std::string line = Normalise(text);
        if (!line.empty() && line[0] != '.')
            lines.push_back(line);
    }
    return lines;
}

// The example of outputs Float, float stream and double stream at base 1000.
TEST(BusEndGlue, CopiesStreamMembersWithAlignedMoves) {
    if (!HaveTool("objdump") || !HaveTool("llvm-mc-14"))
        GTEST_SKIP() << "objdump or llvm-mc-14 is not installed (binutils, llvm-14)";
    ComponentBench bench;
    auto* group = bench.Create<CInstBusGroup>(134);
    BenchSource* names = bench.Feed(group, 0, CT::String);
    names->stringValue = "v,f,d";
    // The member pins exist only once the names have arrived with a trigger, so this comes before
    // the links to inputs 1 to 3.
    names->Fire();
    Log log;
    bench.Link(bench.AddSource(CT::Float), 0, group, 1);
    bench.Link(new UpstreamDouble(&bench.Root(), CT::Mono, log, "f"), 0, group, 2);
    bench.Link(new UpstreamDouble(&bench.Root(), CT::MonoDouble, log, "d"), 0, group, 3);
    auto* end = bench.Create<CInstBusEnd>(200);
    BenchSource* endNames = bench.Feed(end, 0, CT::String);
    bench.Join(group, 0, end, 1);
    endNames->stringValue = "v,f,d";
    endNames->Fire();
    const int sinkTypes[] = {CT::Float, CT::Mono, CT::MonoDouble};
    // The outputs take their types from these sinks, and the layout below depends on the types, so
    // the links come first.
    for (int i = 0; i < 3; ++i)
        bench.Link(end, i, new DownstreamDouble(&bench.Root(), sinkTypes[i], log, "sink"), 0);

    int cursor = 1000;
    end->R2L_AllocateOffsets(1, cursor, 1);
    // The addresses to read from belong to the member sources, so they are asked of the group;
    // only the end's own slots are written out as numbers below.
    const int32_t floatMember = group->R2L_BusGetOffset("f", 1, 0);
    const int32_t doubleMember = group->R2L_BusGetOffset("d", 1, 0);
    // Output 3 is one past the last, and its offset is the end of the layout: three slots of 32
    // bytes from 1000 reach 1096.
    EXPECT_EQ(end->R2L_GetOffset(1, 3), 1096) << "the end's layout ends at 1096";

    ExecutableBuffer buffer(4096);
    ExecutableStreamCodeWriter writer(buffer);
    // Only the two stream outputs are compiled, both in the same pass. Output 0 is a plain float
    // and takes no part.
    end->R2L_Compile(2, nullptr, 1, writer, 1);
    end->R2L_Compile(2, nullptr, 1, writer, 2);
    ASSERT_FALSE(writer.HasOverflowed());

    TemporaryFolder folder;
    const std::string binary = folder.Path("glue.bin").string();
    const std::string hex = folder.Path("glue.txt").string();
    {
        // The inner scope closes both files, so their contents are on disk before the
        // disassemblers open them.
        std::ofstream raw(binary, std::ios::binary);
        raw.write(reinterpret_cast<const char*>(buffer.Data()), static_cast<std::streamsize>(buffer.Size()));
        std::ofstream text(hex);
        // The cast to int makes the stream print a number; a byte would be printed as a character.
        for (size_t i = 0; i < buffer.Size(); ++i)
            text << "0x" << std::hex << static_cast<int>(buffer.Data()[i]) << ' ';
    }
    const auto at = [](int32_t offset) { return "[rbp+" + std::to_string(offset) + "]"; };
    // One aligned move carries 16 bytes, so the float member needs one register. The double member
    // needs two, the second 16 bytes on: 1064 + 16 = 1080. Both halves are loaded before either is
    // stored.
    const std::vector<std::string> expected = {
        "movaps xmm0," + at(floatMember),
        "movaps " + at(1032) + ",xmm0",
        "movapd xmm0," + at(doubleMember),
        "movapd xmm1," + at(doubleMember + 16),
        "movapd " + at(1064) + ",xmm0",
        "movapd " + at(1080) + ",xmm1",
    };
    EXPECT_EQ(Objdump(binary), expected);
    EXPECT_EQ(LlvmMc(hex), expected);
}

}  // namespace
