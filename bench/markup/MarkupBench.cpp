// Load and save throughput of the markup format on a generated snippet document, measured beside
// pugixml and Qt's stream reader and writer on the same bytes in the same run.
#include "markup/Knot.h"
#include "markup/MarkupChars.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace Keyquill;
using namespace Qt::StringLiterals;

namespace {

// With a new Frame knot at every 25th snippet, this count makes 400 Frames under the root.
// Changing it changes the size of the file and so makes the rates incomparable with earlier runs.
constexpr int SnippetCount = 10000;

// Snippet-like text: words, line breaks, markup characters that need entities, and about one
// character in ten outside ASCII.
QString RandomText(std::mt19937& ARandom, int ALength)
{
  static const QString Words[] = {u"Dear"_s,    u"regards"_s,    u"invoice"_s, u"the"_s,      u"and"_s,
                                  u"meeting"_s, u"please"_s,     u"find"_s,    u"attached"_s, u"Monday"_s,
                                  u"order"_s,   u"#42"_s,        u"thanks"_s,  u"tomorrow"_s, u"address"_s,
                                  u"phone"_s,   u"office"_s,     u"project"_s, u"report"_s,   u"best"_s,
                                  u"team"_s,    u"call"_s,       u"me"_s,      u"at"_s,       u"x<y"_s,
                                  u"a&b"_s,     u"\"quoted\""_s, u"R&D"_s,     u"->"_s,       u"path/to"_s};
  static const QString Foreign[] = {u"Grüße"_s,  u"für"_s,  u"Привет"_s, u"спасибо"_s,
                                    u"日本語"_s, u"café"_s, u"€"_s,      u"Ελλάδα"_s};
  // Whole words are added until the length is reached, then the tail is cut off, so the result has
  // exactly ALength UTF-16 units, and a word or a line break may be cut in two. No character in
  // either word list needs a surrogate pair, so the cut cannot leave half a character.
  QString text;
  while (text.size() < ALength) {
    // One draw decides two things. Values 0 to 3 put a line break before the word instead of a
    // space, and the ten values 0, 10, ... 90 choose a foreign word, so a pick of 0 does both, 3
    // gives a line break and a plain word, and 40 a space and a foreign word.
    const unsigned pick = ARandom() % 100;
    if (!text.isEmpty()) text += pick < 4 ? u"\r\n"_s : u" "_s;
    if (pick % 10 == 0)
      text += Foreign[ARandom() % std::size(Foreign)];
    else
      text += Words[ARandom() % std::size(Words)];
  }
  text.truncate(ALength);
  return text;
}

// The same content in three forms, built in order: the tree from random text, the bytes from the
// tree, and pugixml's document from those bytes. The savers therefore all start from equal data.
struct TDocument
{
  TKnot Root;
  QByteArray Bytes; // the data file: UTF-8 with byte order mark
  pugi::xml_document Pugi;

  TDocument()
  {
    // The seed is fixed, and values are reduced with % instead of a library distribution, so every
    // run builds the same document. Adding, dropping or reordering a draw changes all the text
    // after it.
    std::mt19937 random(20240611);
    static const QString Names[] = {u"Name"_s, u"Text"_s, u"Comment"_s, u"Hint"_s, u"Keys"_s, u"Tags"_s};
    Root.SetName(u"Keyquill"_s);
    Root.WriteString(u"FormatVersion"_s, u"3"_s);
    TKnot* folder = nullptr;
    for (int i = 0; i < SnippetCount; ++i) {
      // True for i = 0 as well, so folder is set before the first snippet is added to it.
      if (i % 25 == 0) {
        folder = Root.AddKnot(u"Frame"_s);
        folder->WriteString(u"Name"_s, RandomText(random, 12));
      }
      TKnot* snippet = folder->AddKnot(u"Snippet"_s);
      // Gives 2 to 6 attributes, taken from the front of Names, so every snippet has Name and Text
      // and the index never passes the sixth entry. Each value is 20 to 200 units long.
      const int count = 2 + int(random() % 5);
      for (int a = 0; a < count; ++a)
        snippet->WriteString(Names[a], RandomText(random, 20 + int(random() % 181)));
    }
    Bytes = Root.SaveToBytes(QStringConverter::Utf8);
    Pugi.load_buffer(Bytes.constData(), size_t(Bytes.size()));
  }
};

TDocument& Document()
{
  // Built on the first call and then shared. main makes that call before it runs the benchmarks,
  // so building is not part of any timing; the benchmarks must leave the document unchanged for
  // one another.
  static TDocument document;
  return document;
}

void SetBytes(benchmark::State& AState)
{
  // Every benchmark is credited with the size of the whole file per iteration, even the stages
  // that handle decoded text or only attribute values. That way their rates share one base and can
  // be set against each other.
  AState.SetBytesProcessed(int64_t(AState.iterations()) * Document().Bytes.size());
}

void Load_Keyquill(benchmark::State& AState)
{
  const QByteArray& bytes = Document().Bytes;
  for (auto _ : AState) {
    // The tree is local to the iteration, so freeing it is timed along with loading; Stage_Free
    // shows that share alone.
    TKnot knot;
    knot.LoadFromBytes(bytes);
    benchmark::DoNotOptimize(knot.FirstSub);
  }
  SetBytes(AState);
}

// The stages of Load_Keyquill, for the profile: decoding the bytes, parsing the decoded text into
// a tree, and freeing the tree.
void Stage_Decode(benchmark::State& AState)
{
  const QByteArray& bytes = Document().Bytes;
  for (auto _ : AState)
    benchmark::DoNotOptimize(QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3).size());
  SetBytes(AState);
}

