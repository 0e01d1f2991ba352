// A toolbox tag file, read against one module item: whatever the bytes, the
// entry carries the tag at most once and no other tag.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "base/RunMode.h"
#include "catalogue/CreationTable.h"
#include "editor/toolbox/Module.h"
#include "editor/toolbox/ToolboxItem.h"
#include "editor/toolbox/ToolboxWnd.h"
#include "platform/mfc/File.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool configured = [] {
        NoWaveTableFiles = true;
        RunMode = 2;
        RegisterAllCreators();
        return true;
    }();
    (void)configured;
    CToolboxWnd toolbox;
    CGOToolboxItem* item =
        toolbox.AppendToFullList(CGOToolboxItem::ConstructForModule(&toolbox, new CModule("Osc", "Other")));
    std::vector<std::uint8_t> bytes(data, data + size);
    CMemFile file(bytes.empty() ? nullptr : bytes.data(), static_cast<UINT>(bytes.size()));
    toolbox.ReadTagFile(file, "Fuzz");
    const std::vector<CString> tags = item->GetModule()->GetTags();
    if (tags.size() > 1 || (tags.size() == 1 && tags[0] != "Fuzz"))
        std::abort();
    return 0;
}
