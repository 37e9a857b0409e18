#include "pipewire_session.h"

#include "test_support.h"

#include <gst/gst.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <sys/prctl.h>

#include <csignal>
#include <cstdlib>

namespace testsupport {
namespace {

constexpr int kReadyBoundMs = 10000;

bool waitFor(const std::function<bool()>& done, int boundMs) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > boundMs) return false;
        QThread::msleep(20);
    }
    return true;
}

const char* kOwnEnv[] = {"PIPEWIRE_RUNTIME_DIR", "PULSE_SERVER"};

// A test that crashes or is ended from outside takes its session with it.
void endWithParent(QProcess* p) {
    p->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

}  // namespace

PipeWireSession::PipeWireSession() = default;

PipeWireSession::~PipeWireSession() {
    for (auto& [name, p] : nodes_) {
        (void)name;
        if (p->state() != QProcess::NotRunning) {
            ::kill(pid_t(p->processId()), SIGCONT);  // a stalled node ends too
            p->terminate();
            if (!p->waitForFinished(3000)) p->kill();
            p->waitForFinished(3000);
        }
    }
    nodes_.clear();
    freezeDaemon(false);
    // The daemons in the reverse order of their start, each by its own process id.
    for (auto it = daemons_.rbegin(); it != daemons_.rend(); ++it) {
        QProcess* p = it->second.get();
        if (p->state() == QProcess::NotRunning) continue;
        p->terminate();
        if (!p->waitForFinished(3000)) p->kill();
        p->waitForFinished(3000);
    }
    daemons_.clear();
    for (const auto& [key, value] : savedEnv_) {
        if (value == "\x01") unsetenv(key.c_str());
        else setenv(key.c_str(), value.c_str(), 1);
    }
    if (!dir_.empty()) QDir(QString::fromStdString(dir_)).removeRecursively();
}

std::string PipeWireSession::missingParts() {
    std::string missing;
    for (const char* program : {"dbus-daemon", "pipewire", "wireplumber", "pipewire-pulse", "pw-cli", "pw-loopback", "gst-launch-1.0"})
        if (QStandardPaths::findExecutable(program).isEmpty()) missing += std::string(missing.empty() ? "" : ", ") + program;
    for (const char* element : {"pipewiresrc", "pipewiresink"}) {
        GstElementFactory* f = gst_element_factory_find(element);
        if (f) gst_object_unref(f);
        else missing += std::string(missing.empty() ? "" : ", ") + element + " (gstreamer1.0-pipewire)";
    }
    return missing;
}

bool PipeWireSession::required() {
    const char* ci = std::getenv("CI");
    const char* req = std::getenv("VIZORA_REQUIRE_PIPEWIRE");
    return (ci && *ci && std::string(ci) != "false") || (req && std::string(req) == "1");
}

QProcess* PipeWireSession::launch(const std::string& name, const QString& program, const QStringList& args) {
    auto p = std::make_unique<QProcess>();
    endWithParent(p.get());
    p->setProcessEnvironment(env_);
    p->setProgram(program);
    p->setArguments(args);
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->setStandardOutputFile(QString::fromStdString(dir_ + "/" + name + ".log"));
    p->start();
    if (!p->waitForStarted(5000)) return nullptr;
    QProcess* raw = p.get();
    daemons_.emplace_back(name, std::move(p));
    return raw;
}

std::string PipeWireSession::log(const std::string& name) const {
    QFile f(QString::fromStdString(dir_ + "/" + name + ".log"));
    if (!f.open(QIODevice::ReadOnly)) return "";
    return "\n--- " + name + ".log ---\n" + f.readAll().right(2000).toStdString();
}

bool PipeWireSession::nodeListed(const std::string& description, const char* kind) const {
    QProcess cli;
    cli.setProcessEnvironment(env_);
    cli.start("pw-cli", {"ls", kind});
    if (!cli.waitForFinished(3000)) {
        cli.kill();
        cli.waitForFinished(1000);
        return false;
    }
    return cli.readAllStandardOutput().contains(QByteArray::fromStdString("\"" + description + "\""));
}

