#include "app/CHyperLink.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QUrl>

#include "platform/MessageBox.h"
#include "res/StringTable.h"

namespace WYXCtrl {

namespace {

// A lookup that takes longer than this is taken as failed, so a hanging
// helper never freezes the dialog for good.
constexpr int kHelperWaitMs = 5000;
// A desktop file is a few kilobytes; anything much larger is not one.
constexpr qint64 kMaxDesktopFileBytes = 256 * 1024;
constexpr qint64 kMaxHelperOutputBytes = 4096;

QColor ToQColor(COLORREF cr) { return QColor(GetRValue(cr), GetGValue(cr), GetBValue(cr)); }

// A value of a desktop file with its escapes (\s, \n, \t, \r, \\) resolved.
std::string UnescapeDesktopValue(const QByteArray& value) {
  std::string out;
  for (qsizetype i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c != '\\' || i + 1 >= value.size()) {
      out += c;
      continue;
    }
    switch (value[++i]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      default: out += value[i]; break;
    }
  }
  return out;
}

class DesktopLinkLauncher : public LinkLauncher {
 public:
  bool OpenWithDesktop(const std::string& address) override {
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    return url.isValid() && QDesktopServices::openUrl(url);
  }

  std::string DefaultBrowserDesktopId() override {
    QProcess query;
    query.start(QStringLiteral("xdg-mime"),
                {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/http")});
    if (!query.waitForStarted(kHelperWaitMs)) return {};
    if (!query.waitForFinished(kHelperWaitMs)) {
      query.kill();
      query.waitForFinished(kHelperWaitMs);
      return {};
    }
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) return {};
    const QByteArray out = query.readAllStandardOutput().left(kMaxHelperOutputBytes);
    const QByteArray id = out.left(out.indexOf('\n')).trimmed();
    // A desktop file id names a file in the applications folders, never a path.
    if (!id.endsWith(".desktop") || id.contains('/') || id.startsWith('.')) return {};
    return id.toStdString();
  }

  std::optional<std::string> DesktopFileExec(const std::string& desktopId) override {
    const QString id = QString::fromStdString(desktopId);
    for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
      QFile file(dir + QLatin1Char('/') + id);
      if (!file.open(QIODevice::ReadOnly)) continue;
      const QByteArray text = file.read(kMaxDesktopFileBytes);
      bool inEntry = false;
      for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
          inEntry = line == "[Desktop Entry]";
          continue;
        }
        if (!inEntry || !line.startsWith("Exec")) continue;
        const qsizetype eq = line.indexOf('=');
        if (eq < 0 || line.left(eq).trimmed() != "Exec") continue;
        return UnescapeDesktopValue(line.mid(eq + 1).trimmed());
      }
      return std::nullopt;  // the first file found with the id is the one that counts
    }
    return std::nullopt;
  }

  bool StartCommandLine(const std::string& commandLine) override {
    QStringList arguments = QProcess::splitCommand(QString::fromStdString(commandLine));
    if (arguments.isEmpty()) return false;
    const QString program = arguments.takeFirst();
    return QProcess::startDetached(program, arguments);
  }
};

DesktopLinkLauncher g_desktopLauncher;
LinkLauncher* g_pLauncher = &g_desktopLauncher;

}  // namespace

LinkLauncher* SetLinkLauncher(LinkLauncher* pLauncher) {
  LinkLauncher* previous = g_pLauncher == &g_desktopLauncher ? nullptr : g_pLauncher;
  g_pLauncher = pLauncher ? pLauncher : &g_desktopLauncher;
  return previous;
}

std::string BrowserCommandLine(const std::string& exec, const std::string& address) {
  // Up to the address placeholder; "%%" stands for "%", and the other field
  // codes (icon, name, location) mean nothing without a desktop file to fill
  // them in, so they are left out.
  std::string kept;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    if (exec[i] != '%' || i + 1 >= exec.size()) {
      kept += exec[i];
      continue;
    }
    const char code = exec[i + 1];
    if (code == 'u' || code == 'U' || code == 'f' || code == 'F') {
      if (!kept.empty() && kept.back() == '"' && i + 2 < exec.size() && exec[i + 2] == '"') kept.pop_back();
      break;
    }
    if (code == '%') kept += '%';
    ++i;
  }
  return kept + " " + address;
}

