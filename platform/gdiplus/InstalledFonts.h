// The families of the installed font collection, as a font list shows them.
#pragma once

#include <string>
#include <vector>

namespace Gdiplus {

// Each installed font's first family name, once, sorted; asked of fontconfig
// at each call, as the collection libgdiplus makes is.
std::vector<std::u16string> InstalledFontCollectionFamilies();

}  // namespace Gdiplus
