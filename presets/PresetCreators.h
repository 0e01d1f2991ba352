#pragma once

// Registers the creator of the preset manager.
void RegisterPresetCreators();
