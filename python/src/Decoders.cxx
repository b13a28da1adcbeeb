// pulseflow.Decoder: a board decoder plug-in called on events read in Python; its flow events come
// back as dicts of NumPy arrays.
#include "Bindings.h"
#include "Events.h"
#include "FlowValues.h"
#include "ParameterText.h"
#include "PluginSearch.h"

#include <pulseflow/core/FlowEvent.h>
#include <pulseflow/core/PFBase.h>
#include <pulseflow/core/pf_type.h>
#include <pulseflow/runtime/NodeReports.h>
#include <pulseflow/runtime/PluginLoader.h>
#include <pulseflow/runtime/StdoutSilencer.h>

#include <pybind11/stl.h>

#include <optional>

namespace pfpy {
namespace {

/// Receives the flow events a decoder sends and keeps their values.
class Capture : public PFBase {
public:
    // Stands in for a receiving node: each flow event the decoder sends reaches take through the
    // "fevent" input.
    Capture() : PFBase(nullptr, "python") {
        inputs.emplace_back("fevent", pf::handler<&Capture::take>(), pf::kFlowEvent,
                            "Flow events for Python");
    }
    void take(FlowEvent* event) {
        // Events sent during the definition pass are left out, so only real results reach Python.
        if (event && !event->definitionPass) taken.append(FlowValues(*event));
    }
    py::list taken;
};

// Owns one plug-in node loaded by name. The constructor wires every flow-event output to capture_,
// sets the keyword parameters in their given order and calls Init. Decode and Finish then drive
// the node and hand back what capture_ collected.
class Decoder {
public:
    Decoder(const std::string& plugin, const std::string& name, const std::vector<std::string>& pluginPath,
            bool quiet, const py::kwargs& params)
        : loader_(PluginSearchPath(pluginPath)), quiet_(quiet) {
        std::string error;
        pluginHandle* handle = loader_.load(plugin, error);
        if (!handle) throw py::value_error(error);
        // The node takes the plug-in's name when no name is given.
        Quietly([&] { node_ = loader_.create(*handle, name.empty() ? plugin : name, error); });
        if (!node_) throw py::value_error(error);
        // Failures and warnings the node reports go into reports_, which Check reads after each
        // call.
        node_->SetManager(&reports_);
        input_ = node_->GetInputPosition("event");
        // The node must take a raw pointer on "event", because Decode hands it the address of the
        // Event's TMidasEvent.
        if (input_ < 0 || node_->inputs[static_cast<std::size_t>(input_)].pf_type != pf::kPointer)
            throw py::type_error("plug-in " + plugin + " has no \"event\" input for MIDAS events");
        Quietly([&] {
            for (std::size_t i = 0; i < node_->outputs.size(); ++i)
                if (node_->outputs[i].pf_type == pf::kFlowEvent)
                    node_->AddReceiver(static_cast<int>(i), &capture_, 0);
            for (const auto& [key, value] : params) {
                const std::string input = py::str(key).cast<std::string>();
                // Parameters go in as text in keyword order, as a graph file would set them. A
                // refused parameter throws from inside Quietly, and the silencer restores stdout
                // as it unwinds.
                if (!node_->SetInput(input, ParameterText(value), &error))
                    throw py::value_error(node_->GetName() + "." + input + ": " + error);
            }
            node_->Init();
        });
    }
    ~Decoder() {
        if (node_) Quietly([&] { pfhost::PluginLoader::destroy(node_); });
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    /// The values of every flow event the decoder sent for `event`.
    py::list Decode(Event& event) {
        // The list is cleared first, so values left by a call that raised do not mix into this
        // call's result.
        capture_.taken = py::list();
        // The failure count is taken before the call, so only a failure added by this call raises.
        const std::size_t failed = reports_.failures.size();
        Quietly([&] { PFBase::Deliver(node_, input_, &event.event); });
        Check(failed);
        // exchange returns the collected list and leaves capture_ with an empty one.
        return std::exchange(capture_.taken, py::list());
    }

    /// The values of the last flow event sent for `event`, or None.
    py::object Call(Event& event) {
        py::list sent = Decode(event);
        // The last element is the last flow event sent.
        return sent.empty() ? py::object(py::none()) : py::object(sent[py::len(sent) - 1]);
    }

    /// Stops the decoder; the flow events it still held (VF48 groups) come back.
    py::list Finish() {
        capture_.taken = py::list();
        const std::size_t failed = reports_.failures.size();
        Quietly([&] { node_->Stop(); });
        Check(failed);
        return std::exchange(capture_.taken, py::list());
    }

    const std::vector<std::string>& Warnings() const { return reports_.warnings; }
    const std::vector<std::string>& Failures() const { return reports_.failures; }
    std::string Name() const { return node_->GetName(); }

private:
    // The silencer is held in an optional so that, when quiet_ is false, stdout is not redirected
    // at all.
    template <class F> void Quietly(F&& f) {
        std::optional<pfhost::StdoutSilencer> silence;
        if (quiet_) silence.emplace();
        f();
    }
    void Check(std::size_t failed) {
        if (reports_.failures.size() > failed)
            throw std::runtime_error(node_->GetName() + ": " + reports_.failures.back());
    }

    pfhost::PluginLoader loader_;
    bool quiet_;
    // Stays null until create succeeds; the destructor destroys only a non-null node.
    PFBase* node_ = nullptr;
    int input_ = -1;
    Capture capture_;
    pfhost::NodeReports reports_;
};

} // namespace

void AddDecoders(py::module_& m) {
    // Keyword arguments other than name, plugin_path and quiet reach the constructor's kwargs and
    // become the decoder's parameters.
    py::class_<Decoder>(m, "Decoder",
                        R"(A decoder plug-in (v785-decoder, v1190-decoder, ...) called on Events.

Decoder("v785-decoder", bank="ADC0") makes the node and gives it its parameters in the order given,
as a graph file would (text; True/False as true/false, lists as blank-separated items); then
decoder(event) returns the properties of the flow event it sent for that event as a dict of NumPy
arrays (None when it sent none), decode(event) the list of all it sent, finish() what it still
held. Values are copies. Note: the VF48 decoder reassembles its banks inside the event it is given.)")
        .def(py::init<const std::string&, const std::string&, const std::vector<std::string>&, bool,
                      const py::kwargs&>(),
             py::arg("plugin"), py::kw_only(), py::arg("name") = "",
             py::arg("plugin_path") = std::vector<std::string>{}, py::arg("quiet") = false)
        .def("__call__", &Decoder::Call, py::arg("event"))
        .def("decode", &Decoder::Decode, py::arg("event"))
        .def("finish", &Decoder::Finish)
        .def_property_readonly("name", &Decoder::Name)
        .def_property_readonly("warnings", &Decoder::Warnings)
        .def_property_readonly("failures", &Decoder::Failures);
}

} // namespace pfpy
