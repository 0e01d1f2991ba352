#pragma once
// The string table: texts by resource id. It holds only the words the system
// gives itself; an id nobody registered loads as an empty text.

#include <string>

std::string LoadResourceString(unsigned id);

// Registers (or, with an empty text, removes) the text of an id.
void SetResourceString(unsigned id, std::string text);
