// How a schematic asks the stand-alone application to quit: the application
// shell registers what quitting means; without one a request does nothing.
#pragma once

#include <functional>

// Replaces the handler (an empty one removes it). Thread-safe.
void SetApplicationQuitHandler(std::function<void()> handler);
// Runs the handler on the calling thread; false when none is registered.
bool RequestApplicationQuit();
