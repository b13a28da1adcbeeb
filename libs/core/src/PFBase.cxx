/*
 * Keeps a graph of nodes with typed inputs and outputs. Each wire is stored on the sender's Output
 * as three parallel vectors (receivers, receiverInputs, receiverFlags) and mirrored in the
 * receiver's senders_ list. AddReceiver and RemoveReceiver keep both sides in step through
 * SetSender and RemoveSender. A value goes from SendOutput to Deliver, which calls the input's
 * handler, or through DeliverText when the wire converts through text. Parameter text reaches
 * inputs through SetInput, and the Report methods forward to the manager when one is set.
 */
#include <pulseflow/core/PFBase.h>

#include <pulseflow/core/ParamValue.h>
#include <pulseflow/core/pf_type.h>

#include <algorithm>
#include <iostream>
#include <utility>

// Both handler and deliveryHandler start as the typed handler's call; Deliver uses deliveryTarget
// only once they differ.
PFBase::Input::Input(std::string n, pf::TypedHandler h, int type, std::string desc)
    : name(std::move(n)), handler(h.call), cppType(h.type), deliveryHandler(h.call), pf_type(type),
      description(std::move(desc)) {}

PFBase::Output::Output(std::string n, int type, std::string desc, pf::CppType pointee)
    : name(std::move(n)), pf_type(type), cppType(pointee), description(std::move(desc)) {}

// The C++ type implied by the code wins, and the declared pointee counts only for codes that imply
// none.
pf::CppType PFBase::Output::Carries() const {
    pf::CppType implied = pf::CodeCppType(pf_type);
    return implied ? implied : cppType;
}

PFBase::PFBase(pluginHandle* handle, const std::string& name) : name_(name), handle_(handle) {}

PFBase::~PFBase() {
    // Unwiring here removes every pointer to this node held by other nodes' outputs and sender
    // lists.
    Unwire();
}

void PFBase::Unwire() {
    // Outgoing wires: tell each receiver it lost this sender.
    for (size_t o = 0; o < outputs.size(); ++o) {
        Output& out = outputs[o];
        for (size_t i = 0; i < out.receivers.size(); ++i)
            out.receivers[i]->RemoveSender(this, static_cast<int>(o), out.receiverInputs[i]);
        out.receivers.clear();
        out.receiverInputs.clear();
        out.receiverFlags.clear();
    }
    // Incoming wires: take this node off the senders' outputs.
    std::vector<Sender> senders = senders_;
    // The loop walks a copy because RemoveReceiver calls back into this node's RemoveSender, which
    // erases from senders_.
    for (const Sender& s : senders) s.node->RemoveReceiver(s.output, this, s.input);
    senders_.clear();
}

// Refuses out-of-range positions, types that CanFeed rejects, and a second wire between the same
// output and input. The same receiver may still be wired on its other inputs. Wires that need text
// conversion get the kConvert flag.
bool PFBase::AddReceiver(int output, PFBase* receiver, int input) {
    if (!receiver || output < 0 || output >= static_cast<int>(outputs.size()) || input < 0 ||
        input >= static_cast<int>(receiver->inputs.size()))
        return false;
    std::string sent, taken;
    if (!CanFeed(output, *receiver, input, sent, taken)) return false;
    Output& out = outputs[output];
    for (size_t i = 0; i < out.receivers.size(); ++i)
        if (out.receivers[i] == receiver && out.receiverInputs[i] == input) return false;
    out.receivers.push_back(receiver);
    out.receiverInputs.push_back(input);
    out.receiverFlags.push_back(Converts(output, *receiver, input) ? Output::kConvert : 0);
    receiver->SetSender(this, output, input);
    return true;
}

bool PFBase::AddReceiver(const std::string& output, PFBase* receiver, const std::string& input) {
    if (!receiver) return false;
    // An unknown name gives position -1, which the index overload rejects.
    return AddReceiver(GetOutputPosition(output), receiver, receiver->GetInputPosition(input));
}

