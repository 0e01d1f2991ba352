#include "stream/SoundProcess.h"

#include "core/ConnectorOut.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

void CSoundProcess::FreeAligned::operator()(std::uint8_t* data) const
{
    std::free(data);
}

CSoundProcess::CSoundProcess(std::size_t dataSize) : m_size(dataSize)
{
    const std::size_t rounded = (dataSize + 15) / 16 * 16 + 16;
    m_memory.reset(static_cast<std::uint8_t*>(std::aligned_alloc(16, rounded)));
    if (!m_memory)
        throw std::bad_alloc();
    std::memset(m_memory.get(), 0, rounded);
    m_data = m_memory.get();
}

CSoundProcess::~CSoundProcess()
{
    Detach();
}

void CSoundProcess::AddConnector(CConnectorOut* output)
{
    if (output != nullptr && std::find(m_valueOutputs.begin(), m_valueOutputs.end(), output) == m_valueOutputs.end())
        m_valueOutputs.push_back(output);
}

void CSoundProcess::RemoveConnector(CConnectorOut* output)
{
    m_valueOutputs.erase(std::remove(m_valueOutputs.begin(), m_valueOutputs.end(), output), m_valueOutputs.end());
}

void CSoundProcess::Detach()
{
    std::vector<CConnectorOut*> outputs;
    outputs.swap(m_valueOutputs);
    for (CConnectorOut* output : outputs)
        output->ForgetProcess(this);
}
