// Wireless outputs found by a type and a name rather than by an output.
#pragma once

#include <vector>

#include "platform/mfc/String.h"

class CInstCustom;
class CInstWirelessOut;

// The outputs of that type and name that the nearest level holding any
// offers, from the module up.
void FindWirelessOutsByKey(CInstCustom* module, int type, const CString& name,
                           std::vector<CInstWirelessOut*>& result);
