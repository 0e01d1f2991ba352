#pragma once

// A process-wide object built by whichever thread asks first. A build that
// throws leaves nothing behind (the builder hands over a finished object or
// nothing) and the next call builds again.

#include <memory>
#include <mutex>

template <typename T>
class OnceBuilt {
public:
    template <typename Builder>
    T& Get(Builder&& build) {
        std::call_once(m_once, [&] { m_object = build(); });
        return *m_object;
    }

private:
    std::once_flag m_once;
    std::unique_ptr<T> m_object;
};
