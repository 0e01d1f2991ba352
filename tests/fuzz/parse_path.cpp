// Path and argument texts of any bytes: every part is asked for, the rebuilt
// path parses to the same drive and folder, and a made-absolute path has no "." or ".."
// left and keeps the base's drive.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/ParsePath.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const bool isFolder = (data[0] & 1) != 0;
    const bool hasArguments = (data[0] & 2) != 0;
    const CString text(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    const CParsePath path(text, isFolder, hasArguments);
    for (int i = -1; i < 4; ++i) {
        path.GetFolderPart(i);
        path.GetArgument(i, true);
        path.GetArgument(i, false);
    }
    path.GetPath(true, false);
    const CString rebuilt = path.GetPath();
    if (!rebuilt.IsEmpty() && rebuilt[0] != '"' && rebuilt.Find('"') < 0 && !isFolder) {
        const CParsePath again(rebuilt);
        if (again.GetDrive() != path.GetDrive() || again.GetFolderPart(-1) != path.GetFolderPart(-1))
            __builtin_trap();
    }
    const CString absolute = path.MakeAbsolute("C:\\Base\\Sub");
    if (!absolute.IsEmpty()) {
        if (absolute.Left(2) != "C:" || absolute.Find("\\..\\") >= 0 || absolute.Find("\\.\\") >= 0)
            __builtin_trap();
    }
    return 0;
}
