#pragma once
/// The node base class of the data-flow host: typed inputs and outputs, push delivery, parameters.

#include <pulseflow/core/RunInfo.h>
#include <pulseflow/core/pf_type.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

class PFBase;
class PFManager;
struct pluginHandle;

namespace pf {

/// How the host calls an input's handler: the node and a pointer to a value of the input's type.
using Handler = void (*)(PFBase* node, void* value);

namespace detail {
template <class M> struct HandlerTraits;
template <class C, class A> struct HandlerTraits<void (C::*)(A*)> {
    using Class = C;
    using Arg = A;
};
template <auto M> void CallHandler(PFBase* node, void* value) {
    using T = HandlerTraits<decltype(M)>;
    (static_cast<typename T::Class*>(node)->*M)(static_cast<typename T::Arg*>(value));
}
} // namespace detail

/// A handler together with the C++ type of the value it takes.
struct TypedHandler {
    Handler call;
    CppType type;
    operator Handler() const { return call; }
};

/// The handler that calls the member function `M` (taking a pointer to its input's value type),
/// typed by that argument: a `void*` argument takes any value.
template <auto M> TypedHandler handler() {
    using Arg = typename detail::HandlerTraits<decltype(M)>::Arg;
    return {&detail::CallHandler<M>, cpp_type<std::remove_cv_t<Arg>>()};
}

/// Makes the current state of a node's results for a live view, as the text of the file the node
/// writes them to (the histogram node: histograms.json); null when nothing changed since its last
/// call.
using LiveSnapshot = std::function<std::shared_ptr<const std::string>()>;

} // namespace pf

class PFBase {
public:
    /// An input: a name, the handler that receives its values, its type, a description, and the
    /// text of the last parameter value delivered through SetInput(). Its C++ type is the one its
    /// handler takes.
    class Input {
    public:
        Input(std::string name, pf::TypedHandler handler, int pf_type, std::string description);
        virtual ~Input() = default;

        std::string name;
        pf::Handler handler = nullptr;
        /// The C++ type of the values the handler takes.
        pf::CppType cppType = nullptr;
        /// The handler the host actually calls; equals `handler` unless the input is redirected to
        /// `deliveryTarget`.
        pf::Handler deliveryHandler = nullptr;
        int pf_type = 0;
        std::string description;
        std::string text;
        /// The interface of an outside host that redirects inputs (a graph editor): it may set
        /// `deliveryTarget` (with `deliveryHandler`) and keep its own words here. pfhost sets none
        /// of them; PFBase::Deliver honours a redirection.
        int hostWord = 0;
        PFBase* deliveryTarget = nullptr;
        int hostWord2 = 0;
    };

    /// An output: a name, its type, a description, and the inputs wired to it. The C++ type of its
    /// values follows from `pf_type`; an object-pointer output (pf::kPointer) declares it, e.g.
    /// `Output("event", pf::kPointer, "Midas event", pf::cpp_type<TMidasEvent>())`.
    class Output {
    public:
        Output(std::string name, int pf_type, std::string description, pf::CppType pointee = nullptr);

        /// The C++ type of the values sent now: the one `pf_type` implies, else the declared one.
        pf::CppType Carries() const;

        std::string name;
        int pf_type = 0;
        /// The declared C++ type, for codes that imply none.
        pf::CppType cppType = nullptr;
        std::string description;
        std::vector<PFBase*> receivers;
        std::vector<int> receiverInputs;
        /// Per wire: kConvert when values go through their text form (see PFBase::Converts), and
        /// kWarned once a value failed to convert.
        std::vector<std::uint8_t> receiverFlags;
        static constexpr std::uint8_t kConvert = 1, kWarned = 2;
    };

    /// A wire into one of this node's inputs, as seen from the receiving side.
    struct Sender {
        PFBase* node;
        int output;
        int input;
    };

    PFBase(pluginHandle* handle, const std::string& name);
    virtual ~PFBase();
    PFBase(const PFBase&) = delete;
    PFBase& operator=(const PFBase&) = delete;

    /// Called by the host before the first data event of every run.
    virtual void Init() {}
    /// Brings the node back to its starting state, its parameters kept: results, buffers and
    /// per-run notes are emptied. Called between two runs of one graph by a host that runs a graph
    /// more than once, and by the node's own "reset" input where it has one. pfhost and the Python
    /// module build a new graph for every run, so they never call it.
    virtual void Reset() {}

    /// Wires output `output` of this node to input `input` of `receiver`. False (and nothing wired)
    /// when an index is out of range or the wire exists already.
    virtual bool AddReceiver(int output, PFBase* receiver, int input);
    virtual bool AddReceiver(const std::string& output, PFBase* receiver, const std::string& input);
    /// Removes a wire; false when it did not exist.
    virtual bool RemoveReceiver(int output, PFBase* receiver, int input);
    virtual bool RemoveReceiver(const std::string& output, PFBase* receiver, const std::string& input);
    /// Tells the host that the type of `output` changed: receivers whose input no longer accepts it
    /// are unwired (with a message on standard error); the manager is told.
    virtual void RefreshReceivers(int output);

