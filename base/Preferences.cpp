/*
 * Holds the settings record of the process and moves it between memory and the registry. One table
 * ties each stored value to a position, a registry name and a field, and loading, saving and the
 * text dump all walk it, so a setting is described in one place. Positions up to 9 live under the
 * window key, later ones under the product key. GetPreferences builds and loads the record under a
 * lock and publishes it through an atomic pointer. The code size is cached apart in its own
 * atomic, filled from the record on first use unless it was set before.
 */
#include "base/Preferences.h"

#include "base/Folders.h"
#include "base/RegistryKey.h"
#include "base/RunMode.h"
#include "base/StringHelpers.h"
#include "platform/crt/Crt.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <variant>

namespace {

constexpr int kDefaultMaxCodeSize = 500000;
// The product is 268435456, which still fits a 32-bit int.
constexpr int kLargestMaxCodeSize = 256 * 1024 * 1024;
constexpr int kLongestRecentToolboxList = 100;
// Positions up to this one are stored under WindowValuesKeyPath, those above it under the product
// key. Load and Save both split the table here, so moving a value across the border changes the
// key it is looked up in.
constexpr int kLastWindowValue = 9;
// The last position that must be loaded before CopySharedExportFields runs, and the point in Save
// after which the window placement is written.
constexpr int kLastExportValue = 37;
constexpr const char* kWindowPositionName = "Window Position";
constexpr const char* kShowTagBarName = "Show Tag Bar";
constexpr const char* kTessgripName = "Tessgrip";
// Both separators and the colon are in the set, so a name or suffix cannot add a folder level or a
// drive to an output path.
constexpr const char* kCharactersNotInPreferenceNames = "\\/:*?\"<>|";

using FieldPointer = std::variant<bool*, int*, BYTE*, float*, CString*>;

// One stored value: its place in the load and save sequence, its registry
// name and the field it fills.
struct StoredValue {
    // Entries must stand in ascending position: Save leaves its first loop at the first position
    // above kLastWindowValue, so an entry out of order there would not be written.
    int position;
    // The name is the only link to what is already stored; with another text here the earlier
    // value is no longer found and the field keeps its default.
    const char* name;
    // A function rather than a member pointer, because one member pointer cannot reach into nested
    // records such as m_exeExport.m_target32.
    FieldPointer (*field)(Preferences&);
};

// The lambda captures nothing, so it converts to the plain function pointer in StoredValue. The
// member's type selects the variant alternative; a field of a type the variant does not list, such
// as unsigned int, does not compile.
#define STORED(position, name, member)                                           \
    {                                                                            \
        position, name, [](Preferences& p) -> FieldPointer { return &p.member; } \
    }

// In load order. Position 10 ("Window Position") is read and written apart.
// Fields of the 64-bit export records that share the 32-bit value have no
// entry: loading copies them, saving writes the 32-bit value only.
const StoredValue kStoredValues[] = {
    STORED(1, "Show Toolbox", m_showToolbox),
    STORED(2, "Toolbox Size", m_toolboxSize),
    STORED(3, "Show Navigator", m_showNavigator),
    STORED(4, "Navigator Size", m_navigatorSize),
    STORED(5, "Startup Option", m_startupOption),
    STORED(6, "Show Tag Bar", m_showTagBar),
    STORED(7, "Toolbox Scale", m_toolboxScale),
    STORED(8, "Trigger Limit", m_triggerLimit),
    STORED(9, "Show Filter Pane", m_showFilterPane),
    STORED(11, "Create wavetable dat files", m_exeExport.m_createWaveTableFiles),
    STORED(12, "Export Exe", m_exeExport.m_target32.m_export),
    STORED(13, "Export Exe (64)", m_exeExport.m_target64.m_export),
    STORED(14, "Exe Folder", m_exeExport.m_target32.m_folder),
    STORED(15, "Exe Folder (64)", m_exeExport.m_target64.m_folder),
    STORED(16, "Icon Path", m_exeExport.m_target32.m_iconPath),
    STORED(17, "Icon Path (64)", m_exeExport.m_target64.m_iconPath),
    STORED(18, "Export VST", m_vst32.m_export),
    STORED(19, "Export VST (64)", m_vst64.m_export),
    STORED(20, "Plugins Folder", m_vst32.m_pluginsFolder),
    STORED(21, "Plugins Folder (64)", m_vst64.m_pluginsFolder),
    STORED(22, "Last Exe Name", m_exeExport.m_target32.m_name),
    STORED(23, "Launch Exe on Completion", m_exeExport.m_target32.m_launchOnCompletion),
    STORED(24, "Start exe full screen", m_exeExport.m_target32.m_startFullScreen),
    STORED(25, "Show MIDI and Audio devices menu", m_exeExport.m_target32.m_showDeviceMenu),
    STORED(26, "Show the right click menu", m_exeExport.m_target32.m_showRightClickMenu),
    STORED(27, "Start the default audio on launch", m_exeExport.m_target32.m_startDefaultAudio),
    STORED(28, "Allow ESC key to quit exported exe", m_exeExport.m_target32.m_allowEscapeToQuit),
    STORED(29, "Show Exe loading screen", m_exeExport.m_target32.m_showLoadingScreen),
    STORED(30, "Apply UPX Compression to Exes", m_exeExport.m_target32.m_applyUpxCompression),
    STORED(31, "EXE Embed all Dlls", m_exeExport.m_target32.m_embedAllDlls),
    STORED(32, "VST Export Type", m_vst32.m_kind),
    STORED(33, "Last Plugins ID", m_vst32.m_pluginId),
    STORED(34, "Last Plugin Name", m_vst32.m_pluginName),
    STORED(35, "Last Vendor Name", m_vst32.m_vendorName),
    STORED(36, "Last Plugin Version", m_vst32.m_version),
    STORED(37, "VST Embed all Dlls", m_vst32.m_embedAllDlls),
    STORED(38, "Right-click Out of Module", m_rightClickOutOfModule),
    STORED(39, "Enable Auto Recovery", m_enableAutoRecovery),
    STORED(40, "Recovery Save Frequency", m_recoverySaveFrequency),
    STORED(41, "Enable Auto Link", m_enableAutoLink),
    STORED(42, "Auto Complete", m_autoComplete),
    STORED(43, "Complete Delay", m_completeDelay),
    STORED(44, "Default Zoom", m_defaultZoom),
    STORED(45, "Auto Link Proximity", m_autoLinkProximity),
    STORED(46, "Output Device", m_outputDevice),
    STORED(47, "Link Curvature", m_linkCurvature),
    STORED(48, "Navigator Updates", m_navigatorUpdates),
    STORED(49, "Show Beta Components", m_showBetaComponents),
    STORED(50, "Show Measurements in Pixels", m_showMeasurementsInPixels),
    STORED(51, "Pgup Out of Module", m_pageUpOutOfModule),
    STORED(52, "PC Kekbd MIDI Channel", m_keyboardMidiChannel),
    STORED(53, "MRU List Size", m_mruListSize),
    STORED(54, "Compile as you type", m_compileAsYouType),
    STORED(55, "Animate modules", m_animateModules),
    STORED(56, "Auto close properties", m_autoCloseProperties),
    STORED(57, "Module animation speed", m_moduleAnimationSpeed),
    STORED(58, "Links on top", m_linksOnTop),
    STORED(59, "File Compression", m_fileCompression),
    STORED(60, "Show Module Statistics", m_showModuleStatistics),
    STORED(61, "Recovery Count", m_recoveryCount),
    STORED(62, "Enable Snapshots", m_enableSnapshots),
    STORED(63, "Warn Overwrites", m_warnOverwrites),
    STORED(64, "Display exact floats", m_displayExactFloats),
    STORED(65, "Check for updates", m_checkForUpdates),
    STORED(66, "Log actions for debugging", m_logActionsForDebugging),
    STORED(67, "Last update checked", m_lastUpdateChecked),
    STORED(68, "Last max code size", m_lastMaxCodeSize),
    STORED(69, "Recent Toolbox Items Size", m_recentToolboxItemsSize),
    STORED(70, "Save Positions as Bytes for conversion to V1", m_savePositionsAsBytes),
    STORED(71, "Filter Types", m_filterTypes),
    STORED(72, "ADV Ruby Interpreter On", m_rubyInterpreterOn),
    STORED(73, "ADV Allow Start Audio", m_allowStartAudio),
    STORED(74, "ADV Force On All Ruby Components", m_forceOnAllRubyComponents),
    STORED(75, "ADV Force Off All Ruby Components", m_forceOffAllRubyComponents),
    STORED(76, "Allow Save IO When Ruby Component Is Off", m_allowSaveIoWhenRubyOff),
    STORED(77, "Toolbox Scroll Braking", m_toolboxScrollBraking),
    STORED(78, "Toolbox Scroll Sensitivity", m_toolboxScrollSensitivity),
    STORED(79, "Toolbox Dynamic Scrolling", m_toolboxDynamicScrolling),
    STORED(80, "Toolbox Auto Cancel Filters", m_toolboxAutoCancelFilters),
    STORED(81, "Focus Mode from File", m_focusModeFromFile),
    STORED(82, "Ruby timeout", m_rubyTimeout),
    STORED(83, "Tessgrip", m_tessgrip),
    STORED(84, "Override Initial Folder", m_overrideInitialFolder),
    STORED(85, "Last Schematic Folder", m_lastSchematicFolder),
    STORED(86, "Last Snippet Folder", m_lastSnippetFolder),
    STORED(87, "Statusbar Resource Display", m_statusbarResourceDisplay),
    STORED(88, "Hide DLL Warning", m_hideDllWarning),
};

#undef STORED

// A stored number that does not fit the byte keeps the field's value instead
// of wrapping into another one.
BYTE ByteOrKept(int stored, BYTE kept) {
    // Without the range test a stored 272 would wrap to 16, which Load's check of the MIDI channel
    // would then accept as valid.
    return stored >= 0 && stored <= 255 ? static_cast<BYTE>(stored) : kept;
}

// Each read passes the field's value as the default, so a missing or
// unreadable value leaves the field as it was.
void ReadValue(RegistryKey& key, const StoredValue& value, Preferences& preferences) {
    // The visitor is compiled once for each pointer type in FieldPointer, and the type of the
    // field decides how the registry value is read.
    std::visit(
        [&](auto* field) {
            using Field = std::remove_pointer_t<decltype(field)>;
            // The final branch takes whatever the tests before it did not match, which today is
            // CString. A type added to FieldPointer needs its own branch here, in WriteValue and
            // in DescribePreferences.
            if constexpr (std::is_same_v<Field, bool>)
                *field = key.ReadBool(value.name, *field ? 1 : 0) == 1;
            else if constexpr (std::is_same_v<Field, int>)
                *field = key.ReadInt(value.name, *field);
            else if constexpr (std::is_same_v<Field, BYTE>)
                *field = ByteOrKept(key.ReadInt(value.name, *field), *field);
            else if constexpr (std::is_same_v<Field, float>)
                *field = static_cast<float>(key.ReadDouble(value.name, *field));
            else
                *field = key.ReadString(value.name, *field);
        },
        value.field(preferences));
}

// The counterpart of ReadValue: the two must agree on how each type is stored. Bools go out as 0
// or 1, bytes share the integer form, and floats are widened to double.
void WriteValue(RegistryKey& key, const StoredValue& value, Preferences& preferences) {
    std::visit(
        [&](auto* field) {
            using Field = std::remove_pointer_t<decltype(field)>;
            if constexpr (std::is_same_v<Field, bool>)
                key.WriteInt(value.name, *field ? 1 : 0);
            else if constexpr (std::is_same_v<Field, int> || std::is_same_v<Field, BYTE>)
                key.WriteInt(value.name, *field);
            else if constexpr (std::is_same_v<Field, float>)
                key.WriteDouble(value.name, *field);
            else
                key.WriteString(value.name, *field);
        },
        value.field(preferences));
}

// Both bounds are inclusive. The range lets Load do other work between two stretches of the table.
void ReadValues(RegistryKey& key, Preferences& preferences, int first, int last) {
    for (const StoredValue& value : kStoredValues) {
        if (value.position >= first && value.position <= last)
            ReadValue(key, value, preferences);
    }
}

// Must run after positions up to 37 are loaded, since it copies what the 32-bit records hold at
// that moment. The export switches, folders and icon path are left out because the 64-bit records
// have entries of their own for them. A change made only to one of the copied 64-bit fields does
// not outlast the next Load.
void CopySharedExportFields(Preferences& preferences) {
    const ExeExportTarget& exe32 = preferences.m_exeExport.m_target32;
    ExeExportTarget& exe64 = preferences.m_exeExport.m_target64;
    exe64.m_name = exe32.m_name;
    exe64.m_launchOnCompletion = exe32.m_launchOnCompletion;
    exe64.m_startFullScreen = exe32.m_startFullScreen;
    exe64.m_showDeviceMenu = exe32.m_showDeviceMenu;
    exe64.m_showRightClickMenu = exe32.m_showRightClickMenu;
    exe64.m_startDefaultAudio = exe32.m_startDefaultAudio;
    exe64.m_allowEscapeToQuit = exe32.m_allowEscapeToQuit;
    exe64.m_showLoadingScreen = exe32.m_showLoadingScreen;
    exe64.m_applyUpxCompression = exe32.m_applyUpxCompression;
    exe64.m_embedAllDlls = exe32.m_embedAllDlls;

    const VstExportSettings& vst32 = preferences.m_vst32;
    VstExportSettings& vst64 = preferences.m_vst64;
    vst64.m_kind = vst32.m_kind;
    vst64.m_pluginId = vst32.m_pluginId;
    vst64.m_pluginName = vst32.m_pluginName;
    vst64.m_vendorName = vst32.m_vendorName;
    vst64.m_version = vst32.m_version;
    vst64.m_embedAllDlls = vst32.m_embedAllDlls;
}

// Hosted authoring uses a subkey, so its toolbox, navigator and tag bar settings do not overwrite
// those of the stand-alone environment. Outside that mode this is the product key itself.
CString WindowValuesKeyPath() {
    return IsHostedAuthoringMode() ? GetProductKeyPath() + "\\FLStudio" : GetProductKeyPath();
}

// Name and suffix come by value because they are edited here. The folder is not cleaned, as its
// separators and drive colon have to stay. With folder "out/", name "My:Synth", suffix "_64" and
// extension ".so" the result is "out/MySynth_64.so".
CString OutputPath(const CString& folder, CString name, CString suffix, const char* extension) {
    RemoveChars(name, kCharactersNotInPreferenceNames);
    RemoveChars(suffix, kCharactersNotInPreferenceNames);
    if (name.IsEmpty())
        name = "noname";
    const bool endsInSeparator = !folder.IsEmpty() && (folder.Right(1) == "/" || folder.Right(1) == "\\");
    return (endsInSeparator ? folder : folder + "/") + name + suffix + extension;
}

// The result is at least 1, so it can never be mistaken for the -1 that marks g_maxCodeSize as
// unread.
int SanitisedCodeSize(int size) {
    if (size <= 0)
        return kDefaultMaxCodeSize;
    return std::min(size, kLargestMaxCodeSize);
}

// -1 means not yet determined; GetMaxCodeSize replaces it on first use.
std::atomic<int> g_maxCodeSize{-1};

// Guards the making and discarding of the record. The atomic pointer below serves readers that do
// not take the lock, while the unique_ptr owns the object.
std::mutex g_preferencesMutex;
std::atomic<Preferences*> g_preferences{nullptr};
// Only tests discard the record, and they hold no reference across it.
std::unique_ptr<Preferences> g_preferencesOwner;

}  // namespace

