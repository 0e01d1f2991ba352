/* Imports a C run-time function outside the table. */
__declspec(dllimport) int rand(void);
__declspec(dllexport) int Dice(void) { return rand() % 6; }
