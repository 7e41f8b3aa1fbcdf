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
#include <optional>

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

constexpr char kAddress[] = "https://github.com/quorvix/quorvix-player";

// Stands in for the desktop: says what each step answers and records what
// would have been opened or started, so no browser ever opens.
class FakeLauncher : public LinkLauncher {
 public:
  FakeLauncher() : m_previous(SetLinkLauncher(this)) {}
  ~FakeLauncher() override { SetLinkLauncher(m_previous); }

  bool OpenWithDesktop(const std::string& address) override {
    desktopAsked.push_back(address);
    return desktopOpens;
  }
  std::string DefaultBrowserDesktopId() override { return browserId; }
  std::optional<std::string> DesktopFileExec(const std::string& id) override {
    return id == browserId ? browserExec : std::nullopt;
  }
  bool StartCommandLine(const std::string& commandLine) override {
    started.push_back(commandLine);
    return starts;
  }
  int Opened() const {
    return static_cast<int>((desktopOpens ? desktopAsked.size() : 0) + (starts ? started.size() : 0));
  }

  bool desktopOpens = true;
  std::string browserId;
  std::optional<std::string> browserExec;
  bool starts = true;
  std::vector<std::string> desktopAsked, started;

 private:
  LinkLauncher* m_previous;
};

// A link as the About box sets it up, shown so that it takes focus and input.
struct ShownLink {
  explicit ShownLink(DWORD flags = LINK_DEFAULT_FLAGS) {
    link = new CHyperLink(&host);
    link->setText(QString::fromLatin1(kAddress));
    link->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    link->setGeometry(10, 10, 120, 16);
    link->m_dwLinkFlags = flags;
    link->PreSubclassWindow();
    host.resize(400, 100);
    host.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
  }
  QWidget host;
  CHyperLink* link;
};

}  // namespace