void Stage_Parse(benchmark::State& AState)
{
  const QString text = QString::fromUtf8(Document().Bytes.mid(3));
  for (auto _ : AState) {
    // Made on the heap so that the delete can fall inside the pause, leaving only construction and
    // parsing on the clock.
    auto* knot = new TKnot();
    knot->SetText(text);
    AState.PauseTiming();
    delete knot;
    AState.ResumeTiming();
  }
  SetBytes(AState);
}

void Stage_Free(benchmark::State& AState)
{
  const QString text = QString::fromUtf8(Document().Bytes.mid(3));
  for (auto _ : AState) {
    AState.PauseTiming();
    auto* knot = new TKnot();
    knot->SetText(text);
    AState.ResumeTiming();
    delete knot;
  }
  SetBytes(AState);
}

// The escaping of all attribute values, which Save_Keyquill does on the way.
void Stage_Encode(benchmark::State& AState)
{
  // Collected before the loop to keep the tree walk out of the timing.
  std::vector<QString> values;
  for (TNode* n = &Document().Root; n; n = n->NextInOrder())
    for (TKnotParam* p = static_cast<TKnot*>(n)->Params(); p; p = p->Next())
      values.push_back(p->Value());
  std::vector<char16_t> scratch;
  bool needsQuotes;
  for (auto _ : AState)
    for (const QString& value : values) {
      const auto* text = reinterpret_cast<const char16_t*>(value.constData());
      benchmark::DoNotOptimize(MarkupChars::EncodeInto(text, value.size(), false, scratch, needsQuotes));
    }
  SetBytes(AState);
}

void Load_pugixml(benchmark::State& AState)
{
  const QByteArray& bytes = Document().Bytes;
  for (auto _ : AState) {
    pugi::xml_document doc;
    // load_buffer parses a private copy, so the shared bytes stay intact for the next iteration.
    doc.load_buffer(bytes.constData(), size_t(bytes.size()));
    benchmark::DoNotOptimize(doc.first_child());
  }
  SetBytes(AState);
}

// Names and values are copied out, as a reader that builds a tree must.
void Load_QXmlStreamReader(benchmark::State& AState)
{
  const QByteArray& bytes = Document().Bytes;
  for (auto _ : AState) {
    QXmlStreamReader reader(bytes);
    qsizetype chars = 0;
    while (!reader.atEnd())
      if (reader.readNext() == QXmlStreamReader::StartElement) {
        // The sizes are summed so that the copies have a visible use: a Snippet element with one
        // Name attribute of 20 characters adds 7 + 4 + 20 = 31.
        chars += reader.name().toString().size();
        for (const QXmlStreamAttribute& a : reader.attributes())
          chars += a.name().toString().size() + a.value().toString().size();
      }
    benchmark::DoNotOptimize(chars);
  }
  SetBytes(AState);
}

void Save_Keyquill(benchmark::State& AState)
{
  TKnot& root = Document().Root;
  for (auto _ : AState) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    root.SaveToStream(buffer, QStringConverter::Utf8);
    benchmark::DoNotOptimize(bytes.data());
  }
  SetBytes(AState);
}

struct TStringWriter : pugi::xml_writer
{
  std::string Data;
  void write(const void* AData, size_t ASize) override
  {
    // pugixml hands over its output in pieces, so each call must append.
    Data.append(static_cast<const char*>(AData), ASize);
  }
};

void Save_pugixml(benchmark::State& AState)
{
  const pugi::xml_document& doc = Document().Pugi;
  for (auto _ : AState) {
    TStringWriter writer;
    // Tabs and a byte order mark are asked for to resemble the layout of the data file.
    doc.save(writer, "\t", pugi::format_default | pugi::format_write_bom, pugi::encoding_utf8);
    benchmark::DoNotOptimize(writer.Data.data());
  }
  SetBytes(AState);
}

void WriteQt(QXmlStreamWriter& AWriter, TKnot* AKnot)
{
  // Attributes must follow the start tag directly, before any child is written, since the stream
  // writer closes the tag at the first child.
  AWriter.writeStartElement(AKnot->Name());
  for (TKnotParam* p = AKnot->Params(); p; p = p->Next())
    AWriter.writeAttribute(p->Name, p->Value());
  for (TNode* s = AKnot->FirstSub; s; s = s->Next)
    WriteQt(AWriter, static_cast<TKnot*>(s));
  AWriter.writeEndElement();
}

