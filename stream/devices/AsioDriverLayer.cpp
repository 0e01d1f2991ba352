/*
 * Connects one driver from AsioDriverDirectory to the engine that owns the device, with the shared
 * state kept in a single AsioLayer. Opening initialises the driver, reads its figures and creates
 * the buffers; AsioStart then sets the blocks going. For a block, OnAsioBufferSwitch converts the
 * driver's samples to float, lets the owner fill the outputs and converts them back. Driver
 * threads do not reopen or close anything themselves: they leave a flag or a queued text, which
 * ServiceAsioRequests and ShowAsioErrors pick up.
 */
#include "stream/devices/AsioDriverLayer.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "engine/AudioDevices.h"
#include "base/MessageBoxes.h"
#include "engine/Synth.h"
#include "platform/audio/AudioDriver.h"
#include "platform/mfc/Array.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/RunLoop.h"
#include "stream/devices/AsioDriverDirectory.h"
#include "stream/devices/DeviceErrorHold.h"
#include "stream/devices/AsioSampleConversion.h"

namespace {

constexpr uint32_t kServicePeriod = 20;

void* TimeInfoBlock(void* /*timeInfo*/, int32_t /*half*/, int32_t /*direct*/) { return nullptr; }
// The notice is ignored; the stored rate is refreshed by asking the driver, in AsioSyncSampleRate
// and AsioShowControlPanel.
void SampleRateChanged(double /*rate*/) {}

struct AsioLayer {
    IAudioDriver* driver = nullptr;
    int32_t driverId = -1;
    void* window = nullptr;
    int32_t inputs = 0;
    int32_t outputs = 0;
    AsioBufferFigures figures;
    double sampleRate = 0.0;
    // Kept in the layer because CreateBuffers receives its address, which has to outlive the call.
    AudioDriverCallbacks callbacks{&OnAsioBufferSwitch, &SampleRateChanged, &OnAsioMessage, &TimeInfoBlock};
    // records, channels and floats run in parallel, inputs first, so output j sits at index inputs
    // + j.
    std::vector<AudioBufferInfo> records;
    std::vector<AudioChannelInfo> channels;
    std::vector<std::vector<float>> floats;
    // These two lists point into the vectors of floats, so floats must not be resized or cleared
    // while a block can run.
    std::vector<float*> inputFloats;
    std::vector<float*> outputFloats;
    // Survives closing and reopening; only AsioPause and AsioResume change it.
    bool paused = false;
    // Atomic because the driver's thread reads it for a block while the GUI thread may change it.
    std::atomic<CSynth*> owner{nullptr};
    std::atomic<bool> resetRequested{false};
    uintptr_t serviceTimer = 0;
    uint64_t serviceLoop = 0;
    // Guards errors and lastError, which are written from whichever thread reports an error.
    std::mutex errorLock;
    std::vector<CString> errors;
    CString lastError;
};

AsioLayer& Layer() {
    static AsioLayer layer;
    return layer;
}

// Expects a stopped driver, since the block callback indexes these tables. The pointer lists must
// be emptied here: PrepareBuffers appends to them, and old pointers left in front would be used
// for the next driver.
void FreeBuffers(AsioLayer& layer) {
    if (layer.driver == nullptr) return;
    layer.driver->DisposeBuffers();
    layer.floats.clear();
    layer.inputFloats.clear();
    layer.outputFloats.clear();
    layer.records.clear();
    layer.channels.clear();
}

// With 2 inputs and 2 outputs the records are input 0, input 1, output 0, output 1; the driver
// fills in the two buffer addresses of each. A failure may leave the tables half built, and
// AsioOpenDriver then clears them through AsioCloseDriver.
bool PrepareBuffers(AsioLayer& layer) {
    layer.records.clear();
    for (int32_t i = 0; i < layer.inputs; ++i) layer.records.push_back({1, i, {nullptr, nullptr}});
    for (int32_t j = 0; j < layer.outputs; ++j) layer.records.push_back({0, j, {nullptr, nullptr}});
    const auto count = static_cast<int32_t>(layer.records.size());
    if (layer.driver->CreateBuffers(layer.records.data(), count, layer.figures.preferred, &layer.callbacks) != 0)
        return false;
    layer.channels.assign(count, AudioChannelInfo{});
    for (int32_t i = 0; i < count; ++i) {
        layer.channels[i].channel = layer.records[i].channelNumber;
        layer.channels[i].isInput = layer.records[i].isInput;
        // The sample type returned here selects the conversion that the block callback applies to
        // this channel.
        if (layer.driver->GetChannelInfo(&layer.channels[i]) != 0) return false;
    }
    layer.floats.assign(count, std::vector<float>(layer.figures.preferred, 0.0f));
    // Addresses are taken only after floats has its final size, as growing it later could
    // invalidate them.
    for (int32_t i = 0; i < count; ++i) (i < layer.inputs ? layer.inputFloats : layer.outputFloats).push_back(layer.floats[i].data());
    return true;
}

// Arms the timer once per run loop; the serial tells a new loop from the one that holds the
// present timer. The timer is left running when a driver closes, as ServiceAsioRequests returns at
// once without one.
void EnsureServiceTimer(AsioLayer& layer) {
    RunLoop* loop = FindGuiRunLoop();
    if (loop == nullptr || (layer.serviceTimer != 0 && layer.serviceLoop == loop->Serial())) return;
    layer.serviceLoop = loop->Serial();
    auto arm = [loop, &layer] {
        layer.serviceTimer = loop->SetTimer(0, kServicePeriod, [](uintptr_t, uint32_t) { ServiceAsioRequests(); });
    };
    // The timer is set on the GUI thread, so that the reopening it triggers runs there too. The
    // posted copy may hold a reference to the layer because the layer is static.
    if (loop->IsGuiThread())
        arm();
    else
        loop->Post(arm);
}

// The first failing step of an open, as its message; empty when all passed.
CString OpenSteps(AsioLayer& layer) {
    if (!layer.driver->Init(layer.window)) return "ASIO Error: Couldn't initialise driver";
    if (layer.driver->GetChannels(&layer.inputs, &layer.outputs) != 0) return "ASIO Error: getChannels call failed";
    // A driver with 64 outputs is used with its first 32; a negative count becomes 0.
    layer.inputs = std::clamp(layer.inputs, 0, kAsioMaxChannels);
    layer.outputs = std::clamp(layer.outputs, 0, kAsioMaxChannels);
    // The preferred size is the block length used throughout, so it must lie in 1 to
    // kAsioMaxFrames; a larger one fails the open instead of being cut.
    AsioBufferFigures& figures = layer.figures;
    // The components' channel buffers hold kAsioMaxFrames frames.
    if (layer.driver->GetBufferSize(&figures.minimum, &figures.maximum, &figures.preferred, &figures.granularity) != 0 ||
        figures.preferred <= 0 || figures.preferred > kAsioMaxFrames)
        return "ASIO Error: getBufferSize call failed";
    if (layer.driver->GetSampleRate(&layer.sampleRate) != 0) return "ASIO Error: getSampleRate call failed";
    if (!PrepareBuffers(layer)) return "ASIO Error: Failed to create buffers";
    return CString();
}

}  // namespace

