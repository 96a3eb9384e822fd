// Loading and saving a generated data file of 10,000 snippets into the document's scheme with all
// its elements, beside pugixml parsing and writing the same bytes in the same run; --dump=FILE
// writes the data file, --memory=FILE loads it alone and tells the memory it takes.
#include "document/UndoRedo.h"
#include "elements/DocumentRoot.h"
#include "foundation/Localization.h"
#include "markup/Knot.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>

using namespace Keyquill;
using namespace Qt::StringLiterals;

namespace {

constexpr int SnippetCount = 10000;

QString RandomText(std::mt19937& ARandom, int ALength)
{
  static const QString Words[] = {
      u"Dear"_s,     u"regards"_s, u"invoice"_s, u"the"_s,  u"and"_s, u"meeting"_s, u"please"_s, u"find"_s,
      u"attached"_s, u"Monday"_s,  u"order"_s,   u"#42"_s,  u"x<y"_s, u"a&b"_s,     u"\"q\""_s,  u"R&D"_s,
      u"Grüße"_s,    u"Привет"_s,  u"日本語"_s,  u"café"_s, u"€"_s,   u"\t"_s};
  QString text;
  while (text.size() < ALength) {
    if (!text.isEmpty()) text += u' ';
    text += Words[ARandom() % std::size(Words)];
  }
  return text;
}

// A user's file: snippets of text with keys, carets, dates and now and then an element of a newer
// version, as the program writes it.
QByteArray GenerateFile()
{
  static const QString Keys[] = {u"Return"_s, u"Tab"_s,      u"Back"_s,     u"Home"_s, u"End"_s,
                                 u"Left"_s,   u"Up"_s,       u"Right"_s,    u"Down"_s, u"Del"_s,
                                 u"Paste"_s,  u"WordLeft"_s, u"WordRight"_s};
  std::mt19937 random(20261218);
  TKnot root(u"Keyquill"_s);
  root.WriteString(u"FormatVersion"_s, u"1.1"_s);
  for (int i = 0; i < SnippetCount; ++i) {
    if (i) root.AddKnot(u"Br"_s);
    const int pieces = 3 + int(random() % 6);
    for (int p = 0; p < pieces; ++p) {
      const unsigned pick = random() % 100;
      if (pick < 55)
        root.AddKnot(u"Chars"_s)->WriteString(u"Value"_s, RandomText(random, 20 + int(random() % 150)));
      else if (pick < 85)
        root.AddKnot(Keys[random() % std::size(Keys)]);
      else if (pick < 92)
        root.AddKnot(u"Caret"_s);
      else if (pick < 98)
        root.AddKnot(u"DateTime"_s)->WriteString(u"Value"_s, u"dd.mm.yyyy hh:nn"_s);
      else
        root.AddKnot(u"Hologram"_s)->AddKnot(u"Layer"_s)->WriteString(u"A"_s, u"1"_s);
    }
  }
  // Through the document once, so the bytes are exactly what a save writes.
  TElementMessages messages;
  TKeyquillDocument document;
  document.Create(&messages);
  TKnot parsed;
  parsed.LoadFromBytes(root.SaveToBytes(QStringConverter::Utf8));
  document.Scheme->LoadFromKnot(document.Root(), TSchemeFiler::fmFile, &parsed);
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  document.Scheme->SaveToStream(buffer);
  return buffer.data();
}

const QByteArray& FileBytes()
{
  static const QByteArray bytes = GenerateFile();
  return bytes;
}

struct TLoaded
{
  TElementMessages Messages;
  TKeyquillDocument Document;

