// A module with an export, but not the entry point: names that differ from vornFunction in case
// and by a trailing underscore.
#if defined(_WIN32)
#define HOSTILE_EXPORT __declspec(dllexport)
#else
#define HOSTILE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" HOSTILE_EXPORT int vornfunction() {
    return 1;
}

extern "C" HOSTILE_EXPORT int vornFunction_() {
    return 2;
}
