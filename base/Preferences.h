// The user's settings of the environment: one record for the process, read
// from the registry under HKEY_CURRENT_USER\Software\Kelvrin\Tessark in the
// authoring run modes; the exported application and plug-in keep the defaults.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

#include <utility>
#include <vector>

// Options of the stand-alone export for one target bitness.
struct ExeExportTarget {
    CString m_name;         // "Last Exe Name"
    CString m_iconPath;     // "Icon Path" / "Icon Path (64)"
    CString m_folder;       // "Exe Folder" / "Exe Folder (64)"
    bool m_export = false;  // "Export Exe" / "Export Exe (64)"
    bool m_launchOnCompletion = true;
    bool m_startFullScreen = false;
    bool m_showDeviceMenu = false;
    bool m_showRightClickMenu = false;
    bool m_startDefaultAudio = true;
    bool m_allowEscapeToQuit = true;
    bool m_showLoadingScreen = true;
    bool m_applyUpxCompression = true;
    bool m_embedAllDlls = false;

    // folder/name + suffix (an executable has no extension), with characters
    // a file name cannot hold removed from name and suffix; an empty name
    // becomes "noname".
    CString GetOutputPath(const CString& suffix) const;
};

// The block that the stand-alone export dialog copies from and back to the preferences.
struct ExeExportSettings {
    bool m_createWaveTableFiles = true;  // "Create wavetable dat files"
    ExeExportTarget m_target32;
    ExeExportTarget m_target64;
};

// Options of the plug-in export for one target bitness.
struct VstExportSettings {
    int m_kind = 0;               // "VST Export Type"
    CString m_pluginId;           // "Last Plugins ID": the 4-character unique id
    CString m_pluginName;         // "Last Plugin Name"
    CString m_vendorName;         // "Last Vendor Name"
    CString m_pluginsFolder;      // "Plugins Folder" / "Plugins Folder (64)"
    int m_version = 1;            // "Last Plugin Version"
    bool m_export = false;        // "Export VST" / "Export VST (64)"
    bool m_embedAllDlls = false;  // "VST Embed all Dlls"

    // pluginsFolder/pluginName + suffix + ".so", cleaned as ExeExportTarget::GetOutputPath.
    CString GetOutputPath(const CString& suffix) const;
};

// What the plug-in export dialog copies from and back to the preferences.
struct VstExportSettingsPair {
    VstExportSettings m_target32;
    VstExportSettings m_target64;
    bool m_createWaveTableFiles = true;
};

// A main-window placement record (44 bytes, as stored in "Window Position").
struct StoredWindowPlacement {
    UINT length = 0;  // 44 once a placement was loaded or set
    UINT flags = 0;
    UINT showCommand = 0;
    LONG minimizedX = 0, minimizedY = 0;
    LONG maximizedX = 0, maximizedY = 0;
    LONG normalLeft = 0, normalTop = 0, normalRight = 0, normalBottom = 0;
};
static_assert(sizeof(StoredWindowPlacement) == 44);

class Preferences {
public:
    // The defaults; in run modes 1 and 2 the folders they name stay empty.
    Preferences();

    // Fill from, and write to, the registry; nothing in run modes 1 and 2.
    void Load();
    void Save() const;

    // "Recent Toolbox Items Size", of which values above 100 count as 100.
    int GetRecentToolboxItemsLimit() const;

