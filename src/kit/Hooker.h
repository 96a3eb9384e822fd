#pragma once
// Lets a form see the events of one of its controls before and after the control handles them.
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class QEvent;

namespace Keyquill {

class THooker;

// The event and, after the control handled it, whether the control accepted it.
struct THookerMessage
{
  QEvent* Event = nullptr;
  bool Result = false;
};

// Before: AHandled may be set to keep the event from the control. After: AHandled is the value the
// before handler left.
using THookerMessageEvent = std::function<void(THooker* ASender, THookerMessage& AMessage, bool& AHandled)>;

class TCustomHooker : public QObject
{
  Q_OBJECT
public:
  explicit TCustomHooker(QObject* AOwner = nullptr);
  ~TCustomHooker() override;

  QWidget* Control() const { return FControl; }
  void SetControl(QWidget* AControl);

protected:
  virtual void ControlChanged() {}
  virtual void Rehooked() {}
  virtual void DoMessage(THookerMessage& AMessage, bool& AHandled, bool ABefore) = 0;
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
  void Hook();
  void Unhook();
  QPointer<QWidget> FControl;
  bool FDestroying = false;
  bool FInside = false;
};

class THooker : public TCustomHooker
{
  Q_OBJECT
public:
  using TCustomHooker::TCustomHooker;

  THookerMessageEvent OnBeforeMessage;
  THookerMessageEvent OnAfterMessage;

protected:
  void DoMessage(THookerMessage& AMessage, bool& AHandled, bool ABefore) override;
};

} // namespace Keyquill
