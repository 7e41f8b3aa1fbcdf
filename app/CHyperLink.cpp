#include "app/CHyperLink.h"

#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QFocusEvent>
#include <QFutureWatcher>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QPromise>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QThreadPool>
#include <QUrl>
#include <algorithm>
#include <map>
#include <memory>
#include <string_view>

#include "platform/base/Log.h"
#include "platform/base/MessageBox.h"
#include "res/StringTable.h"

namespace WYXCtrl {

namespace {

// The browser look-up runs on a worker, but a helper that hangs must not
// keep the user waiting for the link's answer either.
constexpr int kHelperWaitMs = 1000;
// A desktop file is a few kilobytes; anything much larger is not one.
constexpr qint64 kMaxDesktopFileBytes = 256 * 1024;
constexpr qint64 kMaxHelperOutputBytes = 4096;

QColor ToQColor(COLORREF cr) { return QColor(GetRValue(cr), GetGValue(cr), GetBValue(cr)); }

// A value of a desktop file with its string escapes (\s, \n, \t, \r, \\)
// resolved. Any other backslash stays for the Exec quoting rules to read
// (\" \$ \` written with a single backslash are common).
std::string UnescapeDesktopValue(const QByteArray& value) {
  std::string out;
  for (qsizetype i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c != '\\' || i + 1 >= value.size()) {
      out += c;
      continue;
    }
    switch (value[i + 1]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      default: out += c; continue;
    }
    ++i;
  }
  return out;
}

// "zh_CN.UTF-8@x" gives Name[zh_CN], then Name[zh]; then plain Name.
std::vector<QByteArray> LocalisedKeys(const QByteArray& key) {
  const QString locale = QLocale().name();  // "zh_CN"
  std::vector<QByteArray> keys;
  if (!locale.isEmpty() && locale != QLatin1String("C")) {
    keys.push_back(key + '[' + locale.toUtf8() + ']');
    const qsizetype underscore = locale.indexOf(QLatin1Char('_'));
    if (underscore > 0) keys.push_back(key + '[' + locale.left(underscore).toUtf8() + ']');
  }
  keys.push_back(key);
  return keys;
}

class DesktopLinkLauncher : public LinkLauncher {
 public:
  bool OpenWithDesktop(const std::string& address) override {
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    return url.isValid() && QDesktopServices::openUrl(url);
  }

  std::string DefaultBrowserDesktopId() override {
    QElapsedTimer clock;
    clock.start();
    QProcess query;
    query.start(QStringLiteral("xdg-mime"),
                {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/http")});
    const bool bDone = query.waitForStarted(kHelperWaitMs) &&
                       query.waitForFinished(static_cast<int>(std::max<qint64>(1, kHelperWaitMs - clock.elapsed())));
    if (!bDone) {
      if (query.state() != QProcess::NotRunning) {
        query.kill();
        query.waitForFinished(kHelperWaitMs);
      }
      QLOG("app", "browser look-up: xdg-mime gave no answer within %d ms", kHelperWaitMs);
      return {};
    }
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) return {};
    const QByteArray out = query.readAllStandardOutput().left(kMaxHelperOutputBytes);
    const QByteArray id = out.left(out.indexOf('\n')).trimmed();
    // A desktop file id names a file in the applications folders, never a path.
    if (!id.endsWith(".desktop") || id.contains('/') || id.startsWith('.')) return {};
    return id.toStdString();
  }

  std::optional<DesktopEntry> ReadDesktopEntry(const std::string& desktopId) override {
    const QString id = QString::fromStdString(desktopId);
    for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
      QFile file(dir + QLatin1Char('/') + id);
      if (!file.open(QIODevice::ReadOnly)) continue;
      const QByteArray text = file.read(kMaxDesktopFileBytes);
      std::map<QByteArray, QByteArray> values;
      bool inEntry = false;
      for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
          inEntry = line == "[Desktop Entry]";
          continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (!inEntry || eq <= 0) continue;
        values.emplace(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());  // the first of a key counts
      }
      auto value = [&](const std::vector<QByteArray>& keys) -> std::optional<std::string> {
        for (const QByteArray& key : keys)
          if (auto it = values.find(key); it != values.end()) return UnescapeDesktopValue(it->second);
        return std::nullopt;
      };
      const std::optional<std::string> exec = value({"Exec"});
      // The first file found with the id is the one that counts.
      if (!exec) return std::nullopt;
      DesktopEntry entry;
      entry.exec = *exec;
      entry.name = value(LocalisedKeys("Name")).value_or(std::string());
      entry.icon = value(LocalisedKeys("Icon")).value_or(std::string());
      entry.location = file.fileName().toStdString();
      return entry;
    }
    return std::nullopt;
  }

