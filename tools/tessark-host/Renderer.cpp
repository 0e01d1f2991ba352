/*
 * Renders a script of host commands and MIDI through a plug-in block by block and gathers the
 * output of each channel in memory. BlockLoop walks the frames on the audio thread with one cursor
 * into the commands and one into the MIDI; both only move forward, so the script must already be
 * sorted by frame. BlockEvents packs the MIDI due in a block into the array that effProcessEvents
 * takes. Meanwhile the calling thread loops over the caller's work and picks up GUI commands
 * through a pointer guarded by a mutex.
 */
#include "tools/tessark-host/Renderer.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

namespace {

// The events of one block, laid out as the plug-in expects them: a VstEvents
// header followed by as many pointers as there are events.
class BlockEvents {
public:
    // Starts a new block. The vectors keep their capacity, and the array from the last Build must
    // no longer be used.
    void Clear() {
        m_midi.clear();
        m_sysex.clear();
        m_order.clear();
    }

    // Files the message by kind and notes its arrival in m_order, so Build can restore the mixed
    // order. Entries hold indexes because a push_back may move the events. The message must have
    // at least one byte, since the first one decides the kind.
    void Add(const TimedMidi& midi, int32_t delta) {
        if (midi.bytes.front() == 0xF0) {
            VstMidiSysexEvent event{};
            event.type = kVstSysExType;
            event.byteSize = sizeof(VstMidiSysexEvent);
            event.deltaFrames = delta;
            event.dumpBytes = static_cast<int32_t>(midi.bytes.size());
            // Points into the script's own bytes instead of copying them, so the script has to
            // outlive the dispatch.
            event.sysexDump = reinterpret_cast<char*>(const_cast<uint8_t*>(midi.bytes.data()));
            m_sysex.push_back(event);
            m_order.push_back({true, m_sysex.size() - 1});
            return;
        }
        VstMidiEvent event{};
        event.type = kVstMidiType;
        event.byteSize = sizeof(VstMidiEvent);
        event.deltaFrames = delta;
        // Messages shorter than three bytes leave the rest of midiData at zero.
        std::memcpy(event.midiData, midi.bytes.data(), std::min<size_t>(midi.bytes.size(), 3));
        m_midi.push_back(event);
        m_order.push_back({false, m_midi.size() - 1});
    }

    bool Empty() const { return m_order.empty(); }

    // Takes the addresses once the block's events are all added; a later Add could move them, and
    // the next Build reuses the storage.
    VstEvents* Build() {
        const size_t count = m_order.size();
        // Whole intptr_t words keep the header and its pointers aligned. The division rounds down,
        // so the extra word covers a remainder.
        m_storage.assign((sizeof(VstEvents) + count * sizeof(VstEvent*)) / sizeof(intptr_t) + 1, 0);
        auto* events = reinterpret_cast<VstEvents*>(m_storage.data());
        events->numEvents = static_cast<int32_t>(count);
        for (size_t i = 0; i < count; ++i) {
            const Entry& entry = m_order[i];
            events->events[i] = entry.sysex ? reinterpret_cast<VstEvent*>(&m_sysex[entry.index])
                                            : reinterpret_cast<VstEvent*>(&m_midi[entry.index]);
        }
        return events;
    }

private:
    struct Entry {
        bool sysex;
        size_t index;
    };
    std::vector<VstMidiEvent> m_midi;
    std::vector<VstMidiSysexEvent> m_sysex;
    std::vector<Entry> m_order;
    std::vector<intptr_t> m_storage;  // VstEvents with its trailing pointers
};

class BlockLoop {
public:
    BlockLoop(PluginHost& host, const HostOptions& options, const HostScript& script, const WavAudio* input,
              int64_t frames, Trace& trace)
        : m_host(host), m_options(options), m_script(script), m_input(input), m_frames(frames), m_trace(trace) {
        EnsureChannels();
        const AEffect* effect = host.Effect();
        // Decided once for the whole render: process is used when accumulating was asked for or
        // the plug-in does not offer processReplacing.
        m_replacing = !options.accumulate && (effect->flags & effFlagsCanReplacing) != 0 &&
                      effect->processReplacing != nullptr;
    }