void AsioGetDriverNames(CStringArray& names) {
    for (const CString& name : AsioDriverDirectory::Instance().GetNames()) names.Add(name);
}

// Leaves the driver open but not running; AsioStart follows. Asking again for the same id and
// window changes nothing.
bool AsioOpenDriver(int32_t driverId, void* window) {
    AsioLayer& layer = Layer();
    if (layer.driver != nullptr && layer.driverId == driverId && layer.window == window) return true;
    // The old driver goes first: the directory refuses to create an entry that is still open,
    // which would hit a reopening of the same id with another window.
    AsioCloseDriver();
    layer.window = window;
    IAudioDriver* driver = nullptr;
    AsioDriverDirectory& directory = AsioDriverDirectory::Instance();
    std::string problem;
    if (directory.CreateDriver(driverId, &driver, &problem) != 0) {
        ReportAsioError("ASIO Error: Couldn't open driver", problem);
        return false;
    }
    // Stored before the steps run, because OpenSteps works on the layer and AsioCloseDriver needs
    // the driver and id to undo a failed open.
    layer.driver = driver;
    layer.driverId = driverId;
    layer.resetRequested = false;
    EnsureServiceTimer(layer);
    const CString failure = OpenSteps(layer);
    if (failure.IsEmpty()) return true;
    // Fetched before closing, which destroys the driver object and its message with it.
    const std::string reason = driver->GetErrorMessage();
    AsioCloseDriver();
    ReportAsioError(failure, reason);
    return false;
}

bool AsioStart() {
    AsioLayer& layer = Layer();
    if (layer.driver == nullptr) return false;
    // While paused, success is reported without starting; AsioResume starts the driver later.
    if (layer.paused) return true;
    if (layer.driver->Start() == 0) return true;
    ReportAsioError("ASIO Error : Couldn't start audio stream", layer.driver->GetErrorMessage());
    return false;
}

// The order matters: stop the blocks, free the buffers they use, then destroy the driver and
// forget the pointer. Window, owner, sample rate and the paused flag are kept. Does nothing when
// no driver is open, so it can be called twice.
void AsioCloseDriver() {
    AsioLayer& layer = Layer();
    if (layer.driver == nullptr) return;
    layer.driver->Stop();
    FreeBuffers(layer);
    AsioDriverDirectory::Instance().ReleaseDriver(layer.driverId);
    layer.driver = nullptr;
    layer.driverId = -1;
    layer.inputs = 0;
    layer.outputs = 0;
    layer.figures = AsioBufferFigures{};
    layer.resetRequested = false;
}

