// The About box, its link, the way the link reaches a browser, and what the
// start-up gives every window: the icon and Qt's texts in Chinese.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "app/CAboutDlg.h"
#include "app/CHyperLink.h"
#include "app/CPlayerApp.h"
#include "app/QtTranslation.h"
#include "res/CommandTable.h"
#include "res/StringTable.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/ui/PlayerTestSupport.h"
#include "ui/CMainFrame.h"

using namespace WYXCtrl;

namespace {

// The one link target of these tests: the text given to each shown link, the address the fakes
// must be handed, and the About box's expected target.
constexpr char kAddress[] = "https://github.com/quorvix/quorvix-player";

// Stands in for the desktop: says what each step answers and records what
// would have been opened or started, so no browser ever opens. The look-up
// steps may run on a worker thread; what they record is read once the open
// has answered.
class FakeLauncher : public LinkLauncher {
 public:
  // Installs itself as the link launcher and puts the previous one back when destroyed, so each
  // case gets fresh records and nothing carries over into later tests; nested fakes must therefore
  // end in reverse order.
  FakeLauncher() : m_previous(SetLinkLauncher(this)) {}
  ~FakeLauncher() override { SetLinkLauncher(m_previous); }

  // Every address offered to the desktop is recorded; answering false makes OpenAddress go on to
  // the default-browser look-up, as the fallback cases show.
  bool OpenWithDesktop(const std::string& address) override {
    desktopAsked.push_back(address);
    return desktopOpens;
  }
  std::string DefaultBrowserDesktopId() override {
    // The calling thread is recorded so a test can check that the look-up left the interface
    // thread.
    lookupThread = std::this_thread::get_id();
    if (holdLookup) {
      // Held until the test lets go (or long past any test's patience).
      std::unique_lock lock(m_mutex);
      m_released.wait_for(lock, std::chrono::seconds(30), [&] { return m_bReleased; });
    }
    return browserId;
  }
  std::optional<DesktopEntry> ReadDesktopEntry(const std::string& id) override {
    // Known only for browserId and only when an Exec line is set; the fixed name and location are
    // what %c and %k expand to.
    if (id != browserId || !browserExec) return std::nullopt;
    return DesktopEntry{*browserExec, "浏览器", "", "/usr/share/applications/" + id};
  }
  bool StartProgram(const std::vector<std::string>& argv) override {
    started.push_back(argv);
    return starts;
  }
  // Counts successful opens only. For example, with both defaults true, one click that the desktop
  // accepts gives 1, and a refused start adds nothing.
  int Opened() const {
    return static_cast<int>((desktopOpens ? desktopAsked.size() : 0) + (starts ? started.size() : 0));
  }
  // The flag is set under the mutex, so a Release that comes before the look-up starts waiting
  // still lets the wait through at once.
  void Release() {
    std::lock_guard lock(m_mutex);
    m_bReleased = true;
    m_released.notify_all();
  }

  // Answers the fake gives; each test sets them before opening.
  bool desktopOpens = true;
  std::string browserId;
  std::optional<std::string> browserExec;
  bool starts = true;
  bool holdLookup = false;
  std::vector<std::string> desktopAsked;
  std::vector<std::vector<std::string>> started;
  std::thread::id lookupThread;

 private:
  LinkLauncher* m_previous;
  std::mutex m_mutex;
  std::condition_variable m_released;
  bool m_bReleased = false;
};

// OpenAddress's answer, waited for.
int OpenAndWait(const std::string& address) {
  std::optional<int> result;
  QObject context;
  // The answer may come later through the event loop, so qWaitFor keeps the loop running for up to
  // 30 seconds; -1 is returned if none came.
  OpenAddress(address, SW_SHOW, &context, [&](int r) { result = r; });
  EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 30000));
  return result.value_or(-1);
}

// A link as the About box sets it up, shown so that it takes focus and input.
struct ShownLink {
  // The flags must be set before PreSubclassWindow, which reads them to fit, underline and tip the
  // link. An unfitted link keeps this 120 by 16 geometry. The host owns the link through Qt
  // parenting, so the link is deleted with it.
  explicit ShownLink(DWORD flags = LINK_DEFAULT_FLAGS) {
    link = new CHyperLink(&host);
    link->setText(QString::fromLatin1(kAddress));
    link->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    link->setGeometry(10, 10, 120, 16);
    link->m_dwLinkFlags = flags;
    link->PreSubclassWindow();
    host.resize(400, 100);
    host.show();
    // Exposure is awaited so that focus, the mouse grab and pixel grabs act on a real window.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
  }
  QWidget host;
  CHyperLink* link;
};

}  // namespace