    ExeExportSettings m_exeExport;
    VstExportSettings m_vst32;
    VstExportSettings m_vst64;
    StoredWindowPlacement m_windowPlacement;
    bool m_placementLoaded = false;
    int m_recoveryCount = 0;
    bool m_showToolbox = true;
    int m_toolboxSize = 320;
    bool m_showNavigator = true;
    int m_navigatorSize = 300;
    bool m_rightClickOutOfModule = false;
    bool m_enableAutoRecovery = false;
    int m_recoverySaveFrequency = 30;
    bool m_enableAutoLink = true;
    bool m_autoComplete = true;
    int m_completeDelay = 350;
    float m_defaultZoom = 8.0f;
    int m_autoLinkProximity = 8;
    float m_linkCurvature = 0.5f;
    int m_navigatorUpdates = 2;  // 0 all levels, 1 the current level, 2 none
    bool m_showBetaComponents = false;
    bool m_showMeasurementsInPixels = true;
    int m_pageUpOutOfModule = 0;
    int m_startupOption = 0;
    int m_mruListSize = 8;
    bool m_compileAsYouType = false;
    bool m_animateModules = true;
    int m_moduleAnimationSpeed = 3;
    bool m_autoCloseProperties = true;
    bool m_linksOnTop = false;
    bool m_fileCompression = true;
    bool m_showModuleStatistics = false;
    bool m_enableSnapshots = false;
    bool m_showTagBar = true;
    bool m_checkForUpdates = true;
    int m_lastUpdateChecked = 0;
    bool m_logActionsForDebugging = false;
    int m_lastMaxCodeSize = 500000;
    bool m_warnOverwrites = true;
    int m_outputDevice = 0;
    BYTE m_keyboardMidiChannel = 1;  // "PC Kekbd MIDI Channel", 1..16
    bool m_displayExactFloats = false;
    int m_triggerLimit = 1000;
    float m_toolboxScale = 4.75f;
    int m_recentToolboxItemsSize = 20;
    bool m_savePositionsAsBytes = false;
    CString m_filterTypes = "1111111111111110100100100100100000";
    bool m_showFilterPane = true;
    bool m_rubyInterpreterOn = true;
    bool m_allowStartAudio = true;
    bool m_forceOnAllRubyComponents = false;
    bool m_forceOffAllRubyComponents = false;
    bool m_allowSaveIoWhenRubyOff = true;
    float m_toolboxScrollBraking = 0.7f;
    float m_toolboxScrollSensitivity = 1.0f;
    bool m_toolboxDynamicScrolling = true;
    bool m_toolboxAutoCancelFilters = false;
    bool m_focusModeFromFile = false;
    bool m_tagBarHiddenByFilter = false;    // not stored
    bool m_partialDrawing = false;          // not stored
    bool m_largeArrayWarningShown = false;  // not stored
    int m_rubyTimeout = 8000;               // milliseconds
    CString m_tessgrip;                     // saved only when not empty
    bool m_overrideInitialFolder = true;
    CString m_lastSchematicFolder;
    CString m_lastSnippetFolder;
    int m_statusbarResourceDisplay = 0;
    int m_hideDllWarning = 0;  // bit set of device categories
};

// The process's record: made with the defaults and loaded on the first call.
Preferences& GetPreferences();

// Every stored value as its registry name and its value as text, in load
// order ("true", "320", "4.75", texts in double quotes); for dumps.
std::vector<std::pair<CString, CString>> DescribePreferences(const Preferences& preferences);

// "Window Position" under the product key (created when missing); true when read.
bool ReadWindowPlacement(StoredWindowPlacement& placement);
void WriteWindowPlacement(const StoredWindowPlacement& placement);
// A shown, normal window whose client area has those screen bounds.
StoredWindowPlacement NormalWindowPlacement(int left, int top, int width, int height);
// As the main window closes: the placement goes to the store, where the
// next Load reads it, and into the process's record, so that a later Save
// writes it rather than the one loaded. Nothing in run modes 1 and 2.
void RememberWindowPlacement(const StoredWindowPlacement& placement);

// The size of the buffers for generated code: "Last max code size" on the
// first call, or what the plug-in start-up set. Values at or below 0 give
// 500000; values above 256 MiB are held at 256 MiB.
int GetMaxCodeSize();
void SetMaxCodeSize(int size);

// For tests: the next calls start over.
void ForgetMaxCodeSize();
void DiscardPreferences();
