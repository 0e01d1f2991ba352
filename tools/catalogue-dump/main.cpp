// Prints every catalogue entry as the plug-in builds it (run mode 2).

#include <iostream>

#include "catalogue/CatalogueDump.h"
#include "catalogue/PrimitiveCatalogue.h"
#include "tools/common/ToolMain.h"

namespace {

const ToolDescription Tool{"catalogue-dump",
                           "usage: catalogue-dump\n"
                           "  prints every catalogue entry as the plug-in builds it (run mode 2)\n"};

}  // namespace

int main(int argc, char** argv) {
    return RunTool(Tool, argc, argv, [](const std::vector<std::string>& arguments) {
        if (!arguments.empty())
            throw ToolUsageError("unexpected argument " + arguments.front());
        PrimitiveSymbolTable table;
        BuildPrimitiveSymbols(table, 2);
        WriteCatalogueDump(std::cout, table);
        return 0;
    });
}
