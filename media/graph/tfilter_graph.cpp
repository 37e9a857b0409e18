/*
 * Keeps the filters of attached components in step with a graph that exists only while active.
 * Activate creates the manager and builder, then lets each component make and add its filter;
 * Deactivate takes them out before releasing both. attach and detach do the same for one component
 * of an active graph. Run and Stop notify the components first and advance run_, which lets a
 * receiver tell an old event from a current one. With GraphEdit on, activation and each successful
 * run also write the graph to a file, withdrawn on deactivation.
 */
#include "graph/tfilter_graph.h"

#include "gst/file_descriptor.h"
#include "gst/pads.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace media {

TGraphComponent::~TGraphComponent() {
    // The derived part is already destroyed here, so a notifyStop reached through detach runs the
    // empty base version.
    if (attachedTo_) attachedTo_->detach(this);
}

FilterPtr TGraphComponent::baseFilter() const {
    if (!instance_) throw InterfaceNotSupported();
    return instance_;
}

void TFilter::setFilterGraph(TFilterGraph* graph) {
    if (graph == attachedGraph()) return;
    if (attachedGraph()) attachedGraph()->detach(this);
    if (graph) graph->attach(this);
}

namespace {

SourceBinder& sourceBinder() {
    // Built on first use, so a binder can be installed even during static initialisation.
    static SourceBinder binder;
    return binder;
}

}  // namespace

void setSourceBinder(SourceBinder binder) { sourceBinder() = std::move(binder); }

FilterPtr TFilter::makeFilter() {
    if (BaseFilter.DataLength() == 0 || !sourceBinder()) return nullptr;
    return sourceBinder()(BaseFilter.moniker());
}

TFilterGraph::TFilterGraph(std::string name) : name_(std::move(name)) {}

TFilterGraph::~TFilterGraph() {
    Deactivate();
    // Components may outlive the graph; without this their destructors would call detach on a dead
    // object.
    for (TGraphComponent* c : components_) c->attachedTo_ = nullptr;
}

bool TFilterGraph::isAttached(const TGraphComponent* c) const {
    return std::find(components_.begin(), components_.end(), c) != components_.end();
}

void TFilterGraph::enter(TGraphComponent* c) {
    c->instance_ = c->makeFilter();
    if (c->instance_) manager_->AddFilter(c->instance_, c->Name());  // status ignored: an absent device adds nothing
}

void TFilterGraph::leave(TGraphComponent* c) {
    // The filter may no longer be in the manager; the instance is dropped and the component
    // notified either way.
    if (c->instance_ && manager_ && manager_->contains(c->instance_)) manager_->RemoveFilter(c->instance_);
    c->instance_.reset();
    c->notifyStop();
}

void TFilterGraph::Activate() {
    if (Active()) return;
    manager_ = std::make_unique<FilterGraphManager>();
    builder_ = std::make_unique<ICaptureGraphBuilder2>();
    builder_->SetFiltergraph(manager_.get());
    manager_->setEventHandler([this](const GraphEvent& ev) {
        GraphEvent stamped = ev;
        stamped.run = run_;
        // eventHandler_ is looked up at each event, so it can be set or replaced before or after
        // activation.
        if (eventHandler_) eventHandler_(stamped);
    });
    for (TGraphComponent* c : components_) enter(c);
    if (GraphEdit) publish();
}

void TFilterGraph::Deactivate() {
    if (!Active()) return;
    for (TGraphComponent* c : components_) leave(c);
    unpublish();
    // The builder was given a raw pointer to the manager, so it goes first.
    builder_.reset();
    manager_.reset();  // releasing the manager ends any streaming
    ++run_;
}

void TFilterGraph::attach(TGraphComponent* c) {
    if (isAttached(c)) return;
    components_.push_back(c);
    c->attachedTo_ = this;
    if (Active()) enter(c);
}

void TFilterGraph::detach(TGraphComponent* c) {
    auto it = std::find(components_.begin(), components_.end(), c);
    if (it == components_.end()) return;
    if (Active()) leave(c);
    components_.erase(it);
    c->attachedTo_ = nullptr;
}

void TFilterGraph::Stop() {
    if (!Active()) return;
    for (TGraphComponent* c : components_) c->notifyStop();
    ++run_;  // the run ends here: what it reported from now on is stale
    // Read before the manager stops, because afterwards running() could no longer tell that a file
    // was being finished.
    const bool finishesFile = manager_->running() && manager_->writesFile();
    const Status hr = manager_->Stop();
    if (finishesFile && finishedHandler_) finishedHandler_();
    // Checked last, so the finished handler also hears of a finish that failed.
    check(hr);
}

