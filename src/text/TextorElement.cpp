/*
 * Implements a sheet element whose value is rich text with other elements embedded in it. The
 * element holds the options, the selection and the knots nobody read; its Textor holds paragraphs,
 * portions and rows and calls back through TSchemeTextor when content or layout changes. Typing,
 * pasting, dropping, palette insertions and drop-down choices go through ReplaceContent, which
 * posts a TTextorEditOperation that can be undone, redone and joined with the one before. Loading
 * and SetTextDirect make no operation. Interactive lives only while the element has the focus, and
 * FSelection keeps its selection as indexes, which outlive both the layer and the portions.
 */
#include "TextorElement.h"
#include "TextorInteractive.h"

#include "RichAttributes.h"
#include "Rows.h"
#include "document/ClassesGroups.h"
#include "document/ClipboardContent.h"
#include "document/DropDownList.h"
#include "document/Palette.h"
#include "document/Scheme.h"
#include "document/Sheet.h"
#include "document/SheetSettings.h"
#include "document/Sounds.h"
#include "foundation/Localization.h"
#include "foundation/StringIds.h"
#include "markup/Knot.h"
#include "markup/KnotViews.h"
#include "render/SheetCanvas.h"
#include "render/SheetTheme.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QPainter>

#include <QLocale>

#include <climits>
#include <optional>

