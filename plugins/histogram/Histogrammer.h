#pragma once
/// histogram: fills one histogram per numeric flow-event property (and optional two-dimensional
/// pairs) and writes them, with pictures and a gallery page, when the run stops.

#include "ChannelSpectra.h"
#include "RateSeries.h"
#include <pulseflow/core/FlowEvent.h>
#include <pulseflow/core/PFBase.h>
#include <pulseflow/histo/HistoWriter.h>
#include <pulseflow/histo/Histogram.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class Histogrammer : public PFBase {
public:
    explicit Histogrammer(const std::string& name);
    ~Histogrammer() override;

    /// Fills the histograms from one flow event; an event in its definition pass only teaches the
    /// layout.
    void fill(FlowEvent* event);
    /// Names (or outer/inner paths) of the properties to histogram; empty: every numeric one.
    void setProperties(std::vector<std::string>* names);
    /// Two-dimensional histograms, each "X:Y".
    void setPairs(std::vector<std::string>* pairs);
    void setFolder(std::string* folder);
    void setTitle(std::string* title);
    /// "NAME MIN MAX BINS" or "NAME edges E0 E1 ...": replaces the binning of one property; either
    /// may be left out and followed by `log` or `lin` (the scale of the counts) and a "TITLE" in
    /// double quotes (the axis title, with its unit). "X:Y" (a pair) takes `log` or `lin` only. An
    /// empty text forgets every such line.
    void setBinning(std::string* text);
    void setAutoSamples(int* n);
    void setPictures(bool* on);
    /// "VALUE by KEY" or "VALUE by KEY1 KEY2": one histogram of VALUE per key value, shown as one
    /// group; given once per group; an empty text forgets every group.
    void setPerChannel(std::string* text);
    /// "X W": the histogram "X weighted by W", each entry of X counting with the weight W (element by
    /// element); an empty text forgets them all.
    void setWeighted(std::string* text);
    /// "PROPERTY [SECONDS]": the histogram "PROPERTY rate", the values of PROPERTY summed against the
    /// event time and drawn per second; its total is the run's total. Empty: forget them all.
    void setRate(std::string* text);
    /// The property holding the event time in seconds, for the rates (default EventTime).
    void setTime(std::string* name);

    /// Offers the host a live view of the histograms (see Snapshot()).
    void Init() override;
    /// Forgets every histogram (the parameters stay).
    void Reset() override;
    /// Writes the output folder; after a run without events only when it holds no histograms yet.
    void Stop() override;

    /// Writes histograms.json, the CSV files, the pictures and index.html into the folder, titled
    /// by the runs read (or the "title" parameter). False when a file could not be written (the
    /// reasons are printed and reported as a failure).
    bool Write();

    /// The text of histograms.json for the histograms as they are now (pending automatic binnings
    /// chosen on copies); null when nothing was filled since the last snapshot.
    std::shared_ptr<const std::string> Snapshot();

    /// The histogram of a property or pair ("X:Y"), or null.
    const pfhisto::Histogram1D* Find1D(const std::string& name) const;
    const pfhisto::Histogram2D* Find2D(const std::string& name) const;
    size_t Count1D() const { return h1_.size(); }
    size_t Count2D() const { return h2_.size(); }
    const std::filesystem::path& Folder() const { return folder_; }

