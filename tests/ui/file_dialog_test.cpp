/*
 * Tests how CLongFileDialog checks a chosen path. CheckPathName refuses a path that is longer than
 * the byte limit before it looks at the ending, and then refuses one that ends in none of the
 * listed extensions. A MessageBoxRecorder captures the single OK box that each refusal shows. The
 * second test ties the length to GBK byte counts through CodePageLength. The last two tests drive
 * the dialog itself (selectFile, accept, typed names, the Open button) to show that a refused name
 * keeps the dialog open and that only files reach the checks, while folders and missing names do
 * not.
 */
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "res/ResourceIds.h"
#include "res/StringTable.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/ui/PlayerTestSupport.h"
#include "ui/CLongFileDialog.h"

namespace {

// A path of exactly n bytes ending in `ending`.
std::string PathOfLength(std::size_t n, const std::string& ending) {
  // The prefix is 8 bytes and the filler takes up the rest, so n must be at least 8 plus the
  // ending's size. For example, PathOfLength(261, ".avi") gives 261 - 8 - 4 = 249 'a's.
  std::string p = "/movies/";
  p += std::string(n - p.size() - ending.size(), 'a');
  return p + ending;
}

// One table row: open (TRUE) or save (FALSE) mode, the byte limit, the extensions separated by
// ";", the path, and whether CheckPathName should return nonzero.
struct NameCase {
  const char* what;
  BOOL open;
  int maxPath;
  const char* extensions;
  std::string path;
  bool refused;
  std::string message;  // the one message box shown, empty when accepted
};

}  // namespace

TEST(LongFileDialog, ChecksLengthThenExtension) {
  TestApp();
  // The cases below expect this note after the wrong-ending text for paths of 255 and 260 bytes,
  // but not for 254.
  const std::string longNote = "\r\n\r\n" + ResString(IDS_LONG_NAME_NOTE);
  const std::string p261 = PathOfLength(261, ".avi");
  const std::string p255 = PathOfLength(255, ".txt");
  const std::string p260 = PathOfLength(260, ".txt");
  const std::string p254 = PathOfLength(254, ".txt");
  const std::string p300 = PathOfLength(300, ".avi");
  // The endings match without regard to case, as "demo.AVI" and "a.WYX" show. A 261-byte ".txt"
  // path gets only the length message, so length is checked first. A limit of 0 turns off the
  // length check, and an empty extension list turns off the ending check.
  const NameCase cases[] = {
      {"ending in another case", TRUE, 260, ".avi", "/movies/demo.AVI", false, ""},
      {"wrong ending", TRUE, 260, ".avi", "/movies/demo.avi.txt", true,
       "文件“/movies/demo.avi.txt”不是以一个有效的扩展名结尾。扩展名必须是下列扩展名之一: .avi"},
      {"one byte too long, open", TRUE, 260, ".avi", p261, true,
       "“文件“" + p261 + "”不能打开，因为路径太长，请使用一个短的路径。"},
      {"one byte too long, save", FALSE, 260, ".avi", p261, true,
       "文件“" + p261 + "”不能保存，因为路径太长，请使用一个短的路径。"},
      {"too long and a wrong ending: length first", TRUE, 260, ".avi", PathOfLength(261, ".txt"), true,
       "“文件“" + PathOfLength(261, ".txt") + "”不能打开，因为路径太长，请使用一个短的路径。"},
      {"exactly the limit", TRUE, 260, ".avi", PathOfLength(260, ".avi"), false, ""},
      {"254 bytes, wrong ending: no note", TRUE, 260, ".avi", p254, true,
       "文件“" + p254 + "”不是以一个有效的扩展名结尾。扩展名必须是下列扩展名之一: .avi"},
      {"255 bytes, wrong ending: note", TRUE, 260, ".avi", p255, true,
       "文件“" + p255 + "”不是以一个有效的扩展名结尾。扩展名必须是下列扩展名之一: .avi" + longNote},
      {"260 bytes, wrong ending: note", TRUE, 260, ".avi", p260, true,
       "文件“" + p260 + "”不是以一个有效的扩展名结尾。扩展名必须是下列扩展名之一: .avi" + longNote},
      {"two endings listed with a space", TRUE, 260, ".avi;.wyx", "/m/a.mp4", true,
       "文件“/m/a.mp4”不是以一个有效的扩展名结尾。扩展名必须是下列扩展名之一: .avi .wyx"},
      {"second of two endings", TRUE, 260, ".avi;.wyx", "/m/a.WYX", false, ""},
      {"limit 0: no length check", TRUE, 0, ".avi", p300, false, ""},
      {"no extensions: no ending check", TRUE, 260, "", "/m/a.mp4", false, ""},
      {"ending longer than the path", TRUE, 260, ".avi", "vi", true,
       "文件“vi”不是以一个有效的扩展名结尾。扩展名必须是下列扩展名之一: .avi"},
      {"percent signs in the path are shown as they are", TRUE, 260, ".avi", "/m/100%%.txt", true,
       "文件“/m/100%%.txt”不是以一个有效的扩展名结尾。扩展名必须是下列扩展名之一: .avi"},
  };
  for (const NameCase& c : cases) {
    MessageBoxRecorder recorder;
    // A fresh recorder and dialog for each case keeps one case's boxes out of the next case's
    // count.
    CLongFileDialog dlg(c.open, nullptr, nullptr, 0, "AVI 文件 (*.avi)|*.avi||", nullptr, c.maxPath, c.extensions);
    // Nonzero means refused; any nonzero value counts.
    EXPECT_EQ(dlg.CheckPathName(c.path) != FALSE, c.refused) << c.what;
    const auto messages = recorder.Messages();
    if (c.message.empty()) {
      EXPECT_TRUE(messages.empty()) << c.what;
    } else {
      // ASSERT_EQ returns from the whole test, so a wrong count ends the remaining cases too.
      ASSERT_EQ(messages.size(), 1u) << c.what;
      EXPECT_EQ(messages[0].text, c.message) << c.what;
      // Each refusal is a plain OK box.
      EXPECT_EQ(messages[0].flags, MB_OK) << c.what;
    }
  }
}

