// The names of every resource id of the player: string-table entries,
// commands, menus and accelerators, the toolbar, bitmaps, dialogs and their
// controls. Code names an id only through this header. Several numbers are
// shared on purpose: a command's id is also the string id of its prompt, a
// status-bar pane's id that of its sizing text. Kept free of any toolkit so
// that every layer can include it.
#pragma once

// ---- Menus, accelerators, toolbar, bitmaps, cursors ----------------------

constexpr unsigned IDR_MAINFRAME = 100;       // main menu, accelerators, frame icon
constexpr unsigned IDR_PLAYER_TOOLBAR = 101;  // transport toolbar and its bitmap
constexpr unsigned IDB_PLAYER_LOGO = 102;     // logo shown while no picture is shown
constexpr unsigned IDB_VOLUME_LEVELS = 103;   // speaker images of the volume button
constexpr unsigned IDC_HAND_LINK = 10800;     // cursor over the About box's link

// ---- About box (dialog 200) and its controls ----------------------------

constexpr unsigned IDD_ABOUTBOX = 200;
constexpr int IDC_VERSION = 1000;
constexpr int IDC_LINK = 1001;

// ---- Volume pop-up dialog and its controls -------------------------------

constexpr unsigned IDD_VOLUME_CONTROL = 10201;  // a dialog id: not the string of the same number
constexpr unsigned IDC_VOLUME_SLIDER = 10241;
constexpr unsigned IDC_VOLUME_MUTE = 10242;
constexpr unsigned IDC_VOLUME_WEDGE = 10243;
constexpr unsigned IDC_VOLUME_LABEL = 10244;
// The texts of the pop-up's controls, under their controls' ids.
constexpr unsigned IDS_VOLUME_LABEL = IDC_VOLUME_LABEL;
constexpr unsigned IDS_VOLUME_MUTE = IDC_VOLUME_MUTE;

// ---- Commands (each one's string is its prompt, "\n", its tooltip) -------

constexpr unsigned ID_MOVIE_STOP = 32768;
constexpr unsigned ID_MOVIE_BEGIN = 32769;
constexpr unsigned ID_MOVIE_REWIND = 32770;
constexpr unsigned ID_MOVIE_FORWARD = 32771;
constexpr unsigned ID_MOVIE_END = 32772;
constexpr unsigned ID_MOVIE_PLAY = 32773;
constexpr unsigned ID_MOVIE_PAUSE = 32774;
constexpr unsigned ID_MOVIE_PLAYPAUSE = 32775;
constexpr unsigned ID_VOLUME_UP = 32776;
constexpr unsigned ID_VOLUME_DOWN = 32777;
constexpr unsigned ID_VOLUME_MUTE = 32778;
constexpr unsigned ID_VIEW_FULLSCREEN = 32779;
constexpr unsigned ID_VIEW_FULLSCREEN_EXIT = 32780;
constexpr unsigned ID_MOVIE_REPEAT = 32781;
constexpr unsigned ID_VIEW_ALWAYSONTOP = 32782;
constexpr unsigned ID_TOOLBAR_SLIDER = 32783;
constexpr unsigned ID_TOOLBAR_SLIDER_SEP = 32784;
constexpr unsigned ID_TOOLBAR_EXIT_SEP = 32785;
constexpr unsigned ID_MOVIE_PREVFRAME = 32786;
constexpr unsigned ID_MOVIE_NEXTFRAME = 32787;
constexpr unsigned ID_TOOLBAR_VOLUME_SEP = 32788;
constexpr unsigned ID_VOLUME_SHOW = 32789;
// Beyond the original player's commands: the picture shown, playback speed.
constexpr unsigned ID_EDIT_COPY_PICTURE = 32800;
constexpr unsigned ID_FILE_SAVE_PICTURE = 32801;
constexpr unsigned ID_MOVIE_SPEED_UP = 32802;
constexpr unsigned ID_MOVIE_SPEED_DOWN = 32803;
constexpr unsigned ID_MOVIE_SPEED_NORMAL = 32804;
constexpr unsigned ID_FILE_OPEN = 57601;
constexpr unsigned ID_FILE_CLOSE = 57602;
constexpr unsigned ID_APP_ABOUT = 57664;
constexpr unsigned ID_APP_EXIT = 57665;

// A toolbar separator; also the status bar's message pane.
constexpr unsigned ID_SEPARATOR = 0;

