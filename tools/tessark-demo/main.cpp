// The demo of the foundation: the default preferences and the bytes of a
// small archive of typed values.
#include "base/Preferences.h"
#include "platform/crt/Crt.h"
#include "platform/crt/HexText.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "tools/common/ToolMain.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <vector>

namespace {

// Writes one value of each kind into an archive in memory and returns the raw bytes. The strings
// cover three lengths: 7 characters, none, and 256, which is one more than a single length byte
// can hold.
std::vector<BYTE> SampleArchive() {
    CMemFile file;
    {
        CArchive archive(&file, CArchive::store);
        archive << 1234 << 0.5 << true << CString("Tessark") << CString() << CString('x', 256);
        // The archive buffers its writes, so it has to be closed before the file's length is
        // taken.
        archive.Close();
    }
    const auto length = static_cast<UINT>(file.GetLength());
    std::vector<BYTE> bytes(length);
    // Writing left the position at the end, where a read would return nothing.
    file.SeekToBegin();
    file.Read(bytes.data(), length);
    return bytes;
}

// Prints 16 bytes to a row, each led by its offset in hex. For example, 40 bytes give rows 0000,
// 0010 and 0020, the last with 8 bytes; an empty vector prints nothing.
void PrintHex(const std::vector<BYTE>& bytes) {
    for (std::size_t row = 0; row < bytes.size(); row += 16) {
        const std::span<const BYTE> rowBytes(bytes.data() + row, std::min<std::size_t>(16, bytes.size() - row));
        const std::string line =
            CrtFormat("  %04x: ", static_cast<unsigned>(row)) + BytesToHexText(rowBytes, HexCase::Lower, " ");
        std::printf("%s\n", line.c_str());
    }
}

const ToolDescription Tool{"tessark-demo",
                           "usage: tessark-demo\n"
                           "  prints the default preferences and the bytes of a small archive of typed values\n"};

}  // namespace

int main(int argc, char** argv) {
    return RunTool(Tool, argc, argv, [](const std::vector<std::string>& arguments) {
        if (!arguments.empty())
            throw ToolUsageError("unexpected argument " + arguments.front());
        std::printf("Default preferences:\n");
        for (const auto& [name, value] : DescribePreferences(Preferences()))
            std::printf("  %s = %s\n", name.GetString(), value.GetString());

        const std::vector<BYTE> archive = SampleArchive();
        std::printf("\nSample archive: 1234, 0.5, true, \"Tessark\", \"\", 256 times 'x' (%zu bytes):\n",
                    archive.size());
        PrintHex(archive);
        return 0;
    });
}
