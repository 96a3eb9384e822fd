// Moving the focus down through a sheet of N elements, one step at a time, and repainting the
// visible area after each step as the window does (it follows the focus). Each step is timed on
// its own: the median and the worst step, model work alone and with the repaint. The peer is a
// QListWidget moving its current row through as many rows and repainting its viewport.
#include "document/PanelElement.h"
#include "document/Scheme.h"
#include "document/Sheet.h"
#include "render/SheetCanvas.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QListWidget>
#include <QPainter>

#include <algorithm>
#include <vector>

using namespace Keyquill;

namespace {

constexpr int ItemHeight = 24;
constexpr int ItemWidth = 300;
const QSize View(800, 600);

class TBenchItem : public TVisualElement
{
  KQ_ELEMENT(TBenchItem, TVisualElement)
public:
  QString Name;
  explicit TBenchItem(const TElementContext& AContext) : inherited(AContext)
  {
    IncludeVisualOptions(voFocusable | voClickFocus);
  }
  void Paint(TCustomSheetCanvas* ACanvas, int) override
  {
    ACanvas->FilledRect(QRect(2, 2, Width - 4, Height - 4), QColor(236, 240, 248));
    ACanvas->DrawText(QPoint(6, 4), Qt::black, Name);
  }
  void GetFocusFrame(int& AStyle, QRect& ARect) override
  {
    AStyle = IsFocused() ? ffFrame : ffNone;
    ARect = ClientRect();
  }
};

class TBenchRoot : public TPanelElement
{
  KQ_ELEMENT(TBenchRoot, TPanelElement)
public:
  void GetAcceptedClasses(TElementClassList& AList) override { AList.append(TBenchItem::StaticClass()); }
};

// A group of items, as logic frames hold entries.
class TBenchGroup : public TPanelElement
{
  KQ_ELEMENT(TBenchGroup, TPanelElement)
};

KQ_DEFINE_ELEMENT(TBenchItem, TVisualElement)
KQ_DEFINE_ELEMENT(TBenchRoot, TPanelElement)
KQ_DEFINE_ELEMENT(TBenchGroup, TPanelElement)

constexpr int GroupSize = 100;

struct TSteps
{
  std::vector<double> Model, Total;
  void Report(benchmark::State& AState)
  {
    const auto median = [](std::vector<double> v) {
      std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
      return v[v.size() / 2];
    };
    AState.counters["median_ms"] = median(Total);
    AState.counters["worst_ms"] = *std::max_element(Total.begin(), Total.end());
    if (!Model.empty()) {
      AState.counters["model_median_ms"] = median(Model);
      AState.counters["model_worst_ms"] = *std::max_element(Model.begin(), Model.end());
    }
  }
};

double Ms(qint64 ANs)
{
  return double(ANs) / 1e6;
}

// A sheet with N items stacked from the top, shown in a window of 800 by 600.
struct TBenchSheet
{
  TSheetTheme Theme;
  std::unique_ptr<TSheet> Sheet;
  std::unique_ptr<TScheme> Scheme;
  QImage Target{View, QImage::Format_ARGB32_Premultiplied};
  QPoint Scroll;

  // Flat: every item a child of the root; grouped: groups of 100 items under the root.
  TBenchSheet(int ACount, bool AGrouped)
  {
    Sheet = std::make_unique<TSheet>(&Theme);
    Scheme = std::make_unique<TScheme>(TBenchRoot::StaticClass(), QStringLiteral("Keyquill"));
    TElement* root = Scheme->Root;
    auto* visualRoot = static_cast<TVisualElement*>(root);
    // Placed before the tree meets the sheet, so each container measures once.
    TVisualElement* parent = visualRoot;
    for (int i = 0; i < ACount; ++i) {
      if (AGrouped && i % GroupSize == 0) {
        auto* group = TElement::Create<TBenchGroup>(Scheme.get(), nullptr, root);
        group->SetVisualParent(visualRoot, nullptr);
        group->SetBounds(0, i * ItemHeight, ItemWidth, GroupSize * ItemHeight, 3);
        parent = group;
      }
      auto* item = TElement::Create<TBenchItem>(Scheme.get(), nullptr, parent == visualRoot ? root : parent);
      item->Name = QStringLiteral("element %1").arg(i);
      item->SetVisualParent(parent, nullptr);
      item->SetBounds(0, (AGrouped ? i % GroupSize : i) * ItemHeight, ItemWidth, ItemHeight, 3);
    }
    visualRoot->SetVisualParent(Sheet->Root, nullptr);
    Sheet->SetViewSize(View);
    Sheet->ActivateFirst();
  }
  ~TBenchSheet()
  {
    static_cast<TVisualElement*>(Scheme->Root)->SetVisualParent(nullptr, nullptr);
    Scheme.reset();
    Sheet.reset();
  }

