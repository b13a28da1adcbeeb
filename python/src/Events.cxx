// pulseflow.open(): MIDAS runs read event by event (Event, with NumPy views of its banks) or in
// batches (Batch: the banks of many events in one array per bank name, with per-event offsets).
#include "Events.h"
#include "Bindings.h"
#include "EventFiles.h"
#include "NumpyArrays.h"

#include <pulseflow/midas/MidasTypes.h>

#include <pybind11/stl.h>

#include <cstring>
#include <optional>
#include <type_traits>

namespace pfpy {
namespace {

/// A batch's events and bank bytes by default: small enough that the memory of one batch is used
/// again for the next (large blocks come back from the system zeroed, page by page).
constexpr std::size_t kBatchEvents = 4096;
// 16 shifted left by 20 bits is 16 × 1048576 bytes.
constexpr std::size_t kBatchBytes = std::size_t(16) << 20;

// Begin-of-run, end-of-run and message events carry text rather than banks, so bank walks and
// batches treat them apart.
bool IsRunText(const TMidasEvent& e) {
    return e.GetEventId() == EVENTID_BOR || e.GetEventId() == EVENTID_EOR ||
           e.GetEventId() == EVENTID_MESSAGE;
}

/// Calls `f(name, type, data, bytes)` for every bank of the event, in order.
template <class F> void ForEachBank(const TMidasEvent& e, F&& f) {
    // A corrupt event yields no banks, so callers see it as an event without data.
    if (IsRunText(e) || e.IsCorrupt()) return;
    char* data = nullptr;
    if (e.IsBank32()) {
        Bank32_t* bank = nullptr;
        // Each call returns the size of the bank it advanced to; a null bank ends the walk.
        for (int size = e.IterateBank32(&bank, &data); bank; size = e.IterateBank32(&bank, &data))
            f(bank->fName, bank->fType, data, static_cast<std::uint32_t>(size));
    } else {
        Bank_t* bank = nullptr;
        for (int size = e.IterateBank(&bank, &data); bank; size = e.IterateBank(&bank, &data))
            f(bank->fName, std::uint32_t{bank->fType}, data, static_cast<std::uint32_t>(size));
    }
}

/// A bank name without the NULs that pad it to four characters.
std::string BankName(const char* name) {
    std::size_t n = 4;
    while (n > 0 && name[n - 1] == '\0') --n;
    return std::string(name, n);
}

/// Calls `f(T*)` with the C++ type of the elements of a bank of `type` (by its low 8 bits) when its
/// data are an array of that type; no call for the others (BOOL, whose elements are 32 bits wide,
/// and the types counted in bytes). False when `f` was not called.
template <class F> bool VisitBankElement(std::uint32_t type, F&& f) {
    bool called = false;
    midas::VisitType(type & 0xFFu, [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        using T = typename E::type;
        // f is called only for types whose C++ element is arithmetic and whose MIDAS size equals
        // sizeof(T), so a view of the bytes reads whole elements.
        if constexpr (std::is_arithmetic_v<T> && sizeof(T) == E::size) {
            called = true;
            f(static_cast<T*>(nullptr));
        }
    });
    return called;
}

/// A BOOL bank's 32-bit words as NumPy bool (a copy).
py::array BoolArray(const char* data, std::uint32_t bytes) {
    // Bytes short of a whole word are left out: 10 bytes give 2 elements.
    py::array_t<bool> out(bytes / 4);
    auto* to = out.mutable_data();
    for (std::uint32_t i = 0; i < bytes / 4; ++i) {
        std::uint32_t word;
        // memcpy reads each word whatever the alignment of the bank data.
        std::memcpy(&word, data + 4 * i, 4);
        to[i] = word != 0;
    }
    return out;
}

/// The data of a bank as a NumPy array of its type, viewing the event's data (kept alive by
/// `owner`); BOOL banks are copied into NumPy bool; types without a number type are bytes.
py::array BankArray(std::uint32_t type, const char* data, std::uint32_t bytes, py::handle owner) {
    // BOOL is caught before the type visit, because its 32-bit words cannot be viewed as NumPy
    // bool.
    if ((type & 0xFFu) == TID_BOOL) return BoolArray(data, bytes);
    py::array array;
    const bool typed = VisitBankElement(type, [&](auto* none) {
        using T = std::remove_pointer_t<decltype(none)>;
        // The element count bytes / sizeof(T) drops a partial element at the end: 10 bytes of a
        // 4-byte type give a view of 2.
        array = View(py::dtype::of<T>(), data, bytes / sizeof(T), owner);
    });
    // Types with no number type fall back to a uint8 view of every byte.
    return typed ? array : View(py::dtype::of<std::uint8_t>(), data, bytes, owner);
}

/// The run-transition text of an event (its data area up to the first NUL), or None.
py::object RunText(const TMidasEvent& e) {
    if (!IsRunText(e)) return py::none();
    // GetData is called through a non-const reference; the data are only read here.
    auto& event = const_cast<TMidasEvent&>(e);
    const char* data = event.GetData();
    if (!data) return py::str("");
    // strnlen stops at the data size, so a text with no NUL ends where the data area ends.
    const std::size_t n = strnlen(data, e.GetDataSize());
    return py::reinterpret_steal<py::object>(
        PyUnicode_DecodeUTF8(data, static_cast<py::ssize_t>(n), "replace"));
}

/// The first bank of that name (padded with NULs to four characters): its type, data and bytes.
struct FoundBank {
    std::uint32_t type = 0;
    const char* data = nullptr;
    std::uint32_t bytes = 0;
};
std::optional<FoundBank> Find(const TMidasEvent& e, const std::string& name) {
    // The wanted name is padded with NULs, as stored bank names are, so "AB" matches a bank named
    // "AB" followed by two NULs.
    char wanted[4] = {};
    std::memcpy(wanted, name.data(), std::min<std::size_t>(name.size(), 4));
    std::optional<FoundBank> found;
    // A name longer than four characters can match no bank.
    if (name.size() > 4) return found;
    ForEachBank(e, [&](const char* n, std::uint32_t type, const char* data, std::uint32_t bytes) {
        // Only the first match is kept, although the walk still goes through the remaining banks.
        if (!found && std::memcmp(n, wanted, 4) == 0) found = FoundBank{type, data, bytes};
    });
    return found;
}

// ---- batches ----

/// The banks of one name over the events of a batch: their data one after the other, and the
/// element offsets of each event's bank (events without the bank have an empty one).
struct BankColumn {
    char name[4];
    std::uint32_t type = 0;
    std::vector<std::uint8_t> bytes;
    // Holds n+1 entries after n events: offsets[i] is the element count before event i.
    std::vector<std::uint64_t> offsets;
    // Counts elements of the bank type, or bytes for types with no element size.
    std::uint64_t elements = 0;
    bool seen = false; ///< met in the current event
};

// Header fields are arrays with one entry per data event; banks maps each bank name to its
// BatchBank.
struct Batch {
    std::size_t events = 0;
    py::array serialNumber, timeStamp, eventId, triggerMask;
    py::dict banks;
};

/// One bank name's column of a batch, as Python sees it.
struct BatchBank {
    std::string name;
    std::uint32_t type;
    py::array data;
    py::array offsets;
};

/// The data of a column as an array of its bank type (taken over; BOOL converted to bool).
py::array ColumnArray(BankColumn& c) {
    if ((c.type & 0xFFu) == TID_BOOL)
        return BoolArray(reinterpret_cast<const char*>(c.bytes.data()),
                         static_cast<std::uint32_t>(c.bytes.size()));
    py::array array;
    const bool typed = VisitBankElement(c.type, [&](auto* none) {
        using T = std::remove_pointer_t<decltype(none)>;
        // Keeps exactly elements × sizeof(T) bytes, so the view covers whole elements only.
        c.bytes.resize(c.elements * sizeof(T));
        auto* owned = new std::vector<std::uint8_t>(std::move(c.bytes));
        // The vector moves to the heap, and the capsule deletes it when the last NumPy array over
        // it is gone, so the column is not copied a second time.
        py::capsule owner(owned, [](void* p) { delete static_cast<std::vector<std::uint8_t>*>(p); });
        array = View(py::dtype::of<T>(), owned->data(), c.elements, owner);
    });
    return typed ? array : Adopt(std::move(c.bytes));
}

// Wraps EventFiles for Python. Next hands out one Event at a time and ReadBatch gathers many into
// columns, and both pass every event through Note. rates_ carries bank sizes from one batch to the
// next.
class Run {
public:
    Run(std::vector<std::string> names, const std::string& listFile)
        : files_(std::make_unique<EventFiles>(std::move(names), listFile)) {}