// The limit counts bytes of the system's code page (GBK): two for a Chinese
// character (three in UTF-8), one for ASCII and for the euro sign, one for
// the "?" that a character GBK lacks becomes.
TEST(LongFileDialog, LengthCountsBytesAsTheSystemCodePageHoldsThePath) {
  TestApp();
  // "/" + chars + filler ASCII + ending, `bytes` long in GBK.
  auto chinese = [](std::size_t bytes, const std::string& ending, const std::string& ch = "录") {
    // The path starts with 1 byte for "/" plus the ending, adds a two-byte "录" while two bytes
    // still fit, then one 'a' if a byte is left. For example, chinese(260, ".avi") gives 5 + 127·2
    // = 259 bytes plus an 'a', while chinese(261, ".avi") fits 128 characters with no 'a'.
    std::string p = "/";
    std::size_t n = 1 + ending.size();
    while (n + 2 <= bytes) {
      p += ch;
      n += 2;
    }
    if (n < bytes) p += 'a';
    return p + ending;
  };
  auto ascii = [](std::size_t bytes, const std::string& tail, std::size_t tailBytes) {
    // PathOfLength(bytes - tailBytes + 4, ".avi") cut to bytes - tailBytes drops exactly its
    // ".avi", leaving "/movies/" and filler. The caller supplies the tail's GBK size. For example,
    // ascii(260, "€.avi", 5) gives 255 + 5 = 260 bytes.
    return PathOfLength(bytes - tailBytes + 4, ".avi").substr(0, bytes - tailBytes) + tail;
  };
  // Only the tails are fixed; each case puts the quote, "文件“" and the path in front.
  const std::string tooLong = "”不能打开，因为路径太长，请使用一个短的路径。";
  const std::string badEnding = "”不是以一个有效的扩展名结尾。扩展名必须是下列扩展名之一: .avi";
  const std::string note = "\r\n\r\n" + ResString(IDS_LONG_NAME_NOTE);
  const struct {
    const char* what;
    std::string path;
    // Checking this count first makes a wrongly built path show up as a byte mismatch rather than
    // a message mismatch.
    std::size_t gbkBytes;
    std::string message;  // empty: accepted
  } cases[] = {
      {"Chinese, exactly the limit", chinese(260, ".avi"), 260, ""},
      {"Chinese, one byte over", chinese(261, ".avi"), 261, "“文件“" + chinese(261, ".avi") + tooLong},
      {"Chinese, odd filler at the limit", chinese(259, ".avi") + "", 259, ""},
      {"euro sign is one byte", ascii(260, "€.avi", 5), 260, ""},
      {"a character GBK lacks is one byte", ascii(260, "😀.avi", 5), 260, ""},
      {"a character GBK lacks, one over", ascii(261, "😀.avi", 5), 261, "“文件“" + ascii(261, "😀.avi", 5) + tooLong},
      {"Chinese, 254 bytes, wrong ending: no note", chinese(254, ".txt"), 254,
       "文件“" + chinese(254, ".txt") + badEnding},
      {"Chinese, 255 bytes, wrong ending: note", chinese(255, ".txt"), 255,
       "文件“" + chinese(255, ".txt") + badEnding + note},
      {"a byte that is no UTF-8 counts one", ascii(260, "\xff.avi", 5), 260, ""},
  };
  for (const auto& c : cases) {
    // CodePageLength is checked on its own before the dialog uses the same count.
    EXPECT_EQ(CodePageLength(c.path), c.gbkBytes) << c.what;
    MessageBoxRecorder recorder;
    CLongFileDialog dlg(TRUE, nullptr, nullptr, 0, "AVI 文件 (*.avi)|*.avi||", nullptr, 260, ".avi");
    // The refusal is expected exactly when a message is expected.
    EXPECT_EQ(dlg.CheckPathName(c.path) != FALSE, !c.message.empty()) << c.what;
    const auto messages = recorder.Messages();
    if (c.message.empty()) {
      EXPECT_TRUE(messages.empty()) << c.what;
    } else {
      ASSERT_EQ(messages.size(), 1u) << c.what;
      EXPECT_EQ(messages[0].text, c.message) << c.what;
    }
  }
}

