// What the template primitives share: per-instance blocks that generated code
// reaches through address constants, and taking a template once per key.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>

#include "asm/image/AsmMem.h"
#include "stream/InstStreamBase.h"

// A 16-byte aligned, zero-filled block owned by one primitive; it never
// moves while it lives. Get() is null when the allocation failed.
class PrimitiveBlock {
public:
    PrimitiveBlock() = default;
    explicit PrimitiveBlock(std::size_t size);

    void* Get() const { return m_data.get(); }
    // The size asked for, also when the allocation failed.
    std::size_t GetSize() const { return m_size; }
    explicit operator bool() const { return m_data != nullptr; }
    template <typename T>
    T* As() const {
        return static_cast<T*>(m_data.get());
    }
    // Relaxed stores lane by lane: the audio thread may read the block meanwhile.
    template <typename T>
    void StoreLane(int lane, T value) const {
        if (T* lanes = As<T>())
            std::atomic_ref<T>(lanes[lane]).store(value, std::memory_order_relaxed);
    }
    // Zeros, in 32-bit relaxed stores.
    void Clear() const;

private:
    struct Free {
        void operator()(void* data) const;
    };
    std::unique_ptr<void, Free> m_data;
    std::size_t m_size = 0;
};

// Tests: the next `count` block allocations fail (0 lets them succeed again).
void FailPrimitiveBlockAllocations(int count);

// Takes the template registered under key, else assembles build() under it.
template <typename BuildText>
void TakeCodeTemplate(CInstStreamBase& component, const CString& key, BuildText build) {
    if (!component.TryCodeTemplate(key))
        component.SetCodeTemplate(key, build());
}

// The same for a text written for both architectures: the 64-bit one is
// passed, and the 32-bit build takes its own from the template table.
inline void TakeCodeTemplate(CInstStreamBase& component, const CString& key, CString (*build)(int)) {
    TakeCodeTemplate(component, key, [build] { return build(CAsmMem::ArchitectureX86_64); });
}

// A primitive whose block could not be allocated keeps no image, so no null
// address is ever patched into code; one diagnostics line says so.
// Answers whether the image (if any) may be patched.
bool KeepImageOnlyWithBlocks(CInstStreamBase& component, const char* className,
                             std::initializer_list<const PrimitiveBlock*> blocks);

// Patches every field of the instance's image that bears the constant's name.
void PatchAddress(CInstStreamBase& component, const char* name, const void* address);

// Template text pieces.
// x87 loads of table[index lane k] for k = 0..3 (index in entries for float
// tables, in bytes for double ones), rcx kept. The 64-bit text loads the
// table's address into rcx; the 32-bit one uses it as the displacement.
CString TableLoads(const char* table, const char* indexVar, bool isDouble,
                   int architecture = CAsmMem::ArchitectureX86_64);
// x87 stores of the four loaded lanes into var, lane 3 first.
CString LaneStores(const char* var, bool isDouble);
// The same text for lanes 0-1 ("[0]") and lanes 2-3 ("[2]"): every "@" in
// the pattern becomes the half's element index.
CString EachHalf(const char* pattern);
// The pattern for one half (0 or 2).
CString OnHalf(const char* pattern, int half);