CString ExeExportTarget::GetOutputPath(const CString& suffix) const {
    return OutputPath(m_folder, m_name, suffix, "");
}

CString VstExportSettings::GetOutputPath(const CString& suffix) const {
    return OutputPath(m_pluginsFolder, m_pluginName, suffix, ".so");
}

// The member initialisers supply the fixed defaults; only texts that depend on the product or the
// installation, and the two export switches, are set here. Load later uses these values as the
// fallback for whatever the registry lacks.
Preferences::Preferences() {
    const CString product = GetProductName();
    const CString installFolder = GetInstallFolder();
    // Outside the authoring run modes the documents folder is not asked for, and both executable
    // targets keep an empty folder.
    const CString documents = IsAuthoringRunMode() ? GetDocumentsFolder() : CString();
    const CString pluginsFolder = GetDefaultPluginsFolder();
    for (ExeExportTarget* target : {&m_exeExport.m_target32, &m_exeExport.m_target64}) {
        target->m_name = product + " Application";
        target->m_iconPath = installFolder + "\\icon.ico";
        target->m_folder = documents;
    }
    // Both bitnesses get the same texts above, but only the 32-bit export starts switched on; the
    // same holds for the plug-in below.
    m_exeExport.m_target32.m_export = true;
    for (VstExportSettings* target : {&m_vst32, &m_vst64}) {
        target->m_pluginName = product + " VST";
        target->m_vendorName = product;
        target->m_pluginsFolder = pluginsFolder;
    }
    m_vst32.m_export = true;
}