private:
    struct Track1D {
        FlowProperty* prop;
        std::string name;
        pfhisto::Histogram1D* hist = nullptr;
    };
    struct Track2D {
        FlowProperty* x;
        FlowProperty* y;
        std::string name;
        pfhisto::Histogram2D* hist = nullptr;
    };
    /// One property as seen when the layout was built, in the order of the walk over the event and
    /// the events nested in it. Any difference on a later event means the layout is stale.
    struct Seen {
        const FlowProperty* prop;
        std::string name;
        /// The nested event, for a property of type FlowEvent.
        const void* nested;
        bool isEvent;
    };
    /// A per-channel group, a weighted histogram or a rate, with the properties it reads.
    struct SpectraTrack {
        std::size_t spec;
        FlowProperty* value;
        std::vector<const FlowProperty*> keys;
    };
    struct WeightTrack {
        FlowProperty* x;
        FlowProperty* w;
        std::string name;
        std::string xName;
        pfhisto::Histogram1D* hist = nullptr;
    };
    struct RateTrack {
        std::size_t spec;
        FlowProperty* value;
        FlowProperty* time;
    };
    /// What this node reads from one flow event.
    struct Layout {
        bool built = false;
        std::vector<Seen> seen;
        std::vector<std::pair<std::string, FlowProperty*>> props; ///< every property by path
        std::vector<Track1D> t1;
        std::vector<Track2D> t2;
        std::vector<SpectraTrack> spectra;
        std::vector<WeightTrack> weighted;
        std::vector<RateTrack> rates;
    };

    /// What a binning line sets besides the binning.
    struct Look {
        std::optional<pfhisto::Scale> scale;
        std::optional<std::string> title;
    };
    /// Histograms as they are written: pending automatic binnings chosen (on the histograms
    /// themselves when `final`, else on copies), own binnings that the values fill little of
    /// narrowed (copies). The copies live in `kept`.
    struct Prepared {
        std::vector<pfhisto::Histogram1D> h1;
        std::vector<pfhisto::Histogram2D> h2;
    };
    pfhisto::Collection Prepare(bool final, Prepared& kept);

    /// Titles, sources and warning of the collection from what the host knows about the run.
    void Describe(pfhisto::Collection& c);
    Layout& LayoutOf(FlowEvent* event);
    /// True when `event` holds exactly the properties (the same entries, names and nesting) that
    /// `layout` was built from.
    bool Matches(const Layout& layout, const FlowEvent* event);
    bool MatchesFrom(const Layout& layout, const FlowEvent* event, size_t& next);
    void Build(Layout& layout, FlowEvent* event);
    void Collect(Layout& layout, FlowEvent* event, const std::string& prefix,
                 std::vector<const FlowEvent*>& outer);
    void Fill(Track1D& t);
    void Fill(Track2D& t);
    void Fill(SpectraTrack& t);
    void Fill(WeightTrack& t);
    void Fill(RateTrack& t);
    /// True when every property holds numbers; the others are noted once by name.
    bool Numeric(const std::vector<std::pair<std::string, const FlowProperty*>>& props);
    /// Notes once that the properties of `what` differ in length.
    void NoteUnequal(const std::string& what, std::size_t unpaired);
    /// The spec of a "perChannel" or "rate" text, or nothing (the text refused with the reason).
    template <class Spec> std::optional<Spec> TakeSpec(const char* input, const std::string& text);
    /// Turns the rate series into histograms, counted from the earliest time of any of them; the
    /// final ones (written at the end) with their totals on standard output.
    void MakeRates(bool final);
    /// The histogram `name` of property `p`, binned as the property `axisName` (by default itself).
    pfhisto::Histogram1D* Make1D(const std::string& name, const FlowProperty& p,
                                 const std::string& axisName = {});
    pfhisto::Histogram2D* Make2D(const std::string& name, const FlowProperty& x, const FlowProperty& y);
    /// The axis a property is histogrammed with: its binning override, else its own binning when
    /// usable, else none (automatic).
    std::optional<pfhisto::Axis> AxisFor(const std::string& name, const FlowProperty& p) const;
    void NoteType(const std::string& name, int type);

    std::vector<std::string> selected_;
    std::vector<std::pair<std::string, std::string>> pairs_;
    std::filesystem::path folder_ = "histograms";
    std::string title_;
    std::map<std::string, pfhisto::Axis> binnings_;
    std::map<std::string, Look> looks_;
    /// Histograms (and pair axes, as "X:Y" with "x" or "y" added) whose axis is the property's own.
    std::set<std::string> ownAxes_;
    /// Narrowed histograms already reported on standard error.
    std::set<std::string> toldNarrowed_;
    pfhisto::AutoBinning auto_;
    bool pictures_ = true;
    std::vector<histo::ChannelSpectra> spectra_;
    std::vector<std::pair<std::string, std::string>> weighted_;
    std::vector<histo::RateSpec> rateSpecs_;
    std::vector<histo::RateSeries> rateSeries_;
    std::string timeName_ = "EventTime";

    std::unordered_map<const FlowEvent*, Layout> layouts_;
    std::map<std::string, std::unique_ptr<pfhisto::Histogram1D>> h1_;
    std::map<std::string, std::unique_ptr<pfhisto::Histogram2D>> h2_;
    std::set<std::string> noted_;        ///< properties already reported as not histogrammable
    std::set<std::string> unequal_;      ///< pairs already reported for unequal lengths
    histo::ElementRows rows_;            ///< scratch for the histograms of several properties
    std::vector<const FlowEvent*> walk_; ///< scratch: the events enclosing the one being matched
    bool written_ = false;
    bool dirty_ = false;
    bool changed_ = false; ///< filled since the last snapshot
};