int ReadDefaultBrowserCommand(std::string& exec) {
  const std::string id = g_pLauncher->DefaultBrowserDesktopId();
  if (id.empty()) return LINK_ERROR_FILE_NOT_FOUND;
  const std::optional<std::string> line = g_pLauncher->DesktopFileExec(id);
  if (!line || line->empty()) return LINK_ERROR_FILE_NOT_FOUND;
  exec = *line;
  return 0;
}

// The show command has no meaning for a program started on X11; the
// desktop decides how the browser's window appears.
int OpenAddress(const std::string& address, int /*nShowCmd*/) {
  const int shellResult = g_pLauncher->OpenWithDesktop(address) ? LINK_RESULT_OPENED : LINK_ERROR_NO_ASSOCIATION;
  if (shellResult > 32) return shellResult;
  std::string exec;
  if (ReadDefaultBrowserCommand(exec) != 0) return shellResult;
  return g_pLauncher->StartCommandLine(BrowserCommandLine(exec, address)) ? LINK_RESULT_OPENED
                                                                          : LINK_ERROR_FILE_NOT_FOUND;
}

void ShowLinkError(int nCode) {
  QApplication::beep();
  ShowMessageBox(FormatPrintf(LoadResString(IDS_LINK_ERROR), nCode), MB_ICONEXCLAMATION | MB_OK);
}

// ---- the control ---------------------------------------------------------

const COLORREF CHyperLink::s_crNormal = RGB(0, 0, 255);
const COLORREF CHyperLink::s_crFollowed = RGB(128, 0, 128);
const COLORREF CHyperLink::s_crPressed = RGB(0, 128, 128);
const COLORREF CHyperLink::s_crPointerOver = RGB(255, 0, 0);

// The hand cursor (resource IDC_HAND_LINK) is the system's own pointing hand.
CHyperLink::CHyperLink(QWidget* pParent) : QLabel(pParent), m_hHandCursor(Qt::PointingHandCursor) {
  setTextFormat(Qt::PlainText);  // an address may hold "<" and "&"
}

CHyperLink::~CHyperLink() {
  if (QWidget::mouseGrabber() == this) releaseMouse();
}

void CHyperLink::PreSubclassWindow() {
  if (m_strTarget.empty()) m_strTarget = text().toStdString();
  if (text().isEmpty()) setText(QString::fromStdString(m_strTarget));

  m_linkFont = font();
  m_linkFont.setUnderline((m_dwLinkFlags & LINK_UNDERLINE) != 0);
  setFont(m_linkFont);
  FitToText();

  setToolTip(QString::fromStdString(m_strTarget));
  setCursor(m_hHandCursor);
  setMouseTracking(true);
  // Reachable with Tab as well as by a click, as links in dialogs are.
  setFocusPolicy((m_dwLinkFlags & LINK_FOCUS_ON_CLICK) ? Qt::StrongFocus : Qt::TabFocus);
}

void CHyperLink::FitToText() {
  if (!(m_dwLinkFlags & LINK_FIT_TEXT)) return;
  QRect r = geometry();
  const QRect c = contentsRect();
  const QFontMetrics fm(m_linkFont);
  const int tw = fm.horizontalAdvance(text());
  const int th = fm.height();

  const Qt::Alignment align = alignment();
  if (align & Qt::AlignVCenter) {
    const int d = (r.height() - th) / 2;
    r.adjust(0, d, 0, -d);
  } else {
    r.setHeight(th);
  }
  if (align & Qt::AlignHCenter) {
    const int d = (r.width() - tw) / 2;
    r.adjust(d, 0, -d, 0);
  } else if (align & Qt::AlignRight) {
    r.setLeft(r.right() + 1 - tw);
  } else {
    r.setWidth(tw);
  }
  setGeometry(r.left(), r.top(), r.width() + (width() - c.width()), r.height() + (height() - c.height()));
  update();
}

