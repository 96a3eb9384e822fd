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
using TItfNotifyEvents = std::vector<TItfNotifyEvent>;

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

  virtual void Notify(int ANotify, intptr_t AParam1 = 0, intptr_t AParam2 = 0);

protected:
  // Descendants answer the interfaces they implement.
  virtual void* GetInterface(const QUuid& AIID);
};

} // namespace Keyquill
