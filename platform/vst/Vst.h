/*
 * Sets down the memory layouts and numbers that host and plug-in must agree on to the byte. Both
 * sides share one AEffect record: the host calls the function pointers in it, and the plug-in
 * calls the audioMasterCallback it was given, passing the same record back. In both directions an
 * opcode decides what index, value, ptr and opt mean. The opcode numbers come from the position in
 * their enum, so order matters there as much as it does in the records.
 */
#pragma once

#include <cstddef>
#include <cstdint>

// The VST 2.4 binary interface as far as this system uses it: the plug-in
// record, the opcodes in both directions and the records they pass. Layouts
// are fixed by the hosts and plug-ins already built against them; the
// static_asserts below hold them to the x86-64 and i386 sizes.

#define VSTCALLBACK

// Declared ahead because the function pointer types name the record, and the record in turn
// contains those types.
struct AEffect;

using audioMasterCallback = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                         float opt);
using AEffectDispatcherProc = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                           float opt);
using AEffectProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs, int32_t sampleFrames);
using AEffectProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs, int32_t sampleFrames);
using AEffectSetParameterProc = void (*)(AEffect* effect, int32_t index, float parameter);
using AEffectGetParameterProc = float (*)(AEffect* effect, int32_t index);

// Packs four characters with the first in the top byte: 'V', 's', 't', 'P' gives 0x56737450.
constexpr int32_t VstFourCharacters(char a, char b, char c, char d) {
    // char may be signed, so each goes through uint8_t first; otherwise a character above 127
    // would sign-extend and set all the bits above its own. Shifting as unsigned keeps a large
    // first character from overflowing a signed int.
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) |
                                static_cast<uint32_t>(static_cast<uint8_t>(d)));
}

constexpr int32_t kEffectMagic = VstFourCharacters('V', 's', 't', 'P');
constexpr int32_t kVstVersion = 2400;

// Our own host's offline render runs the plug-in's GUI work by render time:
// a plug-in that answers effCanDo kRenderClockCanDo with 1 gets, between
// blocks, effVendorSpecific with index kRenderClockIndex and as value the
// milliseconds rendered so far (0 before the first block), and -1 once the
// render ends. Other hosts never send it, and other plug-ins answer 0.
constexpr int32_t kRenderClockIndex = VstFourCharacters('T', 'k', 'R', 'C');
constexpr const char* kRenderClockCanDo = "tessarkRenderClock";

// The order and width of the fields are the interface. On x86-64 the compiler puts four bytes of
// padding after magic and four after flags, which is how dispatcher lands on 8 and initialDelay on
// 80; on i386 there is no padding.
struct AEffect {
    int32_t magic;
    AEffectDispatcherProc dispatcher;
    AEffectProcessProc process;  // accumulating; kept for old hosts
    AEffectSetParameterProc setParameter;
    AEffectGetParameterProc getParameter;
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    // A combination of VstAEffectFlags; AudioEffect changes single bits through SetFlag.
    int32_t flags;
    // intptr_t and not int32_t, so these two grow with the pointer size and the fields after them
    // stay at the expected offsets on both targets.
    intptr_t resvd1;
    intptr_t resvd2;
    int32_t initialDelay;
    int32_t realQualities;
    int32_t offQualities;
    float ioRatio;
    // Belongs to the plug-in side: AudioEffect keeps its own address here and clears it when the
    // object is deleted.
    void* object;
    void* user;
    int32_t uniqueID;
    int32_t version;
    // Overwrites the outputs, where process adds to them. It has the same signature, so swapping
    // the two would compile and only be heard.
    AEffectProcessProc processReplacing;
    AEffectProcessDoubleProc processDoubleReplacing;
    // Reserved, but counted in the record's size; a new field would have to come out of these 56
    // bytes.
    char future[56];
};