TEST(LongFileDialog, RefusedNameKeepsTheDialogOpen) {
  TestApp();
  TempDir dir;
  // Real files, so that selectFile and accept act on names that exist.
  for (const char* name : {"notes.txt", "movie.avi"}) std::ofstream(dir.File(name)) << "x";

  MessageBoxRecorder recorder;
  CLongFileDialog dlg(TRUE, nullptr, nullptr, 0, "AVI 文件 (*.avi)|*.avi|所有文件 (*.*)|*.*||", nullptr, 260, ".avi");
  // The test runs against Qt's own widget dialog, whose accept path and widgets can be driven
  // directly.
  EXPECT_TRUE(dlg.testOption(QFileDialog::DontUseNativeDialog));
  // The "|"-separated pairs become name filters that keep the description and drop the final "||".
  EXPECT_EQ(dlg.nameFilters(), QStringList({"AVI 文件 (*.avi)", "所有文件 (*.*)"}));

  dlg.selectFile(QString::fromStdString(dir.File("notes.txt")));
  // accept runs the checks. notes.txt lacks ".avi", so the result is not Accepted and one box is
  // recorded.
  dlg.accept();
  EXPECT_NE(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(recorder.Messages().size(), 1u);
  // The refused name is still what GetPathName reports.
  EXPECT_EQ(dlg.GetPathName(), dir.File("notes.txt"));  // the name stays in place

  dlg.selectFile(QString::fromStdString(dir.File("movie.avi")));
  dlg.accept();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  // The count stays at 1, so the accepted name shows no box of its own.
  EXPECT_EQ(recorder.Messages().size(), 1u);
}

// Through the dialog's own accept path, as the player runs it: folders
// typed, chosen or ".." are entered; a missing name gets the dialog's own
// answer; only a file that would be returned meets the name checks.
TEST(LongFileDialog, FoldersAreEnteredAndOnlyFilesAreChecked) {
  TestApp();
  TempDir dir;
  // The canonical path makes later comparisons with directory().canonicalPath() match even when
  // the temporary directory lies behind a link.
  const std::string top = QDir(QString::fromStdString(dir.Path())).canonicalPath().toStdString();
  // A folder name with Chinese characters and a space.
  const std::string sub = top + "/录像 2026";
  std::filesystem::create_directory(sub);
  std::ofstream(sub + "/movie.avi") << "x";
  std::ofstream(top + "/notes.txt") << "x";

  MessageBoxRecorder recorder;
  // With ExistingFile mode, a missing name is answered by the dialog's own warning rather than by
  // CheckPathName.
  CLongFileDialog dlg(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST, "AVI 文件 (*.avi)|*.avi|所有文件 (*.*)|*.*||", nullptr,
                      260, ".avi");
  dlg.setFileMode(QFileDialog::ExistingFile);
  dlg.setDirectory(QString::fromStdString(top));
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  // "fileNameEdit" is the object name of the name field in Qt's widget dialog.
  auto* pEdit = dlg.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(pEdit, nullptr);
  auto typeAndEnter = [&](const std::string& text) {
    pEdit->setFocus();
    pEdit->setText(QString::fromStdString(text));
    // Return in the name field goes through the dialog's accept path, as the user's key would.
    QTest::keyClick(pEdit, Qt::Key_Return);
  };
  auto shownDir = [&] { return dlg.directory().canonicalPath().toStdString(); };

  typeAndEnter(sub);
  EXPECT_EQ(shownDir(), sub) << "a typed folder is entered";
  typeAndEnter("..");
  EXPECT_EQ(shownDir(), top) << "\"..\" goes up";

  // Chosen in the list, as with a click on it (the name field then follows
  // the list's selection).
  QWidget* pList = nullptr;
  // The list is named "listView" in list mode and "treeView" in detail mode; the test takes
  // whichever one is visible.
  for (const char* name : {"listView", "treeView"})
    if (auto* pView = dlg.findChild<QWidget*>(QString::fromLatin1(name)); pView && pView->isVisible()) pList = pView;
  ASSERT_NE(pList, nullptr);
  pList->setFocus();
  // With focus on the list and the folder selected, Open enters the folder instead of returning
  // it.
  dlg.selectFile(QString::fromStdString(sub));
  auto* pButtons = dlg.findChild<QDialogButtonBox*>();
  ASSERT_NE(pButtons, nullptr);
  QPushButton* pOpen = pButtons->button(QDialogButtonBox::Open);
  ASSERT_NE(pOpen, nullptr);
  pOpen->click();
  EXPECT_EQ(shownDir(), sub) << "a chosen folder is entered with Open";
  EXPECT_TRUE(recorder.Messages().empty());
  EXPECT_TRUE(dlg.isVisible());

  // A missing file: the dialog's own warning, none of ours; answered as soon
  // as it is up, and given up on (failing) after ten seconds.
  std::string qtWarning;
  // Each 20 ms tick without a modal box adds one; 500 rounds make the ten seconds.
  int rounds = 0;
  QTimer answer;
  answer.setInterval(20);
  // The warning runs its own event loop inside the key click, so only this timer can answer it.
  QObject::connect(&answer, &QTimer::timeout, [&] {
    if (auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      qtWarning = pBox->text().toStdString();
      pBox->accept();
    } else if (++rounds > 500) {
      // Not modal or never up: close whatever box there is, so the test
      // fails instead of waiting for a click.
      for (QWidget* pWindow : QApplication::topLevelWidgets())
        if (auto* pBox = qobject_cast<QMessageBox*>(pWindow); pBox && pBox->isVisible()) pBox->reject();
    }
  });
  // Started before typing because typeAndEnter returns only after the box is closed.
  answer.start();
  typeAndEnter("nothere.avi");
  answer.stop();
  // Qt's warning names the missing file; the test prints it on failure.
  EXPECT_NE(qtWarning.find("nothere.avi"), std::string::npos) << qtWarning;
  EXPECT_TRUE(recorder.Messages().empty());
  EXPECT_TRUE(dlg.isVisible());

  // Files still meet the checks.
  typeAndEnter(top + "/notes.txt");
  // notes.txt exists but fails the ending check, so one box is shown and the dialog stays open.
  EXPECT_EQ(recorder.Messages().size(), 1u);
  EXPECT_TRUE(dlg.isVisible());
  typeAndEnter(sub + "/movie.avi");
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  // The accepted path keeps the folder name as typed, Chinese characters and space included.
  EXPECT_EQ(dlg.GetPathName(), sub + "/movie.avi");
  EXPECT_EQ(recorder.Messages().size(), 1u);
}
