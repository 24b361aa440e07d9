#pragma once

namespace quelm {

class AppLaunchHook;

// The desktop app from its command line to the end of its event loop: the terminal
// session when asked for (or without a display), otherwise the window. With `hook`, the
// app runs on what the hook provides instead of the user's account and devices.
int runApp(int argc, char** argv, AppLaunchHook* hook = nullptr);

}  // namespace quelm