  bool StartProgram(const std::vector<std::string>& argv) override {
    if (argv.empty()) return false;
    QStringList arguments;
    for (std::size_t i = 1; i < argv.size(); ++i) arguments << QString::fromStdString(argv[i]);
    return QProcess::startDetached(QString::fromStdString(argv[0]), arguments);
  }
};

DesktopLinkLauncher g_desktopLauncher;
LinkLauncher* g_pLauncher = &g_desktopLauncher;

int ReadBrowserEntry(LinkLauncher& launcher, DesktopEntry& entry) {
  const std::string id = launcher.DefaultBrowserDesktopId();
  if (id.empty()) return LINK_ERROR_FILE_NOT_FOUND;
  std::optional<DesktopEntry> found = launcher.ReadDesktopEntry(id);
  if (!found || found->exec.empty()) return LINK_ERROR_FILE_NOT_FOUND;
  entry = std::move(*found);
  return 0;
}

// One piece of an Exec argument as written: text, or a field code.
struct ExecPiece {
  char code;  // 0 for text
  std::string text;
};
struct ExecWord {
  std::vector<ExecPiece> pieces;
  bool quoted = false;  // "" is an argument even though it is empty
};

bool IsKnownCode(char c) { return std::string_view("fFuUickdDnNvm").find(c) != std::string_view::npos; }
bool IsAddressCode(char c) { return c == 'f' || c == 'F' || c == 'u' || c == 'U'; }

std::optional<std::vector<ExecWord>> SplitExec(const std::string& exec) {
  std::vector<ExecWord> words;
  ExecWord word;
  bool bStarted = false;
  bool bInQuotes = false;
  auto addText = [&](char c) {
    if (word.pieces.empty() || word.pieces.back().code != 0) word.pieces.push_back({0, {}});
    word.pieces.back().text += c;
    bStarted = true;
  };
  for (std::size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (!bInQuotes && (c == ' ' || c == '\t' || c == '\n')) {
      if (bStarted) words.push_back(std::move(word));
      word = {};
      bStarted = false;
    } else if (c == '"') {
      bInQuotes = !bInQuotes;
      word.quoted = true;
      bStarted = true;
    } else if (c == '\\' && i + 1 < exec.size()) {
      // Inside quotes only these four are escaped; outside, where such
      // characters should have been quoted, a backslash keeps the next one.
      const char next = exec[i + 1];
      if (!bInQuotes || std::string_view("\"`$\\").find(next) != std::string_view::npos) {
        addText(next);
        ++i;
      } else {
        addText(c);
      }
    } else if (c == '%') {
      if (i + 1 >= exec.size()) return std::nullopt;
      const char code = exec[++i];
      if (code == '%') {
        addText('%');
      } else if (IsKnownCode(code)) {
        word.pieces.push_back({code, {}});
        bStarted = true;
      } else {
        return std::nullopt;
      }
    } else {
      addText(c);
    }
  }
  if (bInQuotes) return std::nullopt;
  if (bStarted) words.push_back(std::move(word));
  return words;
}

}  // namespace

