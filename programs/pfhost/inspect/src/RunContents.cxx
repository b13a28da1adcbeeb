/*
 * Scans a MIDAS run file once and summarises it: totals of events and bytes, the first
 * begin-of-run and last end-of-run records with their ODB text, the time span of the other events,
 * and per event id the events, bytes and bank statistics. ScanRun drives the reads; KindOf maps
 * each id to its EventKind through a table of 65536 slots, and one BankCounter walks the banks of
 * ids below EVENTID_BOR for the whole scan, keeping one BankCount per pair of id and bank name. A
 * corrupt event is counted instead of ending the scan, and the kinds are sorted by id at the end.
 */
#include <pulseflow/inspect/RunContents.h>

#include <pulseflow/midas/TMidasEvent.h>
#include <pulseflow/midas/TMidasFile.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace pfhost {

namespace {

/// Counts the banks of events into their EventKind, by name.
class BankCounter {
public:
    // Corrupt events and events too short for a bank header are counted and skipped. Otherwise the
    // banks are walked, and the event is damaged when the walk ends before the smaller of the
    // declared bank area and the data, or when the declared area exceeds the data. For example,
    // fDataSize 100 with 60 bytes of data is damaged. When the walk finds no bank, the event
    // counts as empty.
    void Count(TMidasEvent& event, EventKind& kind) {
        const std::uint32_t size = event.GetDataSize();
        const char* data = event.GetData();
        if (event.IsCorrupt()) {
            ++kind.damaged;
            return;
        }
        if (!data || size < sizeof(BankHeader_t)) {
            ++kind.empty;
            return;
        }
        BankHeader_t header;
        // Copying the header instead of casting makes the read independent of the data's
        // alignment.
        std::memcpy(&header, data, sizeof header);
        // Computed in 64 bits, so a huge fDataSize cannot wrap the sum.
        const std::uint64_t areaEnd = sizeof(BankHeader_t) + std::uint64_t{header.fDataSize};
        const std::uint64_t end = event.IsBank32() ? Walk<Bank32_t>(event, kind) : Walk<Bank_t>(event, kind);
        if (end < std::min<std::uint64_t>(areaEnd, size) || areaEnd > size)
            ++kind.damaged;
        else if (end == sizeof(BankHeader_t))
            ++kind.empty;
    }

private:
    /// Counts the banks; returns where the last one ends (aligned to 8 bytes), from the start of
    /// the data area.
    template <class BankT> std::uint64_t Walk(TMidasEvent& event, EventKind& kind) {
        const char* base = event.GetData();
        BankT* bank = nullptr;
        char* bankData = nullptr;
        // Starting at the header's size means a walk with no banks returns exactly that, which
        // Count reads as empty.
        std::uint64_t end = sizeof(BankHeader_t);
        for (;;) {
            const int size = Next(event, &bank, &bankData);
            // A null bank is treated as the end of the walk.
            if (!bank) break;
            decltype(BankT::fType) type;
            std::memcpy(&type, reinterpret_cast<const char*>(bank) + offsetof(BankT, fType), sizeof type);
            BankCount& count = Slot(kind, reinterpret_cast<const char*>(bank));
            ++count.count;
            count.bytes += static_cast<std::uint32_t>(size);
            if (std::find(count.types.begin(), count.types.end(), type) == count.types.end())
                count.types.push_back(type);
            // Bank data at offset 24 with size 13 ends at 24 + 16 = 40, since the size is rounded
            // up to 8.
            end = static_cast<std::uint64_t>(bankData - base) +
                  ((static_cast<std::uint64_t>(size) + 7) & ~std::uint64_t{7});
        }
        return end;
    }

    static int Next(TMidasEvent& event, Bank_t** bank, char** data) { return event.IterateBank(bank, data); }
    static int Next(TMidasEvent& event, Bank32_t** bank, char** data) {
        return event.IterateBank32(bank, data);
    }

    // The key puts the event id in the high 32 bits and the four name bytes in the low ones, so a
    // bank name under two ids is counted apart. index_ stores positions in kind.banks and not
    // references, so those positions stay valid as the vector grows.
    BankCount& Slot(EventKind& kind, const char* name) {
        std::uint32_t word;
        std::memcpy(&word, name, 4);
        const std::uint64_t key = std::uint64_t{kind.id} << 32 | word;
        const auto [it, added] = index_.try_emplace(key, kind.banks.size());
        if (added) kind.banks.push_back({std::string(name, 4), 0, 0, {}});
        return kind.banks[it->second];
    }

    std::unordered_map<std::uint64_t, std::size_t> index_;
};

// slots[id] is -1 until the id is first seen, then the index of its EventKind. An index is kept,
// not a reference, because push_back may move the kinds.
EventKind& KindOf(std::vector<EventKind>& kinds, std::vector<int>& slots, std::uint16_t id) {
    if (slots[id] < 0) {
        slots[id] = static_cast<int>(kinds.size());
        kinds.push_back({});
        kinds.back().id = id;
    }
    return kinds[static_cast<std::size_t>(slots[id])];
}

std::string TextOf(TMidasEvent& event) {
    const char* data = event.GetData();
    return data ? std::string(data, strnlen(data, event.GetDataSize())) : std::string();
}

} // namespace

RunContents ScanRun(const std::string& file) {
    RunContents run;
    run.file = file;
    TMidasFile reader;
    if (!reader.Open(file)) {
        run.openError = reader.GetLastError();
        return run;
    }
    TMidasEvent event;
    BankCounter banks;
    std::vector<int> slots(65536, -1);
    for (;;) {
        // A read that fails on a corrupt event still counts that event, and only any other failure
        // ends the scan.
        if (!reader.Read(event) && !event.IsCorrupt()) break;
        ++run.events;
        run.bytes += sizeof(EventHeader_t) + event.GetDataSize();
        const std::uint16_t id = event.GetEventId();
        if (id == EVENTID_BOR || id == EVENTID_EOR) {
            RunRecord& record = id == EVENTID_BOR ? run.bor : run.eor;
            // The first begin-of-run record and the last end-of-run record describe the file.
            if (record.count++ == 0 || id == EVENTID_EOR) {
                record.serial = event.GetSerialNumber();
                record.timeStamp = event.GetTimeStamp();
                record.odb = TextOf(event);
            }
            continue;
        }
        // Begin-of-run and end-of-run records took `continue` above, so only other events set the
        // time span.
        if (!run.firstTime) run.firstTime = event.GetTimeStamp();
        run.lastTime = event.GetTimeStamp();
        EventKind& kind = KindOf(run.kinds, slots, id);
        ++kind.events;
        kind.bytes += sizeof(EventHeader_t) + event.GetDataSize();
        // Ids at or above EVENTID_BOR count events and bytes but no banks.
        if (id < EVENTID_BOR) banks.Count(event, kind);
    }
    // The scan ended cleanly when the last read left errno zero.
    run.clean = reader.GetLastErrno() == 0;
    if (!run.clean) run.endError = reader.GetLastError();
    std::sort(run.kinds.begin(), run.kinds.end(),
              [](const EventKind& a, const EventKind& b) { return a.id < b.id; });
    return run;
}

} // namespace pfhost
