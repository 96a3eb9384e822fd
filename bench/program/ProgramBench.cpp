// The snippet list of the real program with 10,000 snippets, watched from outside through XDamage
// (a Release build has no seams): from the XTest hotkey press to the list window's first paint,
// from a filter keystroke to its repaint, the resident set after each opening, and from the Enter
// press to the last character of a 200-character snippet in the recording client. The same for a
// minimal resident Qt list window (PeerList.cpp) in the same run.
// Arguments: KEYQUILL HOOK-LIBRARY RECORDER PEER [RUNS] [--each]
// --each prints every opening's figures with the monotonic time of its hotkey press, so outliers
// can be matched against a trace of the program (KEYQUILL_TRACE_DROPDOWN=1 writes one to stderr).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <poll.h>

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

namespace {

Display* Dpy;
int DamageEvent;
bool Each = false;

double Ms(TClock::time_point AFrom, TClock::time_point ATo)
{
  return std::chrono::duration<double, std::milli>(ATo - AFrom).count();
}

// The 200-character snippet: two filter letters no other snippet starts with, and a few
// characters the US layout lacks.
std::string Chosen()
{
  std::string s = "zq chosen snippet \xE2\x82\xAC 5, caf\xC3\xA9 \xE2\x80\x94 ";
  const std::string fill = "the quick brown fox jumps over the lazy dog ";
  while (s.size() < 205)
    s += fill;
  // Cut to 200 characters (the three non-ASCII ones take 2 or 3 bytes each).
  size_t chars = 0, i = 0;
  for (; i < s.size() && chars < 200; ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) ++chars;
  while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
    ++i;
  s.resize(i);
  while (s.back() == ' ')
    s.back() = 'x';
  return s;
}

std::vector<std::string> Snippets()
{
  std::mt19937 random(7);
  const char* words[] = {"hello",   "regards", "thanks", "meeting", "address", "invoice", "report",
                         "weekend", "support", "order",  "kind",    "please",  "dear",    "team"};
  std::vector<std::string> out;
  for (int i = 0; i < 9999; ++i) {
    std::string s;
    const int n = 3 + int(random() % 8);
    for (int w = 0; w < n; ++w) {
      if (w) s += ' ';
      s += words[random() % std::size(words)];
    }
    s += ' ';
    s += std::to_string(i);
    out.push_back(s);
  }
  out.insert(out.begin() + 5000, Chosen());
  return out;
}

void WriteData(const fs::path& ATpt, const fs::path& APlain, const std::vector<std::string>& ASnippets)
{
  std::ofstream tpt(ATpt, std::ios::binary), plain(APlain, std::ios::binary);
  tpt << "\xEF\xBB\xBF<Keyquill FormatVersion=\"1.1\">";
  for (size_t i = 0; i < ASnippets.size(); ++i) {
    tpt << (i ? "<Br/>" : "") << "<Chars Value=\"" << ASnippets[i] << "\"/>";
    plain << ASnippets[i] << '\n';
  }
  tpt << "</Keyquill>";
}

struct TChild
{
  pid_t Pid = 0;
  int Out = -1;
  ~TChild()
  {
    if (Pid > 0) {
      kill(Pid, SIGTERM);
      waitpid(Pid, nullptr, 0);
    }
  }
  bool Start(const std::vector<std::string>& AArgs)
  {
    int pipeFd[2];
    if (pipe(pipeFd)) return false;
    Pid = fork();
    if (Pid == 0) {
      dup2(pipeFd[1], 1);
      close(pipeFd[0]);
      std::vector<char*> argv;
      for (const std::string& a : AArgs)
        argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(pipeFd[1]);
    Out = pipeFd[0];
    return Pid > 0;
  }
  bool WaitLine(const std::string& ALine, int ATimeoutMs)
  {
    std::string got;
    const auto end = TClock::now() + std::chrono::milliseconds(ATimeoutMs);
    while (TClock::now() < end) {
      pollfd p{Out, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char c;
      if (read(Out, &c, 1) != 1) return false;
      if (c != '\n') {
        got += c;
        continue;
      }
      if (got == ALine) return true;
      got.clear();
    }
    return false;
  }
  double RssMiB() const
  {
    std::ifstream f("/proc/" + std::to_string(Pid) + "/status");
    std::string line;
    while (std::getline(f, line))
      if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
  }
};

// The recording client's text from its state file.
std::string RecorderText(const fs::path& AState)
{
  std::ifstream f(AState);
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("text=", 0) == 0) {
      std::string out;
      for (size_t i = 5; i + 1 < line.size(); i += 2)
        out += char(std::stoi(line.substr(i, 2), nullptr, 16));
      return out;
    }
  return {};
}
unsigned long RecorderWindow(const fs::path& AState)
{
  std::ifstream f(AState);
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("window=", 0) == 0) return std::stoul(line.substr(7));
  return 0;
}

bool WaitFor(const std::function<bool()>& APred, int ATimeoutMs, int APollUs = 200)
{
  const auto end = TClock::now() + std::chrono::milliseconds(ATimeoutMs);
  while (!APred()) {
    if (TClock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(APollUs));
  }
  return true;
}

long CardinalOf(Window AWindow, const char* AName)
{
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  long value = -1;
  if (XGetWindowProperty(Dpy, AWindow, XInternAtom(Dpy, AName, False), 0, 1, False, AnyPropertyType, &type,
                         &format, &n, &after, &data) == Success &&
      data && n == 1 && format == 32)
    value = *reinterpret_cast<long*>(data);
  if (data) XFree(data);
  return value;
}

// A viewable tool window of the process: the list.
Window FindList(pid_t APid)
{
  const Atom utility = XInternAtom(Dpy, "_NET_WM_WINDOW_TYPE_UTILITY", False);
  std::function<Window(Window, int)> walk = [&](Window AParent, int ADepth) -> Window {
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(Dpy, AParent, &root, &parent, &children, &n)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < n && !found; ++i) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(Dpy, children[i], &a) || a.map_state != IsViewable) continue;
      if (CardinalOf(children[i], "_NET_WM_PID") == APid &&
          Window(CardinalOf(children[i], "_NET_WM_WINDOW_TYPE")) == utility)
        found = children[i];
      else if (ADepth < 2)
        found = walk(children[i], ADepth + 1);
    }
    if (children) XFree(children);
    return found;
  };
  return walk(DefaultRootWindow(Dpy), 0);
}

