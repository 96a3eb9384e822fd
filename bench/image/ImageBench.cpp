// A 4000 x 3000 photo pasted into an image element of the document (undoable: its bytes packed into
// the undo record), decoded, reduced for display and painted on an 800 x 600 sheet, beside plain
// QImage loading the same bytes, scaling them to the same display size and drawing them.
// Names: <subject>/<format>.
#include "document/PanelElement.h"
#include "document/Sheet.h"
#include "document/UndoRedo.h"
#include "elements/CommonElements.h"
#include "elements/DataElement.h"
#include "elements/DocumentRoot.h"
#include "foundation/Localization.h"
#include "render/SheetTheme.h"
#include "render/UniversalImage.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QRandomGenerator>

#include <cmath>
#include <cstdio>

using namespace Keyquill;

namespace {

// Times the image element, plain QImage and the element's separate steps on one generated photo.
// PhotoBytes draws the photo once, encodes it on the first request for a format and keeps the
// bytes, so all benchmarks work on identical input. The benchmark argument picks the format and,
// for Step, also the operation. Each benchmark prepares its input ahead of its timing loop, and
// main requests both encodings before any of them runs.
const QSize View(800, 600);

// Smooth light and colour with fine grain, so that the codecs see something like a photo.
QImage Photo()
{
  QImage image(4000, 3000, QImage::Format_RGB32);
  // A fixed seed makes the same grain, and so the same pixels, in every run.
  QRandomGenerator gen(42);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const double u = x / 4000.0, v = y / 3000.0;
      // Ranges from -12 to 11. Red, for instance, stays between 128 - 100 - 12 = 16 and 128 + 100
      // + 11 = 239, so the clamping below does not flatten the grain.
      const int grain = int(gen.bounded(24)) - 12;
      const int r = int(128 + 100 * std::sin(6.0 * u + 2.0 * v)) + grain;
      const int g = int(120 + 90 * std::cos(4.0 * v - 3.0 * u * v)) + grain;
      const int b = int(110 + 80 * std::sin(9.0 * u * v + 1.0)) + grain;
      line[x] = qRgb(qBound(0, r, 255), qBound(0, g, 255), qBound(0, b, 255));
    }
  }
  return image;
}

const QByteArray& PhotoBytes(const char* AFormat)
{
  // Adding an entry to a std::map leaves references to the others valid, so the returned reference
  // lasts for the rest of the program.
  static std::map<QByteArray, QByteArray> cache;
  QByteArray& bytes = cache[AFormat];
  if (bytes.isEmpty()) {
    static const QImage photo = Photo();
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    photo.save(&out, AFormat, 90);
  }
  return bytes;
}

// Formats and Mimes run in parallel: the benchmark argument indexes both, 0 for JPEG and 1 for
// PNG.
const char* const Formats[] = {"JPEG", "PNG"};
const char* const Mimes[] = {"image/jpeg", "image/png"};

void Element(benchmark::State& AState)
{
  const int f = int(AState.range(0));
  QMimeData mime;
  mime.setData(Mimes[f], PhotoBytes(Formats[f]));
  TSheetTheme theme;
  TElementMessages messages;
  TKeyquillDocument document;
  document.Create(&messages);
  TSheet sheet(&theme);
  document.Root()->SetVisualParent(sheet.Root, nullptr);
  sheet.SetViewSize(View);
  auto* comment = dynamic_cast<TElement_Comment*>(
      document.Root()->InsertElement(TElement_Comment::StaticClass(), nullptr, nullptr));
  auto* image =
      dynamic_cast<TElement_Image*>(comment->InsertElement(TElement_Image::StaticClass(), nullptr, nullptr));
  QImage target(View, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : AState) {
    AState.PauseTiming();
    // Empties the image and the undo list outside the timing, so that each paste starts from the
    // same state and undo records do not pile up over the iterations.
    image->SetData(QByteArray(), QString());
    document.UndoRedo->Clear();
    AState.ResumeTiming();
    image->PasteFromMimeData(&mime, true);
    QPainter painter(&target);
    sheet.Paint(&painter, QRect(QPoint(), View), 0);
  }
  // Looks at the result of the last paste: the element must hold the very bytes given and have
  // left something to undo, otherwise the figures are replaced by an error.
  if (!image->Image || image->DataStream != PhotoBytes(Formats[f]) || !document.UndoRedo->CanUndo())
    AState.SkipWithError("the element did not take the photo");
}

void Peer(benchmark::State& AState)
{
  const int f = int(AState.range(0));
  const QByteArray bytes = PhotoBytes(Formats[f]);
  QImage target(View, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : AState) {
    const QImage loaded = QImage::fromData(bytes);
    // The element's display size: the largest of its scales that fits 720 pixels (10% here).
    const QImage scaled = loaded.scaled(loaded.width() / 10, loaded.height() / 10, Qt::IgnoreAspectRatio,
                                        Qt::SmoothTransformation);
    // The 4000 x 3000 photo is now 400 x 300, so at offset 8, 8 it fits the 800 x 600 target
    // without clipping.
    QPainter painter(&target);
    painter.fillRect(target.rect(), Qt::white);
    painter.drawImage(8, 8, scaled);
    benchmark::DoNotOptimize(scaled.width());
  }
}

// The element's steps one by one, to see where its time goes.
void Step(benchmark::State& AState)
{
  // The remainder gives the format and the quotient the step: argument 3 is PNG (3 % 2 = 1) and
  // unpacking (3 / 2 = 1).
  const int f = int(AState.range(0) % 2);
  const int step = int(AState.range(0) / 2);
  const QByteArray bytes = PhotoBytes(Formats[f]);
  // Packed ahead of the loop, so the unpacking step does not pay for it.
  const QByteArray packed = PackData(bytes);
  for (auto _ : AState) {
    switch (step) {
    case 0:
      benchmark::DoNotOptimize(PackData(bytes));
      break;
    case 1:
      benchmark::DoNotOptimize(UnpackData(packed));
      break;
    default: {
      TUniversalImage image;
      // QBuffer takes a pointer to non-const data; opened for reading, it leaves the bytes
      // unchanged.
      QBuffer in(const_cast<QByteArray*>(&bytes));
      in.open(QIODevice::ReadOnly);
      image.LoadFromStream(in);
      benchmark::DoNotOptimize(image.FirstFrame());
    }
    }
  }
}

} // namespace

// 0/1: pack JPEG/PNG, 2/3: unpack, 4/5: decode.
BENCHMARK(Step)->DenseRange(0, 5)->ArgName("step")->Unit(benchmark::kMillisecond)->UseRealTime();
// UseRealTime measures by the wall clock, which also covers time spent outside the benchmark's own
// thread.
BENCHMARK(Element)->Arg(0)->Arg(1)->ArgName("format")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Peer)->Arg(0)->Arg(1)->ArgName("format")->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
  QGuiApplication app(argc, argv);
  Localization().StartUp();
  // Besides printing the sizes, these calls fill the cache of PhotoBytes before the benchmarks
  // start.
  std::printf("photo: JPEG %lld bytes, PNG %lld bytes\n", (long long)PhotoBytes("JPEG").size(),
              (long long)PhotoBytes("PNG").size());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