void Preferences::Load() {
    if (!IsAuthoringRunMode())
        return;
    RegistryKey key;
    // A failure here is not final: the window values keep their current contents and the product
    // key is still tried.
    if (key.Open(WindowValuesKeyPath(), false, true))
        ReadValues(key, *this, 1, kLastWindowValue);
    if (!key.Open(GetProductKeyPath(), false, true))
        return;
    // Opens a key of its own, so it does not disturb the one in use here. The flag records whether
    // a placement was really read.
    m_placementLoaded = ReadWindowPlacement(m_windowPlacement);
    // Starts at 11, because position 10 is the window placement just read and has no table entry.
    ReadValues(key, *this, kLastWindowValue + 2, kLastExportValue);
    CopySharedExportFields(*this);
    // The upper bound is the last position in the table. An entry added after it would be saved
    // and described but not loaded until this number is raised as well.
    ReadValues(key, *this, kLastExportValue + 1, 88);
    // The keyboard's notes go out on this channel: a stored value outside
    // 1..16 would make another status byte.
    if (m_keyboardMidiChannel < 1 || m_keyboardMidiChannel > 16)
        m_keyboardMidiChannel = 1;
}

void Preferences::Save() const {
    if (!IsAuthoringRunMode())
        return;
    // The table's accessors take a mutable record; writing changes nothing.
    Preferences& self = const_cast<Preferences&>(*this);
    RegistryKey key;
    if (key.Open(WindowValuesKeyPath(), true, false)) {
        // In hosted authoring mode the tag bar value is written as it stands; elsewhere a false
        // m_showTagBar with m_tagBarHiddenByFilter set is written as 1.
        for (const StoredValue& value : kStoredValues) {
            if (value.position > kLastWindowValue)
                break;
            // A tag bar hidden only by a search filter is stored as shown.
            if (value.name == std::string_view(kShowTagBarName) && !IsHostedAuthoringMode())
                key.WriteInt(kShowTagBarName, m_showTagBar || m_tagBarHiddenByFilter ? 1 : 0);
            else
                WriteValue(key, value, self);
        }
    }
    if (!key.Open(GetProductKeyPath(), true, false))
        return;
    for (const StoredValue& value : kStoredValues) {
        // Skips what the first loop handled, since those values belong to the other key.
        if (value.position <= kLastWindowValue)
            continue;
        // The string_view makes this a comparison of characters; two const char pointers would
        // compare addresses. An empty text is not written, so whatever the key already holds under
        // this name stays.
        if (value.name == std::string_view(kTessgripName) && m_tessgrip.IsEmpty())
            continue;
        WriteValue(key, value, self);
        // The length is 0 until a placement was loaded or set, so a blank record does not replace
        // a stored placement.
        if (value.position == kLastExportValue && m_windowPlacement.length == sizeof(StoredWindowPlacement))
            key.WriteBinary(kWindowPositionName, &m_windowPlacement, sizeof m_windowPlacement);
    }
}

