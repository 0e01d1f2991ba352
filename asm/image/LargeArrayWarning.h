#pragma once

// Tells the user once per process that a code array is very large. It runs
// inside assembly and cloning under the stream lock, so it never blocks.
void ShowLargeArrayWarning();
