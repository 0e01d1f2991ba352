// Lists every primitive id with the class it creates and whether that
// class's creator is registered in this build.

#include <iostream>

#include "catalogue/CreationTable.h"
#include "catalogue/PrimitiveCatalogue.h"
#include "tools/common/ToolMain.h"

namespace {

const ToolDescription Tool{"factory-dump",
                           "usage: factory-dump\n"
                           "  lists every primitive id, the class it creates and whether its creator is registered\n"};

}  // namespace

int main(int argc, char** argv) {
    return RunTool(Tool, argc, argv, [](const std::vector<std::string>& arguments) {
        if (!arguments.empty())
            throw ToolUsageError("unexpected argument " + arguments.front());
        RegisterAllCreators();
        std::cout << "id\tclass\tregistered\n";
        for (int id = 0; id < kPrimitiveIdLimit; ++id) {
            const char* className = GetCreationClassName(id);
            if (!className)
                continue;
            std::cout << id << '\t' << className << '\t' << (GetFactoryEntry(id) ? "yes" : "no") << '\n';
        }
        return 0;
    });
}
