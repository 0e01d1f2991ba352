// Process-wide state of the component graph: the format version, the
// re-entry thresholds of links and the trigger-id counter of components that
// have no engine.
#pragma once

#include <cstdint>
#include <type_traits>

inline constexpr short kSchematicVersion = 156;

// The current binary format version of schematic streams.
short GetSchematicVersion();

// Re-entry limit L and grace G that every link reads on each guarded trigger
// and pull. Trigger-limit mode 1 gives 1000 and 10, any other mode 20 and 1.
int GetReentryLimit();
int GetReentryGrace();
void SetReentryThresholdsForMode(int triggerLimitMode);

// Ids of components without an engine: one process-wide counter from 0.
uint32_t TakeEnginelessTriggerId();
void ResetEnginelessTriggerIds();

// The answer of an operation that does nothing: false, 0, null or empty.
template <typename T>
T NeutralValue() {
    if constexpr (!std::is_void_v<T>)
        return T{};
}
