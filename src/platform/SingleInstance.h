#pragma once
// One running instance per executable path, and the marks that let other programs see that the
// program runs.
#include "foundation/Method.h"

namespace Keyquill {

class ISingleInstance
{
public:
  enum TClaim {
    // This process is the first instance; it listens for the requests of later starts.
    icFirst,
    // Another instance of the same executable runs; it was asked to show itself.
    icOther,
    // The desktop offers no check: the program runs without it.
    icUnavailable,
  };

  virtual ~ISingleInstance() = default;
  virtual TClaim Claim() = 0;
  // Called on the UI thread when a later start of the same executable asks this one to show itself.
  TMethod<void()> OnShowRequest;
};

// Two marks, one seen by the user's programs and one by every user's, held from Hold() until the
// object ends so that other programs can see that the program runs. Failures are ignored: the
// marks are only a courtesy to other programs.
class IDetectionMutexes
{
public:
  virtual ~IDetectionMutexes() = default;
  virtual void Hold() = 0;
};

} // namespace Keyquill
