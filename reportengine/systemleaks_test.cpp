// Leaks that system libraries keep for the life of the process (fontconfig's
// caches under Qt's font database) are not reported; our own code keeps
// zero reports.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
