// How long one caret query takes in real clients (a GTK 3 entry, a Qt QLineEdit), beside one bare
// D-Bus round trip to the accessibility bus, and how long a query takes to give up on a client
// that is stopped (SIGSTOP). Arguments: GTK-CLIENT QT-CLIENT [RUNS] [HANG-RUNS]
#include "platform/x11/X11Platform.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <dbus/dbus.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <signal.h>

using namespace Keyquill;

namespace {

// Starts a client program, gives it a text and a caret through its standard input, and times
// ForegroundCaretRect against its window, first while it runs and then while it is stopped.
// TClient owns the process and learns the window and process id from the client's "ready" line, so
// Start must succeed before Measure uses either. BusRoundTrips supplies the median that main
// divides the query medians by. The waits for client output and for the foreground window go
// through WaitFor, which polls a condition while it keeps the Qt event loop turning.
bool WaitFor(const std::function<bool()>& APred, int ATimeoutMs)
{
  QDeadlineTimer d(ATimeoutMs);
  while (!APred()) {
    // The deadline is looked at after the condition has failed, so the condition is tested at
    // least once even with a timeout of 0, and once more after the last sleep.
    if (d.hasExpired()) return false;
    // QProcess collects the client's output through the event loop; without this call the reader
    // in Line would wait for data that does not arrive.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    QThread::usleep(500);
  }
  return true;
}

struct TStats
{
  double Median = 0, Worst = 0;
  int Count = 0;
};

// Takes a copy because it sorts. With an even count the median is the upper of the two middle
// values: of 10 times it is the sixth smallest. No times at all give zeros.
TStats Stats(std::vector<double> AMs)
{
  TStats s;
  if (AMs.empty()) return s;
  std::sort(AMs.begin(), AMs.end());
  s.Median = AMs[AMs.size() / 2];
  s.Worst = AMs.back();
  s.Count = int(AMs.size());
  return s;
}

class TClient
{
public:
  TClient(const QString& AProgram, const QString& AField) : FField(AField)
  {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Makes Qt's accessibility bridge work even when no assistive technology has announced itself.
    env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    FProcess.setProcessEnvironment(env);
    FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FProcess.start(AProgram, {});
    FProcess.waitForStarted();
  }
  ~TClient()
  {
    ::kill(pid_t(Pid), SIGCONT);
    FProcess.kill();
    FProcess.waitForFinished();
  }
  // Reads lines until one starts with APrefix.
  QList<QByteArray> Line(const QByteArray& APrefix)
  {
    // Stays empty when the 20 seconds run out, so callers recognise failure by the number of
    // fields.
    QList<QByteArray> fields;
    WaitFor(
        [&] {
          // A chunk may end in the middle of a line; the unfinished tail stays in FOutput for the
          // next pass or the next call.
          FOutput += FProcess.readAllStandardOutput();
          int eol;
          while ((eol = FOutput.indexOf('\n')) >= 0) {
            const QByteArray line = FOutput.left(eol);
            FOutput.remove(0, eol + 1);
            // Lines with another prefix are dropped, while those behind the match remain buffered
            // for the next call.
            if (line.startsWith(APrefix)) {
              fields = line.split(' ');
              return true;
            }
          }
          return false;
        },
        20000);
    return fields;
  }
  bool Start()
  {
    const QList<QByteArray> ready = Line("ready ");
    // Expects the word and two numbers: "ready 4194311 5120" gives window 4194311 and process
    // 5120.
    if (ready.size() != 3) return false;
    Window = ready[1].toULongLong();
    Pid = ready[2].toLongLong();
    const QByteArray text = "The quick brown fox jumps over the lazy dog, and on and on it runs";
    // The text travels as hex because its spaces would otherwise split the line into more fields.
    FProcess.write(FField.toLatin1() + " 20 " + text.toHex() + '\n');
    return Line("caret ").size() == 6;
  }
  quint64 Window = 0;
  qint64 Pid = 0;

private:
  QString FField;
  QProcess FProcess;
  QByteArray FOutput;
};

// One round trip to the accessibility bus daemon itself: the floor of any AT-SPI call.
std::vector<double> BusRoundTrips(int ARuns)
{
  std::vector<double> ms;
  DBusError err;
  dbus_error_init(&err);
  // A private connection may be closed here; libdbus forbids closing a shared one.
  DBusConnection* session = dbus_bus_get_private(DBUS_BUS_SESSION, &err);
  if (!session) return ms;
  // Connections made by dbus_bus_get_private end the whole process when the bus goes away, unless
  // this is turned off.
  dbus_connection_set_exit_on_disconnect(session, FALSE);
  DBusMessage* m =
      dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(session, m, 2000, &err);
  dbus_message_unref(m);
  const char* address = nullptr;
  DBusConnection* a11y = nullptr;
  if (reply && dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &address, DBUS_TYPE_INVALID))
    a11y = dbus_connection_open_private(address, &err);
  // The address points into the reply, so the reply is released after the connection has been
  // opened.
  if (reply) dbus_message_unref(reply);
  // A connection opened by address has not yet said Hello, and the bus daemon takes no other calls
  // before that.
  if (a11y && dbus_bus_register(a11y, &err)) {
    for (int i = 0; i < ARuns; ++i) {
      QElapsedTimer t;
      t.start();
      DBusMessage* call = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                       "org.freedesktop.DBus", "GetId");
      DBusMessage* r = dbus_connection_send_with_reply_and_block(a11y, call, 2000, nullptr);
      dbus_message_unref(call);
      // A failed call adds no time, so the printed run count can be lower than ARuns.
      if (r) {
        dbus_message_unref(r);
        ms.push_back(t.nsecsElapsed() / 1e6);
      }
    }
  }
  if (a11y) {
    dbus_connection_close(a11y);
    dbus_connection_unref(a11y);
  }
  dbus_connection_close(session);
  dbus_connection_unref(session);
  dbus_error_free(&err);
  return ms;
}

