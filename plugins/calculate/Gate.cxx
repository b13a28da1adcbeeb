/*
 * Reads a gate from free-form number text and tests points against it. Parse splits the text into
 * tokens at separators and tracks the line number and the line's start offset for error places. It
 * then decides by the count of numbers: two make a window, and six or more (an even count) make a
 * polygon whose bounding box is kept. Inside(x, y) uses that box as a quick reject before the
 * even-odd crossing test. Load reads a file and parses it with the file name as the source.
 */
#include "Gate.h"

#include "NumberText.h"

#include <algorithm>
#include <sstream>

namespace calc {

namespace {

bool IsSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == ',' || c == ';' || c == '(' || c == ')';
}

} // namespace

// firstColumn shifts the columns of the first line only, for a gate text that sits inside a longer
// parameter text.
bool Gate::Parse(std::string_view text, const std::string& source, std::string& error, int firstColumn) {
    *this = Gate{};
    std::vector<double> v;
    int line = 1;
    size_t lineStart = 0;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
            lineStart = ++i;
        } else if (c == '#') {
            while (i < text.size() && text[i] != '\n') ++i;
        } else if (IsSeparator(c)) {
            ++i;
        } else {
            const size_t start = i;
            while (i < text.size() && !IsSeparator(text[i]) && text[i] != '\n' && text[i] != '#') ++i;
            const std::string_view token = text.substr(start, i - start);
            const auto number = ParseNumber(token);
            if (!number) {
                error =
                    Place(source, line, static_cast<int>(start - lineStart) + (line == 1 ? firstColumn : 1)) +
                    ": \"" + std::string(token) + "\" is not a finite number";
                return false;
            }
            v.push_back(*number);
        }
    }
    const std::string where = source.empty() ? std::string("the gate") : source;
    // The window case is tested first, so two numbers never make a polygon; equal bounds are
    // refused.
    if (v.size() == 2) {
        if (!(v[0] < v[1])) {
            error = where + ": a window needs LO < HI, not " + std::to_string(v[0]) + " and " +
                    std::to_string(v[1]);
            return false;
        }
        lo_ = v[0];
        hi_ = v[1];
        return true;
    }
    // No numbers, four numbers (only two points) and any odd count are refused.
    if (v.size() < 6 || v.size() % 2 != 0) {
        error = where + ": " + std::to_string(v.size()) +
                " numbers; a gate is LO HI (a window) or three or more points x y (a polygon)";
        return false;
    }
    polygon_ = true;
    for (size_t i = 0; i < v.size(); i += 2) {
        xs_.push_back(v[i]);
        ys_.push_back(v[i + 1]);
    }
    xmin_ = *std::min_element(xs_.begin(), xs_.end());
    xmax_ = *std::max_element(xs_.begin(), xs_.end());
    ymin_ = *std::min_element(ys_.begin(), ys_.end());
    ymax_ = *std::max_element(ys_.begin(), ys_.end());
    return true;
}

bool Gate::Load(const std::string& file, std::string& error) {
    std::string text;
    return ReadTextFile(file, text, error) && Parse(text, file, error);
}

bool Gate::Inside(double x, double y) const {
    // NaN fails every comparison here, so it is outside.
    if (!(x >= xmin_ && x <= xmax_ && y >= ymin_ && y <= ymax_)) return false;
    bool in = false;
    const size_t n = xs_.size();
    // j starts at the last vertex, so the closing edge from the last point to the first is tested
    // first.
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        // Edge j -> i crosses the horizontal line through y, right of x.
        if ((ys_[i] > y) != (ys_[j] > y) && x < (xs_[j] - xs_[i]) * (y - ys_[i]) / (ys_[j] - ys_[i]) + xs_[i])
            in = !in;
    }
    return in;
}

std::string Gate::describe() const {
    std::ostringstream os;
    if (polygon_)
        os << "polygon of " << xs_.size() << " points";
    else
        os << lo_ << " to " << hi_;
    return os.str();
}

} // namespace calc