    std::shared_ptr<Event> Next() {
        auto e = std::make_shared<Event>();
        // A closed run, whose files_ has been reset, ends iteration the same way an exhausted run
        // does.
        if (!files_ || !files_->Next(e->event)) throw py::stop_iteration();
        // Note runs on every event, so begin_odb and end_odb stay current during plain iteration.
        Note(e->event);
        return e;
    }

    /// Up to `size` data events, fewer when their banks reach `maxBytes` (run transitions only
    /// update the run texts); None at the end.
    std::optional<Batch> ReadBatch(std::size_t size, std::size_t maxBytes) {
        if (size == 0) throw py::value_error("a batch holds at least one event");
        std::vector<std::uint32_t> serial, time;
        std::vector<std::uint16_t> id, mask;
        std::vector<BankColumn> columns;
        // n counts the data events in the batch and held their bank bytes. Both limits are checked
        // before each read, so a batch can exceed maxBytes by one event's banks: at maxBytes 100
        // with 90 held, a 50-byte event still joins and ends the batch at 140.
        std::size_t n = 0, held = 0;
        while (n < size && held < maxBytes && files_ && files_->Next(scratch_)) {
            Note(scratch_);
            // Run transitions are noted but take no slot in the batch.
            if (IsRunText(scratch_)) continue;
            serial.push_back(scratch_.GetSerialNumber());
            time.push_back(scratch_.GetTimeStamp());
            id.push_back(scratch_.GetEventId());
            mask.push_back(scratch_.GetTriggerMask());
            ForEachBank(scratch_,
                        [&](const char* name, std::uint32_t type, const char* data, std::uint32_t bytes) {
                            BankColumn* c = nullptr;
                            for (BankColumn& k : columns)
                                if (std::memcmp(k.name, name, 4) == 0) c = &k;
                            if (!c) {
                                columns.emplace_back();
                                c = &columns.back();
                                std::memcpy(c->name, name, 4);
                                c->type = type;
                                c->offsets.reserve(size + 1);
                                // A column first met at event n starts with n+1 zero offsets, so
                                // the earlier events get empty slices. First seen at event 2, it
                                // holds 0,0,0, then that event's end is pushed.
                                c->offsets.assign(n + 1, 0);
                                // The reservation comes from the rate seen in earlier batches; a
                                // new name reserves nothing.
                                c->bytes.reserve(Expected(name, size));
                            }
                            if (c->seen)
                                return; // a second bank of one name: the first counts, as in event[name]
                            c->seen = true;
                            const std::uint32_t unit = static_cast<std::uint32_t>(TidSize(c->type));
                            // Bytes past the last whole element are dropped: 10 bytes of a 4-byte
                            // type keep 8 and add 2 elements. With a zero unit, every byte counts.
                            const std::uint32_t used = unit > 0 ? bytes / unit * unit : bytes;
                            const auto* bytesAt = reinterpret_cast<const std::uint8_t*>(data);
                            c->bytes.insert(c->bytes.end(), bytesAt, bytesAt + used);
                            held += used;
                            c->elements += unit > 0 ? used / unit : used;
                        });
            ++n;
            // Every column gets its end offset pushed, whether or not this event had the bank,
            // which keeps all columns at n+1 offsets.
            for (BankColumn& c : columns) {
                c.offsets.push_back(c.elements);
                c.seen = false;
            }
            // Every 1024 events, pending Python signals are handled, so Ctrl-C can stop a long
            // batch.
            if ((n & 1023) == 0 && PyErr_CheckSignals() != 0) throw py::error_already_set();
        }
        // A read that met only run transitions, or the end of the files, gives None.
        if (n == 0) return std::nullopt;
        // Rates are taken before ColumnArray moves each column's bytes away.
        for (const BankColumn& c : columns) Remember(c, n);
        Batch batch;
        batch.events = n;
        batch.serialNumber = Adopt(std::move(serial));
        batch.timeStamp = Adopt(std::move(time));
        batch.eventId = Adopt(std::move(id));
        batch.triggerMask = Adopt(std::move(mask));
        for (BankColumn& c : columns) {
            // The offsets become an int64-style array of n+1 entries, taken over without a copy.
            BatchBank bank{BankName(c.name), c.type, ColumnArray(c), Adopt(std::move(c.offsets))};
            if (!batch.banks.contains(bank.name)) batch.banks[py::str(bank.name)] = std::move(bank);
        }
        return batch;
    }

