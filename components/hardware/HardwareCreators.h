#pragma once

// Registers the creators of the hardware component classes.
void RegisterHardwareCreators();
