// Pictures of histograms drawn with cairo. Bins narrower than a pixel (or two pixels for a colour
// map) are drawn in groups of k adjacent bins so that peaks stay visible; the axis title says so.
#include <pulseflow/histo/HistoWriter.h>

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace pfhisto {

namespace {

// A colour with components from 0 to 1, as cairo takes them.
struct Rgb {
    double r, g, b;
};

constexpr const char* kFont = "DejaVu Sans";

/// Cairo and fontconfig keep font caches for the life of the process; they are released at exit
/// (when every picture is long finished) so that leak checkers see a clean process.
void ReleaseFontCachesAtExit() {
    // call_once registers the exit handler once, however many canvases threads create at the same
    // time.
    static std::once_flag once;
    std::call_once(once, [] {
        std::atexit([] {
            cairo_debug_reset_static_data();
            FcFini();
        });
    });
}

/// Owns a cairo surface and its context.
struct Canvas {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    // RGB24 has no alpha. The surface is painted white because a new image surface starts with all
    // bits zero, which is black.
    Canvas(int w, int h) {
        ReleaseFontCachesAtExit();
        surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
        cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
    }
    ~Canvas() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    // Cairo records an error in the surface or context instead of failing each call, so one check
    // before saving reports any drawing step that went wrong.
    bool ok() const {
        return cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS &&
               cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    }
};

/// Tick positions in [lo, hi]: multiples of a step of 1, 2 or 5 times a power of ten.
std::vector<double> Ticks(double lo, double hi, int approx, double* stepOut = nullptr) {
    // For example, lo 0, hi 100 and approx 5 give raw 20 and p 10; 2·10 ≥ 20, so step 20 and ticks
    // 0, 20, ..., 100. When raw exceeds 5p, as with raw 7 and p 1, the step stays 10p.
    std::vector<double> t;
    if (!(hi > lo) || approx < 1) return t;
    double raw = (hi - lo) / approx;
    double p = std::pow(10.0, std::floor(std::log10(raw)));
    double step = 10 * p;
    for (double m : {1.0, 2.0, 5.0})
        if (m * p >= raw) {
            step = m * p;
            break;
        }
    // A zero, infinite or NaN range makes log10 or pow give a step that is not usable, and then
    // there are no ticks.
    if (!std::isfinite(step) || step <= 0) return t;
    if (stepOut) *stepOut = step;
    // The 1e-9 margins keep a tick that lies on an end despite rounding. A value within a
    // billionth of a step of zero is written as exactly 0, so no label reads like 1e-17. At most
    // 1000 ticks are made.
    double first = std::ceil(lo / step - 1e-9) * step;
    for (int i = 0; i < 1000; ++i) {
        double v = first + i * step;
        if (v > hi + step * 1e-9) break;
        t.push_back(std::fabs(v) < step * 1e-9 ? 0.0 : v);
    }
    return t;
}

/// Decades (1, 10, 100, ...) in [lo, hi], lo > 0; with few decades also 2 and 5 times them.
std::vector<double> LogTicks(double lo, double hi) {
    // For example, lo 3 and hi 400 span less than three decades, so the ticks are 5, 10, 20, 50,
    // 100 and 200. With three decades or more only 1, 10, 100, ... remain. At most 64 ticks are
    // made.
    std::vector<double> t;
    if (!(lo > 0) || !(hi > lo)) return t;
    const bool fine = std::log10(hi / lo) < 3;
    for (double d = std::pow(10.0, std::floor(std::log10(lo))); d <= hi && t.size() < 64; d *= 10)
        for (double m : {1.0, 2.0, 5.0}) {
            if (m > 1 && !fine) break;
            if (m * d >= lo && m * d <= hi) t.push_back(m * d);
        }
    return t;
}

// Six significant digits, with trailing zeros dropped: 0.25 stays "0.25", and 1234567 becomes
// "1.23457e+06".
std::string Label(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

std::string Count(uint64_t v) {
    return std::to_string(v);
}

enum class Align { Left, Center, Right };

/// Draws text with its baseline at y; x is its left end, middle or right end.
void Text(cairo_t* cr, const std::string& s, double x, double y, Align align, double size,
          bool bold = false) {
    cairo_select_font_face(cr, kFont, CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    // The x advance is the width the text takes, so centring moves its start left by half of it
    // and right alignment by all of it.
    double dx = align == Align::Left ? 0 : align == Align::Center ? e.x_advance / 2 : e.x_advance;
    cairo_move_to(cr, x - dx, y);
    cairo_show_text(cr, s.c_str());
}

double TextWidth(cairo_t* cr, const std::string& s, double size, bool bold = false) {
    cairo_select_font_face(cr, kFont, CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    return e.x_advance;
}

/// The text shortened with "..." to fit `width` pixels.
std::string Fit(cairo_t* cr, std::string s, double width, double size, bool bold = false) {
    // Text that fits is returned unchanged. Otherwise bytes are taken off the end until the text
    // with "..." appended fits; if nothing fits, the result is just "...".
    if (TextWidth(cr, s, size, bold) <= width) return s;
    while (!s.empty() && TextWidth(cr, s + "...", size, bold) > width) {
        s.pop_back();
        // Do not leave half of a UTF-8 sequence behind.
        while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80) s.pop_back();
        if (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0xC0) s.pop_back();
    }
    return s + "...";
}

/// Cairo's toy text API needs valid UTF-8; other bytes become '?'.
std::string Utf8(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        // The length follows from the lead byte's high bits. A stray continuation byte or an
        // invalid lead byte gives 0, and a two-byte sequence led by 0xC0 or 0xC1 is refused as
        // well.
        size_t len = c < 0x80             ? 1
                     : (c & 0xE0) == 0xC0 ? 2
                     : (c & 0xF0) == 0xE0 ? 3
                     : (c & 0xF8) == 0xF0 ? 4
                                          : 0;
        bool good = len > 0 && i + len <= s.size() && !(len == 2 && c < 0xC2);
        for (size_t k = 1; good && k < len; ++k) good = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
        // Valid sequences pass unchanged, except control characters below 0x20 and DEL, which
        // become '?'. A bad byte moves on by one, so each bad byte gives one '?'.
        if (good && c >= 0x20 && c != 0x7F)
            out.append(s, i, len);
        else
            out += '?';
        i += good ? len : 1;
    }
    return out;
}

/// The plot frame: a rectangle in pixels.
struct Frame {
    // Pixel coordinates with y growing downward, so top < bottom.
    double left, top, right, bottom;
    double width() const { return right - left; }
    double height() const { return bottom - top; }
};

/// Ticks, tick labels and grid of the x axis (lo..hi mapped onto the frame's width).
void XAxis(cairo_t* cr, const Frame& f, double lo, double hi) {
    // About one tick per 90 pixels of width, and never fewer than 2 asked for.
    auto ticks = Ticks(lo, hi, std::max(2, static_cast<int>(f.width() / 90)));
    cairo_set_line_width(cr, 1);
    for (double t : ticks) {
        // Rounding and then adding 0.5 puts a one-pixel line in the middle of a pixel, so it is
        // drawn sharp instead of smeared over two.
        double px = std::round(f.left + (t - lo) / (hi - lo) * f.width()) + 0.5;
        cairo_set_source_rgb(cr, 0.9, 0.9, 0.9);
        cairo_move_to(cr, px, f.top);
        cairo_line_to(cr, px, f.bottom);
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_move_to(cr, px, f.bottom);
        cairo_line_to(cr, px, f.bottom + 6);
        cairo_stroke(cr);
        Text(cr, Label(t), px, f.bottom + 20, Align::Center, 12);
    }
}

/// Ticks, tick labels and grid of a vertical axis at the frame's left side, linear or logarithmic.
void YAxis(cairo_t* cr, const Frame& f, double lo, double hi, bool log = false, bool grid = true) {
    auto ticks = log ? LogTicks(lo, hi) : Ticks(lo, hi, std::max(2, static_cast<int>(f.height() / 60)));
    cairo_set_line_width(cr, 1);
    for (double t : ticks) {
        // On a log axis a tick's height is its log distance from lo: t 10, lo 0.5 and hi 200 give
        // ln 20 / ln 400 = 0.5, the middle.
        const double u = log ? std::log(t / lo) / std::log(hi / lo) : (t - lo) / (hi - lo);
        double py = std::round(f.bottom - u * f.height()) + 0.5;
        if (grid) {
            cairo_set_source_rgb(cr, 0.9, 0.9, 0.9);
            cairo_move_to(cr, f.left, py);
            cairo_line_to(cr, f.right, py);
            cairo_stroke(cr);
        }
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_move_to(cr, f.left - 6, py);
        cairo_line_to(cr, f.left, py);
        cairo_stroke(cr);
        Text(cr, Label(t), f.left - 9, py + 4, Align::Right, 12);
    }
}

void FrameBox(cairo_t* cr, const Frame& f) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 1);
    // Half a pixel in, for the same sharp one-pixel line as the ticks.
    cairo_rectangle(cr, f.left + 0.5, f.top + 0.5, f.width(), f.height());
    cairo_stroke(cr);
}

void VerticalText(cairo_t* cr, const std::string& s, double x, double y, double size) {
    // Rotating by −90° about (x, y) makes the text read upward, centred on that point. save and
    // restore keep the rotation from reaching later drawing.
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_rotate(cr, -M_PI / 2);
    Text(cr, s, 0, 0, Align::Center, size);
    cairo_restore(cr);
}

using StatLines = std::vector<std::pair<std::string, std::string>>;

/// The rectangle of the statistics box at the frame's top-right corner.
Frame StatsBoxArea(cairo_t* cr, const Frame& f, const StatLines& lines) {
    double w = 0;
    // The box is as wide as the widest label plus value plus a 30 px gap, 16 px high per line plus
    // 8, and inset 8 px from the frame's top-right corner. It is measured before any bar is drawn,
    // so the y range can leave room under it.
    for (auto& [k, v] : lines) w = std::max(w, TextWidth(cr, k, 12) + TextWidth(cr, v, 12) + 30);
    double h = 16 * static_cast<double>(lines.size()) + 8;
    return {f.right - w - 8, f.top + 8, f.right - 8, f.top + 8 + h};
}

/// A box of "label value" lines.
void StatsBox(cairo_t* cr, const Frame& box, const StatLines& lines) {
    // 85% opaque white: the box covers what lies behind it, but not entirely. fill_preserve keeps
    // the rectangle path for the outline.
    cairo_set_source_rgba(cr, 1, 1, 1, 0.85);
    cairo_rectangle(cr, box.left, box.top, box.width(), box.height());
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.4, 0.4, 0.4);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (size_t i = 0; i < lines.size(); ++i) {
        double by = box.top + 16 * static_cast<double>(i + 1);
        Text(cr, lines[i].first, box.left + 6, by, Align::Left, 12);
        Text(cr, lines[i].second, box.right - 6, by, Align::Right, 12);
    }
}

