/*
 * Reads CSV calibration text into a table of offset, gain and quadratic terms per key and records
 * lookups that find nothing. Parse walks the text line by line and fixes the column layout from
 * the first line that is not blank. That line is either a header naming the columns, or three or
 * four numbers read as channel, offset, gain and an optional quadratic. After collecting every row
 * it rejects duplicate keys. It then stores the rows either in a dense vector indexed by module *
 * channels + channel or in a hash map keyed by Key(). Load reads a file and hands it to Parse, and
 * Miss counts failed lookups and keeps the first one as text.
 */
#include "CalibrationTable.h"

#include "NumberText.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>

namespace calc {

namespace {

// Each Column is an index into both kNames and the per-row value array; kColumns is their count.
enum Column { kModule, kChannel, kOffset, kGain, kQuadratic, kColumns };
constexpr std::array<const char*, kColumns> kNames{"module", "channel", "offset", "gain", "quadratic"};

/// Dense lookup is used while it needs at most this many entries.
constexpr std::int64_t kMaxDense = 1 << 20;
/// Channels and modules are whole numbers within this magnitude.
constexpr double kMaxKey = 2147483647.0;

// A trimmed field with the 1-based position of its first non-blank character in the line.
struct Field {
    std::string_view text;
    int column; ///< 1-based
};

// Splits at every comma and yields at least one field: "a,,b" gives three, the middle one empty,
// and a trailing comma adds an empty last field. For " 3, 4" the fields are "3" at column 2 and
// "4" at column 5.
std::vector<Field> SplitFields(std::string_view line) {
    std::vector<Field> fields;
    size_t start = 0;
    while (true) {
        const size_t comma = line.find(',', start);
        const std::string_view raw =
            line.substr(start, comma == std::string_view::npos ? line.npos : comma - start);
        const std::string_view text = Trim(raw);
        // An empty field has no first character, so its column is where the raw field starts.
        const size_t lead = text.empty() ? 0 : static_cast<size_t>(text.data() - raw.data());
        fields.push_back({text, static_cast<int>(start + lead) + 1});
        if (comma == std::string_view::npos) return fields;
        start = comma + 1;
    }
}

// Lowers ASCII letters only, without a locale, so header names match in any case.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::optional<std::int64_t> WholeKey(double v) {
    // NaN fails the comparison, so it is refused along with magnitudes above kMaxKey and
    // fractions: 3.0 gives 3, while 3.5 and -0.5 give nullopt.
    if (!(std::fabs(v) <= kMaxKey) || v != std::floor(v)) return std::nullopt;
    return static_cast<std::int64_t>(v);
}

} // namespace

