// The player's commands, menu and accelerator resources. One table holds the
// menu entries and keys; the frame turns it into one action per command id.
// The ids themselves are named in res/ResourceIds.h.
#pragma once

#include <cstddef>
#include <span>

// One line of a menu resource. A popup opens a nesting level that the next
// matching End closes; items carry their command id and text ("&" marks the
// mnemonic, the text after "\t" names the key).
struct MenuResItem {
  enum Kind { Popup, Item, Separator, End };
  Kind kind;
  unsigned id;
  const char* text;
};

// One accelerator: the key in portable notation ("Ctrl+O", "PgUp",
// "Alt+Return") and the command it sends.
struct AccelResItem {
  const char* key;
  unsigned id;
};

// The transport toolbar's items in order: command ids, ID_SEPARATOR for a
// separator. Buttons are 20 x 20 pixels; bitmap IDR_PLAYER_TOOLBAR holds one image per
// non-separator item (the slider's place has a blank one).
constexpr int kToolbarButtonSize = 20;

// An empty span for an unknown resource id.
std::span<const MenuResItem> LoadMenuResource(unsigned id);
std::span<const AccelResItem> LoadAccelResource(unsigned id);
std::span<const unsigned> LoadToolbarResource(unsigned id);