// The desktop-entry rules for Exec: quoting, escapes and field codes, and
// the address always one argument of its own (no shell in between).
TEST(HyperLink, BrowserArgumentsFollowTheDesktopEntryRules) {
  const std::string a = "https://a.example/x";
  using Argv = std::vector<std::string>;
  // A null argv means the Exec line must be refused. The rows pin down these rules: %% gives a
  // literal %; %i gives --icon and the icon only when an icon is set; %c gives the name and %k the
  // file's location; codes such as %d, %n and %m vanish; @@ stays as text. An unclosed quote, an
  // unknown code, a lone % or an empty program is refused.
  const struct {
    const char* exec;
    const char* icon;
    std::optional<Argv> argv;
  } cases[] = {
      {"firefox %u", "", Argv{"firefox", a}},
      {"firefox-esr \"%u\"", "", Argv{"firefox-esr", a}},
      {"/usr/bin/chromium %U", "", Argv{"/usr/bin/chromium", a}},
      {"browser \"--app=%u\" --new-window", "", Argv{"browser", "--app=" + a, "--new-window"}},
      {"browser %F --new-window", "", Argv{"browser", a, "--new-window"}},
      {"browser %f", "", Argv{"browser", a}},
      {"x-www-browser", "", Argv{"x-www-browser", a}},
      {"\"/opt/my browser/run\" %u", "", Argv{"/opt/my browser/run", a}},
      {"env RATE=100%% browser %i %u", "", Argv{"env", "RATE=100%", "browser", a}},
      {"env RATE=100%% browser %i %u", "web-browser", Argv{"env", "RATE=100%", "browser", "--icon", "web-browser", a}},
      {"browser --class=%c %k %u", "", Argv{"browser", "--class=浏览器", "/usr/share/applications/b.desktop", a}},
      {"browser %d %D %n %N %v %m %u", "", Argv{"browser", a}},
      {"\"/opt/a \\\"q\\\" \\$1 \\`c\\` \\\\ b\" %u", "", Argv{"/opt/a \"q\" $1 `c` \\ b", a}},
      {"\"C:\\x\" %u", "", Argv{"C:\\x", a}},
      {"browser \"\" %u", "", Argv{"browser", "", a}},
      {"/usr/bin/flatpak run --command=firefox org.mozilla.firefox @@u %u @@", "",
       Argv{"/usr/bin/flatpak", "run", "--command=firefox", "org.mozilla.firefox", "@@u", a, "@@"}},
      {"  browser\t%u  ", "", Argv{"browser", a}},
      {"browser \"%u", "", std::nullopt},
      {"browser %z %u", "", std::nullopt},
      {"browser 100%", "", std::nullopt},
      {"", "", std::nullopt},
      {"\"\" %u", "", std::nullopt},
  };
  for (const auto& c : cases) {
    // Every row shares one name and location, so %c and %k have fixed answers; the Exec text is
    // streamed on a failure to name the row.
    const DesktopEntry entry{c.exec, "浏览器", c.icon, "/usr/share/applications/b.desktop"};
    EXPECT_EQ(BrowserArguments(entry, a), c.argv) << c.exec;
  }
  // The address is never read again: its spaces, quotes and codes stay.
  const std::string odd = "https://a.example/a b;\"c\"%u";
  // With %u in the middle of the line, the arguments after it keep their place behind the address.
  EXPECT_EQ(BrowserArguments({"browser %u --x", "", "", ""}, odd), (Argv{"browser", odd, "--x"}));
}