bool PFBase::RemoveReceiver(int output, PFBase* receiver, int input) {
    if (output < 0 || output >= static_cast<int>(outputs.size())) return false;
    Output& out = outputs[output];
    for (size_t i = 0; i < out.receivers.size(); ++i) {
        if (out.receivers[i] == receiver && out.receiverInputs[i] == input) {
            // Erasing the same index from all three vectors keeps them parallel.
            out.receivers.erase(out.receivers.begin() + static_cast<long>(i));
            out.receiverInputs.erase(out.receiverInputs.begin() + static_cast<long>(i));
            out.receiverFlags.erase(out.receiverFlags.begin() + static_cast<long>(i));
            receiver->RemoveSender(this, output, input);
            return true;
        }
    }
    return false;
}

bool PFBase::RemoveReceiver(const std::string& output, PFBase* receiver, const std::string& input) {
    if (!receiver) return false;
    return RemoveReceiver(GetOutputPosition(output), receiver, receiver->GetInputPosition(input));
}

// Called after an output's type changes. Wires that still fit get their conversion flag
// recomputed, and the others are reported and removed. The index does not advance after a removal,
// because erasing moves the next wire into slot i.
void PFBase::RefreshReceivers(int output) {
    if (output < 0 || output >= static_cast<int>(outputs.size())) return;
    Output& out = outputs[output];
    for (size_t i = 0; i < out.receivers.size();) {
        PFBase* r = out.receivers[i];
        int in = out.receiverInputs[i];
        std::string sent, taken;
        if (CanFeed(output, *r, in, sent, taken)) {
            out.receiverFlags[i] = Converts(output, *r, in) ? Output::kConvert : 0;
            ++i;
            continue;
        }
        std::cerr << "pfhost: " << name_ << "." << out.name << " now carries " << sent << "; unwired from "
                  << r->GetName() << "." << r->inputs[in].name << ", which takes " << taken << std::endl;
        RemoveReceiver(output, r, in);
    }
    // The manager is told even when every wire survived.
    if (manager_) manager_->OutputTypeChanged(this, output);
}

// Conversion is checked first and passes at once. Then the type codes are checked, then the C++
// types. sent and taken are filled only by the check that fails, so a caller can name the
// mismatch.
bool PFBase::CanFeed(int output, const PFBase& receiver, int input, std::string& sent,
                     std::string& taken) const {
    sent.clear();
    taken.clear();
    if (output < 0 || output >= static_cast<int>(outputs.size()) || input < 0 ||
        input >= static_cast<int>(receiver.inputs.size()))
        return false;
    const Output& out = outputs[output];
    const Input& in = receiver.inputs[input];
    if (Converts(output, receiver, input)) return true;
    if (!pf::WireCompatible(out.pf_type, in.pf_type)) {
        sent = pf::TypeName(out.pf_type);
        taken = pf::TypeName(in.pf_type);
        return false;
    }
    if (!pf::CppCompatible(out.Carries(), in.cppType)) {
        sent = pf::CppTypeName(out.Carries());
        taken = pf::CppTypeName(in.cppType);
        return false;
    }
    return true;
}

bool PFBase::Converts(int output, const PFBase& receiver, int input) const {
    if (output < 0 || output >= static_cast<int>(outputs.size()) || input < 0 ||
        input >= static_cast<int>(receiver.inputs.size()))
        return false;
    // Equal codes never convert; such values are delivered as they are.
    const int from = outputs[output].pf_type;
    const Input& in = receiver.inputs[input];
    // The handler must take what a parameter text of its type converts to.
    return from != in.pf_type && pf::TextConvertible(from) && pf::TextConvertible(in.pf_type) &&
           pf::CppCompatible(pf::CodeCppType(in.pf_type), in.cppType);
}

void PFBase::ReportInput(const std::string& name) {
    if (manager_) manager_->InputOpened(this, name);
}

void PFBase::ReportRead(std::uint64_t events, std::uint64_t bytes) {
    if (manager_) manager_->EventsRead(this, events, bytes);
}

void PFBase::ReportExpected(std::uint64_t bytes) {
    if (manager_) manager_->BytesExpected(this, bytes);
}

void PFBase::ReportFailure(const std::string& what) {
    if (manager_) manager_->NodeFailed(this, what);
}

void PFBase::ReportWarning(const std::string& what) {
    if (manager_) manager_->NodeWarned(this, what);
}

// While SetInput runs, refusal_ points at its local string and only the first refusal is kept.
// Outside SetInput the refusal goes to the manager under currentInput. An empty reason becomes
// "value refused".
void PFBase::RefuseInput(const std::string& why) {
    const std::string text = why.empty() ? "value refused" : why;
    if (refusal_) {
        if (refusal_->empty()) *refusal_ = text;
        return;
    }
    if (manager_) manager_->InputRefused(this, currentInput, text);
}

