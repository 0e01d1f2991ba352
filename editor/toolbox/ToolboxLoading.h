// Filling the toolbox's full list as the authoring window does at start-up:
// a prototype of every primitive the toolbox offers, then the module files of
// the given folders, each read header-only.
#pragma once

#include <vector>

#include "platform/mfc/String.h"

class CToolboxWnd;

// The primitives first, in id order; then each folder's module files (".hom",
// below the folder too) in name order. A file that cannot be read is logged
// once and left out. Answers the number of files left out.
int LoadToolboxItems(CToolboxWnd& toolbox, const std::vector<CString>& moduleFolders, bool withPrimitives);