// The default browser's desktop file as the player reads it: string escapes
// resolved before the Exec quoting, the name in the user's language.
TEST(HyperLink, TheDefaultBrowsersDesktopFileIsReadAndQuotedAsWritten) {
  TestApp();
  TempDir dir;
  const std::string apps = dir.Path() + "/applications";
  std::filesystem::create_directories(apps);
  // The action section comes first with its own Exec, so Exec must be taken from the Desktop Entry
  // section only. In the file, a doubled backslash is a string escape for one backslash and \s one
  // for a space, both resolved before Exec quoting; hence the two spaces before %k and the escaped
  // quotes in the expected Exec.
  std::ofstream(apps + "/b.desktop") << "[Desktop Action x]\nExec=wrong %u\n"
                                        "[Desktop Entry]\nName=Browser\nName[zh_CN]=浏览器\nIcon=web\n"
                                        "Exec=browser \"--app=%u\" \"a \\\\\"b\\\\\" \\\\$HOME\" \\s%k\n";
  const std::string bin = dir.Path() + "/bin";
  std::filesystem::create_directories(bin);
  // A script named xdg-mime, put first on PATH, prints b.desktop, so the look-up finds the file
  // just written under XDG_DATA_HOME.
  std::ofstream(bin + "/xdg-mime") << "#!/bin/sh\necho b.desktop\n";
  // Owner permissions include execute; without them the script could not be run.
  std::filesystem::permissions(bin + "/xdg-mime", std::filesystem::perms::owner_all);
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  const char* oldHome = std::getenv("XDG_DATA_HOME");
  const std::string savedHome = oldHome ? oldHome : "";
  setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
  setenv("XDG_DATA_HOME", dir.Path().c_str(), 1);
  const QLocale savedLocale;
  // A zh_CN locale makes Name[zh_CN] win over the plain Name.
  QLocale::setDefault(QLocale(QStringLiteral("zh_CN")));

  DesktopEntry entry;
  EXPECT_EQ(ReadDefaultBrowserEntry(entry), 0);
  EXPECT_EQ(entry.exec, "browser \"--app=%u\" \"a \\\"b\\\" \\$HOME\"  %k");
  EXPECT_EQ(entry.name, "浏览器");
  EXPECT_EQ(entry.icon, "web");
  EXPECT_EQ(entry.location, apps + "/b.desktop");
  // The \s space splits the quoted $HOME argument from %k's, which becomes the file's path; the
  // quoted %u joins the address to --app=.
  EXPECT_EQ(BrowserArguments(entry, "https://a.example"),
            (std::vector<std::string>{"browser", "--app=https://a.example", "a \"b\" $HOME", apps + "/b.desktop"}));

  // Environment and locale are restored by hand so later tests see the usual ones; XDG_DATA_HOME
  // is unset again if it was unset before.
  setenv("PATH", oldPath.c_str(), 1);
  if (oldHome)
    setenv("XDG_DATA_HOME", savedHome.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
  QLocale::setDefault(savedLocale);
}

TEST(HyperLink, OpenAddressFallsBackToTheDefaultBrowsersCommandLine) {
  TestApp();  // the answer from the look-up's worker arrives through the event loop
  // The desktop is always asked first, and only when it refuses is the browser's Exec line parsed
  // and started. An Exec that cannot be parsed and a start that fails both give
  // LINK_ERROR_FILE_NOT_FOUND, while a missing default browser or a missing desktop file gives
  // LINK_ERROR_NO_ASSOCIATION.
  const struct {
    const char* what;
    bool desktopOpens;
    const char* browserId;
    std::optional<std::string> exec;
    bool starts;
    int result;
    std::vector<std::vector<std::string>> started;
  } cases[] = {
      {"the desktop opens it", true, "firefox.desktop", "firefox %u", true, LINK_RESULT_OPENED, {}},
      {"the browser's command line",
       false,
       "firefox.desktop",
       "firefox %u",
       true,
       LINK_RESULT_OPENED,
       {{"firefox", kAddress}}},
      {"an Exec line that cannot be read",
       false,
       "firefox.desktop",
       "firefox \"%u",
       true,
       LINK_ERROR_FILE_NOT_FOUND,
       {}},
      {"no default browser: the desktop's code", false, "", std::nullopt, true, LINK_ERROR_NO_ASSOCIATION, {}},
      {"browser without a desktop file", false, "gone.desktop", std::nullopt, true, LINK_ERROR_NO_ASSOCIATION, {}},
      {"the browser cannot be started",
       false,
       "firefox.desktop",
       "firefox %u",
       false,
       LINK_ERROR_FILE_NOT_FOUND,
       {{"firefox", kAddress}}},
  };
  for (const auto& c : cases) {
    // A fresh fake for each row, so its records start empty and the launcher is restored before
    // the next row.
    FakeLauncher fake;
    fake.desktopOpens = c.desktopOpens;
    fake.browserId = c.browserId;
    fake.browserExec = c.exec;
    fake.starts = c.starts;
    EXPECT_EQ(OpenAndWait(kAddress), c.result) << c.what;
    // The desktop is asked exactly once, even in the rows where it refuses.
    EXPECT_EQ(fake.desktopAsked, std::vector<std::string>{kAddress}) << c.what;
    EXPECT_EQ(fake.started, c.started) << c.what;
  }
}

TEST(HyperLink, BlueUntilOpenedPurpleAfterAndBlueWithTheCodeWhenOpeningFails) {
  TestApp();
  MessageBoxRecorder messages;
  {
    FakeLauncher fake;
    ShownLink shown;
    CHyperLink& link = *shown.link;
    EXPECT_EQ(link.TextColour(), RGB(0, 0, 255));
    // The checks straight after OpenLink show that the desktop's yes is handled before OpenLink
    // returns; only the fallback look-up needs waiting for.
    link.OpenLink();
    EXPECT_EQ(fake.desktopAsked, std::vector<std::string>{kAddress});
    EXPECT_TRUE(link.m_bFollowed);
    EXPECT_EQ(link.TextColour(), RGB(128, 0, 128));
    // What is painted is that colour.
    const QImage shot = link.grab().toImage();
    bool purple = false;
    for (int y = 0; y < shot.height() && !purple; ++y)
      for (int x = 0; x < shot.width() && !purple; ++x) purple = (shot.pixel(x, y) & 0xFFFFFF) == 0x800080;
    EXPECT_TRUE(purple);
    EXPECT_TRUE(messages.Messages().empty());
  }
  {
    FakeLauncher fake;
    // With the desktop refusing and no browser id, the look-up fails, and the message box comes
    // asynchronously, hence the wait below.
    fake.desktopOpens = false;
    ShownLink shown;
    shown.link->OpenLink();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.Messages().empty(); }, 30000));
    EXPECT_FALSE(shown.link->m_bFollowed);
    EXPECT_EQ(shown.link->TextColour(), RGB(0, 0, 255));
    ASSERT_EQ(messages.Messages().size(), 1u);
    // The code OpenAddress reported fills the %d of IDS_LINK_ERROR.
    EXPECT_EQ(messages.Messages()[0].text, "不能打开链接 (31)");
    EXPECT_EQ(messages.Messages()[0].flags, MB_ICONEXCLAMATION | MB_OK);
  }
}

