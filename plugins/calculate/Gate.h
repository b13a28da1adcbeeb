#pragma once
/// Gates of the calculate node: a window LO..HI on one value, or a polygon in the plane of two
/// values, read from a parameter text or a file.

#include <string>
#include <string_view>
#include <vector>

namespace calc {

class Gate {
public:
    /// Reads the numbers of a gate, separated by blanks, commas, semicolons, parentheses or line
    /// ends, `#` starting a comment: two numbers LO HI (LO < HI) make a window, three or more
    /// points x y a polygon. False with `error` giving the place (`source:line:column`, or the
    /// column within the text when `source` is empty, counted from `firstColumn`) and the reason.
    bool Parse(std::string_view text, const std::string& source, std::string& error, int firstColumn = 1);
    /// Parse() of a file.
    bool Load(const std::string& file, std::string& error);

    /// 1 for a window, 2 for a polygon.
    int dimensions() const { return polygon_ ? 2 : 1; }
    /// LO <= x <= HI; false for NaN.
    bool Inside(double x) const { return (x >= lo_) & (x <= hi_); }
    /// Whether (x, y) lies inside the polygon (even-odd rule; a point exactly on an edge may count
    /// on either side); false when either is NaN.
    bool Inside(double x, double y) const;
    /// The gate as text: "700 to 900" or "polygon of 4 points".
    std::string describe() const;

private:
    bool polygon_ = false;
    double lo_ = 0, hi_ = 0;
    std::vector<double> xs_, ys_;
    double xmin_ = 0, xmax_ = 0, ymin_ = 0, ymax_ = 0; ///< the polygon's bounding box
};

} // namespace calc
