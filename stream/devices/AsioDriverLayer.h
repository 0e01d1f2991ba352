// The process-wide audio driver layer: at most one open driver, its buffers
// and the block callback that hands each block to the owner engine. Opening,
// closing, starting and the channel queries run on the GUI thread; the block
// and message callbacks on the driver's thread, where nothing allocates,
// throws, logs or shows a box: error texts wait until the GUI thread shows them.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/mfc/String.h"

class CSynth;
class CStringArray;

constexpr int32_t kAsioMaxChannels = 32;
// The component buffers hold this many frames per channel.
constexpr int32_t kAsioMaxFrames = 32768;
// The command that a reset request posts to the window given at opening.
constexpr int32_t kAsioResetCommand = 2011;

void AsioGetDriverNames(CStringArray& names);
bool AsioOpenDriver(int32_t driverId, void* window);
bool AsioStart();
void AsioCloseDriver();
void AsioPause();
void AsioResume();
bool IsAsioDriverOpen();
int32_t AsioGetCurrentDriverId();
int32_t AsioGetInputChannelCount();
int32_t AsioGetOutputChannelCount();
CString AsioGetInputChannelName(int32_t channel);
CString AsioGetOutputChannelName(int32_t channel);
float AsioGetSampleRate();
bool AsioSyncSampleRate(int32_t rate);
void AsioShowControlPanel();

struct AsioBufferFigures {
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t preferred = 0;
    int32_t granularity = 0;
};
AsioBufferFigures AsioGetBufferFigures();

void SetAsioOwnerSynth(CSynth* engine);
void AsioReleaseSynth(CSynth* engine);
CSynth* GetAsioOwnerSynth();
// The engine that starts the device becomes its owner.
void SetAsioOwner(CSynth* engine);

// The driver's callbacks.
void OnAsioBufferSwitch(int32_t half, int32_t directProcess);
intptr_t OnAsioMessage(int32_t selector, int32_t value, void* message, double* optional);

// Texts that wait for the GUI thread. An error raised while the stream lock
// is held or off the GUI thread is queued; ShowAsioErrors shows them (on the
// GUI thread, without the lock) and is posted there when raised elsewhere.
void ReportAsioError(const CString& text, const std::string& reason);
void ShowAsioErrors();
// The texts reported so far that were not shown yet.
std::vector<CString> PeekAsioErrors();
// The last text reported, shown or not, on one line; empty when none was.
CString LastAsioError();

// Runs what driver threads asked for: a reset request reopens the driver, a
// driver that shut down stops the owner's device. The layer's GUI timer calls
// it; tests may call it on the GUI thread.
void ServiceAsioRequests();
