/*
 * Registers the creator for the class name "CInstPresetManager".
 */
#include "presets/PresetCreators.h"

#include "catalogue/CreationTable.h"
#include "presets/InstPresetManager.h"

void RegisterPresetCreators() {
    RegisterCreator("CInstPresetManager", CreateInstOfClass<CInstPresetManager>);
}
