// The settings and process-wide modes that the graph core reads.
#pragma once

// The "Trigger Limit" preference: 1000 (default) or 1.
int ReadTriggerLimitPreference();
// "Save Positions as Bytes for conversion to V1" (default off).
bool ReadSavePositionsAsBytes();
// "Display exact floats" (default off): value texts use "%.8g" instead of "%g".
bool ReadDisplayExactFloats();
// 0 authoring, 1 exported application, 2 plug-in, 3 and 4 hosted authoring.
int ReadRunMode();

// The values behind the readers until the preferences object and the run
// mode of the services land; tests set them here.
struct GraphSettingsStandIn {
    int triggerLimit = 1000;
    bool savePositionsAsBytes = false;
    bool displayExactFloats = false;
    int runMode = 0;
};
GraphSettingsStandIn& GetGraphSettingsStandIn();