    /// True when output `output` of this node may feed input `input` of `receiver`: both the type
    /// codes and the C++ types agree. Otherwise `sent` and `taken` name the two types that differ
    /// (type-code names, or C++ names when the codes agree).
    bool CanFeed(int output, const PFBase& receiver, int input, std::string& sent, std::string& taken) const;
    /// True when output `output` feeds input `input` of `receiver` through the text form of its
    /// values: two different scalar or text types (int 626 reaches a string input as "626").
    bool Converts(int output, const PFBase& receiver, int input) const;

    /// What a node tells the host about its run; the host turns it into progress, the summary and
    /// the exit status. Without a manager these calls do nothing. (What the run gives the node,
    /// CurrentRun(), OutputPath() and PicturesWanted(), follows these.)
    /// A source opened an input (a file name or a command).
    void ReportInput(const std::string& name);
    /// A source read `events` events of `bytes` bytes in all from its current input. Called
    /// between events (no handler of the graph is running); a source that waits for data reports
    /// ReportRead(0, 0) now and then, so that the host can refresh a live view meanwhile.
    void ReportRead(std::uint64_t events, std::uint64_t bytes);
    /// A source expects to read `bytes` bytes in all (0: unknown); shown as a percentage.
    void ReportExpected(std::uint64_t bytes);
    /// The node failed at something the user asked for (an input that is missing or damaged, an
    /// output that cannot be written); the run then ends as failed. `what` is one line.
    void ReportFailure(const std::string& what);
    /// A result that is likely not what the user meant and would otherwise go unnoticed (a bank no
    /// event held, a name cut short, a path that resolved nothing). The host prints every warning
    /// once at the end of the run and keeps it in the run summary; `what` is one line.
    void ReportWarning(const std::string& what);
    /// Called by an input handler: the value it was given cannot be used, `why` (one line) says
    /// why. A parameter delivered through SetInput() is then refused: SetInput() returns false
    /// with `why`, and the host does not run the graph. A value that another node sent during the
    /// run is reported to the host, which fails the run. The node writes its own message, if any.
    void RefuseInput(const std::string& why);
    /// A source began reading run `number` (from its begin-of-run record) in its current input.
    void ReportRun(std::uint32_t number);
    /// The node wrote its results into `folder`; the host puts the run's summary there.
    void ReportOutput(const std::string& folder);
    /// The node will write its results into `path` (a folder or a file as its parameter names it;
    /// the host resolves it with OutputPath()), in place of what it declared before; empty:
    /// nothing. The host refuses a graph in which two nodes declare one path, and keeps other runs
    /// from writing it meanwhile.
    void DeclareOutput(const std::string& path) { declaredOutput_ = path; }
    const std::string& DeclaredOutput() const { return declaredOutput_; }
    /// What the run gives the node: asked for, never reported.
    /// What the host knows about the run so far (nothing without a manager).
    pf::RunInfo CurrentRun() const;
    /// Where the node writes a file or folder that a parameter names `path`: under the run's output
    /// folder (`pfhost run --output-dir`) when `path` is relative, else `path` itself (also without
    /// a manager). Every node that writes files resolves their names through this.
    std::string OutputPath(const std::string& path) const;
    /// False when the run was asked for numbers without pictures (`pfhost run --no-pictures`, the
    /// runs of `pfhost batch`): a node that draws pictures of its results leaves them out. True
    /// without a manager.
    bool PicturesWanted() const;
    /// Offers a live view of the node's results (from Init(), when the manager is set): the host
    /// may call `snapshot` while the run goes on, always on the run thread between two events (when
    /// a source reports a read, or that it is waiting for data), never after the node's Stop().
    /// Without a manager, or when nobody watches, it is never called.
    void OfferLiveView(pf::LiveSnapshot snapshot);

    /// Records (or forgets) a wire into one of this node's inputs; the sending node calls these.
    virtual void SetSender(PFBase* sender, int output, int input);
    virtual void RemoveSender(PFBase* sender, int output, int input);

    /// Converts `text` to the input's type, stores it as the input's `text` and calls its handler.
    /// False, with the handler not called, when the input does not exist, takes no parameters, or
    /// the text does not convert; also false when the handler refused the value (RefuseInput).
    /// `error` (when given) then says why.
    virtual bool SetInput(int index, const std::string& text, std::string* error = nullptr);
    virtual bool SetInput(const std::string& name, const std::string& text, std::string* error = nullptr);

    /// Delivers `value` to every input wired to output `index`, in wiring order, on this thread;
    /// returns when all handlers have run.
    virtual void SendOutput(unsigned index, void* value);
    virtual void SendOutput(Output& output, void* value);