std::string PipeWireSession::start(bool withDaemon) {
    QElapsedTimer t;
    t.start();
    dir_ = tempDir() + "/pipewire-session";
    QDir().mkpath(QString::fromStdString(dir_));
    QFile::setPermissions(QString::fromStdString(dir_), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString dir = QString::fromStdString(dir_);
    env_ = QProcessEnvironment::systemEnvironment();
    // A sound server of another session (the CI's PulseAudio) must not be the one reached.
    for (const char* key : {"PULSE_RUNTIME_PATH", "PULSE_SERVER", "PIPEWIRE_REMOTE", "DISPLAY", "WAYLAND_DISPLAY"}) env_.remove(key);
    env_.insert("XDG_RUNTIME_DIR", dir);
    env_.insert("PIPEWIRE_RUNTIME_DIR", dir);
    env_.insert("HOME", dir);
    env_.insert("XDG_CONFIG_HOME", dir + "/config");
    env_.insert("XDG_STATE_HOME", dir + "/state");
    env_.insert("XDG_DATA_HOME", dir + "/data");
    env_.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir + "/bus");

    if (!launch("dbus", "dbus-daemon", {"--session", "--nofork", "--nopidfile", "--address=unix:path=" + dir + "/bus"}))
        return "dbus-daemon did not start";
    if (!waitFor([&] { return QFile::exists(dir + "/bus"); }, kReadyBoundMs)) return "the session bus did not come up" + log("dbus");
    if (withDaemon)
        if (std::string failed = startDaemons(); !failed.empty()) return failed;

    for (const char* key : kOwnEnv) {
        const char* old = std::getenv(key);
        savedEnv_[key] = old ? old : "\x01";
    }
    setenv("PIPEWIRE_RUNTIME_DIR", dir_.c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + dir_ + "/pulse/native").c_str(), 1);
    startupMs = long(t.elapsed());
    return "";
}

std::string PipeWireSession::startDaemons() {
    const QString dir = QString::fromStdString(dir_);
    if (!launch("pipewire", "pipewire", {})) return "pipewire did not start";
    if (!waitFor([&] { return QFile::exists(dir + "/pipewire-0"); }, kReadyBoundMs)) return "pipewire did not open its socket" + log("pipewire");
    if (!launch("wireplumber", "wireplumber", {})) return "wireplumber did not start";
    if (!launch("pipewire-pulse", "pipewire-pulse", {})) return "pipewire-pulse did not start";
    if (!waitFor([&] { return QFile::exists(dir + "/pulse/native"); }, kReadyBoundMs))
        return "pipewire-pulse did not open its socket" + log("pipewire-pulse");
    // The session manager is ready once it has put its dummy sink in place.
    if (!waitFor([&] { return nodeListed("WirePlumber", "Client"); }, kReadyBoundMs)) return "wireplumber did not connect" + log("wireplumber");
    return "";
}

void PipeWireSession::stopDaemon(int signal) {
    auto end = [&](const std::string& which, int sig) {
        for (auto& [name, p] : daemons_) {
            if (name != which || p->state() == QProcess::NotRunning) continue;
            ::kill(pid_t(p->processId()), sig);
            if (!p->waitForFinished(3000)) p->kill();
            p->waitForFinished(3000);
        }
    };
    end("pipewire", signal);
    end("pipewire-pulse", SIGTERM);
    end("wireplumber", SIGTERM);
    std::erase_if(daemons_, [](const auto& d) { return d.first != "dbus" && d.second->state() == QProcess::NotRunning; });
}

std::string PipeWireSession::restartDaemon() {
    // A killed daemon leaves its sockets behind: they go, so that the waits below see the
    // new daemon's.
    QFile::remove(QString::fromStdString(dir_ + "/pipewire-0"));
    QFile::remove(QString::fromStdString(dir_ + "/pulse/native"));
    return startDaemons();
}

void PipeWireSession::stall(const std::string& name, bool stalled) {
    auto [from, to] = nodes_.equal_range(name);
    for (auto it = from; it != to; ++it)
        if (it->second->state() == QProcess::Running) ::kill(pid_t(it->second->processId()), stalled ? SIGSTOP : SIGCONT);
}

