#pragma once
// A fuzz target's own checks: a failed one aborts, so libFuzzer keeps the input.
#include <cstdio>
#include <cstdlib>

inline void Check(bool ACondition, const char* AWhat)
{
  if (!ACondition) {
    std::fprintf(stderr, "check failed: %s\n", AWhat);
    std::abort();
  }
}
