#pragma once
/// Finding keys in an ODB tree as MIDAS itself finds them: names compared without regard to case,
/// links followed. And, for a path that finds nothing, the existing paths nearest to it.

#include <pulseflow/odb/ODBTree.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace odb {

/// What an ODB path names.
struct ODBMatch {
    /// The directory or key found; null when the path names nothing (then `error` says why).
    const ODBEntry* entry = nullptr;
    /// The path of `entry` spelled as the ODB spells it, after the links on the way: "/Runinfo/Run
    /// number" for "/runinfo/run NUMBER". "/" for the root.
    std::string path;
    /// The element asked for ("[k]" after the last name); -1 for none, and for "[*]".
    long element = -1;
    /// The path ended in "[*]": the whole array.
    bool wholeArray = false;
    /// The deepest directory reached (the root at worst), and its path: where the look-up stopped.
    const ODBEntry* deepest = nullptr;
    std::string deepestPath = "/";
    std::string error;
    /// The names were found; the element part is what is wrong (not a number, beyond the values,
    /// after a directory).
    bool badElement = false;
};

/// Finds `path` below `root`: "/Dir/Sub/Key", "/Dir/Array[2]" (element 2) or "/Dir/Array[*]";
/// enclosing double quotes are dropped, empty components (leading, trailing or doubled "/") are
/// skipped, so "" and "/" name the root. Each name matches the entry of the same name without
/// regard to ASCII case (one of exactly the same spelling first); a LINK met on the way, or as the
/// last entry, is replaced by the entry it points to. An element index must be a decimal number
/// below the key's number of values (a single key has one).
ODBMatch Find(const ODBEntry& root, const std::string& path);

/// "/Runinfo/Run number" below `root` (found as Find() finds it) when it holds a number from 0 to
/// 2^32-1, written in decimal with nothing else but surrounding blanks.
std::optional<std::uint32_t> RunNumber(const ODBEntry& root);

/// RunNumber() of the ODB text of `size` bytes that a begin- or end-of-run event holds, XML or JSON
/// (a NUL inside ends it). Nothing for a text that is neither or is malformed. Writes no message.
std::optional<std::uint32_t> RunNumberOfText(const char* text, std::size_t size);

/// The existing paths nearest to `path`, best first, at most `count`: the path as Find() resolves
/// it when it does; else paths whose names, component by component, are spelled like the given
/// ones up to a few letters (a third of a name's length, at least one) or contain them. Each is
/// written so that the case-sensitive look-up of the ODB nodes finds it: with the ODB's spelling,
/// without links, with the given element ("[k]", "[*]") after an array key ("[*]" when none was
/// given) and none after a single key. Empty when nothing in the tree is near.
std::vector<std::string> NearestPaths(const ODBEntry& root, const std::string& path, std::size_t count = 3);

/// The existing path nearest to `path` in a parsed ODB text (the first of NearestPaths()): for the
/// message "did you mean /Runinfo/Run number?" of a path that resolves nothing. Nothing when the
/// text holds nothing near, or is not an ODB.
std::optional<std::string> NearestPath(const ODBDocument& document, const std::string& path);

/// "; did you mean PATH?" with the nearest path (NearestPath()), or empty when there is none.
std::string DidYouMean(const ODBDocument& document, const std::string& path);

} // namespace odb
