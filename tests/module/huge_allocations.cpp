// Under a sanitizer, an allocation larger than the sanitizer's allocator supports aborts the
// process by default. The host's answer to a matrix it cannot store is a null handle, which the
// tests check: let the allocator return null instead.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SOBOL_TEST_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define SOBOL_TEST_TSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define SOBOL_TEST_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__)
#define SOBOL_TEST_TSAN 1
#endif

#if defined(SOBOL_TEST_ASAN)
// The runtime looks the hook up by this reserved name.
// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}
#endif
#if defined(SOBOL_TEST_TSAN)
// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_options() {
    return "allocator_may_return_null=1";
}
#endif
