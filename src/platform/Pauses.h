#pragma once
// Pauses of the calling thread and the own message pump, so tests can record them instead of
// waiting.
namespace Keyquill {

class IPauses
{
public:
  virtual ~IPauses() = default;
  virtual void Sleep(int AMilliseconds) = 0;
  virtual void ProcessMessages() = 0;
};

} // namespace Keyquill
