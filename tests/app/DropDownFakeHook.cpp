// A keyboard hook library that only writes down how it is called, for the drop-down window's
// unit tests; "FakeHookCalls" hands the test what was called so far and forgets it.
#include <cstdint>
#include <string>

namespace {
std::string GCalls, GHanded;
void Add(const std::string& ACall)
{
  if (!GCalls.empty()) GCalls += ' ';
  GCalls += ACall;
}
} // namespace

#define KQ_EXPORT extern "C" __attribute__((visibility("default")))

KQ_EXPORT int HookKeys(uint64_t AReceiver, uint64_t ATarget, int32_t AReserved)
{
  Add("Hook(" + std::to_string(AReceiver) + "," + std::to_string(ATarget) + "," + std::to_string(AReserved) +
      ")");
  return 1;
}

KQ_EXPORT void UnhookKeys()
{
  Add("Unhook");
}

KQ_EXPORT void SetAllowBackspace(uint32_t AAllow)
{
  // Only the low byte carries the value.
  Add((AAllow & 0xFF) ? "Allow" : "Deny");
}

KQ_EXPORT const char* FakeHookCalls()
{
  GHanded.swap(GCalls);
  GCalls.clear();
  return GHanded.c_str();
}
