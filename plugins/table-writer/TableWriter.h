#pragma once
/// table-writer: writes the properties of every flow event it receives into an HDF5 table, one row
/// per event (layout: host/table/TableFormat.h), with the serial number, time stamp, event id and
/// trigger mask of the MIDAS event behind each flow event when the MIDAS events are wired to it too.

#include <pulseflow/core/FlowEvent.h>
#include <pulseflow/core/PFBase.h>
#include <pulseflow/table/TableFile.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class TMidasEvent;

class TableWriter : public PFBase {
public:
    explicit TableWriter(const std::string& name);
    ~TableWriter() override;

    /// Appends one row (an event in its definition pass only announces a layout: nothing is written).
    void write(FlowEvent* event);
    /// Notes the header of the MIDAS event whose flow events arrive next. The wire from the source
    /// must come before the wires that lead from it to the decoders (Init() checks it).
    void noteEvent(TMidasEvent* event);
    void setFile(std::string* name);
    /// Names (or outer/inner paths) of the properties to write; empty: every property.
    void setProperties(std::vector<std::string>* names);
    /// deflate level, 0 (none) to 9.
    void setCompression(int* level);

    /// Checks that the MIDAS events arrive before the flow events made from them.
    void Init() override;
    /// Closes the table and puts it in its place; after a run without events, writes an empty
    /// table unless one exists already.
    void Stop() override;
    /// Drops the table being written.
    void Reset() override;

    /// Where the table goes.
    std::filesystem::path Destination() const;
    std::uint64_t Rows() const { return table_.Rows(); }

private:
    /// One property of a flow event, as met in the walk over it and the events nested in it.
    struct Seen {
        const FlowProperty* prop;
        const void* data; ///< for a nested event: the event
        int type;
    };
    /// What this node writes from one flow event: a column for each property it holds.
    struct Layout {
        std::vector<Seen> seen;
        std::vector<std::pair<const FlowProperty*, pftable::ColumnWriter*>> columns;
    };

    bool Open();
    void Close();
    Layout& LayoutOf(const FlowEvent& event);
    void Walk(const FlowEvent& event, std::vector<const FlowEvent*>& outer, std::vector<Seen>& seen) const;
    void Build(Layout& layout, const FlowEvent& event);
    void AddColumn(Layout& layout, const std::string& path, const FlowProperty& p);
    /// Empty when the MIDAS events reach this node before the flow events made from them;
    /// otherwise the wire that comes too late, and why.
    std::string WiringProblem() const;
    bool Reaches(const PFBase* from, std::set<const PFBase*>& seen) const;
    bool Selected(const std::string& path) const;

    std::string file_ = "events.h5";
    std::vector<std::string> selected_;
    pftable::DatasetSettings settings_;

    pftable::TableFile table_;
    std::unordered_map<const FlowEvent*, Layout> layouts_;
    std::vector<const FlowEvent*> walk_; ///< scratch: the events enclosing the one walked
    std::vector<Seen> scratch_;
    std::vector<pftable::ColumnWriter*> header_; ///< serial number, time stamp, event id, trigger mask
    std::set<std::string> written_;              ///< paths that have a column
    std::set<std::string> skipped_;              ///< paths of types a table cannot hold, reported once
    bool eventsWired_ = false;
    bool disabled_ = false;
    bool finished_ = false;
    std::uint32_t serial_ = 0, time_ = 0;
    std::uint16_t id_ = 0, mask_ = 0;
};