// For example "Energy  (1 entry)", or the name when no title is set.
std::string Title(const std::string& title, const std::string& name, uint64_t entries) {
    return Utf8(title.empty() ? name : title) + "  (" + Count(entries) +
           (entries == 1 ? " entry)" : " entries)");
}

std::string PerBins(const char* what, int64_t k) {
    // For example ("Entries", 5) gives "Entries per 5 bins", and k 1 gives "Entries per bin".
    return std::string(what) + (k == 1 ? " per bin" : " per " + std::to_string(k) + " bins");
}

bool Save(Canvas& c, const std::filesystem::path& file, std::string& error) {
    // A canvas whose drawing failed writes no file at all.
    if (!c.ok()) {
        error = file.string() + ": drawing failed: " + cairo_status_to_string(cairo_status(c.cr));
        return false;
    }
    cairo_surface_flush(c.surface);
    std::filesystem::path tmp = file;
    tmp += ".part";
    // Like WriteFileAtomically, the picture goes to "file.part" first and is renamed over the
    // file, and the ".part" is removed on failure.
    cairo_status_t st = cairo_surface_write_to_png(c.surface, tmp.c_str());
    if (st != CAIRO_STATUS_SUCCESS) {
        std::error_code ec;
        std::filesystem::remove(tmp, ec);
        error = file.string() + ": cannot write: " + cairo_status_to_string(st);
        return false;
    }
    std::error_code ec;
    std::filesystem::rename(tmp, file, ec);
    if (ec) {
        std::filesystem::remove(tmp, ec);
        error = file.string() + ": cannot write: " + ec.message();
        return false;
    }
    return true;
}

