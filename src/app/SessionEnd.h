#pragma once
// Ends the program like a normal close when the session ends or SIGTERM / SIGINT arrives: the
// signal handler only writes a byte that the event loop turns into a quit.
#include <QObject>

#include <functional>

class QSocketNotifier;

namespace Keyquill {

class TSessionEnd : public QObject
{
  Q_OBJECT
public:
  // Called when the session manager asks the program to save its data (the program goes on).
  std::function<void()> OnCommitData;

  explicit TSessionEnd(QObject* AParent = nullptr);
  ~TSessionEnd() override;

private:
  QSocketNotifier* FNotifier = nullptr;
};

} // namespace Keyquill
