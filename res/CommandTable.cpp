/*
 * Holds the main window's menu, accelerator and toolbar resources as constant tables and hands
 * each out by resource id. The menu is one flat list: each Popup opens a level that the next End
 * at its depth closes. Accelerators pair a key name with a command id, and the toolbar is a plain
 * run of command ids with ID_SEPARATOR for gaps. Each loader returns a span over static storage,
 * which stays valid for the program's life, or an empty span for any other id.
 */
#include "res/CommandTable.h"

#include "res/ResourceIds.h"

namespace {

using K = MenuResItem;

// Three top-level popups. The volume popup nests inside the playback popup: its End comes right
// after the mute item, so the speed items that follow still belong to playback, whose End comes
// after them.
constexpr MenuResItem kMainMenu[] = {
    {K::Popup, 0, "文件(&F)"},
    {K::Item, ID_FILE_OPEN, "打开(&O)...\tCtrl+O"},
    {K::Item, ID_FILE_CLOSE, "关闭(&C)"},
    {K::Separator, 0, nullptr},
    {K::Item, ID_APP_EXIT, "退出(&X)"},
    {K::Separator, 0, nullptr},
    {K::Item, ID_EDIT_COPY_PICTURE, "复制画面(&P)\tCtrl+C"},
    {K::Item, ID_FILE_SAVE_PICTURE, "保存画面(&S)...\tCtrl+Shift+S"},
    {K::End, 0, nullptr},
    {K::Popup, 0, "播放(&P)"},
    {K::Item, ID_MOVIE_PLAYPAUSE, "播放/暂停(&P)\tSpace"},
    {K::Item, ID_MOVIE_STOP, "停止(&S)\tCtrl+S"},
    {K::Separator, 0, nullptr},
    {K::Item, ID_MOVIE_BEGIN, "起始(&B)\tHome"},
    {K::Item, ID_MOVIE_REWIND, "倒退(&R)\tPage Up"},
    {K::Item, ID_MOVIE_FORWARD, "前进(&F)\tPage Down"},
    {K::Item, ID_MOVIE_END, "结尾(&E)\tEnd"},
    {K::Separator, 0, nullptr},
    {K::Item, ID_VIEW_FULLSCREEN, "全屏幕(&U)"},
    {K::Item, ID_MOVIE_REPEAT, "重复(&T)\tCtrl+R"},
    {K::Item, ID_VIEW_ALWAYSONTOP, "总在最前页(&A)\tCtrl+A"},
    {K::Separator, 0, nullptr},
    {K::Popup, 0, "音量(&V)"},
    {K::Item, ID_VOLUME_UP, "增大(&U)\tCtrl+Up"},
    {K::Item, ID_VOLUME_DOWN, "减少(&D)\tCtrl+Down"},
    {K::Item, ID_VOLUME_MUTE, "静音(&M)\tCtrl+M"},
    {K::End, 0, nullptr},
    {K::Separator, 0, nullptr},
    {K::Item, ID_MOVIE_SPEED_UP, "加快(&I)\t]"},
    {K::Item, ID_MOVIE_SPEED_DOWN, "减慢(&L)\t["},
    {K::Item, ID_MOVIE_SPEED_NORMAL, "正常速度(&N)\tBackspace"},
    {K::End, 0, nullptr},
    {K::Popup, 0, "帮助(&H)"},
    {K::Item, ID_APP_ABOUT, "关于 Quorvix 播放器(&A)..."},
    {K::End, 0, nullptr},
};

// Two keys may send one command: Ctrl+P and Space both toggle play, and Alt+Return and Alt+Enter
// both toggle full screen.
constexpr AccelResItem kMainAccel[] = {
    {"Ctrl+A", ID_VIEW_ALWAYSONTOP},
    {"Ctrl+M", ID_VOLUME_MUTE},
    {"Ctrl+O", ID_FILE_OPEN},
    {"Ctrl+P", ID_MOVIE_PLAYPAUSE},
    {"Ctrl+R", ID_MOVIE_REPEAT},
    {"Ctrl+S", ID_MOVIE_STOP},
    {"Ctrl+Down", ID_VOLUME_DOWN},
    {"Ctrl+Up", ID_VOLUME_UP},
    {"End", ID_MOVIE_END},
    {"Esc", ID_VIEW_FULLSCREEN_EXIT},
    {"Home", ID_MOVIE_BEGIN},
    {"Left", ID_MOVIE_PREVFRAME},
    {"Right", ID_MOVIE_NEXTFRAME},
    {"PgDown", ID_MOVIE_FORWARD},
    {"PgUp", ID_MOVIE_REWIND},
    {"Space", ID_MOVIE_PLAYPAUSE},
    {"Alt+Return", ID_VIEW_FULLSCREEN},
    // The keypad's Enter is a key of its own here.
    {"Alt+Enter", ID_VIEW_FULLSCREEN},
    // Beyond the original player's keys.
    {"Ctrl+C", ID_EDIT_COPY_PICTURE},
    {"Ctrl+Shift+S", ID_FILE_SAVE_PICTURE},
    {"]", ID_MOVIE_SPEED_UP},
    {"[", ID_MOVIE_SPEED_DOWN},
    {"Backspace", ID_MOVIE_SPEED_NORMAL},
};

// Ten of these fourteen entries are not ID_SEPARATOR, and the toolbar bitmap needs one image for
// each, so adding or moving a button means changing the bitmap too.
constexpr unsigned kToolbar[] = {
    ID_MOVIE_PLAY, ID_MOVIE_PAUSE, ID_MOVIE_STOP,     ID_SEPARATOR, ID_MOVIE_BEGIN, ID_MOVIE_REWIND, ID_MOVIE_FORWARD,
    ID_MOVIE_END,  ID_SEPARATOR,   ID_TOOLBAR_SLIDER, ID_SEPARATOR, ID_VOLUME_SHOW, ID_SEPARATOR,    ID_APP_EXIT,
};

}  // namespace

// IDR_MAINFRAME names both the menu and the accelerators, so the same id is asked of both loaders.
std::span<const MenuResItem> LoadMenuResource(unsigned id) {
  if (id == IDR_MAINFRAME) return kMainMenu;
  return {};
}

std::span<const AccelResItem> LoadAccelResource(unsigned id) {
  if (id == IDR_MAINFRAME) return kMainAccel;
  return {};
}

std::span<const unsigned> LoadToolbarResource(unsigned id) {
  if (id == IDR_PLAYER_TOOLBAR) return kToolbar;
  return {};
}