COLORREF CHyperLink::TextColour() const {
  if (m_bPointerOver && (m_dwLinkFlags & LINK_POINTER_COLOUR)) return s_crPointerOver;
  if (!(m_dwLinkFlags & LINK_NO_PRESSED_COLOUR) && m_bPressed) return s_crPressed;
  if (m_bFollowed) return s_crFollowed;
  return s_crNormal;
}

void CHyperLink::OpenLink() {
  const int result = OpenAddress(m_strTarget, SW_SHOW);
  if (result <= 32) {
    ShowLinkError(result);
  } else {
    m_bFollowed = TRUE;
    update();
  }
}

void CHyperLink::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, ToQColor(TextColour()));
  style()->drawItemText(&painter, contentsRect(), QStyle::visualAlignment(layoutDirection(), alignment()), pal,
                        isEnabled(), text(), QPalette::WindowText);
  if (hasFocus()) {
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = rect();
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
  }
}

// The mouse is held while the pointer is over the link, so that leaving it
// is seen even when the pointer leaves the dialog at once.
void CHyperLink::mouseMoveEvent(QMouseEvent* pEvent) {
  if (m_bPointerOver) {
    if (!rect().contains(pEvent->position().toPoint())) LeavePointer();
  } else {
    m_bPointerOver = TRUE;
    update();
    grabMouse(m_hHandCursor);
  }
  QLabel::mouseMoveEvent(pEvent);
}

void CHyperLink::LeavePointer() {
  m_bPointerOver = FALSE;
  if (QWidget::mouseGrabber() == this) releaseMouse();
  update();
}

// A grab can be lost to the window system (another window popping up);
// the pointer is then no longer known to be over the link.
void CHyperLink::leaveEvent(QEvent* pEvent) {
  if (m_bPointerOver && QWidget::mouseGrabber() != this) LeavePointer();
  QLabel::leaveEvent(pEvent);
}

void CHyperLink::hideEvent(QHideEvent* pEvent) {
  if (m_bPointerOver) LeavePointer();
  QLabel::hideEvent(pEvent);
}

void CHyperLink::mousePressEvent(QMouseEvent* pEvent) {
  if (pEvent->button() != Qt::LeftButton) {
    QLabel::mousePressEvent(pEvent);
    return;
  }
  if (m_dwLinkFlags & LINK_FOCUS_ON_CLICK) setFocus(Qt::MouseFocusReason);
  if (m_dwLinkFlags & LINK_OPEN_ON_PRESS) OpenLink();
  m_bPressed = TRUE;
  update();
}

void CHyperLink::mouseReleaseEvent(QMouseEvent* pEvent) {
  if (pEvent->button() != Qt::LeftButton) {
    QLabel::mouseReleaseEvent(pEvent);
    return;
  }
  if (m_bPressed && !(m_dwLinkFlags & LINK_OPEN_ON_PRESS)) OpenLink();
}

void CHyperLink::keyPressEvent(QKeyEvent* pEvent) {
  if (pEvent->key() == Qt::Key_Space) {
    // One open per press, not one per repeat of a held key.
    if (!pEvent->isAutoRepeat()) OpenLink();
    return;
  }
  QLabel::keyPressEvent(pEvent);
}

void CHyperLink::focusInEvent(QFocusEvent* pEvent) {
  m_bPressed = TRUE;
  update();
  QLabel::focusInEvent(pEvent);
}

void CHyperLink::focusOutEvent(QFocusEvent* pEvent) {
  m_bPressed = FALSE;
  if (m_bPointerOver) LeavePointer();
  update();
  QLabel::focusOutEvent(pEvent);
}

}  // namespace WYXCtrl
