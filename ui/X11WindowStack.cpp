/*
 * Answers a few window-manager questions over Qt's own xcb connection: the active window, a
 * window's _NET_WM_STATE atoms and its stacking index. It also sends a pager-style restack request
 * and writes Motif hints for a border-only frame. Each call looks up the connection, the root of
 * the window's screen and the atoms it needs afresh, using blocking round trips. Replies are
 * released with free and checked for type and format before they are read. When built without xcb,
 * stubs return the "nothing" values instead.
 */
#include "ui/X11WindowStack.h"

#include <qguiapplication_platform.h>
#include <QGuiApplication>

#ifdef QUORVIX_HAVE_XCB
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#endif

#ifdef QUORVIX_HAVE_XCB

namespace {

// This returns null when there is no GUI application or the platform is not xcb, which is what
// makes every request answer "nothing".
xcb_connection_t* Connection() {
  auto* pApp = qGuiApp;
  if (!pApp || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  auto* pX11 = pApp->nativeInterface<QNativeInterface::QX11Application>();
  return pX11 ? pX11->connection() : nullptr;
}

// With only_if_exists set to 0 the server creates a missing atom, so NONE comes back only when no
// reply arrives.
xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  if (!r) return XCB_ATOM_NONE;
  const xcb_atom_t atom = r->atom;
  // xcb replies are allocated with malloc and must be released with free.
  std::free(r);
  return atom;
}

// The window's root identifies its screen; an unknown window gets no reply and yields NONE.
xcb_window_t RootOf(xcb_connection_t* c, xcb_window_t window) {
  xcb_get_geometry_reply_t* r = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
  if (!r) return XCB_WINDOW_NONE;
  const xcb_window_t root = r->root;
  std::free(r);
  return root;
}

}  // namespace

namespace X11WindowStack {

bool Available() { return Connection() != nullptr; }

std::uint32_t ActiveWindow(std::uint32_t ofWindow) {
  xcb_connection_t* c = Connection();
  // 0 is never a valid window id, so it is rejected before any round trip.
  if (!c || ofWindow == 0) return 0;
  const xcb_window_t root = RootOf(c, ofWindow);
  const xcb_atom_t active = Atom(c, "_NET_ACTIVE_WINDOW");
  if (root == XCB_WINDOW_NONE || active == XCB_ATOM_NONE) return 0;
  // Asks for one 32-bit item of type WINDOW from the root's property.
  xcb_get_property_reply_t* r =
      xcb_get_property_reply(c, xcb_get_property(c, 0, root, active, XCB_ATOM_WINDOW, 0, 1), nullptr);
  if (!r) return 0;
  std::uint32_t window = 0;
  // A property of another type or size than asked for is not trusted.
  if (r->type == XCB_ATOM_WINDOW && r->format == 32 && xcb_get_property_value_length(r) >= 4)
    std::memcpy(&window, xcb_get_property_value(r), sizeof window);
  std::free(r);
  return window;
}

bool HasState(std::uint32_t window, const char* stateAtom) {
  xcb_connection_t* c = Connection();
  if (!c || window == 0) return false;
  const xcb_atom_t state = Atom(c, "_NET_WM_STATE");
  const xcb_atom_t wanted = Atom(c, stateAtom);
  if (state == XCB_ATOM_NONE || wanted == XCB_ATOM_NONE) return false;
  // long_length is counted in 32-bit units, so at most 64 state atoms are read.
  xcb_get_property_reply_t* r =
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, state, XCB_ATOM_ATOM, 0, 64), nullptr);
  if (!r) return false;
  bool bHas = false;
  if (r->type == XCB_ATOM_ATOM && r->format == 32) {
    // The value length is in bytes; dividing by 4 gives the atom count.
    const int count = xcb_get_property_value_length(r) / 4;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
    for (int i = 0; i < count && !bHas; ++i) bHas = atoms[i] == wanted;
  }
  std::free(r);
  return bHas;
}

int StackingPosition(std::uint32_t window) {
  xcb_connection_t* c = Connection();
  if (!c || window == 0) return -1;
  const xcb_window_t root = RootOf(c, window);
  const xcb_atom_t stacking = Atom(c, "_NET_CLIENT_LIST_STACKING");
  if (root == XCB_WINDOW_NONE || stacking == XCB_ATOM_NONE) return -1;
  // Far more clients than any desktop shows; the list is cut there.
  constexpr std::uint32_t kMaxClients = 4096;
  xcb_get_property_reply_t* r =
      xcb_get_property_reply(c, xcb_get_property(c, 0, root, stacking, XCB_ATOM_WINDOW, 0, kMaxClients), nullptr);
  if (!r) return -1;
  int position = -1;
  if (r->type == XCB_ATOM_WINDOW && r->format == 32) {
    const int count = xcb_get_property_value_length(r) / 4;
    const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(r));
    // The list runs from bottom to top, so for {A, B, W} window W is at position 2.
    for (int i = 0; i < count && position < 0; ++i)
      if (windows[i] == window) position = i;
  }
  std::free(r);
  return position;
}

