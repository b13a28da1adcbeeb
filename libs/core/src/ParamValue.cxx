/*
 * Turns parameter text into typed values and typed values back into text. Parse selects the type's
 * entry through VisitType and, when the type accepts parameters, parses into a value that
 * ParamValue holds; pointer() gives what a handler receives. Text is split into blank-separated
 * words: scalars need exactly one, vectors take any number, and strings take the whole text.
 * ScalarText is the reverse, and DeliverText uses both to convert a value between codes.
 */
#include <pulseflow/core/ParamValue.h>

#include <pulseflow/core/ValueTypes.h>
#include <pulseflow/core/pf_type.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <type_traits>

namespace pf {
namespace {

bool IsBlank(char c) {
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
    // The sign is stripped first, then "0x", and the magnitude is parsed as unsigned. The range
    // check uses long double so that negatives and full 64-bit values compare alike. "-0x10" gives
    // magnitude 16 and value -16. "0x" alone is too short for hex and fails as "not a whole
    // number", as does "--5".
    std::string_view s = item;
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
    if (s.empty() || ec == std::errc::invalid_argument || end != s.data() + s.size()) {
        error = Quoted(item) + " is not a whole number";
        return false;
    }
    long double v = negative ? -static_cast<long double>(magnitude) : static_cast<long double>(magnitude);
    // Magnitudes beyond 64 bits fail here, as do values outside [lo, hi]; "300" for a type with
    // max 255 is out of range.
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
    // Non-negative values take the unsigned magnitude, so values above the int64 maximum survive
    // for 64-bit unsigned types.
    out = (s < 0) ? static_cast<T>(s) : static_cast<T>(u);
    return true;
}

template <class T> bool ParseInt(std::string_view item, T& out, std::string& error, const char* typeName) {
    return ParseInt(item, out, error, typeName, static_cast<long double>(std::numeric_limits<T>::min()),
                    static_cast<long double>(std::numeric_limits<T>::max()));
}

template <class T> bool ParseReal(std::string_view item, T& out, std::string& error) {
    T v{};
    std::string_view s = item;
    // std::from_chars rejects a leading '+', so one is stripped here.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec == std::errc::invalid_argument || end != s.data() + s.size()) {
        error = Quoted(item) + " is not a number";
        return false;
    }
    if (ec == std::errc::result_out_of_range) {
        error = Quoted(item) + " is out of range";
        return false;
    }
    out = v;
    return true;
}

bool ParseBool(std::string_view item, bool& out, std::string& error) {
    std::string s(item);
    // Matching ignores case, so "TRUE" and "Off" are accepted.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    if (s == "1" || s == "true" || s == "yes" || s == "on") return out = true, true;
    if (s == "0" || s == "false" || s == "no" || s == "off") return out = false, true;
    error = Quoted(item) + " is not a bool (true/false, yes/no, on/off, 1/0)";
    return false;
}

/// Parses one item of a value of C++ type T; `name` names the type in messages. The items of the
/// vectors of short and int may also be written as unsigned values of their width (bank words).
template <class T>
bool ParseItem(std::string_view item, T& out, std::string& error, const char* name, bool inVector) {
    if constexpr (std::is_same_v<T, bool>) {
        return ParseBool(item, out, error);
    } else if constexpr (std::is_floating_point_v<T>) {
        return ParseReal(item, out, error);
    } else if constexpr (std::is_same_v<T, std::string>) {
        out = std::string(item);
        return true;
    } else {
        static_assert(std::is_integral_v<T>);
        using Unsigned = std::make_unsigned_t<T>;
        // Inside vectors, signed 16- and 32-bit items also accept values up to the unsigned
        // maximum of their width. A vector<short> item "65535" passes and converts to short,
        // giving -1.
        const bool wide = inVector && std::is_signed_v<T> && sizeof(T) > 1 && sizeof(T) < 8;
        const long double hi = wide ? static_cast<long double>(std::numeric_limits<Unsigned>::max())
                                    : static_cast<long double>(std::numeric_limits<T>::max());
        return ParseInt(item, out, error, name, static_cast<long double>(std::numeric_limits<T>::min()), hi);
    }
}

template <class T> bool ParseText(std::string_view text, T& out, std::string& error, const char* name) {
    if constexpr (kIsVector<T>) {
        using Item = typename T::value_type;
        // An empty text gives an empty vector. The first bad item stops parsing with its message,
        // and Parse then keeps nothing.
        out.clear();
        for (std::string_view w : SplitWords(text)) {
            Item v{};
            if (!ParseItem(w, v, error, name, true)) return false;
            out.push_back(v);
        }
        return true;
    } else if constexpr (std::is_same_v<T, std::string>) {
        out = std::string(text);
        return true;
    } else {
        auto words = SplitWords(text);
        // Blanks around the single word are ignored; "" and "1 2" both fail.
        if (words.size() != 1) {
            error = words.empty() ? "an empty text is not a value"
                                  : Quoted(Trim(text)) + " is more than one value";
            return false;
        }
        return ParseItem(words[0], out, error, name, false);
    }
}

} // namespace

// Runs of blanks separate words. The views point into text, so they stay valid only while it does.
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

bool ParamValue::Accepts(int code) {
    return TypeCan(code, kParameter);
}

// On failure out keeps its previous value and code. When the visit did nothing because the code
// takes no parameters, the fallback message is set.
bool ParamValue::Parse(int code, std::string_view text, ParamValue& out, std::string& error) {
    bool ok = false;
    VisitType(code, [&](const auto& entry) {
        using E = std::decay_t<decltype(entry)>;
        if constexpr (E::can(kParameter)) {
            if constexpr (E::code == kCString) {
                // The characters themselves: the handler receives them NUL-terminated.
                out.value_ = std::make_shared<std::string>(text);
                ok = true;
            } else if constexpr (E::code == kChar) {
                // A single character; an empty text is the NUL character.
                if (text.size() > 1) {
                    error = Quoted(text) + " is more than one character";
                    return;
                }
                out.value_ = std::make_shared<char>(text.empty() ? '\0' : text[0]);
                ok = true;
            } else {
                auto value = std::make_shared<typename E::type>();
                if ((ok = ParseText(text, *value, error, entry.name))) out.value_ = std::move(value);
            }
        }
    });
    if (!ok && error.empty()) error = "inputs of type " + TypeName(code) + " take no parameter";
    if (ok) out.code_ = code;
    return ok;
}

void* ParamValue::pointer() {
    if (code_ == kCString) return static_cast<std::string*>(value_.get())->data();
    return value_.get();
}

bool TextConvertible(int code) {
    return TypeCan(code, kScalarText);
}

// Codes that cannot give scalar text yield an empty string. Floating values use std::to_chars'
// shortest round-trip form, so 0.1f becomes "0.1", and other integers use std::to_string.
std::string ScalarText(int code, const void* value) {
    std::string text;
    Visit(code, value, [&](const auto& entry, const auto* v) {
        using E = std::decay_t<decltype(entry)>;
        using T = typename E::type;
        if constexpr (!E::can(kScalarText)) {
            return;
        } else if constexpr (E::code == kCString) {
            text = v;
        } else if constexpr (std::is_same_v<T, std::string>) {
            text = *v;
        } else if constexpr (std::is_same_v<T, bool>) {
            text = *v ? "1" : "0";
        } else if constexpr (std::is_floating_point_v<T>) {
            char digits[64];
            auto [end, ec] = std::to_chars(digits, digits + sizeof digits, *v);
            if (ec == std::errc()) text.assign(digits, end);
        } else {
            text = std::to_string(*v);
        }
    });
    return text;
}

} // namespace pf
