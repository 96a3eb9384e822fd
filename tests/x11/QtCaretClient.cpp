// A Qt Widgets target for the caret tests: a QLineEdit over a QTextEdit, offered on the
// accessibility bus by Qt's own bridge (run it with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1), and a
// third field whose accessible text answers whatever character rectangle it is told. Each line on
// standard input is a command:
//   line|text CARET HEX  sets that widget's text (UTF-8 in hex, "-" for none), focuses it and puts
//                        the caret at the character offset CARET
//   bogus X Y W H        focuses the third field, which then reports this rectangle for every
//                        character
// After each command the client prints its own caret, "caret SEQ X Y W H" in screen coordinates
// (a bar as high as the line). It starts by printing "ready WINDOW PID".
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

namespace {

QRect BogusRect;

// A field whose accessible text says every character lies at BogusRect.
class TBogusAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
  explicit TBogusAccessible(QWidget* AWidget) : QAccessibleWidget(AWidget, QAccessible::EditableText) {}
  void* interface_cast(QAccessible::InterfaceType AType) override
  {
    if (AType == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(AType);
  }
  QLineEdit* Edit() const { return static_cast<QLineEdit*>(widget()); }
  void selection(int, int* AStart, int* AEnd) const override { *AStart = *AEnd = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return Edit()->cursorPosition(); }
  void setCursorPosition(int) override {}
  QString text(int AStart, int AEnd) const override { return Edit()->text().mid(AStart, AEnd - AStart); }
  int characterCount() const override { return int(Edit()->text().size()); }
  QRect characterRect(int) const override { return BogusRect; }
  int offsetAtPoint(const QPoint&) const override { return 0; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int, int* AStart, int* AEnd) const override
  {
    *AStart = *AEnd = 0;
    return {};
  }
};

QAccessibleInterface* BogusFactory(const QString&, QObject* AObject)
{
  if (AObject && AObject->objectName() == QLatin1String("bogus") && AObject->isWidgetType())
    return new TBogusAccessible(static_cast<QWidget*>(AObject));
  return nullptr;
}

class TLineEdit : public QLineEdit
{
public:
  using QLineEdit::cursorRect;
};

class TClient : public QWidget
{
public:
  TClient()
  {
    setWindowTitle("Keyquill Qt caret client");
    auto* layout = new QVBoxLayout(this);
    FLine = new TLineEdit;
    FText = new QTextEdit;
    FText->setLineWrapMode(QTextEdit::NoWrap);
    FBogus = new TLineEdit;
    FBogus->setObjectName("bogus");
    FBogus->setText("bogus");
    layout->addWidget(FLine);
    layout->addWidget(FText);
    layout->addWidget(FBogus);
    resize(700, 400);
    move(140, 90);
    FInput = new QSocketNotifier(0, QSocketNotifier::Read, this);
    connect(FInput, &QSocketNotifier::activated, this, [this] { Read(); });
  }

  void ReportReady()
  {
    if (FReady || !FLine->hasFocus()) return;
    FReady = true;
    std::printf("ready %llu %d\n", static_cast<unsigned long long>(winId()), int(getpid()));
    std::fflush(stdout);
  }

private:
  void Read()
  {
    char buffer[16384];
    const ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n <= 0) {
      QApplication::quit();
      return;
    }
    FPending += QByteArray(buffer, int(n));
    int eol;
    while ((eol = FPending.indexOf('\n')) >= 0) {
      Command(FPending.left(eol));
      FPending.remove(0, eol + 1);
    }
  }

  void Command(const QByteArray& ALine)
  {
    const QList<QByteArray> f = ALine.trimmed().split(' ');
    if (f.size() < 3) return;
    ++FSeq;
    if (f[0] == "bogus" && f.size() == 5) {
      BogusRect = QRect(f[1].toInt(), f[2].toInt(), f[3].toInt(), f[4].toInt());
      FCurrent = FBogus;
      FBogus->setFocus();
    } else {
      const QString text = f[2] == "-" ? QString() : QString::fromUtf8(QByteArray::fromHex(f[2]));
      const int caret = f[1].toInt();
      if (f[0] == "line") {
        FCurrent = FLine;
        FLine->setText(text);
        FLine->setFocus();
        FLine->setCursorPosition(caret);
      } else {
        FCurrent = FText;
        FText->setPlainText(text);
        FText->setFocus();
        QTextCursor cursor = FText->textCursor();
        cursor.setPosition(caret);
        FText->setTextCursor(cursor);
      }
    }
    QTimer::singleShot(30, this, [this, seq = FSeq] { PrintCaret(seq); });
  }

  void PrintCaret(int ASeq)
  {
    QRect r;
    if (FCurrent == FText)
      r = QRect(FText->viewport()->mapToGlobal(FText->cursorRect().topLeft()), FText->cursorRect().size());
    else {
      // The line edit's cursor rectangle is widened on both sides of the caret.
      const QRect c = static_cast<TLineEdit*>(FCurrent)->cursorRect();
      r = QRect(FCurrent->mapToGlobal(QPoint(c.center().x(), c.top())), QSize(1, c.height()));
    }
    std::printf("caret %d %d %d 1 %d\n", ASeq, r.x(), r.y(), r.height());
    std::fflush(stdout);
  }

  TLineEdit* FLine;
  QTextEdit* FText;
  TLineEdit* FBogus;
  QWidget* FCurrent = nullptr;
  QSocketNotifier* FInput;
  QByteArray FPending;
  int FSeq = 0;
  bool FReady = false;
};

} // namespace

int main(int argc, char** argv)
{
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  QAccessible::installFactory(BogusFactory);
  TClient client;
  client.show();
  client.activateWindow();
  QTimer ready;
  QObject::connect(&ready, &QTimer::timeout, &client, [&client] { client.ReportReady(); });
  ready.start(20);
  return app.exec();
}
