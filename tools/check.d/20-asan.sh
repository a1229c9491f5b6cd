# The test suite under AddressSanitizer and UndefinedBehaviorSanitizer, with gcc and with clang;
# both run whatever the first gives.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
cmake --workflow --preset asan || status=1
cmake --workflow --preset clang-asan || status=1
exit $status
