/*
 * Provides the zeroed blocks that generated code reads through patched addresses, and the text
 * pieces that templates are built from. An owner allocates its blocks, asks
 * KeepImageOnlyWithBlocks whether its image may stay, and only then passes the addresses to
 * PatchAddress. The text helpers spell out lanes one by one for the x87 stack, so the order of
 * loads and stores has to match.
 */
#include "stream/PrimitiveFrame.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/StringHelpers.h"
#include "platform/win/Diagnostics.h"

namespace {

std::atomic<int>& FailingAllocations() {
    static std::atomic<int> count{0};
    return count;
}

bool TakeInjectedFailure() {
    int count = FailingAllocations().load();
    // A failed exchange reloads count, so threads allocating together each use up one failure and
    // the loop ends at zero.
    while (count > 0) {
        if (FailingAllocations().compare_exchange_weak(count, count - 1))
            return true;
    }
    return false;
}

}  // namespace

void FailPrimitiveBlockAllocations(int count) {
    FailingAllocations().store(count);
}

void PrimitiveBlock::Free::operator()(void* data) const {
    std::free(data);
}

PrimitiveBlock::PrimitiveBlock(std::size_t size) : m_size(size) {
    if (TakeInjectedFailure())
        return;
    // aligned_alloc expects a multiple of the alignment: 20 bytes become 32, and a size of 0 still
    // takes 16.
    const std::size_t rounded = (size + 15) / 16 * 16;
    m_data.reset(std::aligned_alloc(16, rounded == 0 ? 16 : rounded));
    if (m_data)
        std::memset(m_data.get(), 0, rounded == 0 ? 16 : rounded);
}

void PrimitiveBlock::Clear() const {
    auto* words = As<uint32_t>();
    if (words == nullptr)
        return;
    for (std::size_t i = 0; i < m_size / 4; ++i)
        std::atomic_ref<uint32_t>(words[i]).store(0, std::memory_order_relaxed);
}

bool KeepImageOnlyWithBlocks(CInstStreamBase& component, const char* className,
                             std::initializer_list<const PrimitiveBlock*> blocks) {
    // The first empty block decides, and later ones are not looked at.
    for (const PrimitiveBlock* block : blocks) {
        if (*block)
            continue;
        if (component.GetImage() != nullptr)
            component.SetImage(nullptr);
        OutputDebugStringA(FormatText("%s: no memory for a block of %u bytes; the component stays silent\n",
                                      className, static_cast<unsigned>(block->GetSize()))
                               .GetString());
        return false;
    }
    return component.GetImage() != nullptr;
}

void PatchAddress(CInstStreamBase& component, const char* name, const void* address) {
    if (CAsmMem* image = component.GetImage())
        image->SetExternalAddress(name, address);
}

CString TableLoads(const char* table, const char* indexVar, bool isDouble, int architecture) {
    if (architecture == CAsmMem::ArchitectureX86_32) {
        CString text;
        for (int lane = 0; lane < 4; ++lane)
            text += FormatText(isDouble ? "mov eax,%s[%d];dfld [%s+eax];" : "mov eax,%s[%d];fld [%s+eax*4];", indexVar,
                               lane, table);
        return text;
    }
    // An x86-64 memory operand has no room for a full 64-bit displacement, so the table address
    // goes through rcx.
    CString text = FormatText("push rcx;mov rcx,%s;", table);
    for (int lane = 0; lane < 4; ++lane)
        text += FormatText(isDouble ? "mov eax,%s[%d];dfld [rcx+rax];" : "mov eax,%s[%d];fld [rcx+rax*4];", indexVar, lane);
    return text + "pop rcx;";
}

CString LaneStores(const char* var, bool isDouble) {
    CString text;
    // Loading lanes 0 to 3 leaves lane 3 on top of the x87 stack, so it is popped first.
    for (int lane = 3; lane >= 0; --lane)
        text += FormatText(isDouble ? "dfstp %s[%d];" : "fstp %s[%d];", var, lane);
    return text;
}

CString OnHalf(const char* pattern, int half) {
    CString text;
    for (const char* c = pattern; *c != '\0'; ++c) {
        if (*c == '@')
            text += static_cast<char>('0' + half);
        else
            text += *c;
    }
    return text;
}

CString EachHalf(const char* pattern) {
    return OnHalf(pattern, 0) + OnHalf(pattern, 2);
}
