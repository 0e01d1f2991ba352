#include "tools/common/FakeDriverRender.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/audio/FakeAudioDriver.h"
#include "platform/audio/WavFile.h"
#include "stream/devices/AsioDriverDirectory.h"
#include "stream/devices/AsioDriverLayer.h"
#include "tools/common/ToolMain.h"

namespace {

constexpr int32_t kFakeFrames = 256;
constexpr double kFakeRate = 48000.0;

}  // namespace

void RegisterFakeRenderDriver(double seconds) {
    FakeAudioDriver::Config config;
    config.frames = kFakeFrames;
    config.sampleRate = kFakeRate;
    config.threaded = true;
    config.blockLimit = static_cast<int64_t>(std::ceil(seconds * kFakeRate / kFakeFrames));
    config.captureFrames = config.blockLimit * kFakeFrames;
    config.held = true;
    FakeAudioDriver::SetNextConfig(config);
    AsioDriverDirectory::Instance().RegisterFakeDriver(FakeAudioDriver::Create);
}

void ReleaseFakeRenderDriver() {
    if (FakeAudioDriver* driver = FakeAudioDriver::Current())
        driver->Release();
}

int32_t FindAsioDriver(const std::string& name) {
    const std::vector<CString> names = AsioDriverDirectory::Instance().GetNames();
    for (size_t i = 0; i < names.size(); ++i)
        if (std::string(names[i].GetString()) == name)
            return static_cast<int32_t>(i);
    return -1;
}

void WriteFakeCapture(const std::string& path, double seconds) {
    FakeAudioDriver* driver = FakeAudioDriver::Current();
    if (driver == nullptr)
        throw ToolFailure(1, "the fake driver closed before its blocks were played");
    WavAudio audio;
    audio.sampleRate = static_cast<uint32_t>(kFakeRate);
    audio.format = WavSampleFormat::Float32;
    for (int32_t channel = 0; channel < AsioGetOutputChannelCount(); ++channel)
        audio.channels.push_back(driver->GetCapture(channel));
    size_t frames = static_cast<size_t>(std::llround(seconds * kFakeRate));
    for (const auto& channel : audio.channels)
        frames = std::min(frames, channel.size());
    for (auto& channel : audio.channels)
        channel.resize(std::min(channel.size(), frames));
    WriteWavFile(path, audio);
}
