#pragma once
// Elements whose children are laid out in rows by a title writer: the described and titled
// element bases, the text content area of a titled element, and the palette entries "Collapsed"
// and "Description".
#include "SimpleElements.h"
#include "document/Palette.h"
#include "render/SheetTheme.h"
#include "text/TextorElement.h"

#include <QMargins>
#include <QSize>

#include <vector>

namespace Keyquill {

class TCustomTitledElement;

// One layout item of a title.
struct TTitleItem
{
  static constexpr uint8_t tkSpacing = 0;
  static constexpr uint8_t tkExpandButton = 1;
  static constexpr uint8_t tkField = 2;
  static constexpr uint8_t tkContainer = 3;

  uint8_t Kind = tkSpacing;
  bool EndsRow = false;
  QString Text;
  TVisualElement* Element = nullptr;
  int32_t Value = 0;
  // 0 top of the row, 1 centred on the row's head zone
  uint8_t Alignment = 0;
  // A width of 0: not measured yet.
  int32_t Width = 0;
  int32_t Height = 0;
  // 0: the height is used.
  int32_t HeadHeight = 0;
  QMargins Margins;
};
using PTitleItem = TTitleItem*;

class TTitleWriter
{
public:
  void AddSpacing(int AWidth);
  void AddExpandButton(TExpandButton* AButton);
  void AddField(TVisualElement* AElement, uint8_t AAlignment);
  // A container always ends its row.
  void AddContainer(TVisualElement* AContainer);
  // The last item added ends its row.
  void EndRow();

  int Count() const { return FCount; }
  PTitleItem GetItems(int AIndex) { return &FItems[size_t(AIndex)]; }
  bool Places(const TVisualElement* AElement) const;

private:
  TTitleItem& Add(uint8_t AKind);
  std::vector<TTitleItem> FItems;
  int FCount = 0;
};

// What a titled element asks of the content areas it places.
class ITitledElementContainer
{
public:
  virtual ~ITitledElementContainer() = default;
  virtual QSize NaturalSize() = 0;
  virtual int BaseOffset() = 0;
};

// Combining two neighbouring margins: the larger of two non-negative ones; otherwise their sum,
// not below 0.
int CombineMargins(int A, int B);

// A text that was never laid out (empty since it was made) gets its rows, and so its size, once it
// is on a sheet.
void EnsureTextLaidOut(TTextorElement* AText);

// Before a text part without parts of its own reads its content: content knots built in memory
// (undo records) come marked as read, and would be skipped as the knots of parts.
void MarkContentUnread(TKnot* AKnot);

// A text element whose embedded element changed its size lays out that element's paragraph again.
void RelayoutEmbeddedElement(TTextorElement* AText, TVisualElement* ASub, const QRect& AOldBounds,
                             int AOldBaseline);

// The text content area of a titled element.
class TTitledTextContainer : public TTextorElement, public ITitledElementContainer
{
  KQ_ELEMENT(TTitledTextContainer, TTextorElement)
public:
  int32_t NaturalWidth = 0;
  int32_t NaturalHeight = 0;
  int32_t StoredBaseOffset = 0;

  explicit TTitledTextContainer(const TElementContext& AContext);

  QSize NaturalSize() override { return {NaturalWidth, NaturalHeight}; }
  int BaseOffset() override { return StoredBaseOffset; }

  TCustomTitledElement* TitledOwner() const;
  // Whether the area draws the "Container" frame around its text.
  virtual bool PaintsFrame() const { return true; }

  void GetMargins(QMargins& ARect) override;
  QMargins Padding() override;
  void AfterLayout() override;
  void Paint(TCustomSheetCanvas* ACanvas, int AFlags) override;
  void SubBoundsChanged(TVisualElement* ASub, const QRect& AOldBounds, int AOldBaseline) override;
  void VisibilityChanged() override;
  void UpdateLayout(bool AAttached, bool AStyleChanged, bool AWidthChanged, bool AHeightChanged) override;
  void LoadFromFiler(TSchemeFiler* AFiler, TKnot* AKnot) override;
};

class TCustomDescribedElement : public TVisualElement
{
  KQ_ELEMENT(TCustomDescribedElement, TVisualElement)
public:
  // Owned child; no element kind of this program makes one.
  TVisualElement* Description = nullptr;

  void GetSubKnotName(TElement* ASub, TSchemeFiler* AFiler, QString& AName) override;
  void GetPaletteItems(TPaletteItemList& AList) override;
  bool ExecutePaletteItem(TVisualElement* ATarget, TPaletteItem* AItem, bool AParam) override;
  void PositionChanged() override;
  void VisibilityChanged() override;
  void UpdateLayout(bool AAttached, bool AStyleChanged, bool AWidthChanged, bool AHeightChanged) override;

protected:
  void PlaceDescription();
};

class TCustomTitledElement : public TCustomDescribedElement
{
  KQ_ELEMENT(TCustomTitledElement, TCustomDescribedElement)
public:
  // Titled state
  static constexpr uint8_t tsArranging = 1;
  // Titled kind: a content text asks to be arranged again when the view's size changes.
  static constexpr uint8_t tkViewSizeArrange = 8;

