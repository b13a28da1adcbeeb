/*
 * Turns a parsed graph spec into live plug-in nodes and drives them through a run. build() loads
 * every plug-in, creates the nodes in file order, checks wires and parameters before applying any,
 * then applies them and checks that no two nodes write the same output; on any error it destroys
 * what it made. The run steps init(), start() and stop() each go through guarded(), so a failing
 * node is recorded and a stop is requested instead of an exception escaping. Each node gets this
 * graph as its manager and reports back through the callbacks at the end.
 */
#include <pulseflow/runtime/Graph.h>

#include <pulseflow/core/ParamValue.h>
#include <pulseflow/core/pf_type.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <iostream>
#include <map>

namespace pfhost {
namespace {

// Prefixes the message with the file and line of the spec entry at fault.
[[noreturn]] void Fail(const Location& where, const std::string& what) {
    throw GraphError(where.str() + ": " + what);
}

/// The path an output is known by: absolute, without "." and "..", links resolved where they exist.
std::filesystem::path OutputKey(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    if (!p.empty() && !p.has_filename()) p = p.parent_path(); // "histograms/" is "histograms"
    return p.lexically_normal();
}

// Comma-separated input names for error messages, or "none"; inputs a and b give "a, b".
std::string InputList(const PFBase& n) {
    std::string s;
    for (const auto& in : n.inputs) s += (s.empty() ? "" : ", ") + in.name;
    return s.empty() ? "none" : s;
}

// Same form as InputList, for outputs.
std::string OutputList(const PFBase& n) {
    std::string s;
    for (const auto& out : n.outputs) s += (s.empty() ? "" : ", ") + out.name;
    return s.empty() ? "none" : s;
}

} // namespace

Graph::Graph(PluginLoader& loader) : loader_(loader) {}

Graph::~Graph() {
    destroy();
}

// Linear search in creation order; an unknown name gives nullptr, and ParseGraph refuses duplicate
// names, so at most one node matches.
PFBase* Graph::node(const std::string& name) const {
    for (PFBase* n : nodes_)
        if (n->GetName() == name) return n;
    return nullptr;
}

// Checks a wire in order: both nodes exist, the output and input exist, and CanFeed accepts the
// pair, whose two type texts go into the message. With apply false nothing changes, which lets
// build() check every wire before touching any node; with apply true the receiver is added, and
// AddReceiver returning false is reported as a repeated wire.
void Graph::wire(const WireSpec& w, bool apply) {
    PFBase* from = node(w.fromNode);
    PFBase* to = node(w.toNode);
    if (!from) Fail(w.where, "wire from unknown node \"" + w.fromNode + "\"");
    if (!to) Fail(w.where, "wire to unknown node \"" + w.toNode + "\"");
    int out = from->GetOutputPosition(w.output);
    if (out < 0)
        Fail(w.where, "node \"" + w.fromNode + "\" has no output \"" + w.output +
                          "\" (outputs: " + OutputList(*from) + ")");
    int in = to->GetInputPosition(w.input);
    if (in < 0)
        Fail(w.where,
             "node \"" + w.toNode + "\" has no input \"" + w.input + "\" (inputs: " + InputList(*to) + ")");
    std::string sent, taken;
    if (!from->CanFeed(out, *to, in, sent, taken))
        Fail(w.where, "cannot wire " + w.fromNode + "." + w.output + " (" + sent + ") to " + w.toNode + "." +
                          w.input + " (" + taken + ")");
    if (apply && !from->AddReceiver(out, to, in)) Fail(w.where, "wire is given twice");
}

// True when the wire can be checked now. A missing node counts as true so that the wire goes to
// the first pass and wire() fails on it before any parameter is delivered; only a missing port on
// existing nodes defers it.
bool Graph::portsExist(const WireSpec& w) const {
    PFBase* from = node(w.fromNode);
    PFBase* to = node(w.toNode);
    // Unknown nodes are reported at once, by wire().
    return !from || !to || (from->GetOutputPosition(w.output) >= 0 && to->GetInputPosition(w.input) >= 0);
}

// Delivers one parameter text to a node input. Exceptions from SetInput become the error text
// instead of escaping, so the message carries the parameter's location.
void Graph::deliver(PFBase* n, const ParamSpec& p) {
    int index = n->GetInputPosition(p.input);
    if (index < 0)
        Fail(p.where, "node \"" + n->GetName() + "\" has no input \"" + p.input +
                          "\" (inputs: " + InputList(*n) + ")");
    std::string error;
    bool set = false;
    try {
        set = n->SetInput(index, p.text, &error);
    } catch (const std::exception& e) {
        error = std::string("exception: ") + e.what();
    } catch (...) {
        error = "exception";
    }
    // A thrower reported during SetInput is dropped here, so a later guarded step does not blame
    // that node.
    thrower_ = nullptr;
    if (!set) Fail(p.where, n->GetName() + "." + p.input + ": " + error);
}

void Graph::build(const GraphSpec& file, const std::vector<std::string>& overrides) {
    try {
        // Everything that can be checked before a node exists.
        GraphSpec spec = file;
        // The spec is copied because PlaceOverrides rewrites node parameter lists; overrides are
        // parsed and their nodes checked first, so a bad --set fails before any plug-in is loaded.
        Overrides extra;
        for (const auto& o : overrides) {
            std::string nodeName;
            ParamSpec p = ParseOverride(o, nodeName);
            if (!spec.find(nodeName)) Fail(p.where, "unknown node \"" + nodeName + "\"");
            extra.emplace_back(nodeName, p);
        }
        // After this, an override of an input the file sets sits in that node's own parameter
        // list; extra keeps only overrides of inputs the file does not set, delivered after all
        // file parameters.
        extra = PlaceOverrides(spec, std::move(extra));
        for (const auto& r : spec.run)
            if (!spec.find(r.node)) Fail(r.where, "run names unknown node \"" + r.node + "\"");

        // Every plug-in is loaded before any node is made, so a missing plug-in fails with no node
        // yet created.
        std::vector<pluginHandle*> plugins;
        for (const auto& n : spec.nodes) {
            std::string error;
            pluginHandle* h = loader_.load(n.plugin, error);
            if (!h) Fail(n.where, error);
            plugins.push_back(h);
        }
        // Nodes are made in spec order so nodes_[i] belongs to spec.nodes[i], which the parameter
        // loops and checkOutputs rely on. Each node is stored as soon as it exists so destroy()
        // frees it if a later one fails.
        for (size_t i = 0; i < spec.nodes.size(); ++i) {
            std::string error;
            PFBase* n = loader_.create(*plugins[i], spec.nodes[i].name, error);
            if (!n) Fail(spec.nodes[i].where, error);
            n->SetManager(this);
            nodes_.push_back(n);
        }

        // Check all wires and every parameter whose input exists now, before any is applied. A wire
        // to an output or input that does not exist yet waits until the parameters, which may make
        // it (a filter's outputs, a decoder's description inputs), have been delivered.
        std::vector<const WireSpec*> now, later;
        for (const auto& w : spec.wires) (portsExist(w) ? now : later).push_back(&w);
        for (const WireSpec* w : now) wire(*w, false);
        // Parses each parameter against its input's type without setting it, so a bad value is
        // reported before any wire or parameter is applied.
        auto precheck = [&](PFBase* n, const ParamSpec& p) {
            int index = n->GetInputPosition(p.input);
            if (index < 0) return; // may be made by an earlier parameter; resolved on delivery
            int type = n->inputs[index].pf_type;
            pf::ParamValue v;
            std::string error;
            if (!pf::ParamValue::Accepts(type))
                Fail(p.where, n->GetName() + "." + p.input + " takes " + pf::TypeName(type) +
                                  " values from other nodes, not parameters");
            if (!pf::ParamValue::Parse(type, p.text, v, error))
                Fail(p.where, n->GetName() + "." + p.input + ": " + error);
        };
        for (size_t i = 0; i < spec.nodes.size(); ++i)
            for (const auto& p : spec.nodes[i].params) precheck(nodes_[i], p);
        // node(name) is not null here: each override's node was checked when it was parsed.
        for (const auto& [name, p] : extra) precheck(node(name), p);

        // Application order: ready wires, file parameters, leftover overrides, then deferred
        // wires, which are now checked fully and fail if their port still does not exist.
        for (const WireSpec* w : now) wire(*w, true);
        for (size_t i = 0; i < spec.nodes.size(); ++i)
            for (const auto& p : spec.nodes[i].params) deliver(nodes_[i], p);
        for (const auto& [name, p] : extra) deliver(node(name), p);
        for (const WireSpec* w : later) wire(*w, true);

        // Every run name was checked above, so no null enters runNodes_.
        for (const auto& r : spec.run) runNodes_.push_back(node(r.node));
        checkOutputs(spec);
    } catch (...) {
        // destroy() leaves the graph empty, so the destructor's later call does nothing.
        destroy();
        throw;
    }
}

// Runs one node step without letting an exception out. The failure is charged to the node reported
// through NodeThrew, if any, else to n, and a Failure stop is requested; the caller's loop carries
// on with the next node.
template <class Step> void Graph::guarded(PFBase* n, Step&& step) {
    auto failed = [&](const std::string& what) {
        PFBase* culprit = thrower_ ? thrower_ : n;
        thrower_ = nullptr;
        NodeFailed(culprit, what);
        requestStop(StopReason::Failure);
    };
    try {
        step();
    } catch (const std::exception& e) {
        failed(std::string("exception: ") + e.what());
    } catch (...) {
        failed("exception of an unknown type");
    }
}

// Compares each declared output's normalized path with those of earlier nodes; the first clash
// fails at the later node's location and names both nodes.
void Graph::checkOutputs(const GraphSpec& spec) const {
    std::vector<std::pair<std::filesystem::path, size_t>> seen;
    for (size_t i = 0; i < nodes_.size(); ++i) {
        const std::string& declared = nodes_[i]->DeclaredOutput();
        if (declared.empty()) continue;
        const std::filesystem::path path = OutputKey(OutputPath(declared));
        for (const auto& [other, j] : seen)
            if (other == path)
                Fail(spec.nodes[i].where, "nodes \"" + nodes_[j]->GetName() + "\" and \"" +
                                              nodes_[i]->GetName() + "\" both write " + declared +
                                              "; give one of them another output (its \"folder\")");
        seen.emplace_back(path, i);
    }
}

// Declared outputs in node order, as OutputPath gives them, without the normalizing checkOutputs
// applies.
std::vector<std::string> Graph::outputs() const {
    std::vector<std::string> paths;
    for (PFBase* n : nodes_)
        if (!n->DeclaredOutput().empty()) paths.push_back(OutputPath(n->DeclaredOutput()));
    return paths;
}

void Graph::init() {
    // A failure in one node's Init is recorded and the loop goes on to the rest.
    for (PFBase* n : nodes_) guarded(n, [n] { n->Init(); });
}

// Starts only the run nodes, in run order. current_ lets requestStop clear the running flag of the
// node now in Start, and after a stop request the rest are skipped. finished_ is set even then, so
// later stop requests are ignored.
void Graph::start() {
    for (PFBase* n : runNodes_) {
        if (stopRequested_) break;
        current_ = n;
        guarded(n, [n] { n->Start(); });
        current_ = nullptr;
    }
    finished_ = true;
}

void Graph::stop() {
    for (PFBase* n : stopOrder()) guarded(n, [n] { n->Stop(); });
}

std::vector<PFBase*> Graph::stopOrder() const {
    // Senders before their receivers (file order among nodes that are not wired to each other), so
    // that what a node sends from its Stop(), such as the groups a decoder still holds, reaches
    // receivers that have not stopped yet. Nodes on a cycle of wires follow in file order.
    std::map<const PFBase*, int> pending;
    // pending counts, per node, the receiver entries pointing to it from other nodes; a self-wire
    // is left out so it cannot block its own node.
    for (PFBase* n : nodes_) pending[n] = 0;
    for (PFBase* n : nodes_)
        for (const PFBase::Output& out : n->outputs)
            for (PFBase* r : out.receivers)
                if (r != n && pending.count(r)) ++pending[r];
    std::vector<PFBase*> order;
    std::vector<bool> placed(nodes_.size(), false);
    // Each pass places one node and rescans from the front, keeping file order among ready nodes.
    // Example: A, B, C with C.out wired to A.in gives B, then C, which releases A: B, C, A. The
    // loop ends when a pass places nothing.
    for (bool progress = true; progress;) {
        progress = false;
        for (size_t i = 0; i < nodes_.size(); ++i) {
            if (placed[i] || pending[nodes_[i]] > 0) continue;
            placed[i] = progress = true;
            order.push_back(nodes_[i]);
            for (const PFBase::Output& out : nodes_[i]->outputs)
                for (PFBase* r : out.receivers)
                    if (r != nodes_[i] && pending.count(r)) --pending[r];
            break; // the earliest ready node in file order goes next
        }
    }
    // What is left waits on wires whose count never reaches zero, i.e. lies on or behind a cycle.
    for (size_t i = 0; i < nodes_.size(); ++i)
        if (!placed[i]) order.push_back(nodes_[i]);
    return order;
}

// Nodes go in reverse order of creation, each through the loader so the plug-in that made it
// deletes it.
void Graph::destroy() {
    // The offers point into the nodes.
    liveViews_.clear();
    while (!nodes_.empty()) {
        PFBase* n = nodes_.back();
        nodes_.pop_back();
        PluginLoader::destroy(n);
    }
    runNodes_.clear();
}

// Only the first reason is kept: compare_exchange replaces it only while it is still None.
void Graph::requestStop(StopReason reason) noexcept {
    if (finished_) return; // the sources read everything; nothing is left to stop
    StopReason none = StopReason::None;
    stopReason_.compare_exchange_strong(none, reason);
    stopRequested_ = true;
    // Clearing the flag is all a source's Stop() does; an atomic store is safe in a signal handler.
    if (PFBase* n = current_.load()) n->running = false;
}

// Events from a null node are ignored; others go to the run log and to every observer.
void Graph::InputOpened(PFBase* node, const std::string& name) {
    if (node) log_.inputOpened(*node, name);
    if (node)
        for (RunObserver* o : observers_) o->inputOpened(*node, name);
}

void Graph::EventsRead(PFBase* node, std::uint64_t events, std::uint64_t bytes) {
    if (node) log_.eventsRead(*node, events, bytes);
    if (node)
        for (RunObserver* o : observers_) o->eventsRead(*node, events, bytes);
}

// Only observers hear of expected bytes; the log does not.
void Graph::BytesExpected(PFBase* node, std::uint64_t bytes) {
    if (node)
        for (RunObserver* o : observers_) o->bytesExpected(*node, bytes);
}

void Graph::NodeFailed(PFBase* node, const std::string& what) {
    // A null node is recorded with an empty name.
    failures_.push_back({node ? node->GetName() : std::string(), what});
}

void Graph::NodeWarned(PFBase* node, const std::string& what) {
    NodeWarning w{node ? node->GetName() : std::string(), what};
    // A warning repeating an earlier node name and text is dropped, so a node warning on every
    // event leaves one entry.
    for (const NodeWarning& seen : warnings_)
        if (seen.node == w.node && seen.what == w.what) return;
    warnings_.push_back(std::move(w));
}

// Only the first refusal per node and input is reported, as a failure; an index outside the node's
// inputs is shown as its number.
void Graph::InputRefused(PFBase* node, int input, const std::string& why) {
    if (!node) return;
    const std::pair<const PFBase*, int> key{node, input};
    if (std::find(refused_.begin(), refused_.end(), key) != refused_.end()) return;
    refused_.push_back(key);
    const std::string name = input >= 0 && input < static_cast<int>(node->inputs.size())
                                 ? node->inputs[input].name
                                 : std::to_string(input);
    NodeFailed(node, "input \"" + name + "\" refused a value sent to it: " + why);
}

void Graph::NodeThrew(PFBase* node) {
    // Keeps the first node reported until guarded or deliver clears it; later reports are ignored.
    if (!thrower_) thrower_ = node;
}

void Graph::RunBegun(PFBase* node, std::uint32_t number) {
    if (node) log_.runBegun(*node, number);
}

void Graph::OutputWritten(PFBase* node, const std::string& folder) {
    if (node) log_.outputWritten(*node, folder);
}

void Graph::LiveViewOffered(PFBase* node, pf::LiveSnapshot snapshot) {
    if (node && snapshot) liveViews_.push_back({node, std::move(snapshot)});
}

// The first failure takes precedence over any stop reason: a failure in node dec with text "bad"
// gives "failed (dec: bad)" even after a signal. No failure and no stop leaves incomplete empty.
pf::RunInfo Graph::CurrentRun() const {
    pf::RunInfo info{log_.runInputs(), {}};
    if (!failures_.empty()) {
        const NodeFailure& f = failures_.front();
        info.incomplete = "failed (" + f.node + ": " + f.what + ")";
    } else if (stopReason_ == StopReason::Signal) {
        info.incomplete = "stopped by a signal";
    } else if (stopReason_ == StopReason::Failure) {
        info.incomplete = "failed";
    } else if (stopReason_ == StopReason::OutputClosed) {
        info.incomplete = "stopped when its standard output closed";
    }
    return info;
}

} // namespace pfhost
