// test-record-source: sends flow events of made-up detector records, the same for the same seed,
// for tests and examples of the nodes that read flow events.
#include <pulseflow/core/FlowEvent.h>
#include <pulseflow/core/PluginEntry.h>
#include <pulseflow/core/pf_type.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

// One FlowEvent is built once, its properties pointing at this object's members. Each step, Make
// rewrites those members, and the same event object is sent again.
class TestRecordSource : public PFBase {
public:
    explicit TestRecordSource(const std::string& name) : PFBase(nullptr, "NoName") {
        SetName(name);
        description = "Send flow events of test records (channels with Gaussian peaks, energies, times), "
                      "the same for the same seed";
        inputs.emplace_back("steps", pf::handler<&TestRecordSource::setSteps>(), pf::kInt,
                            "How many events to send (default 1000)");
        inputs.emplace_back("seed", pf::handler<&TestRecordSource::setSeed>(), pf::kInt,
                            "Seed of the random numbers");
        inputs.emplace_back(
            "lateAfter", pf::handler<&TestRecordSource::setLateAfter>(), pf::kInt,
            "Event from which property Hits gets its type and value (default 10; negative: never)");
        outputs.emplace_back("fevent", pf::kFlowEvent,
                             "Test records, announced in a definition pass when wired");

        // Each property binds a type, a binning and a member's address. Values are reached through
        // these pointers, so Make only has to update the members.
        FlowEvent& e = *event_;
        e["Multiplicity"] = FlowProperty(pf::kInt, FlowBinning(0, 17, 17), &multiplicity_);
        e["Channel"] = FlowProperty(pf::kVectorShort, FlowBinning(0, 16, 16), &channel_);
        e["Value"] = FlowProperty(pf::kVectorShort, FlowBinning(0, 4096, 4096), &value_);
        e["Energy"] = FlowProperty(pf::kVectorDouble, FlowBinning(0, 1000, 100), &energy_);
        e["Time"] = FlowProperty(pf::kDouble, FlowBinning(), &time_);
        e["Label"] = FlowProperty(pf::kString, FlowBinning(), &label_);
        e["Hits"] = FlowProperty(); // a placeholder until event lateAfter
        // hits_ keeps the entry so that Start can change its type and data without looking it up
        // again.
        hits_ = &e["Hits"];
        e.SetBinnings();
        std::cout << GetName() << " instantiated" << std::endl;
    }
    ~TestRecordSource() override { std::cout << GetName() << " deleted" << std::endl; }

    void setSteps(int* n) { steps_ = *n; }
    // The seed passes through uint32, so a negative int is not sign-extended: -1 becomes
    // 4294967295.
    void setSeed(int* s) { seed_ = static_cast<uint64_t>(static_cast<uint32_t>(*s)); }
    void setLateAfter(int* n) { lateAfter_ = *n; }

    /// Wires, then delivers the event to the new receiver with its definition pass set.
    bool AddReceiver(int output, PFBase* receiver, int input) override {
        // If wiring fails, the receiver gets no announcement.
        if (!PFBase::AddReceiver(output, receiver, input)) return false;
        AnnounceFlowEvent(*event_, receiver, input);
        return true;
    }

    void Start() override {
        running = true;
        std::mt19937_64 rng(seed_);
        // Placeholder again, as after construction, so that a second run repeats the first.
        hits_->type = pf::kPointer;
        hits_->data = nullptr;
        // The loop also ends early if running is cleared while events are sent.
        for (int i = 0; i < steps_ && running; ++i) {
            Make(i, rng);
            // At step lateAfter_ the event is sent twice: a definition pass first, then the
            // values. A negative lateAfter_ never equals i, so Hits stays a placeholder for the
            // whole run.
            if (i == lateAfter_) {
                // The type becomes known now; receivers learn it before the values.
                hits_->type = pf::kVectorInt;
                hits_->data = &hitCounts_;
                event_->definitionPass = true;
                SendOutput(0, event_.get());
                event_->definitionPass = false;
            }
            SendOutput(0, event_.get());
        }
        running = false;
    }

private:
    // Keeps the top 53 bits of the 64-bit output and scales them by 2^-53, giving a value in [0,
    // 1).
    static double Uniform(std::mt19937_64& rng) { return static_cast<double>(rng() >> 11) * 0x1.0p-53; }
    static double Gauss(std::mt19937_64& rng, double mean, double sigma) {
        double u = Uniform(rng), v = Uniform(rng);
        // Box-Muller form; 1 - u lies in (0, 1], so the logarithm never sees zero.
        return mean + sigma * std::sqrt(-2 * std::log(1 - u)) * std::cos(2 * M_PI * v);
    }

    void Make(int index, std::mt19937_64& rng) {
        event_->Reset();
        channel_.clear();
        value_.clear();
        energy_.clear();
        // Four counts, one per group of four channels: ch / 4 maps channels 0-15 to 0-3.
        hitCounts_.assign(4, 0);
        // Multiplicity is 1 to 16, inside its binning of 0 to 17.
        multiplicity_ = 1 + static_cast<int>(rng() % 16);
        for (int k = 0; k < multiplicity_; ++k) {
            auto ch = static_cast<short>(rng() % 16);
            // One peak per channel, 200 apart, so a channel-versus-value matrix shows a staircase.
            double v = Gauss(rng, 300 + 200 * ch, 15 + ch);
            channel_.push_back(ch);
            // Clamping before the cast keeps values of far tails within the range of short.
            value_.push_back(static_cast<short>(std::clamp(v, -32768.0, 32767.0)));
            energy_.push_back(Gauss(rng, 500, 80));
            ++hitCounts_[ch / 4];
        }
        // Exponential time with mean 25; 1 - u again keeps log away from zero.
        time_ = -25 * std::log(1 - Uniform(rng));
        label_ = "event " + std::to_string(index);
    }

    // The event lives on the heap, and its address is the one passed to receivers on every send.
    std::unique_ptr<FlowEvent> event_ = std::make_unique<FlowEvent>();
    FlowProperty* hits_ = nullptr;
    int steps_ = 1000;
    uint64_t seed_ = 1;
    int lateAfter_ = 10;
    int multiplicity_ = 0;
    std::vector<short> channel_, value_;
    std::vector<double> energy_;
    std::vector<int> hitCounts_;
    double time_ = 0;
    std::string label_;
};

PF_PLUGIN(TestRecordSource)