bool Viewable(Window AWindow)
{
  XWindowAttributes a;
  return XGetWindowAttributes(Dpy, AWindow, &a) && a.map_state == IsViewable;
}

// Waits for the next damage of the list window; false on a time-out.
bool WaitDamage(Damage ADamage, int ATimeoutMs, TClock::time_point& AAt)
{
  const auto end = TClock::now() + std::chrono::milliseconds(ATimeoutMs);
  for (;;) {
    while (XPending(Dpy)) {
      XEvent e;
      XNextEvent(Dpy, &e);
      if (e.type == DamageEvent + XDamageNotify) {
        AAt = TClock::now();
        XDamageSubtract(Dpy, ADamage, None, None);
        XFlush(Dpy);
        return true;
      }
    }
    const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - TClock::now()).count());
    if (left <= 0) return false;
    pollfd p{ConnectionNumber(Dpy), POLLIN, 0};
    poll(&p, 1, left);
  }
}
// Lets the painting of the last change end: no damage for 40 ms.
void Settle(Damage ADamage)
{
  TClock::time_point at;
  while (WaitDamage(ADamage, 40, at)) {
  }
}

void Key(KeySym AKey, bool ADown)
{
  XTestFakeKeyEvent(Dpy, XKeysymToKeycode(Dpy, AKey), ADown, 0);
}
void Tap(KeySym AKey)
{
  Key(AKey, true);
  Key(AKey, false);
  XFlush(Dpy);
}
void HotKey()
{
  Key(XK_Control_L, true);
  Key(XK_b, true);
  Key(XK_b, false);
  Key(XK_Control_L, false);
  XFlush(Dpy);
}

