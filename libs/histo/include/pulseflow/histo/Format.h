#pragma once
/// Number formatting shared by the writers: shortest round-trip text.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace pfhisto::detail {

inline void AppendNumber(std::string& out, double v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

inline void AppendNumber(std::string& out, uint64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

inline void AppendNumber(std::string& out, int64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

/// JSON has no NaN or infinity: those become null.
inline void AppendJsonNumber(std::string& out, double v) {
    if (std::isfinite(v))
        AppendNumber(out, v);
    else
        out += "null";
}

} // namespace pfhisto::detail
