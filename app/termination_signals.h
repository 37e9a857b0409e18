#pragma once
// SIGTERM, SIGINT and SIGHUP (log-off, shutdown, Ctrl+C, a closed terminal) end Vizora the way
// closing its window does, so a running recording is finished into a complete file. The
// signal handler only writes a byte to a pipe; the window's event loop reads it and acts.

#include <functional>

namespace app {

// Installs the handlers; `onSignal` runs on the window's thread, once per signal received.
// Call once, after the application object exists.
void handleTerminationSignals(std::function<void()> onSignal);

}  // namespace app
