#pragma once
// A home of the test process's own. Every test program makes one first thing in its entry:
// HOME and the XDG base folders (config, data, cache, state, runtime) point into a fresh
// temporary folder removed at exit, so a test reads nothing of the user's (a file named like
// the one the file dialog proposes, settings, caches) and writes nothing there (Qt's
// QtProject.conf, the encoder verdicts, the published graph). The sound servers the tests use
// stay reachable where the user's runtime folder was the way to them.

#include <string>

namespace testsupport {

class PrivateHome {
public:
    PrivateHome();
    ~PrivateHome();
    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;

    // Empty when the folders are in place, else why not (the test program then stops).
    const std::string& error() const { return error_; }
    const std::string& path() const { return root_; }

private:
    std::string root_;
    std::string error_;
};

// Sets an environment variable for a scope and puts back what it was (or its absence).
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};

}  // namespace testsupport
