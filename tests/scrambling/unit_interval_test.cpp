/*
 * Registers one test without assertions, which passes whenever it runs.
 */
#include <gtest/gtest.h>
TEST(UnitInterval, Placeholder) {}
