#pragma once

// Registers the creators of the preset components of this family.
void RegisterSystemPresetCreators();
