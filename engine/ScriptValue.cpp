/*
 * Holds script values of several kinds and the sample buffers behind frames. ScriptFramePool::Take
 * hands out a buffer in a ScriptFrame, whose deleter gives it back to the pool or frees it. Pool
 * and buffers share one locked record, so a frame may outlive its pool.
 */
#include "engine/ScriptValue.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

struct ScriptFrameStorage {
    std::vector<float> samples;
    ScriptFrameRecord record;
    // The pool the buffer returns to; none for a frame of its own.
    std::shared_ptr<ScriptFramePool::Shared> home;

    // Resizing may move the samples, so the record's pointer is set again each time. Only added
    // samples are zeroed; a reused buffer keeps its earlier ones.
    void SetCount(int32_t count) {
        samples.resize(static_cast<std::size_t>(count));
        record.count = count;
        record.samples = samples.data();
    }
};

// Owned jointly by the pool and the buffers it made. The lock guards open and kept. The pointers
// in kept are owning, and those buffers refer back here, so the pool's destructor must delete them
// to end the cycle.
struct ScriptFramePool::Shared {
    std::mutex lock;
    bool open = true;
    std::vector<ScriptFrameStorage*> kept;
};

namespace {

const ScriptFrameRecord kNoSamples{};

}  // namespace

ScriptFrame::ScriptFrame(std::vector<float> samples) : m_storage(new ScriptFrameStorage) {
    // Taken before the move, which empties the vector.
    const auto count = static_cast<int32_t>(samples.size());
    m_storage->samples = std::move(samples);
    m_storage->SetCount(count);
}

ScriptFrame::ScriptFrame(std::unique_ptr<ScriptFrameStorage, Release> storage) : m_storage(std::move(storage)) {}

ScriptFrame::~ScriptFrame() = default;
ScriptFrame::ScriptFrame(ScriptFrame&&) noexcept = default;
ScriptFrame& ScriptFrame::operator=(ScriptFrame&&) noexcept = default;

const ScriptFrameRecord& ScriptFrame::GetRecord() const {
    return m_storage ? m_storage->record : kNoSamples;
}

void ScriptFrame::Release::operator()(ScriptFrameStorage* storage) const {
    bool kept = false;
    if (storage->home) {
        ScriptFramePool::Shared& pool = *storage->home;
        std::lock_guard guard(pool.lock);
        if (pool.open && pool.kept.size() < ScriptFramePool::kKeptBuffers) {
            pool.kept.push_back(storage);
            kept = true;
        }
    }
    // Done after the lock is given up: the buffer may hold the last reference to the shared
    // record, and deleting it then destroys the mutex.
    if (!kept)
        delete storage;
}

ScriptFramePool::ScriptFramePool() : m_shared(std::make_shared<Shared>()) {
    // Room for all kept buffers up front, so that returning one does not allocate inside a frame's
    // destructor.
    m_shared->kept.reserve(kKeptBuffers);
}

ScriptFramePool::~ScriptFramePool() {
    std::vector<ScriptFrameStorage*> kept;
    {
        std::lock_guard guard(m_shared->lock);
        // Frames still in use find the pool closed and delete their buffers themselves.
        m_shared->open = false;
        kept.swap(m_shared->kept);
    }
    for (ScriptFrameStorage* storage : kept)
        delete storage;
}

// Prefers a buffer of the same size, then any that has room, then the
// newest returned one (which then grows).
ScriptFrame ScriptFramePool::Take(int32_t count) {
    count = std::max(count, 0);
    ScriptFrameStorage* storage = nullptr;
    {
        std::lock_guard guard(m_shared->lock);
        auto& kept = m_shared->kept;
        // With buffers of 64, 256 and 128 samples kept and no spare capacity, a count of 128 takes
        // the third, 100 takes the 256 as the first with room, and 512 takes the third, which
        // grows.
        auto found = std::find_if(kept.begin(), kept.end(), [count](const ScriptFrameStorage* buffer) {
            return buffer->record.count == count;
        });
        if (found == kept.end()) {
            found = std::find_if(kept.begin(), kept.end(), [count](const ScriptFrameStorage* buffer) {
                return buffer->samples.capacity() >= static_cast<std::size_t>(count);
            });
        }
        if (found == kept.end() && !kept.empty())
            found = kept.end() - 1;
        if (found != kept.end()) {
            storage = *found;
            kept.erase(found);
        }
    }
    if (storage == nullptr) {
        storage = new ScriptFrameStorage;
        storage->home = m_shared;
    }
    storage->SetCount(count);
    return ScriptFrame(std::unique_ptr<ScriptFrameStorage, ScriptFrame::Release>(storage));
}

std::size_t ScriptFramePool::GetKeptCount() const {
    std::lock_guard guard(m_shared->lock);
    return m_shared->kept.size();
}

ScriptValue ScriptValue::FromBool(bool value) {
    ScriptValue result;
    result.m_data = value;
    return result;
}

ScriptValue ScriptValue::FromInteger(int64_t value) {
    ScriptValue result;
    result.m_data = value;
    return result;
}

ScriptValue ScriptValue::FromFloat(double value) {
    ScriptValue result;
    result.m_data = value;
    return result;
}

ScriptValue ScriptValue::FromText(CString text) {
    ScriptValue result;
    result.m_data = std::move(text);
    return result;
}

ScriptValue ScriptValue::FromArray(Array items) {
    ScriptValue result;
    result.m_data = std::move(items);
    return result;
}

ScriptValue ScriptValue::FromFrame(ScriptFrame frame) {
    ScriptValue result;
    result.m_data = std::move(frame);
    return result;
}

ScriptValue ScriptValue::FromMidi(MidiMessage message) {
    ScriptValue result;
    result.m_data = std::move(message);
    return result;
}

ScriptValue ScriptValue::FromObject(std::shared_ptr<const ScriptObjectReference> object) {
    ScriptValue result;
    // A null pointer leaves the value Nil, so a value of kind Object made here has an object
    // behind it.
    if (object != nullptr)
        result.m_data = std::move(object);
    return result;
}

namespace {
std::atomic<void (*)(int64_t)> g_objectReleaseHook{nullptr};
}  // namespace

// Runs on the thread that drops the last reference. The hook is loaded once, so the pointer tested
// is the one called; it must not throw, as this is a destructor.
ScriptObjectReference::~ScriptObjectReference() {
    if (auto* hook = g_objectReleaseHook.load())
        hook(m_id);
}

void ScriptObjectReference::SetReleaseHook(void (*hook)(int64_t id)) { g_objectReleaseHook.store(hook); }

ScriptValue::Kind ScriptValue::GetKind() const {
    // The indexes follow the order of the variant's alternatives, so the two must change together.
    // A bool gives two kinds, True and False.
    switch (m_data.index()) {
        case 0:
            return Kind::Nil;
        case 1:
            return std::get<bool>(m_data) ? Kind::True : Kind::False;
        case 2:
            return Kind::Integer;
        case 3:
            return Kind::Float;
        case 4:
            return Kind::Text;
        case 5:
            return Kind::Array;
        case 6:
            return Kind::Frame;
        case 7:
            return Kind::Midi;
        default:
            return Kind::Object;
    }
}
