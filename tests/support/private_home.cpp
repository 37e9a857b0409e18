#include "private_home.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace testsupport {
namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

bool exists(const std::string& path) { return !path.empty() && access(path.c_str(), F_OK) == 0; }

// The compressor test's verdicts are kept in the cache folder, and a home without them has
// every encoder test-recorded again, on worker threads that may still be ending as the
// program exits. The tests share the build's own copy: each home starts with it, and a home
// whose verdicts differ from it at exit (a plugin changed) replaces it, atomically.
const char kVerdicts[] = "/.cache/vizora/encoder-verdicts";

void copyFile(const std::string& from, const std::string& to) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(to).parent_path(), ec);
    const std::string part = to + ".part." + std::to_string(getpid());
    if (std::filesystem::copy_file(from, part, std::filesystem::copy_options::overwrite_existing, ec))
        std::filesystem::rename(part, to, ec);
    if (ec) std::filesystem::remove(part, ec);
}

bool sameBytes(const std::string& a, const std::string& b) {
    std::error_code ec;
    if (!exists(a) || !exists(b) || std::filesystem::file_size(a, ec) != std::filesystem::file_size(b, ec)) return false;
    FILE* fa = std::fopen(a.c_str(), "rb");
    FILE* fb = std::fopen(b.c_str(), "rb");
    bool same = fa && fb;
    for (int ca = 0, cb = 0; same && (ca = std::fgetc(fa)) != EOF;) {
        cb = std::fgetc(fb);
        same = ca == cb;
    }
    if (fa) std::fclose(fa);
    if (fb) std::fclose(fb);
    return same;
}

// The folder is removed once more after the program's static objects are gone: work that ends
// only then (the compressor test's background run, whose verdicts are saved when it finishes)
// may have made its cache folder again.
std::string& leftAtExit() {
    static std::string* path = new std::string;  // outlives every static destructor
    return *path;
}

// Keeps the home's compressor verdicts for the next test and removes the home.
void removeAtExit() {
    if (leftAtExit().empty()) return;
#ifdef VIZORA_TEST_SHARED_VERDICTS
    const std::string own = leftAtExit() + "/home" + kVerdicts;
    if (exists(own) && !sameBytes(own, VIZORA_TEST_SHARED_VERDICTS)) copyFile(own, VIZORA_TEST_SHARED_VERDICTS);
#endif
    std::error_code ec;
    std::filesystem::remove_all(leftAtExit(), ec);
}

}  // namespace

PrivateHome::PrivateHome() {
    std::string base = env("TMPDIR");
    if (base.empty()) base = "/tmp";
    // Named after the test program, so a folder left behind by a crash says whose it was.
    std::string program = "test";
    if (FILE* comm = std::fopen("/proc/self/comm", "r")) {
        char name[64] = {};
        if (std::fgets(name, sizeof name, comm)) program.assign(name, std::strcspn(name, "\n"));
        std::fclose(comm);
    }
    std::string pattern = base + "/vizora-home-" + program + ".XXXXXX";
    if (!mkdtemp(pattern.data())) {
        error_ = "cannot make a private home under " + base;
        return;
    }
    root_ = pattern;
    leftAtExit() = root_;
    std::atexit(removeAtExit);
    const std::string home = root_ + "/home", runtime = root_ + "/runtime";
    for (const std::string& dir : {home, home + "/.config", home + "/.local/share", home + "/.cache", home + "/.local/state"}) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec) {
            error_ = "cannot make " + dir + ": " + ec.message();
            return;
        }
    }
    if (mkdir(runtime.c_str(), 0700) != 0) {
        error_ = "cannot make " + runtime;
        return;
    }
#ifdef VIZORA_TEST_SHARED_VERDICTS
    if (exists(VIZORA_TEST_SHARED_VERDICTS)) copyFile(VIZORA_TEST_SHARED_VERDICTS, home + kVerdicts);
#endif
    // The sound servers: libpulse and PipeWire find them in the runtime folder unless told
    // otherwise, and that folder is about to be this test's own.
    const std::string userRuntime = env("XDG_RUNTIME_DIR");
    if (env("PULSE_SERVER").empty() && env("PULSE_RUNTIME_PATH").empty() && exists(userRuntime + "/pulse"))
        setenv("PULSE_RUNTIME_PATH", (userRuntime + "/pulse").c_str(), 1);
    if (env("PIPEWIRE_RUNTIME_DIR").empty() && exists(userRuntime + "/pipewire-0"))
        setenv("PIPEWIRE_RUNTIME_DIR", userRuntime.c_str(), 1);
    // GStreamer keeps its plugin registry in the cache folder; a registry of the build's own,
    // shared by the tests, spares every test the scan of all plugins. A test run with its own
    // plugin path keeps GStreamer's choice.
#ifdef VIZORA_TEST_GST_REGISTRY
    if (env("GST_REGISTRY").empty() && env("GST_PLUGIN_PATH").empty() && env("GST_PLUGIN_SYSTEM_PATH").empty())
        setenv("GST_REGISTRY", VIZORA_TEST_GST_REGISTRY, 1);
#endif
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    setenv("XDG_STATE_HOME", (home + "/.local/state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
}

PrivateHome::~PrivateHome() {
    if (!root_.empty()) removeAtExit();  // and once more at exit
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) {
        had_ = true;
        old_ = old;
    }
    setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (had_) setenv(name_.c_str(), old_.c_str(), 1);
    else unsetenv(name_.c_str());
}

}  // namespace testsupport
