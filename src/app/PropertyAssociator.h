#pragma once
// The links between settings and the controls of the settings dialog: each page binds its controls
// to their properties, and applying writes every control back in the order they were bound.
#include "foundation/Method.h"
#include "foundation/Object.h"
#include "platform/ShortcutText.h"

#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QRadioButton;
class QAbstractButton;

namespace Keyquill {

class TProperty;
class TBooleanProperty;
class TEnumProperty;
class TIntegerProperty;
class TStringProperty;

// A whole number with a range; the text may hold anything typed, so a value out of range can be
// shown to the user instead of being silently corrected.
class TNumberEdit : public QLineEdit
{
  Q_OBJECT
public:
  explicit TNumberEdit(QWidget* AParent = nullptr);
  int Minimum() const { return FMin; }
  int Maximum() const { return FMax; }
  void SetRange(int AMin, int AMax);
  void SetValue(int AValue);
  // The number typed; none when the text is not a number.
  std::optional<int> TypedValue() const;
  // The typed number clamped to the range (the minimum when nothing usable is typed).
  int Value() const;
  bool InRange() const;
  QSize sizeHint() const override;

private:
  int FMin = 0, FMax = 0;
};

// Records one key with its modifiers, as a hotkey is pressed; Backspace or Delete alone clears it.
class THotKeyEdit : public QKeySequenceEdit
{
  Q_OBJECT
public:
  explicit THotKeyEdit(QWidget* AParent = nullptr);
  // What the edit holds as hotkey text ("Ctrl+B"); empty when nothing is recorded.
  QString HotKeyText() const;
  void SetHotKeyText(const QString& AText);

protected:
  void keyPressEvent(QKeyEvent* AEvent) override;
  // While it has the focus the edit takes the whole keyboard, so that keys other programs (or
  // this one) hold as hotkeys reach it too.
  void focusInEvent(QFocusEvent* AEvent) override;
  void focusOutEvent(QFocusEvent* AEvent) override;
  void hideEvent(QHideEvent* AEvent) override;

private:
  void SequenceChanged(const QKeySequence& ASequence);
  bool FTrimming = false;
};

class TPropertyAssoc : public TObject
{
  KQ_OBJECT(TPropertyAssoc, TObject)
public:
  TProperty* Property = nullptr;

