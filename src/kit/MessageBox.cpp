/*
 * Shows a modal message box, or passes it to a replacement handler, and turns the button pressed
 * into one of the mb answers. ShowMessageBox first settles text, caption and the topmost flag, so
 * that a handler receives the same final values the real box would use. The two lowest hex digits
 * of the flags then choose the buttons and the icon. Exceptions reach the same path through
 * ShowException once RouteErrorsToMessageBox has been called.
 */
#include "MessageBox.h"

#include "foundation/Localization.h"
#include "foundation/StringIds.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace Keyquill {

namespace {
TMessageBoxHandler& Handler()
{
  // A function-local static is built on first use, so the handler can be set during static
  // initialization elsewhere.
  static TMessageBoxHandler Instance;
  return Instance;
}
} // namespace

QString MessageBoxText(const QString& AText)
{
  if (AText.isEmpty()) return AText;
  const QChar last = AText.back();
  // Japanese and Chinese sentences end with their own full-width marks.
  if (last == u'\u3002' || last == u'\uFF1F' || last == u'\uFF01' || last == u'\uFF0E') return AText;
  const bool cjk = (last.unicode() >= 0x3000 && last.unicode() <= 0x9FFF) ||
                   (last.unicode() >= 0xFF00 && last.unicode() <= 0xFFEF);
  if (cjk) return AText + u'\u3002';
  // Codes below 34 are the control characters, the space (32) and the exclamation mark (33).
  if (last.unicode() >= 34 && last != u'.' && last != u'?') return AText + u'.';
  return AText;
}

QString MessageBoxCaption(const QString& ACaption)
{
  return ACaption.isEmpty() ? LoadStr(sid::ProgramName) : ACaption;
}

void SetMessageBoxHandler(TMessageBoxHandler AHandler)
{
  Handler() = std::move(AHandler);
}

int ShowMessageBox(const QString& AText, const QString& ACaption, uint32_t AFlags)
{
  const QString text = MessageBoxText(AText);
  const QString caption = MessageBoxCaption(ACaption);
  QWidget* active = QApplication::activeWindow();
  if (active && active->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) AFlags |= mb::MB_TOPMOST;
  if (Handler()) return Handler()(text, caption, AFlags);

  QMessageBox box(active);
  box.setWindowTitle(caption);
  box.setText(text);
  // The icon values share bits (0x30 contains 0x10 and 0x20), so the whole digit is compared
  // rather than single bits.
  switch (AFlags & 0xF0) {
  case mb::MB_ICONERROR:
    box.setIcon(QMessageBox::Critical);
    break;
  case mb::MB_ICONQUESTION:
    box.setIcon(QMessageBox::Question);
    break;
  case mb::MB_ICONWARNING:
    box.setIcon(QMessageBox::Warning);
    break;
  case mb::MB_ICONINFORMATION:
    box.setIcon(QMessageBox::Information);
    break;
  default:
    break;
  }
  struct TButton
  {
    QMessageBox::StandardButton Standard;
    int Answer;
    int TextId; // 0: Qt's own caption
  };
  // The order matters: MB_DEFBUTTON2 and MB_DEFBUTTON3 count positions in it, and the last answer
  // stands for Escape when there is more than one button.
  std::vector<TButton> buttons;
  switch (AFlags & 0xF) {
  case mb::MB_OKCANCEL:
    buttons = {{QMessageBox::Ok, mb::IDOK, sid::Ok}, {QMessageBox::Cancel, mb::IDCANCEL, sid::Cancel}};
    break;
  case mb::MB_YESNOCANCEL:
    buttons = {{QMessageBox::Yes, mb::IDYES, 0},
               {QMessageBox::No, mb::IDNO, 0},
               {QMessageBox::Cancel, mb::IDCANCEL, sid::Cancel}};
    break;
  case mb::MB_YESNO:
    buttons = {{QMessageBox::Yes, mb::IDYES, 0}, {QMessageBox::No, mb::IDNO, 0}};
    break;
  default:
    buttons = {{QMessageBox::Ok, mb::IDOK, sid::Ok}};
    break;
  }
  QMessageBox::StandardButtons standard;
  for (const TButton& b : buttons)
    standard |= b.Standard;
  box.setStandardButtons(standard);
  for (const TButton& b : buttons)
    if (b.TextId)
      if (QString t = LoadStr(b.TextId); !t.isEmpty()) box.button(b.Standard)->setText(t);
  const size_t def = (AFlags & mb::MB_DEFBUTTON3) ? 2 : (AFlags & mb::MB_DEFBUTTON2) ? 1 : 0;
  // With MB_YESNO and MB_DEFBUTTON3 the index 2 is past the two buttons, and no default is set
  // here.
  if (def < buttons.size()) box.setDefaultButton(buttons[def].Standard);
  if (AFlags & mb::MB_TOPMOST) box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  box.exec();
  for (const TButton& b : buttons)
    if (box.clickedButton() == box.button(b.Standard)) return b.Answer;
  // Closed without a button: the answer of Escape.
  return buttons.size() > 1 ? buttons.back().Answer : mb::IDOK;
}

void ShowException(const std::exception& AError)
{
  // The program's own error carries its text as a QString; other exceptions supply bytes that are
  // read in the local 8-bit encoding.
  const auto* own = dynamic_cast<const EKeyquillError*>(&AError);
  ShowMessageBox(own ? own->Message() : QString::fromLocal8Bit(AError.what()), QString(), mb::MB_ICONERROR);
}

void RouteErrorsToMessageBox()
{
  SetErrorSink([](const std::exception& AError) { ShowException(AError); });
}

} // namespace Keyquill