    // Dropping files_ closes the readers; later reads behave as at the end of the files.
    void Close() { files_.reset(); }
    const EventFiles* Files() const { return files_.get(); }
    const std::optional<std::string>& BeginOdb() const { return bor_; }
    const std::optional<std::string>& EndOdb() const { return eor_; }

private:
    /// Bytes per event of each bank name in the batches so far, to reserve a column's bytes at once.
    struct Rate {
        char name[4];
        double bytesPerEvent;
    };
    // The reservation is 5% over the highest rate seen: 1000 bytes per event over 4096 events
    // reserves 4300800 bytes.
    std::size_t Expected(const char* name, std::size_t events) const {
        for (const Rate& r : rates_)
            if (std::memcmp(r.name, name, 4) == 0)
                return static_cast<std::size_t>(r.bytesPerEvent * events * 1.05);
        return 0;
    }
    void Remember(const BankColumn& c, std::size_t events) {
        const double rate = static_cast<double>(c.bytes.size()) / static_cast<double>(events);
        for (Rate& r : rates_)
            if (std::memcmp(r.name, c.name, 4) == 0) {
                // The maximum is kept, so a sparse batch does not shrink later reservations.
                r.bytesPerEvent = std::max(r.bytesPerEvent, rate);
                return;
            }
        Rate r{};
        std::memcpy(r.name, c.name, 4);
        r.bytesPerEvent = rate;
        rates_.push_back(r);
    }

