#pragma once
// SIGTERM, SIGINT and SIGHUP (log-off, shutdown, Ctrl+C, a closed terminal) end Vizora the way
// closing its window does, so a running recording is finished into a complete file. The
// signal handler only writes a byte to a pipe; the window's event loop reads it and acts.

#include <functional>

namespace app {

// Catches the signals from the very start of the process: one that comes before anything can
// answer it waits in the pipe.
void catchTerminationSignals();
// `onSignal` runs on the window's thread for signals caught (also those caught before this
// call). Call once, after the application object exists.
void answerTerminationSignals(std::function<void()> onSignal);

}  // namespace app
