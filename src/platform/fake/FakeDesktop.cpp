/*
 * Builds a service bundle filled with fakes and keeps typed references to them, so a test can
 * script and inspect the same objects the code under test uses through the interfaces.
 */
#include "FakeDesktop.h"

namespace Keyquill {

namespace {

template <class T, class I> T& Put(std::unique_ptr<I>& ASlot)
{
  auto object = std::make_unique<T>();
  // Taken before the move empties the pointer; the object itself stays where it is, so the
  // reference holds as long as the slot keeps it.
  T& ref = *object;
  ASlot = std::move(object);
  return ref;
}

} // namespace

ISingleInstance::TClaim TFakeSingleInstance::Claim()
{
  ++Claims;
  return ClaimResult;
}

bool TFakeSingleInstance::ShowRequest()
{
  // Only a claimed first instance listens, so Claim has to come before this.
  if (Claims == 0 || ClaimResult != icFirst) return false;
  if (OnShowRequest) OnShowRequest();
  return true;
}

bool TFakeAutoStart::Create() const
{
  if (Fails) return false;
  Entry = true;
  return true;
}

bool TFakeAutoStart::Delete() const
{
  if (Fails) return false;
  Entry = false;
  return true;
}

// Services is declared ahead of the references, so its slots exist when Put fills them.
TFakeDesktop::TFakeDesktop()
    : Platform(Put<TFakePlatform>(Services.Platform)),
      ForegroundWatch(Put<TFakeForegroundWatch>(Services.ForegroundWatch)),
      HotKeys(Put<TFakeHotKeys>(Services.HotKeys)), KeyReceiver(Put<TFakeKeyReceiver>(Services.KeyReceiver)),
      SingleInstance(Put<TFakeSingleInstance>(Services.SingleInstance)),
      DetectionMutexes(Put<TFakeDetectionMutexes>(Services.DetectionMutexes)),
      AutoStart(Put<TFakeAutoStart>(Services.AutoStart))
{
  Services.Backend = QStringLiteral("fake");
}

} // namespace Keyquill
