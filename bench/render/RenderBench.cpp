// A full-HD sheet area with about 200 themed elements (frames, text, signs) repainted through the
// canvas, beside plain QPainter::drawImage of the very pieces the canvas draws (recorded once from
// the canvas), with the same fill, text and final copy. Names: <subject>/<scene>.
#include "render/SheetCanvas.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>

#include <cstdio>
#include <vector>

using namespace Keyquill;

namespace {

// Measures how long one repaint of a fixed scene takes through the sheet canvas and through bare
// QPainter image calls. A single shared fixture builds the scene, loads the theme and replays the
// elements into a recording paint device, which keeps the image pieces the theme emits. The canvas
// side then draws the elements again by name, while the plain side draws only the recorded pieces;
// both add the same text and finish on the same target image. Before any timing, main compares the
// two pictures and stops if they differ.
const QRect Area(0, 0, 1920, 1080);

struct TItem
{
  TSheetThemeElement Element;
  QRect Rect;
  // When true, only the top-left corner of Rect counts and the element is drawn without a given
  // size, which is why such items carry a 0 by 0 rectangle.
  bool AtPoint;
  QString Text;
  TItem(TSheetThemeElement AElement, const QRect& ARect, bool AAtPoint = false, const QString& AText = {})
      : Element(AElement), Rect(ARect), AtPoint(AAtPoint), Text(AText)
  {
  }
};

// Logic frames holding rows of names and fields with text, elements, comments, containers and signs.
std::vector<TItem> Scene()
{
  std::vector<TItem> items;
  for (int frame = 0; frame < 4; ++frame) {
    // The frames form a two by two grid. Frame 3 starts at 8 + 956 = 964 and 8 + 536 = 544 and
    // ends at 1912 by 1072, so it stays inside Area with the same margin of 8.
    const int left = 8 + (frame % 2) * 956, top = 8 + (frame / 2) * 536;
    items.push_back({steLogicFrame, QRect(left, top, 948, 528)});
    items.push_back({steExpanded, QRect(left + 4, top + 4, 0, 0), true});
    for (int row = 0; row < 12; ++row) {
      const int y = top + 30 + row * 41;
      switch (row % 4) {
      case 0:
      case 2:
        // Even rows 0, 2, 4, 6, 8 and 10 give offsets 0, 2, 1, 0, 2 and 1, so this relies on three
        // consecutive enumerators starting at steName. The cast is needed because the sum is an
        // int.
        items.push_back({TSheetThemeElement(steName + row % 3), QRect(left + 12, y, 160, 22), false,
                         QStringLiteral("Name %1").arg(row)});
        items.push_back({steField, QRect(left + 180, y, 420, 22), false,
                         QStringLiteral("Snippet text of row %1, with a few words").arg(row)});
        items.push_back({row % 4 ? steErrorSign : steNeedValueSign, QRect(left + 606, y + 4, 0, 0), true});
        items.push_back({steFrameDot, QRect(left + 626, y, 200, 22), false, QStringLiteral("Dotted")});
        break;
      case 1:
        for (int k = 0; k < 3; ++k)
          items.push_back({TSheetThemeElement(steElement + k), QRect(left + 12 + k * 130, y, 120, 30), false,
                           QStringLiteral("Key %1").arg(k)});
        items.push_back({steComment, QRect(left + 420, y, 300, 24), false, QStringLiteral("A comment")});
        break;
      default:
        items.push_back({steContainer, QRect(left + 12, y - 4, 300, 36)});
        items.push_back({steCheckBoxChecked, QRect(left + 320, y, 0, 0), true});
        items.push_back(
            {steSubstitution, QRect(left + 340, y, 140, 21), false, QStringLiteral("Substitution")});
        items.push_back({steReferenceSign, QRect(left + 490, y + 6, 0, 0), true});
        break;
      }
    }
  }
  // Each frame adds 2 items of its own and 4 for each of its 12 rows, so the scene holds 4 * 50 =
  // 200 items.
  return items;
}

void PaintText(QPainter& APainter, const TSheetTheme& ATheme, const QFont& AFont,
               const std::vector<TItem>& AItems)
{
  APainter.setFont(AFont);
  APainter.setPen(QColor::fromRgb(ATheme.GetFonts(stfValue).Color));
  // QPainter takes the point as the start of the baseline, not as the top of the text, hence the
  // 16 down from the rectangle's top. Signs and frames have no text and are skipped.
  for (const TItem& item : AItems)
    if (!item.Text.isEmpty()) APainter.drawText(item.Rect.topLeft() + QPoint(8, 16), item.Text);
}

void PaintThroughCanvas(TCustomSheetCanvas& ACanvas, const std::vector<TItem>& AItems)
{
  for (const TItem& item : AItems)
    if (item.AtPoint)
      ACanvas.DrawThemeElementAt(item.Element, item.Rect.topLeft());
    else
      ACanvas.DrawThemeElement(item.Element, item.Rect);
}

// Keeps every drawImage call it is given, in device coordinates.
struct TImageCall
{
  QRectF Target;
  QImage Image;
  QRectF Source;
};

// Accepts whatever QPainter sends but stores only images: pixmaps and state changes such as
// clipping or opacity are dropped. A theme that began to depend on those would replay differently,
// and the comparison in main would show it.
class TRecordingEngine : public QPaintEngine
{
public:
  std::vector<TImageCall> Calls;
  TRecordingEngine() : QPaintEngine(QPaintEngine::PaintEngineFeatures()) {}
  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  void updateState(const QPaintEngineState&) override {}
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  void drawImage(const QRectF& ATarget, const QImage& AImage, const QRectF& ASource,
                 Qt::ImageConversionFlags) override
  {
    Calls.push_back({ATarget, AImage, ASource});
  }
  Type type() const override { return QPaintEngine::User; }
};

class TRecordingDevice : public QPaintDevice
{
public:
  // Mutable because paintEngine() is const yet must hand out a pointer through which the engine is
  // changed.
  mutable TRecordingEngine Engine;
  QPaintEngine* paintEngine() const override { return &Engine; }

protected:
  int metric(PaintDeviceMetric AMetric) const override
  {
    switch (AMetric) {
    case PdmWidth:
      return Area.width();
    case PdmHeight:
      return Area.height();
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY:
      return 96;
    case PdmDepth:
      return 32;
    case PdmDevicePixelRatio:
      return 1;
    case PdmDevicePixelRatioScaled:
      // Qt reads this metric as the ratio multiplied by a fixed scale, so returning the scale
      // itself means a ratio of 1, in agreement with the case above.
      return int(QPaintDevice::devicePixelRatioFScale());
    default:
      return QPaintDevice::metric(AMetric);
    }
  }
};

struct TFixture
{
  TSheetTheme Theme;
  std::vector<TItem> Items = Scene();
  std::vector<TImageCall> Calls;
  QFont Font;
  QImage Target{Area.size(), QImage::Format_ARGB32_Premultiplied};

