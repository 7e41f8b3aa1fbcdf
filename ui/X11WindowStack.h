// The few window-manager requests the frame needs on X11 beyond what Qt
// offers: which window is active, whether it asks to stay above others, and
// a request to stack one window directly below another. Window ids are the
// clients' own (QWidget::winId), not the manager's frames around them.
// Everything answers "nothing" when the player does not run on X11.
#pragma once

#include <cstdint>

namespace X11WindowStack {

// Qt runs on the X11 (xcb) platform and these requests can be sent.
bool Available();
// The window the manager names active (_NET_ACTIVE_WINDOW) on the screen of
// `ofWindow`; 0 when it names none or cannot be asked.
std::uint32_t ActiveWindow(std::uint32_t ofWindow);
// The window's _NET_WM_STATE holds the named state atom
// ("_NET_WM_STATE_ABOVE": kept above normal windows).
bool HasState(std::uint32_t window, const char* stateAtom);
// The window's place in the manager's stacking of its clients
// (_NET_CLIENT_LIST_STACKING), 0 at the bottom; -1 when not listed.
int StackingPosition(std::uint32_t window);
// Asks the manager to put `window` directly below `sibling`
// (_NET_RESTACK_WINDOW, sent as a pager would, since managers ignore it
// from plain applications). False when the request could not be sent; the
// manager may still refuse it.
bool RestackBelow(std::uint32_t window, std::uint32_t sibling);
// Asks the manager for a frame without a title bar: a thin border only
// (_MOTIF_WM_HINTS decorations = border, with all window functions).
// False when it cannot be asked, or when the running manager is known to
// answer any decoration request with a full caption (then the window is
// better left without a frame).
bool AskForBorderWithoutTitle(std::uint32_t window);

}  // namespace X11WindowStack