void AsioPause() {
    AsioLayer& layer = Layer();
    // Remembered even without a driver, so one opened later is held back by AsioStart as well.
    layer.paused = true;
    if (layer.driver != nullptr) layer.driver->Stop();
}

void AsioResume() {
    AsioLayer& layer = Layer();
    layer.paused = false;
    if (layer.driver != nullptr) layer.driver->Start();
}

bool IsAsioDriverOpen() { return Layer().driver != nullptr; }

int32_t AsioGetCurrentDriverId() { return Layer().driverId; }

int32_t AsioGetInputChannelCount() { return Layer().driver != nullptr ? Layer().inputs : 0; }

int32_t AsioGetOutputChannelCount() { return Layer().driver != nullptr ? Layer().outputs : 0; }

static CString ChannelName(int32_t channel, int32_t isInput) {
    AsioLayer& layer = Layer();
    if (layer.driver == nullptr) return CString();
    AudioChannelInfo info{};
    info.channel = channel;
    info.isInput = isInput;
    if (layer.driver->GetChannelInfo(&info) != 0) return CString();
    // Forces an end to the name, in case the driver filled the whole array without a terminator.
    info.name[sizeof info.name - 1] = '\0';
    return CString(info.name);
}

CString AsioGetInputChannelName(int32_t channel) { return ChannelName(channel, 1); }

CString AsioGetOutputChannelName(int32_t channel) { return ChannelName(channel, 0); }

float AsioGetSampleRate() { return static_cast<float>(Layer().sampleRate); }

// With no driver open, the requested rate is simply stored and accepted. Otherwise the driver's
// own rate is read back: if 44100 is refused by a driver running at 48000, the result is false and
// the layer holds 48000.
bool AsioSyncSampleRate(int32_t rate) {
    AsioLayer& layer = Layer();
    layer.sampleRate = rate;
    if (layer.driver == nullptr) return true;
    const bool accepted = layer.driver->SetSampleRate(rate) == 0;
    layer.driver->GetSampleRate(&layer.sampleRate);
    return accepted;
}

void AsioShowControlPanel() {
    AsioLayer& layer = Layer();
    if (layer.driver == nullptr) {
        ReportAsioError("ASIO Error: No driver open", "");
        return;
    }
    layer.driver->ControlPanel();
    // The user may have changed the rate in the panel, so it is read again.
    layer.driver->GetSampleRate(&layer.sampleRate);
}

AsioBufferFigures AsioGetBufferFigures() { return Layer().figures; }

// Hands the device over: the previous owner is stopped before the new engine starts. Null is
// ignored here and does not clear the owner.
void SetAsioOwnerSynth(CSynth* engine) {
    AsioLayer& layer = Layer();
    CSynth* previous = layer.owner.load();
    if (engine == nullptr || engine == previous) return;
    if (previous != nullptr) StopAsio(*previous, false);
    StartAsio(*engine, true);
    layer.owner.store(engine);
}

// An engine that is not the owner must not close another one's device, so its call is ignored. For
// the owner, the driver is closed before the owner pointer is cleared.
void AsioReleaseSynth(CSynth* engine) {
    AsioLayer& layer = Layer();
    if (engine == nullptr || layer.owner.load() != engine) return;
    AsioCloseDriver();
    layer.owner.store(nullptr);
}

CSynth* GetAsioOwnerSynth() { return Layer().owner.load(); }

void SetAsioOwner(CSynth* engine) { Layer().owner.store(engine); }

// Runs on the driver's thread. half, 0 or 1, picks which of a channel's two buffers belongs to
// this block; the other is in the driver's hands.
void OnAsioBufferSwitch(int32_t half, int32_t /*directProcess*/) {
    AsioLayer& layer = Layer();
    const int32_t frames = layer.figures.preferred;
    for (int32_t i = 0; i < layer.inputs; ++i)
        AsioConvertInput(layer.inputFloats[i], layer.records[i].buffers[half], layer.channels[i].type, frames);
    // Read once, so the whole block works with the same engine even if the owner changes
    // meanwhile. Without an owner the outputs are zeroed, or the last block's samples would be
    // heard again.
    if (CSynth* owner = layer.owner.load()) {
        AsioBufferSwitch(*owner, layer.inputFloats.data(), layer.outputFloats.data(), frames, layer.inputs,
                         layer.outputs);
    } else {
        for (float* output : layer.outputFloats) std::fill_n(output, frames, 0.0f);
    }
    for (int32_t j = 0; j < layer.outputs; ++j) {
        // With 2 inputs, output 0 uses record 2.
        const int32_t record = layer.inputs + j;
        AsioConvertOutput(layer.outputFloats[j], layer.records[record].buffers[half], layer.channels[record].type,
                          frames);
    }
    // Tells the driver that the outputs are complete, so it has to follow the last conversion.
    layer.driver->OutputReady();
}

