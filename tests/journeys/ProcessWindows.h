// The windows of another process on the journey's X server (the program started as a child,
// as a user starts it): what it shows, and keys pressed in it through XTest.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kelvane::journeys {

//! The titles of the mapped windows of process `pid` (by _NET_WM_PID) on DISPLAY, from the top down.
std::vector<std::string> windowsOf(pid_t pid);
//! A mapped window of another process: its title and where it lies on the screen (its own
//! area, without the frame a window manager adds).
struct PlacedWindow {
    std::string title;
    int x = 0, y = 0, width = 0, height = 0;
    int centreX() const { return x + width / 2; }
    int centreY() const { return y + height / 2; }
};
//! The mapped windows of `pid` with their places, from the top down.
std::vector<PlacedWindow> placedWindowsOf(pid_t pid);
//! Gives the topmost mapped window of `pid` the keyboard focus and presses `key` (a keysym
//! name, "q") with Control held, as a user does; false when `pid` shows no window.
bool pressWithControl(pid_t pid, const std::string& key);
//! The same without Control: "Return", "Escape" …
bool press(pid_t pid, const std::string& key);
//! The text a reader finds in the mapped windows of `pid` (recognised from a picture of
//! each), its lines joined by spaces: what a user can read there, whoever drew it.
std::string textIn(pid_t pid);

}  // namespace kelvane::journeys