  explicit TLoaded(const QByteArray& ABytes)
  {
    Document.Create(&Messages);
    TKnot knot;
    knot.LoadFromBytes(ABytes);
    // As the program loads its data file.
    Document.Scheme->LoadFromKnot(Document.Root(), TSchemeFiler::fmFile, &knot, true);
  }
};

void SetBytes(benchmark::State& AState)
{
  AState.SetBytesProcessed(int64_t(AState.iterations()) * FileBytes().size());
}

// Freeing a loaded document leaves tens of thousands of small free blocks, which the allocator
// merges at its next large request: inside the next load, which a program loading its data file
// once never pays. A large request outside the timing has them merged there (the memory stays
// with the process, so no load pays for fresh pages either).
void MergeFreedBlocks()
{
  std::free(std::malloc(64 * 1024));
}

void Load_Document(benchmark::State& AState)
{
  for (auto _ : AState) {
    auto* loaded = new TLoaded(FileBytes());
    benchmark::DoNotOptimize(loaded->Document.Root());
    AState.PauseTiming();
    delete loaded;
    MergeFreedBlocks();
    AState.ResumeTiming();
  }
  SetBytes(AState);
}

void Load_pugixml(benchmark::State& AState)
{
  for (auto _ : AState) {
    auto* doc = new pugi::xml_document;
    benchmark::DoNotOptimize(doc->load_buffer(FileBytes().constData(), size_t(FileBytes().size())));
    AState.PauseTiming();
    delete doc;
    MergeFreedBlocks();
    AState.ResumeTiming();
  }
  SetBytes(AState);
}

void Save_Document(benchmark::State& AState)
{
  TLoaded loaded(FileBytes());
  for (auto _ : AState) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    loaded.Document.Scheme->SaveToStream(buffer);
    benchmark::DoNotOptimize(buffer.data().data());
  }
  SetBytes(AState);
}

// The stages of Load_Document and Save_Document, for the profile: parsing the bytes into a knot
// tree, loading the tree into the scheme, freeing the tree; building the tree from the scheme (as
// a save does: texts viewed, not copied), writing it out.
void Stage_LoadParse(benchmark::State& AState)
{
  for (auto _ : AState) {
    auto* knot = new TKnot();
    knot->LoadFromBytes(FileBytes());
    AState.PauseTiming();
    delete knot;
    MergeFreedBlocks();
    AState.ResumeTiming();
  }
  SetBytes(AState);
}

// A parsed data file and an empty document, made and freed outside the timing; AFreeStep picks the
// step timed: freeing the loaded knot tree, else loading it into the document.
void TimeLoadStep(benchmark::State& AState, bool AFreeStep)
{
  for (auto _ : AState) {
    AState.PauseTiming();
    auto knot = std::make_unique<TKnot>();
    knot->LoadFromBytes(FileBytes());
    auto messages = std::make_unique<TElementMessages>();
    auto document = std::make_unique<TKeyquillDocument>();
    document->Create(messages.get());
    if (!AFreeStep) AState.ResumeTiming();
    document->Scheme->LoadFromKnot(document->Root(), TSchemeFiler::fmFile, knot.get(), true);
    if (AFreeStep) AState.ResumeTiming();
    if (AFreeStep) knot.reset();
    AState.PauseTiming();
    document.reset();
    messages.reset();
    knot.reset();
    MergeFreedBlocks();
    AState.ResumeTiming();
  }
  SetBytes(AState);
}

void Stage_LoadScheme(benchmark::State& AState)
{
  TimeLoadStep(AState, false);
}

void Stage_LoadFreeKnots(benchmark::State& AState)
{
  TimeLoadStep(AState, true);
}

void Stage_SaveScheme(benchmark::State& AState)
{
  TLoaded loaded(FileBytes());
  for (auto _ : AState) {
    auto* knot = new TKnot;
    loaded.Document.Scheme->SaveToKnot(loaded.Document.Root(), TSchemeFiler::fmFile, knot,
                                       TSchemeFiler::foSaveToFile, true);
    AState.PauseTiming();
    delete knot;
    AState.ResumeTiming();
  }
  SetBytes(AState);
}

void Stage_SaveWrite(benchmark::State& AState)
{
  TLoaded loaded(FileBytes());
  TKnot knot;
  loaded.Document.Scheme->SaveToKnot(loaded.Document.Root(), TSchemeFiler::fmFile, &knot,
                                     TSchemeFiler::foSaveToFile, true);
  for (auto _ : AState) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    knot.SaveToStream(buffer, QStringConverter::Utf8);
    benchmark::DoNotOptimize(buffer.data().data());
  }
  SetBytes(AState);
}

struct TStringWriter : pugi::xml_writer
{
  std::string Data;
  void write(const void* AData, size_t ASize) override
  {
    Data.append(static_cast<const char*>(AData), ASize);
  }
};