// Each value is one bit, to be combined with or. Bits 6 and 7 have no name here, so
// effFlagsIsSynth is 256 and not 64.
enum VstAEffectFlags : int32_t {
    effFlagsHasEditor = 1 << 0,
    effFlagsHasClip = 1 << 1,
    effFlagsHasVu = 1 << 2,
    effFlagsCanMono = 1 << 3,
    effFlagsCanReplacing = 1 << 4,
    effFlagsProgramChunks = 1 << 5,
    effFlagsIsSynth = 1 << 8,
    effFlagsNoSoundInStop = 1 << 9,
    effFlagsExtIsAsync = 1 << 10,
    effFlagsExtHasBuffer = 1 << 11,
    effFlagsCanDoubleReplacing = 1 << 12,
};

// Host to plug-in.
enum VstEffectOpcode : int32_t {
    // Only the first value is written out and the rest count up from it: effClose is 1,
    // effGetChunk 23, effCanDo 51. Inserting, removing or moving an entry renumbers every later
    // one and breaks built hosts and plug-ins.
    effOpen = 0,
    effClose,
    effSetProgram,
    effGetProgram,
    effSetProgramName,
    effGetProgramName,
    effGetParamLabel,
    effGetParamDisplay,
    effGetParamName,
    // Neither dispatcher has a case for this opcode, so it gets the default answer of 0. It stays
    // in the list to keep the numbers after it.
    effGetVu,
    effSetSampleRate,
    effSetBlockSize,
    effMainsChanged,
    effEditGetRect,
    effEditOpen,
    effEditClose,
    effEditDraw,
    effEditMouse,
    effEditKey,
    effEditIdle,
    effEditTop,
    effEditSleep,
    effIdentify,
    effGetChunk,
    effSetChunk,
    effProcessEvents,
    effCanBeAutomated,
    effString2Parameter,
    effGetNumProgramCategories,
    effGetProgramNameIndexed,
    effCopyProgram,
    effConnectInput,
    effConnectOutput,
    effGetInputProperties,
    effGetOutputProperties,
    effGetPlugCategory,
    effGetCurrentPosition,
    effGetDestinationBuffer,
    effOfflineNotify,
    effOfflinePrepare,
    effOfflineRun,
    effProcessVarIo,
    effSetSpeakerArrangement,
    effSetBlockSizeAndSampleRate,
    effSetBypass,
    effGetEffectName,
    effGetErrorText,
    effGetVendorString,
    effGetProductString,
    effGetVendorVersion,
    effVendorSpecific,
    effCanDo,
    effGetTailSize,
    effIdle,
    effGetIcon,
    effSetViewPosition,
    effGetParameterProperties,
    effKeysRequired,
    effGetVstVersion,
    effEditKeyDown,
    effEditKeyUp,
    effSetEditKnobMode,
    effGetMidiProgramName,
    effGetCurrentMidiProgram,
    effGetMidiProgramCategory,
    effHasMidiProgramsChanged,
    effGetMidiKeyName,
    effBeginSetProgram,
    effEndSetProgram,
    effGetSpeakerArrangement,
    effShellGetNextPlugin,
    effStartProcess,
    effStopProcess,
    effSetTotalSampleToProcess,
    effSetPanLaw,
    effBeginLoadBank,
    effBeginLoadProgram,
    effSetProcessPrecision,
    effGetNumMidiInputChannels,
    effGetNumMidiOutputChannels,
    // Equals 80, one past the last opcode. AudioEffect starts its report slots for the other
    // entries here, so they follow any opcode added above.
    effOpcodeCount
};