  explicit TPropertyAssoc(TProperty* AProperty = nullptr) : Property(AProperty) {}
  // Control to property.
  virtual void Apply() {}
  // Whether the association's control lies in AContainer.
  virtual bool ContainsControl(const QWidget* AContainer) const;
  // Property to control.
  virtual void Update() {}

protected:
  static bool IsInside(const QWidget* AControl, const QWidget* AContainer);
};

class TPropertyAssocSingleEditor : public TPropertyAssoc
{
  KQ_OBJECT(TPropertyAssocSingleEditor, TPropertyAssoc)
public:
  QPointer<QWidget> Control;
  TPropertyAssocSingleEditor(TProperty* AProperty, QWidget* AControl)
      : TPropertyAssoc(AProperty), Control(AControl)
  {
  }
  bool ContainsControl(const QWidget* AContainer) const override;
};

class TPropertyAssocBoolInCheckBox : public TPropertyAssocSingleEditor
{
  KQ_OBJECT(TPropertyAssocBoolInCheckBox, TPropertyAssocSingleEditor)
public:
  using TPropertyAssocSingleEditor::TPropertyAssocSingleEditor;
  void Apply() override;
  void Update() override;
};

class TPropertyAssocEnumInComboBox : public TPropertyAssocSingleEditor
{
  KQ_OBJECT(TPropertyAssocEnumInComboBox, TPropertyAssocSingleEditor)
public:
  using TPropertyAssocSingleEditor::TPropertyAssocSingleEditor;
  void Apply() override;
  void Update() override;
};

class TPropertyAssocIntInIntegerEdit : public TPropertyAssocSingleEditor
{
  KQ_OBJECT(TPropertyAssocIntInIntegerEdit, TPropertyAssocSingleEditor)
public:
  using TPropertyAssocSingleEditor::TPropertyAssocSingleEditor;
  void Apply() override;
  void Update() override;
};

class TPropertyAssocStrInComboBox : public TPropertyAssocSingleEditor
{
  KQ_OBJECT(TPropertyAssocStrInComboBox, TPropertyAssocSingleEditor)
public:
  using TPropertyAssocSingleEditor::TPropertyAssocSingleEditor;
  void Apply() override;
  void Update() override;
};

class TPropertyAssocStrInHotKey : public TPropertyAssocSingleEditor
{
  KQ_OBJECT(TPropertyAssocStrInHotKey, TPropertyAssocSingleEditor)
public:
  using TPropertyAssocSingleEditor::TPropertyAssocSingleEditor;
  void Apply() override;
  void Update() override;
};

class TPropertyAssocMultiControls : public TPropertyAssoc
{
  KQ_OBJECT(TPropertyAssocMultiControls, TPropertyAssoc)
public:
  std::vector<QPointer<QAbstractButton>> Controls;
  using TPropertyAssoc::TPropertyAssoc;
  // The first control stands for all.
  bool ContainsControl(const QWidget* AContainer) const override;
};

class TPropertyAssocEnumInRadioButtons : public TPropertyAssocMultiControls
{
  KQ_OBJECT(TPropertyAssocEnumInRadioButtons, TPropertyAssocMultiControls)
public:
  using TPropertyAssocMultiControls::TPropertyAssocMultiControls;
  void Apply() override;
  void Update() override;
};

class TPropertyAssocEvents : public TPropertyAssoc
{
  KQ_OBJECT(TPropertyAssocEvents, TPropertyAssoc)
public:
  using THandler = TMethod<void(TPropertyAssoc* AAssoc, TProperty* AProperty)>;
  QPointer<QWidget> Control;
  THandler OnApply;
  THandler OnUpdate;
  TPropertyAssocEvents(TProperty* AProperty, QWidget* AControl, THandler AApply, THandler AUpdate)
      : TPropertyAssoc(AProperty), Control(AControl), OnApply(AApply), OnUpdate(AUpdate)
  {
  }
  void Apply() override;
  bool ContainsControl(const QWidget* AContainer) const override;
  void Update() override;
};

class TPropertyAssociator : public QObject
{
  Q_OBJECT
public:
  explicit TPropertyAssociator(QObject* AOwner = nullptr);
  ~TPropertyAssociator() override;

  // Each sets the control from the property and registers the association; a label given gets
  // ALabelCaption.
  TPropertyAssoc* BindCheckBox(TBooleanProperty* AProperty, QCheckBox* ACheckBox, const QString& ACaption);
  TPropertyAssoc* BindComboBoxEnum(TEnumProperty* AProperty, QComboBox* AComboBox, const QString& AItems,
                                   const QString& ALabelCaption = QString(), QLabel* ALabel = nullptr);
  TPropertyAssoc* BindRadioButtons(TEnumProperty* AProperty, const std::vector<QAbstractButton*>& AButtons,
                                   const QString& ACaptions);
  TPropertyAssoc* BindIntegerEdit(TIntegerProperty* AProperty, TNumberEdit* AEdit,
                                  const QString& ALabelCaption = QString(), QLabel* ALabel = nullptr);
  TPropertyAssoc* BindComboBoxString(TStringProperty* AProperty, QComboBox* AComboBox,
                                     const QString& ALabelCaption = QString(), QLabel* ALabel = nullptr);
  TPropertyAssoc* BindHotKey(TStringProperty* AProperty, THotKeyEdit* AEdit,
                             const QString& ALabelCaption = QString(), QLabel* ALabel = nullptr);
  TPropertyAssoc* BindEvents(TProperty* AProperty, QWidget* AControl, TPropertyAssocEvents::THandler AApply,
                             TPropertyAssocEvents::THandler AUpdate);

  // Every association's Apply, in the order of binding.
  void Apply();
  // Every association's Update.
  void Update();

  int Count() const { return int(FItems.size()); }
  TPropertyAssoc* Item(int AIndex) const { return FItems[size_t(AIndex)].get(); }

private:
  TPropertyAssoc* Add(std::unique_ptr<TPropertyAssoc> AAssoc);
  std::vector<std::unique_ptr<TPropertyAssoc>> FItems;
};

// The lines of a multi-line string table text (CR LF, LF or the escaped form).
QStringList TextLines(const QString& AText);

} // namespace Keyquill