  TFixture()
  {
    Theme.LoadBuiltIn();
    TSheetCanvas canvas(&Theme);
    Font = canvas.Font(stfValue);
    TRecordingDevice device;
    {
      // The inner block ends the painter before the calls are moved out of the engine and before
      // the device goes away.
      QPainter painter(&device);
      for (const TItem& item : Items)
        if (item.AtPoint)
          Theme.DrawAt(painter, item.Element, item.Rect.topLeft());
        else
          Theme.Draw(painter, item.Element, item.Rect);
    }
    Calls = std::move(device.Engine.Calls);
  }
};

// Built on the first call and shared from then on, so the scene is recorded once. The first call
// must come after the QGuiApplication exists, since the fixture works with fonts; main sees to
// that.
TFixture& Fixture()
{
  static TFixture F;
  return F;
}

// AKeep, when given, receives the pass picture (kept outside the timed loop: it costs a copy).
void RepaintCanvas(TFixture& F, TSheetCanvas& ACanvas, QImage* AKeep = nullptr)
{
  ACanvas.BeginPass(Area);
  PaintThroughCanvas(ACanvas, F.Items);
  PaintText(*ACanvas.Painter(), F.Theme, F.Font, F.Items);
  // The copy has to be taken between the painting and EndPass, while the pass is still open.
  if (AKeep) *AKeep = ACanvas.PassImage().copy();
  QPainter target(&F.Target);
  ACanvas.EndPass(&target);
}

QImage RepaintPlain(TFixture& F)
{
  QImage image(Area.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  {
    // This painter must finish before the image is drawn to the target, hence the inner block.
    QPainter painter(&image);
    for (const TImageCall& call : F.Calls)
      painter.drawImage(call.Target, call.Image, call.Source);
    PaintText(painter, F.Theme, F.Font, F.Items);
  }
  QPainter target(&F.Target);
  target.drawImage(QPoint(0, 0), image);
  return image;
}

void Canvas(benchmark::State& AState)
{
  TFixture& f = Fixture();
  // The canvas lives outside the loop, so whatever it keeps between passes is reused by later
  // rounds and its construction is not timed.
  TSheetCanvas canvas(&f.Theme);
  for (auto _ : AState)
    RepaintCanvas(f, canvas);
  AState.counters["elements"] = double(f.Items.size());
  AState.counters["pieces"] = double(f.Calls.size());
}

void Plain(benchmark::State& AState)
{
  TFixture& f = Fixture();
  for (auto _ : AState)
    RepaintPlain(f);
  AState.counters["elements"] = double(f.Items.size());
  AState.counters["pieces"] = double(f.Calls.size());
}

BENCHMARK(Canvas)->Name("Canvas/FullHD")->Unit(benchmark::kMillisecond);
BENCHMARK(Plain)->Name("Plain/FullHD")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
  QGuiApplication app(argc, argv);
  // The peer must paint the same picture, or the figures compare different work.
  {
    TFixture& f = Fixture();
    TSheetCanvas canvas(&f.Theme);
    QImage painted;
    RepaintCanvas(f, canvas, &painted);
    // Any differing pixel fails the run with exit code 1, before the benchmark arguments are even
    // read.
    if (painted != RepaintPlain(f)) {
      std::fprintf(stderr, "the plain drawing does not match the canvas\n");
      return 1;
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