// Plug-in to host.
enum VstAudioMasterOpcode : int32_t {
    // Numbered by position like the opcodes above, in a separate range: 0 means
    // audioMasterAutomate here and effOpen there.
    audioMasterAutomate = 0,
    audioMasterVersion,
    audioMasterCurrentId,
    audioMasterIdle,
    audioMasterPinConnected,
    // Holds number 5 so that audioMasterWantMidi stays 6.
    audioMasterUnused5,
    audioMasterWantMidi,
    audioMasterGetTime,
    audioMasterProcessEvents,
    audioMasterSetTime,
    audioMasterTempoAt,
    audioMasterGetNumAutomatableParameters,
    audioMasterGetParameterQuantization,
    audioMasterIOChanged,
    audioMasterNeedIdle,
    audioMasterSizeWindow,
    audioMasterGetSampleRate,
    audioMasterGetBlockSize,
    audioMasterGetInputLatency,
    audioMasterGetOutputLatency,
    audioMasterGetPreviousPlug,
    audioMasterGetNextPlug,
    audioMasterWillReplaceOrAccumulate,
    audioMasterGetCurrentProcessLevel,
    audioMasterGetAutomationState,
    audioMasterOfflineStart,
    audioMasterOfflineRead,
    audioMasterOfflineWrite,
    audioMasterOfflineGetCurrentPass,
    audioMasterOfflineGetCurrentMetaPass,
    audioMasterSetOutputSampleRate,
    audioMasterGetOutputSpeakerArrangement,
    audioMasterGetVendorString,
    audioMasterGetProductString,
    audioMasterGetVendorVersion,
    audioMasterVendorSpecific,
    audioMasterSetIcon,
    audioMasterCanDo,
    audioMasterGetLanguage,
    audioMasterOpenWindow,
    audioMasterCloseWindow,
    audioMasterGetDirectory,
    audioMasterUpdateDisplay,
    audioMasterBeginEdit,
    audioMasterEndEdit,
    audioMasterOpenFileSelector,
    audioMasterCloseFileSelector,
    audioMasterEditFile,
    audioMasterGetChunkFile,
    audioMasterGetInputSpeakerArrangement,
    audioMasterOpcodeCount
};

// Text buffer sizes the hosts allocate, terminator included.
enum VstStringLength : int32_t {
    // Room for 23 characters and the terminator.
    kVstMaxProgNameLen = 24,
    kVstMaxParamStrLen = 8,
    kVstMaxVendorStrLen = 64,
    kVstMaxProductStrLen = 64,
    kVstMaxEffectNameLen = 32,
    // Also an array size in VstPinProperties and VstParameterProperties, as is
    // kVstMaxShortLabelLen, so changing either moves the fields behind those arrays.
    kVstMaxLabelLen = 64,
    kVstMaxShortLabelLen = 8,
};

enum VstPlugCategory : int32_t {
    kPlugCategUnknown = 0,
    kPlugCategEffect,
    kPlugCategSynth,
    kPlugCategAnalysis,
    kPlugCategMastering,
    kPlugCategSpacializer,
    kPlugCategRoomFx,
    kPlugSurroundFx,
    kPlugCategRestoration,
    kPlugCategOfflineProcess,
    kPlugCategShell,
    kPlugCategGenerator,
};

// Zero doubles as the answer of a call that CallHost dropped, so a caller reads both as unknown.
enum VstProcessLevel : int32_t {
    kVstProcessLevelUnknown = 0,
    kVstProcessLevelUser,
    kVstProcessLevelRealtime,
    kVstProcessLevelPrefetch,
    kVstProcessLevelOffline,
};

enum VstAutomationState : int32_t {
    kVstAutomationUnsupported = 0,
    kVstAutomationOff,
    kVstAutomationRead,
    kVstAutomationWrite,
    kVstAutomationReadWrite,
};

// Tells the reader of a VstEvent which of the larger records it is really looking at.
enum VstEventType : int32_t {
    kVstMidiType = 1,
    kVstSysExType = 6,
};

// The common view of an event: its first four fields match those of VstMidiEvent and
// VstMidiSysexEvent. Read type through this one before casting to either of them.
struct VstEvent {
    int32_t type;
    int32_t byteSize;  // of the record after these two fields
    int32_t deltaFrames;
    int32_t flags;
    // With the four fields before it this makes 32 bytes, the same size as VstMidiEvent.
    char data[16];
};

enum VstMidiEventFlags : int32_t {
    kVstMidiEventIsRealtime = 1 << 0,
};

