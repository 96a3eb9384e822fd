#pragma once
// The elements that structure and annotate the document: the comment, the logic frame with its
// caption line and content area, and the six signs.
#include "Titled.h"

namespace Keyquill {

// A text field framed with the "Comment" theme element, written in the comment font.
class TCustomCommentElement : public TTextorElement
{
  KQ_ELEMENT(TCustomCommentElement, TTextorElement)
public:
  explicit TCustomCommentElement(const TElementContext& AContext);

  // Whether the text draws its own "Comment" frame.
  virtual bool PaintsFrame() const { return true; }

  void GetAcceptedClasses(TElementClassList& AList) override;
  bool Message(int AMsg, intptr_t AParam1, intptr_t AParam2) override;
  QMargins Padding() override;
  void Paint(TCustomSheetCanvas* ACanvas, int AFlags) override;
  void SubBoundsChanged(TVisualElement* ASub, const QRect& AOldBounds, int AOldBaseline) override;
  void UpdateLayout(bool AAttached, bool AStyleChanged, bool AWidthChanged, bool AHeightChanged) override;
  void LoadFromFiler(TSchemeFiler* AFiler, TKnot* AKnot) override;
};

class TElement_Comment : public TCustomCommentElement
{
  KQ_ELEMENT(TElement_Comment, TCustomCommentElement)
public:
  explicit TElement_Comment(const TElementContext& AContext);
};

// The caption line of a logic frame; the frame paints its frame.
class TLogicFrameCaptionField : public TCustomCommentElement
{
  KQ_ELEMENT(TLogicFrameCaptionField, TCustomCommentElement)
public:
  explicit TLogicFrameCaptionField(const TElementContext& AContext);

  bool PaintsFrame() const override { return false; }
  void GetMargins(QMargins& ARect) override;
};

// The content area of a logic frame: it accepts what the text holding the frame accepts.
class TLogicFrameContentContainer : public TTitledTextContainer
{
  KQ_ELEMENT(TLogicFrameContentContainer, TTitledTextContainer)
public:
  bool PaintsFrame() const override { return false; }
  void GetAcceptedClasses(TElementClassList& AList) override;
};

class TElement_LogicFrame : public TTitledElementWithContent
{
  KQ_ELEMENT(TElement_LogicFrame, TTitledElementWithContent)
public:
  TLogicFrameCaptionField* Caption = nullptr;

  // Frames nest no deeper than this: every level costs stack in layout, painting and freeing, and
  // two knot levels in the data file, which stays within what the markup reads back.
  static constexpr int MaxNesting = 400;

  // Not inside MaxNesting frames already.
  static bool ClassAcceptsParent(const TElementClass* ASelf, TElement* AParent);
  const TElementClass* ContainerClass() override;
  void AfterConstruction() override;

  TLogicFrameContentContainer* Content() const
  {
    return static_cast<TLogicFrameContentContainer*>(Container);
  }

  TSheetThemeElement ThemeElement() override;
  void BuildTitle(TTitleWriter& AWriter) override;
  QMargins Padding() override;
  void PaintBackground(TCustomSheetCanvas* ACanvas, const QRect& ARect) override;
  void Paint(TCustomSheetCanvas* ACanvas, int AFlags) override;
  void GetSubKnotName(TElement* ASub, TSchemeFiler* AFiler, QString& AName) override;
  void GetSubHint(TElement* ASub, QString& AHint) override;
  // The alternative form: the content's text in place of the frame.
  bool SaveReplacement(TSchemeFiler* AFiler, TKnot* AKnot) override;
};

class TCustomSignElement : public TCustomSmallImageElement
{
  KQ_ELEMENT(TCustomSignElement, TCustomSmallImageElement)
public:
  explicit TCustomSignElement(const TElementContext& AContext);
  // The sign's cell in the common elements' strip.
  virtual int PictureOffset() const = 0;
  int ImageIndex() override;
};

// The cells of the common elements' strip.
namespace CommonPicture {
constexpr int Comment = 0;
constexpr int LogicFrame = 1;
constexpr int Star = 2;
constexpr int Information = 3;
constexpr int Question = 4;
constexpr int Important = 5;
constexpr int Ready = 6;
constexpr int Stop = 7;
} // namespace CommonPicture

#define KQ_SIGN_ELEMENT(TName, APicture)                                                                     \
  class TName : public TCustomSignElement                                                                    \
  {                                                                                                          \
    KQ_ELEMENT(TName, TCustomSignElement)                                                                    \
  public:                                                                                                    \
    int PictureOffset() const override { return APicture; }                                                  \
  };

KQ_SIGN_ELEMENT(TElement_Star, CommonPicture::Star)
KQ_SIGN_ELEMENT(TElement_Information, CommonPicture::Information)
KQ_SIGN_ELEMENT(TElement_Question, CommonPicture::Question)
KQ_SIGN_ELEMENT(TElement_Important, CommonPicture::Important)
KQ_SIGN_ELEMENT(TElement_Stop, CommonPicture::Stop)
KQ_SIGN_ELEMENT(TElement_Ready, CommonPicture::Ready)

#undef KQ_SIGN_ELEMENT

// Once, before the first document: the strip, the class groups, the group "Signs" and the entries.
void RegisterCommonElements();
// The index of a cell of the common elements' strip in the small image list; -1 before registration.
int CommonSmallImage(int ACell);
class TPaletteGroup;
TPaletteGroup* PaletteGroupSigns();

} // namespace Keyquill