namespace Keyquill {

KQ_DEFINE_CLASS(TSchemeTextor, TTextor)
KQ_DEFINE_ELEMENT(TTextorElement, TCustomDropDownElement)
KQ_DEFINE_CLASS(TTextorEditOperation, TElementOperation)

namespace {

// The element flags every text element has: checked; focusable by click, pastable, select-all,
// reporting its structure.
constexpr uint8_t TextElementOptions = TElement::eoChecked;
constexpr uint16_t TextElementVisualOptions = TVisualElement::voClickFocus | TVisualElement::voFocusable |
                                              TVisualElement::voPastable | TVisualElement::voSelectAll |
                                              TVisualElement::voStructureTracked;

// Option bits taken from the parent text element on attaching.
constexpr uint32_t InheritedOptionsOfInherit = 4120679;
constexpr uint32_t InheritedOptionsOfOptions = 57380;

bool IsElementPortion(const TPortion* APortion)
{
  return APortion && APortion->InheritsFrom(TElementPortion::StaticClass());
}

bool IsLatinLetter(QChar AChar)
{
  const char16_t c = AChar.unicode();
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A number as the checks read it: a full stop as the decimal separator, no thousands separator.
bool IsFloatText(const QString& AText)
{
  // The C locale accepts a comma as a thousands separator, so 1,000 would convert; the extra test
  // turns it down.
  bool ok = false;
  QLocale::c().toDouble(AText, &ok);
  return ok && !AText.contains(u',');
}

// Takes only what fits an int: 2147483647 passes, while 2147483648 and 1.5 do not.
bool IsIntegerText(const QString& AText)
{
  bool ok = false;
  QLocale::c().toInt(AText, &ok);
  return ok && !AText.contains(u',');
}

// The text options that change how rows wrap.
constexpr uint32_t RewrapTextOptions = 503250433;

} // namespace

// --- TSchemeTextor

TSchemeTextor::TSchemeTextor(TTextorElement* AElement) : TTextor(true), Element(AElement) {}

void TSchemeTextor::Changed()
{
  // Element is null once the owner is being destroyed, and tsNoChangeNotify is set while
  // SetValueOptions renormalizes the text. Neither case is reported as a change of content.
  if (Element && !(Element->TextState & TTextorElement::tsNoChangeNotify)) Element->ContentChanged();
}

void TSchemeTextor::Layout(bool AContentChanged)
{
  // The sheet update spans both steps, so the bounds that AfterLayout sets fall into the same
  // update as the new rows.
  TSheetUpdate update(Element ? Element->Sheet : nullptr);
  inherited::Layout(AContentChanged);
  if (Element) Element->AfterLayout();
}

TTextAttributes* TSchemeTextor::DefaultTextAttributes() const
{
  // Without a sheet there is no theme to take fonts from, so the general default serves until the
  // element is attached.
  if (Element && Element->Sheet) return Element->ElementTextAttributes();
  return DefaultRichTextAttributes();
}

int TSchemeTextor::LayoutWidth() const
{
  return Element ? Element->LayoutWidthLimit() : 0;
}

bool TSchemeTextor::MultiLine() const
{
  return Element && (Element->ValueOptions & TTextorElement::voLineBreaks);
}

bool TSchemeTextor::TabStops() const
{
  return Element && (Element->ValueOptions & TTextorElement::voTabs);
}

// With toIdentifierWords two neighbours belong together when both are letters, digits or
// underscores, or when neither is. So total_1 is one word, while a==b falls into a, == and b.
bool TSchemeTextor::SameWord(int APrevChar, int ANextChar) const
{
  if (!Element || !(Element->TextOptions & TTextorElement::toIdentifierWords))
    return inherited::SameWord(APrevChar, ANextChar);
  // -1 stands for an embedded element, which is not joined to the text on either side.
  if (APrevChar == -1 || ANextChar == -1) return false;
  auto word = [](int AChar) {
    const QChar c{char16_t(AChar)};
    return c.isLetterOrNumber() || AChar == '_';
  };
  return word(APrevChar) == word(ANextChar);
}

void TSchemeTextor::LayoutParagraph(TParagraph* AParagraph, int AWidth, const QMargins& AMargins,
                                    const QPoint& AOffset)
{
  // Only a paragraph about to wrap: detection changes attributes, which wraps it again.
  if (Element && !AParagraph->RowsValid) Element->PrepareParagraph(AParagraph);
  inherited::LayoutParagraph(AParagraph, AWidth, AMargins, AOffset);
}

QPoint TSchemeTextor::ContentOffset() const
{
  if (!Element) return {};
  const QMargins padding = Element->Padding();
  return {padding.left(), padding.top()};
}

// --- TTextorElement: life

TTextorElement::TTextorElement(const TElementContext& AContext)
    : inherited(AContext), Textor(std::make_unique<TSchemeTextor>(this))
{
  IncludeOptions(TextElementOptions);
  IncludeVisualOptions(TextElementVisualOptions);
}

TTextorElement::~TTextorElement()
{
  // The portions own the embedded elements: they go with the text, while this element is whole
  // enough to see them leave.
  Interactive.reset();
  if (Textor) {
    // Clears the back pointer before the text goes: the overrides in TSchemeTextor test Element,
    // so calls made while the portions are destroyed do not reach an element that is half gone.
    Textor->Element = nullptr;
    Textor.reset();
  }
}

void TTextorElement::SetValueOptions(uint32_t AValue)
{
  if (AValue == ValueOptions) return;
  const uint32_t old = ValueOptions;
  ValueOptions = AValue;
  // These two options are the ones TabStops and MultiLine report to the text, so only they call
  // for renormalizing. The flag keeps Changed quiet meanwhile, and the guard clears it even if
  // Renormalize throws.
  if ((old ^ AValue) & (voTabs | voLineBreaks)) {
    TextState |= tsNoChangeNotify;
    struct TRestore
    {
      uint8_t& State;
      ~TRestore() { State &= ~tsNoChangeNotify; }
    } restore{TextState};
    Textor->Renormalize();
  }
  // ValueCheck takes its rules from ValueOptions, so the messages are brought up to date even when
  // the text stayed the same.
  RunCheck();
}

void TTextorElement::SetTextOptions(uint32_t AValue)
{
  if (AValue == TextOptions) return;
  if ((AValue ^ TextOptions) & (toFixedFont | toArtFont | toCommentFont | toInherit))
    FTextAttributes.Reset(nullptr);
  // Computed before TextOptions is overwritten, because the old value is needed to see which bits
  // differ.
  const bool rewrap = (AValue ^ TextOptions) & RewrapTextOptions;
  TextOptions = AValue;
  Invalidate();
  // Fonts, widths and heights: the rows are wrapped again.
  if (rewrap && FLayoutUnlocked) Textor->InvalidateAllLayout();
}

// --- delegation

TTextorElement* TTextorElement::ParentTextElement()
{
  for (TElement* e = ParentElement(); e; e = e->ParentElement())
    if (auto* t = dynamic_cast<TTextorElement*>(e)) return t;
  return nullptr;
}

// Follows toInherit upwards to the element that answers for this one: the first text element on
// the way without the flag, or the topmost one if no further text element stands above it.
TTextorElement* TTextorElement::DelegateElement()
{
  TTextorElement* e = this;
  // Bounded by the depth of the tree; a cycle cannot exist in it.
  while (e->TextOptions & toInherit) {
    TTextorElement* parent = e->ParentTextElement();
    if (!parent) break;
    e = parent;
  }
  return e;
}

TTextAttributes* TTextorElement::ElementTextAttributes()
{
  // The parent's attributes are passed on without being cached here, so FTextAttributes holds only
  // what this element built itself.
  if (TextOptions & toInherit)
    if (TTextorElement* parent = ParentTextElement()) return parent->ElementTextAttributes();
  if (!Sheet || !Sheet->Canvas) return DefaultRichTextAttributes();
  if (!FTextAttributes) {
    // When several font options are set, art wins over fixed and fixed over comment; with none of
    // them the value font is used.
    const TSheetThemeFont font = (TextOptions & toArtFont)       ? stfArt
                                 : (TextOptions & toFixedFont)   ? stfFixed
                                 : (TextOptions & toCommentFont) ? stfComment
                                                                 : stfValue;
    const TSheetThemeFontData& data = Sheet->Canvas->Theme().GetFonts(font);
    auto a = TAttributes::Create<TRichTextAttributes>();
    // An empty name or a size of zero in the theme leaves the value the new attributes started
    // with.
    if (!data.Name.isEmpty()) a->SetFontName(data.Name);
    if (data.Size > 0) a->SetSize(data.Size);
    a->SetStyle((data.Bold ? TRichTextAttributes::fsBold : 0) |
                (data.Italic ? TRichTextAttributes::fsItalic : 0) |
                (data.Underline ? TRichTextAttributes::fsUnderline : 0));
    a->SetColor(QColor::fromRgb(data.Color));
    // Kept until the font options or the style change or the element leaves its sheet. Each of
    // those places resets the pointer, and anything else that comes to influence the font must do
    // the same.
    FTextAttributes.Reset(static_cast<TTextAttributes*>(a->GetShared()));
  }
  return FTextAttributes.Get();
}

// Asks up the toInherit chain and gives null at its end; LoadContent hands the answer on as the
// attributes of what it inserts.
TTextAttributes* TTextorElement::DeriveAttributes(TKnot* AKnot)
{
  if (TextOptions & toInherit)
    if (TTextorElement* parent = ParentTextElement()) return parent->DeriveAttributes(AKnot);
  return nullptr;
}

// Replaces the bits in the mask by the parent's, cleared ones included, and leaves the rest. With
// own bits 0110, mask 0011 and parent bits 1001 the result is 0100 | 0001 = 0101. ValueOptions are
// taken over whole. Without a parent text element the masked bits are cleared and any text is
// allowed.
void TTextorElement::InheritOptions()
{
  if (!(TextOptions & (toInherit | toInheritOptions))) return;
  const uint32_t mask = (TextOptions & toInherit) ? InheritedOptionsOfInherit : InheritedOptionsOfOptions;
  TTextorElement* parent = ParentTextElement();
  if (parent) {
    SetTextOptions((TextOptions & ~mask) | (parent->TextOptions & mask));
    SetValueOptions(parent->ValueOptions);
  } else {
    SetTextOptions(TextOptions & ~mask);
    SetValueOptions(voAnyText);
  }
}

void TTextorElement::AncestorChanged()
{
  inherited::AncestorChanged();
  // Options are the class's, never stored, so every attachment may take the parent's.
  if (!IsDestroying() && Parent) InheritOptions();
}

// --- plain text

void TTextorElement::SetText(const QString& AText)
{
  // Works on the selection, as typing does, and so has no effect unless the element has the focus.
  // SetTextDirect is the way to set the whole text.
  ReplaceText(rtSelection, {}, false, AText);
}

// Sets the whole text without an operation. Equal text is left alone to spare the work and the
// change notice; with embedded elements present that shortcut is off, because equal text would not
// prove that they are gone.
void TTextorElement::SetTextDirect(const QString& AText)
{
  if (!HasEmbeddedElements() && GetText() == AText) return;
  Textor->SetText(AText);
}

// A sub-element counts only when a portion holds it; other subs are not part of the text.
bool TTextorElement::HasEmbeddedElements() const
{
  for (TElement* sub = FirstSubElement(); sub; sub = sub->NextElement())
    if (auto* v = dynamic_cast<TVisualElement*>(sub); v && v->Portion()) return true;
  return false;
}

// Stops at ALimit, so a result equal to the limit means "at least that many". Hidden and
// snapshot-only elements are passed over.
int TTextorElement::CountVisibleElements(int ALimit) const
{
  int n = 0;
  for (TElement* sub = FirstSubElement(); sub && n < ALimit; sub = sub->NextElement()) {
    auto* v = dynamic_cast<TVisualElement*>(sub);
    if (!v || !v->Portion() || !v->IsVisible() || (v->Options & eoSnapshotOnly)) continue;
    ++n;
  }
  return n;
}

bool TTextorElement::DiffersFromDefault()
{
  if (HasEmbeddedElements()) return false;
  if (!DefaultValue.isEmpty()) return GetText() != DefaultValue;
  return !Textor->IsEmpty();
}

// A null portion in the walk stands for a paragraph break and becomes CR LF. Embedded elements
// write their own text, so a text element nested in this one comes out in its place.
QString TTextorElement::CopyText(const TTextRange& ARange)
{
  QString s;
  Textor->ForEachInRange(ARange, false, [&](TParagraph*, TTextPosition& APos, bool&, int ACount) {
    TPortion* p = APos.Portion;
    if (!p) {
      s += QStringLiteral("\r\n");
    } else if (auto* e = dynamic_cast<TElementPortion*>(p)) {
      if (e->Element()) e->Element()->WriteText(s);
    } else {
      // The string is grown first and CopyChars fills the new part in place: with 10 characters
      // there and 4 to come, at is 10 and the copy fills 10 to 13.
      const qsizetype at = s.size();
      s.resize(at + ACount);
      p->CopyChars(APos.Offset, ACount, s.data() + at);
    }
  });
  return s;
}

void TTextorElement::WriteText(QString& ABuilder)
{
  ABuilder += CopyText(Textor->WholeRange());
}

QString TTextorElement::ValueName()
{
  return TTextorContent::ValueName();
}

// --- content knots

namespace {

// Tab stops viewed from a text of tabs, a piece at a time.
QStringView TabsPiece(int ACount)
{
  // Static, because the views taken from it must stay valid after the call. Longer runs are cut
  // into pieces by the caller: 600 tabs give 256, 256 and 88.
  static const QString Tabs(256, QChar(9));
  return QStringView(Tabs).left(std::min(ACount, int(Tabs.size())));
}

} // namespace

// Turns the range into "Chars", "Br" and element knots under AKnot, in text order. There are two
// forms of output: real knots with copied strings, or views that refer to the characters where
// they lie. Both must describe the same content, so a change to one branch needs its counterpart
// in the other.
void TTextorElement::SaveContent(TSchemeFiler* AFiler, TKnot* AKnot, const TTextRange& ARange)
{
  AKnot->OwnOptions |= TKnot::koIndexed;
  // LoadContent makes the same test, so a text that allows no characters neither sends breaks to
  // the clipboard nor takes them from it as breaks.
  const bool dropBreaks = (AFiler->Options & TSchemeFiler::foClipboardText) && !AllowsText();
  const bool clipboard = AFiler->Mode == TSchemeFiler::fmClipboard;
  // A tree written at once views the characters of the text portions in place of copies.
  TKnotViews* views = nullptr;
  if (AFiler->WrittenAtOnce) {
    // The views hang under AKnot from here on and are not deleted here, except at the end when
    // nothing was added to them.
    views = new TKnotViews;
    views->MoveTo(AKnot, nullptr);
  }
  // Characters are gathered until something else comes, so that a run of text and tab stops
  // becomes one knot without rewriting its value at every piece.
  QString chars;
  QString data;
  bool open = false;
  // Closes the run being gathered, if one is open. It has to be called before a break or an
  // element is added, or the text in front of it would land behind it.
  auto flush = [&] {
    if (!open) return;
    open = false;
    if (views) {
      if (!data.isEmpty()) {
        views->AddParam(TTextorContent::DataName());
        // The attribute data sits in a local string that changes with the next run, so the views
        // get a piece of their own rather than a reference.
        views->AddOwnPiece(data);
      }
      return;
    }
    TKnot* k = AKnot->AddKnot(TTextorContent::CharsName());
    k->WriteString(TTextorContent::ValueName(), chars);
    if (!data.isEmpty()) k->WriteString(TTextorContent::DataName(), data);
    chars.clear();
  };
  const TClass* textPortion = TTextPortion::StaticClass();
  const TClass* tabStopsPortion = TTabStopsPortion::StaticClass();
  Textor->ForEachInRange(ARange, false, [&](TParagraph*, TTextPosition& APos, bool&, int ACount) {
    TPortion* p = APos.Portion;
    if (!p) {
      if (dropBreaks) return;
      flush();
      if (views)
        views->AddItem(TTextorContent::BreakName(), TKnot::koSameLine);
      else
        AKnot->AddKnot(TTextorContent::BreakName())->OwnOptions |= TKnot::koSameLine;
      return;
    }
    if (IsElementPortion(p)) {
      TVisualElement* e = static_cast<TElementPortion*>(p)->Element();
      // An element that is not saved does not end the run: "ab" and "cd" on either side of it,
      // with equal attribute data, become one knot with "abcd".
      if (!e || !ShouldSaveSub(AFiler, e)) return;
      if (clipboard && (e->Options & eoSnapshotOnly)) return;
      flush();
      if (views) {
        SaveSubToKnot(e, AFiler, views);
        views->NoteNewSubs();
      } else
        SaveSubToKnot(e, AFiler, AKnot);
      return;
    }
    const QString& pieceData = p->EffectiveAttributes()->Data();
    // The data is compared by content, so portions with separate but equal attributes share a
    // knot, and the first difference starts a new one.
    if (open && pieceData != data) flush();
    if (!open) {
      data = pieceData;
      open = true;
      if (views) {
        views->AddItem(TTextorContent::CharsName());
        views->AddParam(TTextorContent::ValueName());
      }
    }
    if (views) {
      if (p->ClassType() == textPortion) {
        // The view points into the portion's own characters, so the text must not change before
        // the tree has been written.
        views->AddPiece(static_cast<TTextPortion*>(p)->Chars().mid(APos.Offset, ACount));
      } else if (p->ClassType() == tabStopsPortion) {
        for (int left = ACount; left > 0;) {
          const QStringView tabs = TabsPiece(left);
          views->AddPiece(tabs);
          left -= int(tabs.size());
        }
      } else {
        // Other kinds of portion have no string to point into. Their characters are copied out,
        // and the copy is cut to the count CopyChars gives back.
        QString copy(ACount, Qt::Uninitialized);
        copy.truncate(p->CopyChars(APos.Offset, ACount, copy.data()));
        views->AddOwnPiece(std::move(copy));
      }
      return;
    }
    const qsizetype at = chars.size();
    chars.resize(at + ACount);
    p->CopyChars(APos.Offset, ACount, chars.data() + at);
  });
  flush();
  // A range that gave no item leaves no empty node behind under AKnot.
  if (views && views->Items().empty()) delete views;
}

// Starts with the portion at APos itself, so an element right at the position is the answer; later
// paragraphs are searched from their first portion. Null means that no element follows.
TVisualElement* TTextorElement::ElementAfter(const TTextPosition& APos) const
{
  for (TParagraph* par = APos.Paragraph; par; par = par->Next()) {
    TPortion* p = par == APos.Paragraph ? APos.Portion : par->FirstPortion();
    for (; p; p = p->Next())
      if (IsElementPortion(p)) return static_cast<TElementPortion*>(p)->Element();
  }
  return nullptr;
}

// For callers that need the range only on success. The other overload fills AInserted as it goes,
// so that after an exception its caller still knows what to take out again.
TTextRange TTextorElement::LoadContent(TSchemeFiler* AFiler, TKnot* AKnot, const TTextPosition& APos)
{
  TTextRange inserted;
  LoadContent(AFiler, AKnot, APos, inserted);
  return inserted;
}

void TTextorElement::LoadContent(TSchemeFiler* AFiler, TKnot* AKnot, const TTextPosition& APos,
                                 TTextRange& AInserted, bool ASkipRead)
{
  TSchemeUpdate schemeUpdate(Scheme);
  TTextorUpdate textorUpdate(*Textor);
  TTextPosition at = Textor->CheckPosition(APos);
  AInserted = {at, at};
  bool any = false;
  // Widens AInserted by a new piece and moves the insertion point behind it. Empty pieces are
  // passed over, so StartPos is that of the first piece that put something in.
  auto note = [&](const TTextRange& ARange) {
    if (ARange.IsEmpty()) return;
    if (!any) AInserted.StartPos = ARange.StartPos;
    any = true;
    AInserted.EndPos = ARange.EndPos;
    at = ARange.EndPos;
  };
  const bool elements = TextOptions & toElements;
  // The counterpart of dropBreaks in SaveContent. A "Br" knot then gets no special treatment and
  // goes down the branches for other knots.
  const bool breakIsKnot = (AFiler->Options & TSchemeFiler::foClipboardText) && !AllowsText();
  const QString charsName = TTextorContent::CharsName();
  const QString breakName = TTextorContent::BreakName();
  // Loading the element's own knot from a file (see LoadFromFiler).
  const bool keepUnread = ASkipRead && AFiler->Mode == TSchemeFiler::fmFile;
  // Inserted elements all go in front of the one that followed the insertion point.
  bool beforeKnown = false;
  TVisualElement* before = nullptr;
  std::unique_ptr<TElementClassList> classes;
  // A whole content loaded into the empty text is appended without an edit's bookkeeping.
  std::optional<TTextAppender> appender;
  // ASkipRead is set by LoadFromFiler, which clears the text just before. An edit has to follow
  // the inserted range piece by piece, which the appender does not report.
  if (ASkipRead && Textor->IsEmpty()) appender.emplace(*Textor);
  // Each sub is noted read whole as it is done with, while it is at hand, so that the loader's
  // walk for what nobody read passes over the whole content when nothing is left.
  bool subsWhole = keepUnread;
  if (subsWhole) AKnot->NoteSubsReadWhole(true);
  for (auto* k = static_cast<TKnot*>(AKnot->FirstSub); k; k = static_cast<TKnot*>(k->Next)) {
    // Knots that the inherited loading has already taken are not content and must not be inserted
    // a second time.
    if (ASkipRead && k->IsRead()) {
      if (subsWhole) subsWhole = k->NoteReadWhole();
      continue;
    }
    const QString& name = k->Name();
    if (name == breakName && !breakIsKnot) {
      k->SetRead(true);
      // NoteReadWhole stands in front of && so that it still runs for this knot after an earlier
      // one has made subsWhole false.
      subsWhole = k->NoteReadWhole() && subsWhole;
      if (appender)
        appender->Break(nullptr);
      else
        note(Textor->InsertText(at, u"\r\n", nullptr));
    } else if (name == charsName) {
      k->SetRead(true);
      QString value;
      if (TKnotParam* param = k->FindParam(TTextorContent::ValueName()))
        value = AFiler->TakeValues ? param->TakeText() : param->AsText();
      subsWhole = k->NoteReadWhole() && subsWhole;
      if (appender)
        appender->Text(value, DeriveAttributes(k));
      else
        note(Textor->InsertText(at, value, DeriveAttributes(k)));
    } else if (elements) {
      if (!beforeKnown) {
        // Looked up once, at the first element: the insertion point moves on with each piece, but
        // the element that follows it stays the same.
        before = ElementAfter(at);
        beforeKnown = true;
      }
      k->SetRead(true);
      TElement* sub = CreateSubFromKnot(AFiler, k, before, classes);
      // By the class chain: cheaper than a dynamic cast, once per element of a file.
      auto* visual = sub && sub->InheritsFrom(TVisualElement::StaticClass())
                         ? static_cast<TVisualElement*>(sub)
                         : nullptr;
      // Only a visual element can stand in a portion. Anything else is deleted (sub may also be
      // null, which delete accepts), and the content no longer counts as read whole.
      if (!visual) {
        delete sub;
        subsWhole = false;
        continue;
      }
      // Until the portion has taken the element it belongs to this method, so a failed insertion
      // deletes it before the exception goes on.
      try {
        if (appender)
          appender->Element(visual, DeriveAttributes(k));
        else
          note(Textor->InsertElement(at, visual, DeriveAttributes(k)));
      } catch (...) {
        delete sub;
        throw;
      }
      // The following element may hang under another visual parent; it cannot be named as the
      // sibling to stand in front of then.
      visual->SetVisualParent(this, before && before->VisualParent == this ? before : nullptr);
      subsWhole = k->NoteReadWhole() && subsWhole;
    } else if (keepUnread) {
      subsWhole = false;
      // What nobody read is kept as it came, so that saving the document loses nothing; taken
      // here, while the knot is at hand, rather than by a second walk over the whole content.
      auto copy = std::make_unique<TKnot>();
      copy->Assign(k);
      FUnreadKnots.push_back(std::move(copy));
    }
    // Otherwise the knot stays unread, and the loader reports it.
  }
  // Takes back the note made in front of the loop once a single sub was not read whole, so that
  // the loader walks the subs after all.
  if (keepUnread && !subsWhole) AKnot->NoteSubsReadWhole(false);
  // The text was empty when the appender started, so what came in is the whole text.
  if (appender && !Textor->IsEmpty()) AInserted = Textor->WholeRange();
}

void TTextorElement::LoadFromFiler(TSchemeFiler* AFiler, TKnot* AKnot)
{
  inherited::LoadFromFiler(AFiler, AKnot);
  // Must come before LoadContent, which adds to this list; otherwise a second load would keep the
  // knots of the first as well.
  FUnreadKnots.clear();
  {
    TSchemeUpdate schemeUpdate(Scheme);
    TTextorUpdate textorUpdate(*Textor);
    if (TextOptions & toElements) {
      // A list, so that messages about its knots name their places.
      AKnot->OwnOptions |= TKnot::koIndexed;
      // LoadContent uses its appender only on an empty text, so old content has to go first.
      Textor->Clear();
      TTextRange inserted;
      LoadContent(AFiler, AKnot, Textor->StartPosition(), inserted, true);
    } else {
      LoadSimple(AKnot);
    }
  }
  // What nobody read is kept as it came, so that saving the document loses nothing (the content
  // loading above keeps its own).
  if (AFiler->Mode == TSchemeFiler::fmFile && !(TextOptions & toElements))
    for (auto* k = static_cast<TKnot*>(AKnot->FirstSub); k; k = static_cast<TKnot*>(k->Next))
      if (!k->IsRead()) {
        auto copy = std::make_unique<TKnot>();
        copy->Assign(k);
        FUnreadKnots.push_back(std::move(copy));
      }
  // Runs after the update scopes above have closed, so that it works on the finished text.
  Evaluate();
}

void TTextorElement::LoadSimple(TKnot* AKnot)
{
  // A knot without a value gives the default text.
  SetTextDirect(AKnot->ReadString(ValueName(), DefaultValue));
}

void TTextorElement::SaveToFiler(TSchemeFiler* AFiler, TKnot* AKnot)
{
  inherited::SaveToFiler(AFiler, AKnot);
  if (HasValue()) {
    if (TextOptions & toElements)
      SaveContent(AFiler, AKnot, Textor->WholeRange());
    else
      AKnot->WriteString(ValueName(), GetText());
  }
  // The mirror of loading: unread knots are kept only from files and go back only into files, so
  // snapshots and clipboard content do without them.
  if (AFiler->Mode == TSchemeFiler::fmFile)
    for (const auto& k : FUnreadKnots)
      AKnot->AddKnot(QString())->Assign(k.get());
}

// --- element model

bool TTextorElement::HasValue()
{
  return !Textor->IsEmpty();
}

void TTextorElement::GetAcceptedClasses(TElementClassList& AList)
{
  inherited::GetAcceptedClasses(AList);
  if (!(TextOptions & toElements)) return;
  if (TElementClassList* group = ClassesGroups().GetGroups(TClassesGroups::cgInline)) AList += *group;
}

bool TTextorElement::SubMessage(TElement* ASub, int AMsg, intptr_t AParam1, intptr_t AParam2)
{
  // An embedded element that goes by itself first leaves the text, so no portion keeps it.
  if (AMsg == emDestroying && !IsDestroying() && ASub->ParentElement() == this)
    if (auto* visual = dynamic_cast<TVisualElement*>(ASub))
      if (TElementPortion* portion = visual->Portion()) {
        // The portion owns its element and would delete it a second time, so the tie is cut first.
        // While this element is itself being destroyed, its destructor takes the whole text down
        // instead.
        portion->ReleaseElement();
        delete portion;
      }
  return inherited::SubMessage(ASub, AMsg, AParam1, AParam2);
}

void TTextorElement::Check()
{
  inherited::Check();
  ValueCheck();
}

// The first block goes through the text and adds each kind of message at most once, however many
// characters offend. After it come the rules for the first and last characters, for numbers and
// for the count of embedded elements, each asking for its own option bits.
void TTextorElement::ValueCheck()
{
  TElementMessages* messages = nullptr;
  auto add = [&](const QString& AText) {
    // The message list is asked for only when there is something to put in it.
    if (!messages) messages = &EnsureMessages();
    messages->AddWithReference(TElementMessage::mkInvalidValue, AText, QString::number(ID));
  };
  const uint32_t vo = ValueOptions;
  if (vo != voAnyText) {
    // No kind of character is allowed here, so a single text portion is enough for the message and
    // both loops stop at the first. Embedded elements do not count as text.
    if (!(vo & voTextAllowed)) {
      bool anyText = false;
      for (TParagraph* par = Textor->FirstParagraph(); par && !anyText; par = par->Next())
        for (TPortion* p = par->FirstPortion(); p; p = p->Next())
          if (p->ClassType() == TTextPortion::StaticClass()) {
            anyText = true;
            break;
          }
      if (anyText) add(LoadStr(sid::TextNotAllowed));
    } else {
      bool tab = false, lineFeed = false, space = false, digit = false, underscore = false, letter = false,
           latin = false, special = false;
      QChar fileChar, pathChar;
      static const QString FileChars = QStringLiteral("\"*/:<>?\\|");
      static const QString PathChars = QStringLiteral("\"*<>?|");
      // With every kind of text allowed and no letter or file name rule, only tabs and line breaks
      // can give a message.
      constexpr uint32_t charRules = voTextAllowed | voLatin | voFileName | voPath;
      const bool breaksOnly = (vo & charRules) == voTextAllowed;
      for (TParagraph* par = Textor->FirstParagraph(); par; par = par->Next())
        for (TPortion* p = par->FirstPortion(); p; p = p->Next()) {
          if (p->ClassType() != TTextPortion::StaticClass()) continue;
          if (breaksOnly) {
            for (QChar c : static_cast<TTextPortion*>(p)->Chars()) {
              const char16_t u = c.unicode();
              tab = tab || u == 9;
              lineFeed = lineFeed || u == 13 || u == 10;
            }
            continue;
          }
          for (QChar c : static_cast<TTextPortion*>(p)->Chars()) {
            const char16_t u = c.unicode();
            if (u == 9)
              tab = true;
            else if (u == 13 || u == 10)
              lineFeed = true;
            else if (u == 32)
              space = space || !(vo & voSpaces);
            else if (u >= '0' && u <= '9')
              digit = digit || !(vo & voDigits);
            else if (u == '_')
              underscore = underscore || !(vo & voUnderscore);
            else if (c.isLetter()) {
              // The flags mean "found and not allowed". A letter can raise both this one and
              // latin; below, only the broader message about letters is given then.
              letter = letter || !(vo & voLetters);
              latin = latin || ((vo & voLatin) && !IsLatinLetter(c));
            } else
              special = special || !(vo & voSpecials);
            // Asked for each character in addition to its kind. Only the first offender is kept,
            // to be named in the message.
            if ((vo & voFileName) && fileChar.isNull() && FileChars.contains(c)) fileChar = c;
            if ((vo & voPath) && pathChar.isNull() && PathChars.contains(c)) pathChar = c;
          }
        }
      if (letter)
        add(LoadStr(sid::TextLetters));
      else if (latin)
        add(LoadStr(sid::TextLatin));
      if (digit) add(LoadStr(sid::TextDigits));
      if (underscore) add(LoadStr(sid::TextUnderscores));
      if (space) add(LoadStr(sid::TextSpaces));
      if (tab) add(LoadStr(sid::TextTabs));
      if (lineFeed) add(LoadStr(sid::TextLineFeeds));
      if (special) add(LoadStr(sid::TextSpecials));
      if (!fileChar.isNull()) add(FormatStr(sid::TextFileName, {PrepareMessageValue(QString(fileChar))}));
      if (!pathChar.isNull()) add(FormatStr(sid::TextPath, {PrepareMessageValue(QString(pathChar))}));
    }
  }
  // FirstParagraph is used without a test, so the text has to keep a paragraph even when it is
  // empty. The first portion may be null or an embedded element; firstText gives null for both,
  // and the rules about first characters are skipped.
  TPortion* first = Textor->FirstParagraph()->FirstPortion();
  auto firstText = [](TPortion* AP) -> const TTextPortion* {
    return AP && AP->ClassType() == TTextPortion::StaticClass() ? static_cast<TTextPortion*>(AP) : nullptr;
  };
  if (vo & voStartLetter)
    if (const TTextPortion* t = firstText(first)) {
      const QChar c = t->Chars().front();
      if (!c.isLetter() && c != u'_') add(LoadStr(sid::TextStartLetter));
    }
  // Asked only where spaces are allowed at all, as the message about spaces above covers the other
  // case. A text with both a leading and a trailing space gets just the first of the two messages
  // when both rules are on.
  if ((vo & voSpaces) && (vo & (voNoLeadingSpace | voNoTrailingSpace))) {
    const TTextPortion* head = firstText(first);
    const TTextPortion* tail = firstText(Textor->LastParagraph()->LastPortion());
    if ((vo & voNoLeadingSpace) && head && head->Chars().front() == u' ')
      add(LoadStr(sid::TextLeadingSpace));
    else if ((vo & voNoTrailingSpace) && tail && tail->Chars().back() == u' ')
      add(LoadStr(sid::TextTrailingSpace));
  }
  // The rule for floats wins when both number options are set. With voPercent one trailing percent
  // sign is taken off first, so 12.5% is read as 12.5, while 12%% still fails.
  if (vo & (voFloat | voInteger)) {
    QString text = GetText();
    if ((vo & voPercent) && text.endsWith(u'%')) text.chop(1);
    if (vo & voFloat) {
      if (!IsFloatText(text)) add(FormatStr(sid::TextFloat, {PrepareMessageValue(text)}));
    } else if (!IsIntegerText(text)) {
      add(FormatStr(sid::TextInteger, {PrepareMessageValue(text)}));
    }
  }
  if (vo & (voElementRequired | voSingleElement)) {
    // Counting up to 2 is enough to tell none, one and too many apart.
    const int n = CountVisibleElements(2);
    if ((vo & voElementRequired) && n == 0) add(LoadStr(sid::TextElementRequired));
    if ((vo & voSingleElement) && n > 1) add(LoadStr(sid::TextSingleElement));
  }
}

// --- changes

void TTextorElement::ContentChanged()
{
  if (IsDestroying()) return;
  // A deferred change is only marked while the element has the focus. CommitChange reports it
  // later: on Enter, on a choice from the list, or when the focus state is refreshed. Without the
  // focus it is reported at once.
  if ((TextOptions & toDeferChange) && IsFocused()) {
    SetVisualStateBit(vsChangePending, true);
    // The sheet asks for the commit before the focus moves and before commands act.
    SetFocusRefresh(true);
    return;
  }
  ReportChange();
}

void TTextorElement::ReportChange()
{
  ValueChanged();
  // CommitChange comes here without asking IsDestroying, so the test is made here as well as in
  // ContentChanged.
  if (VisualParent && !IsDestroying()) VisualParent->SubContentChanged(this);
}

void TTextorElement::CommitChange()
{
  if (!ChangePending()) return;
  // Cleared before the report, so that another commit during ReportChange finds nothing pending
  // and neither plays the sound nor reports twice.
  SetVisualStateBit(vsChangePending, false);
  SetFocusRefresh(false);
  PlayInterfaceSound(Sounds::Value);
  ReportChange();
}

void TTextorElement::RefreshFocusState()
{
  inherited::RefreshFocusState();
  CommitChange();
}

void TTextorElement::KeyDown(int& AKey, Qt::KeyboardModifiers AShift)
{
  // Commits before the inherited handler acts on the key, so that whatever Enter sets off there
  // finds the new value. Where line breaks are allowed, Enter belongs to the text and does not
  // commit.
  if (IsEnterKey(AKey) && !(ValueOptions & voLineBreaks) && ChangePending()) CommitChange();
  inherited::KeyDown(AKey, AShift);
  // A key of zero has been used up by the inherited handler, and the text must not act on it
  // again.
  if (AKey && Interactive) Interactive->KeyDown(AKey, AShift);
}

// Replaces the whole text as one operation, which works without the focus too. The commit follows
// at once, so a deferred change does not wait until the focus leaves.
bool TTextorElement::ChooseDropDownValue(const QString& AValue)
{
  if (IsReadOnly()) return false;
  if (!ReplaceText(rtWhole, {}, true, AValue)) return false;
  CommitChange();
  return true;
}

bool TTextorElement::DropDownItemChosen(TDropDownItem* AItem)
{
  return AItem && ChooseDropDownValue(AItem->Value);
}

TDropDownItem* TTextorElement::FindDropDownItem(TDropDownItem* AItems)
{
  // Rows of the list are plain text, so a text with embedded elements is matched with none of
  // them.
  if (!AItems || HasEmbeddedElements()) return nullptr;
  return FindPreselectedItem(AItems, GetText(), !DropDownExactCase());
}

// --- selection

TTextRange TTextorElement::Selection() const
{
  // FSelection holds paragraph and character indexes, because positions point at portions that
  // edits replace. If the indexes no longer fit the text, the caret falls to its end.
  TTextRange r;
  if (Textor->IndexToRange(FSelection, r)) return r;
  return {Textor->EndPosition(), Textor->EndPosition()};
}

void TTextorElement::SetSelection(const TTextRange& ARange)
{
  // Stored first and then passed to the layer if there is one; without the focus, FocusChanged
  // hands the stored selection over when it makes the layer.
  FSelection = Textor->RangeToIndex(ARange);
  if (Interactive) Interactive->Select(ARange, false);
}

// For use inside an update, when the rows are not laid out yet: the layer gets only indexes, and
// AfterLayout has it apply them. SetSelection, in contrast, needs positions that are valid now.
void TTextorElement::SetPendingSelection(const TTextIndexRange& ARange)
{
  FSelection = ARange;
  if (Interactive) Interactive->SetPending(ARange);
}

bool TTextorElement::HasSelection()
{
  return !Selection().IsEmpty();
}

void TTextorElement::SelectAll()
{
  SetSelection(Textor->WholeRange());
}

// Writes start paragraph, start character, end paragraph and end character: a caret at character 5
// of paragraph 0 gives 0,5,0,5. RestoreCaretState reads the same form.
QString TTextorElement::CaretState() const
{
  const TTextIndexRange r = Textor->RangeToIndex(Selection());
  return QStringLiteral("%1,%2,%3,%4")
      .arg(r.StartPos.ParagraphIndex)
      .arg(r.StartPos.CharIndex)
      .arg(r.EndPos.ParagraphIndex)
      .arg(r.EndPos.CharIndex);
}

void TTextorElement::RestoreCaretState(const QString& AState)
{
  const QStringList parts = AState.split(u',');
  // A part that is absent or not a number counts as 0. Indexes that do not fit the text are
  // refused by IndexToRange below, and the old selection stays.
  auto number = [&](int AIndex) {
    bool ok = false;
    const int n = AIndex < parts.size() ? parts[AIndex].trimmed().toInt(&ok) : 0;
    return ok ? n : 0;
  };
  const TTextIndexRange r{{number(0), number(1)}, {number(2), number(3)}};
  TTextRange range;
  if (Textor->IndexToRange(r, range)) FSelection = r;
}

void TTextorElement::GetFocusData(QString& AText)
{
  AText = CaretState();
}

void TTextorElement::Focus(bool AHorizontal, bool AForward, std::optional<QPoint> APoint,
                           TVisualElement* AFrom, const QString& AFocusData)
{
  inherited::Focus(AHorizontal, AForward, APoint, AFrom, AFocusData);
  // Entering forwards puts the caret at the start, entering backwards at the end, unless one of
  // the cases below knows better.
  TTextPosition caret = AForward ? Textor->StartPosition() : Textor->EndPosition();
  if (AFrom && AFrom->Portion() && AFrom->Portion()->Textor() == Textor.get()) {
    // Next to the embedded element the focus comes from.
    const TTextPosition at{AFrom->Portion()->Paragraph(), AFrom->Portion(), 0};
    // Leaving an embedded element forwards puts the caret one position on, behind it; going
    // backwards the caret stands in front of it, at offset 0 of its portion.
    caret = AForward ? Textor->NextPosition(at) : at;
  } else if (!APoint && !AFocusData.isEmpty()) {
    // Returns without SetSelection, which would overwrite the restored caret with the start or end
    // of the text.
    RestoreCaretState(AFocusData);
    return;
  }
  SetSelection({caret, caret});
}

// --- links

TTextAttributes* TTextorElement::LinkAttributes(const QString& AWord)
{
  TTextAttributes* base = ElementTextAttributes();
  // Works on a copy of the same class, since the base attributes serve the rest of the text and
  // must not turn blue with it. Attributes that are not rich text still get the link, only without
  // the colour and the underline.
  std::unique_ptr<TAttributes> copy = TAttributes::CreateOf(base->ClassType());
  copy->Assign(*base);
  auto* link = static_cast<TTextAttributes*>(copy.get());
  if (auto* rich = dynamic_cast<TRichTextAttributes*>(link)) {
    // Links are blue and underlined.
    rich->SetColor(QColor(0, 0, 255));
    rich->SetStyle(rich->Style() | TRichTextAttributes::fsUnderline);
  }
  link->SetLinkKind(TTextAttributes::lkLink);
  link->SetLink(AWord);
  return static_cast<TTextAttributes*>(link->GetShared());
}

namespace {

// APos moved on by AUnits within its paragraph, across portion boundaries.
TTextPosition Advance(TTextPosition APos, qsizetype AUnits)
{
  // A boundary belongs to the portion behind it. From offset 1 in a portion of 3 characters, 4
  // units use up the 2 left there and end at offset 2 of the next portion. Reaching the end of the
  // paragraph gives a null portion.
  while (APos.Portion && AUnits > 0) {
    const qsizetype left = APos.Portion->Length() - APos.Offset;
    if (AUnits < left) return {APos.Paragraph, APos.Portion, APos.Offset + int(AUnits)};
    AUnits -= left;
    APos = {APos.Paragraph, APos.Portion->Next(), 0};
  }
  return APos;
}

// Quotes and angle brackets end a word too, so a link written between them is found without them.
bool IsWordBreak(QChar AChar)
{
  const char16_t c = AChar.unicode();
  return c == 9 || c == 32 || c == '"' || c == '<' || c == '>';
}

} // namespace

// Marks the link words of a paragraph that is about to be wrapped. Each run between embedded
// elements is read as one string, its attributes are reset, and the words that pass IsLinkWord get
// link attributes. LayoutParagraph calls it only for paragraphs without valid rows, so paragraphs
// that stay as they are cost nothing.
void TTextorElement::PrepareParagraph(TParagraph* AParagraph)
{
  if (!(TextOptions & toLinks) || !Sheet || !AParagraph || AParagraph->IsEmpty()) return;
  TTextorUpdate update(*Textor);
  TTextPosition pos = AParagraph->StartPosition();
  while (pos.Portion) {
    TTextRange run = Textor->RunRange(pos, true, false);
    if (run.IsEmpty()) break;
    const QString text = Textor->RangeText(run);
    // The reset takes the link look from words that are no longer links. Applying attributes can
    // replace portions, so the returned range has to be used from here on; the string read above
    // stays right, as no characters change.
    run = Textor->ApplyAttributes(run, false, nullptr);
    // Each link is found from the end of the one before, so a long run costs one walk.
    TTextPosition at = run.StartPos;
    qsizetype atIndex = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
      while (i < n && IsWordBreak(text[i]))
        ++i;
      const qsizetype start = i;
      while (i < n && !IsWordBreak(text[i]))
        ++i;
      if (i == start || !IsLinkWord(QStringView(text).mid(start, i - start))) continue;
      // Distances count from the end of the last link, at atIndex. In a run of 18 characters with
      // one link from 4 to 14, the start lies 4 on, the end 10 further, and the step after the
      // loop covers the remaining 18 - 14 = 4.
      const TTextPosition wordStart = Advance(at, start - atIndex);
      const TTextPosition wordEnd = Advance(wordStart, i - start);
      const QString word = text.mid(start, i - start);
      const TTextRange applied = Textor->ApplyAttributes({wordStart, wordEnd}, false, LinkAttributes(word));
      at = applied.EndPos;
      atIndex = i;
    }
    run.EndPos = Advance(at, n - atIndex);
    // A null portion means that the paragraph ended with the run, so there is nothing more to look
    // at.
    if (!run.EndPos.Portion) break;
    // Past the element that ends the run.
    pos = {run.EndPos.Paragraph, run.EndPos.Portion->Next(), 0};
  }
}

// --- layout

void TTextorElement::UpdateLayout(bool AAttached, bool AStyleChanged, bool AWidthChanged, bool AHeightChanged)
{
  // The cached attributes come from the theme, so they go before anything is measured in the new
  // style.
  if (AStyleChanged) FTextAttributes.Reset(nullptr);
  inherited::UpdateLayout(AAttached, AStyleChanged, AWidthChanged, AHeightChanged);
  // Rows wrap at the width the parent offers, so a new width (or style) wraps them again.
  if ((AStyleChanged || (AWidthChanged && !(TextOptions & toNoMaxWidth))) && FLayoutUnlocked)
    Textor->InvalidateAllLayout();
  // Rows are laid out only while the element is on a sheet. FLayoutUnlocked sees to it that the
  // lock is opened once for each attachment and closed once in DetachFromSheet; the two calls must
  // stay paired.
  if (AAttached && Sheet && !FLayoutUnlocked) {
    FLayoutUnlocked = true;
    Textor->UnlockLayout();
  }
}

void TTextorElement::DetachFromSheet()
{
  // Layout is locked before the inherited call takes the element off its sheet, so no rows are
  // made in between.
  if (FLayoutUnlocked) {
    FLayoutUnlocked = false;
    Textor->LockLayout();
  }
  FTextAttributes.Reset(nullptr);
  inherited::DetachFromSheet();
}

void TTextorElement::AfterLayout()
{
  // Comes first, because the caret and selection it sets are what RepaintChanges compares with
  // those shown before.
  if (Interactive && !IsDestroying()) Interactive->ApplyPending();
  if (IsDestroying() || Textor->LayoutLock() > 0) return;
  if (!Sheet || !IsVisible()) {
    // Nothing of it is shown; attaching or showing it repaints it whole.
    Textor->TakeDamage();
    return;
  }
  TextState |= tsAfterLayout;
  struct TRestore
  {
    uint8_t& State;
    ~TRestore() { State &= ~tsAfterLayout; }
  } restore{TextState};
  const QMargins padding = Padding();
  const TRow* first = Textor->FirstRow();
  const TRow* last = Textor->LastRow();
  const int textHeight = Textor->ContentHeight();
  int rows = Textor->ContentWidth();
  // An empty text would be hardly wider than its padding and hard to see. If it is required or has
  // toMinWidth, it gets two thirds of its height: a content height of 18 gives a width of 12.
  if (((TextOptions & toMinWidth) || (Options & eoRequired)) && Textor->IsEmpty())
    rows = qMax(rows, textHeight * 2 / 3);
  const int width = qMax(rows + padding.left() + padding.right(), MinWidth());
  const int height = qMax(textHeight + padding.top() + padding.bottom(), MinHeight());
  // Measured up from the bottom edge: the padding below the text plus the descent of the last row.
  const int baseline = padding.bottom() + (last ? last->Descent : 0);
  // The height of the first row with the padding above and below. A change is sent before
  // SetBounds, so that a receiver knows it by the time the new bounds arrive.
  const int head = (first ? first->Height() : 0) + padding.top() + padding.bottom();
  if (head != HeadHeight) {
    HeadHeight = head;
    Send(emHeadHeightChanged);
  }
  // New bounds repaint the old and the new area; otherwise only what changed is repainted.
  if (width != Width || height != Height || baseline != Baseline)
    SetBounds(Left, Top, width, height, baseline);
  RepaintChanges();
}

QRect TTextorElement::ShownCaret() const
{
  if (!Interactive || !Interactive->CaretRow || !IsFocused()) return {};
  return Interactive->CaretRect().translated(Textor->ContentOffset());
}

// Given as indexes, so that it can be compared with the selection of an earlier repaint after the
// portions have been replaced.
TTextIndexRange TTextorElement::ShownSelection() const
{
  if (!Interactive || !IsFocused() || !Interactive->HasSelection()) return {};
  return Textor->RangeToIndex(Interactive->Selection());
}

// The area to repaint, in element coordinates, when one end of the selection moves between A and
// B; their order does not matter. Over several rows it has the full width, within a single row it
// begins near the leftmost position.
QRect TTextorElement::RowsBetween(const TTextIndexPosition& A, const TTextIndexPosition& B) const
{
  int top = INT_MAX, bottom = INT_MIN, left = INT_MAX;
  const TRow* only = nullptr;
  bool oneRow = true;
  for (const TTextIndexPosition& index : {A, B}) {
    TTextPosition pos;
    // Past the end of a text that got shorter: its pixels there are the edit's own damage.
    if (!Textor->IndexToPosition(index, pos)) {
      if (Textor->IndexToPosition({index.ParagraphIndex, 0}, pos))
        pos = pos.Paragraph->EndPosition();
      else
        pos = Textor->EndPosition();
    }
    // At a wrap point the position ends one row and starts the next: both count.
    for (bool next : {false, true}) {
      const TRow* row = Textor->RowOfPosition(pos, next);
      // Without a row there is nothing to measure, so the whole element is repainted.
      if (!row) return ClientRect();
      top = qMin(top, row->Top());
      bottom = qMax(bottom, row->Bottom);
      if (only && row != only) oneRow = false;
      only = row;
      left = qMin(left, Textor->CaretRect(row, pos, 1).left());
    }
  }
  const QPoint offset = Textor->ContentOffset();
  if (!oneRow) return QRect(0, top + offset.y(), Width, bottom - top);
  // Within one row from the first of them on: a run split at a selection end draws the glyphs
  // after it a little differently. Room for glyphs reaching out of their advance to the left.
  const int from = left - (bottom - top) / 2 - 2 + offset.x();
  return QRect(from, top + offset.y(), Width - from, bottom - top);
}

void TTextorElement::RepaintChanges()
{
  // Taken before the test, so that old damage does not pile up while the element has no sheet.
  const QRect damage = Textor->TakeDamage();
  if (!Sheet || IsDestroying()) return;
  if (!damage.isEmpty()) InvalidateRect(damage.translated(Textor->ContentOffset()));
  const QRect caret = ShownCaret();
  // Both places are repainted, the old one to wipe the caret off it. An empty rectangle stands for
  // a caret that is not shown.
  if (caret != FShownCaret) {
    InvalidateRect(FShownCaret);
    InvalidateRect(caret);
    FShownCaret = caret;
    // The sheet's caret place (for input methods) follows the one painted.
    Sheet->UpdateFocusFrame();
  }
  const TTextIndexRange selection = ShownSelection();
  if (selection != FShownSelection) {
    const TTextIndexRange old = FShownSelection;
    FShownSelection = selection;
    auto empty = [](const TTextIndexRange& R) { return R.StartPos == R.EndPos; };
    // The highlight changed only between the old and the new start, and the old and the new end.
    if (empty(old))
      InvalidateRect(RowsBetween(selection.StartPos, selection.EndPos));
    else if (empty(selection))
      InvalidateRect(RowsBetween(old.StartPos, old.EndPos));
    else {
      // Extending a selection from 2 to 5 so that it runs from 2 to 8 leaves the start alone and
      // repaints only between 5 and 8.
      if (old.StartPos != selection.StartPos) InvalidateRect(RowsBetween(old.StartPos, selection.StartPos));
      if (old.EndPos != selection.EndPos) InvalidateRect(RowsBetween(old.EndPos, selection.EndPos));
    }
  }
}

bool TTextorElement::Message(int AMsg, intptr_t AParam1, intptr_t AParam2)
{
  // AParam1 carries the address of a 32-bit integer that receives the height; if it is zero, the
  // message goes on to the inherited handler.
  if (AMsg == emHeadHeight && AParam1) {
    *reinterpret_cast<int32_t*>(AParam1) = HeadHeight;
    return true;
  }
  return inherited::Message(AMsg, AParam1, AParam2);
}

void TTextorElement::Paint(TCustomSheetCanvas* ACanvas, int AFlags)
{
  inherited::Paint(ACanvas, AFlags);
  if (TextOptions & toField)
    ACanvas->DrawThemeElement(steField, ClientRect());
  else if (TextOptions & toContainer)
    ACanvas->DrawThemeElement(steContainer, ClientRect());
  const QPoint offset = Textor->ContentOffset();
  // From here on drawing is in text coordinates. The guard takes the offset back on each way out,
  // the early return for the interactive layer included.
  ACanvas->Offset(offset.x(), offset.y());
  struct TBack
  {
    TCustomSheetCanvas* Canvas;
    QPoint By;
    ~TBack() { Canvas->Offset(-By.x(), -By.y()); }
  } back{ACanvas, offset};
  if (Interactive && IsFocused()) {
    int paint = 0;
    if (!(AFlags & pfNoSelection)) paint |= TTextorInteractive::pfSelection;
    if (AFlags & pfInactive) paint |= TTextorInteractive::pfSecondColor;
    Interactive->Paint(ACanvas, paint);
    return;
  }
  Textor->PaintParagraphBackgrounds(ACanvas);
  const int flags = (AFlags & pfInactive) ? TTextor::lfSecondColor : 0;
  const TTextRange selection = Selection();
  // Reached with the focus only when there is no interactive layer. The text is then drawn in
  // three parts, before, inside and after the selection, so that only the middle one gets the
  // selected look.
  if (IsFocused() && !(AFlags & pfNoSelection) && !selection.IsEmpty()) {
    Textor->Paint(ACanvas, flags, false, {Textor->StartPosition(), selection.StartPos});
    Textor->Paint(ACanvas, flags | TTextor::lfSelected, true, selection);
    Textor->Paint(ACanvas, flags, false, {selection.EndPos, Textor->EndPosition()});
  } else {
    Textor->Paint(ACanvas, flags, false, Textor->WholeRange());
  }
}

void TTextorElement::PaintSub(TCustomSheetCanvas* ACanvas, int AFlags, TVisualElement* ASub)
{
  // Embedded elements are painted with their rows.
  if (ASub->Portion() && ASub->Portion()->Textor() == Textor.get()) return;
  inherited::PaintSub(ACanvas, AFlags, ASub);
}

void TTextorElement::PaintFocus(QPainter* ADC)
{
  if (!ADC || !Sheet || !Sheet->Active) return;
  const QRect caret = ShownCaret();
  if (caret.isEmpty()) return;
  // Inverted, as a system caret shows on any background.
  const QPainter::CompositionMode mode = ADC->compositionMode();
  // White in difference mode gives 255 minus each colour channel, so a black pixel turns white and
  // a white one black. The old mode is put back because the painter belongs to the caller.
  ADC->setCompositionMode(QPainter::CompositionMode_Difference);
  ADC->fillRect(caret, Qt::white);
  ADC->setCompositionMode(mode);
}

void TTextorElement::GetFocusFrame(int& AStyle, QRect& ARect)
{
  inherited::GetFocusFrame(AStyle, ARect);
  if (!IsFocused()) return;
  if (Interactive && Interactive->CaretRow) {
    AStyle = ffCaret;
    ARect = Interactive->CaretRect().translated(Textor->ContentOffset());
    return;
  }
  // Used while the layer has no caret row: the caret is worked out from the stored selection. If
  // the text has no row for it either, the frame from the inherited call stays.
  const TTextPosition caret = Selection().EndPos;
  if (const TRow* row = Textor->RowOfPosition(caret, false)) {
    AStyle = ffCaret;
    ARect = Textor->CaretRect(row, caret, 1).translated(Textor->ContentOffset());
  }
}

int TTextorElement::LayoutWidthLimit()
{
  const int max = MaxWidth();
  // "No maximum" goes to the text as a width of 0, the same value TSchemeTextor::LayoutWidth gives
  // when it has no element.
  if (max == INT_MAX) return 0;
  const QMargins padding = Padding();
  return qMax(0, max - padding.left() - padding.right());
}

QMargins TTextorElement::Padding()
{
  QMargins m;
  // toField wins over toContainer, as it does in Paint, so the text is placed by the padding of
  // the frame that is really drawn.
  if (Sheet && Sheet->Canvas && (TextOptions & (toField | toContainer)))
    m = Sheet->Canvas->Theme().GetElements((TextOptions & toField) ? steField : steContainer).PaddingScaled;
  else
    GetFieldMargins(m);
  return m;
}

int TTextorElement::ThemeMinWidth()
{
  if (!Sheet || !Sheet->Canvas) return 10;
  if (TextOptions & toField) return Sheet->Canvas->Theme().MinWidth(steField);
  if (TextOptions & toContainer) return Sheet->Canvas->Theme().MinWidth(steContainer);
  return 10;
}

int TTextorElement::OfferedWidth()
{
  // Stays at INT_MAX without a visual parent; MaxWidth then gives INT_MAX as well, and
  // LayoutWidthLimit turns that into no limit.
  QSize size(INT_MAX, INT_MAX);
  if (VisualParent) VisualParent->GetAvailableSize(this, size);
  return size.width();
}

// The fixed widths are asked from the largest down, so with several set the largest counts, and a
// fixed width takes the place of the theme's minimum. toParentMinWidth fills the offered width but
// does not go below the theme's minimum.
int TTextorElement::MinWidth()
{
  const uint32_t to = TextOptions;
  if (to & toMinWidth480) return 480;
  if (to & toMinWidth240) return 240;
  if (to & toMinWidth30) return 30;
  const int theme = ThemeMinWidth();
  if (to & toParentMinWidth) return qMax(theme, OfferedWidth());
  return theme;
}

// toNoMaxWidth wins over the fixed limits, which are asked from the largest down. Without any of
// them the offered width counts, raised to the theme's minimum: 6 offered with a minimum of 10
// gives 10.
int TTextorElement::MaxWidth()
{
  const uint32_t to = TextOptions;
  if (to & toNoMaxWidth) return INT_MAX;
  if (to & toMaxWidth960) return 960;
  if (to & toMaxWidth720) return 720;
  if (to & toMaxWidth480) return 480;
  if (to & toMaxWidth240) return 240;
  return qMax(ThemeMinWidth(), OfferedWidth());
}

int TTextorElement::MinHeight()
{
  const uint32_t to = TextOptions;
  if (to & toParentMinHeight) {
    QSize size(INT_MAX, INT_MAX);
    if (VisualParent) VisualParent->GetAvailableSize(this, size);
    return qMax(0, size.height());
  }
  if (to & toMinHeight240) return 240;
  if (to & toMinHeight120) return 120;
  if (to & toMinHeight60) return 60;
  return 0;
}

// --- replacing content

bool TTextorElement::ReplaceContent(int ATarget, const TTextRange& ARange, bool ASound,
                                    std::unique_ptr<TKnot> AContent, bool ASelectInserted, uint8_t AMode,
                                    uint8_t AFlags)
{
  // Each target becomes a range here. The selection can be replaced only with the focus, the other
  // targets also without it. A target that is none of the three named cases means the end of the
  // text.
  TTextRange range;
  switch (ATarget) {
  case rtSelection:
    if (!IsFocused()) return false;
    range = Selection();
    break;
  case rtRange:
    range = Textor->CheckRange(ARange);
    break;
  case rtWhole:
    range = Textor->WholeRange();
    break;
  default:
    range = {Textor->EndPosition(), Textor->EndPosition()};
    break;
  }
  // Nothing to take out and nothing to put in: no operation is posted, and the caller hears that
  // nothing happened.
  if (range.IsEmpty() && !AContent) return false;
  auto* op = new TTextorEditOperation(this, true);
  // Turned into indexes, because the operation may run again after other edits have replaced the
  // portions these positions point at.
  op->DeletedRange = Textor->RangeToIndex(range);
  op->InsertAt = op->DeletedRange.StartPos;
  // Noted for MergeWith, which joins typed pieces only while the attributes at the typing place
  // stay equal.
  op->TypingAttributes.Reset(Textor->AttributesAt(range.StartPos));
  op->Inserted = std::move(AContent);
  op->InsertedMode = AMode;
  op->InsertedFlags = AFlags;
  op->SelectInserted = ASelectInserted;
  op->Sound = ASound;
  op->Typing = FTyping;
  // The operation is handed over here and must not be touched afterwards, as it may be joined to
  // the one before it.
  op->Post();
  return true;
}

// A null text makes no content and so only deletes the range; if that is empty too, the result is
// false.
bool TTextorElement::ReplaceText(int ATarget, const TTextRange& ARange, bool ASound, const QString& AText)
{
  return ReplaceContent(ATarget, ARange, ASound, TTextorContent::OfText(AText));
}

// --- clipboard

bool TTextorElement::CanCopy()
{
  return HasSelection();
}

bool TTextorElement::CanCopyText()
{
  return HasSelection();
}

void TTextorElement::Copy()
{
  CopySelection();
}

void TTextorElement::CopyText()
{
  CopySelectionAsText();
}

// Saves the selection as knots first. If those are just "Chars" and "Br", their text is all that
// goes to the clipboard. With an element among them the markup goes along, and the plain text is
// taken again with CopyText, because AsPlainText stopped at that element.
void TTextorElement::CopySelection()
{
  const TTextRange range = Selection();
  if (range.IsEmpty()) return;
  TKnot knot;
  std::unique_ptr<TSchemeSaver> saver = TClipboardContent::CreateSaver(&knot);
  SaveContent(saver.get(), &knot, range);
  QString plain;
  const bool isPlain = TTextorContent::AsPlainText(&knot, plain);
  const QString markup = isPlain ? QString() : TClipboardContent::TextOf(*saver, false, plain);
  // Other programs get the text; the elements travel in our own formats beside it.
  if (!isPlain) plain = CopyText(range);
  QGuiApplication::clipboard()->setMimeData(ContentMimeData(plain, markup).release());
}

void TTextorElement::CopySelectionAsText()
{
  const TTextRange range = Selection();
  if (range.IsEmpty()) return;
  QGuiApplication::clipboard()->setText(CopyText(range));
}

bool TTextorElement::Paste()
{
  return PasteFromClipboard();
}

bool TTextorElement::PasteFromClipboard()
{
  if (IsReadOnly()) return false;
  return PasteMimeData(QGuiApplication::clipboard()->mimeData());
}

bool TTextorElement::PasteMimeData(const QMimeData* AData)
{
  // The payload holds text, markup and HTML only, so the mime data goes along as well, for a
  // picture that may be in it.
  return PasteAt(TClipboardPayload::FromMimeData(AData), rtSelection, {}, AData);
}

bool TTextorElement::PasteContent(const TClipboardPayload& APayload)
{
  return PasteAt(APayload, rtSelection, {});
}

bool TTextorElement::DropContent(const TClipboardPayload& APayload, const TTextPosition& APos)
{
  // The drop point becomes an empty range: nothing is replaced, and the focus is not needed as it
  // would be for the selection.
  const TTextPosition pos = Textor->CheckPosition(APos);
  return PasteAt(APayload, rtRange, {pos, pos});
}

bool TTextorElement::PasteAt(const TClipboardPayload& APayload, int ATarget, const TTextRange& ARange,
                             const QMimeData* APicture)
{
  if (!PasteResolved(APayload, ATarget, ARange, APicture)) return false;
  // The list was opened for the text as it was before, so it closes, but only when something was
  // really pasted.
  if (Sheet && Sheet->DropDown) Sheet->CloseDropDown(false);
  return true;
}

bool TTextorElement::PasteResolved(const TClipboardPayload& APayload, int ATarget, const TTextRange& ARange,
                                   const QMimeData* APicture)
{
  if (IsReadOnly()) return false;
  TPastedContent pasted = ResolvePaste(APayload);
  if (pasted.Content) {
    // Only a text that takes elements gets the knots themselves. The clipboard mode and flag go to
    // the operation's loader, where they decide how LoadContent treats breaks.
    if (TextOptions & toElements)
      return ReplaceContent(ATarget, ARange, false, std::move(pasted.Content), false,
                            TSchemeFiler::fmClipboard, TSchemeFiler::foClipboardText);
    if (!AllowsAnyText()) return false;
    QString plain;
    // Content with elements in it cannot go into this text, so the plain text offered beside it is
    // used instead.
    if (!TTextorContent::AsPlainText(pasted.Content.get(), plain)) plain = pasted.Text;
    return ReplaceText(ATarget, ARange, false, plain);
  }
  // Without text a picture goes in, as its own element; a picture program's HTML beside it has no
  // text worth more.
  if (APicture && !APayload.HasText && PastePicture(APicture, ATarget, ARange)) return true;
  if (!pasted.HasText || !AllowsAnyText()) return false;
  return ReplaceText(ATarget, ARange, false, pasted.Text);
}

const TElementClass* TTextorElement::PictureClass()
{
  // A text that belongs to another asks it when it does not answer itself.
  for (TTextorElement* e = this; e; e = (e->TextOptions & toInherit) ? e->ParentTextElement() : nullptr) {
    const TElementClass* picture = nullptr;
    // The element asked writes the class through the address it gets; a positive answer without a
    // class does not count, and the search goes on.
    if (e->Message(emPictureClass, reinterpret_cast<intptr_t>(&picture), 0) && picture) return picture;
  }
  return nullptr;
}

bool TTextorElement::PastePicture(const QMimeData* AData, int ATarget, const TTextRange& ARange)
{
  if (!(TextOptions & toElements)) return false;
  const TElementClass* picture = PictureClass();
  if (!picture) return false;
  TElementClassList classes;
  AcceptedClasses(classes);
  // The class may come from a parent text element, which says nothing about what this one accepts,
  // so that is asked separately.
  if (!classes.contains(picture)) return false;
  TTextRange range = ARange;
  if (ATarget == rtSelection) {
    if (!IsFocused()) return false;
    // InsertElement takes a range and not a target, so the selection is looked up here; for
    // rtRange the caller's range is used as it is.
    range = Selection();
  }
  return InsertElement(picture, FindElementItem(picture), &range, AData) != nullptr;
}

// --- palette

bool TTextorElement::OwnLineElementBeside(const TTextPosition& APos, bool AAfter) const
{
  // For the character after, the place to look at is APos itself; for the one before, it is the
  // position CharBefore found. A unit of -1 marks an embedded element, and CheckPosition settles
  // the position on its portion, which is why the cast below needs no further test.
  int unit = 0;
  TTextPosition at;
  if (AAfter ? !Textor->CharAfter(APos, unit, at) : !Textor->CharBefore(APos, unit, at)) return false;
  if (unit != -1) return false;
  TTextPosition element = AAfter ? APos : at;
  element = Textor->CheckPosition(element);
  TVisualElement* e = static_cast<TElementPortion*>(element.Portion)->Element();
  const TPaletteItem* item = e ? FindElementItem(e->ClassType()) : nullptr;
  return item && (item->Flags & TPaletteItem::pfOwnLine);
}

namespace {

// The number of embedded elements in front of APos.
int ElementsBefore(const TTextor& ATextor, const TTextPosition& APos)
{
  // The count serves as the index for NthElement. Elements in front of the insertion point keep
  // their numbers through the edit, so with 2 of them in front, the new element is number 2,
  // counted from 0.
  int n = 0;
  for (TParagraph* p = ATextor.FirstParagraph(); p; p = p->Next()) {
    for (TPortion* q = p->FirstPortion(); q; q = q->Next()) {
      if (p == APos.Paragraph && q == APos.Portion) return n;
      n += IsElementPortion(q);
    }
    if (p == APos.Paragraph) break;
  }
  return n;
}

TVisualElement* NthElement(const TTextor& ATextor, int AIndex)
{
  int n = 0;
  for (TParagraph* p = ATextor.FirstParagraph(); p; p = p->Next())
    for (TPortion* q = p->FirstPortion(); q; q = q->Next())
      if (IsElementPortion(q) && n++ == AIndex) return static_cast<TElementPortion*>(q)->Element();
  return nullptr;
}

} // namespace

TVisualElement* TTextorElement::InsertElement(const TElementClass* AClass, TPaletteItem* AItem,
                                              const TTextRange* ARange, const QMimeData* AData)
{
  if (!AClass || IsReadOnly()) return nullptr;
  const TTextRange range =
      ARange ? Textor->CheckRange(*ARange) : TTextRange{Textor->EndPosition(), Textor->EndPosition()};
  TSchemeUpdate update(Scheme);
  auto content = TTextorContent::Create();
  bool breakAfter = false;
  {
    // The new element is made where it will stand, so that it sets its defaults knowing its place,
    // and goes again once its knot is written.
    std::unique_ptr<TElement> element(TElement::Create(AClass, Scheme, ElementAfter(range.StartPos), this));
    element->InitNew(0);
    if (AData) {
      auto* visual = dynamic_cast<TVisualElement*>(element.get());
      // Up to here the element serves only to write its knot. If it cannot use the data it is
      // deleted with its pointer, and the text has not been touched.
      if (!visual || !visual->TakeClipboardData(AData)) return nullptr;
    }
    const bool ownLine =
        (TextOptions & toElementLines) || (AItem && (AItem->Flags & TPaletteItem::pfOwnLine));
    bool breakBefore = false;
    if (ValueOptions & voLineBreaks) {
      // A break is needed where the new element wants a line of its own and does not have it yet,
      // or where the neighbour on that side wants one. An own-line element put inside "abc" gives
      // break, element, break; put in front of "abc" it gets only the break behind it.
      breakBefore = (ownLine && !(range.StartPos == range.StartPos.Paragraph->StartPosition())) ||
                    OwnLineElementBeside(range.StartPos, false);
      breakAfter = (ownLine && range.EndPos.Portion != nullptr) || OwnLineElementBeside(range.EndPos, true);
    }
    TSchemeSaver saver(TSchemeFiler::fmFile, 0, content.get());
    const QString breakName = TTextorContent::BreakName();
    if (breakBefore) content->AddKnot(breakName)->OwnOptions |= TKnot::koSameLine;
    // Written in file mode, the mode that is also passed to ReplaceContent below, so writer and
    // loader agree on the form.
    element->SaveToFiler(&saver, content->AddKnot(AClass->KnotName()));
    if (breakAfter) content->AddKnot(breakName)->OwnOptions |= TKnot::koSameLine;
  }
  // Counted before the edit, while the range still points into the text as it is.
  const int before = ElementsBefore(*Textor, range.StartPos);
  if (!ReplaceContent(rtRange, range, true, std::move(content), false, TSchemeFiler::fmFile)) return nullptr;
  if (breakAfter && IsFocused()) {
    // The caret waits in front of the break that follows the new element.
    const TTextPosition caret = Textor->PrevPosition(Selection().EndPos);
    SetSelection({caret, caret});
  }
  TVisualElement* inserted = NthElement(*Textor, before);
  // A new element takes the focus a moment later, as a new element (a drop-down one opens its list).
  const TSheetSettings* settings = SheetGroups().Sheet;
  if (inserted && Sheet && IsFocused() && settings && settings->FocusNew->Value)
    Sheet->DelayActivate(inserted);
  return inserted;
}

bool TTextorElement::ExecutePaletteItem(TVisualElement* ATarget, TPaletteItem* AItem, bool AParam)
{
  if (AItem && AItem->ElementClass && (TextOptions & toElements)) {
    TElementClassList classes;
    AcceptedClasses(classes);
    if (classes.contains(AItem->ElementClass)) {
      // The selection is the target only with the focus. Without it a null range is passed, and
      // the element goes to the end of the text.
      const TTextRange selection = Selection();
      return InsertElement(AItem->ElementClass, AItem, IsFocused() ? &selection : nullptr) != nullptr;
    }
  }
  return inherited::ExecutePaletteItem(ATarget, AItem, AParam);
}

// --- interactive layer

void TTextorElement::ConfigureInteractive()
{
  uint16_t options = TTextorInteractive::ioSelectBreaks | TTextorInteractive::ioLinkDoubleClick |
                     TTextorInteractive::ioLinkCtrlEnter;
  if (ValueOptions & 95) options |= TTextorInteractive::ioTextChars;
  if (TextOptions & toElements) options |= TTextorInteractive::ioElements;
  if (HasDropDown()) options |= TTextorInteractive::ioDropDown;
  if (ValueOptions & voLineBreaks) options |= TTextorInteractive::ioLineBreaks;
  Interactive->Options = options;
}

void TTextorElement::FocusChanged()
{
  inherited::FocusChanged();
  if (IsDestroying()) return;
  if (IsFocused() && !Interactive) {
    // Read from FSelection before the layer exists. The layer is set up and given this selection
    // before the notify event is added, so its first selection does not come back through
    // InteractiveNotify.
    const TTextRange selection = Selection();
    Interactive = std::make_unique<TSchemeTextorInteractive>(Textor.get());
    ConfigureInteractive();
    Interactive->EditableCallback = TEditableCallback::Of<&TTextorElement::EditableQuery>(this);
    Interactive->Select(selection, false);
    Interactive->AddNotifyEvent(TItfNotifyEvent::Of<&TTextorElement::InteractiveNotify>(this));
    RepaintChanges();
  } else if (!IsFocused() && Interactive) {
    // A composition in progress is shown beside the caret and goes with the layer.
    const bool composing = !Interactive->PreeditText().isEmpty();
    // The layer is told before it goes. Whether a composition was in progress has to be read
    // earlier still, while it can be asked.
    Interactive->FocusLost();
    Interactive.reset();
    if (composing) Invalidate();
    RepaintChanges();
  }
}

void TTextorElement::EditableQuery(TObject*, bool& AAllowed)
{
  AAllowed = !IsReadOnly();
}

void TTextorElement::InteractiveNotify(TItfObject*, int ANotify, intptr_t AParam1, intptr_t)
{
  switch (ANotify) {
  case TTextorInteractive::tnCaretMoved:
  case TTextorInteractive::tnSelectionChanged:
    // Copies the layer's selection into FSelection, so that it is still known when the layer goes
    // with the focus.
    FSelection = Textor->RangeToIndex(Interactive->Selection());
    if (Sheet) Sheet->UpdateFocusFrame();
    RepaintChanges();
    break;
  case TTextorInteractive::tnReplaceSelection: {
    const auto* text = reinterpret_cast<const QString*>(AParam1);
    std::unique_ptr<TKnot> content;
    // AParam1 is the address of the new text, or zero. Without text the content stays null and the
    // selection is only deleted.
    if (text) content = TTextorContent::OfText(*text);
    // ReplaceContent copies the flag into the operation, where it allows joining. The guard clears
    // it on each way out, so later pastes and insertions are not taken for typing.
    FTyping = true;
    struct TReset
    {
      bool& Flag;
      ~TReset() { Flag = false; }
    } reset{FTyping};
    ReplaceContent(rtSelection, {}, false, std::move(content));
    break;
  }
  default:
    break;
  }
}

bool TTextorElement::CanDelete()
{
  if (!IsFocused()) return inherited::CanDelete();
  return !IsReadOnly() && HasSelection();
}

void TTextorElement::Delete()
{
  if (!IsFocused()) {
    inherited::Delete();
    return;
  }
  if (IsReadOnly()) return;
  // Deleting by command is a step of its own in the undo history and is not joined with typing.
  FTyping = false;
  ReplaceContent(rtSelection, {}, false, nullptr);
}

void TTextorElement::KeyPress(QChar& AKey)
{
  inherited::KeyPress(AKey);
  if (AKey.isNull() || !Interactive) return;
  Interactive->KeyPress(AKey, QGuiApplication::keyboardModifiers() & Qt::ControlModifier);
}

void TTextorElement::KeyUp(int& AKey, Qt::KeyboardModifiers AShift)
{
  inherited::KeyUp(AKey, AShift);
  if (AKey && Interactive) Interactive->KeyUp(AKey, AShift);
}

bool TTextorElement::TypeText(const QString& AText, bool ACtrl)
{
  return Interactive && Interactive->TypeText(AText, ACtrl);
}

bool TTextorElement::InputMethod(const QInputMethodEvent& AEvent)
{
  if (!Interactive) return false;
  Interactive->InputMethod(AEvent);
  // The composition text is not part of the content, so comparing damage, caret and selection
  // would not reveal it; the whole element is repainted.
  Invalidate();
  return true;
}

void TTextorElement::MouseDown(const QPoint& APoint, bool ALeft, bool ADoubleClick, bool ATripleClick,
                               bool AQuadrupleClick, bool AShift, bool ACtrl, bool AAlt)
{
  inherited::MouseDown(APoint, ALeft, ADoubleClick, ATripleClick, AQuadrupleClick, AShift, ACtrl, AAlt);
  // Asked after the inherited call, since a click that brings the focus there has made the layer
  // through FocusChanged. The layer works in text coordinates, so the padding is taken off the
  // point.
  if (Interactive)
    Interactive->MouseDown(APoint - Textor->ContentOffset(), ALeft, AShift, ATripleClick, ADoubleClick);
}

void TTextorElement::MouseMove(const QPoint& APoint, bool AShift, bool ACtrl, bool AAlt)
{
  inherited::MouseMove(APoint, AShift, ACtrl, AAlt);
  if (Interactive) Interactive->MouseMove(APoint - Textor->ContentOffset(), AShift);
}

void TTextorElement::MouseUp(const QPoint& APoint, bool ALeft, bool AShift, bool ACtrl, bool AAlt)
{
  inherited::MouseUp(APoint, ALeft, AShift, ACtrl, AAlt);
  if (Interactive) Interactive->MouseUp(APoint - Textor->ContentOffset(), ALeft);
}

// --- TTextorEditOperation

TTextorEditOperation::TTextorEditOperation(TTextorElement* AElement, bool ATrackMessages)
    : TElementOperation(AElement, ATrackMessages)
{
}

TTextorEditOperation::~TTextorEditOperation() = default;

void TTextorEditOperation::GetCaption(QString& AText)
{
  AText.clear();
}

// Runs when the edit is made and again for a redo. It takes out DeletedRange, loads Inserted at
// its place and notes the range that came of it. What it remembers between runs is kept as indexes
// and knots, because positions do not last that long.
void TTextorEditOperation::DoOnElement(TElement* AElement)
{
  inherited::DoOnElement(AElement);
  auto* element = dynamic_cast<TTextorElement*>(AElement);
  if (!element) return;
  TSchemeTextor& textor = *element->Textor;
  const bool firstTime = Phase == opPerforming;
  Timestamp = element->EditClock ? element->EditClock() : QDateTime::currentDateTimeUtc();
  TSchemeUpdate schemeUpdate(element->Scheme);
  TTextorUpdate textorUpdate(textor);
  const bool deletes = !(DeletedRange.StartPos == DeletedRange.EndPos);
  TTextIndexPosition insertAt = InsertAt;
  if (deletes) {
    TTextRange range;
    if (!textor.IndexToRange(DeletedRange, range))
      throw ETextError(QStringLiteral("The text to replace is no longer there"));
    // A redo removes the same text again, so the record made the first time still holds and is not
    // written anew.
    if (firstTime) {
      Deleted = TTextorContent::Create();
      TSchemeSaver saver(TSchemeFiler::fmSnapshot, 0, Deleted.get());
      element->SaveContent(&saver, Deleted.get(), range);
    }
    textor.DeleteRange(range);
    const TTextIndexPosition& s = DeletedRange.StartPos;
    const TTextIndexPosition& e = DeletedRange.EndPos;
    // InsertAt counts in the text before the deletion and is moved to fit the text after it.
    // Deleting from paragraph 1, character 4 to paragraph 3, character 2 turns 3,6 into 1,8 (6 + 4
    // - 2) and 5,3 into 3,3. A place at the start of the range or before it stays.
    if (insertAt.ParagraphIndex == e.ParagraphIndex && insertAt.CharIndex >= e.CharIndex)
      insertAt = {s.ParagraphIndex, insertAt.CharIndex + s.CharIndex - e.CharIndex};
    else if (insertAt.ParagraphIndex > e.ParagraphIndex)
      insertAt.ParagraphIndex -= e.ParagraphIndex - s.ParagraphIndex;
  } else if (!Inserted) {
    return;
  }
  TTextRange inserted;
  if (Inserted) {
    TTextPosition pos;
    if (!textor.IndexToPosition(insertAt, pos))
      throw ETextError(QStringLiteral("The place to insert at is no longer there"));
    // Content in snapshot form gets no message list, so a redo does not report again what the
    // first insertion reported.
    TSchemeLoader loader(element->Scheme,
                         InsertedMode == TSchemeFiler::fmSnapshot ? nullptr
                         : element->Scheme                        ? element->Scheme->Messages
                                                                  : nullptr,
                         Inserted.get(), InsertedFlags, InsertedMode);
    try {
      element->LoadContent(&loader, Inserted.get(), pos, inserted);
    } catch (...) {
      // What the load began goes again and the replaced content comes back, so a failing
      // insertion loses nothing.
      if (!inserted.IsEmpty()) textor.DeleteRange(inserted);
      if (Deleted) {
        TTextPosition back;
        if (textor.IndexToPosition(DeletedRange.StartPos, back)) {
          TSchemeLoader restore(element->Scheme, nullptr, Deleted.get(), 0, TSchemeFiler::fmSnapshot);
          element->LoadContent(&restore, Deleted.get(), back);
        }
      }
      throw;
    }
    loader.Finish();
    if (firstTime && InsertedMode != TSchemeFiler::fmSnapshot) {
      // Redo must bring back exactly what was inserted, in the form undo records use.
      auto again = TTextorContent::Create();
      TSchemeSaver saver(TSchemeFiler::fmSnapshot, 0, again.get());
      element->SaveContent(&saver, again.get(), inserted);
      Inserted = std::move(again);
      InsertedMode = TSchemeFiler::fmSnapshot;
      InsertedFlags = 0;
    }
    // Undo and MergeWith find the inserted text by these indexes, so they are taken anew after
    // each run.
    InsertedRange = textor.RangeToIndex(inserted);
  } else {
    // An empty range at the place of the deletion: undo then has nothing to take out, and the
    // caret set below stands where the text was.
    InsertedRange = {insertAt, insertAt};
  }
  // The update is still open here, so the selection is only noted as indexes and takes effect
  // after the layout.
  if (element->IsFocused()) {
    if (SelectInserted)
      element->SetPendingSelection(InsertedRange);
    else
      element->SetPendingSelection({InsertedRange.EndPos, InsertedRange.EndPos});
  }
}

// Reverses DoOnElement: first the inserted text goes, then the deleted text returns at its old
// start. The indexes fit only the text as the operation left it, so later edits have to be undone
// first; a range that cannot be found raises an error.
void TTextorEditOperation::UndoOnElement(TElement* AElement)
{
  inherited::UndoOnElement(AElement);
  auto* element = dynamic_cast<TTextorElement*>(AElement);
  if (!element) return;
  TSchemeTextor& textor = *element->Textor;
  TSchemeUpdate schemeUpdate(element->Scheme);
  TTextorUpdate textorUpdate(textor);
  if (!(InsertedRange.StartPos == InsertedRange.EndPos)) {
    TTextRange range;
    if (!textor.IndexToRange(InsertedRange, range))
      throw ETextError(QStringLiteral("The inserted text is no longer there"));
    textor.DeleteRange(range);
  }
  // What comes back is selected. If nothing was deleted, this empty range puts the caret at the
  // place of the edit.
  TTextIndexRange restored{DeletedRange.StartPos, DeletedRange.StartPos};
  if (Deleted) {
    TTextPosition pos;
    if (!textor.IndexToPosition(DeletedRange.StartPos, pos))
      throw ETextError(QStringLiteral("The place of the deleted text is no longer there"));
    TSchemeLoader loader(element->Scheme, nullptr, Deleted.get(), 0, TSchemeFiler::fmSnapshot);
    const TTextRange range = element->LoadContent(&loader, Deleted.get(), pos);
    restored = textor.RangeToIndex(range);
  }
  if (element->IsFocused()) element->SetPendingSelection(restored);
}

namespace {

bool IsEmptyRange(const TTextIndexRange& ARange)
{
  return ARange.StartPos == ARange.EndPos;
}

// The subs of AFrom go in front of (or after) those of ATo; neighbouring "Chars" knots become one.
void JoinContent(TKnot* ATo, TKnot* AFrom, bool AInFront)
{
  // The first or last sub of an empty list is null; chars passes that on, and the seam is left as
  // it is.
  auto chars = [](TNode* ANode) -> TKnot* {
    auto* k = static_cast<TKnot*>(ANode);
    return k && k->Name() == TTextorContent::CharsName() ? k : nullptr;
  };
  // The knots on either side of the seam, in text order.
  TKnot* first = chars(AInFront ? AFrom->LastSub : ATo->LastSub);
  TKnot* second = chars(AInFront ? ATo->FirstSub : AFrom->FirstSub);
  if (first && second) {
    const TKnotParam* a = first->FindParam(TTextorContent::ValueName());
    const TKnotParam* b = second->FindParam(TTextorContent::ValueName());
    // Text order decides, not the list a knot is in: "a" typed and then "b" gives "ab", and "b"
    // deleted after the "c" behind it gives "bc".
    const QString joined = (a ? a->Value() : QString()) + (b ? b->Value() : QString());
    first->OwnOptions |= TKnot::koUniqueParams;
    first->WriteString(TTextorContent::ValueName(), joined);
    delete second;
  }
  // Read only after the deletion above, since second may have been the first sub of ATo.
  TNode* before = AInFront ? ATo->FirstSub : nullptr;
  // Each move changes FirstSub, so the loop ends when AFrom is empty; as before stays fixed, the
  // subs keep their order.
  while (TNode* sub = AFrom->FirstSub)
    sub->MoveTo(ATo, before);
}

} // namespace

// Folds this operation into the one before, so that quick typing or backspacing is undone in one
// step. Both must belong to the same element and come from typing. On true, APrevious covers both
// edits and has taken over this operation's knots, so this one must not be run again.
bool TTextorEditOperation::MergeWith(TOperation* APrevious)
{
  auto* previous = dynamic_cast<TTextorEditOperation*>(APrevious);
  if (!previous || previous->ElementID != ElementID || !Typing || !previous->Typing) return false;
  const qint64 gap = previous->Timestamp.msecsTo(Timestamp);
  // A negative gap means that the clock was set back. 799 ms still joins, 800 does not. Each join
  // moves the timestamp on, so the limit applies to the pause between two keys and not to the
  // whole run.
  if (gap < 0 || gap >= 800) return false;
  const bool deletes = !IsEmptyRange(DeletedRange);
  const bool previousDeletes = !IsEmptyRange(previous->DeletedRange);
  if (!deletes && !previousDeletes && Inserted && previous->Inserted) {
    // The new text must begin where the earlier text ended: after a character typed from 4 to 5,
    // one typed at 5 joins, while one typed elsewhere starts a new step.
    if (!(InsertAt == previous->InsertedRange.EndPos)) return false;
    const bool sameAttributes = TypingAttributes.Get() == previous->TypingAttributes.Get() ||
                                (TypingAttributes && previous->TypingAttributes &&
                                 TypingAttributes->Equals(*previous->TypingAttributes.Get()));
    if (!sameAttributes) return false;
    JoinContent(previous->Inserted.get(), Inserted.get(), false);
    // The start stays and the end moves, so that one undo takes out both pieces.
    previous->InsertedRange.EndPos = InsertedRange.EndPos;
    previous->Timestamp = Timestamp;
    return true;
  }
  // Fits backward deletion: 5 to 6 and then 4 to 5 become 4 to 6. Deleting forwards takes out 4 to
  // 5 twice, and as the earlier start 4 is not the new end 5, each stays a step of its own.
  if (deletes && previousDeletes && !Inserted && !previous->Inserted && Deleted && previous->Deleted &&
      previous->DeletedRange.StartPos == DeletedRange.EndPos) {
    JoinContent(previous->Deleted.get(), Deleted.get(), true);
    // Only the start moves. The earlier end counts in the text before both deletions, which is the
    // text a redo of the joined operation starts from.
    previous->DeletedRange.StartPos = DeletedRange.StartPos;
    previous->InsertAt = DeletedRange.StartPos;
    previous->InsertedRange = {DeletedRange.StartPos, DeletedRange.StartPos};
    previous->Timestamp = Timestamp;
    return true;
  }
  return false;
}

} // namespace Keyquill
