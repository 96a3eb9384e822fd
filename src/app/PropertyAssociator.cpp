/*
 * Moves setting values between property objects and the Qt widgets that edit them. A Bind call
 * prepares the widget's captions or items, wraps property and widget in an association and passes
 * it to Add, which loads the property's value into the widget before keeping the association.
 * After that Update copies properties to widgets and Apply copies widgets back to properties.
 * Widgets are held through QPointer and cast at each use, so a single-editor association whose
 * widget is gone does nothing. Property pointers are raw and must stay valid for as long as Apply
 * or Update can run.
 */
#include "app/PropertyAssociator.h"

#include "markup/Props.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace Keyquill {

KQ_DEFINE_CLASS(TPropertyAssoc, TObject)
KQ_DEFINE_CLASS(TPropertyAssocSingleEditor, TPropertyAssoc)
KQ_DEFINE_CLASS(TPropertyAssocBoolInCheckBox, TPropertyAssocSingleEditor)
KQ_DEFINE_CLASS(TPropertyAssocEnumInComboBox, TPropertyAssocSingleEditor)
KQ_DEFINE_CLASS(TPropertyAssocIntInIntegerEdit, TPropertyAssocSingleEditor)
KQ_DEFINE_CLASS(TPropertyAssocStrInComboBox, TPropertyAssocSingleEditor)
KQ_DEFINE_CLASS(TPropertyAssocStrInHotKey, TPropertyAssocSingleEditor)
KQ_DEFINE_CLASS(TPropertyAssocMultiControls, TPropertyAssoc)
KQ_DEFINE_CLASS(TPropertyAssocEnumInRadioButtons, TPropertyAssocMultiControls)
KQ_DEFINE_CLASS(TPropertyAssocEvents, TPropertyAssoc)

QStringList TextLines(const QString& AText)
{
  // An empty text gives no lines at all, where split would give one empty line and so a blank
  // combo box item. A line break at the very end still yields an empty last line.
  QString text = AText;
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  if (text.isEmpty()) return {};
  return text.split(u'\n');
}

// ---- TNumberEdit

TNumberEdit::TNumberEdit(QWidget* AParent) : QLineEdit(AParent)
{
  // Digits and a sign only; the range is checked when the value is taken, so the user sees it.
  setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]{0,9}")), this));
}

// A maximum below the minimum is raised to it, so SetRange(5, 2) gives 5 to 5; qBound in Value
// needs the bounds in order. The text shown is left alone.
void TNumberEdit::SetRange(int AMin, int AMax)
{
  FMin = AMin;
  FMax = qMax(AMin, AMax);
}

// Sets the text without clamping, so a value outside the range stays visible and InRange answers
// false for it.
void TNumberEdit::SetValue(int AValue)
{
  setText(QString::number(AValue));
}

// The validator lets an empty text and a lone "-" through while the user types; neither converts,
// so both give none.
std::optional<int> TNumberEdit::TypedValue() const
{
  bool ok = false;
  const int value = text().trimmed().toInt(&ok);
  if (!ok) return std::nullopt;
  return value;
}

// With a range of 1 to 60, a typed 75 gives 60 and a lone "-" gives 1.
int TNumberEdit::Value() const
{
  const auto typed = TypedValue();
  return typed ? qBound(FMin, *typed, FMax) : FMin;
}

// Unlike Value, which falls back to the minimum, text that is not a number counts as out of range
// here.
bool TNumberEdit::InRange() const
{
  const auto typed = TypedValue();
  return typed && *typed >= FMin && *typed <= FMax;
}

QSize TNumberEdit::sizeHint() const
{
  // Room for the longest number of the range, not a whole line.
  const QString widest = QString::number(qAbs(FMin) > qAbs(FMax) ? FMin : FMax) + QStringLiteral("00");
  // The width comes from the bound with more magnitude: for -5 to 100 the text "10000" is
  // measured. The two added zeros leave slack, which also covers a minus sign when both bounds are
  // equally large.
  QSize hint = QLineEdit::sizeHint();
  hint.setWidth(fontMetrics().horizontalAdvance(widest) + 2 * textMargins().left() + 16);
  return hint;
}

// ---- THotKeyEdit

THotKeyEdit::THotKeyEdit(QWidget* AParent) : QKeySequenceEdit(AParent)
{
  // The signal also fires for a sequence set by code, so SetHotKeyText passes through
  // SequenceChanged as well.
  connect(this, &QKeySequenceEdit::keySequenceChanged, this, &THotKeyEdit::SequenceChanged);
}