// Figures of one client. They stay zero when it did not start, and main still prints its row.
struct TResult
{
  const char* Name;
  TStats Query, GiveUp;
  int Found = 0;
};

TResult Measure(TX11Platform& APlatform, const char* AName, const QString& AProgram, const QString& AField,
                int ARuns, int AHangRuns)
{
  TResult result{AName, {}, {}, 0};
  TClient client(AProgram, AField);
  if (!client.Start()) {
    std::fprintf(stderr, "%s did not start\n", AName);
    return result;
  }
  // Gives the window manager 3 seconds to activate the new window by itself before xdotool is
  // asked to do it.
  if (!WaitFor([&] { return APlatform.ForegroundWindow() == client.Window; }, 3000)) {
    QProcess::execute("xdotool", {"windowactivate", QString::number(client.Window)});
    WaitFor([&] { return APlatform.ForegroundWindow() == client.Window; }, 5000);
  }
  if (APlatform.ForegroundWindow() != client.Window)
    std::fprintf(stderr, "%s did not come to the foreground\n", AName);
  QRect r;
  // The first query brings the bus connection up and learns the application; then the runs.
  WaitFor([&] { return APlatform.ForegroundCaretRect(r); }, 5000);
  std::vector<double> ms;
  for (int i = 0; i < ARuns; ++i) {
    QElapsedTimer t;
    t.start();
    const bool found = APlatform.ForegroundCaretRect(r);
    // Queries that find no caret are timed too; Found tells how many of the runs returned a
    // rectangle.
    ms.push_back(t.nsecsElapsed() / 1e6);
    result.Found += found ? 1 : 0;
  }
  result.Query = Stats(ms);
  ::kill(pid_t(client.Pid), SIGSTOP);
  // The client is stopped from here until SIGCONT: its window and bus connection still exist but
  // nothing answers, so these times show how long the platform waits.
  ms.clear();
  for (int i = 0; i < AHangRuns; ++i) {
    QElapsedTimer t;
    t.start();
    if (APlatform.ForegroundCaretRect(r)) std::fprintf(stderr, "%s: a stopped client answered\n", AName);
    ms.push_back(t.nsecsElapsed() / 1e6);
  }
  result.GiveUp = Stats(ms);
  ::kill(pid_t(client.Pid), SIGCONT);
  return result;
}

} // namespace

int main(int argc, char** argv)
{
  QCoreApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s GTK-CLIENT QT-CLIENT [RUNS] [HANG-RUNS]\n", argv[0]);
    return 2;
  }
  // atoi gives 0 for text that is no number, which the lower bound turns into one run.
  const int runs = argc > 3 ? std::max(1, atoi(argv[3])) : 300;
  const int hangRuns = argc > 4 ? std::max(1, atoi(argv[4])) : 10;
  TX11Platform platform;
  if (!platform.Available()) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  const TStats bus = Stats(BusRoundTrips(runs));
  // The initialisers run in order, and the first client is killed when its Measure returns, so the
  // two never compete for the foreground.
  const TResult results[] = {
      Measure(platform, "GTK 3 entry", argv[1], "entry", runs, hangRuns),
      Measure(platform, "Qt QLineEdit", argv[2], "line", runs, hangRuns),
  };
  std::printf("\none bus round trip: median %.3f ms, worst %.3f ms (%d runs)\n\n", bus.Median, bus.Worst,
              bus.Count);
  std::printf("%-14s %12s %11s %8s %18s %17s %15s\n", "caret query", "median (ms)", "worst (ms)", "found",
              "round trips (med)", "give up med (ms)", "give up worst");
  // The ratio is query median over bus median: 0.9 ms over 0.06 ms prints 15.0. Without a bus
  // figure it prints 0.0 instead of dividing by zero.
  for (const TResult& r : results)
    std::printf("%-14s %12.3f %11.3f %4d/%-4d %17.1f %17.1f %15.1f\n", r.Name, r.Query.Median, r.Query.Worst,
                r.Found, r.Query.Count, bus.Median > 0 ? r.Query.Median / bus.Median : 0.0, r.GiveUp.Median,
                r.GiveUp.Worst);
  return 0;
}