void TFilterGraph::Run() {
    if (!Active()) return;
    for (TGraphComponent* c : components_) c->notifyRun();
    // Advanced before the manager starts, so events raised during the start carry the new number.
    // From 1, Run gives 2 and Stop gives 3; an event stamped 2 is then recognisably old.
    ++run_;
    check(manager_->Run());
    if (GraphEdit) publish();
}

bool TFilterGraph::isComponentFilter(const FilterPtr& f) const {
    return std::any_of(components_.begin(), components_.end(), [&](const TGraphComponent* c) { return c->instance() == f; });
}

void TFilterGraph::ClearGraph() {
    if (!Active()) return;
    Stop();
    // Disconnect every pad of every filter, then remove what is not a component filter.
    for (const auto& entry : manager_->filters()) {
        for (auto& pad : linkedPads(entry.filter->element())) {
            PadPtr peer = PadPtr::adopt(gst_pad_get_peer(pad.get()));
            if (!peer) continue;
            // gst_pad_unlink wants the source pad first, so the order depends on which end this
            // pad is.
            gboolean ok = GST_PAD_IS_SRC(pad.get()) ? gst_pad_unlink(pad.get(), peer.get()) : gst_pad_unlink(peer.get(), pad.get());
            if (!ok) throw GraphError(E_FAIL, "A connection of the graph could not be undone.");
        }
    }
    // Gathered first, so that no filter is removed while the list is being walked.
    std::vector<FilterPtr> extra;
    for (const auto& entry : manager_->filters())
        if (!isComponentFilter(entry.filter)) extra.push_back(entry.filter);
    for (const auto& f : extra) check(manager_->RemoveFilter(f));
    // Pads the tee handed out belong to the removed tee; a component keeps only its own pads.
}

void TFilterGraph::ResetGraph() {
    ClearGraph();
    Stop();
    // On an active graph this returns at once: component filters keep their instances and no
    // moniker is bound again. On an inactive one it is the only step that acts.
    Activate();
}

void TFilterGraph::setEventHandler(std::function<void(const GraphEvent&)> handler) { eventHandler_ = std::move(handler); }

namespace {

// Graph files of processes that ended without withdrawing theirs (killed, crashed): a file
// named "FilterGraph <address> pid <hex pid>.dot" whose process is gone is removed.
void removeStaleGraphFiles(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* entry = readdir(d)) {
        const std::string name = entry->d_name;
        const auto at = name.rfind(" pid ");
        if (name.rfind("FilterGraph ", 0) != 0 || at == std::string::npos || name.size() < 4 ||
            name.compare(name.size() - 4, 4, ".dot") != 0)
            continue;
        // For "FilterGraph 0x55d0 pid 1a2b.dot", at is 18 and the size 31, so four characters from
        // 23 give "1a2b", process 6699.
        const std::string hexPid = name.substr(at + 5, name.size() - 4 - at - 5);
        char* end = nullptr;
        errno = 0;
        const unsigned long pid = std::strtoul(hexPid.c_str(), &end, 16);
        // The limits keep the value positive as a pid_t, since kill treats zero and negative
        // numbers as process groups.
        if (hexPid.empty() || errno || *end || pid == 0 || pid > 0x7fffffffUL) continue;
        // Signal 0 delivers nothing and only tests for existence.
        if (kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;  // alive, or not ours to judge
        unlinkat(dirfd(d), name.c_str(), 0);
    }
    closedir(d);
}

}  // namespace

// The graph is published for inspection as a Graphviz file in a private per-user folder.
void TFilterGraph::publish() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime || !manager_) return;
    std::string dir = std::string(runtime) + "/vizora";
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return;
    struct stat st {};
    // mkdir also accepts a path that was there before, so it must prove to be a real directory,
    // owned by this user and closed to others. Mode 0755 is refused, as 0755 & 077 leaves 055.
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077)) return;
    // Once per folder and process: a graph is published at every run, the sweep need not be.
    static std::string swept;
    if (swept != dir) {
        swept = dir;
        removeStaleGraphFiles(dir);
    }
    char name[96];
    // The manager's address stays the same while the graph is active, so a later run overwrites
    // the same file. The process number is in hex because removeStaleGraphFiles reads it that way.
    std::snprintf(name, sizeof name, "FilterGraph %p pid %x.dot", static_cast<void*>(manager_.get()), unsigned(getpid()));
    std::string path = dir + "/" + name;
    FileDescriptor file(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) return;
    std::string dot = manager_->dot();
    ssize_t written = write(file.get(), dot.data(), dot.size());
    (void)written;
    // Set only once the file was opened, so unpublish removes nothing this graph did not write.
    publishedPath_ = path;
}

void TFilterGraph::unpublish() {
    if (publishedPath_.empty()) return;
    unlink(publishedPath_.c_str());
    publishedPath_.clear();
}

}  // namespace media
