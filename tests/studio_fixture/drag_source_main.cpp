// velora_drag_source [-at X,Y,W,H] FILE...
// A second program for studio checks of drops from outside the playout program: a small window
// that starts a drag of the given local files (as "text/uri-list") when the mouse is pressed on it
// and moved. Drive it with xdotool (mousedown on this window, mousemove over the target window,
// mouseup); it prints the drop action the target answered, so a refused drop shows as "ignored".
#include <QApplication>
#include <QDrag>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QStringList>
#include <QUrl>
#include <cstdio>

namespace {

class TDragSourceWindow : public QLabel {
 public:
  explicit TDragSourceWindow(QList<QUrl> urls) : fUrls(std::move(urls)) {
    setWindowTitle(QStringLiteral("velora_drag_source"));
    setAlignment(Qt::AlignCenter);
    setText(QStringLiteral("Drag %1 file(s) from here").arg(fUrls.size()));
    setStyleSheet(QStringLiteral("background: #ffe9a8; border: 2px solid #b08000;"));
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) fPressPosition = event->position().toPoint();
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (!(event->buttons() & Qt::LeftButton) ||
        (event->position().toPoint() - fPressPosition).manhattanLength() <
            QApplication::startDragDistance())
      return;
    auto* drag = new QDrag(this);
    auto* data = new QMimeData;
    data->setUrls(fUrls);
    drag->setMimeData(data);
    const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction);
    const char* name = action == Qt::CopyAction   ? "copy"
                       : action == Qt::MoveAction ? "move"
                       : action == Qt::LinkAction ? "link"
                                                  : "ignored";
    std::printf("drop: %s\n", name);
    std::fflush(stdout);
  }

 private:
  QList<QUrl> fUrls;
  QPoint fPressPosition;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QStringList args = QApplication::arguments().mid(1);
  QRect geometry(0, 0, 200, 80);
  if (args.size() >= 2 && args[0] == QLatin1String("-at")) {
    const QStringList parts = args[1].split(QLatin1Char(','));
    if (parts.size() == 4)
      geometry = QRect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt());
    args = args.mid(2);
  }
  QList<QUrl> urls;
  for (const QString& file : args) {
    const QFileInfo info(file);
    if (!info.isFile()) {
      std::fprintf(stderr, "velora_drag_source: no such file: %s\n", qPrintable(file));
      return 2;
    }
    urls << QUrl::fromLocalFile(info.absoluteFilePath());
  }
  if (urls.isEmpty()) {
    std::fprintf(stderr, "usage: velora_drag_source [-at X,Y,W,H] FILE...\n");
    return 2;
  }
  TDragSourceWindow window(urls);
  window.setGeometry(geometry);
  window.show();
  return QApplication::exec();
}
