/* A user library for the tests: each function writes into its outputs what
   it received, so a test reads back what the run time passed. */
#include "components/system/UserLibraryAbi.h"

#ifndef WITHOUT_FUNCTION
/* Each output slot gets its input slot. */
void echo_rows(int32_t n, uint64_t* in, uint64_t* out) {
    for (int32_t r = 0; r < n; ++r)
        out[r] = in[r];
}
#endif

static uint64_t g_seenCount;
static uint64_t g_seenSlots[16];

/* Keeps the input slots as they arrived, for the test to read them. */
void remember_rows(int32_t n, uint64_t* in, uint64_t* out) {
    g_seenCount = (uint64_t)n;
    for (int32_t r = 0; r < n && r < 16; ++r) {
        g_seenSlots[r] = in[r];
        out[r] = in[r];
    }
}

uint64_t seen_count(void) { return g_seenCount; }
uint64_t seen_slot(int32_t r) { return r >= 0 && r < 16 ? g_seenSlots[r] : 0; }

/* Doubles the samples of the Value rows' frame blocks in place. */
void double_frames(int32_t n, uint64_t* in, uint64_t* out) {
    for (int32_t r = 0; r < n; ++r) {
        out[r] = in[r];
        if (in[r] == 0)
            continue;
        int32_t* count = (int32_t*)(uintptr_t)in[r];
        float* samples = (float*)(count + 1);
        for (int32_t i = 0; i < *count; ++i)
            samples[i] *= 2.0f;
    }
}

static float* g_lastSamples;
static int32_t g_lastCount;
static int32_t g_lastParameterCount;
static float g_lastParameters[8];

/* Adds the first parameter to every sample and keeps what it was given. */
void add_parameter(int32_t count, float* samples, int32_t parameterCount, float* parameters) {
    g_lastSamples = samples;
    g_lastCount = count;
    g_lastParameterCount = parameterCount;
    for (int32_t i = 0; i < parameterCount && i < 8; ++i)
        g_lastParameters[i] = parameters[i];
    const float add = parameterCount > 0 ? parameters[0] : 0.0f;
    for (int32_t i = 0; i < count; ++i)
        samples[i] += add;
}

uint64_t last_samples(void) { return (uint64_t)(uintptr_t)g_lastSamples; }
int32_t last_count(void) { return g_lastCount; }
int32_t last_parameter_count(void) { return g_lastParameterCount; }
float last_parameter(int32_t i) { return i >= 0 && i < 8 ? g_lastParameters[i] : 0.0f; }
