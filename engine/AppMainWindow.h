// The application's main window as the engine sees it: start-up registers it,
// the movie window drags, maximises and closes it, and the player view drags
// and maximises it by clicks around the picture. Tests register their own.
#pragma once

class QWidget;

// Null when none is registered (or it has been destroyed). Use the window
// itself on the user-interface thread only.
QWidget* GetAppMainWindow();
void SetAppMainWindow(QWidget* pWnd);
// Whether one is registered; safe to ask from any thread.
bool HasAppMainWindow();

// A click on the picture acts as one on the main window's caption would. The
// callers decide whether clicks drag at all (the movie window by its options,
// the view by the settings); these do nothing without a main window. Use on
// the user-interface thread only.
//
// Starts a window-manager move of the main window, unless it is maximised or
// full screen.
void MoveAppMainWindow();
// Maximises the main window, or restores it when it is maximised.
void ToggleAppMainWindowMaximized();
// Maximises pWnd. A fixed size is let go first: window managers refuse to
// maximise a window of fixed size (its owner fixes it again once restored).
void MaximizeWindow(QWidget* pWnd);