// PortableText does not depend on the interface language, so the stored text reads back the same
// after a language change.
QString THotKeyEdit::HotKeyText() const
{
  const QKeySequence sequence = keySequence();
  if (sequence.isEmpty()) return QString();
  return sequence.toString(QKeySequence::PortableText);
}

void THotKeyEdit::SetHotKeyText(const QString& AText)
{
  setKeySequence(QKeySequence::fromString(AText, QKeySequence::PortableText));
}

void THotKeyEdit::keyPressEvent(QKeyEvent* AEvent)
{
  // A hotkey is one key: Backspace or Delete alone clears instead of being recorded.
  if ((AEvent->key() == Qt::Key_Backspace || AEvent->key() == Qt::Key_Delete) &&
      (AEvent->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    // The keypad flag was masked out, so the keypad's Delete clears too, while Ctrl+Delete is
    // recorded as a hotkey. SequenceChanged ignores the empty sequence that results and emits no
    // editingFinished for it.
    clear();
    AEvent->accept();
    return;
  }
  QKeySequenceEdit::keyPressEvent(AEvent);
}

void THotKeyEdit::focusInEvent(QFocusEvent* AEvent)
{
  QKeySequenceEdit::focusInEvent(AEvent);
  grabKeyboard();
}

// Pairs with the grab in focusInEvent; a grab left in place would keep keys from every other
// widget.
void THotKeyEdit::focusOutEvent(QFocusEvent* AEvent)
{
  releaseKeyboard();
  QKeySequenceEdit::focusOutEvent(AEvent);
}

// A second release point for an edit hidden while it holds the grab. Releasing does nothing when
// the edit is not the grabber, so both handlers may run.
void THotKeyEdit::hideEvent(QHideEvent* AEvent)
{
  releaseKeyboard();
  QKeySequenceEdit::hideEvent(AEvent);
}

void THotKeyEdit::SequenceChanged(const QKeySequence& ASequence)
{
  // The editor records up to four key combinations; a hotkey is the first one alone, and setting
  // it ends the recording at once.
  if (FTrimming || ASequence.count() < 1) return;
  // setKeySequence can emit keySequenceChanged again and re-enter this method; the flag turns that
  // inner call away. "Ctrl+K, Ctrl+C" is thus cut to "Ctrl+K" with a single editingFinished.
  FTrimming = true;
  setKeySequence(QKeySequence(ASequence[0]));
  FTrimming = false;
  emit editingFinished();
}

// ---- associations

bool TPropertyAssoc::IsInside(const QWidget* AControl, const QWidget* AContainer)
{
  // A control counts as inside itself. A QPointer whose widget was destroyed arrives as null and
  // gives false.
  return AControl && AContainer && (AControl == AContainer || AContainer->isAncestorOf(AControl));
}

bool TPropertyAssoc::ContainsControl(const QWidget*) const
{
  return false;
}

bool TPropertyAssocSingleEditor::ContainsControl(const QWidget* AContainer) const
{
  return IsInside(Control, AContainer);
}

// qobject_cast gives null for a destroyed widget or one of another type, and the property then
// keeps its value. The static_cast is unchecked: it relies on the Bind method having taken a
// property of the matching type. The other single-editor associations work the same way.
void TPropertyAssocBoolInCheckBox::Apply()
{
  if (auto* box = qobject_cast<QCheckBox*>(Control.data()))
    static_cast<TBooleanProperty*>(Property)->SetValue(box->isChecked());
}

void TPropertyAssocBoolInCheckBox::Update()
{
  if (auto* box = qobject_cast<QCheckBox*>(Control.data()))
    box->setChecked(static_cast<TBooleanProperty*>(Property)->Value);
}

// The item's position is the enum value, so the items must be listed in the order of the enum.
void TPropertyAssocEnumInComboBox::Apply()
{
  if (auto* box = qobject_cast<QComboBox*>(Control.data()))
    static_cast<TEnumProperty*>(Property)->SetValue(box->currentIndex());
}

void TPropertyAssocEnumInComboBox::Update()
{
  if (auto* box = qobject_cast<QComboBox*>(Control.data()))
    box->setCurrentIndex(static_cast<TEnumProperty*>(Property)->Value);
}

void TPropertyAssocIntInIntegerEdit::Apply()
{
  if (auto* edit = qobject_cast<TNumberEdit*>(Control.data())) {
    // The property clamps what lies outside its range.
    auto* property = static_cast<TIntegerProperty*>(Property);
    const auto typed = edit->TypedValue();
    // The fallback minimum is the one the last Update copied from the property.
    property->SetValue(typed ? *typed : edit->Minimum());
  }
}

void TPropertyAssocIntInIntegerEdit::Update()
{
  if (auto* edit = qobject_cast<TNumberEdit*>(Control.data())) {
    auto* property = static_cast<TIntegerProperty*>(Property);
    // The range is taken over at each update, because Apply falls back on the edit's minimum.
    edit->SetRange(property->Min, property->Max);
    edit->SetValue(property->Value);
  }
}

void TPropertyAssocStrInComboBox::Apply()
{
  if (auto* box = qobject_cast<QComboBox*>(Control.data()))
    static_cast<TStringProperty*>(Property)->SetValue(box->currentText());
}

void TPropertyAssocStrInComboBox::Update()
{
  auto* box = qobject_cast<QComboBox*>(Control.data());
  if (!box) return;
  const QString& value = static_cast<TStringProperty*>(Property)->Value;
  // An editable box can show a text that is not among its items. Otherwise the text has to match
  // an item exactly, case included; findText answers -1 when none does, which leaves nothing
  // selected.
  if (box->isEditable())
    box->setEditText(value);
  else
    box->setCurrentIndex(box->findText(value, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void TPropertyAssocStrInHotKey::Apply()
{
  auto* edit = qobject_cast<THotKeyEdit*>(Control.data());
  if (!edit) return;
  auto* property = static_cast<TStringProperty*>(Property);
  const QString text = edit->HotKeyText();
  THotKey key, stored;
  // Text that does not parse as a hotkey is stored as it stands.
  if (!TextToHotKey(text, key)) {
    property->SetValue(text);
    return;
  }
  // The same key written another way ("ctrl+b") is no change.
  if (TextToHotKey(property->Value, stored) && stored == key) return;
  // Reached for a different key or when the stored text does not parse; the new key is written in
  // the one spelling HotKeyToText gives.
  property->SetValue(HotKeyToText(key));
}

void TPropertyAssocStrInHotKey::Update()
{
  if (auto* edit = qobject_cast<THotKeyEdit*>(Control.data()))
    edit->SetHotKeyText(static_cast<TStringProperty*>(Property)->Value);
}

bool TPropertyAssocMultiControls::ContainsControl(const QWidget* AContainer) const
{
  return !Controls.empty() && IsInside(Controls.front(), AContainer);
}

void TPropertyAssocEnumInRadioButtons::Apply()
{
  // The index is the button's place in Controls. A destroyed button is skipped but keeps its
  // place, so the ones after it still stand for the same values.
  int index = -1;
  for (size_t i = 0; i < Controls.size(); ++i)
    if (Controls[i] && Controls[i]->isChecked()) {
      index = int(i);
      break;
    }
  // None checked gives -1, which the property clamps to its first value.
  static_cast<TEnumProperty*>(Property)->SetValue(index);
}

void TPropertyAssocEnumInRadioButtons::Update()
{
  const int index = static_cast<TEnumProperty*>(Property)->Value;
  // In an exclusive group Qt ignores unchecking the checked button, but checking the matching one
  // clears it, so the loop ends right whichever comes first.
  for (size_t i = 0; i < Controls.size(); ++i)
    if (Controls[i]) Controls[i]->setChecked(int(i) == index);
}

// The handler gets the association as well, through which it can reach Control. It is called even
// when that widget is gone, so it has to check.
void TPropertyAssocEvents::Apply()
{
  if (OnApply) OnApply(this, Property);
}

bool TPropertyAssocEvents::ContainsControl(const QWidget* AContainer) const
{
  return IsInside(Control, AContainer);
}

void TPropertyAssocEvents::Update()
{
  if (OnUpdate) OnUpdate(this, Property);
}

// ---- TPropertyAssociator

TPropertyAssociator::TPropertyAssociator(QObject* AOwner) : QObject(AOwner) {}
TPropertyAssociator::~TPropertyAssociator() = default;

// Updating first makes the control show the setting as soon as it is bound. The associator owns
// the association; the returned pointer stays valid as FItems grows, since only the unique_ptrs
// move.
TPropertyAssoc* TPropertyAssociator::Add(std::unique_ptr<TPropertyAssoc> AAssoc)
{
  AAssoc->Update();
  FItems.push_back(std::move(AAssoc));
  return FItems.back().get();
}

namespace {
// The buddy makes a mnemonic in the caption move the focus to the editor.
void SetLabel(QLabel* ALabel, const QString& ACaption, QWidget* ABuddy)
{
  if (!ALabel) return;
  ALabel->setText(ACaption);
  ALabel->setBuddy(ABuddy);
}
} // namespace

TPropertyAssoc* TPropertyAssociator::BindCheckBox(TBooleanProperty* AProperty, QCheckBox* ACheckBox,
                                                  const QString& ACaption)
{
  // The layout gives the box the width of its caption, whatever the language.
  ACheckBox->setText(ACaption);
  return Add(std::make_unique<TPropertyAssocBoolInCheckBox>(AProperty, ACheckBox));
}

TPropertyAssoc* TPropertyAssociator::BindComboBoxEnum(TEnumProperty* AProperty, QComboBox* AComboBox,
                                                      const QString& AItems, const QString& ALabelCaption,
                                                      QLabel* ALabel)
{
  // The items must be in place before Add, whose Update selects one by index; filling the box
  // afterwards would lose the selection.
  AComboBox->clear();
  AComboBox->addItems(TextLines(AItems));
  SetLabel(ALabel, ALabelCaption, AComboBox);
  return Add(std::make_unique<TPropertyAssocEnumInComboBox>(AProperty, AComboBox));
}

TPropertyAssoc* TPropertyAssociator::BindRadioButtons(TEnumProperty* AProperty,
                                                      const std::vector<QAbstractButton*>& AButtons,
                                                      const QString& ACaptions)
{
  auto assoc = std::make_unique<TPropertyAssocEnumInRadioButtons>(AProperty);
  const QStringList captions = TextLines(ACaptions);
  for (size_t i = 0; i < AButtons.size(); ++i) {
    // value() gives an empty string past the end, so buttons beyond the last caption get a blank
    // text.
    AButtons[i]->setText(captions.value(qsizetype(i)));
    assoc->Controls.emplace_back(AButtons[i]);
  }
  // All buttons must be in Controls by now, because Add checks the one that matches the property.
  return Add(std::move(assoc));
}

TPropertyAssoc* TPropertyAssociator::BindIntegerEdit(TIntegerProperty* AProperty, TNumberEdit* AEdit,
                                                     const QString& ALabelCaption, QLabel* ALabel)
{
  SetLabel(ALabel, ALabelCaption, AEdit);
  return Add(std::make_unique<TPropertyAssocIntInIntegerEdit>(AProperty, AEdit));
}

// The items are not filled here. A box that is not editable needs them before this call, or the
// update inside Add finds nothing to select.
TPropertyAssoc* TPropertyAssociator::BindComboBoxString(TStringProperty* AProperty, QComboBox* AComboBox,
                                                        const QString& ALabelCaption, QLabel* ALabel)
{
  SetLabel(ALabel, ALabelCaption, AComboBox);
  return Add(std::make_unique<TPropertyAssocStrInComboBox>(AProperty, AComboBox));
}

TPropertyAssoc* TPropertyAssociator::BindHotKey(TStringProperty* AProperty, THotKeyEdit* AEdit,
                                                const QString& ALabelCaption, QLabel* ALabel)
{
  SetLabel(ALabel, ALabelCaption, AEdit);
  return Add(std::make_unique<TPropertyAssocStrInHotKey>(AProperty, AEdit));
}

// AUpdate runs before this returns, so whatever it uses must be ready, and the association is not
// yet among the items at that moment.
TPropertyAssoc* TPropertyAssociator::BindEvents(TProperty* AProperty, QWidget* AControl,
                                                TPropertyAssocEvents::THandler AApply,
                                                TPropertyAssocEvents::THandler AUpdate)
{
  return Add(std::make_unique<TPropertyAssocEvents>(AProperty, AControl, AApply, AUpdate));
}

void TPropertyAssociator::Apply()
{
  // Nothing called from here may bind another control: adding to FItems would invalidate this
  // loop's iterators.
  for (const auto& assoc : FItems)
    assoc->Apply();
}

void TPropertyAssociator::Update()
{
  for (const auto& assoc : FItems)
    assoc->Update();
}

} // namespace Keyquill