LinkLauncher* SetLinkLauncher(LinkLauncher* pLauncher) {
  LinkLauncher* previous = g_pLauncher == &g_desktopLauncher ? nullptr : g_pLauncher;
  g_pLauncher = pLauncher ? pLauncher : &g_desktopLauncher;
  return previous;
}

std::optional<std::vector<std::string>> BrowserArguments(const DesktopEntry& entry, const std::string& address) {
  const std::optional<std::vector<ExecWord>> words = SplitExec(entry.exec);
  if (!words) return std::nullopt;
  // What a code stands for inside a longer argument.
  auto inline_ = [&](char code) -> std::string {
    if (IsAddressCode(code)) return address;
    if (code == 'i') return entry.icon;
    if (code == 'c') return entry.name;
    if (code == 'k') return entry.location;
    return {};  // deprecated
  };
  std::vector<std::string> argv;
  bool bAddress = false;
  for (const ExecWord& word : *words) {
    if (word.pieces.size() == 1 && word.pieces[0].code != 0) {
      const char code = word.pieces[0].code;
      bAddress = bAddress || IsAddressCode(code);
      if (code == 'i') {
        if (!entry.icon.empty()) argv.insert(argv.end(), {"--icon", entry.icon});
      } else if (std::string value = inline_(code); !value.empty()) {
        argv.push_back(std::move(value));
      }
      continue;
    }
    std::string arg;
    for (const ExecPiece& piece : word.pieces) {
      if (piece.code == 0) {
        arg += piece.text;
      } else {
        bAddress = bAddress || IsAddressCode(piece.code);
        arg += inline_(piece.code);
      }
    }
    argv.push_back(std::move(arg));
  }
  if (argv.empty() || argv[0].empty()) return std::nullopt;
  if (!bAddress) argv.push_back(address);
  return argv;
}

int ReadDefaultBrowserEntry(DesktopEntry& entry) { return ReadBrowserEntry(*g_pLauncher, entry); }

// The show command has no meaning for a program started on X11; the
// desktop decides how the browser's window appears.
void OpenAddress(const std::string& address, int /*nShowCmd*/, QObject* pContext, std::function<void(int)> done) {
  LinkLauncher* pLauncher = g_pLauncher;
  if (pLauncher->OpenWithDesktop(address)) {
    done(LINK_RESULT_OPENED);
    return;
  }
  // xdg-mime can take seconds (or hang); the dialog stays responsive.
  auto promise = std::make_shared<QPromise<int>>();
  auto* pWatcher = new QFutureWatcher<int>(pContext);
  QObject::connect(pWatcher, &QFutureWatcher<int>::finished, pWatcher, [pWatcher, done = std::move(done)] {
    pWatcher->deleteLater();
    done(pWatcher->future().resultCount() > 0 ? pWatcher->future().result() : LINK_ERROR_NO_ASSOCIATION);
  });
  pWatcher->setFuture(promise->future());
  promise->start();
  QThreadPool::globalInstance()->start([promise, pLauncher, address] {
    DesktopEntry entry;
    int result = LINK_ERROR_NO_ASSOCIATION;  // the desktop's answer when there is no browser to fall back on
    if (ReadBrowserEntry(*pLauncher, entry) == 0) {
      const std::optional<std::vector<std::string>> argv = BrowserArguments(entry, address);
      if (!argv) QLOG("app", "browser look-up: unreadable Exec line \"%s\"", entry.exec.c_str());
      result = argv && pLauncher->StartProgram(*argv) ? LINK_RESULT_OPENED : LINK_ERROR_FILE_NOT_FOUND;
    }
    promise->addResult(result);
    promise->finish();
  });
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
  // One open at a time: a second click while the browser is looked up
  // would only start it twice.
  if (m_bOpening) return;
  m_bOpening = true;
  OpenAddress(m_strTarget, SW_SHOW, this, [this](int result) {
    m_bOpening = false;
    if (result <= 32) {
      ShowLinkError(result);
    } else {
      m_bFollowed = TRUE;
      update();
    }
  });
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
