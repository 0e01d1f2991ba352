// GDI+ is started once per process and never shut down: libgdiplus and the
// font library it starts keep their allocations until the process ends, which
// the leak checker must not report.
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libgdiplus.so\nleak:libfontconfig.so\n";
}
