#pragma once
// The log: a read-only text whose lines are the messages its list accepts, each with a sign of its
// kind and its reference parts as links that point back at the elements of the document.
#include "document/ElementMessages.h"
#include "foundation/Method.h"
#include "text/TextorElement.h"

#include <QColor>
#include <QList>

#include <memory>

namespace Keyquill {

class TSchemeImages;
class TLogRoot;

// The small picture at the start of a log line: the kind of the message.
class TElement_Sign : public TVisualElement
{
  KQ_ELEMENT(TElement_Sign, TVisualElement)
public:
  // Visual option of signs
  static constexpr uint16_t voSign = 4096;
  // The log pictures are this size.
  static constexpr int PictureSize = 9;

  int32_t Kind = 0;

  explicit TElement_Sign(const TElementContext& AContext);

  // The picture of AKind in the log strip; -1 for kinds without one (information, unknown).
  static int PictureOfKind(int32_t AKind);

  void LoadFromFiler(TSchemeFiler* AFiler, TKnot* AKnot) override;
  void SaveToFiler(TSchemeFiler* AFiler, TKnot* AKnot) override;
  void Paint(TCustomSheetCanvas* ACanvas, int AFlags) override;
};

// The log pictures: hint, warning (also missing and invalid values), error.
TSchemeImages& LogImages();

using TLogRootEvent = TMethod<void(TLogRoot* ASender)>;
using TLogShowElementsEvent = TMethod<void(TLogRoot* ASender, const QList<int32_t>& AIDs)>;
using TLogOpenEvent = TMethod<void(TLogRoot* ASender, const QString& AFileName)>;

class TLogRoot : public TTextorElement
{
  KQ_ELEMENT(TLogRoot, TTextorElement)
public:
  // Visited links are maroon.
  static QColor VisitedColor() { return QColor(128, 0, 0); }

  // The list the document reports into; its three events are the log's own.
  std::unique_ptr<TElementMessages> Messages;
  // The log text was cleared or a line was added.
  TLogRootEvent OnMessagesChanged;
  // Show these elements of the document.
  TLogShowElementsEvent OnShowElements;
  TLogOpenEvent OnOpen;
  // The element left its sheet while a link click was handled.
  bool LinkDestroyed = false;

  explicit TLogRoot(const TElementContext& AContext);
  ~TLogRoot() override;

  // What a click on the link at APos does; answers whether there was a link.
  bool LinkClick(const TTextPosition& APos);

  void GetAcceptedClasses(TElementClassList& AList) override;
  TTextAttributes* ElementTextAttributes() override;
  TTextAttributes* DeriveAttributes(TKnot* AKnot) override;
  void GetMargins(QMargins& ARect) override;
  // The program writes the log's text: it is never value-checked, which would cost the whole text
  // again for every line added.
  void Check() override;
  void FocusChanged() override;
  void DetachFromSheet() override;
  void UpdateLayout(bool AAttached, bool AStyleChanged, bool AWidthChanged, bool AHeightChanged) override;

private:
  void MessagesBeforeAdd(TElementMessages* ASender, TElementMessage* AMessage, bool& AAccept);
  void MessagesAdd(TElementMessages* ASender, TElementMessage* AMessage);
  void MessagesClear(TElementMessages* ASender);
  void LinkNotify(TItfObject* ASender, int ANotify, intptr_t AParam1, intptr_t AParam2);
  // The face and size of the system's message font.
  TTextAttributesRef FLogFont;
  int FClickDepth = 0;
};

} // namespace Keyquill
