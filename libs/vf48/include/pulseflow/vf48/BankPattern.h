#pragma once
/// Selection of VF48 banks by a name pattern that may carry the module number.

namespace vf48 {

/// A four-character bank-name pattern. Each '%' stands for one decimal digit of the module number.
class BankPattern {
public:
    enum Encoding : int { kNone = 0, kDecimal = 1, kHexadecimal = 2 };

    /// The outcome of comparing a bank name with the pattern.
    struct Match {
        bool matches = false;
        int module = -1; ///< the number read from the '%' positions; -1 without an encoding
    };

    /// Builds the pattern from a name such as "WF%2d" (decimal), "VF%x" (hexadecimal) or "VF48".
    /// A placeholder %nd or %nx becomes n '%' characters (at least 1, clipped to the fourth
    /// character); without one, or when it starts after the fourth character, the name is taken
    /// literally (first four characters). A null name counts as empty.
    void Set(const char* name);

    /// Compares the four-character bank `name` with the pattern, position by position up to the
    /// end of the pattern. Digits at '%' positions are read in decimal whatever the encoding. An
    /// empty pattern without an encoding takes every bank. A bank name that ends (NUL) before the
    /// pattern does not match.
    Match Compare(const char* name) const;

    const char* pattern() const { return pattern_; }
    int encoding() const { return encoding_; }

private:
    int encoding_ = kNone;
    char pattern_[16] = {};
};

} // namespace vf48
