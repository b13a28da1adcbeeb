/*
 * Buffers retained Pulsegrams in time-ordered groups. Place puts each arrival into the newest
 * group within the coincidence window, or opens a new group in order. Emit then sends, from the
 * oldest end, every group whose last stamp lies at least the wait time behind the arrival. Each
 * sent group goes out as a pointer to its vector on output 0, then its size as a double on output
 * 1, and its Pulsegrams are released afterwards.
 */
#include "VFCoincidentor.h"

#include <pulseflow/core/pf_type.h>
#include <pulseflow/pulsegram/Pulsegram.h>

#include <cmath>
#include <iostream>

namespace {

/// The time stamp of the Pulsegram that joined a group last.
std::uint64_t LastStamp(const VFCoincidentor::Group& group) {
    return group.back()->GetTimeStamp();
}

} // namespace

VFCoincidentor::VFCoincidentor(const std::string& name) : PFBase(nullptr, "NoName") {
    SetName(name);
    description = "Assemble coincident Pulsegrams into a vector";
    inputs.emplace_back("vf_event", pf::handler<&VFCoincidentor::assemble>(), pf::kPointer, "From VFDecoder");
    inputs.emplace_back("c_time", pf::handler<&VFCoincidentor::setCTime>(), pf::kFloat, "Coincidence time");
    inputs.emplace_back("w_time", pf::handler<&VFCoincidentor::setWTime>(), pf::kFloat,
                        "Time to wait for completion of coincident group");
    outputs.emplace_back("vf_evntV", pf::kPointer, "Vector of coincident Pulsegrams", pf::cpp_type<Group>());
    outputs.emplace_back("multi", pf::kDouble, "Size of coincidence group");
    std::cout << GetName() << " instantiated" << std::endl;
}

VFCoincidentor::~VFCoincidentor() {
    std::cout << GetName() << ": Lost " << groups_.size() << " event groups." << std::endl;
    std::list<Group> left;
    // groups_ is emptied before any release, so the node holds no pointer to a released Pulsegram.
    left.swap(groups_);
    for (Group& group : left)
        for (Pulsegram* p : group) p->release();
    std::cout << GetName() << " deleted" << std::endl;
}

std::uint64_t VFCoincidentor::SecondsToTicks(float seconds, float ticksPerSecond) {
    const double ticks = static_cast<double>(seconds) * static_cast<double>(ticksPerSecond);
    if (std::isnan(ticks) || ticks <= 0) return 0;
    // This is 2^64 as a double; products at or beyond it cannot be converted, so they give the
    // largest count. At the default 40000000 ticks per second, 0.5 s gives 20000000 ticks.
    if (ticks >= 18446744073709551616.0) return UINT64_MAX;
    return static_cast<std::uint64_t>(ticks);
}

void VFCoincidentor::setCTime(float* seconds) {
    if (seconds) window_ = SecondsToTicks(*seconds, ticksPerSecond_);
}

void VFCoincidentor::setWTime(float* seconds) {
    if (seconds) wait_ = SecondsToTicks(*seconds, ticksPerSecond_);
}

void VFCoincidentor::assemble(Pulsegram* p) {
    if (!p || !p->IsGood()) return;
    p->retain();
    const std::uint64_t t = p->GetTimeStamp();
    Place(p, t);
    Emit(t);
}

void VFCoincidentor::Place(Pulsegram* p, std::uint64_t t) {
    // From the newest group towards the oldest.
    for (auto it = groups_.end(); it != groups_.begin();) {
        --it;
        const std::uint64_t b = LastStamp(*it);
        const std::uint64_t distance = t > b ? t - b : b - t;
        // The comparison is strictly below the window, so a window of 0 puts every Pulsegram in a
        // group of its own. With window 10 and last stamps 100 and 200, t 205 joins the second
        // group, while t 150 opens a new group between them.
        if (distance < window_) {
            it->push_back(p);
            return;
        }
        if (t > b) {
            groups_.insert(std::next(it), Group{p});
            return;
        }
    }
    groups_.push_front(Group{p});
}

void VFCoincidentor::Emit(std::uint64_t t) {
    // Only a leading run of groups can leave. With wait 50, last stamps 100 and 200 and t 205,
    // only the first group is sent.
    auto stop = groups_.begin();
    while (stop != groups_.end() && t - LastStamp(*stop) >= wait_) ++stop;
    // Complete groups leave the buffer before any is sent, so that a receiver that delivers to this
    // node again never meets them half sent.
    std::list<Group> complete;
    complete.splice(complete.end(), groups_, groups_.begin(), stop);
    for (Group& group : complete) {
        SendOutput(0, &group);
        double multiplicity = static_cast<double>(group.size());
        SendOutput(1, &multiplicity);
        for (Pulsegram* p : group) p->release();
    }
}
