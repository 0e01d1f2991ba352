/* A library that imports another library of the same archive. */
#define EXPORT __declspec(dllexport)
__declspec(dllimport) int AddInts(int a, int b);
__declspec(dllimport) float ScaleFloat(float value, double factor);

EXPORT int AddThroughArith(int a, int b) { return AddInts(a, b) * 10; }
EXPORT float ScaleThroughArith(float value) { return ScaleFloat(value, 3.0); }
