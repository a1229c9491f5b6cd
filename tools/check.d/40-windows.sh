# 64-bit Windows cross build with mingw-w64; ctest runs the test programs under wine.
cmake --workflow --preset windows
