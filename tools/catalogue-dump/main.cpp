// Prints every catalogue entry: as the plug-in builds it (run mode 2, one
// tab-separated line per entry), or laid out in a given run mode.

#include <iostream>

#include "catalogue/CatalogueDump.h"
#include "catalogue/PrimitiveCatalogue.h"
#include "catalogue/SymbolGeometryDump.h"
#include "tools/common/ToolMain.h"

namespace {

const ToolDescription Tool{"catalogue-dump",
                           "usage: catalogue-dump [--run-mode N [--definitions | --text-widths]]\n"
                           "  without options: every entry as the plug-in builds it (run mode 2)\n"
                           "  --run-mode N: every entry's laid-out geometry in run mode N, one JSON\n"
                           "    object a line (bounds, pins, shapes)\n"
                           "  --definitions: the definition rows, one JSON object a line\n"
                           "  --text-widths: the width in units of every text the entries hold\n"};

}  // namespace

// All arguments are parsed and checked before the table is built, so a bad command line throws
// ToolUsageError with nothing printed to std::cout.
int main(int argc, char** argv) {
    return RunTool(Tool, argc, argv, [](const std::vector<std::string>& arguments) {
        // -1 records that no run mode was given, which is not the same as mode 2: both build the
        // table in mode 2, but only an explicit --run-mode 2 prints geometry.
        int runMode = -1;
        bool definitions = false;
        bool widths = false;
        for (size_t i = 0; i < arguments.size(); ++i) {
            // The bound test keeps the increment below inside the vector. A --run-mode with no
            // value after it falls through to the unexpected argument error.
            if (arguments[i] == "--run-mode" && i + 1 < arguments.size()) {
                const std::string& mode = arguments[++i];
                // The size is tested first, so mode[0] is read only for a one-character text: "3"
                // becomes 3, while "5", "12" and an empty text are refused.
                if (mode.size() != 1 || mode[0] < '0' || mode[0] > '4')
                    throw ToolUsageError("run mode must be 0 to 4: " + mode);
                runMode = mode[0] - '0';
            } else if (arguments[i] == "--definitions") {
                definitions = true;
            } else if (arguments[i] == "--text-widths") {
                widths = true;
            } else {
                throw ToolUsageError("unexpected argument " + arguments[i]);
            }
        }
        // Tested after the loop, so the options may come in either order.
        if ((definitions || widths) && runMode < 0)
            throw ToolUsageError("--definitions and --text-widths need --run-mode");
        PrimitiveSymbolTable table;
        BuildPrimitiveSymbols(table, runMode < 0 ? 2 : runMode);
        // With both flags given, the definitions win and no widths are written.
        if (definitions)
            WriteSymbolDefinitions(std::cout);
        else if (widths)
            WriteSymbolTextWidths(std::cout, table);
        else if (runMode >= 0)
            WriteSymbolGeometry(std::cout, table);
        else
            WriteCatalogueDump(std::cout, table);
        return 0;
    });
}
