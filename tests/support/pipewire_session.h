#pragma once
// A private PipeWire session for tests, as a desktop runs one: a session D-Bus, pipewire,
// wireplumber and pipewire-pulse in a runtime folder of their own, and PipeWire nodes served by
// gst-launch-1.0 processes (pipewiresink mode=provide) as virtual cameras and microphones.
// Every process is started and stopped by its own process id; every wait is bounded. While
// the session runs, this process reaches it (PIPEWIRE_RUNTIME_DIR, PULSE_SERVER).

#include <QProcess>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class PipeWireSession {
public:
    PipeWireSession();
    ~PipeWireSession();
    PipeWireSession(const PipeWireSession&) = delete;
    PipeWireSession& operator=(const PipeWireSession&) = delete;

    // What is missing on this machine to run a session; empty when nothing is.
    static std::string missingParts();
    // Whether the tests must not skip (CI, or VIZORA_REQUIRE_PIPEWIRE=1).
    static bool required();

    // Starts the daemons; empty on success, else what failed (with the daemon's log). With
    // `withDaemon` false only the session bus starts, and this process is pointed at the
    // daemon's place: restartDaemon() then starts it, as a daemon starts after a program.
    std::string start(bool withDaemon = true);
    // Serves a node: `pipeline` is a gst-launch-1.0 description ending in the caps it offers;
    // the node carries `mediaClass` and the description `name`. Empty when the node is
    // listed by PipeWire within the bound.
    std::string serve(const std::string& name, const std::string& pipeline, const std::string& mediaClass);
    // Serves a microphone: a node of media class Audio/Source made by pw-loopback, fed a tone
    // by gst-launch-1.0 (audiotestsrc ! pipewiresink). pipewiresink mode=provide serves sound
    // at a small fraction of real time on PipeWire 0.3.65 (a few hundred milliseconds in three
    // seconds), too little to record; a loopback node in the group of the session's dummy
    // driver is timed by that driver, at the sound's own rate.
    std::string serveMicrophone(const std::string& name);
    // Ends the processes that serve the node, by SIGKILL (a crash) or SIGTERM, and waits (within
    // a bound) until PipeWire no longer lists it, so that it can be served again.
    void kill(const std::string& name, bool crash = true);
    // Whether the node `name` is served: its processes were started and all of them still run.
    bool serves(const std::string& name) const;
    // Stops or resumes the pipewire daemon (SIGSTOP/SIGCONT): a daemon that does not answer.
    void freezeDaemon(bool frozen);
    // Ends the pipewire daemon by `signal` (SIGTERM as a restart of its service does, SIGKILL
    // as a crash), waits for it, then ends the session manager and pipewire-pulse, which
    // follow it on a desktop. The nodes' programs are left as they are.
    void stopDaemon(int signal);
    // Starts pipewire, wireplumber and pipewire-pulse again (after stopDaemon, or for the
    // first time after start(false)); empty on success, else what failed.
    std::string restartDaemon();
    // Stops or resumes every process that serves the node (SIGSTOP/SIGCONT): a camera or a
    // microphone that stays listed and delivers nothing.
    void stall(const std::string& name, bool stalled);

    const std::string& runtimeDir() const { return dir_; }
    // Milliseconds the daemons took to be ready, and the nodes to be listed.
    long startupMs = 0;
    std::map<std::string, long> nodeMs;

private:
    std::string startDaemons();
    QProcess* launch(const std::string& name, const QString& program, const QStringList& args);
    std::string log(const std::string& name) const;
    bool nodeListed(const std::string& name, const char* kind = "Node") const;

    std::string dir_;
    QProcessEnvironment env_;
    std::vector<std::pair<std::string, std::unique_ptr<QProcess>>> daemons_;
    QProcess* launchNode(const std::string& name, const QString& program, const QStringList& args);
    std::string waitListed(const std::string& name, QProcess* server, long startedMs);

    std::multimap<std::string, std::unique_ptr<QProcess>> nodes_;
    int loopbacks_ = 0;  // numbers the microphones' loopback inputs, never reused
    std::map<std::string, std::string> savedEnv_;
};

}  // namespace testsupport