intptr_t OnAsioMessage(int32_t selector, int32_t value, void* /*message*/, double* /*optional*/) {
    switch (selector) {
        // Here value is itself a selector, and the answer says whether the cases below handle it.
        case AudioDriverMessage::kSelectorSupported:
            return value == AudioDriverMessage::kEngineVersion || value == AudioDriverMessage::kResetRequest ||
                           value == AudioDriverMessage::kResyncRequest ||
                           value == AudioDriverMessage::kLatenciesChanged
                       ? 1
                       : 0;
        case AudioDriverMessage::kEngineVersion:
            return 2;
        // Only a flag is set: reopening here would destroy the driver from inside its own
        // callback.
        case AudioDriverMessage::kResetRequest:
            // The GUI thread's service timer reopens the driver.
            Layer().resetRequested.store(true);
            return 1;
        // Acknowledged without further action.
        case AudioDriverMessage::kResyncRequest:
        case AudioDriverMessage::kLatenciesChanged:
            return 1;
        default:
            return 0;
    }
}

// Queues the text first and then decides where it can be shown. On the GUI thread, when a box is
// not allowed at the moment, it stays queued until a later ShowAsioErrors.
void ReportAsioError(const CString& text, const std::string& reason) {
    AsioLayer& layer = Layer();
    OutputDebugStringA(("Audio device: " + std::string(text.GetString()) + (reason.empty() ? "" : ": " + reason) +
                        "\n")
                           .c_str());
    {
        // The block ends the lock before ShowAsioErrors takes it again; a std::mutex locked twice
        // by one thread would hang.
        std::lock_guard<std::mutex> lock(layer.errorLock);
        // With the reason "no server", the box shows "(no server)" on a second line, while
        // lastError keeps it on the same line.
        layer.errors.push_back(reason.empty() ? text : text + "\n(" + CString(reason.c_str()) + ")");
        layer.lastError = reason.empty() ? text : text + " (" + CString(reason.c_str()) + ")";
    }
    RunLoop* loop = FindGuiRunLoop();
    if (loop == nullptr || (loop->IsGuiThread() && MayShowModalHere())) {
        ShowAsioErrors();
        return;
    }
    if (!loop->IsGuiThread()) loop->Post([] { ShowAsioErrors(); });
}

void ShowAsioErrors() {
    // Returning early keeps the queue, so held texts appear at a later call.
    if (!MayShowModalHere() || AreDeviceErrorsHeld()) return;
    std::vector<CString> errors;
    {
        // The queue is emptied under the lock and the boxes come up after it is released. An open
        // box thus does not block a thread that reports an error, and a nested call cannot show
        // the same text twice.
        std::lock_guard<std::mutex> lock(Layer().errorLock);
        errors.swap(Layer().errors);
    }
    for (const CString& text : errors) AfxMessageBox(text, MB_OK | MB_ICONERROR);
}

CString LastAsioError() {
    std::lock_guard<std::mutex> lock(Layer().errorLock);
    return Layer().lastError;
}

// Returns a copy and leaves the queue as it is, so the texts are still shown later.
std::vector<CString> PeekAsioErrors() {
    std::lock_guard<std::mutex> lock(Layer().errorLock);
    return Layer().errors;
}

void ServiceAsioRequests() {
    AsioLayer& layer = Layer();
    if (layer.driver == nullptr) return;
    CSynth* owner = layer.owner.load();
    // A driver that has shut down is handled before a reset request and is not reopened here.
    if (layer.driver->HasShutDown()) {
        const std::string reason = layer.driver->GetErrorMessage();
        ReportAsioError("ASIO Error: The audio driver has stopped", reason.empty() ? "its server shut down" : reason);
        if (owner != nullptr)
            StopAsio(*owner, false);
        else
            AsioCloseDriver();
        // Gives texts that could not be shown when reported another chance; an empty queue shows
        // nothing.
        ShowAsioErrors();
        return;
    }
    // Reads and clears the flag in one step, so several requests between two ticks lead to one
    // reopening.
    if (!layer.resetRequested.exchange(false)) return;
    if (owner != nullptr) {
        StopAsio(*owner, false);
        StartAsio(*owner, false);
        return;
    }
    // Copied first, because closing sets the layer's id to -1. The close is needed too:
    // AsioOpenDriver would otherwise find the same id and window open and do nothing.
    const int32_t driverId = layer.driverId;
    void* window = layer.window;
    AsioCloseDriver();
    if (AsioOpenDriver(driverId, window)) AsioStart();
}