// Looking up the browser (xdg-mime can take seconds) happens on a worker:
// the dialog answers meanwhile, and the link turns purple once it is done.
TEST(HyperLink, TheBrowserLookUpRunsOffTheUserInterfaceThread) {
  TestApp();
  MessageBoxRecorder messages;
  FakeLauncher fake;
  fake.desktopOpens = false;
  fake.browserId = "b.desktop";
  fake.browserExec = "browser %u";
  // The worker is kept blocked, so the test can act while the look-up hangs.
  fake.holdLookup = true;
  ShownLink shown;
  shown.link->OpenLink();
  // Back here while the look-up still hangs.
  EXPECT_FALSE(shown.link->m_bFollowed);
  shown.link->OpenLink();  // a second click meanwhile starts nothing more
  // Released only after the second click, so a look-up started by that click would show up as a
  // second entry in started.
  fake.Release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown.link->m_bFollowed != FALSE; }, 30000));
  // lookupThread is read only after the wait, once the worker has written it.
  EXPECT_NE(fake.lookupThread, std::this_thread::get_id());
  EXPECT_EQ(fake.started, (std::vector<std::vector<std::string>>{{"browser", kAddress}}));
  EXPECT_TRUE(messages.Messages().empty());
}

TEST(HyperLink, ColourRulesOfTheFlags) {
  TestApp();
  // The rows fix the precedence: the pointer colour beats followed when LINK_POINTER_COLOUR is
  // set, the pressed colour beats followed with LINK_UNDERLINE, and LINK_DEFAULT_FLAGS alone
  // leaves a pointed, pressed link blue.
  const struct {
    const char* what;
    DWORD flags;
    BOOL pointerOver, pressed, followed;
    COLORREF colour;
  } cases[] = {
      {"default flags: pointer over stays blue", LINK_DEFAULT_FLAGS, TRUE, TRUE, FALSE, RGB(0, 0, 255)},
      {"pointer colour", LINK_DEFAULT_FLAGS | LINK_POINTER_COLOUR, TRUE, FALSE, TRUE, RGB(255, 0, 0)},
      {"pressed colour", LINK_UNDERLINE, FALSE, TRUE, TRUE, RGB(0, 128, 128)},
      {"followed", LINK_UNDERLINE, FALSE, FALSE, TRUE, RGB(128, 0, 128)},
  };
  for (const auto& c : cases) {
    // TextColour is checked straight from the state fields set here, without the link being shown
    // or getting any events.
    CHyperLink link;
    link.m_dwLinkFlags = c.flags;
    link.m_bPointerOver = c.pointerOver;
    link.m_bPressed = c.pressed;
    link.m_bFollowed = c.followed;
    EXPECT_EQ(link.TextColour(), c.colour) << c.what;
  }
}

