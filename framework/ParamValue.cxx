/*
 * Turns parameter text into typed values held in a ParamValue, and single values back into text.
 * Parse chooses a per-item parser from the type code and runs it through ParseScalar, which
 * demands exactly one blank-separated word, or through ParseVector, which parses every word.
 * Integers of every width share one range-checked parser. The value and its code are stored
 * together only on success, so pointer() can hand out the address that a typed input expects.
 * ScalarText goes the other way for scalars, strings and c-strings.
 */
#include "ParamValue.h"

#include "pf_type.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace pf {
namespace {

bool IsBlank(char c) {
    // The cast matters because passing a negative char to isspace is undefined.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::string Quoted(std::string_view s) {
    return "\"" + std::string(s) + "\"";
}

/// Parses a whole item as an integer in [lo, hi]; decimal or 0x-prefixed hexadecimal.
bool ParseInteger(std::string_view item, long double lo, long double hi, int64_t& signedOut,
                  uint64_t& unsignedOut, std::string& error, const char* typeName) {
    // The sign is removed by hand because from_chars never accepts '+' and refuses '-' for an
    // unsigned target.
    std::string_view s = item;
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    // The size > 2 test leaves "0x" alone in base 10, where "0" parses and the "x" left over makes
    // it "not a whole number".
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
    // s.empty() catches "" and a bare "-". A magnitude too large for 64 bits still consumes every
    // digit, so it reaches the range check below.
    if (s.empty() || ec == std::errc::invalid_argument || end != s.data() + s.size()) {
        error = Quoted(item) + " is not a whole number";
        return false;
    }
    // Comparing as long double lets one test serve signed and unsigned bounds: "-1" for uint16
    // gives -1 < 0, and "300" for byte gives 300 > 255, both out of range.
    long double v = negative ? -static_cast<long double>(magnitude) : static_cast<long double>(magnitude);
    if (ec == std::errc::result_out_of_range || v < lo || v > hi) {
        error = Quoted(item) + " is out of range for " + typeName;
        return false;
    }
    unsignedOut = magnitude;
    signedOut = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

template <class T>
bool ParseInt(std::string_view item, T& out, std::string& error, const char* typeName, long double lo,
              long double hi) {
    int64_t s = 0;
    uint64_t u = 0;
    if (!ParseInteger(item, lo, hi, s, u, error, typeName)) return false;
    // Non-negative values come from the unsigned magnitude, so "0xFFFFFFFFFFFFFFFF" reaches a
    // uint64 intact.
    out = (s < 0) ? static_cast<T>(s) : static_cast<T>(u);
    return true;
}

template <class T> bool ParseInt(std::string_view item, T& out, std::string& error, const char* typeName) {
    // The accepted range is exactly the range of T.
    return ParseInt(item, out, error, typeName, static_cast<long double>(std::numeric_limits<T>::min()),
                    static_cast<long double>(std::numeric_limits<T>::max()));
}

template <class T> bool ParseReal(std::string_view item, T& out, std::string& error) {
    T v{};
    std::string_view s = item;
    // from_chars does not accept a leading '+', so it is dropped first; "inf" and "nan" do parse.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec == std::errc::invalid_argument || end != s.data() + s.size()) {
        error = Quoted(item) + " is not a number";
        return false;
    }
    // An overflowing text such as "1e400" for double is rejected here.
    if (ec == std::errc::result_out_of_range) {
        error = Quoted(item) + " is out of range";
        return false;
    }
    out = v;
    return true;
}

// Matching ignores case, so "YES" and "Off" are accepted.
bool ParseBool(std::string_view item, bool& out, std::string& error) {
    std::string s(item);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    // The comma expression stores the result and then returns true.
    if (s == "1" || s == "true" || s == "yes" || s == "on") return out = true, true;
    if (s == "0" || s == "false" || s == "no" || s == "off") return out = false, true;
    error = Quoted(item) + " is not a bool (true/false, yes/no, on/off, 1/0)";
    return false;
}

template <class T, class F> bool ParseScalar(std::string_view text, T& out, std::string& error, F parseItem) {
    // Surrounding blanks are ignored, so "  42 " parses, while "4 2" is more than one value and
    // blank text is an error.
    auto words = SplitWords(text);
    if (words.size() != 1) {
        error =
            words.empty() ? "an empty text is not a value" : Quoted(Trim(text)) + " is more than one value";
        return false;
    }
    return parseItem(words[0], out, error);
}

template <class T, class F>
bool ParseVector(std::string_view text, std::vector<T>& out, std::string& error, F parseItem) {
    // Empty or blank text gives an empty vector and success; the first bad word stops parsing with
    // its error.
    out.clear();
    for (std::string_view w : SplitWords(text)) {
        T v{};
        if (!parseItem(w, v, error)) return false;
        out.push_back(v);
    }
    return true;
}

} // namespace

