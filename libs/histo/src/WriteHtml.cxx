/*
 * Builds the HTML gallery page of a collection: a title, an optional warning, the list of sources,
 * a count that links to the JSON file, then one figure per histogram with a thumbnail linking to
 * the full picture, its entry count, a CSV link and its binning. Ungrouped 1D histograms and then
 * all 2D ones fill the first grid in collection order. 1D histograms that have a group are
 * gathered per group and shown afterwards, the groups in name order and their members in natural
 * name order. Each figure finds its stem by the histogram's position in the collection, 1D first,
 * then 2D.
 */
#include <pulseflow/histo/HistoWriter.h>

#include <algorithm>
#include <map>

namespace pfhisto {

namespace {

// Replaces the five characters that mean something in HTML text and attribute values, so `a<b &
// "c"` becomes `a&lt;b &amp; &quot;c&quot;`.
std::string Escape(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char ch : s) {
        switch (ch) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += ch;
        }
    }
    return out;
}

// One figure. With a picture, the thumbnail links to the full picture and carries the escaped name
// as its alt text. The caption says "entry" only for exactly one entry.
void Figure(std::string& out, const std::string& name, const std::string& stem, uint64_t entries,
            const std::string& binning, bool picture) {
    out += "<figure>";
    if (picture)
        out += "<a href=\"" + stem + ".png\"><img src=\"" + stem + ".thumb.png\" alt=\"" + Escape(name) +
               "\" loading=\"lazy\"></a>";
    out += "<figcaption><b>" + Escape(name) + "</b> &middot; " + std::to_string(entries) +
           (entries == 1 ? " entry" : " entries") + " &middot; <a href=\"" + stem +
           ".csv\">CSV</a><br><small>" + Escape(binning) + "</small></figcaption></figure>\n";
}

/// Name order with runs of digits compared as numbers, so that channel 2 comes before channel 10.
bool NaturalLess(const std::string& a, const std::string& b) {
    // For example, "ch2" and "ch10" match on "ch"; the digit runs "2" and "10" then compare by
    // length, 1 < 2, so "ch2" comes first.
    size_t i = 0, j = 0;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            size_t ei = i, ej = j;
            while (ei < a.size() && digit(a[ei])) ++ei;
            while (ej < b.size() && digit(b[ej])) ++ej;
            const std::string na = a.substr(i, ei - i), nb = b.substr(j, ej - j);
            const size_t za = na.find_first_not_of('0'), zb = nb.find_first_not_of('0');
            // Leading zeros are stripped, and a run of zeros alone becomes empty, so "007" and "7"
            // compare equal and "00" equals "0"; comparison then goes on after the runs.
            const std::string ta = za == std::string::npos ? "" : na.substr(za);
            const std::string tb = zb == std::string::npos ? "" : nb.substr(zb);
            // Without leading zeros the longer run is the larger number. Runs of equal length
            // compare as text, which for digits is numeric order.
            if (ta.size() != tb.size()) return ta.size() < tb.size();
            if (ta != tb) return ta < tb;
            i = ei;
            j = ej;
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    // When one string runs out, the one with less left is smaller, so "ch1" < "ch1a" and no string
    // is less than itself.
    return a.size() - i < b.size() - j;
}

std::string Binning(const Histogram1D& h) {
    std::string text = h.axis().describe() + (h.automatic() ? " (automatic)" : "");
    if (h.weighted()) text += "; weighted by " + h.weightTitle();
    return text;
}

} // namespace

bool WriteHtml(const Collection& c, const std::vector<std::string>& stems, const std::filesystem::path& file,
               bool pictures, std::string& error) {
    std::string title = c.title.empty() ? "Histograms" : c.title;
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + Escape(title) +
        "</title>\n<style>\n"
        "body{font-family:sans-serif;margin:1.5em;background:#fafafa}\n"
        ".grid{display:grid;grid-template-columns:repeat(auto-fill,minmax(420px,1fr));gap:1em}\n"
        "figure{margin:0;padding:.5em;background:#fff;border:1px solid #ddd}\n"
        "img{max-width:100%;height:auto;display:block}\n"
        "figcaption{margin-top:.3em;font-size:.9em}\n"
        ".warning{padding:.5em;background:#fff3cd;border:1px solid #e0b000}\n"
        ".group{grid-template-columns:repeat(auto-fill,minmax(220px,1fr))}\n"
        "</style>\n</head>\n<body>\n<h1>" +
        Escape(title) + "</h1>\n";
    if (!c.warning.empty()) out += "<p class=\"warning\">" + Escape(c.warning) + "</p>\n";
    if (!c.sources.empty()) {
        out += "<p>Made from:</p>\n<ul>\n";
        for (const std::string& s : c.sources) out += "<li>" + Escape(s) + "</li>\n";
        out += "</ul>\n";
    }
    size_t n = c.h1.size() + c.h2.size();
    // The stylesheet, title, warning and sources above come before any figure. The count here
    // includes every histogram, grouped or not.
    out += "<p>" + std::to_string(n) + (n == 1 ? " histogram" : " histograms") +
           "; all numbers, binnings and statistics in <a href=\"" + kJsonFile + "\">" + kJsonFile +
           "</a>.</p>\n";
    if (n == 0) out += "<p>No histogram was filled.</p>\n";
    out += "<div class=\"grid\">\n";
    // k advances for every 1D histogram, grouped or not, so it stays equal to the stem index, and
    // the 2D stems go on from h1.size().
    size_t k = 0;
    // Histograms of a group are shown together after the others, each group under its own heading.
    std::map<std::string, std::vector<std::pair<const Histogram1D*, size_t>>> groups;
    for (const Histogram1D* h : c.h1) {
        const size_t stem = k++;
        if (!h->group.empty()) {
            groups[h->group].emplace_back(h, stem);
            continue;
        }
        Figure(out, h->name(), stems.at(stem), h->entries(), Binning(*h), pictures);
    }
    for (const Histogram2D* h : c.h2)
        Figure(out, h->name(), stems.at(k++), h->entries(),
               "x: " + h->xAxis().describe() + (h->automaticX() ? " (automatic)" : "") +
                   "; y: " + h->yAxis().describe() + (h->automaticY() ? " (automatic)" : ""),
               pictures);
    out += "</div>\n";
    for (auto& [group, members] : groups) {
        // A stable sort, so members whose names compare equal keep their collection order.
        std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) {
            return NaturalLess(a.first->name(), b.first->name());
        });
        // Each group heading shows the group's name and its number of histograms, with "histogram"
        // singular only for one.
        out += "<h2>" + Escape(group) + " &middot; " + std::to_string(members.size()) +
               (members.size() == 1 ? " histogram" : " histograms") + "</h2>\n<div class=\"grid group\">\n";
        for (const auto& [h, stem] : members)
            Figure(out, h->name(), stems.at(stem), h->entries(), Binning(*h), pictures);
        out += "</div>\n";
    }
    out += "</body>\n</html>\n";
    // Written to a ".part" name and renamed, like the other files of the folder.
    return WriteFileAtomically(file, out, error);
}

} // namespace pfhisto
