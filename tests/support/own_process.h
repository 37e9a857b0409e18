#pragma once
// For a test whose subject happens once per process (GStreamer's device monitor starts once,
// on the first reading, and stays started): run among others, it runs again in a process of
// its own, as when it is the only test run.

namespace testsupport {

// True when the current test is to run here: it is the only test this process runs, or this
// process is the one started for it. Otherwise runs this test alone in a new process of the
// same program, shows its output, fails the test when that run fails, and returns false; the
// caller then does nothing more.
bool runsInItsOwnProcess(int boundMs = 180000);

}  // namespace testsupport