void PFBase::ReportRun(std::uint32_t number) {
    if (manager_) manager_->RunBegun(this, number);
}

void PFBase::ReportOutput(const std::string& folder) {
    if (manager_) manager_->OutputWritten(this, folder);
}

pf::RunInfo PFBase::CurrentRun() const {
    // Without a manager, the run info is default-built, paths stay unchanged and pictures are
    // wanted.
    return manager_ ? manager_->CurrentRun() : pf::RunInfo{};
}

std::string PFBase::OutputPath(const std::string& path) const {
    return manager_ ? manager_->OutputPath(path) : path;
}

bool PFBase::PicturesWanted() const {
    return manager_ ? manager_->PicturesWanted() : true;
}

void PFBase::OfferLiveView(pf::LiveSnapshot snapshot) {
    // A null snapshot is dropped.
    if (manager_ && snapshot) manager_->LiveViewOffered(this, std::move(snapshot));
}

void PFBase::SetSender(PFBase* sender, int output, int input) {
    // No duplicate check here; AddReceiver already refuses a repeated wire.
    senders_.push_back({sender, output, input});
}

void PFBase::RemoveSender(PFBase* sender, int output, int input) {
    // Only the first matching entry is removed, mirroring one wire.
    auto it = std::find_if(senders_.begin(), senders_.end(), [&](const Sender& s) {
        return s.node == sender && s.output == output && s.input == input;
    });
    if (it != senders_.end()) senders_.erase(it);
}

// Fails for a bad index, an input type that takes no parameters, a parse error, or a refusal from
// the handler, with the reason in *error when error is non-null. The text is stored before
// delivery, so it stays recorded even when the handler refuses.
bool PFBase::SetInput(int index, const std::string& text, std::string* error) {
    std::string why;
    if (index < 0 || index >= static_cast<int>(inputs.size())) {
        why = "no input " + std::to_string(index);
    } else if (!pf::ParamValue::Accepts(inputs[index].pf_type)) {
        why = "input \"" + inputs[index].name + "\" takes " + pf::TypeName(inputs[index].pf_type) +
              " values from other nodes, not parameters";
    } else {
        pf::ParamValue value;
        if (pf::ParamValue::Parse(inputs[index].pf_type, text, value, why)) {
            inputs[index].text = text;
            // A handler may set another of its inputs; each SetInput() keeps its own refusal.
            std::string refused;
            struct Restore {
                std::string*& slot;
                std::string* outer;
                ~Restore() { slot = outer; }
            } restore{refusal_, std::exchange(refusal_, &refused)};
            Deliver(this, index, value.pointer());
            if (refused.empty()) return true;
            why = refused;
        }
    }
    if (error) *error = why;
    return false;
}

bool PFBase::SetInput(const std::string& name, const std::string& text, std::string* error) {
    int index = GetInputPosition(name);
    if (index < 0) {
        if (error) *error = "no input \"" + name + "\"";
        return false;
    }
    return SetInput(index, text, error);
}

void PFBase::Deliver(PFBase* receiver, int input, void* value) {
    // currentInput is set before anything else so that RefuseInput, called from the handler, can
    // name the input.
    receiver->currentInput = input;
    const Input& in = receiver->inputs[input];
    // Copy before calling: a handler may rebuild its node's inputs.
    pf::Handler h = in.deliveryHandler;
    // The handler runs on the receiver unless its delivery handler was replaced and a
    // deliveryTarget is set.
    PFBase* target = (h == in.handler || !in.deliveryTarget) ? receiver : in.deliveryTarget;
    if (!h) return;
    PFManager* manager = receiver->manager_;
    // Without a manager, an exception from the handler passes straight through.
    if (!manager) return h(target, value);
    try {
        h(target, value);
    } catch (...) {
        // The host names the node whose handler threw; the exception goes on to whoever runs it.
        manager->NodeThrew(target);
        throw;
    }
}

void PFBase::SendOutput(unsigned index, void* value) {
    // An out-of-range index sends nothing.
    if (index >= outputs.size()) return;
    SendOutput(outputs[index], value);
}

