#pragma once
// Elements for the sheet tests: items that paint their name and take marks with Shift and Ctrl,
// a frame that hides its items while collapsed, and an item that chooses its value from a list.
#include "TestElements.h"
#include "document/DropDownList.h"
#include "document/SheetKeys.h"
#include "document/Sounds.h"

namespace Keyquill::Test {

class TElement_SheetItem : public TElement_TestItem
{
  KQ_ELEMENT(TElement_SheetItem, TElement_TestItem)
public:
  QStringList Keys; // what reached the element: "down:<key>", "press:<code>"
  QString LastFocusData;
  QString FocusData; // what GetFocusData answers
  QList<QPoint> Presses;
  QStringList Layouts;     // "<attached><style><width><height>" as 0 and 1
  int PaintFlags = -1;     // as last painted
  QList<QRect> CaretClips; // the clip of each caret overlay, in the element's coordinates

  explicit TElement_SheetItem(const TElementContext& AContext);
  void Paint(TCustomSheetCanvas* ACanvas, int AFlags) override;
  void PaintMark(TCustomSheetCanvas* ACanvas) override;
  void PaintFocus(QPainter* ADC) override;
  void KeyDown(int& AKey, Qt::KeyboardModifiers AShift) override;
  void KeyPress(QChar& AKey) override;
  void MouseDown(const QPoint& APoint, bool ALeft, bool ADoubleClick, bool ATripleClick, bool AQuadrupleClick,
                 bool AShift, bool ACtrl, bool AAlt) override;
  void GetFocusData(QString& AText) override { AText = FocusData; }
  void UpdateLayout(bool AAttached, bool AStyleChanged, bool AWidthChanged, bool AHeightChanged) override;
  void Focus(bool AHorizontal, bool AForward, std::optional<QPoint> APoint, TVisualElement* AFrom,
             const QString& AFocusData) override;
  void GetFocusFrame(int& AStyle, QRect& ARect) override;
  // The style asked for while focused (1 frame, 2 double frame, 3 caret).
  int FrameStyle = ffFrame;
};

// Stacks its items below a header of 20 pixels; collapsed, only the header shows.
class TElement_SheetFrame : public TPanelElement
{
  KQ_ELEMENT(TElement_SheetFrame, TPanelElement)
public:
  static constexpr int HeaderHeight = 20;
  QString Name;
  bool Collapsed = false;
  bool Stubborn = false; // never opens for a hidden item
  int Reveals = 0;

  TElement_SheetItem* AddItem(const QString& AName);
  void SetCollapsed(bool AValue);
  void Arrange();

  bool IsSubVisible(TVisualElement* ASub) override { return !Collapsed && inherited::IsSubVisible(ASub); }
  void RevealSub(TVisualElement* ASub) override;
  void Paint(TCustomSheetCanvas* ACanvas, int AFlags) override;
  void SubBoundsChanged(TVisualElement*, const QRect&, int) override {}
};

// Opens its list on Enter or when activated; the chosen row's value becomes its own.
class TElement_SheetChoice : public TElement_SheetItem
{
  KQ_ELEMENT(TElement_SheetChoice, TElement_SheetItem)
public:
  int Chosen = 0;
  // The list as it was when opened (rows are asked through the sheet while it is open).
  TDropDownList* OpenList();
  void Choose(TDropDownList* AList);
  void KeyDown(int& AKey, Qt::KeyboardModifiers AShift) override;
  void Activate() override { OpenList(); }
  void Paint(TCustomSheetCanvas* ACanvas, int AFlags) override;
};

// The rows every choice list has: Red, Green, More (Cyan, Magenta), Blue, and Black (disabled, not
// selectable).
void FillColours(TDropDownList* AList);

// A root of the sheet tests: stacks items, frames and choices from top to bottom.
class TElement_SheetRoot : public TElement_TestRoot
{
  KQ_ELEMENT(TElement_SheetRoot, TElement_TestRoot)
public:
  template <class T> T* Add(const QString& AName)
  {
    auto* e = TElement::Create<T>(Scheme, nullptr, this);
    SetName(e, AName);
    e->SetVisualParent(this, nullptr);
    Arrange();
    return e;
  }
  static void SetName(TElement* AElement, const QString& AName);
  void GetAcceptedClasses(TElementClassList& AList) override;
};

// Records the sounds asked for, in order, instead of playing them.
class TRecordingSoundSink : public ISoundSink
{
public:
  QStringList* Played;
  explicit TRecordingSoundSink(QStringList* APlayed) : Played(APlayed) {}
  void Play(const QString& AName, const QString&) override { Played->append(AName); }
};

// A document of the sheet root's class on a sheet.
struct TSheetFixture
{
  TSheetTheme Theme;
  std::unique_ptr<TSheet> Sheet;
  std::unique_ptr<TScheme> Scheme;
  TElementMessages Messages;

  // With settings and without the test theme, the sheet paints with the theme the settings name.
  explicit TSheetFixture(TSheetSettings* ASettings = nullptr, bool ATestTheme = true);
  ~TSheetFixture();
  TElement_SheetRoot* Root() const { return static_cast<TElement_SheetRoot*>(Scheme->Root); }
};

} // namespace Keyquill::Test
