#pragma once
/// A running graph: nodes made from plug-ins, wired and configured from a GraphSpec.

#include <pulseflow/core/PFBase.h>
#include <pulseflow/runtime/GraphFile.h>
#include <pulseflow/runtime/OutputDir.h>
#include <pulseflow/runtime/PluginLoader.h>
#include <pulseflow/runtime/RunLog.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace pfhost {

/// Receives what the nodes report about the run they read (see PFBase::ReportRead and friends).
class RunObserver {
public:
    virtual ~RunObserver() = default;
    virtual void inputOpened(PFBase& node, const std::string& name) = 0;
    virtual void eventsRead(PFBase& node, std::uint64_t events, std::uint64_t bytes) = 0;
    virtual void bytesExpected(PFBase& node, std::uint64_t bytes) = 0;
};

/// A failure that a node reported.
struct NodeFailure {
    std::string node;
    std::string what;
};

/// A warning that a node reported: a result that is likely not what the user meant.
struct NodeWarning {
    std::string node;
    std::string what;
};

/// A node's offer of a live view of its results (PFBase::OfferLiveView).
struct LiveView {
    PFBase* node;
    pf::LiveSnapshot snapshot;
};

/// Why a run was stopped before its sources finished.
enum class StopReason { None, Signal, OutputClosed, Failure };

/// Builds the nodes of a graph and drives them in the host order: create every node in file
/// order, wire in file order, deliver parameters in file order (then the overrides), Init() every
/// node, Start() the run nodes in order, Stop() every node (senders first), destroy in reverse order.
class Graph : public PFManager {
public:
    explicit Graph(PluginLoader& loader);
    ~Graph() override;
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;

    /// Creates, wires and configures the nodes. A wire whose output or input does not exist before
    /// the parameters are delivered is made after them (parameters may create ports). Throws
    /// GraphError, naming the file and line, for
    /// an unknown plug-in, node, input or output, a wire between types that do not match, a
    /// parameter on an input that takes none, or a text that does not convert; the nodes made so
    /// far are destroyed first; a parameter that its node refuses (PFBase::RefuseInput) or two nodes
    /// that declared one output (PFBase::DeclareOutput) are errors too. `overrides` are "NODE.INPUT=TEXT":
    /// one of an input that the file sets is delivered in that setting's place instead of it, the others
    /// after the file's.
    void build(const GraphSpec& spec, const std::vector<std::string>& overrides = {});

    /// Init() on every node, in file order.
    void init();
    /// Start() on each run node in order, unless a stop was requested.
    void start();
    /// Stop() on every node: senders before their receivers, otherwise in file order.
    void stop();
    /// In init(), start() and stop(), an exception that a node lets out is caught, recorded as a
    /// failure of the node that threw it ("exception: ..."), and ends the run: no further run node
    /// starts, and every node is still stopped.
    /// Destroys every node in reverse order (also done by the destructor).
    void destroy();

    /// Asks the running source to end its loop; safe from a signal handler. The first reason given
    /// before start() returned is kept; later requests change nothing.
    void requestStop(StopReason reason = StopReason::Signal) noexcept;
    StopReason stopReason() const { return stopReason_.load(); }

    PFBase* node(const std::string& name) const;
    const std::vector<PFBase*>& nodes() const { return nodes_; }
    const std::vector<PFBase*>& runNodes() const { return runNodes_; }

    /// Adds a receiver of the nodes' run reports (none by default); each report goes to every
    /// observer in the order added.
    void addObserver(RunObserver* observer) { observers_.push_back(observer); }
    /// The paths the nodes declared as their outputs (PFBase::DeclareOutput), in node order, under
    /// the output folder when they are relative (PFBase::OutputPath).
    std::vector<std::string> outputs() const;
    /// The failures the nodes reported, in order.
    const std::vector<NodeFailure>& failures() const { return failures_; }
    /// The warnings the nodes reported, each once, in order.
    const std::vector<NodeWarning>& warnings() const { return warnings_; }
    /// The inputs and outputs the nodes reported.
    const RunLog& log() const { return log_; }
    /// Where the nodes' relative output paths go (PFBase::OutputPath); none by default.
    void setOutputDir(OutputDir dir) { outputDir_ = std::move(dir); }
    /// Whether nodes draw pictures of their results (PFBase::PicturesWanted); true by default.
    void setPictures(bool pictures) { pictures_ = pictures; }
    /// The live views the nodes offered, in the order offered.
    const std::vector<LiveView>& liveViews() const { return liveViews_; }

    void InputOpened(PFBase* node, const std::string& name) override;
    void EventsRead(PFBase* node, std::uint64_t events, std::uint64_t bytes) override;
    void BytesExpected(PFBase* node, std::uint64_t bytes) override;
    void NodeFailed(PFBase* node, const std::string& what) override;
    void NodeWarned(PFBase* node, const std::string& what) override;
    void InputRefused(PFBase* node, int input, const std::string& why) override;
    void NodeThrew(PFBase* node) override;
    void RunBegun(PFBase* node, std::uint32_t number) override;
    void OutputWritten(PFBase* node, const std::string& folder) override;
    void LiveViewOffered(PFBase* node, pf::LiveSnapshot snapshot) override;
    /// The inputs so far; incomplete once a node failed or a stop was requested.
    pf::RunInfo CurrentRun() const override;
    std::string OutputPath(const std::string& path) const override { return outputDir_.resolve(path); }
    bool PicturesWanted() const override { return pictures_; }

private:
    void wire(const WireSpec& w, bool apply);
    /// True when the output and the input that `w` names exist (or a node it names does not).
    bool portsExist(const WireSpec& w) const;
    std::vector<PFBase*> stopOrder() const;
    void deliver(PFBase* node, const ParamSpec& p);
    /// Fails when two nodes declared one output path.
    void checkOutputs(const GraphSpec& spec) const;
    /// Runs `step` on node `n`; an exception becomes a failure of the node that threw it and stops
    /// the run.
    template <class Step> void guarded(PFBase* n, Step&& step);

    PluginLoader& loader_;
    std::vector<PFBase*> nodes_;
    std::vector<PFBase*> runNodes_;
    std::vector<RunObserver*> observers_;
    std::vector<LiveView> liveViews_;
    std::vector<NodeFailure> failures_;
    std::vector<NodeWarning> warnings_;
    /// Inputs that refused a value during the run: each is reported once.
    std::vector<std::pair<const PFBase*, int>> refused_;
    /// The innermost node that threw the exception being unwound.
    PFBase* thrower_ = nullptr;
    RunLog log_;
    OutputDir outputDir_;
    bool pictures_ = true;
    std::atomic<PFBase*> current_{nullptr};
    std::atomic<bool> stopRequested_{false};
    std::atomic<StopReason> stopReason_{StopReason::None};
    std::atomic<bool> finished_{false};
};

} // namespace pfhost
