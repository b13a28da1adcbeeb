/*
 * Turns a bank-name specification into a four-character pattern with one '%' per module digit, and
 * matches four-character bank names against it. Set rebuilds the whole pattern each time, and
 * Compare reads only the pattern it left. Compare builds the module number from the characters at
 * '%' positions and gives it only when the pattern has an encoding.
 */
#include <pulseflow/vf48/BankPattern.h>

#include <cstring>

namespace vf48 {

void BankPattern::Set(const char* name) {
    if (!name) name = "";
    encoding_ = kNone;
    const char* percent = std::strchr(name, '%');
    long p = -1;
    long q = -1;
    long digits = 0;
    if (percent) {
        p = percent - name;
        for (long i = p + 1; name[i] != '\0'; ++i) {
            if (name[i] == 'd' || name[i] == 'x') {
                q = i;
                break;
            }
        }
        if (q >= 0) {
            encoding_ = name[q] == 'd' ? kDecimal : kHexadecimal;
            // Digit characters read as a decimal number; capped, since it is clipped to four below.
            for (long i = p + 1; i < q; ++i) {
                digits = digits * 10 + (name[i] - '0');
                if (digits > 100) digits = 100;
                if (digits < -100) digits = -100;
            }
        }
    }
    // A '%' at index 4 or later cannot sit inside a four-character name, so the name is taken
    // literally.
    if (p > 3) encoding_ = kNone;
    if (encoding_ != kNone) {
        if (digits < 1) digits = 1;
        // Example "VF%5d": p = 2, and 2 + 5 - 1 > 3, so digits = 4 - 2 = 2.
        if (p + digits - 1 > 3) digits = 4 - p;
    }

    int out = 0;
    for (long i = 0; name[i] != '\0' && out < 4;) {
        if (encoding_ != kNone && i == p) {
            for (long d = 0; d < digits && out < 4; ++d) pattern_[out++] = '%';
            // q is always set here, since an encoding is only chosen when q >= 0; the jump skips
            // the digit count and the 'd' or 'x'.
            i = q + 1;
            continue;
        }
        pattern_[out++] = name[i++];
    }
    // Filling the rest with NUL ends the pattern for Compare and clears any longer earlier
    // pattern.
    for (int i = out; i < static_cast<int>(sizeof pattern_); ++i) pattern_[i] = '\0';
}

BankPattern::Match BankPattern::Compare(const char* name) const {
    Match match;
    int module = 0;
    for (int i = 0; i < 4 && pattern_[i] != '\0'; ++i) {
        const char c = name[i];
        if (c == '\0') return match;
        if (encoding_ != kNone && pattern_[i] == '%') {
            // Example "WF07" against "WF%%": 0 * 10 + 0 = 0, then 0 * 10 + 7 = 7.
            module = module * 10 + (c - '0');
        } else if (c != pattern_[i]) {
            return match;
        }
    }
    match.matches = true;
    match.module = encoding_ != kNone ? module : -1;
    return match;
}

} // namespace vf48