TEST(HyperLink, TakesItsTextFitsItUnderlinedAndShowsTheAddressAsTip) {
  TestApp();
  ShownLink shown;
  CHyperLink& link = *shown.link;
  EXPECT_EQ(link.m_strTarget, kAddress);
  EXPECT_TRUE(link.font().underline());
  const QFontMetrics fm(link.m_linkFont);
  // Fitting sizes the control to the text in the link font while keeping its top-left corner at
  // 10,10.
  EXPECT_EQ(link.geometry(), QRect(10, 10, fm.horizontalAdvance(QString::fromLatin1(kAddress)), fm.height()));
  EXPECT_EQ(link.toolTip().toStdString(), kAddress);
  EXPECT_EQ(link.cursor().shape(), Qt::PointingHandCursor);

  // Without fitting or underlining the control keeps its place.
  ShownLink plain(LINK_FOCUS_ON_CLICK);
  EXPECT_EQ(plain.link->geometry(), QRect(10, 10, 120, 16));
  EXPECT_FALSE(plain.link->font().underline());

  // A target given before takes the place of an empty text.
  CHyperLink named;
  named.m_strTarget = "https://b.example";
  // With an empty text, PreSubclassWindow copies the target into the text.
  named.PreSubclassWindow();
  EXPECT_EQ(named.text().toStdString(), "https://b.example");
}

