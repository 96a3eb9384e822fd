/*
 * Turns messages into lines of text, and clicks on their links into calls of the log's event
 * handlers. The constructor ties the three events of Messages to this class: MessagesBeforeAdd
 * filters by the log settings, MessagesAdd builds the knots of one line and loads them at the end
 * of the text, and MessagesClear empties it. A link is a string whose first letter tells the kind
 * of target; DeriveAttributes writes that letter and LinkClick reads it back to choose the
 * handler. Clicks arrive through LinkNotify, which FocusChanged subscribes.
 */
#include "LogRoot.h"

#include "DocumentRoot.h"
#include "ElementSettings.h"
#include "document/Scheme.h"
#include "document/SchemeImages.h"
#include "document/Sheet.h"
#include "document/Sounds.h"
#include "markup/Knot.h"
#include "render/SheetCanvas.h"
#include "text/Paragraph.h"
#include "text/Portion.h"
#include "text/RichAttributes.h"
#include "text/TextorInteractive.h"

#include <QGuiApplication>

namespace Keyquill {

// --- the sign

KQ_DEFINE_ELEMENT(TElement_Sign, TVisualElement)

TElement_Sign::TElement_Sign(const TElementContext& AContext) : inherited(AContext)
{
  VisualOptions |= voSign;
  Width = PictureSize;
  Height = PictureSize;
}

// The results are cells of the log strip, so they must follow the order of its pictures. Missing
// and invalid values share cell 1 with warnings.
int TElement_Sign::PictureOfKind(int32_t AKind)
{
  switch (AKind) {
  case TElementMessage::mkHint:
    return 0;
  case TElementMessage::mkError:
    return 2;
  case TElementMessage::mkWarning:
  case TElementMessage::mkMissingValue:
  case TElementMessage::mkInvalidValue:
    return 1;
  default:
    return -1;
  }
}

void TElement_Sign::LoadFromFiler(TSchemeFiler* AFiler, TKnot* AKnot)
{
  inherited::LoadFromFiler(AFiler, AKnot);
  Kind = AKnot->ReadInteger(QStringLiteral("Kind"), 0);
}

void TElement_Sign::SaveToFiler(TSchemeFiler* AFiler, TKnot* AKnot)
{
  inherited::SaveToFiler(AFiler, AKnot);
  // Zero is left out because LoadFromFiler reads a missing "Kind" as 0, so the value survives a
  // save and a load.
  if (Kind != 0) AKnot->WriteInteger(QStringLiteral("Kind"), Kind);
}

void TElement_Sign::Paint(TCustomSheetCanvas* ACanvas, int AFlags)
{
  inherited::Paint(ACanvas, AFlags);
  const int picture = PictureOfKind(Kind);
  // A kind without a picture gives -1 and must not reach Draw as an index.
  if (picture >= 0) LogImages().Draw(ACanvas->Painter(), 0, 0, picture);
}

TSchemeImages& LogImages()
{
  // Read when the first sign is painted, not at start: most runs never show one.
  static TSchemeImages images(TElement_Sign::PictureSize, TElement_Sign::PictureSize);
  // The static initializer makes AddResource run once, on the first call; later calls return the
  // same filled list.
  static const bool loaded = images.AddResource(QStringLiteral("diLogImages")) >= 0;
  (void)loaded;
  return images;
}

// --- the log root

KQ_DEFINE_ELEMENT(TLogRoot, TTextorElement)

TLogRoot::TLogRoot(const TElementContext& AContext)
    : inherited(AContext), Messages(std::make_unique<TElementMessages>())
{
  TextOptions |= toElements | toNoMarks | toNoMaxWidth | toParentMinWidth | toParentMinHeight;
  ValueOptions = voAnyText & ~voTabs;
  Messages->OnClear = TElementMessagesClearEvent::Of<&TLogRoot::MessagesClear>(this);
  Messages->OnAdd = TElementMessagesAddEvent::Of<&TLogRoot::MessagesAdd>(this);
  Messages->OnBeforeAdd = TElementMessagesBeforeAddEvent::Of<&TLogRoot::MessagesBeforeAdd>(this);

  const QFont font = QGuiApplication::font();
  auto attributes = TAttributes::Create<TRichTextAttributes>();
  attributes->SetFontName(font.family());
  // Qt answers -1 for the point size of a font that was set in pixels; the size is then left as
  // the attributes have it.
  if (font.pointSize() > 0) attributes->SetSize(font.pointSize());
  FLogFont.Reset(static_cast<TTextAttributes*>(attributes->GetShared()));
}

TLogRoot::~TLogRoot()
{
  // The handlers are unhooked first, so that nothing the list does while it is being destroyed can
  // call back into this half-destroyed object.
  Messages->OnClear = {};
  Messages->OnAdd = {};
  Messages->OnBeforeAdd = {};
  Messages.reset();
}

void TLogRoot::GetAcceptedClasses(TElementClassList& AList)
{
  // MessagesAdd puts a sign knot into the text, so the sign class has to be among the accepted
  // ones.
  AList.append(TElement_Sign::StaticClass());
  inherited::GetAcceptedClasses(AList);
}

TTextAttributes* TLogRoot::ElementTextAttributes()
{
  return FLogFont.Get();
}

TTextAttributes* TLogRoot::DeriveAttributes(TKnot* AKnot)
{
  struct TLinkParam
  {
    const char* Name;
    char16_t Prefix;
  };
  static const TLinkParam params[] = {{"FileName", u'F'}, {"Elements", u'E'}, {"Settings", u'S'}};
  // The first parameter present wins, in table order. A knot with "Elements" set to "12,15" gets
  // the link "E12,15", which LinkClick later splits into the ids 12 and 15.
  for (const TLinkParam& p : params) {
    const QString name = QString::fromLatin1(p.Name);
    if (AKnot->HasParam(name)) return LinkAttributes(p.Prefix + AKnot->ReadString(name));
  }
  return inherited::DeriveAttributes(AKnot);
}

void TLogRoot::GetMargins(QMargins& ARect)
{
  // The log lies on the sheet itself, without a field frame.
  if (Sheet && Sheet->Canvas)
    ARect = Sheet->Canvas->Theme().GetElements(steSheet).MarginsScaled;
  else
    inherited::GetMargins(ARect);
}

void TLogRoot::Check()
{
  // Calls the grandparent's version on purpose, passing over the check of TTextorElement.
  TVisualElement::Check();
}

void TLogRoot::MessagesBeforeAdd(TElementMessages*, TElementMessage* AMessage, bool& AAccept)
{
  const TLogSettings* settings = ElementGroups().Log;
  // Without a settings group AAccept keeps the value it came in with, as it does below for errors
  // and other kinds that have no switch.
  if (!settings) return;
  switch (AMessage->Kind) {
  case TElementMessage::mkInformation:
    AAccept = settings->WriteInformation->Value;
    break;
  case TElementMessage::mkHint:
    AAccept = settings->WriteHints->Value;
    break;
  case TElementMessage::mkWarning:
    AAccept = settings->WriteWarnings->Value;
    break;
  default:
    break;
  }
}

void TLogRoot::MessagesAdd(TElementMessages*, TElementMessage* AMessage)
{
  if (Sheet) PlayInterfaceSound(Sounds::LogMessage);

  auto content = TTextorContent::Create();
  // The break goes before the new line rather than after it, so the text neither starts nor ends
  // with an empty row.
  if (!Textor->IsEmpty()) content->AddKnot(TTextorContent::BreakName());
  const QString chars = TTextorContent::CharsName();
  const QString value = TTextorContent::ValueName();
  // Information has no picture, so its line starts directly with the text, without a sign or the
  // space after it.
  if (AMessage->Kind != TElementMessage::mkInformation) {
    content->AddKnot(TElement_Sign::ClassKnotName(TElement_Sign::StaticClass()))
        ->WriteInteger(QStringLiteral("Kind"), AMessage->Kind);
    content->AddKnot(chars)->WriteString(value, QStringLiteral(" "));
  }
  for (const TElementMessagePart& part : AMessage->Parts) {
    TKnot* knot = content->AddKnot(chars);
    knot->WriteString(value, part.Text);
    // This parameter is what makes DeriveAttributes give the part a link; other parts stay plain
    // text.
    if (part.Kind == TElementMessagePart::mpReference)
      knot->WriteString(QStringLiteral("Elements"), part.Data);
  }

  TSheetUpdate update(Sheet);
  // Unfocused, the selection is kept by index and the text before the end does not change, so it
  // stays right by itself; asking for it would index every line again for each new one.
  const bool focused = IsFocused();
  TTextIndexRange selection;
  bool caretAtEnd = false;
  if (focused) {
    // Taken before the new line is loaded. A bare caret at the very end is remembered separately,
    // because it should follow the text to its new end, while any other selection stays on the
    // same characters.
    const TTextRange range = Selection();
    caretAtEnd = range.IsEmpty() && range.EndPos == Textor->EndPosition();
    selection = Textor->RangeToIndex(range);
  }
  {
    TSchemeLoader loader(Scheme, nullptr, content.get(), 0, TSchemeFiler::fmFile);
    LoadContent(&loader, content.get(), Textor->EndPosition());
    loader.Finish();
  }
  if (focused) {
    TTextRange kept;
    if (caretAtEnd)
      SetSelection({Textor->EndPosition(), Textor->EndPosition()});
    else if (Textor->IndexToRange(selection, kept))
      SetSelection(kept);
  }
  // The sheet update above is still open while this handler runs; in MessagesClear it has already
  // ended.
  if (OnMessagesChanged) OnMessagesChanged(this);
}

void TLogRoot::MessagesClear(TElementMessages*)
{
  {
    TSheetUpdate update(Sheet);
    TSchemeUpdate schemeUpdate(Scheme);
    Textor->Clear();
    // The old selection refers to text that is gone, so the caret is put at the start of the empty
    // text.
    SetSelection({Textor->StartPosition(), Textor->StartPosition()});
  }
  if (OnMessagesChanged) OnMessagesChanged(this);
}

bool TLogRoot::LinkClick(const TTextPosition& APos)
{
  TPortion* portion = APos.Portion;
  TTextAttributes* attributes = portion ? portion->Attributes() : nullptr;
  // An empty link is turned away here, which is also what allows link[0] to be read below.
  if (!attributes || attributes->LinkKind() == TTextAttributes::lkNone || attributes->Link().isEmpty())
    return false;
  // The attributes stay alive while the handlers run, whatever they do to the text.
  const TTextAttributesRef held(attributes);
  const QString link = attributes->Link();
  // A handler may take the log off its sheet. DetachFromSheet records that here, but only while
  // FClickDepth is above zero, and the code after the handlers then leaves the text alone.
  LinkDestroyed = false;
  ++FClickDepth;
  struct TDepth
  {
    int& Depth;
    // Lowers the depth on every way out of the method, including the early returns.
    ~TDepth() { --Depth; }
  } depth{FClickDepth};

  const QString rest = link.mid(1);
  switch (link[0].unicode()) {
  case u'E': {
    QList<int32_t> ids;
    for (const QString& item : rest.split(u',')) {
      bool ok = false;
      const int id = item.toInt(&ok);
      // Items that are not numbers are dropped: "E12,x,15" gives 12 and 15. A bare "E" gives an
      // empty list, and the handler is still called with it.
      if (ok) ids.append(id);
    }
    if (OnShowElements) OnShowElements(this, ids);
    break;
  }
  case u'F':
    if (OnOpen) OnOpen(this, rest);
    break;
  default:
    // No handler for settings links (or anything else).
    MessageBeep();
    break;
  }
  if (LinkDestroyed || IsDestroying()) return true;

  // Visited: the run of the link turns maroon, the caret and selection stay where they were.
  auto* rich = dynamic_cast<TRichTextAttributes*>(attributes);
  // A link that is already maroon needs no second change of the text.
  if (!rich || rich->Color() == VisitedColor()) return true;
  TParagraph* paragraph = portion->Paragraph();
  if (!paragraph) return true;
  TPortion* first = portion;
  TPortion* last = portion;
  // Neighbours are compared by pointer, so the run takes in the adjacent portions that hold this
  // same attributes object and stops at the first that does not.
  while (first->Prev() && first->Prev()->Attributes() == attributes)
    first = first->Prev();
  while (last->Next() && last->Next()->Attributes() == attributes)
    last = last->Next();
  // Attributes are shared between portions, so the colour is set on a copy; changing the object in
  // place would recolour every text that uses it.
  auto copy = TAttributes::Create<TRichTextAttributes>();
  copy->Assign(*rich);
  copy->SetColor(VisitedColor());
  // A position names a portion, and applying attributes may rebuild the portions. The selection is
  // therefore kept as an index and turned back into a range afterwards.
  const TTextIndexRange selection = Textor->RangeToIndex(Selection());
  // The range ends at offset 0 of the portion after the run, so the last portion of the link is
  // covered whole.
  Textor->ApplyAttributes({{paragraph, first, 0}, {paragraph, last->Next(), 0}}, false,
                          static_cast<TTextAttributes*>(copy->GetShared()));
  TTextRange kept;
  if (Textor->IndexToRange(selection, kept)) SetSelection(kept);
  Invalidate();
  return true;
}

void TLogRoot::UpdateLayout(bool AAttached, bool AStyleChanged, bool AWidthChanged, bool AHeightChanged)
{
  inherited::UpdateLayout(AAttached, AStyleChanged, AWidthChanged, AHeightChanged);
  RefitRootText(this, AAttached, AStyleChanged, AWidthChanged, AHeightChanged);
}

void TLogRoot::FocusChanged()
{
  const bool had = bool(Interactive);
  inherited::FocusChanged();
  // Subscribes only when Interactive has just come into being. Adding the handler at each focus
  // change would make one click run LinkClick several times.
  if (!had && Interactive) Interactive->AddNotifyEvent(TItfNotifyEvent::Of<&TLogRoot::LinkNotify>(this));
}

void TLogRoot::LinkNotify(TItfObject*, int ANotify, intptr_t AParam1, intptr_t)
{
  // For tnLinkClick the first parameter carries a pointer to the clicked text position.
  if (ANotify != TTextorInteractive::tnLinkClick || !AParam1) return;
  LinkClick(*reinterpret_cast<const TTextPosition*>(AParam1));
}

void TLogRoot::DetachFromSheet()
{
  if (FClickDepth > 0) LinkDestroyed = true;
  inherited::DetachFromSheet();
}

} // namespace Keyquill
