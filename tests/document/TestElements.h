#pragma once
// Small element classes for the document tests: a root that stores independent items, items with
// an inner part, and an item that fails while it reads itself.
#include "document/PanelElement.h"
#include "document/Scheme.h"
#include "document/Sheet.h"
#include "render/SheetTheme.h"

#include <QStringList>

namespace Keyquill::Test {

// The order in which elements ran their checks.
QStringList& CheckLog();

class TElement_TestPart : public TElement
{
  KQ_ELEMENT(TElement_TestPart, TElement)
public:
  QString Text;
  // Its value is stored by absence of the attribute.
  bool StoresNothing = false;

  bool HasValue() override { return !Text.isEmpty(); }
  void LoadFromFiler(TSchemeFiler* AFiler, TKnot* AKnot) override;
  void SaveToFiler(TSchemeFiler* AFiler, TKnot* AKnot) override;
  void WriteText(QString& ABuilder) override { ABuilder += Text; }
};

class TElement_TestItem : public TVisualElement
{
  KQ_ELEMENT(TElement_TestItem, TVisualElement)
public:
  QString Name;
  QString Value;
  TElement_TestPart* Part = nullptr;
  int Checks = 0;
  int Clicks = 0;
  // Raises while it writes itself.
  bool FailSave = false;

  explicit TElement_TestItem(const TElementContext& AContext);
  void SetValue(const QString& AValue);

  bool HasValue() override { return !Value.isEmpty(); }
  void Check() override;
  void GetSubKnotName(TElement* ASub, TSchemeFiler* AFiler, QString& AName) override;
  void LoadFromFiler(TSchemeFiler* AFiler, TKnot* AKnot) override;
  void SaveToFiler(TSchemeFiler* AFiler, TKnot* AKnot) override;
  void Click() override { ++Clicks; }
  void GetFocusFrame(int& AStyle, QRect& ARect) override;
};

class TElement_TestBad : public TVisualElement
{
  KQ_ELEMENT(TElement_TestBad, TVisualElement)
public:
  void LoadFromFiler(TSchemeFiler* AFiler, TKnot* AKnot) override;
};

// Stacks its items from top to bottom and stores them as its sub knots.
class TElement_TestRoot : public TPanelElement
{
  KQ_ELEMENT(TElement_TestRoot, TPanelElement)
public:
  explicit TElement_TestRoot(const TElementContext& AContext) : inherited(AContext)
  {
    IncludeVisualOptions(voStructureTracked);
  }

  TElement_TestItem* AddItem(const QString& AName, const QString& AValue = QString());
  void Arrange();
  TElement_TestItem* Item(int AIndex) const;

  void GetAcceptedClasses(TElementClassList& AList) override;
  void LoadFromFiler(TSchemeFiler* AFiler, TKnot* AKnot) override;
  void SaveToFiler(TSchemeFiler* AFiler, TKnot* AKnot) override;
};

// A theme with a picture large enough for the error signs (13 by 13 pixels).
void SetUpTestTheme(TSheetTheme& ATheme);

// A document scheme on a sheet, as the host sets them up.
struct TDocumentFixture
{
  TSheetTheme Theme;
  std::unique_ptr<TSheet> Sheet;
  std::unique_ptr<TScheme> Scheme;
  TElementMessages Messages;

  TDocumentFixture();
  ~TDocumentFixture();
  TElement_TestRoot* Root() const { return static_cast<TElement_TestRoot*>(Scheme->Root); }
};

} // namespace Keyquill::Test
