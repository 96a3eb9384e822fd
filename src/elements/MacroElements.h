#pragma once
// The inline elements of a snippet: the caret mark and the thirteen keys, each a small picture
// that stores nothing but its presence, and the date-and-time element typed as the current moment.
#include "CustomElements.h"
#include "DateTimeMaskElement.h"
#include "render/SheetTheme.h"

namespace Keyquill {

class TCustomMacroElement : public TCustomSmallImageElement
{
  KQ_ELEMENT(TCustomMacroElement, TCustomSmallImageElement)
public:
  // Keys cannot be disabled from the palette.
  explicit TCustomMacroElement(const TElementContext& AContext);
  // The knot name made once per class: a document holds many keys, each looked up by it.
  static QString ClassKnotName(const TElementClass* ASelf);
};

// Cells of the macro pictures' strip, in the strip's order.
namespace MacroPicture {
constexpr int Caret = 0, Left = 1, Up = 2, Right = 3, Down = 4, Back = 5, Tab = 6, Return = 7, Home = 8,
              End = 9, Del = 10, Paste = 11, WordLeft = 12, WordRight = 13, DateTime = 14;
} // namespace MacroPicture

// The index of a cell of the macro strip in the program's small image list.
int MacroSmallImage(int ACell);
// The caret's large palette picture in the program's large image list.
int MacroLargeImage();

#define KQ_MACRO_ELEMENT(TName, ACell)                                                                       \
  class TName : public TCustomMacroElement                                                                   \
  {                                                                                                          \
    KQ_ELEMENT(TName, TCustomMacroElement)                                                                   \
  public:                                                                                                    \
    int ImageIndex() override { return MacroSmallImage(ACell); }                                             \
  };

// The caret mark: a thin bar as high as a small picture.
class TElement_Caret : public TCustomMacroElement
{
  KQ_ELEMENT(TElement_Caret, TCustomMacroElement)
public:
  static constexpr int MarkWidth = 4;
  explicit TElement_Caret(const TElementContext& AContext);
  int ImageIndex() override { return MacroSmallImage(MacroPicture::Caret); }
};

KQ_MACRO_ELEMENT(TElement_Return, MacroPicture::Return)
KQ_MACRO_ELEMENT(TElement_Tab, MacroPicture::Tab)
KQ_MACRO_ELEMENT(TElement_Back, MacroPicture::Back)
KQ_MACRO_ELEMENT(TElement_Home, MacroPicture::Home)
KQ_MACRO_ELEMENT(TElement_End, MacroPicture::End)
KQ_MACRO_ELEMENT(TElement_Left, MacroPicture::Left)
KQ_MACRO_ELEMENT(TElement_Up, MacroPicture::Up)
KQ_MACRO_ELEMENT(TElement_Right, MacroPicture::Right)
KQ_MACRO_ELEMENT(TElement_Down, MacroPicture::Down)
KQ_MACRO_ELEMENT(TElement_Del, MacroPicture::Del)
KQ_MACRO_ELEMENT(TElement_Paste, MacroPicture::Paste)
KQ_MACRO_ELEMENT(TElement_WordLeft, MacroPicture::WordLeft)
KQ_MACRO_ELEMENT(TElement_WordRight, MacroPicture::WordRight)

#undef KQ_MACRO_ELEMENT

// The date-and-time element: its text is the mask, a value is required, and it can be disabled.
class TElement_DateTime : public TCustomDateTimeMaskElement
{
  KQ_ELEMENT(TElement_DateTime, TCustomDateTimeMaskElement)
public:
  explicit TElement_DateTime(const TElementContext& AContext);
  static QString ClassKnotName(const TElementClass* ASelf)
  {
    return TCustomMacroElement::ClassKnotName(ASelf);
  }

  void GetHint(QString& AHint) override;
  // Framed as a substitution rather than as a field.
  TSheetThemeElement FrameElement() const { return steSubstitution; }
  QMargins Padding() override;
};

// Once, before the first document: the pictures, the class group of the snippet elements and
// their palette groups and entries.
void RegisterMacroElements();

class TPaletteGroup;
TPaletteGroup* PaletteGroupControl();
TPaletteGroup* PaletteGroupEditing();

} // namespace Keyquill