void Activate(Window AWindow)
{
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = AWindow;
  e.xclient.message_type = XInternAtom(Dpy, "_NET_ACTIVE_WINDOW", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = 2;
  XSendEvent(Dpy, DefaultRootWindow(Dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(Dpy);
}
Window ActiveWindow()
{
  return Window(CardinalOf(DefaultRootWindow(Dpy), "_NET_ACTIVE_WINDOW"));
}

struct TFigures
{
  std::vector<double> Open, Filter1, Filter2, Typed, Rss;
  double First = 0; // the first opening after the start, to its window viewable
  int Wrong = 0;
};

// Milliseconds on the monotonic clock, as the program's trace writes them.
double Monotonic(TClock::time_point AAt)
{
  return std::chrono::duration<double, std::milli>(AAt.time_since_epoch()).count();
}

// One line per opening: what was measured this time, "-" for a figure that did not come.
void PrintEach(const char* AName, int ARun, TClock::time_point APressed, const TFigures& AFigures,
               size_t AOpen, size_t AFilter1, size_t AFilter2, size_t ATyped)
{
  auto figure = [](const std::vector<double>& AValues, size_t ABefore) {
    char buffer[32];
    if (AValues.size() > ABefore)
      std::snprintf(buffer, sizeof buffer, "%7.2f", AValues.back());
    else
      std::snprintf(buffer, sizeof buffer, "%7s", "-");
    return std::string(buffer);
  };
  std::printf("  %s %2d at %.3f: open %s  z %s  q %s  typed %s  rss %.1f\n", AName, ARun, Monotonic(APressed),
              figure(AFigures.Open, AOpen).c_str(), figure(AFigures.Filter1, AFilter1).c_str(),
              figure(AFigures.Filter2, AFilter2).c_str(), figure(AFigures.Typed, ATyped).c_str(),
              AFigures.Rss.empty() ? 0.0 : AFigures.Rss.back());
}

void Report(const char* AName, std::vector<double> AValues, const char* AUnit = "ms")
{
  if (AValues.empty()) {
    std::printf("  %-28s no figures\n", AName);
    return;
  }
  std::vector<double> sorted = AValues;
  std::sort(sorted.begin(), sorted.end());
  std::printf("  %-28s median %7.2f %s   worst %7.2f %s   (n=%zu)\n", AName, sorted[sorted.size() / 2], AUnit,
              sorted.back(), AUnit, sorted.size());
}

// One subject: opened RUNS times after one warm-up, filtered "zq", chosen with Enter.
bool Measure(const char* AName, TChild& AChild, const fs::path& AState, int ARuns, bool AFilterReaches,
             TFigures& AOut)
{
  const Window client = RecorderWindow(AState);
  Activate(client);
  if (!WaitFor([&] { return ActiveWindow() == client; }, 10000)) {
    std::printf("%s: the recording client did not come to the front\n", AName);
    return false;
  }
  // Warm-up openings find the list window; Qt may make it anew on the second showing, so they go
  // on until the same window opens twice.
  Window list = 0;
  for (int warm = 0; warm < 5; ++warm) {
    const auto pressed = TClock::now();
    HotKey();
    Window now = 0;
    // The first opening is timed to the window being viewable: its window is not known before.
    if (!WaitFor([&] { return (now = FindList(AChild.Pid)) != 0; }, 10000, warm ? 2000 : 500)) {
      std::printf("%s: the list did not open\n", AName);
      return false;
    }
    if (warm == 0) AOut.First = Ms(pressed, TClock::now());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Tap(XK_Escape);
    if (!WaitFor([&] { return !Viewable(now); }, 5000))
      std::printf("%s: Escape did not close the list\n", AName);
    if (now == list) break;
    list = now;
  }
  const Damage damage = XDamageCreate(Dpy, list, XDamageReportNonEmpty);
  XSelectInput(Dpy, list, StructureNotifyMask);
  const std::string chosen = Chosen();
  std::string expected = RecorderText(AState);
  for (int run = 0; run < ARuns; ++run) {
    const size_t open = AOut.Open.size(), filter1 = AOut.Filter1.size(), filter2 = AOut.Filter2.size(),
                 typed = AOut.Typed.size();
    Settle(damage);
    TClock::time_point at;
    auto began = TClock::now();
    const TClock::time_point pressed = began;
    HotKey();
    if (!WaitDamage(damage, 5000, at)) {
      std::printf("%s: no paint after the hotkey (run %d); list %lx viewable %d, now %lx\n", AName, run, list,
                  int(Viewable(list)), FindList(AChild.Pid));
      return false;
    }
    AOut.Open.push_back(Ms(began, at));
    Settle(damage);
    AOut.Rss.push_back(AChild.RssMiB());
    began = TClock::now();
    Tap(XK_z);
    if (WaitDamage(damage, 5000, at)) AOut.Filter1.push_back(Ms(began, at));
    Settle(damage);
    began = TClock::now();
    Tap(XK_q);
    // The peer's list does not change on the second letter: it may not paint at all.
    if (WaitDamage(damage, 1000, at)) AOut.Filter2.push_back(Ms(began, at));
    Settle(damage);
    if (AFilterReaches) {
      // The filter reached the client; the program erases it before typing.
      if (!WaitFor([&] { return RecorderText(AState) == expected + "zq"; }, 5000))
        std::printf("%s: the filter did not reach the client (run %d)\n", AName, run);
    }
    expected += chosen;
    began = TClock::now();
    Tap(XK_Return);
    if (WaitFor([&] { return RecorderText(AState) == expected; }, 5000, 100))
      AOut.Typed.push_back(Ms(began, TClock::now()));
    else {
      ++AOut.Wrong;
      expected = RecorderText(AState);
    }
    WaitFor([&] { return !Viewable(list); }, 5000);
    if (Each) PrintEach(AName, run, pressed, AOut, open, filter1, filter2, typed);
  }
  XDamageDestroy(Dpy, damage);
  return true;
}

} // namespace

int main(int argc, char* argv[])
{
  std::vector<std::string> args(argv, argv + argc);
  if (auto flag = std::find(args.begin(), args.end(), "--each"); flag != args.end()) {
    Each = true;
    args.erase(flag);
  }
  if (args.size() < 5) {
    std::fprintf(stderr, "usage: %s KEYQUILL HOOK RECORDER PEER [RUNS] [--each]\n", argv[0]);
    return 2;
  }
  const int runs = args.size() > 5 ? std::atoi(args[5].c_str()) : 50;
  setvbuf(stdout, nullptr, _IOLBF, 0);
  Dpy = XOpenDisplay(nullptr);
  // Windows come and go while the tree is walked.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  int error;
  if (!Dpy || !XDamageQueryExtension(Dpy, &DamageEvent, &error)) {
    std::fprintf(stderr, "no display with the DAMAGE extension\n");
    return 1;
  }
  // The pointer away from where the lists open: hovering would change their selection.
  XTestFakeMotionEvent(Dpy, -1, 5, 5, 0);
  XFlush(Dpy);

  const fs::path dir = fs::temp_directory_path() / ("kq-bench-program-" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::copy_file(args[1], dir / "keyquill");
  fs::copy_file(args[2], dir / "KeyquillHook.so");
  // The modules the program loads on first use sit beside it, as in an installed copy.
  const fs::path sounds = fs::path(args[1]).parent_path() / "KeyquillSounds.so";
  if (fs::exists(sounds)) fs::copy_file(sounds, dir / "KeyquillSounds.so");
  const std::vector<std::string> snippets = Snippets();
  WriteData(dir / "keyquill.tpt", dir / "snippets.txt", snippets);
  std::printf("%zu snippets; the chosen one has %zu bytes\n", snippets.size(), Chosen().size());

  TFigures keyquill, peer;
  bool ok = true;
  {
    const fs::path state = dir / "recorder-keyquill";
    TChild recorder, program;
    recorder.Start({args[3], "--state", state.string()});
    WaitFor([&] { return RecorderWindow(state) != 0; }, 10000);
    setenv("KEYQUILL_REPORT_READY", "1", 1);
    program.Start({(dir / "keyquill").string()});
    if (!program.WaitLine("ready", 30000)) {
      std::printf("keyquill did not get ready\n");
      return 1;
    }
    ok = Measure("keyquill", program, state, runs, true, keyquill) && ok;
  }
  {
    const fs::path state = dir / "recorder-peer";
    TChild recorder, program;
    recorder.Start({args[3], "--state", state.string()});
    WaitFor([&] { return RecorderWindow(state) != 0; }, 10000);
    program.Start({args[4], (dir / "snippets.txt").string()});
    if (!program.WaitLine("ready", 30000)) {
      std::printf("the peer did not get ready\n");
      return 1;
    }
    ok = Measure("peer", program, state, runs, false, peer) && ok;
  }
  for (auto [name, f] : {std::pair{"keyquill", &keyquill}, std::pair{"qt list peer", &peer}}) {
    std::printf("%s:\n", name);
    std::printf("  %-28s %7.2f ms (to its window viewable)\n", "first opening", f->First);
    Report("hotkey to painted list", f->Open);
    Report("first filter key (z)", f->Filter1);
    Report("second filter key (q)", f->Filter2);
    Report("Enter to snippet typed", f->Typed);
    if (!f->Rss.empty())
      std::printf("  %-28s after 1: %.1f MiB, after 10: %.1f MiB, after %zu: %.1f MiB\n",
                  "RSS with the list open", f->Rss.front(), f->Rss[std::min<size_t>(9, f->Rss.size() - 1)],
                  f->Rss.size(), f->Rss.back());
    if (f->Wrong) std::printf("  %d runs typed something else\n", f->Wrong);
  }
  fs::remove_all(dir);
  return ok ? 0 : 1;
}
