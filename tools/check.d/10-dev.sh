# Native build with gcc and the whole test suite.
cmake --workflow --preset dev