  // What the window does on its way to the focus: scroll so that the frame shows, then paint.
  void Repaint()
  {
    const QRect frame = Sheet->FocusFrameRect;
    if (frame.bottom() >= Scroll.y() + View.height()) Scroll.setY(frame.bottom() + 1 - View.height());
    if (frame.top() < Scroll.y()) Scroll.setY(frame.top());
    QPainter painter(&Target);
    painter.translate(-Scroll);
    Sheet->Paint(&painter, QRect(Scroll, View), 0);
  }
};

void Sheet_Focus(benchmark::State& AState)
{
  const int count = int(AState.range(0));
  const bool paint = AState.range(1) != 0;
  TBenchSheet sheet(count, AState.range(2) != 0);
  TSteps steps;
  QElapsedTimer clock;
  for (auto _ : AState) {
    TVisualElement* focused = sheet.Sheet->Focused;
    if (!focused || (!focused->NextVisual && !focused->VisualParent->NextVisual)) {
      AState.PauseTiming();
      sheet.Sheet->ActivateFirst();
      AState.ResumeTiming();
    }
    clock.start();
    sheet.Sheet->Navigate(false, true);
    const qint64 model = clock.nsecsElapsed();
    if (paint) sheet.Repaint();
    const qint64 total = clock.nsecsElapsed();
    steps.Model.push_back(Ms(model));
    steps.Total.push_back(Ms(total));
  }
  steps.Report(AState);
}

// The mouse moving over the middle of the sheet: each move finds the element under it and makes it
// the hot one, as the window's mouse moves do.
void Sheet_HitTest(benchmark::State& AState)
{
  const int count = int(AState.range(0));
  TBenchSheet sheet(count, AState.range(1) != 0);
  const QPoint origin(0, (count / 2) * ItemHeight);
  TSteps steps;
  QElapsedTimer clock;
  uint32_t seed = 1;
  int items = 0;
  for (auto _ : AState) {
    seed = seed * 1664525u + 1013904223u;
    const QPoint point =
        origin + QPoint(int(seed % uint32_t(ItemWidth)), int((seed >> 12) % uint32_t(View.height())));
    clock.start();
    sheet.Sheet->MouseMove(point, false, false, false);
    steps.Total.push_back(Ms(clock.nsecsElapsed()));
    if (sheet.Sheet->Hot && sheet.Sheet->Hot->InheritsFrom(TBenchItem::StaticClass())) ++items;
  }
  steps.Report(AState);
  // Every point is over an item.
  if (items < int(steps.Total.size())) AState.SkipWithError("the mouse missed an item");
}

void QListWidget_Focus(benchmark::State& AState)
{
  const int count = int(AState.range(0));
  QListWidget list;
  list.resize(View);
  for (int i = 0; i < count; ++i)
    list.addItem(QStringLiteral("element %1").arg(i));
  list.setCurrentRow(0);
  QImage target(View, QImage::Format_ARGB32_Premultiplied);
  TSteps steps;
  QElapsedTimer clock;
  for (auto _ : AState) {
    if (list.currentRow() + 1 >= count) list.setCurrentRow(0);
    clock.start();
    list.setCurrentRow(list.currentRow() + 1);
    list.scrollToItem(list.currentItem());
    list.viewport()->render(&target);
    steps.Total.push_back(Ms(clock.nsecsElapsed()));
  }
  steps.Report(AState);
}

// Steps through every element once: 10,000 steps on each size, so that the worst step is over as
// many moves everywhere.
BENCHMARK(Sheet_Focus)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}, {0, 1}})
    ->ArgNames({"elements", "paint", "grouped"})
    ->Iterations(10000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(Sheet_HitTest)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
    ->ArgNames({"elements", "grouped"})
    ->Iterations(10000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(QListWidget_Focus)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->ArgName("elements")
    ->Iterations(10000)
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
