// Typing speed into real clients: characters per second until the client holds the whole text (a
// garbled run: until its text stopped changing),
// for Keyquill's injection and for xdotool on the same texts, with the accuracy of each run.
// Arguments: RECORDER QT-CLIENT [RUNS] [LENGTH]
#include "app/SendKeys.h"
#include "platform/x11/X11Platform.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace Keyquill;

namespace {

// Measures typists by running real client programs and polling the state file each one writes.
// main builds three fixed texts and, for each client, text and typist, calls RunOnce several
// times. RunOnce starts a fresh TClient, gets it the focus, lets the typist send the text, then
// watches the client's text and derives speed and accuracy. Focus has to come before typing. One
// platform object and one key sender serve all runs.
struct TClient
{
  // Each client gets its own folder, so the state of an earlier run can't be mistaken for this
  // one's.
  QTemporaryDir Dir;
  QProcess Process;
  QString State;

  TClient(const QString& AProgram, bool AQt)
  {
    State = Dir.filePath("state");
    Process.setProcessChannelMode(QProcess::ForwardedChannels);
    if (AQt)
      Process.start(AProgram, {State});
    else
      Process.start(AProgram, {"--state", State});
    // The result isn't looked at: a client that failed to start writes no state, and RunOnce gives
    // up on its focus after 20 seconds.
    Process.waitForStarted();
  }
  ~TClient()
  {
    Process.kill();
    Process.waitForFinished();
  }
  // Reads the file afresh on each call, so two calls may see different states. A missing file, a
  // missing line and an empty value all come back empty.
  QByteArray Field(const char* AName) const
  {
    QFile f(State);
    if (!f.open(QIODevice::ReadOnly)) return {};
    for (const QByteArray& line : f.readAll().split('\n'))
      if (line.startsWith(QByteArray(AName) + '=')) return line.mid(qstrlen(AName) + 1);
    return {};
  }
  // The text travels as hex of its UTF-8, so a line break in it can't split the line: "c3a9" gives
  // "é".
  QString Text() const { return QString::fromUtf8(QByteArray::fromHex(Field("text"))); }
};

// The predicate is tested before the deadline, so it runs at least once. It is called again after
// each short pause, so any side effect in it repeats.
bool WaitFor(const std::function<bool()>& APred, int ATimeoutMs)
{
  QDeadlineTimer d(ATimeoutMs);
  while (!APred()) {
    if (d.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    QThread::usleep(500);
  }
  return true;
}

// How much of the text arrived right: 1 - edit distance / length, over characters.
double Accuracy(const QString& AWant, const QString& AGot)
{
  std::vector<char32_t> a = TypedChars(AWant), b = TypedChars(AGot);
  // Two rows are enough for the edit distance: prev[j] is the cost of turning the first i - 1
  // wanted characters into the first j received ones.
  std::vector<int> prev(b.size() + 1), cur(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j)
    prev[j] = int(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    cur[0] = int(i);
    for (size_t j = 1; j <= b.size(); ++j)
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    // The finished row is now in prev, which is why the result is read from there, also when the
    // loop never ran.
    std::swap(prev, cur);
  }
  // Wanting "abcd" and getting "abd" is distance 1, so 0.75. Far too much text would go below zero
  // and is held at 0.
  return a.empty() ? 1.0 : std::max(0.0, 1.0 - double(prev[b.size()]) / double(a.size()));
}

// The fixed seed gives the same text on every run. With AMissing empty, all characters come from
// ascii; otherwise about half do.
QString MakeText(const QString& AMissing, int ALength, quint32 ASeed)
{
  const std::vector<char32_t> ascii =
      TypedChars("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,;:!?-()");
  const std::vector<char32_t> missing = TypedChars(AMissing);
  QRandomGenerator rng(ASeed);
  QString out;
  for (int i = 0; i < ALength; ++i) {
    const auto& pool = !missing.empty() && rng.bounded(2) == 0 ? missing : ascii;
    out += QString::fromUcs4(&pool[rng.bounded(int(pool.size()))], 1);
  }
  return out;
}

struct TResult
{
  std::vector<double> Cps;
  std::vector<double> Accuracy;
};

// One run: a fresh client, the text typed by AType, timed until the client holds it (or until it
// has been quiet for a while after the typist finished).
bool RunOnce(const QString& AClient, bool AQt, TX11Platform& APlatform, const QString& AText,
             const std::function<bool(const QString&)>& AType, double& ACps, double& AAccuracy)
{
  TClient client(AClient, AQt);
  // Both the client's own report and the platform's foreground window must agree before typing
  // starts.
  auto focused = [&] {
    return client.Field("focus") == "1" &&
           APlatform.ForegroundWindow() == client.Field("window").toULongLong();
  };
  // No window manager runs (see the run script): the client is given the focus directly.
  if (!WaitFor(
          [&] {
            // The window id is empty until the client has written its first state; after that the
            // focus is requested again on each poll until it holds.
            const QByteArray window = client.Field("window");
            if (!window.isEmpty() && !focused())
              QProcess::execute("xdotool", {"windowfocus", "--sync", QString::fromLatin1(window)});
            return focused();
          },
          20000)) {
    fprintf(stderr, "client did not get the focus\n");
    return false;
  }
  const int chars = int(TypedChars(AText).size());
  QElapsedTimer clock;
  clock.start();
  // This blocks until the typist returns, and the clock runs on, so a text that arrives earlier
  // still counts only from the first poll afterwards.
  bool finished = AType(AText);
  QString last;
  qint64 lastChange = clock.elapsed(), matched = -1;
  // The limit grows with the text: 2000 characters allow 110 seconds. If the typist reported
  // failure, the quiet test never ends the wait, only a match or this limit does.
  WaitFor(
      [&] {
        QString t = client.Text();
        if (t == AText) {
          matched = clock.elapsed();
          return true;
        }
        if (t != last) {
          last = t;
          lastChange = clock.elapsed();
        }
        return finished && clock.elapsed() - lastChange > 3000;
      },
      chars * 40 + 30000);
  // A garbled run counts until the client's text last changed.
  ACps = chars * 1000.0 / double(std::max<qint64>(1, matched >= 0 ? matched : lastChange));
  AAccuracy = Accuracy(AText, client.Text());
  return true;
}

// Sorts its own copy, leaving the caller's order alone. An even count takes the upper middle: 10,
// 20, 30, 40 gives 30.
double Median(std::vector<double> A)
{
  std::sort(A.begin(), A.end());
  return A.empty() ? 0 : A[A.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
  QCoreApplication app(argc, argv);
  if (argc < 3) {
    fprintf(stderr, "usage: %s RECORDER QT-CLIENT [RUNS] [LENGTH]\n", argv[0]);
    return 2;
  }
  const QString recorder = argv[1], qtClient = argv[2];
  const int runs = argc > 3 ? atoi(argv[3]) : 5;
  const int length = argc > 4 ? atoi(argv[4]) : 2000;
  TX11Platform platform;
  if (!platform.Available()) return 1;
  TSendKeys keys(platform);

  const QString missing18 = QString::fromUtf8("éèêàçñöüäßÉÖÄÜЖДж€");
  const QString missing44 = missing18 + QString::fromUtf8("中文字αβγδΣΩбвгЯЮЭ¿¡ø±÷→✓ŁŠ😀🎉");
  struct TText
  {
    const char* Name;
    QString Text;
  } texts[] = {{"ascii", MakeText({}, length, 1)},
               {"remap18", MakeText(missing18, length, 2)},
               {"remap44", MakeText(missing44, length, 3)}};
  fprintf(stderr, "distinct missing: %d and %d; spare keys: %d\n", int(TypedChars(missing18).size()),
          int(TypedChars(missing44).size()), platform.SpareKeyCount());

  auto keyquill = [&](const QString& AText) {
    keys.TypeChars(AText);
    platform.ReleaseSpareKeys();
    return true;
  };
  // A negative delay leaves the option out, so xdotool uses its default. The "--" keeps a text
  // that begins with "-" from being read as an option.
  auto xdotool = [](int ADelay) {
    return [ADelay](const QString& AText) {
      QStringList args{"type"};
      if (ADelay >= 0) args << "--delay" << QString::number(ADelay);
      args << "--" << AText;
      return QProcess::execute("xdotool", args) == 0;
    };
  };
  struct TTypist
  {
    const char* Name;
    std::function<bool(const QString&)> Type;
  } typists[] = {{"keyquill", keyquill}, {"xdotool --delay 0", xdotool(0)}, {"xdotool (12 ms)", xdotool(-1)}};

  printf("%-9s %-8s %-18s %10s %10s %10s  %s\n", "client", "text", "typist", "median cps", "min cps",
         "accuracy", "runs exact");
  for (auto [clientName, clientPath, qt] :
       {std::tuple{"recorder", recorder, false}, std::tuple{"qt", qtClient, true}})
    for (const TText& t : texts)
      for (const TTypist& typist : typists) {
        // KQ_TYPING_ONLY=keyquill narrows a run down while working on one typist.
        if (!qEnvironmentVariableIsEmpty("KQ_TYPING_ONLY") &&
            !QString::fromLatin1(typist.Name).startsWith(qEnvironmentVariable("KQ_TYPING_ONLY")))
          continue;
        TResult r;
        int exact = 0;
        for (int i = 0; i < runs; ++i) {
          double cps = 0, acc = 0;
          if (!RunOnce(clientPath, qt, platform, t.Text, typist.Type, cps, acc)) return 1;
          r.Cps.push_back(cps);
          r.Accuracy.push_back(acc);
          // Exact comparison works here, since distance 0 yields precisely 1.0.
          exact += acc == 1.0;
        }
        printf("%-9s %-8s %-18s %10.0f %10.0f %9.2f%%  %d/%d\n", clientName, t.Name, typist.Name,
               Median(r.Cps), *std::min_element(r.Cps.begin(), r.Cps.end()),
               100.0 * *std::min_element(r.Accuracy.begin(), r.Accuracy.end()), exact, runs);
        fflush(stdout);
      }
  return 0;
}