void Save_QXmlStreamWriter(benchmark::State& AState)
{
  TKnot& root = Document().Root;
  for (auto _ : AState) {
    QByteArray bytes;
    QXmlStreamWriter writer(&bytes);
    writer.setAutoFormatting(true);
    // A negative indent means tabs in Qt, so -1 is one tab per level, as in Save_pugixml.
    writer.setAutoFormattingIndent(-1);
    writer.writeStartDocument();
    WriteQt(writer, &root);
    writer.writeEndDocument();
    benchmark::DoNotOptimize(bytes.data());
  }
  SetBytes(AState);
}

// main looks the results up by these function names, so a renamed load or save benchmark must be
// renamed there too.
BENCHMARK(Load_Keyquill)->Unit(benchmark::kMillisecond);
BENCHMARK(Load_pugixml)->Unit(benchmark::kMillisecond);
BENCHMARK(Load_QXmlStreamReader)->Unit(benchmark::kMillisecond);
BENCHMARK(Stage_Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(Stage_Parse)->Unit(benchmark::kMillisecond);
BENCHMARK(Stage_Free)->Unit(benchmark::kMillisecond);
BENCHMARK(Stage_Encode)->Unit(benchmark::kMillisecond);
BENCHMARK(Save_Keyquill)->Unit(benchmark::kMillisecond);
BENCHMARK(Save_pugixml)->Unit(benchmark::kMillisecond);
BENCHMARK(Save_QXmlStreamWriter)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's throughput for the summary: the median of the repetitions when there
// are several, else the one run.
class TSummaryReporter : public benchmark::ConsoleReporter
{
public:
  std::map<std::string, double> MBps;
  void ReportRuns(const std::vector<Run>& AReports) override
  {
    ConsoleReporter::ReportRuns(AReports);
    for (const Run& run : AReports) {
      auto it = run.counters.find("bytes_per_second");
      if (run.error_occurred || it == run.counters.end()) continue;
      // Single runs overwrite one another under the same name, and the median, reported after
      // them, overwrites the last. Other aggregates such as mean and deviation are passed over.
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (median || run.run_type == Run::RT_Iteration)
        MBps[run.run_name.function_name] = it->second.value / 1e6;
    }
  }
};

} // namespace

int main(int argc, char** argv)
{
  // Takes the library's own flags out of argv first, leaving --dump for the loop below.
  benchmark::Initialize(&argc, argv);
  const TDocument& doc = Document();
  // --dump=FILE writes the document, for a look or a profile, and ends.
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--dump=", 7) == 0) {
      QFile file(QString::fromLocal8Bit(argv[i] + 7));
      // The exit code is 0 only when the file opened and every byte was accepted.
      return file.open(QIODevice::WriteOnly) && file.write(doc.Bytes) == doc.Bytes.size() ? 0 : 1;
    }
  int knots = 0;
  for (TNode* n = const_cast<TKnot*>(&doc.Root); n; n = n->NextInOrder())
    ++knots;
  std::printf("Document: %d knots (%d snippets), %.2f MB of UTF-8\n", knots, SnippetCount,
              doc.Bytes.size() / 1e6);
  TSummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto get = [&](const char* AName) {
    auto it = reporter.MBps.find(AName);
    // A benchmark left out by a filter has no entry and counts as 0.
    return it == reporter.MBps.end() ? 0.0 : it->second;
  };
  const double load = get("Load_Keyquill"), loadPugi = get("Load_pugixml"),
               loadQt = get("Load_QXmlStreamReader");
  const double save = get("Save_Keyquill"), savePugi = get("Save_pugixml"),
               saveQt = get("Save_QXmlStreamWriter");
  // Without both Keyquill rates there is nothing to compare, so a run filtered to the stages ends
  // with the console report alone.
  if (load == 0 || save == 0) return 0;
  std::printf("\n%-22s %10s %10s\n", "MB/s of file bytes", "load", "save");
  std::printf("%-22s %10.1f %10.1f\n", "Keyquill", load, save);
  std::printf("%-22s %10.1f %10.1f\n", "pugixml", loadPugi, savePugi);
  std::printf("%-22s %10.1f %10.1f\n", "QXmlStream", loadQt, saveQt);
  // A peer that did not run gives 0.00 instead of a division by zero. Rates of 300 and 500 give
  // 0.60, which meets the goal.
  auto ratio = [](double A, double B) { return B > 0 ? A / B : 0.0; };
  std::printf("Keyquill / pugixml:    load %.2f, save %.2f (goal: at least 0.50 each)\n",
              ratio(load, loadPugi), ratio(save, savePugi));
  std::printf("Keyquill / QXmlStream: load %.2f, save %.2f\n", ratio(load, loadQt), ratio(save, saveQt));
  benchmark::Shutdown();
  return 0;
}
