// The device path: each sample conversion of the driver layer per type and
// direction over a 256-frame block, and one 256-frame device block of a
// pass-through schematic (the driver's input 0 straight to its output 0)
// through the fake driver, against the same pass-through as a host block.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "bench/HostRender.h"
#include "core/InstCustom.h"
#include "engine/AudioDevices.h"
#include "platform/audio/FakeAudioDriver.h"
#include "stream/InstStreamAsio.h"
#include "stream/devices/AsioDriverDirectory.h"
#include "stream/devices/AsioDriverLayer.h"
#include "stream/devices/AsioSampleConversion.h"
#include "platform/audio/FakeSoundDevices.h"
#include "stream/InstStreamDirectSound.h"
#include "stream/devices/DirectSoundLayer.h"

namespace {

// Times audio blocks at three depths: bare sample conversions, a pass-through schematic driven by
// a fake driver or fake sound device, and the same schematic given host buffers directly. The
// schematic benchmarks build and link an input and an output first, so that only the block loop is
// timed. RunMode, the device state and the installed fakes are process-wide, so the fakes are set
// up before the engine, and the devices are stopped while it is still alive. Rates are counted in
// frames so that results can be compared.
constexpr int32_t kFrames = 256;

// The amplitude of 1.2 puts some samples beyond full scale, so output conversions also meet
// out-of-range input: frame 20 holds sin(1.0) * 1.2, about 1.01.
std::vector<float> Signal() {
    std::vector<float> floats(kFrames);
    for (int32_t i = 0; i < kFrames; ++i) floats[i] = static_cast<float>(std::sin(0.05 * i) * 1.2);
    return floats;
}

void ConvertInput(benchmark::State& state) {
    const auto type = static_cast<int32_t>(state.range(0));
    // 1024 bytes whatever the type code, enough for samples of up to four bytes.
    std::vector<uint8_t> samples(static_cast<size_t>(kFrames) * 4, 0x5A);
    std::vector<float> floats(kFrames);
    for (auto _ : state) {
        AsioConvertInput(floats.data(), samples.data(), type, kFrames);
        benchmark::DoNotOptimize(floats.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void ConvertOutput(benchmark::State& state) {
    const auto type = static_cast<int32_t>(state.range(0));
    const std::vector<float> floats = Signal();
    std::vector<uint8_t> samples(static_cast<size_t>(kFrames) * 4);
    for (auto _ : state) {
        AsioConvertOutput(floats.data(), samples.data(), type, kFrames);
        benchmark::DoNotOptimize(samples.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

// Each Arg makes a separate run, whose value the function reads back as its type code through
// state.range(0).
BENCHMARK(ConvertInput)->Arg(16)->Arg(17)->Arg(18)->Arg(19);
BENCHMARK(ConvertOutput)->Arg(16)->Arg(17)->Arg(18)->Arg(19);

void DeviceBlock(benchmark::State& state) {
    RegisterAllCreators();
    RunMode.store(1);
    ManualMode manual;
    FakeAudioDriver::Config config;
    config.frames = kFrames;
    config.sampleRate = 48000.0;
    config.inputSignals = {Signal()};
    FakeAudioDriver::SetNextConfig(config);
    // The config is in place before the factory is registered; the returned id is what the output
    // selects below.
    const int32_t id = AsioDriverDirectory::Instance().RegisterFakeDriver(FakeAudioDriver::Create);
    {
        // The inner scope destroys the engine before RunMode goes back to 0.
        CSynth engine;
        CInstCustom* top = engine.GetTopModule();
        auto* input = static_cast<CInstStreamAsioIn*>(CreateInstById(158, &engine, top, 2, 2));
        top->GetContents().AddInst(input);
        auto* output = static_cast<CInstStreamAsioOut*>(CreateInstById(160, &engine, top, 40, 2));
        top->GetContents().AddInst(output);
        output->SelectOption(id, true);
        top->LinkInsts(input, output, 0, 0);
        engine.RegenerateStreams(false);
        FakeAudioDriver* driver = FakeAudioDriver::Current();
        // The loop dereferences the driver, so a failed start has to end the benchmark here.
        if (driver == nullptr || AudioDeviceState.load() != kAudioDeviceAsio) {
            state.SkipWithError("the fake driver did not start");
            return;
        }
        // The driver's block is kFrames long, so one call is 256 frames, or 5.33 ms of sound at
        // 48000 Hz.
        for (auto _ : state) driver->RunBlocks(1);
        state.SetItemsProcessed(state.iterations() * kFrames);
        StopAsio(engine, true);
    }
    RunMode.store(0);
}

// No driver takes part: Process gets the channel pointers itself, so the gap to DeviceBlock is the
// cost of the driver path.
void HostBlock(benchmark::State& state) {
    HostEngine host;
    CInstCustom* top = host.engine.GetTopModule();
    top->LinkInsts(dynamic_cast<CInst*>(host.engine.m_vstInput), host.engine.GetActiveOutput(), 0, 0);
    host.engine.RegenerateStreams(false);
    std::vector<float> in = Signal();
    std::vector<float> out(kFrames);
    float* inputs[1] = {in.data()};
    float* outputs[1] = {out.data()};
    for (auto _ : state) {
        host.engine.Process(inputs, outputs, 0, kFrames, true);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    RunMode.store(0);
}

// The looping-ring device's 16-bit conversions of one stereo block.
void ConvertSamples16(benchmark::State& state) {
    const std::vector<float> mono = Signal();
    std::vector<float> floats;
    // Interleaves two channels, the second one negated, which gives 512 values.
    for (float value : mono) floats.insert(floats.end(), {value, -value});
    std::vector<int16_t> samples(2 * kFrames);
    for (auto _ : state) {
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = FloatToSample16(floats[i]);
        // Writes back into the loop's own input, so from the second iteration on the values
        // converted are already rounded to 16 bits; a sample of 16384 comes back as about 0.50002.
        for (size_t i = 0; i < samples.size(); ++i) floats[i] = static_cast<float>(samples[i] / 32767.0);
        benchmark::DoNotOptimize(floats.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

// One time slice of the looping-ring device moving one 256-frame block of a
// pass-through schematic, the fake clock moved by one block's time.
void SoundDeviceSlice(benchmark::State& state) {
    RegisterAllCreators();
    RunMode.store(1);
    ManualMode manual;
    FakeSoundDevices::Config config;
    config.outputs = {{"", "Default"}};
    config.captures = {{"", "Default"}};
    config.recordFrames = 0;
    config.captureSignal.assign(2 * kFrames, 1000);
    FakeSoundDevices devices(config);
    // The pointer is to a local, so it is taken back below before devices goes out of scope.
    SetSoundDevices(&devices);
    ResetDirectSoundDevices();
    {
        CSynth engine;
        // The loop's clock step is matched to this rate; at 44100 Hz it would be about 706 frames,
        // not a whole number of blocks.
        engine.SetSampleRate(48000, true);
        CInstCustom* top = engine.GetTopModule();
        auto* input = static_cast<CInstStreamDirectSoundIn*>(CreateInstById(552, &engine, top, 2, 2));
        top->GetContents().AddInst(input);
        auto* output = static_cast<CInstStreamDirectSoundOut*>(CreateInstById(169, &engine, top, 40, 2));
        top->GetContents().AddInst(output);
        top->LinkInsts(input, output, 0, 0);
        input->SelectOption(0, true);
        output->SelectOption(0, true);
        DirectSoundStream* stream = GetDirectSoundStream();
        if (stream == nullptr || AudioDeviceState.load() != kAudioDeviceDirectSound) {
            state.SkipWithError("the fake device did not start");
            return;
        }
        for (auto _ : state) {
            // 16 ms: three blocks at 48000 Hz; the slice moves what is free.
            manual.Clock().Advance(16);
            CDirectSound::TimeSlice(stream);
        }
        // Taken from the stream's own counter, since the frames a slice moves depend on the free
        // space and are not fixed per iteration.
        state.SetItemsProcessed(stream->frameCount.load());
        StopDirectSound(engine, true);
    }
    SetSoundDevices(nullptr);
    ResetDirectSoundDevices();
    RunMode.store(0);
}

BENCHMARK(DeviceBlock);
BENCHMARK(HostBlock);
BENCHMARK(ConvertSamples16);
BENCHMARK(SoundDeviceSlice);

}  // namespace