bool RestackBelow(std::uint32_t window, std::uint32_t sibling) {
  xcb_connection_t* c = Connection();
  if (!c || window == 0 || sibling == 0) return false;
  const xcb_window_t root = RootOf(c, window);
  const xcb_atom_t restack = Atom(c, "_NET_RESTACK_WINDOW");
  if (root == XCB_WINDOW_NONE || restack == XCB_ATOM_NONE) return false;
  // Source indication 2 marks the sender as a pager.
  constexpr std::uint32_t kSourcePager = 2;
  xcb_client_message_event_t e;
  std::memset(&e, 0, sizeof e);
  e.response_type = XCB_CLIENT_MESSAGE;
  e.format = 32;
  e.window = window;
  e.type = restack;
  e.data.data32[0] = kSourcePager;
  e.data.data32[1] = sibling;
  e.data.data32[2] = XCB_STACK_MODE_BELOW;
  // The message goes to the root with the substructure masks, as client messages meant for the
  // manager must. xcb_flush sends it at once because no reply follows; true means only that it was
  // sent.
  xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&e));
  xcb_flush(c);
  return true;
}

}  // namespace X11WindowStack

namespace {

// The name the running manager gives itself (_NET_WM_NAME of the window that
// _NET_SUPPORTING_WM_CHECK names); empty when it gives none.
std::string ManagerName(xcb_connection_t* c, xcb_window_t root) {
  // First the root's check property names the manager's window, then that window's name is read.
  const xcb_atom_t check = Atom(c, "_NET_SUPPORTING_WM_CHECK");
  const xcb_atom_t name = Atom(c, "_NET_WM_NAME");
  if (check == XCB_ATOM_NONE || name == XCB_ATOM_NONE) return {};
  xcb_get_property_reply_t* r =
      xcb_get_property_reply(c, xcb_get_property(c, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
  if (!r) return {};
  xcb_window_t wm = XCB_WINDOW_NONE;
  if (r->type == XCB_ATOM_WINDOW && r->format == 32 && xcb_get_property_value_length(r) >= 4)
    std::memcpy(&wm, xcb_get_property_value(r), sizeof wm);
  std::free(r);
  if (wm == XCB_WINDOW_NONE) return {};
  constexpr std::uint32_t kMaxNameLongs = 64;
  // Any type is accepted for the name, read up to 64 longs (256 bytes).
  r = xcb_get_property_reply(c, xcb_get_property(c, 0, wm, name, XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxNameLongs), nullptr);
  if (!r) return {};
  // The length is clamped at 0 before its cast to size_t.
  std::string text(static_cast<const char*>(xcb_get_property_value(r)),
                   static_cast<std::size_t>(std::max(0, xcb_get_property_value_length(r))));
  std::free(r);
  return text;
}

}  // namespace

namespace X11WindowStack {

// A manager whose name starts with the checked prefix gets no request, and the caller learns this
// from the false result.
bool AskForBorderWithoutTitle(std::uint32_t window) {
  xcb_connection_t* c = Connection();
  if (!c || window == 0) return false;
  const xcb_window_t root = RootOf(c, window);
  const xcb_atom_t hints = Atom(c, "_MOTIF_WM_HINTS");
  if (root == XCB_WINDOW_NONE || hints == XCB_ATOM_NONE) return false;
  // KWin draws its full decoration for any decoration bit.
  if (ManagerName(c, root).starts_with("KWin")) return false;
  constexpr std::uint32_t kHintsFunctions = 1u << 0;
  constexpr std::uint32_t kHintsDecorations = 1u << 1;
  constexpr std::uint32_t kFunctionsAll = 1u << 0;
  constexpr std::uint32_t kDecorBorder = 1u << 1;
  // flags, functions, decorations, input mode, status; the input mode Qt
  // wrote stays.
  std::uint32_t value[5] = {0, 0, 0, 0, 0};
  // The property's type is its own atom. A missing property leaves all five values at zero.
  xcb_get_property_reply_t* r = xcb_get_property_reply(c, xcb_get_property(c, 0, window, hints, hints, 0, 5), nullptr);
  if (r) {
    // Only 32-bit data is copied, and at most the five values the array holds.
    if (r->format == 32)
      std::memcpy(value, xcb_get_property_value(r),
                  std::min<std::size_t>(sizeof value, static_cast<std::size_t>(xcb_get_property_value_length(r))));
    std::free(r);
  }
  // Other flag bits are kept. The functions word is set to all and the decorations word to border
  // only, which leaves out the title bar.
  value[0] |= kHintsFunctions | kHintsDecorations;
  value[1] = kFunctionsAll;
  value[2] = kDecorBorder;
  // Replace mode writes all five 32-bit values.
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, hints, hints, 32, 5, value);
  xcb_flush(c);
  return true;
}

}  // namespace X11WindowStack

#else

namespace X11WindowStack {
// Without xcb support every request answers "nothing": false, 0 or -1.
bool Available() { return false; }
std::uint32_t ActiveWindow(std::uint32_t) { return 0; }
bool HasState(std::uint32_t, const char*) { return false; }
int StackingPosition(std::uint32_t) { return -1; }
bool RestackBelow(std::uint32_t, std::uint32_t) { return false; }
bool AskForBorderWithoutTitle(std::uint32_t) { return false; }
}  // namespace X11WindowStack

#endif
