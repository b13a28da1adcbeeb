#pragma once
/// Whether the banks a node looks for were in any event of the run, so that a misspelt or foreign
/// bank name gives a warning that names the banks the events did hold, instead of empty results.

#include <pulseflow/boards/BankWalk.h>
#include <pulseflow/midas/TMidasEvent.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace boards {

class BankSightings {
public:
    /// Records one look-up of bank `key` in `event`: `found` tells whether it was there. While a
    /// name was never found, the names that the first events held instead are collected.
    void Saw(const TMidasEvent& event, std::uint32_t key, bool found) {
        Entry& e = EntryOf(key);
        ++e.lookups;
        if (found || e.found) {
            e.found = true;
            return;
        }
        if (others_.size() >= kMaxOthers || e.lookups > kEventsSampled) return;
        ForEachBank(event, [this](const BankView& bank) {
            for (std::uint32_t seen : others_)
                if (seen == bank.key) return;
            if (others_.size() < kMaxOthers) others_.push_back(bank.key);
        });
    }

    /// One line for each name looked up in at least one event and found in none; empty when
    /// every name was found.
    std::vector<std::string> Missing() const {
        std::vector<std::string> lines;
        for (const Entry& e : entries_) {
            if (e.found) continue;
            std::string line = "bank " + BankKeyName(e.key) + " was in none of the " +
                               std::to_string(e.lookups) + (e.lookups == 1 ? " event" : " events") +
                               " it was looked for in; ";
            if (others_.empty()) {
                line += "they held no banks";
            } else {
                line += "they held ";
                for (size_t i = 0; i < others_.size(); ++i) line += (i ? ", " : "") + BankKeyName(others_[i]);
            }
            lines.push_back(line);
        }
        return lines;
    }

    /// Forgets what was seen (a new run).
    void Clear() {
        entries_.clear();
        others_.clear();
    }

private:
    static constexpr std::size_t kMaxOthers = 32;
    /// Events whose banks are collected for a name not found (enough to see what a run holds).
    static constexpr std::uint64_t kEventsSampled = 64;
    struct Entry {
        std::uint32_t key;
        bool found;
        std::uint64_t lookups;
    };
    Entry& EntryOf(std::uint32_t key) {
        for (Entry& e : entries_)
            if (e.key == key) return e;
        entries_.push_back({key, false, 0});
        return entries_.back();
    }

    std::vector<Entry> entries_;
    std::vector<std::uint32_t> others_;
};

} // namespace boards
