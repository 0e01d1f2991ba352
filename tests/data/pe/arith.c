/* A library without the C run time: float and double arguments and results,
   a table of absolute addresses that needs base relocations, and an entry
   routine that records what it was told. */
#include <stdint.h>

#define EXPORT __declspec(dllexport)

static int attachState;
static const char* const names[] = {"zero", "one", "two"};

EXPORT float ScaleFloat(float value, double factor) { return (float)(value * factor); }
EXPORT double MixDouble(double a, float b, int c, double d) { return a * 2.0 + b - c + d / 4.0; }
EXPORT int AddInts(int a, int b) { return a + b; }
EXPORT const char* NameAt(int index) { return index >= 0 && index < 3 ? names[index] : 0; }
EXPORT int AttachState(void) { return attachState; }

/* The row function of the user-library component: doubles every Float row. */
EXPORT void twice(int32_t n, uint64_t* in, uint64_t* out) {
    for (int32_t r = 0; r < n; ++r) {
        union { uint32_t bits; float value; } slot;
        slot.bits = (uint32_t)in[r];
        slot.value *= 2.0f;
        out[r] = slot.bits;
    }
}

int __stdcall DllMain(void* instance, unsigned long reason, void* reserved) {
    (void)instance;
    (void)reserved;
    attachState = reason == 1 ? 1 : 2;
    return 1;
}

/* The frame function of the frame library component: adds the first parameter. */
EXPORT void add_first(int32_t count, float* samples, int32_t parameterCount, float* parameters) {
    const float add = parameterCount > 0 ? parameters[0] : 0.0f;
    for (int32_t i = 0; i < count; ++i)
        samples[i] += add;
}
