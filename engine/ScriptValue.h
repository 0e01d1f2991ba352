// Values that pass between the engine and scripts: nil, false, true, an
// integer, a float, a text, an array of values, an audio frame, a MIDI
// message or a script object. A value owns everything it holds; frames are
// move-only, so values are too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "engine/MidiMessage.h"
#include "platform/mfc/String.h"

// A frame's data as scripts see it: the sample count, then, at the next
// 8-byte boundary, the pointer to that many floats.
struct ScriptFrameRecord {
    int32_t count = 0;
    alignas(8) float* samples = nullptr;
};
static_assert(offsetof(ScriptFrameRecord, samples) == 8 && sizeof(ScriptFrameRecord) == 16);

struct ScriptFrameStorage;

// The samples of one frame. Storage taken from a pool goes back to it only
// when the frame is destroyed, so a receiver may keep a frame as long as it
// likes while its sender goes on sending.
class ScriptFrame {
public:
    ScriptFrame() = default;
    // A frame with samples of its own (not pooled).
    explicit ScriptFrame(std::vector<float> samples);
    ~ScriptFrame();
    ScriptFrame(ScriptFrame&&) noexcept;
    ScriptFrame& operator=(ScriptFrame&&) noexcept;

    int32_t GetCount() const { return GetRecord().count; }
    const float* GetSamples() const { return GetRecord().samples; }
    float* GetSamples() { return GetRecord().samples; }
    // A zero record when the frame holds no samples.
    const ScriptFrameRecord& GetRecord() const;

private:
    friend class ScriptFramePool;
    struct Release {
        void operator()(ScriptFrameStorage* storage) const;
    };
    explicit ScriptFrame(std::unique_ptr<ScriptFrameStorage, Release> storage);

    std::unique_ptr<ScriptFrameStorage, Release> m_storage;
};

// Sample buffers for the frames of one sender. A frame of a size taken
// before reuses a returned buffer, so same-size sends allocate nothing once
// the pool is warm. Frames may outlive the pool.
class ScriptFramePool {
public:
    // Returned buffers beyond this many are freed.
    static constexpr std::size_t kKeptBuffers = 8;

    ScriptFramePool();
    ~ScriptFramePool();
    ScriptFramePool(const ScriptFramePool&) = delete;
    ScriptFramePool& operator=(const ScriptFramePool&) = delete;

    // A frame of count samples (count >= 0); its samples are not cleared.
    ScriptFrame Take(int32_t count);
    std::size_t GetKeptCount() const;

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

// A script object that cannot cross as data: only the sender's pending id
// travels, and native receivers read it as nil. The script host keeps the
// object under the id until the last value holding the reference goes; the
// release may happen on any thread, so it only hands the id to the hook.
class ScriptObjectReference {
public:
    explicit ScriptObjectReference(int64_t id) : m_id(id) {}
    ~ScriptObjectReference();
    ScriptObjectReference(const ScriptObjectReference&) = delete;
    ScriptObjectReference& operator=(const ScriptObjectReference&) = delete;
    int64_t GetId() const { return m_id; }

    // Set once by the script host; called with each released id.
    static void SetReleaseHook(void (*hook)(int64_t id));

private:
    int64_t m_id;
};

class ScriptValue {
public:
    enum class Kind : int32_t { Nil,
                                False,
                                True,
                                Integer,
                                Float,
                                Text,
                                Array,
                                Frame,
                                Midi,
                                Object };
    using Array = std::vector<ScriptValue>;

    ScriptValue() = default;
    static ScriptValue FromBool(bool value);
    static ScriptValue FromInteger(int64_t value);
    static ScriptValue FromFloat(double value);
    static ScriptValue FromText(CString text);
    static ScriptValue FromArray(Array items);
    static ScriptValue FromFrame(ScriptFrame frame);
    static ScriptValue FromMidi(MidiMessage message);
    static ScriptValue FromObject(std::shared_ptr<const ScriptObjectReference> object);

    Kind GetKind() const;
    bool Is(Kind kind) const { return GetKind() == kind; }
    // Each answers the held value; asking for another kind throws.
    int64_t AsInteger() const { return std::get<int64_t>(m_data); }
    double AsFloat() const { return std::get<double>(m_data); }
    const CString& AsText() const { return std::get<CString>(m_data); }
    const Array& AsArray() const { return std::get<Array>(m_data); }
    const ScriptFrame& AsFrame() const { return std::get<ScriptFrame>(m_data); }
    ScriptFrame& AsFrame() { return std::get<ScriptFrame>(m_data); }
    const MidiMessage& AsMidi() const { return std::get<MidiMessage>(m_data); }
    const std::shared_ptr<const ScriptObjectReference>& AsObject() const {
        return std::get<std::shared_ptr<const ScriptObjectReference>>(m_data);
    }

private:
    std::variant<std::monostate, bool, int64_t, double, CString, Array, ScriptFrame, MidiMessage,
                 std::shared_ptr<const ScriptObjectReference>>
        m_data;
};
