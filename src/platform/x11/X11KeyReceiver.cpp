/*
 * Creates an input-only window that takes key report messages and hands the key names in them to
 * OnKey. The window and the message atom exist before the event filter is added, since HandleEvent
 * compares events with both. On a dead connection nothing is set up and Handle gives 0.
 */
#include "X11KeyReceiver.h"

#include "X11Connection.h"
#include "X11KeyReport.h"

#include <QString>

#include <X11/Xlib.h>

namespace Keyquill {

TX11KeyReceiver::TX11KeyReceiver() : TX11KeyReceiver(std::make_shared<TX11Connection>()) {}

TX11KeyReceiver::TX11KeyReceiver(std::shared_ptr<TX11Connection> AConnection)
    : FConnection(std::move(AConnection))
{
  if (!FConnection->Alive()) return;
  Display* dpy = FConnection->Display();
  XSetWindowAttributes attributes = {};
  attributes.override_redirect = True;
  FWindow = XCreateWindow(dpy, FConnection->Root(), -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent,
                          CWOverrideRedirect, &attributes);
  FReportAtom = FConnection->Atom(KeyReportAtomName);
  XFlush(dpy);
  FFilterId = FConnection->AddEventFilter([this](XEvent& AEvent) { return HandleEvent(AEvent); });
}

TX11KeyReceiver::~TX11KeyReceiver()
{
  // The filter holds this object's pointer, so it goes first, and even when the connection has
  // died.
  if (FFilterId) FConnection->RemoveEventFilter(FFilterId);
  if (FWindow && FConnection->Alive()) {
    XDestroyWindow(FConnection->Display(), FWindow);
    XFlush(FConnection->Display());
  }
}

TWindowHandle TX11KeyReceiver::Handle()
{
  return FConnection->Alive() ? FWindow : 0;
}

bool TX11KeyReceiver::HandleEvent(XEvent& AEvent)
{
  if (AEvent.type != ClientMessage || AEvent.xclient.window != FWindow ||
      AEvent.xclient.message_type != FReportAtom)
    return false;
  // Any client may send us messages: take only well-formed names.
  if (AEvent.xclient.format != 8) return true;
  // Read as unsigned, or a length byte of 200 would turn negative. One length byte and at most 19
  // name bytes fill the message's 20.
  const int length = static_cast<unsigned char>(AEvent.xclient.data.b[0]);
  if (length < 1 || length > KeyReportMaxBytes) return true;
  const QByteArray bytes(AEvent.xclient.data.b + 1, length);
  const QString name = QString::fromUtf8(bytes);
  // Encoding back must give the same bytes. Rejected reports still count as handled.
  if (name.isEmpty() || name.contains(QChar::ReplacementCharacter) || name.toUtf8() != bytes) return true;
  if (OnKey) OnKey(name);
  return true;
}

} // namespace Keyquill
