/*
 * Passes once the test binary builds and starts; it exercises no program code.
 */
#include <gtest/gtest.h>
TEST(E2ESmoke, Builds) { SUCCEED(); }