    // With 1000 frames and a block size of 512 this runs two blocks, 0 to 511 and 512 to 999, the
    // second with a count of 488.
    RenderResult Run() {
        const auto begin = std::chrono::steady_clock::now();
        for (int64_t start = 0; start < m_frames; start += m_options.blockSize) {
            const int32_t count = static_cast<int32_t>(std::min<int64_t>(m_options.blockSize, m_frames - start));
            // Waits for the block's due time counted from the start of the run, so delays do not
            // add up: at 48000 Hz, frame 24000 is due after 500000 microseconds.
            if (m_options.realtime)
                std::this_thread::sleep_until(begin + std::chrono::microseconds(start * 1000000 / m_options.sampleRate));
            RunBlock(start, count);
        }
        // What the cursor has not reached lies at or beyond the last frame and was never sent; it
        // is only counted.
        for (; m_nextMidi < m_script.midi.size(); ++m_nextMidi)
            ++m_result.midiPastEnd;
        return std::move(m_result);
    }

private:
    // A plug-in may change its channel counts (audioMasterIOChanged): grow
    // the buffers so that it never writes past them.
    void EnsureChannels() {
        const AEffect* effect = m_host.Effect();
        const size_t inputs = static_cast<size_t>(std::max(effect->numInputs, 0));
        const size_t outputs = static_cast<size_t>(std::max(effect->numOutputs, 0));
        // The pointer list is empty only before the first call, so that call builds the lists even
        // for a plug-in without channels. Buffers never shrink when the counts drop.
        if (inputs <= m_inputs.size() && outputs <= m_outputs.size() && !m_inputPointers.empty())
            return;
        m_inputs.resize(std::max(inputs, m_inputs.size()), std::vector<float>(m_options.blockSize));
        m_outputs.resize(std::max(outputs, m_outputs.size()), std::vector<float>(m_options.blockSize));
        // A channel that appears in mid-render gets the full length, silent for the blocks before
        // it.
        m_result.outputs.resize(m_outputs.size(), std::vector<float>(static_cast<size_t>(m_frames)));
        // Rebuilt from the start, because new channels have to come before the closing null.
        m_inputPointers.clear();
        m_outputPointers.clear();
        for (auto& channel : m_inputs)
            m_inputPointers.push_back(channel.data());
        for (auto& channel : m_outputs)
            m_outputPointers.push_back(channel.data());
        // Never an empty array: a plug-in may read the first pointer regardless.
        m_inputPointers.push_back(nullptr);
        m_outputPointers.push_back(nullptr);
    }

    void RunBlock(int64_t start, int32_t count) {
        const int64_t end = start + count;
        EnsureChannels();
        m_host.BeginBlock(start, count);
        // Commands take effect at block granularity: with a block of 512 starting at 512, one for
        // frame 700 is applied before frame 512 is rendered. They go before the MIDI of the same
        // block.
        for (; m_nextCommand < m_script.commands.size() && m_script.commands[m_nextCommand].frame < end;
             ++m_nextCommand) {
            const HostCommand& command = m_script.commands[m_nextCommand];
            if (command.kind == HostCommand::Kind::Gui) {
                if (m_gui)
                    m_gui(command);
            } else {
                m_host.Apply(command);
            }
        }
        SendEvents(start, end);
        FillInputs(start, count);
        AEffect* effect = m_host.Effect();
        if (m_replacing) {
            effect->processReplacing(effect, m_inputPointers.data(), m_outputPointers.data(), count);
        } else {
            // process adds to what the buffers hold, so the previous block has to be cleared
            // first.
            for (auto& channel : m_outputs)
                std::fill(channel.begin(), channel.end(), 0.0f);
            effect->process(effect, m_inputPointers.data(), m_outputPointers.data(), count);
        }
        for (size_t c = 0; c < m_outputs.size(); ++c)
            std::copy_n(m_outputs[c].begin(), count, m_result.outputs[c].begin() + start);
        m_host.EndBlock(count);
        ++m_result.blocks;
        // Between blocks: the GUI work due by the end of this one.
        m_host.AdvanceRenderClock(end);
    }

