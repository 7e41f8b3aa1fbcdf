/*
 * Checks the shared base helpers and the string table: multiply-divide with rounding, case folding
 * that touches only ASCII letters, string ids that are unique and have text for each named id, and
 * message boxes. The message box test creates a recorder for the test's scope, shows a formatted
 * box and a box by id, and then reads back the text and flags the recorder kept, in call order.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/base/AsciiCase.h"
#include "platform/base/MessageBox.h"
#include "platform/base/MulDiv.h"
#include "res/ResourceIds.h"
#include "res/StringTable.h"
#include "tests/support/MessageBoxRecorder.h"

// Each case gives a, b, c and the expected result of a*b/c with halves rounded away from zero. For
// example, 1000/15 is 66.67 and gives 67. A result that does not fit in int, or a zero divisor,
// gives -1. The 0x7fffffff*2 case only passes if the product is held in 64 bits.
TEST(MulDiv, RoundsHalvesAwayFromZero) {
  struct Case {
    int a, b, c, want;
  } cases[] = {
      {1000, 1, 15, 67},               // a 15 fps frame lasts 67 ms
      {1000, 1, 30, 33},               // 33.33
      {5, 1, 2, 3},                    // 2.5 -> 3
      {-5, 1, 2, -3},                  // -2.5 -> -3
      {7, 1, 2, 4},                    // 3.5
      {-7, 1, -2, 4},                  // signs cancel
      {3, 1, -2, -2},                  // -1.5 -> -2
      {1, 1, 3, 0},                    // 0.33
      {2, 1, 3, 1},                    // 0.67
      {0x7fffffff, 2, 2, 0x7fffffff},  // 64-bit product
      {65536, 65536, 65536, 65536},
      {0x7fffffff, 2, 1, -1},  // does not fit
      {10, 10, 0, -1},         // zero divisor
  };
  // The streamed operands name the failing case in the failure message.
  for (const Case& k : cases) EXPECT_EQ(MulDiv(k.a, k.b, k.c), k.want) << k.a << "*" << k.b << "/" << k.c;
}

// Switch names, the ".avi" ending and the dialog's extensions all compare
// this way: ASCII letters without case, every other byte as it is.
TEST(AsciiCase, OnlyAsciiLettersHaveCase) {
  // Strings that differ only in length, or in a byte outside A-Z and a-z, must compare unequal.
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"MX", "mx", true},
      {"movie.AVI", "movie.avi", true},
      {"", "", true},
      {"ST", "S", false},
      {"S", "ST", false},
      {"[", "{", false},  // 'Z'+1 and 'z'+1
      {"删除", "删除", true},
      {"播放", "打开", false},
      {"\xC3\xA4", "\xC3\x84", false},  // ä, Ä
      {"@", "`", false},
  };
  for (const Case& c : cases) EXPECT_EQ(EqualsNoCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
  // Only a-z change; digits, punctuation and the multi-byte CJK text pass through unchanged.
  EXPECT_EQ(AsciiUpper("/bcRGB(1,2,3) 删除"), "/BCRGB(1,2,3) 删除");
  EXPECT_TRUE(EndsWithNoCase("/m/Demo.AvI", ".avi"));
  EXPECT_FALSE(EndsWithNoCase("/m/demo.avi2", ".avi"));
  EXPECT_FALSE(EndsWithNoCase("avi", ".avi"));  // shorter than the ending
  // An empty ending matches any string.
  EXPECT_TRUE(EndsWithNoCase("x", ""));
}

// Inserting each id into a set fails on a repeated id. Id 1 has no entry, so LoadResString gives
// an empty string and HasResString gives false.
TEST(StringTable, IdsAreUniqueAndTitleIsThere) {
  std::set<unsigned> seen;
  for (std::size_t i = 0; i < ResStringCount(); ++i)
    EXPECT_TRUE(seen.insert(ResStringIdAt(i)).second) << "duplicate id " << ResStringIdAt(i);
  EXPECT_STREQ(LoadResString(IDS_APP_TITLE), "Quorvix 播放器");
  EXPECT_STREQ(LoadResString(1), "");
  EXPECT_FALSE(HasResString(1));
}

// A name whose number has no entry would show an empty message box.
TEST(StringTable, EveryNamedStringHasItsText) {
  // Besides the IDS_ names, the status bar indicator ids must also have entries in the table.
  const unsigned named[] = {
      IDS_APP_TITLE,
      IDS_VERB_PLAY,
      IDS_VERB_OPEN,
      IDS_VERB_DELETE,
      IDS_FILE_NOT_FOUND,
      IDS_VERSION,
      IDS_COMMAND_LINE_BAD_EXTENSION,
      IDS_USAGE,
      IDS_AUDIO_NO_DECOMPRESSOR,
      IDS_AVI_CANNOT_OPEN,
      IDS_AVI_BADFORMAT,
      IDS_AVI_MEMORY,
      IDS_AVI_FILEREAD,
      IDS_AVI_FILEOPEN,
      IDS_AVI_NOT_REGISTERED,
      IDS_AVI_NO_DECOMPRESSOR,
      IDS_AVI_NO_DECOMPRESSOR_TAIL,
      IDS_AVI_NO_STREAMS,
      IDS_AVI_DV_UNSUPPORTED,
      IDS_PLAY_STATE_OPENING,
      IDS_PLAY_STATE_STOPPED,
      IDS_PLAY_STATE_PAUSED,
      IDS_PLAY_STATE_PLAYING,
      IDS_PLAY_STATE_SEEKING,
      IDS_LARGE_FILE_WARNING,
      IDS_OPEN_FILTER,
      IDS_OPEN_TITLE,
      IDS_MENU_EXIT,
      IDS_PATH_TOO_LONG_SAVE,
      IDS_PATH_TOO_LONG_OPEN,
      IDS_DIALOG_BAD_EXTENSION,
      IDS_LONG_NAME_NOTE,
      ID_INDICATOR_STATE,
      ID_INDICATOR_TIME,
  };
  // Both checks are needed: HasResString proves an entry exists, and STRNE proves its text is not
  // empty.
  for (unsigned id : named) {
    EXPECT_TRUE(HasResString(id)) << id;
    EXPECT_STRNE(LoadResString(id), "") << id;
  }
}

// While the recorder exists, the calls below reach it, and it keeps each box's text and flags in
// the order shown.
TEST(MessageBox, FormatsAndReachesTheInstalledPresenter) {
  MessageBoxRecorder recorder;
  ShowMessageBox(FormatPrintf(LoadResString(IDS_FILE_NOT_FOUND), "/tmp/x.avi"), MB_ICONEXCLAMATION);
  // ShowMessageBoxId loads the string for the id itself; its flags are not checked here.
  ShowMessageBoxId(IDS_VERSION);
  ASSERT_EQ(recorder.Messages().size(), 2u);
  EXPECT_EQ(recorder.Messages()[0].text, "文件未找到: /tmp/x.avi");
  EXPECT_EQ(recorder.Messages()[0].flags, MB_ICONEXCLAMATION);
  EXPECT_EQ(recorder.Messages()[1].text, "版本");
  // %lx writes lowercase hex digits with no prefix, as printf does.
  EXPECT_EQ(FormatPrintf(" %s (%lx)\n", "a.avi", 0x80044066ul), " a.avi (80044066)\n");
  // %n takes the n-th argument, counting from 1. A reference with no argument, here %3, is
  // dropped. %% is left as two characters.
  EXPECT_EQ(FormatNumbered("%2 then %1, 100%% %3", {"a", "b"}), "b then a, 100%% ");
}
