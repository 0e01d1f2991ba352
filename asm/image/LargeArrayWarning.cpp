#include "asm/image/LargeArrayWarning.h"

#include <atomic>

void ShowLargeArrayWarning()
{
    static std::atomic<bool> shown{false};
    shown.exchange(true);
}