QProcess* PipeWireSession::launchNode(const std::string& name, const QString& program, const QStringList& args) {
    auto p = std::make_unique<QProcess>();
    endWithParent(p.get());
    p->setProcessEnvironment(env_);
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->setStandardOutputFile(QString::fromStdString(dir_ + "/node-" + name + ".log"), QIODevice::Append);
    p->start(program, args);
    if (!p->waitForStarted(5000)) return nullptr;
    return nodes_.emplace(name, std::move(p))->second.get();
}

std::string PipeWireSession::waitListed(const std::string& name, QProcess* server, long startedMs) {
    QElapsedTimer t;
    t.start();
    if (!waitFor([&] { return server->state() != QProcess::Running || nodeListed(name); }, kReadyBoundMs) ||
        server->state() != QProcess::Running)
        return "the node " + name + " was not listed" + log("node-" + name);
    nodeMs[name] = startedMs + long(t.elapsed());
    return "";
}

std::string PipeWireSession::serve(const std::string& name, const std::string& pipeline, const std::string& mediaClass) {
    QStringList args = QProcess::splitCommand(QString::fromStdString(pipeline));
    args.prepend("-q");
    // gst-launch-1.0 joins its arguments and parses them again: the value is quoted whole.
    args << "!" << "pipewiresink" << "mode=provide"
         << QString::fromStdString("stream-properties=\"props,media.class=" + mediaClass + ",node.description=\\\"" + name + "\\\"\"");
    QProcess* p = launchNode(name, "gst-launch-1.0", args);
    if (!p) return "gst-launch-1.0 did not start";
    return waitListed(name, p, 0);
}

std::string PipeWireSession::serveMicrophone(const std::string& name) {
    QElapsedTimer t;
    t.start();
    const std::string input = "vizora-test-in-" + std::to_string(++loopbacks_);
    // The session has no sound card to drive the sound. Left without a driver of their own,
    // the loopback's nodes follow whichever driver runs, a camera's at its 30 cycles a second
    // once a camera and this microphone stream into one program, and a third of the sound is
    // never made: they join the group of the session's own sound-rate driver instead.
    QProcess* loop = launchNode(name, "pw-loopback",
                                {"--group=pipewire.dummy",
                                 QString::fromStdString("--capture-props=media.class=Audio/Sink node.name=" + input +
                                                        " node.description=" + input),
                                 QString::fromStdString("--playback-props=media.class=Audio/Source node.name=" + input +
                                                        "-out node.description=\"" + name + "\"")});
    if (!loop) return "pw-loopback did not start";
    if (!waitFor([&] { return loop->state() != QProcess::Running || nodeListed(input); }, kReadyBoundMs))
        return "pw-loopback's input was not listed" + log("node-" + name);
    QProcess* feed = launchNode(name, "gst-launch-1.0",
                                {"-q", "audiotestsrc", "is-live=true", "wave=sine", "!", "audio/x-raw,format=S16LE,rate=48000,channels=2",
                                 "!", "pipewiresink", QString::fromStdString("target-object=" + input)});
    if (!feed) return "gst-launch-1.0 did not start";
    return waitListed(name, loop, long(t.elapsed()));
}

void PipeWireSession::kill(const std::string& name, bool crash) {
    auto [from, to] = nodes_.equal_range(name);
    for (auto it = from; it != to; ++it) {
        if (crash) it->second->kill();
        else it->second->terminate();
        if (!it->second->waitForFinished(3000)) {
            it->second->kill();
            it->second->waitForFinished(3000);
        }
    }
    nodes_.erase(from, to);
    waitFor([&] { return !nodeListed(name); }, kReadyBoundMs);
}

bool PipeWireSession::serves(const std::string& name) const {
    auto [from, to] = nodes_.equal_range(name);
    if (from == to) return false;
    for (auto it = from; it != to; ++it)
        if (it->second->state() != QProcess::Running) return false;
    return true;
}

void PipeWireSession::freezeDaemon(bool frozen) {
    for (auto& [name, p] : daemons_)
        if (name == "pipewire" && p->state() == QProcess::Running) ::kill(pid_t(p->processId()), frozen ? SIGSTOP : SIGCONT);
}

}  // namespace testsupport
