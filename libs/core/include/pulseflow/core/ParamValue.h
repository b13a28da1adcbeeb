#pragma once
/// Conversion of parameter texts to values of an input's type.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pf {

/// A parameter value converted from text, owning its storage while a handler reads it.
class ParamValue {
public:
    /// Converts `text` to a value of type `code`. Scalars take one item; the vector types take
    /// whitespace-separated items (none gives an empty vector). Integers may be written in decimal
    /// or as 0x-prefixed hexadecimal and must fit the type; bools are true/false, yes/no, on/off
    /// or 1/0. False, with `error` set, when the text does not convert or the type takes no
    /// parameters.
    static bool Parse(int code, std::string_view text, ParamValue& out, std::string& error);

    /// True when inputs of this type can be set from text.
    static bool Accepts(int code);

    /// The value, as a handler of the input's type expects it.
    void* pointer();

private:
    /// The value, of the C++ type its code has (a std::string for a c-string).
    std::shared_ptr<void> value_;
    int code_ = 0;
};

/// True for the scalar and text types (4 to 11, c-string, string), whose values have one text form:
/// a wire between two different such types delivers the sent value converted through its text.
bool TextConvertible(int code);

/// The text form of a value of a TextConvertible type (`value` points at it): integers in decimal,
/// bools as 1 or 0, floating-point numbers with as many digits as it takes to read them back exactly,
/// texts as they are.
std::string ScalarText(int code, const void* value);

/// The whitespace-separated items of a text.
std::vector<std::string_view> SplitWords(std::string_view text);

} // namespace pf