// The returned views point into text, which must outlive them. Runs of blanks count as one
// separator: " a  b " gives {"a", "b"}.
std::vector<std::string_view> SplitWords(std::string_view text) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsBlank(text[i])) ++i;
        size_t start = i;
        while (i < text.size() && !IsBlank(text[i])) ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

// These are exactly the codes that Parse has a case for.
bool ParamValue::Accepts(int code) {
    switch (code) {
    case kByte:
    case kSByte:
    case kChar:
    case kUInt16:
    case kShort:
    case kUInt32:
    case kInt:
    case kBool:
    case kFloat:
    case kDouble:
    case kUInt64:
    case kCString:
    case kString:
    case kVectorShort:
    case kVectorInt:
    case kVectorUInt64:
    case kVectorBool:
    case kVectorFloat:
    case kVectorDouble:
    case kVectorString:
        return true;
    default:
        return false;
    }
}

bool ParamValue::Parse(int code, std::string_view text, ParamValue& out, std::string& error) {
    // integer(name) builds a generic parser that works for any integer width and puts name into
    // its error text.
    auto integer = [](const char* name) {
        return [name](std::string_view w, auto& v, std::string& e) { return ParseInt(w, v, e, name); };
    };
    auto real = [](std::string_view w, auto& v, std::string& e) { return ParseReal(w, v, e); };
    bool ok = false;
    switch (code) {
    case kByte: {
        uint8_t v;
        ok = ParseScalar(text, v, error, integer("byte"));
        if (ok) out.value_ = v;
        break;
    }
    case kSByte: {
        int8_t v;
        ok = ParseScalar(text, v, error, integer("sbyte"));
        if (ok) out.value_ = v;
        break;
    }
    case kChar: {
        // A single character; an empty text is the NUL character.
        if (text.size() > 1) {
            error = Quoted(text) + " is more than one character";
            break;
        }
        out.value_ = text.empty() ? '\0' : text[0];
        ok = true;
        break;
    }
    case kUInt16: {
        uint16_t v;
        ok = ParseScalar(text, v, error, integer("uint16"));
        if (ok) out.value_ = v;
        break;
    }
    case kShort: {
        int16_t v;
        ok = ParseScalar(text, v, error, integer("short"));
        if (ok) out.value_ = v;
        break;
    }
    case kUInt32: {
        uint32_t v;
        ok = ParseScalar(text, v, error, integer("uint32"));
        if (ok) out.value_ = v;
        break;
    }
    case kInt: {
        int32_t v;
        ok = ParseScalar(text, v, error, integer("int"));
        if (ok) out.value_ = v;
        break;
    }
    case kUInt64: {
        uint64_t v;
        ok = ParseScalar(text, v, error, integer("uint64"));
        if (ok) out.value_ = v;
        break;
    }
    case kBool: {
        bool v;
        ok = ParseScalar(text, v, error, ParseBool);
        if (ok) out.value_ = v;
        break;
    }
    case kFloat: {
        float v;
        ok = ParseScalar(text, v, error, real);
        if (ok) out.value_ = v;
        break;
    }
    case kDouble: {
        double v;
        ok = ParseScalar(text, v, error, real);
        if (ok) out.value_ = v;
        break;
    }
    case kCString:
    case kString:
        // The whole text is kept verbatim, blanks included.
        out.value_ = std::string(text);
        ok = true;
        break;
    case kVectorShort: {
        // Unsigned 16-bit values travel in this type too.
        std::vector<short> v;
        ok = ParseVector(text, v, error, [](std::string_view w, short& x, std::string& e) {
            // The range spans both short and uint16, and values keep their 16 bits: 65535 is
            // stored as -1. vector<int> does the same for 32-bit values.
            return ParseInt(w, x, e, "vector<short>", -32768.0L, 65535.0L);
        });
        if (ok) out.value_ = std::move(v);
        break;
    }
    case kVectorInt: {
        std::vector<int> v;
        ok = ParseVector(text, v, error, [](std::string_view w, int& x, std::string& e) {
            return ParseInt(w, x, e, "vector<int>", -2147483648.0L, 4294967295.0L);
        });
        if (ok) out.value_ = std::move(v);
        break;
    }
    case kVectorUInt64: {
        std::vector<uint64_t> v;
        ok = ParseVector(text, v, error, integer("vector<uint64>"));
        if (ok) out.value_ = std::move(v);
        break;
    }
    case kVectorBool: {
        std::vector<bool> v;
        ok = true;
        for (std::string_view w : SplitWords(text)) {
            bool b = false;
            // Parsing stops at the first word that is not a bool, and ok then carries the failure.
            if (!(ok = ParseBool(w, b, error))) break;
            v.push_back(b);
        }
        if (ok) out.value_ = std::move(v);
        break;
    }
    case kVectorFloat: {
        std::vector<float> v;
        ok = ParseVector(text, v, error, real);
        if (ok) out.value_ = std::move(v);
        break;
    }
    case kVectorDouble: {
        std::vector<double> v;
        ok = ParseVector(text, v, error, real);
        if (ok) out.value_ = std::move(v);
        break;
    }
    case kVectorString: {
        std::vector<std::string> v;
        // Words are split on blanks, so no element can contain one.
        for (std::string_view w : SplitWords(text)) v.emplace_back(w);
        out.value_ = std::move(v);
        ok = true;
        break;
    }
    default:
        error = "inputs of type " + TypeName(code) + " take no parameter";
        break;
    }
    // value_ and code_ change only on success, so a failed Parse leaves out exactly as it was.
    if (ok) out.code_ = code;
    return ok;
}