struct VstMidiEvent {
    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    int32_t noteLength;
    int32_t noteOffset;
    // Starts at offset 24, after six four-byte fields. The four bytes here and the four single
    // ones below fill the record to 32.
    char midiData[4];
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

// Larger than VstEvent on x86-64, 48 bytes against 32, so copying one through the common type
// would lose its end.
struct VstMidiSysexEvent {
    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    int32_t dumpBytes;
    intptr_t resvd1;
    // Points to data outside the record. A copy of the record shares that data, so an event kept
    // for later needs its own copy of the bytes.
    char* sysexDump;
    intptr_t resvd2;
};

// Hosts allocate numEvents pointers; the declared two are only the minimum.
struct VstEvents {
    // The size to allocate follows from this count, not from sizeof: five events on x86-64 need 16
    // + 5 * 8 = 56 bytes, while sizeof gives 32.
    int32_t numEvents;
    intptr_t reserved;
    // Loops run to numEvents. With one event the second declared pointer has no meaning, and with
    // more than two the rest lie past the declared end.
    VstEvent* events[2];
};

// The lower bits describe the transport and automation state; the ones ending in Valid tell
// whether the matching fields of VstTimeInfo are filled in.
enum VstTimeInfoFlags : int32_t {
    kVstTransportChanged = 1 << 0,
    kVstTransportPlaying = 1 << 1,
    kVstTransportCycleActive = 1 << 2,
    kVstTransportRecording = 1 << 3,
    kVstAutomationWriting = 1 << 6,
    kVstAutomationReading = 1 << 7,
    kVstNanosValid = 1 << 8,
    kVstPpqPosValid = 1 << 9,
    kVstTempoValid = 1 << 10,
    kVstBarsValid = 1 << 11,
    kVstCyclePosValid = 1 << 12,
    kVstTimeSigValid = 1 << 13,
    kVstSmpteValid = 1 << 14,
    kVstClockValid = 1 << 15,
};

// Eight doubles and six int32_t make 64 + 24 = 88 bytes. With the doubles in front there is no
// padding, whichever alignment a target gives them.
struct VstTimeInfo {
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
    int32_t smpteOffset;
    int32_t smpteFrameRate;
    int32_t samplesToNextClock;
    // Test the matching bit before using a field, for example kVstTempoValid before tempo.
    int32_t flags;
};

// The order is top, left, bottom, right, so a positional initialiser written left first swaps the
// axes. The width is right minus left, and no edge can lie beyond 32767.
struct ERect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

enum VstPinPropertiesFlags : int32_t {
    kVstPinIsActive = 1 << 0,
    kVstPinIsStereo = 1 << 1,
    kVstPinUseSpeaker = 1 << 2,
};

// 64 + 4 + 4 + 8 + 48 gives the 128 bytes asserted below, with the reserved tail counted in.
struct VstPinProperties {
    char label[kVstMaxLabelLen];
    int32_t flags;
    int32_t arrangementType;
    char shortLabel[kVstMaxShortLabelLen];
    char future[48];
};

// Tells which of the optional groups in VstParameterProperties hold values, such as the float
// steps or the integer range.
enum VstParameterFlags : int32_t {
    kVstParameterIsSwitch = 1 << 0,
    kVstParameterUsesIntegerMinMax = 1 << 1,
    kVstParameterUsesFloatStep = 1 << 2,
    kVstParameterUsesIntStep = 1 << 3,
    kVstParameterSupportsDisplayIndex = 1 << 4,
    kVstParameterSupportsDisplayCategory = 1 << 5,
    kVstParameterCanRamp = 1 << 6,
};

// The fields up to stepFloat's two companions take 12 bytes, the label ends at 76, the five
// integers at 96, the short label at 104 and the four int16_t at 112, where categoryLabel begins.
struct VstParameterProperties {
    float stepFloat;
    float smallStepFloat;
    float largeStepFloat;
    char label[kVstMaxLabelLen];
    int32_t flags;
    int32_t minInteger;
    int32_t maxInteger;
    int32_t stepInteger;
    int32_t largeStepInteger;
    char shortLabel[kVstMaxShortLabelLen];
    int16_t displayIndex;
    int16_t category;
    int16_t numParametersInCategory;
    int16_t reserved;
    char categoryLabel[24];
    char future[16];
};

// Zero is mono, so a record that was only cleared reads as mono and not as empty, which is -1.
enum VstSpeakerArrangementType : int32_t {
    kSpeakerArrUserDefined = -2,
    kSpeakerArrEmpty = -1,
    kSpeakerArrMono = 0,
    kSpeakerArrStereo = 1,
};

// One speaker takes 16 + 64 + 4 + 28 = 112 bytes, the step from one entry to the next in the array
// below.
struct VstSpeakerProperties {
    float azimuth;
    float elevation;
    float radius;
    float reserved;
    char name[64];
    int32_t type;
    char future[28];
};

// Hosts allocate room for numChannels speakers; eight are declared.
struct VstSpeakerArrangement {
    int32_t type;
    // Decides how much of the array exists. Two channels take 8 + 2 * 112 = 232 bytes, so copying
    // the full 904 could read past what the host allocated.
    int32_t numChannels;
    VstSpeakerProperties speakers[8];
};

// The entry every plug-in library exports as VSTPluginMain (and as main).
using VstPluginMainProc = AEffect* (*)(audioMasterCallback host);

#if defined(__x86_64__)
// Pointers take eight bytes and are aligned to eight here, so these numbers include the padding.
// An edit that shifts a field stops the build instead of breaking a host at run time.
static_assert(sizeof(AEffect) == 192);
static_assert(offsetof(AEffect, dispatcher) == 8);
static_assert(offsetof(AEffect, numPrograms) == 40);
static_assert(offsetof(AEffect, flags) == 56);
static_assert(offsetof(AEffect, initialDelay) == 80);
static_assert(offsetof(AEffect, object) == 96);
static_assert(offsetof(AEffect, uniqueID) == 112);
static_assert(offsetof(AEffect, processReplacing) == 120);
static_assert(offsetof(AEffect, future) == 136);
static_assert(sizeof(VstEvents) == 32);
static_assert(offsetof(VstEvents, events) == 16);
static_assert(sizeof(VstMidiSysexEvent) == 48);
#elif defined(__i386__)
// With four-byte pointers AEffect is 48 bytes smaller: eleven fields shrink by four bytes each and
// two gaps of four go away, less the rounding the other layout needs nowhere else.
static_assert(sizeof(AEffect) == 144);
static_assert(offsetof(AEffect, dispatcher) == 4);
static_assert(offsetof(AEffect, numPrograms) == 20);
static_assert(offsetof(AEffect, flags) == 36);
static_assert(offsetof(AEffect, initialDelay) == 48);
static_assert(offsetof(AEffect, object) == 64);
static_assert(offsetof(AEffect, uniqueID) == 72);
static_assert(offsetof(AEffect, processReplacing) == 80);
static_assert(offsetof(AEffect, future) == 88);
static_assert(sizeof(VstEvents) == 16);
static_assert(offsetof(VstEvents, events) == 8);
static_assert(sizeof(VstMidiSysexEvent) == 32);
#endif
// The records checked from here on hold no pointers, so one set of numbers serves both targets.
static_assert(sizeof(VstEvent) == 32);
static_assert(sizeof(VstMidiEvent) == 32);
static_assert(offsetof(VstMidiEvent, midiData) == 24);
static_assert(sizeof(VstTimeInfo) == 88);
static_assert(offsetof(VstTimeInfo, flags) == 84);
static_assert(sizeof(ERect) == 8);
static_assert(sizeof(VstPinProperties) == 128);
static_assert(sizeof(VstParameterProperties) == 152);
static_assert(offsetof(VstParameterProperties, categoryLabel) == 112);
static_assert(sizeof(VstSpeakerProperties) == 112);
static_assert(sizeof(VstSpeakerArrangement) == 904);

// Names of the opcodes for logs and traces; "?" past the table.
const char* EffectOpcodeName(int32_t opcode);
const char* AudioMasterOpcodeName(int32_t opcode);
