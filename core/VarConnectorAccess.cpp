/*
 * Gives image code plain views of the data behind a connector, along with trigger ids and the
 * stream lock. A pull first narrows the connector to an input, then asks it for data under the
 * caller's trigger id and hands out pointers into the result without copying. The pointers
 * therefore last only as long as the data they came from.
 */
#include "asm/image/VarConnectorAccess.h"

#include <atomic>
#include <vector>

#include "base/StreamLock.h"
#include "catalogue/ConnectorTypes.h"
#include "core/ConnectorIn.h"
#include "core/Inst.h"
#include "core/MemBlock.h"

namespace VarConnectorAccess {
namespace {

CConnectorIn* AsInput(CConnectorBase* connector) {
    return connector != nullptr && connector->IsInput() ? static_cast<CConnectorIn*>(connector) : nullptr;
}

// A block with null data or a negative size counts as no block.
bool ViewOf(const MemBlock* block, MemView& view) {
    // On failure the view is left untouched, so a caller that needs a cleared one must reset it
    // first. A size of zero with non-null data passes.
    if (block == nullptr || block->m_data == nullptr || block->m_size < 0)
        return false;
    view.data = block->m_data;
    view.byteSize = block->m_size;
    view.channels = block->m_channels;
    return true;
}

}  // namespace

std::uint32_t NewTriggerId(CInst* component) {
    if (component != nullptr)
        return component->NewTriggerId();
    // Without a component, ids come from one counter shared by the process. It is atomic, so
    // concurrent callers get different ids until it wraps, and the first id is 1.
    static std::atomic<std::uint32_t> counter{0};
    return ++counter;
}

StreamLock::StreamLock() {
    LockStreamMutex();
}

StreamLock::~StreamLock() {
    UnlockStreamMutex();
}

std::int32_t TypeOf(CConnectorBase* connector) {
    return connector != nullptr ? connector->GetType() : ConnectorType::None;
}

bool PullMem(CConnectorBase* connector, std::uint32_t triggerId, MemView& block) {
    CConnectorIn* input = AsInput(connector);
    return input != nullptr && ViewOf(input->R2L_GetMem(triggerId), block);
}

std::int64_t PullMemArray(CConnectorBase* connector, std::uint32_t triggerId, MemView* blocks, std::size_t capacity) {
    CConnectorIn* input = AsInput(connector);
    if (input == nullptr)
        return -1;
    const std::vector<MemBlock*>* array = input->R2L_GetMemArray(triggerId);
    if (array == nullptr)
        return -1;
    const std::size_t count = array->size();
    for (std::size_t i = 0; i < count && i < capacity; ++i) {
        // Reset first because ViewOf does not write on failure. An unusable block thus becomes a
        // default view and later blocks keep their index.
        blocks[i] = MemView{};
        ViewOf((*array)[i], blocks[i]);
    }
    // The full count is returned even when it exceeds the capacity: 6 blocks with room for 4 fill
    // 4 views and return 6. An empty array gives 0, while -1 means no input or no array.
    return static_cast<std::int64_t>(count);
}

template <typename T>
bool ViewOfArray(const std::vector<T>* array, const T*& values, std::size_t& count) {
    // Cleared before the test, so failure leaves null and 0. An empty array still returns true,
    // with a count of 0.
    values = nullptr;
    count = 0;
    if (array == nullptr)
        return false;
    values = array->data();
    count = array->size();
    return true;
}

bool PullFloatArray(CConnectorBase* connector, std::uint32_t triggerId, const float*& values, std::size_t& count) {
    CConnectorIn* input = AsInput(connector);
    return ViewOfArray(input != nullptr ? input->GetFloatArray(triggerId) : nullptr, values, count);
}

bool PullIntArray(CConnectorBase* connector, std::uint32_t triggerId, const std::int32_t*& values, std::size_t& count) {
    CConnectorIn* input = AsInput(connector);
    return ViewOfArray(input != nullptr ? input->GetIntArray(triggerId) : nullptr, values, count);
}

}  // namespace VarConnectorAccess
