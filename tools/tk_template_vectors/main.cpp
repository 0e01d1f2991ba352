// Runs every stream template primitive over the generated lanes and writes
// the outputs' bits: the reference file that both builds compare with.
//
//   tk_template_vectors FILE
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/UserFile.h"
#include "tests/stream/TemplateVectors.h"
#include "tools/common/ToolMain.h"

namespace {

const ToolDescription Tool{"tk_template_vectors",
                           "usage: tk_template_vectors FILE\n"
                           "  runs every stream template primitive over the generated inputs and writes the\n"
                           "  outputs' bits to FILE\n"};

}  // namespace

int main(int argc, char** argv) {
    return RunTool(Tool, argc, argv, [](const std::vector<std::string>& arguments) {
        if (arguments.size() != 1)
            throw ToolUsageError("one output file expected");
        if (arguments[0].size() > 1 && arguments[0][0] == '-')
            throw ToolUsageError("unknown option " + arguments[0]);
        if (sizeof(void*) != 8)
            throw ToolFailure(2, "the reference vectors come from the 64-bit build");
        const std::vector<std::uint8_t> bytes = templatevectors::Serialize(templatevectors::RunAll());
        // A failed write leaves the old vectors whole.
        WriteUserFile(arguments[0], bytes);
        return 0;
    });
}
