#pragma once
// Property objects: named settings containers and typed leaf values with defaults, loaded from and
// saved to knot trees. Every change of a leaf travels up the tree as a message.
#include "foundation/Bracket.h"
#include "foundation/Node.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace Keyquill {

class TKnot;

class TProperty : public TNode
{
  KQ_OBJECT(TProperty, TNode)
public:
  // Messages of the property tree.
  static constexpr int pmChanged = 1;     // AParam1: the changed leaf
  static constexpr int pmSetDefaults = 2; // the settings file did not exist
  // Notification code of a change.
  static constexpr int pnChanged = 1;

  QString Name;
  int32_t UpdateCount = 0;

  TProperty() = default;
  TProperty(TProperty* AParent, const QString& AName);

  void Notify(int ANotify, intptr_t AParam1 = 0, intptr_t AParam2 = 0) override;
  bool Message(int AMsg, intptr_t AParam1, intptr_t AParam2) override;

  virtual void Load(TKnot* AParentKnot);
  virtual void Save(TKnot* AParentKnot);
  virtual void Assign(TProperty* ASource);
  virtual void LoadFromKnot(TKnot* AKnot);
  virtual void SaveToKnot(TKnot* AKnot);
  virtual void ResetToDefault();

  void BeginUpdate() { ++UpdateCount; }
  // Handlers get one change notification for the whole bracket, changed or not.
  void EndUpdate();
  void Changed();

  TProperty* FirstProperty() const { return static_cast<TProperty*>(FirstSub); }
  TProperty* NextProperty() const { return static_cast<TProperty*>(Next); }
  TProperty* FindProperty(const QString& AName) const;
};

// Runs BeginUpdate/EndUpdate on every exit.
using TPropertyUpdate = TBracket<TProperty, &TProperty::BeginUpdate, &TProperty::EndUpdate>;

class TOneValueProperty : public TProperty
{
  KQ_OBJECT(TOneValueProperty, TProperty)
public:
  using TProperty::TProperty;

  void Save(TKnot* AParentKnot) override;
  void LoadFromKnot(TKnot* AKnot) override;
  void SaveToKnot(TKnot* AKnot) override;

  virtual bool IsDefault() const { return false; }
  virtual void ReadValue(TKnot*, const QString&) {}
  virtual void WriteValue(TKnot*, const QString&) {}
};

class TBooleanProperty : public TOneValueProperty
{
  KQ_OBJECT(TBooleanProperty, TOneValueProperty)
public:
  bool Value = false;
  bool Default = false;

  TBooleanProperty() = default;
  TBooleanProperty(TProperty* AParent, const QString& AName, bool ADefault);

  void SetValue(bool AValue);
  void Assign(TProperty* ASource) override;
  void ResetToDefault() override;
  bool IsDefault() const override { return Value == Default; }
  void ReadValue(TKnot* AKnot, const QString& AAttrName) override;
  void WriteValue(TKnot* AKnot, const QString& AAttrName) override;
};

class TIntegerProperty : public TOneValueProperty
{
  KQ_OBJECT(TIntegerProperty, TOneValueProperty)
public:
  int32_t Value = 0;
  int32_t Default = 0;
  int32_t Min = 0;
  int32_t Max = 0; // Min = Max: no range

  TIntegerProperty() = default;
  TIntegerProperty(TProperty* AParent, const QString& AName, int32_t ADefault, int32_t AMin, int32_t AMax);

  void SetValue(int32_t AValue);
  void Assign(TProperty* ASource) override;
  void ResetToDefault() override;
  bool IsDefault() const override { return Value == Default; }
  void ReadValue(TKnot* AKnot, const QString& AAttrName) override;
  void WriteValue(TKnot* AKnot, const QString& AAttrName) override;
};

class TStringProperty : public TOneValueProperty
{
  KQ_OBJECT(TStringProperty, TOneValueProperty)
public:
  QString Value;
  QString Default;

  TStringProperty() = default;
  TStringProperty(TProperty* AParent, const QString& AName, const QString& ADefault);

  void SetValue(const QString& AValue);
  void Assign(TProperty* ASource) override;
  void ResetToDefault() override;
  bool IsDefault() const override { return Value == Default; }
  void ReadValue(TKnot* AKnot, const QString& AAttrName) override;
  void WriteValue(TKnot* AKnot, const QString& AAttrName) override;
};

// Value is an index into Names; the one empty name is the default and is never written.
class TEnumProperty : public TOneValueProperty
{
  KQ_OBJECT(TEnumProperty, TOneValueProperty)
public:
  int32_t Value = 0;
  QStringList Names;

  TEnumProperty() = default;
  TEnumProperty(TProperty* AParent, const QString& AName, const QStringList& ANames);

  int32_t DefaultIndex() const;
  void SetValue(int32_t AValue);
  void Assign(TProperty* ASource) override;
  void ResetToDefault() override;
  bool IsDefault() const override;
  void ReadValue(TKnot* AKnot, const QString& AAttrName) override;
  void WriteValue(TKnot* AKnot, const QString& AAttrName) override;
};

} // namespace Keyquill
