#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class CConnectorOut;

// One running stream network's data memory, 16-byte aligned (the generated
// code moves aligned SSE lanes and saves xmm6 and xmm7 in it), zero-filled.
class CSoundProcess {
public:
    explicit CSoundProcess(std::size_t dataSize);
    ~CSoundProcess();
    CSoundProcess(const CSoundProcess&) = delete;
    CSoundProcess& operator=(const CSoundProcess&) = delete;

    std::uint8_t* GetDataMemory() const { return m_data; }
    std::size_t GetDataSize() const { return m_size; }

    // A value output whose slot lives in this memory; it is told to forget
    // the process when the process goes.
    void AddConnector(CConnectorOut* output);
    // An output that goes before the process takes itself off the list.
    void RemoveConnector(CConnectorOut* output);
    void Detach();

private:
    struct FreeAligned {
        void operator()(std::uint8_t* data) const;
    };

    std::unique_ptr<std::uint8_t, FreeAligned> m_memory;
    std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    std::vector<CConnectorOut*> m_valueOutputs;
};
