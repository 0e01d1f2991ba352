/*
 * Supplies a MakeX11Input that always returns null with a reason.
 */
#include "tools/tessark-edit/EditInput.h"

std::unique_ptr<InputDriver> MakeX11Input(NativeWindowId, std::string& reason) {
    reason = "this build has no XTest";
    return nullptr;
}