/// Colour of t in [0, 1] on a perceptually even dark-blue to yellow scale.
Rgb Palette(double t) {
    static const Rgb stops[] = {{0.267, 0.005, 0.329}, {0.283, 0.141, 0.458}, {0.254, 0.265, 0.530},
                                {0.207, 0.372, 0.553}, {0.164, 0.471, 0.558}, {0.128, 0.567, 0.551},
                                {0.135, 0.659, 0.518}, {0.267, 0.749, 0.441}, {0.478, 0.821, 0.318},
                                {0.741, 0.873, 0.150}, {0.993, 0.906, 0.144}};
    constexpr int n = sizeof stops / sizeof stops[0];
    // t is clamped to [0, 1] and spread over the 10 intervals between the 11 stops, then blended
    // linearly. For t 0.55 this gives 5.5: stop 5 and stop 6 mixed half and half. For t 1 the
    // index is held at 9 with u 1, which gives the last stop exactly.
    t = std::clamp(t, 0.0, 1.0) * (n - 1);
    int i = std::min(n - 2, static_cast<int>(t));
    double u = t - i;
    const Rgb& a = stops[i];
    const Rgb& b = stops[i + 1];
    return {a.r + (b.r - a.r) * u, a.g + (b.g - a.g) * u, a.b + (b.b - a.b) * u};
}

} // namespace

