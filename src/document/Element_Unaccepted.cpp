/*
 * Keeps an unsupported knot as lines of text, shows them in a fixed font and writes them back on
 * saving. Loading fills the name and the lines, then evaluates and measures; Measure and Paint
 * both pass each line through DisplayLine, so the bounds fit what is drawn. Only the display form
 * is widened or cut, while the stored lines stay as loaded.
 */
#include "Element_Unaccepted.h"

#include "Scheme.h"
#include "Sheet.h"
#include "foundation/Localization.h"
#include "foundation/StringIds.h"
#include "markup/Knot.h"
#include "render/SheetCanvas.h"

#include <QFontMetrics>

#include <algorithm>

namespace Keyquill {

KQ_DEFINE_ELEMENT(TElement_Unaccepted, TVisualElement)

namespace {

} // namespace

TElement_Unaccepted::TElement_Unaccepted(const TElementContext& AContext) : inherited(AContext)
{
  IncludeOptions(eoUnaccepted | eoChecked);
}

bool TElement_Unaccepted::HasValue()
{
  return true;
}

void TElement_Unaccepted::Check()
{
  // The brackets in the stored name are replaced first, so only those of the template can mark the
  // reference, which carries this element's ID.
  EnsureMessages().AddWithReference(TElementMessage::mkInvalidValue,
                                    FormatStr(sid::UnsupportedElement, {PrepareMessageValue(StoredKnotName)}),
                                    QString::number(ID));
}

void TElement_Unaccepted::LoadFromFiler(TSchemeFiler* AFiler, TKnot* AKnot)
{
  inherited::LoadFromFiler(AFiler, AKnot);
  TKnot* stored = AKnot;
  // A snapshot wraps the kept knot in a knot of this class's own name.
  if (AFiler->Mode == TSchemeFiler::fmSnapshot && AKnot->Name() == ClassType()->KnotName() && AKnot->FirstSub)
    stored = static_cast<TKnot*>(AKnot->FirstSub);
  StoredKnotName = stored->Name();
  QString text = stored->GetText();
  // The final line break is dropped before splitting, or it would yield an extra empty line:
  // "a\r\nb\r\n" gives two lines, not three. An empty text gives no lines rather than one empty
  // line.
  if (text.endsWith(QStringLiteral("\r\n"))) text.chop(2);
  Lines = text.isEmpty() ? QStringList() : text.split(QStringLiteral("\r\n"));
  AKnot->SetReadAll(true);
  Evaluate();
  Measure();
}

void TElement_Unaccepted::SaveToFiler(TSchemeFiler* AFiler, TKnot* AKnot)
{
  inherited::SaveToFiler(AFiler, AKnot);
  const QString text = Lines.join(QStringLiteral("\r\n"));
  // A snapshot keeps the original name by putting the text in a sub-knot named after it, which
  // LoadFromFiler unwraps again.
  if (AFiler->Mode == TSchemeFiler::fmSnapshot)
    AKnot->AddKnot(StoredKnotName)->SetText(text);
  else
    AKnot->SetText(text);
}

QString TElement_Unaccepted::DisplayLine(const QString& ALine)
{
  QString line = ALine;
  // Tabs are widened before the length test, so the limit applies to the shown width: a tab counts
  // as 8 characters, and a line of 101 is cut to 97 plus three dots.
  line.replace(u'\t', QString(TabWidth, u' '));
  if (line.size() > MaxShownLine) line = line.left(MaxShownLine - 3) + QStringLiteral("...");
  return line;
}

void TElement_Unaccepted::Paint(TCustomSheetCanvas* ACanvas, int)
{
  ACanvas->DrawThemeElement(steUnaccepted, ClientRect());
  const QMargins padding = ACanvas->Theme().GetElements(steUnaccepted).PaddingScaled;
  const QColor color = QColor::fromRgb(ACanvas->Theme().GetFonts(stfFixed).Color);
  const int lineHeight = ACanvas->LineHeight(stfFixed);
  int y = padding.top();
  for (const QString& line : Lines) {
    ACanvas->DrawText(QPoint(padding.left(), y), color, DisplayLine(line));
    y += lineHeight;
  }
}

void TElement_Unaccepted::UpdateLayout(bool AAttached, bool AStyleChanged, bool AWidthChanged,
                                       bool AHeightChanged)
{
  inherited::UpdateLayout(AAttached, AStyleChanged, AWidthChanged, AHeightChanged);
  Measure();
}

void TElement_Unaccepted::VisibilityChanged()
{
  inherited::VisibilityChanged();
  Measure();
}

void TElement_Unaccepted::Measure()
{
  // Without a canvas or while hidden the old bounds stay; UpdateLayout and VisibilityChanged call
  // again when that may have changed.
  if (!Sheet || !Sheet->Canvas || !IsVisible() || IsDestroying()) return;
  TCustomSheetCanvas& canvas = *Sheet->Canvas;
  const int lineHeight = canvas.LineHeight(stfFixed);
  qsizetype count = Lines.size();
  // Trailing empty lines take no height, though they stay in Lines and are saved.
  while (count > 0 && Lines[count - 1].isEmpty())
    --count;
  int width = 0;
  int height = 0;
  if (count > 0) {
    height = int(count) * lineHeight;
    for (qsizetype i = 0; i < count; ++i)
      width = std::max(width, canvas.TextWidth(stfFixed, DisplayLine(Lines[i])));
  } else {
    // With nothing to show, the box still gets one line's height and two thirds of that as width,
    // for example 18 by 12, before padding.
    height = lineHeight;
    width = lineHeight * 2 / 3;
  }
  const QMargins padding = canvas.Theme().GetElements(steUnaccepted).PaddingScaled;
  width += padding.left() + padding.right();
  height += padding.top() + padding.bottom();
  // Until text attributes exist, the base line is that of the default text font.
  const int baseline = padding.bottom() + QFontMetrics(canvas.Font(stfValue)).descent();
  SetBounds(Left, Top, width, height, baseline);
}

} // namespace Keyquill
