#pragma once
// Lets a form see the events of one of its controls before and after the control handles them.
//
// The before-handler runs in an event filter on the control; when it does not mark the event
// handled, the event goes on as usual (through the filters installed earlier and the control's own
// handling). The after-handler runs once that delivery is over: Qt offers no hook after a receiver's
// event() other than the application's notify, so the program's application object is a
// TKitApplication, whose notify runs the after-handlers the delivery collected, also when the
// delivery raised.
#include <QApplication>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class QEvent;

namespace Keyquill {

class THooker;

// The event and, after the control handled it, whether its delivery reported it handled.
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
  friend class TKitApplication;
  void Hook();
  void Unhook();
  QPointer<QWidget> FControl;
  bool FDestroying = false;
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

// The program's application object: after each delivery it runs the after-handlers of the hookers
// that saw the event, innermost hooker first.
class TKitApplication : public QApplication
{
  Q_OBJECT
public:
  using QApplication::QApplication;

  bool notify(QObject* AReceiver, QEvent* AEvent) override;
};

} // namespace Keyquill