void PFBase::SendOutput(Output& out, void* value) {
    // Indexes, not iterators: a handler may add or remove wires while we deliver.
    for (size_t i = 0; i < out.receivers.size(); ++i) {
        if (out.receiverFlags[i] & Output::kConvert)
            DeliverText(out, i, value);
        else
            Deliver(out.receivers[i], out.receiverInputs[i], value);
    }
}

// Writes the value as text by the output's code, then parses it as the input's code. A failed
// parse warns once per wire through kWarned, and later failures on that wire drop the value
// silently.
void PFBase::DeliverText(Output& out, size_t wire, void* value) {
    PFBase* receiver = out.receivers[wire];
    const int input = out.receiverInputs[wire];
    const std::string text = pf::ScalarText(out.pf_type, value);
    pf::ParamValue converted;
    std::string why;
    if (pf::ParamValue::Parse(receiver->inputs[input].pf_type, text, converted, why)) {
        Deliver(receiver, input, converted.pointer());
        return;
    }
    if (!(out.receiverFlags[wire] & Output::kWarned)) {
        out.receiverFlags[wire] |= Output::kWarned;
        std::cerr << "pfhost: " << name_ << "." << out.name << " -> " << receiver->GetName() << "."
                  << receiver->inputs[input].name << ": " << why << "; such values are not delivered"
                  << std::endl;
    }
}

int PFBase::GetInputPosition(const std::string& name) const {
    // Linear search; the first input with the name wins, and -1 means none.
    for (size_t i = 0; i < inputs.size(); ++i)
        if (inputs[i].name == name) return static_cast<int>(i);
    return -1;
}

int PFBase::GetOutputPosition(const std::string& name) const {
    for (size_t i = 0; i < outputs.size(); ++i)
        if (outputs[i].name == name) return static_cast<int>(i);
    return -1;
}

PFBase::Output* PFBase::GetOutput(int index) {
    return index >= 0 && index < static_cast<int>(outputs.size()) ? &outputs[index] : nullptr;
}

PFBase::Input* PFBase::GetInput(int index) {
    return index >= 0 && index < static_cast<int>(inputs.size()) ? &inputs[index] : nullptr;
}

std::string PFBase::GetInputString(int index) const {
    // An empty string for a bad index.
    return index >= 0 && index < static_cast<int>(inputs.size()) ? inputs[index].text : std::string();
}

// Keeps the inputs before first, with first clamped to [0, size]. It drops wires into the rest and
// appends copies of prototype named from names, with text cleared. With 5 inputs, first 3 and
// names {"x"}, 4 inputs remain and wires into inputs 3 and 4 are gone. The fourth parameter is
// ignored.
void PFBase::replaceInputs(const Input& prototype, const std::vector<std::string>& names, int first, int) {
    if (first < 0) first = 0;
    if (first > static_cast<int>(inputs.size())) first = static_cast<int>(inputs.size());
    // Drop the wires into the inputs that go away.
    std::vector<Sender> doomed;
    for (const Sender& s : senders_)
        if (s.input >= first) doomed.push_back(s);
    // doomed is a copy because RemoveReceiver calls back into RemoveSender, which edits senders_.
    for (const Sender& s : doomed) s.node->RemoveReceiver(s.output, this, s.input);
    inputs.erase(inputs.begin() + first, inputs.end());
    for (const std::string& n : names) {
        Input in = prototype;
        in.name = n;
        in.text.clear();
        inputs.push_back(std::move(in));
    }
    if (manager_) manager_->InputsReplaced(this, first);
}

void PFBase::RemoveOutputs(int first) {
    if (first < 0) first = 0;
    // Works from the last output down, removing receivers from the back so each erase takes the
    // end of the vectors. When first is past the end nothing is erased, but the manager is still
    // told.
    for (int o = static_cast<int>(outputs.size()) - 1; o >= first; --o) {
        Output& out = outputs[o];
        while (!out.receivers.empty()) RemoveReceiver(o, out.receivers.back(), out.receiverInputs.back());
    }
    if (first < static_cast<int>(outputs.size())) outputs.erase(outputs.begin() + first, outputs.end());
    if (manager_) manager_->OutputsRemoved(this, first);
}

void PFBase::SetSize(int width, int height) {
    width_ = width;
    height_ = height;
}