int Preferences::GetRecentToolboxItemsLimit() const {
    // The field itself is untouched: a setting of 250 acts as 100 here, yet Save writes 250 back.
    return std::min(m_recentToolboxItemsSize, kLongestRecentToolboxList);
}

Preferences& GetPreferences() {
    // The usual path takes no lock. The acquire load pairs with the release store below, so a
    // thread that sees the pointer also sees the loaded fields.
    if (Preferences* preferences = g_preferences.load(std::memory_order_acquire))
        return *preferences;
    std::lock_guard lock(g_preferencesMutex);
    // Another thread may have built the record while this one waited for the lock. Relaxed order
    // is enough, as the mutex already orders the two threads.
    if (Preferences* preferences = g_preferences.load(std::memory_order_relaxed))
        return *preferences;
    // Constructor and Load run with the mutex held, so neither may call GetPreferences: the
    // pointer is still null and the same thread would lock a non-recursive mutex twice.
    auto created = std::make_unique<Preferences>();
    created->Load();
    g_preferencesOwner = std::move(created);
    // Published last, once loading is complete, so no reader meets a half-filled record.
    g_preferences.store(g_preferencesOwner.get(), std::memory_order_release);
    return *g_preferencesOwner;
}

void DiscardPreferences() {
    std::lock_guard lock(g_preferencesMutex);
    // The pointer is cleared before the object is destroyed, so a later GetPreferences builds a
    // new record. References handed out earlier dangle after the reset.
    g_preferences.store(nullptr, std::memory_order_release);
    g_preferencesOwner.reset();
}

