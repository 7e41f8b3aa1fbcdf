// The other program of the file-drop test: a small window that starts a drag
// of the files named on its command line as soon as the left button is
// pressed on it and moved. With --deny the drag also carries the format that
// marks a drag as not to be dropped on a player. Prints "drop: copy",
// "drop: none" or "drop: other" when the drag ends, and stays: the target
// reads the dropped data from it after the drop, as from a file manager.
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>
#include <QWidget>
#include <cstdio>
#include <cstring>

namespace {

class DragSource : public QWidget {
 public:
  DragSource(QList<QUrl> urls, bool bDeny) : m_urls(std::move(urls)), m_bDeny(bDeny) {
    setWindowTitle(QStringLiteral("quorvix drag source"));
    resize(200, 120);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(0xe0, 0xe8, 0xf0));
    p.drawText(rect(), Qt::AlignCenter, QStringLiteral("drag me"));
  }
  void mousePressEvent(QMouseEvent* e) override { m_start = e->position().toPoint(); }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (m_bStarted || !(e->buttons() & Qt::LeftButton)) return;
    if ((e->position().toPoint() - m_start).manhattanLength() < QApplication::startDragDistance()) return;
    m_bStarted = true;
    auto* data = new QMimeData;
    data->setUrls(m_urls);
    if (m_bDeny) data->setData(QStringLiteral("DenyClipboardFormat_6F70FCF2_F257_4d88_A10C_965C13859B8B"), "1");
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    const Qt::DropAction result = drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
    std::printf("drop: %s\n", result == Qt::CopyAction ? "copy" : result == Qt::IgnoreAction ? "none" : "other");
    std::fflush(stdout);
  }

 private:
  QList<QUrl> m_urls;
  bool m_bDeny;
  bool m_bStarted = false;
  QPoint m_start;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QList<QUrl> urls;
  bool bDeny = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--deny") == 0)
      bDeny = true;
    else
      urls << QUrl::fromLocalFile(QString::fromLocal8Bit(argv[i]));
  }
  DragSource w(urls, bDeny);
  w.show();
  return app.exec();
}