    /// A source runs its loop inside Start(); Stop() ends it and may come from another thread.
    virtual void Start() {}
    virtual void Stop() { running = false; }

    virtual void SetName(const std::string& name) { name_ = name; }
    virtual const std::string& GetName() const { return name_; }
    virtual void SetHandle(pluginHandle* handle) { handle_ = handle; }
    virtual pluginHandle* GetHandle() const { return handle_; }
    virtual void SetManager(PFManager* manager) { manager_ = manager; }
    virtual PFManager* GetManager() const { return manager_; }

    /// Index of the input or output of that name, or -1.
    virtual int GetInputPosition(const std::string& name) const;
    virtual int GetOutputPosition(const std::string& name) const;
    virtual Output* GetOutput(int index);
    virtual Input* GetInput(int index);
    /// The stored text of input `index`, empty when there is none.
    virtual std::string GetInputString(int index) const;

    /// Makes inputs from index `first` on copies of `prototype`, one per name; wires into the
    /// removed inputs are dropped. `flags` is reserved (0).
    void replaceInputs(const Input& prototype, const std::vector<std::string>& names, int first, int flags);

    /// Removes the outputs from index `first` on, with their wires (their receivers lose this
    /// sender); the manager is told.
    void RemoveOutputs(int first);

    /// The node's size in a graph editor (an outside host's; pfhost does not use it).
    void SetSize(int width, int height);
    int Width() const { return width_; }
    int Height() const { return height_; }

    const std::string& GetDescription() const { return description; }
    const std::vector<Sender>& GetSenders() const { return senders_; }

    /// Delivers `value` to input `input` of `receiver` exactly as the host does: sets its
    /// `currentInput`, then runs the input's delivery handler. An exception from the handler is
    /// passed on, after the receiver's manager was told which node threw it.
    static void Deliver(PFBase* receiver, int input, void* value);

    std::string description;
    std::vector<Input> inputs;
    std::vector<Output> outputs;
    /// Set by a source while its Start() loop runs; Stop() clears it.
    std::atomic<bool> running{false};
    /// The index of the input being delivered.
    int currentInput = -1;

private:
    void Unwire();
    /// Delivers `value` to wire `wire` of `out` converted through its text form.
    void DeliverText(Output& out, size_t wire, void* value);

    std::string name_;
    pluginHandle* handle_ = nullptr;
    PFManager* manager_ = nullptr;
    std::vector<Sender> senders_;
    std::string declaredOutput_;
    /// While SetInput() delivers a parameter: where a refusal of it is kept.
    std::string* refusal_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

/// The host side of a node: what a node reports about its run, what the run gives a node, and
/// the changes of a node's ports that a graph editor follows.
class PFManager {
public:
    virtual ~PFManager() = default;
    /// The changes of a node's ports, for an outside host that shows or edits the graph while it
    /// runs. pfhost builds and checks the graph before the run and follows none of them (the
    /// defaults do nothing); PFBase unwires what no longer fits itself.
    /// An output of `node` changed its type (after unwiring receivers that no longer accept it).
    virtual void OutputTypeChanged(PFBase*, int) {}
    /// The inputs of `node` from index `first` on were replaced.
    virtual void InputsReplaced(PFBase*, int) {}
    /// The outputs of `node` from index `first` on were removed.
    virtual void OutputsRemoved(PFBase*, int) {}

    /// What a node reports: the run-report calls of PFBase.
    virtual void InputOpened(PFBase* node, const std::string& name) = 0;
    virtual void EventsRead(PFBase* node, std::uint64_t events, std::uint64_t bytes) = 0;
    virtual void BytesExpected(PFBase* node, std::uint64_t bytes) = 0;
    virtual void NodeFailed(PFBase* node, const std::string& what) = 0;
    /// A handler of `node` let an exception out while a value was delivered (the innermost such
    /// node is told first; the exception then goes on).
    virtual void NodeThrew(PFBase*) {}
    /// A node reported a warning (PFBase::ReportWarning).
    virtual void NodeWarned(PFBase*, const std::string&) {}
    /// Input `input` of `node` refused a value that another node sent (PFBase::RefuseInput).
    virtual void InputRefused(PFBase* node, int input, const std::string& why) {
        NodeFailed(node, why + " (input " + std::to_string(input) + ")");
    }
    virtual void RunBegun(PFBase*, std::uint32_t) {}
    virtual void OutputWritten(PFBase*, const std::string&) {}

    /// What the run gives a node: PFBase::CurrentRun, PFBase::OutputPath, PFBase::PicturesWanted.
    virtual pf::RunInfo CurrentRun() const { return {}; }
    virtual std::string OutputPath(const std::string& path) const { return path; }
    virtual bool PicturesWanted() const { return true; }

    /// A node offered a live view of its results (PFBase::OfferLiveView).
    virtual void LiveViewOffered(PFBase*, pf::LiveSnapshot) {}
};
