// GDI+ is started once per process and never shut down: libgdiplus and the
// font library it starts keep their allocations until the process ends, which
// the leak checker must not report. libgdiplus also drops libjpeg's decoder
// memory when a JPEG stops on a bad table; libjpeg has no frame pointers, so
// the fast unwinder's stacks of those blocks end in libjpeg, never reaching
// libgdiplus (only libgdiplus calls libjpeg here).
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libgdiplus.so\nleak:libfontconfig.so\nleak:libjpeg.so\n";
}