TEST(HyperLink, AClickOpensOnReleaseAndSpaceOpensOnce) {
  TestApp();
  FakeLauncher fake;
  ShownLink shown;
  CHyperLink& link = *shown.link;
  // A press only takes focus and marks the link pressed; opening waits for the release inside the
  // link.
  QTest::mousePress(&link, Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_EQ(fake.Opened(), 0);
  EXPECT_TRUE(link.hasFocus());
  EXPECT_TRUE(link.m_bPressed);
  QTest::mouseRelease(&link, Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_EQ(fake.Opened(), 1);

  // Space opens; other keys such as A open nothing.
  QTest::keyClick(&link, Qt::Key_Space);
  EXPECT_EQ(fake.Opened(), 2);
  QTest::keyClick(&link, Qt::Key_A);
  EXPECT_EQ(fake.Opened(), 2);

  // Losing the focus clears the pressed state; a release alone opens nothing.
  shown.host.setFocus();
  link.clearFocus();
  EXPECT_FALSE(link.m_bPressed);
  QTest::mouseRelease(&link, Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_EQ(fake.Opened(), 2);

  // Opening on the press instead.
  ShownLink onPress(LINK_DEFAULT_FLAGS | LINK_OPEN_ON_PRESS);
  // With LINK_OPEN_ON_PRESS the press opens and the release adds nothing; one fake counts for both
  // links, hence 3.
  QTest::mousePress(onPress.link, Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_EQ(fake.Opened(), 3);
  QTest::mouseRelease(onPress.link, Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_EQ(fake.Opened(), 3);
}

TEST(HyperLink, ThePointerOnTheLinkHoldsTheMouseUntilItLeaves) {
  TestApp();
  ShownLink shown;
  CHyperLink& link = *shown.link;
  // Moving onto the link grabs the mouse so that leaving is seen even outside the widget; default
  // flags keep the colour blue while the pointer is over.
  QTest::mouseMove(&link, QPoint(4, 4));
  EXPECT_TRUE(link.m_bPointerOver);
  EXPECT_EQ(QWidget::mouseGrabber(), &link);
  EXPECT_EQ(link.TextColour(), RGB(0, 0, 255));
  QTest::mouseMove(&link, QPoint(5, 5));
  EXPECT_EQ(QWidget::mouseGrabber(), &link);
  // A point 20 pixels past the right edge counts as leaving and releases the grab.
  QTest::mouseMove(&link, QPoint(link.width() + 20, 4));
  EXPECT_FALSE(link.m_bPointerOver);
  EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

TEST(AboutBox, VersionLineIsVersionAndBuildDate) {
  TestApp();
  const std::string date = CAboutDlg::BuildDate();
  // Eleven characters: a month abbreviation, the day padded with a space below 10, and a
  // four-digit year.
  ASSERT_EQ(date.size(), 11u);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123]\\d \\d{4}$"))
                  .match(QString::fromStdString(date))
                  .hasMatch())
      << date;
  // IDS_VERSION's text comes first; the version number is fixed here, so changing it means
  // changing this test too.
  EXPECT_EQ(CAboutDlg::VersionLine(), "版本 4.0.2 - " + date);

  CAboutDlg dlg;
  auto* pVersion = qobject_cast<QLabel*>(dlg.GetDlgItem(IDC_VERSION));
  ASSERT_NE(pVersion, nullptr);
  // Before OnInitDialog the label holds only the resource text; OnInitDialog replaces it with the
  // full line.
  EXPECT_EQ(pVersion->text().toStdString(), "版本");
  dlg.OnInitDialog();
  EXPECT_EQ(pVersion->text().toStdString(), CAboutDlg::VersionLine());
}

TEST(AboutBox, ControlsTextsAndLayout) {
  TestApp();
  CAboutDlg dlg;
  dlg.OnInitDialog();
  EXPECT_EQ(dlg.windowTitle().toStdString(), "关于 Quorvix 播放器");
  std::vector<std::string> texts;
  // Only non-empty labels count, and each wanted text must be one label's whole text.
  for (QLabel* pLabel : dlg.findChildren<QLabel*>())
    if (!pLabel->text().isEmpty()) texts.push_back(pLabel->text().toStdString());
  for (const char* want :
       {"Zellwyn Quorvix 播放器", "要获取最新版本，访问我们的网站", kAddress,
        "Quorvix 播放器是 Zellwyn Quorvix Studio 的一部分，该软件可以非常方便地将活动屏幕录制为高质量视频。"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), want), texts.end()) << want;
  EXPECT_EQ(dlg.GetDlgItem(IDC_LINK), &dlg.m_link);
  EXPECT_EQ(dlg.m_link.m_strTarget, kAddress);
  auto* pOK = qobject_cast<QPushButton*>(dlg.GetDlgItem(IDOK));
  ASSERT_NE(pOK, nullptr);
  EXPECT_EQ(pOK->text().toStdString(), "确定");
  EXPECT_TRUE(pOK->isDefault());

  // Dialog units follow the font; everything lies inside the dialog, the
  // link beside its sentence, the button centred at the bottom.
  const QRect client = dlg.MapDialogRect(0, 0, 220, 140);
  EXPECT_EQ(dlg.height(), client.height());
  EXPECT_GE(dlg.width(), client.width());
  for (QWidget* pChild : dlg.findChildren<QWidget*>()) {
    if (pChild->parentWidget() != &dlg) continue;
    EXPECT_TRUE(dlg.rect().contains(pChild->geometry())) << pChild->metaObject()->className();
  }
  EXPECT_EQ(dlg.m_link.geometry().topLeft(), dlg.MapDialogRect(140, 40, 0, 0).topLeft());
  // Within one pixel, since centring may round.
  EXPECT_LE(std::abs(pOK->geometry().center().x() - dlg.rect().center().x()), 1);
  EXPECT_EQ(pOK->geometry().top(), dlg.MapDialogRect(0, 119, 0, 0).top());

  // Escape or the OK button end it.
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  QTest::mouseClick(pOK, Qt::LeftButton);
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST(AboutBox, TheAboutCommandShowsItModallyAndTheFrameKnowsItIsBusy) {
  TestApp();
  MessageBoxRecorder messages;
  CPlayerApp app;
  ASSERT_TRUE(app.InitApplication());
  ASSERT_TRUE(app.InitInstance({"quorvix-player"}));
  CMainFrame* f = app.GetMainWnd();
  EXPECT_FALSE(f->IsBusyWithPopup());

  std::string caption;
  bool busy = false;
  bool gaveUp = false;
  int rounds = 0;
  // RouteCommand does not return while the box is modal, so this timer runs every 20 ms inside the
  // modal loop, records the caption and the busy flag, then accepts the box. After 500 rounds it
  // rejects every visible dialog, so a missing or different box cannot hang the test.
  QTimer answer;
  answer.setInterval(20);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    if (auto* pDlg = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget())) {
      caption = pDlg->windowTitle().toStdString();
      busy = f->IsBusyWithPopup();
      pDlg->accept();
    } else if (++rounds > 500) {  // ten seconds: the box never came
      gaveUp = true;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* pDlg = qobject_cast<QDialog*>(w); pDlg && pDlg->isVisible()) pDlg->reject();
    }
  });
  answer.start();
  EXPECT_TRUE(f->RouteCommand(ID_APP_ABOUT));
  answer.stop();
  EXPECT_FALSE(gaveUp);
  EXPECT_EQ(caption, "关于 Quorvix 播放器");
  EXPECT_TRUE(busy);
  // The busy flag is cleared once the modal box has closed.
  EXPECT_FALSE(f->IsBusyWithPopup());
  EXPECT_TRUE(messages.Messages().empty());
}

