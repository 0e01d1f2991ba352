/* An entry routine that refuses to attach. */
__declspec(dllexport) int Unused(void) { return 7; }

int __stdcall DllMain(void* instance, unsigned long reason, void* reserved) {
    (void)instance;
    (void)reason;
    (void)reserved;
    return 0;
}