bool WritePng(const Histogram1D& h, const std::filesystem::path& file, std::string& error, PictureSize size) {
    Canvas c(size.width, size.height);
    cairo_t* cr = c.cr;
    const Axis& a = h.axis();
    // Anything narrower than the full 1D picture counts as a thumbnail: tighter margins, a smaller
    // title and no statistics box.
    const bool thumb = size.width < kPicture1D.width;
    Frame f{thumb ? 72.0 : 80.0, thumb ? 34.0 : 48.0, size.width - (thumb ? 14.0 : 25.0),
            size.height - (thumb ? 48.0 : 62.0)};
    // A histogram of few values gets one narrow bar per bin and no grouping, so k stays 1.
    const bool bars = h.fewValues();
    // Sums of weights may be negative: a weighted histogram is drawn on a linear scale.
    const bool log = h.logScale() && !h.weighted();

    // Bins in groups of k so that each drawn bar is at least a pixel wide. A bar is the count of
    // its bins, or for a weighted histogram the sum of their weights (per unit of x for a rate).
    int64_t k = bars ? 1 : GroupFactor(a.bins(), std::max<int64_t>(1, static_cast<int64_t>(f.width())));
    // The group count is rounded up: 1000 bins with k 3 give 334 groups, and the last holds only
    // bin 999, because end is limited to a.bins().
    int64_t groups = (a.bins() + k - 1) / k;
    std::vector<double> sums(static_cast<size_t>(groups), 0);
    double top = 0, bottom = 0;
    for (int64_t g = 0; g < groups; ++g) {
        const int64_t end = std::min(a.bins(), (g + 1) * k);
        double s = 0;
        for (int64_t i = g * k; i < end; ++i) s += h.weighted() ? h.sum(i) : static_cast<double>(h.count(i));
        // For a rate, the group's sum is divided by the width it spans in x: 30 over a width of
        // 0.5 gives 60.
        if (h.rate()) s /= a.edge(end) - a.edge(g * k);
        sums[static_cast<size_t>(g)] = s;
        top = std::max(top, s);
        // bottom starts at 0, so it drops below zero only for negative sums of weights; the flow
        // bins are not part of any bar.
        bottom = std::min(bottom, s);
    }
    double lo = a.low(), hi = a.high();
    auto X = [&](double x) { return f.left + (x - lo) / (hi - lo) * f.width(); };

    // The box shows the values inside the drawn range; those outside it beside them.
    const Moments in = h.inRange();
    StatLines lines = {{"Entries", Count(h.entries())},
                       {"Mean", Label(in.mean())},
                       {"Std dev", Label(in.rms())},
                       {"Underflow", Count(h.underflow())},
                       {"Overflow", Count(h.overflow())}};
    if (h.nan()) lines.emplace_back("NaN", Count(h.nan()));
    if (h.weighted()) lines.emplace_back("Total", Label(h.totalWeight()));
    Frame box = StatsBoxArea(cr, f, lines);
    // Head room so that no bar reaches under the statistics box.
    double under = 0;
    if (!thumb)
        for (int64_t g = 0; g < groups; ++g)
            if (X(a.edge(std::min(a.bins(), (g + 1) * k))) > box.left)
                under = std::max(under, sums[static_cast<size_t>(g)]);
    // The share of the frame's height below the box, at least 0.2. If 300 of 400 pixels lie below
    // it, free is 0.75, and the linear range grows to under / 0.75, so that bar stops at three
    // quarters of the height.
    const double free = thumb ? 1.0 : std::max(0.2, (f.bottom - box.bottom - 6) / f.height());
    double yLo = 0, yTop;
    if (log) {
        // Counts from 1 up; a bin of one entry stands a little above the bottom.
        yLo = 0.5;
        // The top is twice the largest count, and at least 2.
        yTop = std::max(2.0, static_cast<double>(top) * 2);
        // Bars under the box reach at most the free part of the height.
        if (under > 0) yTop = std::max(yTop, yLo * std::pow(static_cast<double>(under) / yLo, 1 / free));
    } else {
        // There is 10% head room above the tallest bar. An unweighted histogram spans at least 0
        // to 1, so an empty one still has a range, and negative sums get 10% room below.
        yTop = std::max({h.weighted() ? 0.0 : 1.0, top * 1.1, under / free});
        yLo = bottom < 0 ? bottom * 1.1 : 0.0;
        // For a weighted histogram whose sums are all zero, both ends are 0, and the range becomes
        // 0 to 1.
        if (!(yTop > yLo)) yTop = yLo + 1;
    }
    auto Y = [&](double y) {
        if (!log) return f.bottom - (y - yLo) / (yTop - yLo) * f.height();
        // On the log scale, zero and anything below 0.5 lie on the bottom line, so empty bins draw
        // nothing.
        if (y < yLo) return f.bottom;
        return f.bottom - std::log(y / yLo) / std::log(yTop / yLo) * f.height();
    };

    if (bars) {
        // One bar per value, labelled by the value under its middle.
        const int64_t every = std::max<int64_t>(1, a.bins() / std::max(2, static_cast<int>(f.width() / 40)));
        cairo_set_line_width(cr, 1);
        for (int64_t i = 0; i < a.bins(); i += every) {
            // A label sits under x = edge + 0.5, the same place as the middle of its bar, which
            // spans edge + 0.2 to edge + 0.8.
            const double px = std::round(X(a.edge(i) + 0.5)) + 0.5;
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_move_to(cr, px, f.bottom);
            cairo_line_to(cr, px, f.bottom + 6);
            cairo_stroke(cr);
            Text(cr, Label(a.edge(i)), px, f.bottom + 20, Align::Center, 12);
        }
    } else {
        XAxis(cr, f, lo, hi);
    }
    YAxis(cr, f, yLo, yTop, log);

    cairo_new_path(cr);
    if (bars) {
        for (int64_t i = 0; i < a.bins(); ++i) {
            if (!sums[static_cast<size_t>(i)]) continue;
            const double x0 = X(a.edge(i) + 0.2), x1 = X(a.edge(i) + 0.8);
            const double y = Y(sums[static_cast<size_t>(i)]);
            // Each bar goes from the zero line to its value, up or down. On the log scale Y(0) is
            // the bottom.
            cairo_rectangle(cr, x0, std::min(y, Y(0)), x1 - x0, std::fabs(Y(0) - y));
        }
    } else {
        // From the zero line (the bottom, unless sums of weights go below zero).
        const double zero = log ? f.bottom : Y(0);
        cairo_move_to(cr, X(lo), zero);
        for (int64_t g = 0; g < groups; ++g) {
            double y = Y(sums[static_cast<size_t>(g)]);
            cairo_line_to(cr, X(a.edge(g * k)), y);
            cairo_line_to(cr, X(a.edge(std::min(a.bins(), (g + 1) * k))), y);
        }
        cairo_line_to(cr, X(a.edge(a.bins())), zero);
        cairo_close_path(cr);
    }
    // The same path is filled light and then stroked darker.
    cairo_set_source_rgb(cr, 0.62, 0.75, 0.91);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.08, 0.27, 0.58);
    cairo_set_line_width(cr, 1.2);
    cairo_stroke(cr);

    FrameBox(cr, f);
    cairo_set_source_rgb(cr, 0, 0, 0);
    const double titleSize = thumb ? 13 : 16;
    Text(cr, Fit(cr, Title(h.title, h.name(), h.entries()), size.width - 20.0, titleSize, true),
         size.width / 2.0, thumb ? 20 : 28, Align::Center, titleSize, true);
    // Without an x title, the histogram's name labels the axis.
    std::string xTitle = Utf8(h.xTitle.empty() ? h.name() : h.xTitle);
    Text(cr, Fit(cr, xTitle, f.width(), 14), f.left + f.width() / 2, size.height - (thumb ? 10.0 : 16.0),
         Align::Center, 14);
    const std::string weight = Utf8(h.weightTitle().empty() ? "weight" : h.weightTitle());
    // For example "Entries per 4 bins (log)", "weight per s" for a rate, or "Sum of weight per
    // bin".
    const std::string yTitle = !h.weighted() ? PerBins("Entries", k) + (log ? " (log)" : "")
                               : h.rate()    ? weight + " per " + Utf8(h.rateUnit())
                                             : PerBins(("Sum of " + weight).c_str(), k);
    VerticalText(cr, Fit(cr, yTitle, f.height(), 14), thumb ? 11 : 20, f.top + f.height() / 2, 14);

    // The box is drawn last, on top of the bars and the grid.
    if (!thumb) StatsBox(cr, box, lines);
    return Save(c, file, error);
}