void Save_pugixml(benchmark::State& AState)
{
  pugi::xml_document doc;
  doc.load_buffer(FileBytes().constData(), size_t(FileBytes().size()));
  for (auto _ : AState) {
    TStringWriter writer;
    doc.save(writer, "\t", pugi::format_default | pugi::format_write_bom, pugi::encoding_utf8);
    benchmark::DoNotOptimize(writer.Data.data());
  }
  SetBytes(AState);
}

BENCHMARK(Load_Document)->Unit(benchmark::kMillisecond);
BENCHMARK(Load_pugixml)->Unit(benchmark::kMillisecond);
BENCHMARK(Save_Document)->Unit(benchmark::kMillisecond);
BENCHMARK(Save_pugixml)->Unit(benchmark::kMillisecond);
BENCHMARK(Stage_LoadParse)->Unit(benchmark::kMillisecond);
BENCHMARK(Stage_LoadScheme)->Unit(benchmark::kMillisecond);
BENCHMARK(Stage_LoadFreeKnots)->Unit(benchmark::kMillisecond);
BENCHMARK(Stage_SaveScheme)->Unit(benchmark::kMillisecond);
BENCHMARK(Stage_SaveWrite)->Unit(benchmark::kMillisecond);

class TSummaryReporter : public benchmark::ConsoleReporter
{
public:
  std::map<std::string, double> Ms;
  void ReportRuns(const std::vector<Run>& AReports) override
  {
    ConsoleReporter::ReportRuns(AReports);
    for (const Run& run : AReports) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (median || run.run_type == Run::RT_Iteration)
        Ms[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
  }
};

// Kilobytes of a /proc/self/status line.
long StatusKb(const char* AKey)
{
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith(AKey)) return line.mid(int(std::strlen(AKey))).trimmed().split(' ').value(0).toLong();
  return -1;
}

// The resident memory the loaded document adds, in a process that did nothing else: it reads the
// data file and loads it.
int Memory(const QString& AFileName)
{
  QFile f(AFileName);
  if (!f.open(QIODevice::ReadOnly)) return 1;
  const QByteArray bytes = f.readAll();
  const long before = StatusKb("VmRSS:");
  auto* loaded = new TLoaded(bytes);
  const long after = StatusKb("VmRSS:");
  const long peak = StatusKb("VmHWM:");
  const double file = bytes.size() / 1024.0;
  std::printf("File %.2f MB; resident before the load %ld KB, with the document %ld KB, peak %ld KB\n",
              bytes.size() / 1e6, before, after, peak);
  std::printf("Loaded document: %.1f MB, %.2f x the file (goal: at most 12); peak RSS %.1f MB\n",
              (after - before) / 1024.0, (after - before) / file, peak / 1024.0);
  delete loaded;
  return 0;
}

} // namespace

int main(int argc, char** argv)
{
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  Localization().StartUp();
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--memory=", 9) == 0) return Memory(QString::fromLocal8Bit(argv[i] + 9));
    if (std::strncmp(argv[i], "--dump=", 7) == 0) {
      QFile file(QString::fromLocal8Bit(argv[i] + 7));
      return file.open(QIODevice::WriteOnly) && file.write(FileBytes()) == FileBytes().size() ? 0 : 1;
    }
  }
  benchmark::Initialize(&argc, argv);
  {
    TLoaded check(FileBytes());
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    check.Document.Scheme->SaveToStream(buffer);
    std::printf("Data file: %d snippets, %.2f MB; saved back %s\n", SnippetCount, FileBytes().size() / 1e6,
                buffer.data() == FileBytes() ? "byte for byte" : "DIFFERENTLY");
  }
  TSummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto get = [&](const char* AName) { return reporter.Ms.count(AName) ? reporter.Ms[AName] : 0.0; };
  const double load = get("Load_Document"), loadPugi = get("Load_pugixml");
  const double save = get("Save_Document"), savePugi = get("Save_pugixml");
  if (loadPugi > 0 && savePugi > 0) {
    std::printf("\n%-10s %12s %12s %8s %s\n", "ms", "document", "pugixml", "ratio", "goal");
    std::printf("%-10s %12.1f %12.1f %8.2f %s\n", "load", load, loadPugi, load / loadPugi, "at most 4");
    std::printf("%-10s %12.1f %12.1f %8.2f %s\n", "save", save, savePugi, save / savePugi, "at most 3");
  }
  benchmark::Shutdown();
  return 0;
}