// For every code except kCString this is the address of the held value, and a ParamValue never
// parsed yields nullptr.
void* ParamValue::pointer() {
    // A c-string input receives the characters themselves, NUL-terminated.
    if (code_ == kCString) return std::get<std::string>(value_).data();
    return std::visit(
        [](auto& v) -> void* {
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::monostate>)
                return nullptr;
            else
                return &v;
        },
        value_);
}

bool TextConvertible(int code) {
    // Covers the codes from kUInt16 to kUInt64 inclusive plus both string kinds, which matches the
    // cases ScalarText handles.
    return (code >= kUInt16 && code <= kUInt64) || code == kCString || code == kString;
}

std::string ScalarText(int code, const void* value) {
    if (!value) return {};
    // to_chars without a format writes the shortest text that reads back to the same value, so
    // 0.1f gives "0.1". Any error gives "".
    auto real = [](auto v) {
        char text[64];
        auto [end, ec] = std::to_chars(text, text + sizeof text, v);
        return ec == std::errc() ? std::string(text, end) : std::string();
    };
    switch (code) {
    case kUInt16:
        return std::to_string(*static_cast<const uint16_t*>(value));
    case kShort:
        return std::to_string(*static_cast<const int16_t*>(value));
    case kUInt32:
        return std::to_string(*static_cast<const uint32_t*>(value));
    case kInt:
        return std::to_string(*static_cast<const int32_t*>(value));
    case kBool:
        // "1" and "0" are forms that ParseBool reads back.
        return *static_cast<const bool*>(value) ? "1" : "0";
    case kFloat:
        return real(*static_cast<const float*>(value));
    case kDouble:
        return real(*static_cast<const double*>(value));
    case kUInt64:
        return std::to_string(*static_cast<const uint64_t*>(value));
    case kCString:
        return static_cast<const char*>(value);
    case kString:
        return *static_cast<const std::string*>(value);
    default:
        return {};
    }
}

} // namespace pf
