// toolbox-search [--modules DIR]... [--no-primitives] [--class N] [--pin T]... [--tag TAG]... TEXT
// builds the toolbox's full list as the editor does, filters it as the panes
// would and prints the shown list as a table: rank, score, kind and label.
// Arguments and the printed labels are UTF-8.
#include <cstdio>

#include "base/RunMode.h"
#include "catalogue/CreationTable.h"
#include "editor/toolbox/ToolboxItem.h"
#include "editor/toolbox/ToolboxLoading.h"
#include "editor/toolbox/ToolboxWnd.h"
#include "platform/crt/Crt.h"
#include "platform/mfc/Codepage.h"
#include "tools/common/ToolMain.h"

namespace {

// Turns the command line into a toolbox filter, loads the items, applies the filter and prints
// what is left in the toolbox's own order. All of it happens in the function handed to RunTool.
// Options are written straight into the filter while parsing, and the two global settings and the
// creators are in place before the items load. Search text, folders and tags are converted from
// UTF-8 to code page 1252, and labels are converted back for printing.
const ToolDescription Tool{"toolbox-search",
                           "usage: toolbox-search [--modules DIR]... [--no-primitives] [--class MASK]\n"
                           "                      [--pin TYPE]... [--tag TAG]... TEXT\n"
                           "  prints the toolbox items shown for the search text, best first:\n"
                           "  rank, score, kind (module or component) and label, tab-separated\n"};

}  // namespace

int main(int argc, char** argv) {
    return RunTool(Tool, argc, argv, [](const std::vector<std::string>& arguments) {
        std::vector<CString> folders;
        bool withPrimitives = true;
        CToolboxWnd toolbox;
        // Has to be a reference: ApplyFilter works with the toolbox's own filter, and changes to a
        // copy would be lost.
        ToolboxFilter& filter = toolbox.GetFilter();
        bool haveText = false;
        for (size_t i = 0; i < arguments.size(); ++i) {
            const std::string& argument = arguments[i];
            // An option that needs a value but comes last fails its own branch, and its leading
            // dash sends it to the usage error.
            const bool hasValue = i + 1 < arguments.size();
            if (argument == "--modules" && hasValue) {
                folders.emplace_back(Utf8ToCp1252(arguments[++i]));
            } else if (argument == "--no-primitives") {
                withPrimitives = false;
            } else if (argument == "--class" && hasValue) {
                // A repeated --class replaces the earlier mask, whereas repeated --pin, --tag and
                // --modules values add up.
                filter.classMask = CrtAtol(arguments[++i].c_str());
            } else if (argument == "--pin" && hasValue) {
                filter.requiredPinTypes.push_back(CrtAtol(arguments[++i].c_str()));
            } else if (argument == "--tag" && hasValue) {
                filter.selectedTags.emplace_back(Utf8ToCp1252(arguments[++i]));
            } else if (!haveText && (argument.empty() || argument[0] != '-')) {
                // An empty argument is accepted as search text, which is why a separate flag
                // records that text was given. A second text is refused.
                filter.searchText = CString(Utf8ToCp1252(argument));
                haveText = true;
            } else {
                throw ToolUsageError("unexpected argument " + argument);
            }
        }
        if (!haveText)
            throw ToolUsageError("no search text");
        NoWaveTableFiles = true;
        RunMode = 2;
        RegisterAllCreators();
        LoadToolboxItems(toolbox, folders, withPrimitives);
        toolbox.ApplyFilter();
        int rank = 0;
        for (CGOToolboxItem* item : toolbox.GetShownItems()) {
            // The first column is the position in the shown list, counted from 1; the second is
            // the score the item itself reports.
            std::printf("%d\t%d\t%s\t%s\n", ++rank, item->GetSearchRank(), item->GetModule() ? "module" : "component",
                        Cp1252ToUtf8(item->GetLabel().View()).c_str());
        }
        return 0;
    });
}