    // Sends the events due before end in a single dispatch, or none when there are none. For a
    // block starting at 512, an event at frame 700 gets delta 188.
    void SendEvents(int64_t start, int64_t end) {
        m_events.Clear();
        for (; m_nextMidi < m_script.midi.size() && m_script.midi[m_nextMidi].frame < end; ++m_nextMidi) {
            const TimedMidi& midi = m_script.midi[m_nextMidi];
            // Never earlier than the block: a frame already passed plays at once.
            const int64_t delta = std::max<int64_t>(midi.frame - start, 0);
            m_trace.Line("midi in %lld %s", static_cast<long long>(start + delta),
                         HexBytes(midi.bytes.data(), midi.bytes.size()).c_str());
            m_events.Add(midi, static_cast<int32_t>(delta));
            ++m_result.midiIn;
        }
        if (!m_events.Empty())
            m_host.Dispatch(effProcessEvents, 0, 0, m_events.Build());
    }

    void FillInputs(int64_t start, int32_t count) {
        for (size_t c = 0; c < m_inputs.size(); ++c) {
            std::vector<float>& channel = m_inputs[c];
            // Clearing first pads whatever the input does not cover: a 1000-frame source gives the
            // block at 768 its last 232 samples, and a block of 256 ends in 24 zeros. Channels the
            // input lacks stay silent.
            std::fill(channel.begin(), channel.end(), 0.0f);
            if (m_input == nullptr || c >= m_input->channels.size())
                continue;
            const std::vector<float>& source = m_input->channels[c];
            if (start >= static_cast<int64_t>(source.size()))
                continue;
            const size_t available = std::min<size_t>(count, source.size() - static_cast<size_t>(start));
            std::copy_n(source.begin() + start, available, channel.begin());
        }
    }

    PluginHost& m_host;
    const HostOptions& m_options;
    const HostScript& m_script;
    const WavAudio* m_input;
    int64_t m_frames;
    Trace& m_trace;
    std::vector<std::vector<float>> m_inputs;
    std::vector<std::vector<float>> m_outputs;
    std::vector<float*> m_inputPointers;
    std::vector<float*> m_outputPointers;
    BlockEvents m_events;
    size_t m_nextMidi = 0;
    size_t m_nextCommand = 0;
    bool m_replacing = true;
    RenderResult m_result;

public:
    std::function<void(const HostCommand&)> m_gui;
};

}  // namespace

RenderResult RenderBlocks(PluginHost& host, const HostOptions& options, const HostScript& script,
                          const WavAudio* input, int64_t frames, Trace& trace,
                          const std::function<void()>& whileRendering,
                          const std::function<void(const HostCommand&)>& performGui) {
    BlockLoop loop(host, options, script, input, frames, trace);
    RenderResult result;
    std::atomic<bool> done{false};
    // One GUI command at a time, from the audio thread to this one.
    std::mutex guiMutex;
    std::condition_variable guiDone;
    const HostCommand* pending = nullptr;
    // Both callbacks are needed: without the loop below nobody would reset pending, and the audio
    // thread would wait forever. Otherwise m_gui stays empty and GUI commands are skipped.
    if (performGui && whileRendering)
        loop.m_gui = [&](const HostCommand& command) {
            std::unique_lock<std::mutex> lock(guiMutex);
            pending = &command;
            guiDone.wait(lock, [&] { return pending == nullptr; });
        };
    // result belongs to the audio thread until the join below; done only ends the loop.
    std::thread audio([&] {
        result = loop.Run();
        done = true;
    });
    if (whileRendering) {
        while (!done) {
            const HostCommand* command = nullptr;
            {
                std::lock_guard<std::mutex> lock(guiMutex);
                // Only the pointer is read under the lock, so performGui runs without holding it.
                // The command stays valid because the audio thread waits until pending is null
                // again.
                command = pending;
            }
            if (command != nullptr) {
                performGui(*command);
                {
                    std::lock_guard<std::mutex> lock(guiMutex);
                    pending = nullptr;
                }
                guiDone.notify_all();
            }
            whileRendering();
        }
    }
    audio.join();
    return result;
}