std::vector<std::pair<CString, CString>> DescribePreferences(const Preferences& preferences) {
    Preferences& fields = const_cast<Preferences&>(preferences);  // only read
    std::vector<std::pair<CString, CString>> described;
    for (const StoredValue& value : kStoredValues) {
        std::string text = std::visit(
            [](auto* field) -> std::string {
                using Field = std::remove_pointer_t<decltype(field)>;
                // Bytes are printed as numbers, not characters. The float form gives six
                // significant digits, so 0.7f, which is about 0.69999999 as a double, appears as
                // 0.7.
                if constexpr (std::is_same_v<Field, bool>)
                    return *field ? "true" : "false";
                else if constexpr (std::is_same_v<Field, int> || std::is_same_v<Field, BYTE>)
                    return CrtFormat("%d", static_cast<int>(*field));
                else if constexpr (std::is_same_v<Field, float>)
                    return CrtFormat("%g", static_cast<double>(*field));
                else
                    return "\"" + field->Bytes() + "\"";
            },
            value.field(fields));
        described.emplace_back(value.name, CString(text.c_str()));
        // The placement has no table entry, so it is inserted after position 9, where position 10
        // would stand. A record whose length is not 44 is described as "none".
        if (value.position == kLastWindowValue) {
            const StoredWindowPlacement& placement = preferences.m_windowPlacement;
            const std::string window = placement.length != sizeof placement
                                           ? std::string("none")
                                           : CrtFormat("flags %u, show %u, min %d,%d, max %d,%d, normal %d,%d,%d,%d", placement.flags,
                                                       placement.showCommand, placement.minimizedX, placement.minimizedY, placement.maximizedX,
                                                       placement.maximizedY, placement.normalLeft, placement.normalTop, placement.normalRight,
                                                       placement.normalBottom);
            described.emplace_back(kWindowPositionName, CString(window.c_str()));
        }
    }
    return described;
}