TEST(HyperLink, BrowserCommandLineIsCutAtTheAddressPlaceholder) {
  const struct {
    const char* exec;
    const char* commandLine;
  } cases[] = {
      {"firefox-esr \"%u\"", "firefox-esr  https://a.example/x"},
      {"/usr/bin/chromium %U", "/usr/bin/chromium  https://a.example/x"},
      {"browser \"%F\" --new-window", "browser  https://a.example/x"},
      {"browser %f", "browser  https://a.example/x"},
      {"x-www-browser", "x-www-browser https://a.example/x"},
      {"\"/opt/my browser/run\" %u", "\"/opt/my browser/run\"  https://a.example/x"},
      // "%%" is a percent sign; codes that need a desktop file go.
      {"env RATE=100%% browser %i %u", "env RATE=100% browser   https://a.example/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(BrowserCommandLine(c.exec, "https://a.example/x"), c.commandLine) << c.exec;
}

TEST(HyperLink, OpenAddressFallsBackToTheDefaultBrowsersCommandLine) {
  const struct {
    const char* what;
    bool desktopOpens;
    const char* browserId;
    std::optional<std::string> exec;
    bool starts;
    int result;
    std::vector<std::string> started;
  } cases[] = {
      {"the desktop opens it", true, "firefox.desktop", "firefox %u", true, LINK_RESULT_OPENED, {}},
      {"the browser's command line",
       false,
       "firefox.desktop",
       "firefox %u",
       true,
       LINK_RESULT_OPENED,
       {std::string("firefox  ") + kAddress}},
      {"no default browser: the desktop's code", false, "", std::nullopt, true, LINK_ERROR_NO_ASSOCIATION, {}},
      {"browser without a desktop file", false, "gone.desktop", std::nullopt, true, LINK_ERROR_NO_ASSOCIATION, {}},
      {"the browser cannot be started",
       false,
       "firefox.desktop",
       "firefox %u",
       false,
       LINK_ERROR_FILE_NOT_FOUND,
       {std::string("firefox  ") + kAddress}},
  };
  for (const auto& c : cases) {
    FakeLauncher fake;
    fake.desktopOpens = c.desktopOpens;
    fake.browserId = c.browserId;
    fake.browserExec = c.exec;
    fake.starts = c.starts;
    EXPECT_EQ(OpenAddress(kAddress, SW_SHOW), c.result) << c.what;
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
    fake.desktopOpens = false;
    ShownLink shown;
    shown.link->OpenLink();
    EXPECT_FALSE(shown.link->m_bFollowed);
    EXPECT_EQ(shown.link->TextColour(), RGB(0, 0, 255));
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(messages.Messages()[0].text, "不能打开链接 (31)");
    EXPECT_EQ(messages.Messages()[0].flags, MB_ICONEXCLAMATION | MB_OK);
  }
}

TEST(HyperLink, ColourRulesOfTheFlags) {
  TestApp();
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
  named.PreSubclassWindow();
  EXPECT_EQ(named.text().toStdString(), "https://b.example");
}

TEST(HyperLink, AClickOpensOnReleaseAndSpaceOpensOnce) {
  TestApp();
  FakeLauncher fake;
  ShownLink shown;
  CHyperLink& link = *shown.link;
  QTest::mousePress(&link, Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_EQ(fake.Opened(), 0);
  EXPECT_TRUE(link.hasFocus());
  EXPECT_TRUE(link.m_bPressed);
  QTest::mouseRelease(&link, Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_EQ(fake.Opened(), 1);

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
  QTest::mousePress(onPress.link, Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_EQ(fake.Opened(), 3);
  QTest::mouseRelease(onPress.link, Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_EQ(fake.Opened(), 3);
}

TEST(HyperLink, ThePointerOnTheLinkHoldsTheMouseUntilItLeaves) {
  TestApp();
  ShownLink shown;
  CHyperLink& link = *shown.link;
  QTest::mouseMove(&link, QPoint(4, 4));
  EXPECT_TRUE(link.m_bPointerOver);
  EXPECT_EQ(QWidget::mouseGrabber(), &link);
  EXPECT_EQ(link.TextColour(), RGB(0, 0, 255));
  QTest::mouseMove(&link, QPoint(5, 5));
  EXPECT_EQ(QWidget::mouseGrabber(), &link);
  QTest::mouseMove(&link, QPoint(link.width() + 20, 4));
  EXPECT_FALSE(link.m_bPointerOver);
  EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

TEST(AboutBox, VersionLineIsVersionAndBuildDate) {
  TestApp();
  const std::string date = CAboutDlg::BuildDate();
  ASSERT_EQ(date.size(), 11u);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123]\\d \\d{4}$"))
                  .match(QString::fromStdString(date))
                  .hasMatch())
      << date;
  EXPECT_EQ(CAboutDlg::VersionLine(), "版本 4.0.2 - " + date);

  CAboutDlg dlg;
  auto* pVersion = qobject_cast<QLabel*>(dlg.GetDlgItem(IDC_VERSION));
  ASSERT_NE(pVersion, nullptr);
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
  EXPECT_FALSE(f->IsBusyWithPopup());
  EXPECT_TRUE(messages.Messages().empty());
}

TEST(StartupLooks, EveryWindowHasTheIconAtTheUsualSizes) {
  TestApp();
  CPlayerApp app;
  ASSERT_TRUE(app.InitApplication());
  const QList<QSize> sizes = QApplication::windowIcon().availableSizes();
  for (int s : {16, 22, 24, 32, 48, 64, 128, 256}) EXPECT_TRUE(sizes.contains(QSize(s, s))) << s;
  ASSERT_TRUE(app.InitInstance({"quorvix-player"}));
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
  dlg.setOption(QFileDialog::DontUseNativeDialog, true);
  dlg.setAcceptMode(QFileDialog::AcceptOpen);
  auto* pButtons = dlg.findChild<QDialogButtonBox*>();
  ASSERT_NE(pButtons, nullptr);
  std::vector<std::string> buttons;
  for (QAbstractButton* b : pButtons->buttons()) buttons.push_back(b->text().remove('&').toStdString());
  auto has = [&](const std::string& prefix) {
    return std::any_of(buttons.begin(), buttons.end(), [&](const std::string& t) { return t.rfind(prefix, 0) == 0; });
  };
  EXPECT_TRUE(has("打开")) << ::testing::PrintToString(buttons);
  EXPECT_TRUE(has("取消")) << ::testing::PrintToString(buttons);
}