    void Note(TMidasEvent& e) {
        // Only begin- and end-of-run texts are kept; message events are skipped here.
        if (e.GetEventId() != EVENTID_BOR && e.GetEventId() != EVENTID_EOR) return;
        const char* data = e.GetData();
        // Each later transition replaces the stored text, so the properties give the last one
        // read.
        std::string text = data ? std::string(data, strnlen(data, e.GetDataSize())) : std::string();
        (e.GetEventId() == EVENTID_BOR ? bor_ : eor_) = std::move(text);
    }

    std::unique_ptr<EventFiles> files_;
    TMidasEvent scratch_;
    std::optional<std::string> bor_, eor_;
    std::vector<Rate> rates_;
};

/// Iterates the batches of a run.
struct Batches {
    // Holds the Python Run object, which keeps the run alive while its batches are iterated.
    py::object run;
    std::size_t size;
    std::size_t maxBytes;
};

py::str Text(const std::string& s) {
    // Invalid UTF-8 in the ODB text becomes U+FFFD instead of raising.
    return py::reinterpret_steal<py::str>(
        PyUnicode_DecodeUTF8(s.data(), static_cast<py::ssize_t>(s.size()), "replace"));
}

} // namespace

void AddEvents(py::module_& m) {
    // Turns EventFileError into pulseflow.ReadError with the reader's message; any other exception
    // leaves this translator and goes to the next one.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const EventFileError& e) {
            PyErr_SetString(ReadError.ptr(), e.what());
        }
    });

    py::class_<Event, std::shared_ptr<Event>>(m, "Event", R"(One MIDAS event of a run.

Bank data are NumPy arrays of the bank's type that view the event's own buffer: no copy, and the
arrays keep the event alive. BOOL banks (32-bit words) are copied into NumPy bool; banks of types
without a number type (STRING, STRUCT, ...) are uint8 bytes.)")
        .def_property_readonly("id", [](const Event& e) { return e.event.GetEventId(); })
        .def_property_readonly("trigger_mask", [](const Event& e) { return e.event.GetTriggerMask(); })
        .def_property_readonly("serial_number", [](const Event& e) { return e.event.GetSerialNumber(); })
        .def_property_readonly(
            "time_stamp", [](const Event& e) { return e.event.GetTimeStamp(); },
            "Seconds since 1970-01-01 UTC")
        .def_property_readonly("data_size", [](const Event& e) { return e.event.GetDataSize(); })
        .def_property_readonly("is_begin_of_run",
                               [](const Event& e) { return e.event.GetEventId() == EVENTID_BOR; })
        .def_property_readonly("is_end_of_run",
                               [](const Event& e) { return e.event.GetEventId() == EVENTID_EOR; })
        .def_property_readonly("is_bank32", [](const Event& e) { return e.event.IsBank32(); })
        .def_property_readonly(
            "odb", [](const Event& e) { return RunText(e.event); },
            "The ODB text (XML or JSON) of a begin- or end-of-run event (the text of a message "
            "event); None for other events")
        .def_property_readonly(
            "bank_names",
            [](const Event& e) {
                std::vector<std::string> names;
                // The bank walk skips run transitions and corrupt events, so these give an empty
                // list.
                ForEachBank(e.event, [&](const char* n, auto...) { names.push_back(BankName(n)); });
                return names;
            },
            "Every bank name in order (NUL padding removed)")
        .def_property_readonly(
            "banks",
            [](py::object self) {
                // self is taken as a py::object so the arrays can hold it as their owner, which
                // keeps the event's buffer alive.
                const Event& e = self.cast<const Event&>();
                py::dict banks;
                ForEachBank(e.event,
                            [&](const char* n, std::uint32_t type, const char* data, std::uint32_t bytes) {
                                py::str name = py::str(BankName(n));
                                // Only the first bank of each name is kept, matching what
                                // event[name] returns.
                                if (!banks.contains(name)) banks[name] = BankArray(type, data, bytes, self);
                            });
                return banks;
            },
            "The banks by name (the first of each name), as arrays of their types")
        .def(
            "__getitem__",
            [](py::object self, const std::string& name) {
                auto found = Find(self.cast<const Event&>().event, name);
                if (!found) throw py::key_error(name);
                return BankArray(found->type, found->data, found->bytes, self);
            },
            "The data of the first bank of that name")
        .def(
            "get",
            [](py::object self, const std::string& name, py::object otherwise) -> py::object {
                auto found = Find(self.cast<const Event&>().event, name);
                // A missing bank returns the given default, which is None unless one is passed.
                if (!found) return otherwise;
                return BankArray(found->type, found->data, found->bytes, self);
            },
            py::arg("name"), py::arg("default") = py::none())
        .def("__contains__",
             [](const Event& e, const std::string& name) { return Find(e.event, name).has_value(); })
        .def(
            "bank_type",
            [](const Event& e, const std::string& name) {
                auto found = Find(e.event, name);
                if (!found) throw py::key_error(name);
                return found->type;
            },
            "The MIDAS type code of the first bank of that name")
        .def_property_readonly(
            "data",
            [](py::object self) {
                auto& e = self.cast<Event&>().event;
                // An empty data area gives a zero-length array with no data pointer.
                const char* data = e.GetDataSize() ? e.GetData() : nullptr;
                return View(py::dtype::of<std::uint8_t>(), data, data ? e.GetDataSize() : 0, self);
            },
            "The whole data area as bytes (uint8), in host byte order")
        .def("__repr__", [](const Event& e) {
            return "<pulseflow.Event id " + std::to_string(e.event.GetEventId()) + ", serial " +
                   std::to_string(e.event.GetSerialNumber()) + ", " + std::to_string(e.event.GetDataSize()) +
                   " bytes>";
        });

    py::class_<BatchBank>(m, "BatchBank", R"(The banks of one name over the events of a batch.

`data` holds every event's bank one after the other (a copy, in an array of the bank's type);
event i's bank is data[offsets[i]:offsets[i + 1]] (empty for an event without the bank).)")
        .def_readonly("name", &BatchBank::name)
        .def_readonly("type", &BatchBank::type)
        .def_readonly("data", &BatchBank::data)
        .def_readonly("offsets", &BatchBank::offsets)
        .def_property_readonly("counts",
                               [](const BatchBank& b) {
                                   py::object diff = py::module_::import("numpy").attr("diff");
                                   // The counts are differences of the offsets: offsets 0,3,3,7
                                   // give 3,0,4.
                                   return diff(b.offsets);
                               })
        .def("__repr__", [](const BatchBank& b) {
            return "<pulseflow.BatchBank " + b.name + ", type " + std::to_string(b.type) + ", " +
                   std::to_string(py::len(b.data)) + " elements>";
        });

    py::class_<Batch> batch(
        m, "Batch",
        "Many data events of a run: header fields and banks as arrays, one entry per event; "
        "a mapping of bank names to BatchBank");
    batch.def("__len__", [](const Batch& b) { return b.events; })
        .def_readonly("serial_number", &Batch::serialNumber)
        .def_readonly("time_stamp", &Batch::timeStamp)
        .def_readonly("id", &Batch::eventId)
        .def_readonly("trigger_mask", &Batch::triggerMask)
        .def_readonly("banks", &Batch::banks, "BatchBank by bank name");
    // Beyond its attributes, the batch also acts as a read-only mapping from bank names to
    // BatchBank.
    AddMapping(batch, &Batch::banks);

    py::class_<Batches>(m, "Batches")
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", [](Batches& b) {
            // The Run is cast from the held object on each call, so a run closed in the meantime
            // just ends the batches.
            std::optional<Batch> batch = b.run.cast<Run&>().ReadBatch(b.size, b.maxBytes);
            if (!batch) throw py::stop_iteration();
            return std::move(*batch);
        });

    py::class_<Run>(m, "Run", R"(The events of one or several MIDAS files, read in order.

Iterating gives every event (Event), the begin- and end-of-run events included; batches(n) gives
the data events in Batch objects of up to n events. The files are found as pfhost's file source
finds them: plain, .gz, .bz2, .lz4, ssh://, dccp:// and pipein:// names, tried also under
$MIDASDATA and with or without a .gz or .lz4 suffix. A file that cannot be opened or ends on an
error raises ReadError with the reader's message, after the events read before it.)")
        .def(py::init<std::vector<std::string>, const std::string&>(), py::arg("files"),
             py::arg("listfile") = "")
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", &Run::Next)
        .def(
            "batches",
            [](py::object self, std::size_t size, std::size_t maxBytes) {
                // The batch size is checked only when a batch is read, so size 0 raises at the
                // first next().
                return Batches{self, size, maxBytes};
            },
            py::arg("size") = kBatchEvents, py::arg("max_bytes") = kBatchBytes,
            "Iterates the data events in Batch objects of up to `size` events, fewer when their banks reach "
            "`max_bytes`")
        .def("read_batch", &Run::ReadBatch, py::arg("size") = kBatchEvents,
             py::arg("max_bytes") = kBatchBytes, "The next Batch, or None at the end")
        .def("close", &Run::Close)
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__", [](Run& r, py::args) { r.Close(); })
        .def_property_readonly(
            "file", [](const Run& r) { return r.Files() ? r.Files()->CurrentFile() : std::string(); })
        .def_property_readonly("events_read",
                               [](const Run& r) { return r.Files() ? r.Files()->Events() : 0; })
        .def_property_readonly("bytes_read", [](const Run& r) { return r.Files() ? r.Files()->Bytes() : 0; })
        .def_property_readonly(
            "begin_odb",
            [](const Run& r) -> py::object {
                // The text is decoded with replacement, so a malformed ODB still reads as a
                // string.
                return r.BeginOdb() ? py::object(Text(*r.BeginOdb())) : py::none();
            },
            "The ODB text of the last begin-of-run event read, or None")
        .def_property_readonly(
            "end_odb",
            [](const Run& r) -> py::object {
                return r.EndOdb() ? py::object(Text(*r.EndOdb())) : py::none();
            },
            "The ODB text of the last end-of-run event read, or None");
}

} // namespace pfpy
