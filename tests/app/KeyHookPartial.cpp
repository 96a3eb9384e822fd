// A hook library that lacks one of its three entries.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) int HookKeys(uint64_t, uint64_t, int32_t)
{
  return 1;
}

extern "C" __attribute__((visibility("default"))) void UnhookKeys() {}
