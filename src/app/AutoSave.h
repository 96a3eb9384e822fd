#pragma once
// When the document is written: ten seconds after the last change, at once on request, and again
// every interval while a save fails.
#include <QObject>
#include <QTimer>

#include <functional>

namespace Keyquill {

class TItfObject;
class TUndoRedo;

class TAutoSave : public QObject
{
  Q_OBJECT
public:
  static constexpr int DefaultInterval = 10000;

  // Writes the document; raises when it could not.
  std::function<void()> SaveDocument;
  bool DocumentModified = false;

  explicit TAutoSave(TUndoRedo* AUndoRedo, QObject* AParent = nullptr);
  ~TAutoSave() override;

  // Tests shorten it; the product keeps the default.
  void SetInterval(int AMilliseconds) { FTimer.setInterval(AMilliseconds); }
  int Interval() const { return FTimer.interval(); }
  bool Pending() const { return FTimer.isActive(); }

  // Saves at once; a failure is reported and the document stays modified. Answers success.
  bool SaveNow();
  // The timer's work, for tests that drive it themselves.
  void TimerFired();

private:
  void UndoRedoNotify(TItfObject* ASender, int ANotify, intptr_t AParam1, intptr_t AParam2);
  TUndoRedo* FUndoRedo;
  QTimer FTimer;
};

} // namespace Keyquill
