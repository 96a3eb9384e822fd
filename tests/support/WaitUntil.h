#pragma once
// Bounded waiting for a condition while the event loop runs; tests never sleep a fixed time.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

template <class TPred>
bool WaitUntil(TPred APred, int ATimeoutMs = 5000)
{
  QDeadlineTimer deadline(ATimeoutMs);
  while (!APred()) {
    if (deadline.hasExpired())
      return APred();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  return true;
}