bool ReadWindowPlacement(StoredWindowPlacement& placement) {
    RegistryKey key;
    if (!key.Open(GetProductKeyPath(), true, false))
        return false;
    // The struct is read as raw bytes, so its layout is the stored format; reordering or resizing
    // its fields would break placements already stored.
    return key.ReadBinary(kWindowPositionName, &placement, sizeof placement);
}

void WriteWindowPlacement(const StoredWindowPlacement& placement) {
    RegistryKey key;
    if (key.Open(GetProductKeyPath(), true, false))
        key.WriteBinary(kWindowPositionName, &placement, sizeof placement);
}

StoredWindowPlacement NormalWindowPlacement(int left, int top, int width, int height) {
    constexpr UINT kShowNormal = 1;
    StoredWindowPlacement placement;
    // Save and DescribePreferences accept a placement only with this length.
    placement.length = sizeof placement;
    placement.showCommand = kShowNormal;
    // No minimised or maximised position of its own: the system chooses.
    placement.minimizedX = placement.minimizedY = -1;
    placement.maximizedX = placement.maximizedY = -1;
    placement.normalLeft = left;
    placement.normalTop = top;
    // Right and bottom are edges, not sizes: left 100 with width 800 gives right 900.
    placement.normalRight = left + width;
    placement.normalBottom = top + height;
    return placement;
}

void RememberWindowPlacement(const StoredWindowPlacement& placement) {
    if (!IsAuthoringRunMode())
        return;
    Preferences& preferences = GetPreferences();
    // The record is updated before the registry, so if the key cannot be opened now, a later Save
    // still has the placement to write.
    preferences.m_windowPlacement = placement;
    preferences.m_placementLoaded = true;
    WriteWindowPlacement(placement);
}

int GetMaxCodeSize() {
    int size = g_maxCodeSize.load(std::memory_order_acquire);
    if (size >= 0)
        return size;
    size = SanitisedCodeSize(GetPreferences().m_lastMaxCodeSize);
    // The exchange succeeds only while the cache is still -1. On failure it puts the value found
    // there into this variable, which is why returning it gives the size the other thread set.
    int unread = -1;
    // A size set meanwhile by the plug-in start-up wins.
    if (!g_maxCodeSize.compare_exchange_strong(unread, size, std::memory_order_acq_rel))
        return unread;
    return size;
}

void SetMaxCodeSize(int size) {
    // Overrides a size already read as well as one not yet read. The preference m_lastMaxCodeSize
    // is not changed, so Save does not store this size.
    g_maxCodeSize.store(SanitisedCodeSize(size), std::memory_order_release);
}

void ForgetMaxCodeSize() {
    // The next GetMaxCodeSize takes the size from the record in memory again; to have it come from
    // the registry, DiscardPreferences must be called too.
    g_maxCodeSize.store(-1, std::memory_order_release);
}
