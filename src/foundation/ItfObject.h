#pragma once
// A base object with a list of notification handlers. It answers interface queries but is never
// reference counted: whoever creates it frees it.
#include "Method.h"
#include "Object.h"

#include <QUuid>

#include <cstdint>
#include <vector>

namespace Keyquill {

class TItfObject;

using TItfNotifyEvent = TMethod<void(TItfObject* ASender, int ANotify, intptr_t AParam1, intptr_t AParam2)>;
// A registered handler; the stamp tells entries apart (the same handler may be added twice) and
// orders them by age.
struct TItfNotifyEntry : TItfNotifyEvent
{
  uint64_t Stamp = 0;
};
using TItfNotifyEvents = std::vector<TItfNotifyEntry>;

class TItfObject : public TObject
{
  KQ_OBJECT(TItfObject, TObject)
public:
  static constexpr long S_OK = 0;
  static constexpr long E_NOINTERFACE = static_cast<long>(0x80004002L);

  TItfNotifyEvents NotifyEvents;

  TItfObject() = default;
  TItfObject(const TItfObject&) = delete;
  TItfObject& operator=(const TItfObject&) = delete;

  // S_OK with the interface in AObj, or E_NOINTERFACE with AObj null.
  long QueryInterface(const QUuid& AIID, void** AObj);
  long AddRef() { return -1; }
  long Release() { return -1; }

  void AddNotifyEvent(const TItfNotifyEvent& AEvent);
  void RemoveNotifyEvent(const TItfNotifyEvent& AEvent);
  int IndexOfNotifyEvent(const TItfNotifyEvent& AEvent) const;

  // Calls the handlers registered when it starts, newest first, each once, skipping those removed
  // before their turn; handlers added meanwhile are called from the next Notify on.
  virtual void Notify(int ANotify, intptr_t AParam1 = 0, intptr_t AParam2 = 0);

protected:
  // Descendants answer the interfaces they implement.
  virtual void* GetInterface(const QUuid& AIID);

private:
  uint64_t FNextStamp = 1;
};

} // namespace Keyquill
