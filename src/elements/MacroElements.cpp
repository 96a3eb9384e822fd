/*
 * Sets up the inline elements of a snippet: their shared pictures, their place among the
 * document's classes and their palette entries. RegisterMacroElements does this once and keeps the
 * results in one registry, from which the elements get their image index and the palette functions
 * their groups. The two palette functions register on demand, while the image functions only read,
 * and answer -1 until registration has run.
 */
#include "MacroElements.h"

#include "document/ClassesGroups.h"
#include "document/Palette.h"
#include "document/Sheet.h"
#include "foundation/Localization.h"
#include "foundation/StringIds.h"
#include "render/ImageList.h"
#include "render/SheetCanvas.h"

#include <QHash>
#include <QImage>

namespace Keyquill {

namespace {

struct TMacroRegistry
{
  // The pictures and groups below hold real values only after registration; -1 and null stand for
  // "not yet".
  bool Done = false;
  int FirstSmall = -1;
  int Large = -1;
  TPaletteGroup* Control = nullptr;
  TPaletteGroup* Editing = nullptr;
};

TMacroRegistry& Registry()
{
  static TMacroRegistry registry;
  return registry;
}

} // namespace

int MacroSmallImage(int ACell)
{
  const int first = Registry().FirstSmall;
  // A cell is an offset from the strip's first index: if the strip begins at 40, Home (8) is image
  // 48. Without the test, Left (1) would give -1 + 1 = 0 before registration, the index of some
  // other picture.
  return first < 0 ? -1 : first + ACell;
}

int MacroLargeImage()
{
  return Registry().Large;
}

TPaletteGroup* PaletteGroupControl()
{
  // Makes sure the group exists, whichever caller comes first; once registration is done this
  // returns at once.
  RegisterMacroElements();
  return Registry().Control;
}

TPaletteGroup* PaletteGroupEditing()
{
  RegisterMacroElements();
  return Registry().Editing;
}

// --- macro elements

KQ_DEFINE_ELEMENT(TCustomMacroElement, TCustomSmallImageElement)
KQ_DEFINE_ELEMENT(TElement_Caret, TCustomMacroElement)
KQ_DEFINE_ELEMENT(TElement_Return, TCustomMacroElement)
KQ_DEFINE_ELEMENT(TElement_Tab, TCustomMacroElement)
KQ_DEFINE_ELEMENT(TElement_Back, TCustomMacroElement)
KQ_DEFINE_ELEMENT(TElement_Home, TCustomMacroElement)
KQ_DEFINE_ELEMENT(TElement_End, TCustomMacroElement)
KQ_DEFINE_ELEMENT(TElement_Left, TCustomMacroElement)
KQ_DEFINE_ELEMENT(TElement_Up, TCustomMacroElement)
KQ_DEFINE_ELEMENT(TElement_Right, TCustomMacroElement)
KQ_DEFINE_ELEMENT(TElement_Down, TCustomMacroElement)
KQ_DEFINE_ELEMENT(TElement_Del, TCustomMacroElement)
KQ_DEFINE_ELEMENT(TElement_Paste, TCustomMacroElement)
KQ_DEFINE_ELEMENT(TElement_WordLeft, TCustomMacroElement)
KQ_DEFINE_ELEMENT(TElement_WordRight, TCustomMacroElement)
KQ_DEFINE_ELEMENT(TElement_DateTime, TCustomDateTimeMaskElement)

TCustomMacroElement::TCustomMacroElement(const TElementContext& AContext) : inherited(AContext)
{
  // Clears just this one bit and keeps the other visual options set by the inherited constructors.
  VisualOptions &= uint16_t(~voDisablable);
}

QString TCustomMacroElement::ClassKnotName(const TElementClass* ASelf)
{
  // Keyed by the class object, so one table serves all the macro classes and also
  // TElement_DateTime, which forwards its own ClassKnotName here. A name is worked out at the
  // first request for its class and is not renewed afterwards.
  static QHash<const TElementClass*, QString> Names;
  auto it = Names.constFind(ASelf);
  if (it == Names.constEnd()) it = Names.insert(ASelf, TElement::ClassKnotName(ASelf));
  return *it;
}

TElement_Caret::TElement_Caret(const TElementContext& AContext) : inherited(AContext)
{
  // Narrower than the key pictures; only the width is changed here, the height stays as inherited.
  Width = MarkWidth;
}

// --- date and time

TElement_DateTime::TElement_DateTime(const TElementContext& AContext) : inherited(AContext)
{
  // This class does not descend from TCustomMacroElement, so the clearing of voDisablable there
  // does not reach it, and the option is switched on here explicitly.
  IncludeOptions(eoRequired);
  IncludeVisualOptions(voDisablable);
}

void TElement_DateTime::GetHint(QString& AHint)
{
  // Set before the inherited call, so that the inherited code finds this text in AHint when it
  // runs.
  AHint = LoadStr(sid::DateAndTime);
  inherited::GetHint(AHint);
}

QMargins TElement_DateTime::Padding()
{
  // The theme is reachable only through a sheet with a canvas; an element without one falls back
  // to the inherited padding.
  if (Sheet && Sheet->Canvas) return Sheet->Canvas->Theme().GetElements(FrameElement()).PaddingScaled;
  return inherited::Padding();
}

// --- registration

void RegisterMacroElements()
{
  TMacroRegistry& r = Registry();
  if (r.Done) return;
  // Set before the work rather than after it, so a call that comes back here during registration
  // returns instead of adding everything twice.
  r.Done = true;

  // Has to come before the palette entries: they call MacroSmallImage, which would answer -1 for
  // every cell while FirstSmall is unset.
  r.FirstSmall = SmallImages().AddStrip(QImage(QStringLiteral(":/pictures/unElementsSmallImages.png")));
  r.Large = LargeImages().Add(QImage(QStringLiteral(":/pictures/unElementsLargeImages.png")));

  // A new element class must be added here to join the document's class group, and separately to
  // the entries below to appear in the palette.
  const TElementClass* const classes[] = {
      TElement_Caret::StaticClass(),    TElement_Return::StaticClass(),    TElement_Tab::StaticClass(),
      TElement_Back::StaticClass(),     TElement_Home::StaticClass(),      TElement_End::StaticClass(),
      TElement_Left::StaticClass(),     TElement_Up::StaticClass(),        TElement_Right::StaticClass(),
      TElement_Down::StaticClass(),     TElement_Del::StaticClass(),       TElement_Paste::StaticClass(),
      TElement_WordLeft::StaticClass(), TElement_WordRight::StaticClass(), TElement_DateTime::StaticClass(),
  };
  if (TElementClassList* group = ClassesGroups().GetGroups(TClassesGroups::cgDocument))
    for (const TElementClass* c : classes)
      group->append(c);

  r.Control = new TPaletteGroup(&Palette(), 200, sid::PaletteControl);
  r.Editing = new TPaletteGroup(&Palette(), 190, sid::PaletteEditing);

  // The caret stands apart from the table because it goes into the Insert group and uses the large
  // picture.
  new TElementPaletteItem(PaletteGroupInsert(), 1000, TElement_Caret::StaticClass(), sid::MacroCaret, 0,
                          r.Large, TPaletteItem::pfLarge);
  struct TEntry
  {
    TPaletteGroup* Group;
    const TElementClass* Class;
    int Caption, Hint, Cell, Weight;
  };
  // Each group's rows are listed by falling weight. The weights leave gaps, so an entry can be put
  // between two others without renumbering: 945 would fall between Home (950) and Up (940). Only
  // the date-and-time row has a hint; the keys pass 0.
  const TEntry entries[] = {
      {r.Control, TElement_Home::StaticClass(), sid::MacroHome, 0, MacroPicture::Home, 950},
      {r.Control, TElement_Up::StaticClass(), sid::MacroUp, 0, MacroPicture::Up, 940},
      {r.Control, TElement_Left::StaticClass(), sid::MacroLeft, 0, MacroPicture::Left, 930},
      {r.Control, TElement_End::StaticClass(), sid::MacroEnd, 0, MacroPicture::End, 920},
      {r.Control, TElement_Down::StaticClass(), sid::MacroDown, 0, MacroPicture::Down, 910},
      {r.Control, TElement_Right::StaticClass(), sid::MacroRight, 0, MacroPicture::Right, 890},
      {r.Control, TElement_WordLeft::StaticClass(), sid::MacroWordLeft, 0, MacroPicture::WordLeft, 880},
      {r.Control, TElement_WordRight::StaticClass(), sid::MacroWordRight, 0, MacroPicture::WordRight, 870},
      {r.Editing, TElement_Return::StaticClass(), sid::MacroReturn, 0, MacroPicture::Return, 990},
      {r.Editing, TElement_Tab::StaticClass(), sid::MacroTab, 0, MacroPicture::Tab, 980},
      {r.Editing, TElement_Paste::StaticClass(), sid::MacroPaste, 0, MacroPicture::Paste, 960},
      {r.Editing, TElement_Del::StaticClass(), sid::MacroDel, 0, MacroPicture::Del, 950},
      {r.Editing, TElement_Back::StaticClass(), sid::MacroBack, 0, MacroPicture::Back, 940},
      {r.Editing, TElement_DateTime::StaticClass(), sid::DateAndTime, sid::DateAndTimeHint,
       MacroPicture::DateTime, 900},
  };
  // The table holds cells of the strip, which are turned into indexes of the program's small image
  // list only here.
  for (const TEntry& e : entries)
    new TElementPaletteItem(e.Group, e.Weight, e.Class, e.Caption, e.Hint, MacroSmallImage(e.Cell),
                            TPaletteItem::pfNoCaption);
}

} // namespace Keyquill
