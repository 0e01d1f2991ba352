/* Imports a function of the Windows system itself, which is not here. */
__declspec(dllimport) void __stdcall Sleep(unsigned long milliseconds);
__declspec(dllexport) void Pause(void) { Sleep(1); }
