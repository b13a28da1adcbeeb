#include <pulseflow/histo/Format.h>
#include <pulseflow/histo/HistoWriter.h>

#include <algorithm>

namespace pfhisto {

using detail::AppendNumber;

namespace {

/// The label, lower and upper edge of bin i of an axis, flow bins included.
void AppendBin(std::string& out, const Axis& a, int64_t i) {
    if (i < 0) {
        out += "underflow,-inf,";
        AppendNumber(out, a.low());
    } else if (i >= a.bins()) {
        out += "overflow,";
        AppendNumber(out, a.high());
        out += ",inf";
    } else {
        AppendNumber(out, i);
        out += ',';
        AppendNumber(out, a.edge(i));
        out += ',';
        AppendNumber(out, a.edge(i + 1));
    }
}

} // namespace

bool WriteCsv(const Histogram1D& h, const std::filesystem::path& file, std::string& error) {
    const Axis& a = h.axis();
    // A weighted histogram adds the sum of the weights of each bin.
    std::string out = h.weighted() ? "bin,low,high,count,sum\n" : "bin,low,high,count\n";
    out.reserve(out.size() + static_cast<size_t>(a.bins() + 2) * 24);
    for (int64_t i = -1; i <= a.bins(); ++i) {
        AppendBin(out, a, i);
        out += ',';
        AppendNumber(out, h.count(i));
        if (h.weighted()) {
            out += ',';
            AppendNumber(out, h.sum(i));
        }
        out += '\n';
    }
    return WriteFileAtomically(file, out, error);
}

bool WriteCsv(const Histogram2D& h, const std::filesystem::path& file, std::string& error) {
    const Axis& x = h.xAxis();
    const Axis& y = h.yAxis();
    std::string out = "xbin,xlow,xhigh,ybin,ylow,yhigh,count\n";
    // A line per filled cell: sized once, not grown through a matrix of megabytes.
    const auto filled =
        std::count_if(h.counts().begin(), h.counts().end(), [](uint64_t c) { return c != 0; });
    out.reserve(out.size() + static_cast<size_t>(filled) * 48);
    for (int64_t iy = -1; iy <= y.bins(); ++iy) {
        for (int64_t ix = -1; ix <= x.bins(); ++ix) {
            uint64_t c = h.cell(ix, iy);
            if (!c) continue;
            AppendBin(out, x, ix);
            out += ',';
            AppendBin(out, y, iy);
            out += ',';
            AppendNumber(out, c);
            out += '\n';
        }
    }
    return WriteFileAtomically(file, out, error);
}

} // namespace pfhisto
