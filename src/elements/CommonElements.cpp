/*
 * Implements the comment, the logic frame and the signs, and enters them once in the class groups
 * and the palette. The comment and the frame's caption share a text base that accepts the classes
 * of the comment group, while the frame's content area asks the text around the outermost frame. A
 * frame creates its button and caption in AfterConstruction, places them in BuildTitle and draws
 * border and caption box in Paint. A sign supplies a strip cell, which CommonSmallImage turns into
 * a list index. RegisterCommonElements fills the shared registry, so it has to run before those
 * indexes are valid.
 */
#include "CommonElements.h"

#include "document/ClassesGroups.h"
#include "document/SchemeImages.h"
#include "document/Sheet.h"
#include "foundation/Localization.h"
#include "foundation/StringIds.h"
#include "render/SheetCanvas.h"

namespace Keyquill {

KQ_DEFINE_ELEMENT(TCustomCommentElement, TTextorElement)
KQ_DEFINE_ELEMENT(TElement_Comment, TCustomCommentElement)
KQ_DEFINE_ELEMENT(TLogicFrameCaptionField, TCustomCommentElement)
KQ_DEFINE_ELEMENT(TLogicFrameContentContainer, TTitledTextContainer)
KQ_DEFINE_ELEMENT(TElement_LogicFrame, TTitledElementWithContent)
KQ_DEFINE_ELEMENT(TCustomSignElement, TCustomSmallImageElement)
KQ_DEFINE_ELEMENT(TElement_Star, TCustomSignElement)
KQ_DEFINE_ELEMENT(TElement_Information, TCustomSignElement)
KQ_DEFINE_ELEMENT(TElement_Question, TCustomSignElement)
KQ_DEFINE_ELEMENT(TElement_Important, TCustomSignElement)
KQ_DEFINE_ELEMENT(TElement_Stop, TCustomSignElement)
KQ_DEFINE_ELEMENT(TElement_Ready, TCustomSignElement)

namespace {

// What registration leaves behind for the lookups below; the starting values mean that it has not
// run yet.
struct TCommonRegistry
{
  bool Done = false;
  // Index of the strip's cell 0 in the small image list; negative until the strip has been added.
  int FirstSmall = -1;
  TPaletteGroup* Signs = nullptr;
};

// A function-local static is built on first use, so the order in which units initialize does not
// matter.
TCommonRegistry& Registry()
{
  static TCommonRegistry registry;
  return registry;
}

// The picture element lives in its own unit and joins the comment group by itself.
const TElementClass* ImageClass()
{
  // Found by class name, which avoids a dependency on the unit that defines the picture. The
  // result is null until that class has joined the group.
  if (TElementClassList* group = ClassesGroups().GetGroups(TClassesGroups::cgComment))
    for (const TElementClass* c : *group)
      if (qstrcmp(c->Name, "TElement_Image") == 0) return c;
  return nullptr;
}

} // namespace

// Cells count from the start of this strip, not of the whole list: with FirstSmall at 40, cell 3
// becomes index 43.
int CommonSmallImage(int ACell)
{
  const int first = Registry().FirstSmall;
  return first < 0 ? -1 : first + ACell;
}

// Registers on demand, so the group exists even for a caller that comes before the general
// registration.
TPaletteGroup* PaletteGroupSigns()
{
  RegisterCommonElements();
  return Registry().Signs;
}

// --- comments

TCustomCommentElement::TCustomCommentElement(const TElementContext& AContext) : inherited(AContext)
{
  ValueOptions = voAnyText;
  TextOptions |= toElements | toCommentFont;
}

// RegisterCommonElements puts the logic frame and the signs into the comment group but not
// TElement_Comment, so it does not let a comment nest directly in a comment.
void TCustomCommentElement::GetAcceptedClasses(TElementClassList& AList)
{
  // Exactly the comment group: nothing the text element would accept otherwise.
  AList.clear();
  if (TElementClassList* group = ClassesGroups().GetGroups(TClassesGroups::cgComment)) AList += *group;
}

// AParam1 carries the address of a class pointer that receives the answer. Without that address,
// or while the picture class is not registered, the message goes on to the base.
bool TCustomCommentElement::Message(int AMsg, intptr_t AParam1, intptr_t AParam2)
{
  if (AMsg == emPictureClass && AParam1)
    if (const TElementClass* picture = ImageClass()) {
      *reinterpret_cast<const TElementClass**>(AParam1) = picture;
      return true;
    }
  return inherited::Message(AMsg, AParam1, AParam2);
}

// Uses the same theme element that Paint draws, so that the text stays inside its frame. Without a
// canvas there is no theme to ask.
QMargins TCustomCommentElement::Padding()
{
  if (Sheet && Sheet->Canvas) return Sheet->Canvas->Theme().GetElements(steComment).PaddingScaled;
  return inherited::Padding();
}

void TCustomCommentElement::Paint(TCustomSheetCanvas* ACanvas, int AFlags)
{
  // The frame goes first, or it would be drawn over the text.
  if (PaintsFrame()) ACanvas->DrawThemeElement(steComment, ClientRect());
  inherited::Paint(ACanvas, AFlags);
}

void TCustomCommentElement::SubBoundsChanged(TVisualElement* ASub, const QRect& AOldBounds, int AOldBaseline)
{
  inherited::SubBoundsChanged(ASub, AOldBounds, AOldBaseline);
  RelayoutEmbeddedElement(this, ASub, AOldBounds, AOldBaseline);
}

void TCustomCommentElement::UpdateLayout(bool AAttached, bool AStyleChanged, bool AWidthChanged,
                                         bool AHeightChanged)
{
  inherited::UpdateLayout(AAttached, AStyleChanged, AWidthChanged, AHeightChanged);
  // Attaching is the point at which the text must have a layout; the other changes are left to the
  // inherited handling.
  if (AAttached) EnsureTextLaidOut(this);
}

void TCustomCommentElement::LoadFromFiler(TSchemeFiler* AFiler, TKnot* AKnot)
{
  MarkContentUnread(AKnot);
  inherited::LoadFromFiler(AFiler, AKnot);
}

TElement_Comment::TElement_Comment(const TElementContext& AContext) : inherited(AContext)
{
  IncludeOptions(eoComment);
  IncludeVisualOptions(voDisablable);
  TextOptions |= toMinWidth;
}

TLogicFrameCaptionField::TLogicFrameCaptionField(const TElementContext& AContext) : inherited(AContext)
{
  TextOptions |= toMinWidth;
}

void TLogicFrameCaptionField::GetMargins(QMargins& ARect)
{
  // Replaces whatever the base would answer: the caption keeps no margins of its own.
  ARect = QMargins();
}

// --- logic frame

void TLogicFrameContentContainer::GetAcceptedClasses(TElementClassList& AList)
{
  if (!(TextOptions & toInherit)) {
    inherited::GetAcceptedClasses(AList);
    return;
  }
  // The text holding the outermost of the nested frames answers; walked, not recursed, so that
  // deep nesting costs no stack.
  TTextorElement* holder = ParentTextElement();
  // With content C3 inside C2 inside C1 inside a text T, the walk goes from C2 to C1 to T, and T
  // answers. So a frame within a comment takes what the comment takes, however many frames lie
  // between.
  while (auto* inner = dynamic_cast<TLogicFrameContentContainer*>(holder)) {
    // A container without toInherit answers from its own base, so asking it starts no further
    // walk.
    if (!(inner->TextOptions & toInherit)) break;
    holder = inner->ParentTextElement();
  }
  if (holder)
    holder->GetAcceptedClasses(AList);
  else
    inherited::GetAcceptedClasses(AList);
}

// Counts the frames from AParent upwards. With 399 of them a new frame is still accepted as the
// 400th; with 400 it is refused, and the walk stops as soon as the limit is reached.
bool TElement_LogicFrame::ClassAcceptsParent(const TElementClass* ASelf, TElement* AParent)
{
  int frames = 0;
  for (TElement* e = AParent; e; e = e->ParentElement())
    if (e->InheritsFrom(TElement_LogicFrame::StaticClass()) && ++frames >= MaxNesting) return false;
  return inherited::ClassAcceptsParent(ASelf, AParent);
}

const TElementClass* TElement_LogicFrame::ContainerClass()
{
  return TLogicFrameContentContainer::StaticClass();
}

void TElement_LogicFrame::AfterConstruction()
{
  inherited::AfterConstruction();
  // Visual order: button, caption, content, as they stand in the title.
  ExpandButton = TExpandButton::Create(this, true, Container, this, Container);
  ExpandButton->AddContainer(Container);
  // Switches GetAcceptedClasses of the content from its base's answer to that of the surrounding
  // text.
  Content()->SetTextOptions(Content()->TextOptions | TTextorElement::toInherit);
  // Until this line Caption is null, a state that BuildTitle and Paint test for.
  Caption = TVisualElement::CreatePart<TLogicFrameCaptionField>(this, Container, this, Container);
  // Comes last so that the button, the container and the caption all exist when their visibility
  // is set.
  UpdateChildrenVisible();
}

TSheetThemeElement TElement_LogicFrame::ThemeElement()
{
  return steLogicFrame;
}

// Collapsed, the title is a single row and the container is left out; expanded, that row is ended
// first so that the container starts below it.
void TElement_LogicFrame::BuildTitle(TTitleWriter& AWriter)
{
  AWriter.AddSpacing(2);
  inherited::BuildTitle(AWriter);
  if (Caption) AWriter.AddField(Caption, 1);
  if (IsExpanded() && Container) {
    AWriter.AddSpacing(8);
    AWriter.EndRow();
    AWriter.AddContainer(Container);
  }
}

// Collapsed, Paint draws no border, so no room is kept for one.
QMargins TElement_LogicFrame::Padding()
{
  return IsExpanded() ? inherited::Padding() : QMargins();
}

// Left empty because the border does not fill the whole element: Paint places its top edge by the
// caption.
void TElement_LogicFrame::PaintBackground(TCustomSheetCanvas*, const QRect&) {}

void TElement_LogicFrame::Paint(TCustomSheetCanvas* ACanvas, int AFlags)
{
  inherited::Paint(ACanvas, AFlags);
  if (!Caption || !ExpandButton) return;
  if (IsExpanded()) {
    // The border runs through the middle of the caption's first line.
    int head = Caption->HeadHeight ? Caption->HeadHeight : Caption->Height;
    QMargins m;
    Caption->GetMargins(m);
    if (m.top() < 0) head += m.top();
    QRect frame = ClientRect();
    // Moving the top edge keeps the bottom in place. With the caption at 4 and a head of 20 the
    // border starts at 14.
    frame.setTop(Caption->Top + head / 2);
    ACanvas->DrawThemeElement(steLogicFrame, frame);
  }
  // The box spans button and caption together and is drawn after the border, so it covers the line
  // that runs behind them. With the button at 2 and a caption at 20 that is 100 wide, the box is
  // 118 wide.
  const int top = qMin(ExpandButton->Top, Caption->Top);
  const int bottom = qMax(ExpandButton->Top + ExpandButton->Height, Caption->Top + Caption->Height);
  ACanvas->DrawThemeElement(
      steComment,
      QRect(ExpandButton->Left, top, Caption->Left + Caption->Width - ExpandButton->Left, bottom - top));
}

void TElement_LogicFrame::GetSubKnotName(TElement* ASub, TSchemeFiler* AFiler, QString& AName)
{
  // The null test matters: a null ASub would otherwise equal a Caption that is not created yet.
  // The name is a fixed word, unlike the hint, which is localized.
  if (ASub && ASub == Caption) {
    AName = QStringLiteral("Caption");
    return;
  }
  inherited::GetSubKnotName(ASub, AFiler, AName);
}

void TElement_LogicFrame::GetSubHint(TElement* ASub, QString& AHint)
{
  if (ASub && ASub == Caption) {
    AHint = LoadStr(sid::LogicFrameCaptionHint);
    return;
  }
  inherited::GetSubHint(ASub, AHint);
}

// Writes the content's whole range straight into AKnot; the caption is not part of it. False tells
// the caller that nothing was written.
bool TElement_LogicFrame::SaveReplacement(TSchemeFiler* AFiler, TKnot* AKnot)
{
  if (!Content()) return false;
  Content()->SaveContent(AFiler, AKnot, Content()->Textor->WholeRange());
  return true;
}

// --- signs

TCustomSignElement::TCustomSignElement(const TElementContext& AContext) : inherited(AContext)
{
  // Takes back the option that the constructor of TCustomSmallImageElement has just set.
  VisualOptions &= uint16_t(~voDisablable);
}

int TCustomSignElement::ImageIndex()
{
  return CommonSmallImage(PictureOffset());
}

// --- registration

void RegisterCommonElements()
{
  TCommonRegistry& r = Registry();
  if (r.Done) return;
  // Set before the work, so that a nested call returns at once instead of registering everything
  // twice.
  r.Done = true;
  RegisterTitledElements();

  // Has to precede the palette entries: until it is set, CommonSmallImage answers -1 for their
  // pictures.
  r.FirstSmall = SchemeSmallImages().AddResource(QStringLiteral("diCommonElementsSmallImages"));

  const TElementClass* const signs[] = {
      TElement_Star::StaticClass(),     TElement_Information::StaticClass(),
      TElement_Question::StaticClass(), TElement_Important::StaticClass(),
      TElement_Stop::StaticClass(),     TElement_Ready::StaticClass(),
  };
  if (TElementClassList* group = ClassesGroups().GetGroups(TClassesGroups::cgInline)) {
    group->append(TElement_Comment::StaticClass());
    group->append(TElement_LogicFrame::StaticClass());
  }
  // Unlike the inline group, this one gets the signs and leaves out TElement_Comment.
  if (TElementClassList* group = ClassesGroups().GetGroups(TClassesGroups::cgComment)) {
    group->append(TElement_LogicFrame::StaticClass());
    for (const TElementClass* c : signs)
      group->append(c);
  }
  if (TElementClassList* group = ClassesGroups().GetGroups(TClassesGroups::cgSigns))
    for (const TElementClass* c : signs)
      group->append(c);

  r.Signs = new TPaletteGroup(&Palette(), 1500, sid::PaletteSigns);

  new TElementPaletteItem(PaletteGroupAdditional(), 1000, TElement_Comment::StaticClass(),
                          sid::CommentCaption, sid::CommentHint, CommonSmallImage(CommonPicture::Comment), 0);
  auto* frame = new TElementPaletteItem(PaletteGroupAdditional(), 900, TElement_LogicFrame::StaticClass(),
                                        sid::LogicFrameCaption, sid::LogicFrameHint,
                                        CommonSmallImage(CommonPicture::LogicFrame), TPaletteItem::pfOwnLine);
  frame->Letter = QStringLiteral("L");
  struct TSign
  {
    const TElementClass* Class;
    int Caption, Hint, Cell, Weight;
  };
  // Listed by falling weight, independently of the cell order in the strip; the cell constants tie
  // each sign to its picture.
  const TSign entries[] = {
      {TElement_Information::StaticClass(), sid::SignInformation, sid::SignInformationHint,
       CommonPicture::Information, 40},
      {TElement_Question::StaticClass(), sid::SignQuestion, sid::SignQuestionHint, CommonPicture::Question,
       35},
      {TElement_Star::StaticClass(), sid::SignStar, sid::SignStarHint, CommonPicture::Star, 32},
      {TElement_Important::StaticClass(), sid::SignImportant, sid::SignImportantHint,
       CommonPicture::Important, 30},
      {TElement_Stop::StaticClass(), sid::SignStop, sid::SignStopHint, CommonPicture::Stop, 20},
      {TElement_Ready::StaticClass(), sid::SignReady, sid::SignReadyHint, CommonPicture::Ready, 10},
  };
  for (const TSign& s : entries)
    new TElementPaletteItem(r.Signs, s.Weight, s.Class, s.Caption, s.Hint, CommonSmallImage(s.Cell),
                            TPaletteItem::pfNoCaption);
}

} // namespace Keyquill