// Resetting first means a failed parse keeps no rows from an earlier one.
bool CalibrationTable::Parse(std::string_view text, const std::string& source, std::string& error) {
    *this = CalibrationTable{};
    // The column of each field, by position in a data line: from the header, or the plain order.
    std::vector<Column> layout;
    struct Row {
        std::int64_t module, channel;
        Calibration c;
        int line;
    };
    std::vector<Row> rows;
    int lineNo = 0;
    for (size_t at = 0; at < text.size();) {
        // find gives npos on the last line when no newline ends it; min clamps that to the text
        // size, and `at` then moves past the end, which stops the loop.
        const size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++lineNo;
        // The comment is cut off before the blank test, so a line holding only a comment is
        // skipped but still counted in lineNo.
        if (const size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        if (Trim(line).empty()) continue;
        const std::vector<Field> fields = SplitFields(line);
        if (layout.empty()) {
            // The first line is a header only if none of its fields is a number. A mixed line such
            // as "channel,1,2" takes the plain layout instead and fails on "channel".
            const bool header = std::none_of(fields.begin(), fields.end(),
                                             [](const Field& f) { return ParseNumber(f.text).has_value(); });
            if (header) {
                std::array<bool, kColumns> seen{};
                for (const Field& f : fields) {
                    const std::string name = Lower(f.text);
                    auto it = std::find(kNames.begin(), kNames.end(), name);
                    if (it == kNames.end()) {
                        error = Place(source, lineNo, f.column) + ": unknown column \"" +
                                std::string(f.text) +
                                "\" (the columns are module, channel, offset, gain, quadratic)";
                        return false;
                    }
                    const auto c = static_cast<Column>(it - kNames.begin());
                    if (seen[c]) {
                        error = Place(source, lineNo, f.column) + ": column \"" + name + "\" is named twice";
                        return false;
                    }
                    seen[c] = true;
                    layout.push_back(c);
                }
                // Module and quadratic may be left out; a missing quadratic keeps its default of 0
                // in v.
                for (Column need : {kChannel, kOffset, kGain})
                    if (!seen[need]) {
                        error = Place(source, lineNo, 1) + ": the header names no \"" + kNames[need] +
                                "\" column (channel, offset and gain are needed)";
                        return false;
                    }
                // Only a header naming module makes the table keyed by module; the plain layout is
                // keyed by channel only.
                byModule_ = seen[kModule];
                continue;
            }
            // Only the first data line picks three or four columns; every later line must match it
            // through the check below.
            if (fields.size() != 3 && fields.size() != 4) {
                error = Place(source, lineNo, 1) + ": " + std::to_string(fields.size()) +
                        " columns; write channel,offset,gain[,quadratic], or name the columns in a header "
                        "line (module,channel,offset,gain[,quadratic])";
                return false;
            }
            layout = {kChannel, kOffset, kGain};
            if (fields.size() == 4) layout.push_back(kQuadratic);
        }
        if (fields.size() != layout.size()) {
            error = Place(source, lineNo, 1) + ": " + std::to_string(fields.size()) + " columns where " +
                    std::to_string(layout.size()) + " are expected";
            return false;
        }
        // Defaults for columns the layout leaves out: module 0, gain 1, quadratic 0.
        std::array<double, kColumns> v{0, 0, 0, 1, 0};
        for (size_t i = 0; i < fields.size(); ++i) {
            const auto number = ParseNumber(fields[i].text);
            if (!number) {
                error = Place(source, lineNo, fields[i].column) + ": \"" + std::string(fields[i].text) +
                        "\" is not a finite number";
                return false;
            }
            v[layout[i]] = *number;
            if ((layout[i] == kChannel || layout[i] == kModule) && !WholeKey(*number)) {
                error = Place(source, lineNo, fields[i].column) + ": the " + kNames[layout[i]] +
                        " must be a whole number, not " + std::string(fields[i].text);
                return false;
            }
        }
        // Both WholeKey calls succeed here, because channel and any module were checked above and
        // an absent module stays 0.
        rows.push_back(
            {*WholeKey(v[kModule]), *WholeKey(v[kChannel]), {v[kOffset], v[kGain], v[kQuadratic]}, lineNo});
    }
    if (rows.empty()) {
        error = (source.empty() ? std::string("the table") : source) + ": no calibration in it";
        return false;
    }

    // Maps each key to the line it first appeared on, so a duplicate can name both lines.
    std::map<std::int64_t, int> lines;
    std::int64_t maxModule = 0, maxChannel = 0;
    bool dense = true;
    for (const Row& r : rows) {
        auto [it, fresh] = lines.emplace(Key(r.module, r.channel), r.line);
        if (!fresh) {
            error =
                Place(source, r.line, 1) + ": " +
                (byModule_ ? "module " + std::to_string(r.module) + " channel " : std::string("channel ")) +
                std::to_string(r.channel) + " is given on line " + std::to_string(it->second) + " already";
            return false;
        }
        // The dense index starts at 0, so any negative key forces sparse storage.
        if (r.module < 0 || r.channel < 0) dense = false;
        maxModule = std::max(maxModule, r.module);
        maxChannel = std::max(maxChannel, r.channel);
    }
    // Keys are at most 2^31 - 1, so the product fits in int64. Channels 0..99 of one module need 1
    // * 100 entries and go dense; channel 2000000 alone needs 2000001 entries, more than 2^20, so
    // it goes sparse.
    if (dense && (maxModule + 1) * (maxChannel + 1) <= kMaxDense) {
        modules_ = maxModule + 1;
        channels_ = maxChannel + 1;
        dense_.assign(static_cast<size_t>(modules_ * channels_), Calibration{});
        // present_ marks the filled slots, because an empty slot holds a default Calibration that
        // looks like a real row.
        present_.assign(dense_.size(), 0);
        for (const Row& r : rows) {
            const auto i = static_cast<size_t>(r.module * channels_ + r.channel);
            dense_[i] = r.c;
            present_[i] = 1;
        }
    } else {
        // When sparse, dense_ stays empty and modules_ and channels_ stay 0, so Find's dense range
        // never matches.
        for (const Row& r : rows) sparse_.emplace(Key(r.module, r.channel), r.c);
    }
    // The number of rows, which all have distinct keys at this point.
    count_ = rows.size();
    return true;
}

bool CalibrationTable::Load(const std::string& file, std::string& error) {
    std::string text;
    return ReadTextFile(file, text, error) && Parse(text, file, error);
}

const Calibration* CalibrationTable::FindSparse(double module, double channel) const {
    const auto m = WholeKey(module);
    const auto c = WholeKey(channel);
    if (!m || !c) return nullptr;
    auto it = sparse_.find(Key(*m, *c));
    return it == sparse_.end() ? nullptr : &it->second;
}

double CalibrationTable::Miss(double module, double channel) {
    // Only the first miss builds its text; later misses just count. A whole key prints as an
    // integer, and any other key goes through to_string, so 2.5 prints as "2.500000".
    if (misses_++ == 0) {
        auto number = [](double v) {
            const auto k = WholeKey(v);
            return k ? std::to_string(*k) : std::to_string(v);
        };
        firstMiss_ = (byModule_ ? "module " + number(module) + " channel " : std::string("channel ")) +
                     number(channel);
    }
    // NaN stands as the calibrated value of a key that is not in the table.
    return std::nan("");
}

} // namespace calc