bool WritePng(const Histogram2D& h, const std::filesystem::path& file, std::string& error, PictureSize size) {
    Canvas c(size.width, size.height);
    cairo_t* cr = c.cr;
    const Axis& ax = h.xAxis();
    const Axis& ay = h.yAxis();
    const bool thumb = size.width < kPicture2D.width;
    // The right margin is wider than in 1D, leaving room for the colour scale and its labels.
    Frame f{thumb ? 72.0 : 80.0, thumb ? 34.0 : 62.0, size.width - (thumb ? 84.0 : 120.0),
            size.height - (thumb ? 48.0 : 62.0)};
    const bool log = h.logScale();

    // Cells of at least two pixels each way.
    int64_t kx = GroupFactor(ax.bins(), std::max<int64_t>(1, static_cast<int64_t>(f.width() / 2)));
    int64_t ky = GroupFactor(ay.bins(), std::max<int64_t>(1, static_cast<int64_t>(f.height() / 2)));
    // The counts are rounded up: 10 x bins with kx 3 give 4 columns, and the last holds a single
    // bin.
    int64_t gx = (ax.bins() + kx - 1) / kx, gy = (ay.bins() + ky - 1) / ky;
    std::vector<uint64_t> cells(static_cast<size_t>(gx * gy), 0);
    for (int64_t iy = 0; iy < ay.bins(); ++iy)
        for (int64_t ix = 0; ix < ax.bins(); ++ix)
            cells[static_cast<size_t>((iy / ky) * gx + ix / kx)] += h.cell(ix, iy);
    uint64_t top = 0;
    for (uint64_t v : cells) top = std::max(top, v);
    // Where a count lies on the colour scale: from 1 (or 0) to the largest cell.
    const double zTop = top > 0 ? static_cast<double>(top) : 1.0;
    // Linear: v / zTop. Log: ln v / ln zTop, so with zTop 1000 a count of 10 lies at one third;
    // counts up to 1 lie at 0. With zTop 1 every cell gets the top colour, because ln 1 is 0.
    auto Z = [&](double v) {
        if (!log) return v / zTop;
        return zTop > 1 ? std::log(std::max(v, 1.0)) / std::log(zTop) : 1.0;
    };

    double xlo = ax.low(), xhi = ax.high(), ylo = ay.low(), yhi = ay.high();
    auto X = [&](double x) { return f.left + (x - xlo) / (xhi - xlo) * f.width(); };
    auto Y = [&](double y) { return f.bottom - (y - ylo) / (yhi - ylo) * f.height(); };

    XAxis(cr, f, xlo, xhi);
    YAxis(cr, f, ylo, yhi);

    // Without antialiasing, adjacent cells meet with no faint seams between them.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    for (int64_t j = 0; j < gy; ++j) {
        double y0 = Y(ay.edge(j * ky)), y1 = Y(ay.edge(std::min(ay.bins(), (j + 1) * ky)));
        for (int64_t i = 0; i < gx; ++i) {
            uint64_t v = cells[static_cast<size_t>(j * gx + i)];
            if (!v) continue;
            double x0 = X(ax.edge(i * kx)), x1 = X(ax.edge(std::min(ax.bins(), (i + 1) * kx)));
            Rgb col = Palette(Z(static_cast<double>(v)));
            cairo_set_source_rgb(cr, col.r, col.g, col.b);
            // Each rectangle grows outward to whole pixels and is at least one pixel each way, so
            // no filled cell disappears. y1 is the upper edge, because Y grows downward.
            cairo_rectangle(cr, std::floor(x0), std::floor(y1), std::max(1.0, std::ceil(x1) - std::floor(x0)),
                            std::max(1.0, std::ceil(y0) - std::floor(y1)));
            cairo_fill(cr);
        }
    }
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    FrameBox(cr, f);

    // Colour scale: the palette from 0 to the largest cell, with its own ticks.
    Frame bar{f.right + (thumb ? 10.0 : 18.0), f.top, f.right + (thumb ? 24.0 : 36.0), f.bottom};
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    // One row of the palette per pixel, sampled at the middle of the row, from the bottom (0) to
    // the top (1).
    for (int p = 0; p < static_cast<int>(bar.height()); ++p) {
        Rgb col = Palette((p + 0.5) / bar.height());
        cairo_set_source_rgb(cr, col.r, col.g, col.b);
        cairo_rectangle(cr, bar.left, bar.bottom - p - 1, bar.width(), 1);
        cairo_fill(cr);
    }
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    FrameBox(cr, bar);
    // The ticks go through Z like the cells, so each label sits at the height of its colour: from
    // 1 upward on a log scale, from 0 on a linear one.
    const std::vector<double> zTicks = log ? LogTicks(1, std::max(zTop, 1.0))
                                           : Ticks(0, zTop, std::max(2, static_cast<int>(bar.height() / 60)));
    for (double t : zTicks) {
        double py = std::round(bar.bottom - Z(t) * bar.height()) + 0.5;
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_move_to(cr, bar.right, py);
        cairo_line_to(cr, bar.right + 5, py);
        cairo_stroke(cr);
        Text(cr, Label(t), bar.right + 8, py + 4, Align::Left, 11);
    }
    // The scale title counts the grouped bins: with kx 2 and ky 3 it reads "Entries per 6 cells".
    std::string zTitle =
        (kx * ky == 1 ? "Entries per cell" : "Entries per " + std::to_string(kx * ky) + " cells") +
        std::string(log ? " (log)" : "");
    VerticalText(cr, Fit(cr, zTitle, f.height(), 12), size.width - (thumb ? 8.0 : 12.0),
                 f.top + f.height() / 2, 12);

    cairo_set_source_rgb(cr, 0, 0, 0);
    const double titleSize = thumb ? 13 : 16;
    Text(cr, Fit(cr, Title(h.title, h.name(), h.entries()), size.width - 20.0, titleSize, true),
         size.width / 2.0, thumb ? 20 : 26, Align::Center, titleSize, true);
    // Entries outside both ranges, unpaired and NaN counts, and the means of x and y, on one line
    // under the title in full pictures only.
    std::string info = "outside the ranges: " + Count(h.outside());
    if (h.unpaired()) info += "    unpaired: " + Count(h.unpaired());
    if (h.nan()) info += "    NaN: " + Count(h.nan());
    info += "    mean x " + Label(h.xMoments().mean()) + ", y " + Label(h.yMoments().mean());
    cairo_set_source_rgb(cr, 0.25, 0.25, 0.25);
    if (!thumb) Text(cr, Fit(cr, info, size.width - 20.0, 12), size.width / 2.0, 46, Align::Center, 12);
    cairo_set_source_rgb(cr, 0, 0, 0);
    std::string xTitle = Utf8(h.xTitle.empty() ? "x" : h.xTitle);
    std::string yTitle = Utf8(h.yTitle.empty() ? "y" : h.yTitle);
    // The axis titles state the grouping, for example "x  (3 bins per cell)".
    if (kx > 1) xTitle += "  (" + std::to_string(kx) + " bins per cell)";
    if (ky > 1) yTitle += "  (" + std::to_string(ky) + " bins per cell)";
    Text(cr, Fit(cr, xTitle, f.width(), 14), f.left + f.width() / 2, size.height - (thumb ? 10.0 : 16.0),
         Align::Center, 14);
    VerticalText(cr, Fit(cr, yTitle, f.height(), 14), thumb ? 11 : 20, f.top + f.height() / 2, 14);
    return Save(c, file, error);
}

} // namespace pfhisto
