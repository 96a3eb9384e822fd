/*
 * Keeps a tree of named settings and moves it to and from a tree of knots. Containers pass
 * loading, saving, assigning and resetting on to their subproperties, while the typed leaves store
 * one value each in a knot of their own name. A setter that alters a leaf sends pmChanged towards
 * the parents, where Message turns it into a pnChanged notification. Loading and resetting write
 * the values directly instead of through the setters.
 */
#include "Props.h"

#include "Knot.h"

namespace Keyquill {

KQ_DEFINE_CLASS(TProperty, TNode)
KQ_DEFINE_CLASS(TOneValueProperty, TProperty)
KQ_DEFINE_CLASS(TBooleanProperty, TOneValueProperty)
KQ_DEFINE_CLASS(TIntegerProperty, TOneValueProperty)
KQ_DEFINE_CLASS(TStringProperty, TOneValueProperty)
KQ_DEFINE_CLASS(TEnumProperty, TOneValueProperty)

namespace {
const QString ValueAttr = QStringLiteral("Value");
}

// TProperty

TProperty::TProperty(TProperty* AParent, const QString& AName) : Name(AName)
{
  if (AParent) SetParent(AParent);
}

// Notifications raised inside an update bracket are dropped, not queued; EndUpdate makes up for
// them with one of its own. The count belongs to this node alone, so a bracket here does not
// silence its parents.
void TProperty::Notify(int ANotify, intptr_t AParam1, intptr_t AParam2)
{
  if (UpdateCount == 0) TNode::Notify(ANotify, AParam1, AParam2);
}

bool TProperty::Message(int AMsg, intptr_t AParam1, intptr_t AParam2)
{
  if (AMsg == pmChanged) Notify(pnChanged, 0, 0);
  return TNode::Message(AMsg, AParam1, AParam2);
}

void TProperty::EndUpdate()
{
  // Decremented first, or Notify would drop this one too. With nested brackets the count goes 2,
  // 1, 0 and only the last step gets through.
  --UpdateCount;
  Notify(pnChanged, 0, 0);
}

void TProperty::Changed()
{
  // The pointer travels as a TProperty*, so a receiver must cast AParam1 back to that type first.
  SendToParents(pmChanged, reinterpret_cast<intptr_t>(this), 0);
}

TProperty* TProperty::FindProperty(const QString& AName) const
{
  for (TProperty* p = FirstProperty(); p; p = p->NextProperty())
    if (p->Name == AName) return p;
  return nullptr;
}

void TProperty::Load(TKnot* AParentKnot)
{
  // A missing knot means defaults, which is what lets a leaf at its default be left out by Save.
  if (TKnot* knot = AParentKnot ? AParentKnot->FindKnot(Name) : nullptr)
    LoadFromKnot(knot);
  else
    ResetToDefault();
}

void TProperty::Save(TKnot* AParentKnot)
{
  SaveToKnot(AParentKnot->GetKnot(Name));
}

void TProperty::LoadFromKnot(TKnot* AKnot)
{
  TPropertyUpdate update(this);
  for (TProperty* p = FirstProperty(); p; p = p->NextProperty())
    p->Load(AKnot);
}

void TProperty::SaveToKnot(TKnot* AKnot)
{
  for (TProperty* p = FirstProperty(); p; p = p->NextProperty())
    p->Save(AKnot);
}

void TProperty::ResetToDefault()
{
  for (TProperty* p = FirstProperty(); p; p = p->NextProperty())
    p->ResetToDefault();
}

void TProperty::Assign(TProperty* ASource)
{
  TPropertyUpdate update(this);
  TProperty* s = ASource ? ASource->FirstProperty() : nullptr;
  // Pairs subproperties by position, not by name, and stops at the shorter list, so both trees
  // need the same order.
  for (TProperty* p = FirstProperty(); p && s; p = p->NextProperty(), s = s->NextProperty())
    p->Assign(s);
}

// TOneValueProperty

void TOneValueProperty::Save(TKnot* AParentKnot)
{
  if (!IsDefault()) TProperty::Save(AParentKnot);
}

void TOneValueProperty::LoadFromKnot(TKnot* AKnot)
{
  // Read before the inherited call, whose bracket ends with the notification, so handlers find the
  // new value.
  ReadValue(AKnot, ValueAttr);
  TProperty::LoadFromKnot(AKnot);
}

void TOneValueProperty::SaveToKnot(TKnot* AKnot)
{
  WriteValue(AKnot, ValueAttr);
  TProperty::SaveToKnot(AKnot);
}

// TBooleanProperty

TBooleanProperty::TBooleanProperty(TProperty* AParent, const QString& AName, bool ADefault)
    : TOneValueProperty(AParent, AName), Value(ADefault), Default(ADefault)
{
}

void TBooleanProperty::SetValue(bool AValue)
{
  if (AValue == Value) return;
  // Stored before Changed so that handlers read the new value.
  Value = AValue;
  Changed();
}

void TBooleanProperty::Assign(TProperty* ASource)
{
  if (auto* s = dynamic_cast<TBooleanProperty*>(ASource)) SetValue(s->Value);
}

void TBooleanProperty::ResetToDefault()
{
  TOneValueProperty::ResetToDefault();
  Value = Default;
}

void TBooleanProperty::ReadValue(TKnot* AKnot, const QString& AAttrName)
{
  Value = AKnot->ReadBool(AAttrName, Default);
}

void TBooleanProperty::WriteValue(TKnot* AKnot, const QString& AAttrName)
{
  AKnot->WriteBool(AAttrName, Value);
}

// TIntegerProperty

TIntegerProperty::TIntegerProperty(TProperty* AParent, const QString& AName, int32_t ADefault, int32_t AMin,
                                   int32_t AMax)
    : TOneValueProperty(AParent, AName), Value(ADefault), Default(ADefault), Min(AMin), Max(AMax)
{
}

void TIntegerProperty::SetValue(int32_t AValue)
{
  // Equal bounds switch the range off. With Min 1 and Max 10, 15 becomes 10, and nothing is sent
  // when Value was 10 already.
  if (Min != Max) AValue = qBound(Min, AValue, Max);
  if (AValue == Value) return;
  Value = AValue;
  Changed();
}

void TIntegerProperty::Assign(TProperty* ASource)
{
  if (auto* s = dynamic_cast<TIntegerProperty*>(ASource)) SetValue(s->Value);
}

void TIntegerProperty::ResetToDefault()
{
  TOneValueProperty::ResetToDefault();
  Value = Default;
}

void TIntegerProperty::ReadValue(TKnot* AKnot, const QString& AAttrName)
{
  Value = AKnot->ReadInteger(AAttrName, Default, Min, Max);
}

void TIntegerProperty::WriteValue(TKnot* AKnot, const QString& AAttrName)
{
  AKnot->WriteInteger(AAttrName, Value);
}

// TStringProperty

TStringProperty::TStringProperty(TProperty* AParent, const QString& AName, const QString& ADefault)
    : TOneValueProperty(AParent, AName), Value(ADefault), Default(ADefault)
{
}

void TStringProperty::SetValue(const QString& AValue)
{
  if (AValue == Value) return;
  Value = AValue;
  Changed();
}

void TStringProperty::Assign(TProperty* ASource)
{
  if (auto* s = dynamic_cast<TStringProperty*>(ASource)) SetValue(s->Value);
}

void TStringProperty::ResetToDefault()
{
  TOneValueProperty::ResetToDefault();
  Value = Default;
}

void TStringProperty::ReadValue(TKnot* AKnot, const QString& AAttrName)
{
  Value = AKnot->ReadString(AAttrName, Default);
}

void TStringProperty::WriteValue(TKnot* AKnot, const QString& AAttrName)
{
  AKnot->WriteString(AAttrName, Value);
}

// TEnumProperty

TEnumProperty::TEnumProperty(TProperty* AParent, const QString& AName, const QStringList& ANames)
    : TOneValueProperty(AParent, AName), Names(ANames)
{
  Value = DefaultIndex();
}

// The first empty name marks the default, index 1 in {"Left", "", "Right"}; a list without one
// falls back to 0.
int32_t TEnumProperty::DefaultIndex() const
{
  for (int32_t i = 0; i < Names.size(); ++i)
    if (Names[i].isEmpty()) return i;
  return 0;
}

bool TEnumProperty::IsDefault() const
{
  // Without an empty name no value counts as default, so Save then writes even index 0.
  return Value >= 0 && Value < Names.size() && Names[Value].isEmpty();
}

void TEnumProperty::SetValue(int32_t AValue)
{
  // The inner qMax keeps the upper bound at 0 for an empty list; with three names, 7 becomes 2.
  AValue = qBound(0, AValue, int32_t(qMax<qsizetype>(Names.size() - 1, 0)));
  if (AValue == Value) return;
  Value = AValue;
  Changed();
}

void TEnumProperty::Assign(TProperty* ASource)
{
  // Copies the index, not the name, so both lists need the same order.
  if (auto* s = dynamic_cast<TEnumProperty*>(ASource)) SetValue(s->Value);
}

void TEnumProperty::ResetToDefault()
{
  TOneValueProperty::ResetToDefault();
  Value = DefaultIndex();
}

void TEnumProperty::ReadValue(TKnot* AKnot, const QString& AAttrName)
{
  const QString text = AKnot->ReadString(AAttrName, QString());
  // Set ahead of the search so that a missing or unknown text leaves the default.
  Value = DefaultIndex();
  if (text.isEmpty()) return;
  for (int32_t i = 0; i < Names.size(); ++i)
    if (Names[i].compare(text, Qt::CaseInsensitive) == 0) {
      Value = i;
      return;
    }
}

void TEnumProperty::WriteValue(TKnot* AKnot, const QString& AAttrName)
{
  if (Value >= 0 && Value < Names.size()) AKnot->WriteString(AAttrName, Names[Value]);
}

} // namespace Keyquill
