#pragma once
// The fake bundle of desktop services for unit tests: every service a recording fake the test
// can script and look at, with the bundle that hands them out.
#include "FakeHotKeys.h"
#include "FakePlatform.h"
#include "platform/DesktopServices.h"

namespace Keyquill {

class TFakeSingleInstance : public ISingleInstance
{
public:
  TClaim ClaimResult = icFirst;
  int Claims = 0;

  TClaim Claim() override;
  // A later start asks this one to show itself; false when the claim did not make it the first.
  bool ShowRequest();
};

class TFakeDetectionMutexes : public IDetectionMutexes
{
public:
  bool Held = false;
  void Hold() override { Held = true; }
};

class TFakeAutoStart : public IAutoStart
{
public:
  // The entry as the desktop has it; a failing desktop leaves it as it is.
  mutable bool Entry = false;
  bool Fails = false;

  bool Exists() const override { return Entry; }
  bool Create() const override;
  bool Delete() const override;
};

class TFakeDesktop
{
public:
  TFakeDesktop();
  TFakeDesktop(const TFakeDesktop&) = delete;
  TFakeDesktop& operator=(const TFakeDesktop&) = delete;

  // What the code under test is given; the references below look at the same objects.
  TDesktopServices Services;
  TFakePlatform& Platform;
  TFakeForegroundWatch& ForegroundWatch;
  TFakeHotKeys& HotKeys;
  TFakeKeyReceiver& KeyReceiver;
  TFakeSingleInstance& SingleInstance;
  TFakeDetectionMutexes& DetectionMutexes;
  TFakeAutoStart& AutoStart;
};

} // namespace Keyquill
