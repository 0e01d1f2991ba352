// The toolbox's recent list file, read against a full list of three items:
// whatever the bytes, the recent list holds only items of the full list, each
// once, and no more than the limit.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "base/Preferences.h"
#include "base/RunMode.h"
#include "catalogue/CreationTable.h"
#include "editor/toolbox/Module.h"
#include "editor/toolbox/ToolboxItem.h"
#include "editor/toolbox/ToolboxWnd.h"
#include "platform/mfc/File.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CToolboxWnd* toolbox = [] {
        NoWaveTableFiles = true;
        RunMode = 2;
        RegisterAllCreators();
        auto* made = new CToolboxWnd();
        made->AppendToFullList(std::make_unique<CGOToolboxItem>(made, CreateInstById(1, nullptr, nullptr, 0, 0)));
        made->AppendToFullList(std::make_unique<CGOToolboxItem>(made, CreateInstById(20, nullptr, nullptr, 0, 0)));
        made->AppendToFullList(CGOToolboxItem::ConstructForModule(made, new CModule("Osc", "Other")));
        return made;
    }();
    std::vector<std::uint8_t> bytes(data, data + size);
    CMemFile file(bytes.empty() ? nullptr : bytes.data(), static_cast<UINT>(bytes.size()));
    toolbox->ReadRecentList(file);
    const std::vector<CGOToolboxItem*>& recent = toolbox->GetRecentList();
    if (recent.size() > static_cast<size_t>(std::max(GetPreferences().GetRecentToolboxItemsLimit(), 0)))
        std::abort();
    for (CGOToolboxItem* item : recent) {
        if (std::count(recent.begin(), recent.end(), item) != 1)
            std::abort();
        const auto& full = toolbox->GetFullList();
        if (std::none_of(full.begin(), full.end(), [item](const auto& owned) { return owned.get() == item; }))
            std::abort();
    }
    return 0;
}