TEST(StartupLooks, EveryWindowHasTheIconAtTheUsualSizes) {
  TestApp();
  CPlayerApp app;
  ASSERT_TRUE(app.InitApplication());
  // The application icon must carry all eight sizes from the icon resource.
  const QList<QSize> sizes = QApplication::windowIcon().availableSizes();
  for (int s : {16, 22, 24, 32, 48, 64, 128, 256}) EXPECT_TRUE(sizes.contains(QSize(s, s))) << s;
  ASSERT_TRUE(app.InitInstance({"quorvix-player"}));
  // The frame and a fresh dialog both end up with an icon, which Qt takes from the application
  // icon unless a window sets its own.
  EXPECT_FALSE(app.GetMainWnd()->windowIcon().isNull());
  CAboutDlg dlg;
  EXPECT_FALSE(dlg.windowIcon().isNull());
}

TEST(StartupLooks, QtsOwnButtonsSpeakChinese) {
  TestApp();
  CPlayerApp app;
  ASSERT_TRUE(app.InitApplication());   // installs the translation
  EXPECT_TRUE(InstallQtTranslation());  // and again is harmless

  QMessageBox box(QMessageBox::NoIcon, "t", "x", QMessageBox::Ok);
  EXPECT_EQ(box.button(QMessageBox::Ok)->text().toStdString(), "确定");

  QFileDialog dlg;
  // Qt's own dialog is forced so its button box exists as widgets that can be found and read.
  dlg.setOption(QFileDialog::DontUseNativeDialog, true);
  dlg.setAcceptMode(QFileDialog::AcceptOpen);
  auto* pButtons = dlg.findChild<QDialogButtonBox*>();
  ASSERT_NE(pButtons, nullptr);
  std::vector<std::string> buttons;
  // Mnemonic ampersands are removed and only prefixes are checked, since a label may carry extra
  // text after the word.
  for (QAbstractButton* b : pButtons->buttons()) buttons.push_back(b->text().remove('&').toStdString());
  auto has = [&](const std::string& prefix) {
    return std::any_of(buttons.begin(), buttons.end(), [&](const std::string& t) { return t.rfind(prefix, 0) == 0; });
  };
  EXPECT_TRUE(has("打开")) << ::testing::PrintToString(buttons);
  EXPECT_TRUE(has("取消")) << ::testing::PrintToString(buttons);
}