  uint8_t TitledState = 0;
  uint8_t TitledKind = 0;

  ~TCustomTitledElement() override;

  // Virtual operations, in slot order
  virtual void BuildTitle(TTitleWriter& AWriter);
  virtual void ExpandStateChanged(TExpandButton* AButton);
  virtual TVisualElement* ContentContainer();
  virtual QSize MinimumSize();
  virtual void PaintBackground(TCustomSheetCanvas* ACanvas, const QRect& ARect);
  virtual QMargins Padding();

  void Arrange();
  bool IsArranging() const { return TitledState & tsArranging; }
  // The expand buttons among the children get their state and size again.
  void RefreshExpandButtons(TVisualElement* AShown);

  bool IsSubVisible(TVisualElement* ASub) override;
  bool SubMessage(TElement* ASub, int AMsg, intptr_t AParam1, intptr_t AParam2) override;
  void SubBoundsChanged(TVisualElement* ASub, const QRect& AOldBounds, int AOldBaseline) override;
  void SubVisibilityChanged(TVisualElement* ASub) override;
  void VisibilityChanged() override;
  void UpdateLayout(bool AAttached, bool AStyleChanged, bool AWidthChanged, bool AHeightChanged) override;
  void UpdateChildrenVisible() override;
  void RevealSub(TVisualElement* ASub) override;
  void GetAvailableSize(TVisualElement* ASub, QSize& ASize) override;
  void Paint(TCustomSheetCanvas* ACanvas, int AFlags) override;

private:
  struct TItemMetrics;
  struct TRowMetrics;
  TItemMetrics Metrics(PTitleItem AItem, bool AArranging);
  void Measure(PTitleItem AItem, bool AArranging);
  TRowMetrics RowMetrics(TTitleWriter& AWriter, int AStart, bool AArranging);
  QSize Pass(TTitleWriter& AWriter, const QMargins& APadding, const QSize* ABounds, int AExtra);
  // A child asked for an arrangement while one could not run.
  bool FArrangeWanted = false;
};

class TTitledElement : public TCustomTitledElement
{
  KQ_ELEMENT(TTitledElement, TCustomTitledElement)
public:
  // Owned child, or none.
  TExpandButton* ExpandButton = nullptr;
  int32_t UserWidth = 0;
  int32_t UserHeight = 0;

  explicit TTitledElement(const TElementContext& AContext);

  virtual TSheetThemeElement ThemeElement();

  bool IsExpanded() const { return !ExpandButton || ExpandButton->Expanded; }
  // Through the button's undoable state change, only when it differs.
  void SetExpandedByUser(bool AExpanded);

  void BuildTitle(TTitleWriter& AWriter) override;
  void ExpandStateChanged(TExpandButton* AButton) override;
  QSize MinimumSize() override;
  void PaintBackground(TCustomSheetCanvas* ACanvas, const QRect& ARect) override;
  QMargins Padding() override;
  void GetSubKnotName(TElement* ASub, TSchemeFiler* AFiler, QString& AName) override;
  void GetPaletteItems(TPaletteItemList& AList) override;
  void GetPaletteItemState(TPaletteItem* AItem, TPaletteItemState& AState) override;
  bool ExecutePaletteItem(TVisualElement* ATarget, TPaletteItem* AItem, bool AParam) override;
  void Activate() override;
};

class TTitledElementWithContent : public TTitledElement
{
  KQ_ELEMENT(TTitledElementWithContent, TTitledElement)
public:
  // Owned child, made from ContainerClass once the whole object exists.
  TVisualElement* Container = nullptr;

  virtual const TElementClass* ContainerClass();

  void AfterConstruction() override;
  TVisualElement* ContentContainer() override { return Container; }
  void GetSubKnotName(TElement* ASub, TSchemeFiler* AFiler, QString& AName) override;
  void Activate() override;
};

class TCollapsedPaletteItem : public TSchemePaletteItem
{
  KQ_OBJECT(TCollapsedPaletteItem, TSchemePaletteItem)
public:
  using TSchemePaletteItem::TSchemePaletteItem;
  void GetSound(bool AParam, QString& AName) override;
};

// Once, before the first document: the large strip and the two entries.
void RegisterTitledElements();
TCollapsedPaletteItem* CollapsedPaletteItem();
TSchemePaletteItem* DescriptionPaletteItem();

} // namespace Keyquill
