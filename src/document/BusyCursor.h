#pragma once
// The busy cursor around loading, saving and other long work: the first begin shows the hourglass,
// the last end restores the previous cursor.
namespace Keyquill {

void BeginBusy();
void EndBusy();

class TBusyCursor
{
public:
  TBusyCursor() { BeginBusy(); }
  ~TBusyCursor() { EndBusy(); }
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;
};

} // namespace Keyquill
