// A Qt client for the typing benchmark: a widget that takes key events through Qt's own input
// stack (xcb, xkbcommon, key events) and records the text they carry in a state file a few
// milliseconds after changes. It lays no text out, so Qt's input path is what gets measured.
// Arguments: STATE-FILE
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QSaveFile>
#include <QTimer>
#include <QWidget>

namespace {

class TRecordingWidget : public QWidget
{
public:
  explicit TRecordingWidget(const QString& AStatePath) : FStatePath(AStatePath)
  {
    setWindowTitle("Keyquill bench Qt client");
    setFocusPolicy(Qt::StrongFocus);
    resize(800, 200);
    FWriter.setSingleShot(true);
    FWriter.setInterval(5);
    connect(&FWriter, &QTimer::timeout, this, [this] { Write(); });
  }

  void Write()
  {
    QSaveFile f(FStatePath);
    if (!f.open(QIODevice::WriteOnly)) return;
    f.write("window=" + QByteArray::number(winId()) + "\nfocus=" + (hasFocus() ? "1" : "0") +
            "\ntext=" + FText.toUtf8().toHex() + "\n");
    f.commit();
    update();
  }

protected:
  void keyPressEvent(QKeyEvent* AEvent) override
  {
    const QString t = AEvent->text();
    if (AEvent->key() == Qt::Key_Backspace)
      FText.chop(1);
    else if (!t.isEmpty() && QChar::isPrint(t.toUcs4().front())) // a surrogate pair is one character
      FText += t;
    Changed();
  }
  void focusInEvent(QFocusEvent*) override { Changed(); }
  void focusOutEvent(QFocusEvent*) override { Changed(); }
  void paintEvent(QPaintEvent*) override
  {
    QPainter p(this);
    p.drawText(rect().adjusted(4, 4, -4, -4), Qt::TextWordWrap, FText.right(400));
  }

private:
  void Changed()
  {
    if (!FWriter.isActive()) FWriter.start();
  }

  QString FStatePath;
  QString FText;
  QTimer FWriter;
};

} // namespace

int main(int argc, char** argv)
{
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  TRecordingWidget w(QString::fromLocal8Bit(argv[1]));
  w.show();
  w.activateWindow();
  QTimer::singleShot(0, &w, [&] { w.Write(); });
  return app.exec();
}
