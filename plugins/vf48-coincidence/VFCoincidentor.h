#pragma once
/// vf48-coincidence: gathers Pulsegrams into groups of close time stamps and sends each group, once
/// it can no longer grow, as a vector of Pulsegram pointers with its size.

#include <pulseflow/core/PFBase.h>

#include <cstdint>
#include <list>
#include <string>
#include <vector>

class Pulsegram;

class VFCoincidentor : public PFBase {
public:
    using Group = std::vector<Pulsegram*>;

    explicit VFCoincidentor(const std::string& name);
    /// Writes "<name>: Lost N event groups." and releases every buffered Pulsegram.
    ~VFCoincidentor() override;

    /// Places a good Pulsegram (taking a reference) in the group buffer, then sends and releases
    /// every complete group, oldest first. Pulsegrams that are not good, and null, are ignored.
    void assemble(Pulsegram* pulsegram);
    /// Coincidence window from seconds; negative or not-a-number gives 0.
    void setCTime(float* seconds);
    /// Wait time for completion from seconds; negative or not-a-number gives 0.
    void setWTime(float* seconds);

    /// Time-stamp ticks for `seconds` at `ticksPerSecond`: the product truncated toward zero; 0 for
    /// negative or not-a-number, the largest count for a product beyond it.
    static std::uint64_t SecondsToTicks(float seconds, float ticksPerSecond);

    std::uint64_t coincidenceWindow() const { return window_; }
    std::uint64_t waitTime() const { return wait_; }
    const std::list<Group>& groups() const { return groups_; }

private:
    /// Puts `p` with time stamp `t` into the group it belongs to, or into a new one.
    void Place(Pulsegram* p, std::uint64_t t);
    /// Sends every group that is complete at time stamp `t`, oldest first, and releases it.
    void Emit(std::uint64_t t);

    float ticksPerSecond_ = 40000000.0f;
    std::uint64_t window_ = 0;
    std::uint64_t wait_ = 0;
    std::list<Group> groups_; ///< oldest first; every Pulsegram in it holds one reference of this node
};
