/*
 * Feeds SIGTERM and SIGINT through a non-blocking pipe into the event loop, which then quits, and
 * forwards the session manager's commit request to OnCommitData. The pipe is file-wide because a
 * signal handler receives no object pointer, so constructor and destructor set it up and take it
 * down.
 */
#include "app/SessionEnd.h"

#include "foundation/Guard.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace Keyquill {

namespace {

int GSignalPipe[2] = {-1, -1};

void SignalArrived(int)
{
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(GSignalPipe[1], &byte, 1);
  errno = saved;
}

} // namespace

TSessionEnd::TSessionEnd(QObject* AParent) : QObject(AParent)
{
  if (::pipe2(GSignalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
    FNotifier = new QSocketNotifier(GSignalPipe[0], QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, [] {
      Guarded([] {
        char bytes[16];
        // Several signals may have left bytes; emptying the pipe keeps the notifier from firing
        // again for them.
        while (::read(GSignalPipe[0], bytes, sizeof bytes) > 0) {
        }
        QCoreApplication::quit();
      });
    });
    struct sigaction action = {};
    action.sa_handler = SignalArrived;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
  }
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) {
      Guarded([this] {
        if (OnCommitData) OnCommitData();
      });
    });
  }
}

TSessionEnd::~TSessionEnd()
{
  if (GSignalPipe[0] < 0) return;
  // Default handling comes back before the pipe closes, or a late signal would write to a closed
  // or reused descriptor.
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  delete FNotifier;
  FNotifier = nullptr;
  ::close(GSignalPipe[0]);
  ::close(GSignalPipe[1]);
  GSignalPipe[0] = GSignalPipe[1] = -1;
}

} // namespace Keyquill