// ---- Status bar panes (their strings size the panes) ---------------------

constexpr unsigned ID_INDICATOR_STATE = 2000;
constexpr unsigned ID_INDICATOR_TIME = 2005;

// ---- Strings -------------------------------------------------------------

// Application shell.
constexpr unsigned IDS_APP_TITLE = 57344;  // caption of the main window and of every message box
constexpr unsigned IDS_VERB_PLAY = 57346;  // command-line switch names
constexpr unsigned IDS_VERB_OPEN = 57347;
constexpr unsigned IDS_VERB_DELETE = 57348;
constexpr unsigned IDS_FILE_NOT_FOUND = 57352;
constexpr unsigned IDS_VERSION = 57353;  // About box: "版本" before the version
constexpr unsigned IDS_COMMAND_LINE_BAD_EXTENSION = 57668;
constexpr unsigned IDS_ABOUT_CAPTION = 20100;  // About box texts
constexpr unsigned IDS_ABOUT_PRODUCT = 20101;
constexpr unsigned IDS_ABOUT_VISIT = 20102;
constexpr unsigned IDS_ABOUT_ADDRESS = 20103;
constexpr unsigned IDS_ABOUT_DESCRIPTION = 20104;
constexpr unsigned IDS_ABOUT_NOTICE1 = 20105;
constexpr unsigned IDS_ABOUT_NOTICE2 = 20106;
constexpr unsigned IDS_ABOUT_OK = 20107;
constexpr unsigned IDS_LINK_ERROR = 10805;  // "不能打开链接 (%d)"
constexpr unsigned IDS_USAGE = 61000;       // printed by --help

// Audio output.
constexpr unsigned IDS_AUDIO_NO_DECOMPRESSOR = 10201;

// Media file access.
constexpr unsigned IDS_AVI_CANNOT_OPEN = 10202;
constexpr unsigned IDS_AVI_BADFORMAT = 10203;
constexpr unsigned IDS_AVI_MEMORY = 10204;
constexpr unsigned IDS_AVI_FILEREAD = 10205;
constexpr unsigned IDS_AVI_FILEOPEN = 10206;
constexpr unsigned IDS_AVI_NOT_REGISTERED = 10207;
constexpr unsigned IDS_AVI_NO_DECOMPRESSOR = 10208;
constexpr unsigned IDS_AVI_NO_DECOMPRESSOR_TAIL = 10209;
constexpr unsigned IDS_AVI_NO_STREAMS = 10210;
constexpr unsigned IDS_AVI_DV_UNSUPPORTED = 10240;

// Player window: play states of the state pane.
constexpr unsigned IDS_PLAY_STATE_OPENING = 2001;
constexpr unsigned IDS_PLAY_STATE_STOPPED = 2002;
constexpr unsigned IDS_PLAY_STATE_PAUSED = 2003;
constexpr unsigned IDS_PLAY_STATE_PLAYING = 2004;
constexpr unsigned IDS_PLAY_STATE_SEEKING = 57666;

// Player window: opening movies, the context menu.
constexpr unsigned IDS_LARGE_FILE_WARNING = 57667;
constexpr unsigned IDS_OPEN_FILTER = 57354;
constexpr unsigned IDS_OPEN_TITLE = 57355;
constexpr unsigned IDS_MENU_EXIT = 57356;  // the context menu's own Exit entry

// Player window: the full-screen entry, retitled with the key that works now.
constexpr unsigned IDS_FULLSCREEN_ENTRY = 57349;
constexpr unsigned IDS_FULLSCREEN_KEY_LEAVE = 57350;
constexpr unsigned IDS_FULLSCREEN_KEY_ENTER = 57351;

// Player window: saving the picture shown; the speed in the time pane.
constexpr unsigned IDS_SAVE_PICTURE_TITLE = 32810;
constexpr unsigned IDS_SAVE_PICTURE_FILTER = 32811;
constexpr unsigned IDS_SAVE_PICTURE_FAILED = 32812;  // "%s": the path
constexpr unsigned IDS_TIME_SPEED = 32813;           // "%s": the speed, as "1.5"

// Open-file dialog.
constexpr unsigned IDS_PATH_TOO_LONG_SAVE = 10402;
constexpr unsigned IDS_PATH_TOO_LONG_OPEN = 10403;
constexpr unsigned IDS_DIALOG_BAD_EXTENSION = 10404;
constexpr unsigned IDS_LONG_NAME_NOTE = 10405;
