#pragma once
// The program-wide catalogue of commands that apply to elements: groups of entries, some of which
// insert an element of a class, and the disable entry that the element model handles itself.
#include "foundation/Node.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace Keyquill {

class TElement;
class TPaletteItem;
class TVisualElement;
struct TElementClass;
struct TPaletteItemState;

using TPaletteItemList = QList<TPaletteItem*>;
using TVisualElementList = QList<TVisualElement*>;

class TPalette : public TNode
{
  KQ_OBJECT(TPalette, TNode)
};

class TPaletteNode : public TNode
{
  KQ_OBJECT(TPaletteNode, TNode)
public:
  int32_t Weight = 0;
  int32_t CaptionId = 0;

  QString Caption() const;
};

class TPaletteGroup : public TPaletteNode
{
  KQ_OBJECT(TPaletteGroup, TPaletteNode)
public:
  TPaletteGroup() = default;
  TPaletteGroup(TPalette* APalette, int32_t AWeight, int32_t ACaptionId);
};

class TPaletteItem : public TPaletteNode
{
  KQ_OBJECT(TPaletteItem, TPaletteNode)
public:
  // Flags
  static constexpr uint16_t pfSelectionOnly = 0x0001;
  static constexpr uint16_t pfNoSelection = 0x0002;
  static constexpr uint16_t pfSingleSelection = 0x0004;
  static constexpr uint16_t pfAlwaysDisabled = 0x0008;
  static constexpr uint16_t pfUnused = 0x0010;
  static constexpr uint16_t pfNoUpdate = 0x0020;
  static constexpr uint16_t pfReadOnlyDisabled = 0x0040;
  static constexpr uint16_t pfOwnLine = 0x0080;
  static constexpr uint16_t pfLarge = 0x0100;
  static constexpr uint16_t pfToggle = 0x0200;
  static constexpr uint16_t pfRadio = 0x0400;
  static constexpr uint16_t pfNewColumn = 0x0800;
  static constexpr uint16_t pfNoCaption = 0x1000;
  static constexpr uint16_t pfDropDown = 0x2000;
  static constexpr uint16_t pfTwoPart = 0x4000;

  int32_t HintId = 0;
  int32_t SmallImageIndex = -1;
  int32_t LargeImageIndex = -1;
  uint16_t Flags = 0;
  QString Letter;
  uint8_t GroupIndex = 0;
  const TElementClass* ElementClass = nullptr;

  TPaletteItem() = default;
  TPaletteItem(TNode* AParent, int32_t AWeight, int32_t ACaptionId, int32_t AHintId, int32_t AImageIndex,
               uint16_t AFlags);

  QString Hint() const;
  // The state the palette shows on AElement: what the element answers, then disabled when the
  // entry is always disabled or the element is read-only and the entry refuses that.
  TPaletteItemState StateOn(TVisualElement* AElement);
  bool EnabledByFlags(const TVisualElement* AElement) const;
};

class TSchemePaletteItem : public TPaletteItem
{
  KQ_OBJECT(TSchemePaletteItem, TPaletteItem)
public:
  TSchemePaletteItem() = default;
  // A negative image index becomes the blank first cell of this unit's strip.
  TSchemePaletteItem(TNode* AParent, int32_t AWeight, int32_t ACaptionId, int32_t AHintId,
                     int32_t AImageIndex, uint16_t AFlags);

  // An entry that its flags disable on the element (read-only, always disabled) does nothing.
  virtual bool ExecuteOn(TVisualElement* AElement, bool AParam);
  virtual void ExecuteOnList(const TVisualElementList& AList, bool AParam);
  virtual void GetSound(bool AParam, QString& AName);

  // On the focused element, and on the selected ones: the entry's sound, then the entry. A
  // disabled entry plays nothing.
  bool Execute(TVisualElement* AElement, bool AParam);
  void ExecuteList(const TVisualElementList& AList, bool AParam);
};

class TElementPaletteItem : public TSchemePaletteItem
{
  KQ_OBJECT(TElementPaletteItem, TSchemePaletteItem)
public:
  TElementPaletteItem() = default;
  TElementPaletteItem(TPaletteGroup* AGroup, int32_t AWeight, const TElementClass* AElementClass,
                      int32_t ACaptionId, int32_t AHintId, int32_t AImageIndex, uint16_t AFlags);
  void GetSound(bool AParam, QString& AName) override;
};

// An entry with sub-commands, each a caption and a value text; they run without a sound.
class TSubExecutablePaletteItem : public TSchemePaletteItem
{
  KQ_OBJECT(TSubExecutablePaletteItem, TSchemePaletteItem)
public:
  using TSchemePaletteItem::TSchemePaletteItem;

  virtual void ExecuteSub(TVisualElement* AElement, const QString& AValue);
  // ExecuteSub on each element that reports the entry enabled.
  virtual void ExecuteSubOnList(const TVisualElementList& AList, const QString& AValue);
  virtual void GetSubCommands(TVisualElement* AElement, QStringList& ACaptions, QStringList& AValues) = 0;

  // A sub-command on the focused element; nothing when the entry's flags disable it there.
  bool RunSub(TVisualElement* AElement, const QString& AValue);
};

class TDisablePaletteItem : public TSchemePaletteItem
{
  KQ_OBJECT(TDisablePaletteItem, TSchemePaletteItem)
public:
  using TSchemePaletteItem::TSchemePaletteItem;
  void GetSound(bool AParam, QString& AName) override;
};

// What the palette window shows for an entry; the focused element may adjust it.
struct TPaletteItemTune
{
  TNode* Parent = nullptr;
  QString Caption;
  int32_t SmallImageIndex = -1;
  int32_t LargeImageIndex = -1;
  uint16_t Flags = 0;
  uint8_t GroupIndex = 0;
  QString Letter;
};

// The one palette of the program with this unit's groups and the disable entry.
TPalette& Palette();
TPaletteGroup* PaletteGroupActions();
TPaletteGroup* PaletteGroupOptions();
TPaletteGroup* PaletteGroupInsert();
TPaletteGroup* PaletteGroupState();
TPaletteGroup* PaletteGroupAdditional();
TDisablePaletteItem* DisablePaletteItem();

TElementPaletteItem* FindElementItem(const TElementClass* AClass);
void CollectPaletteItems(TVisualElement* AElement, TPaletteItemList& AList, bool& AForSelection);

} // namespace Keyquill
