#include <pulseflow/odb/ODBLookup.h>

#include <pulseflow/odb/ODBDocument.h>
#include <pulseflow/odb/ODBTree.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

namespace odb {

namespace {

/// Links followed in one look-up before it counts as a loop.
constexpr int kMaxLinks = 16;
/// Names longer than this are never near another (it bounds the cost of the comparison).
constexpr std::size_t kMaxCompared = 256;
/// Partial paths kept per component when searching for near paths.
constexpr std::size_t kBeam = 16;

/// A path split into its names, and its element part.
struct Components {
    std::vector<std::string> names;
    bool hasElement = false;
    bool wholeArray = false;
    long element = -1;
    /// The element part as written, without its brackets.
    std::string elementText;
    std::string error;
};

bool IsDigits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

Components Split(std::string path) {
    if (!path.empty() && path.front() == '"') path.erase(0, 1);
    if (!path.empty() && path.back() == '"') path.pop_back();
    Components c;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        const std::size_t end = std::min(path.find('/', pos), path.size());
        if (end > pos) c.names.push_back(path.substr(pos, end - pos));
        pos = end + 1;
    }
    if (c.names.empty()) return c;
    std::string& last = c.names.back();
    const std::size_t open = last.rfind('[');
    if (last.back() != ']' || open == std::string::npos || open == 0) return c;
    c.hasElement = true;
    c.elementText = last.substr(open + 1, last.size() - open - 2);
    last.erase(open);
    if (c.elementText == "*")
        c.wholeArray = true;
    else if (IsDigits(c.elementText) && c.elementText.size() <= 9)
        c.element = std::stol(c.elementText);
    else
        c.error = "bad element index [" + c.elementText + "]";
    return c;
}

char Lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

/// The entry of `dir` named `name`: the one spelled the same, else the first equal without regard
/// to case.
const ODBEntry* Child(const ODBEntry& dir, const std::string& name) {
    for (const ODBEntry& e : dir.entries)
        if (e.name == name) return &e;
    for (const ODBEntry& e : dir.entries)
        if (SameIgnoringCase(e.name, name)) return &e;
    return nullptr;
}

std::string Shown(const std::string& path) {
    return path.empty() ? "/" : path;
}

/// Finds the names of `c` below `root`. `links` counts the links followed in this look-up, the
/// paths of their targets included, which bounds its work however the links point.
ODBMatch Resolve(const ODBEntry& root, const Components& c, int& links) {
    ODBMatch m;
    m.deepest = &root;
    const ODBEntry* at = &root;
    std::string atPath;
    for (const std::string& name : c.names) {
        if (!at->dir) {
            m.error = atPath + " is a key, not a directory";
            return m;
        }
        const ODBEntry* next = Child(*at, name);
        if (!next) {
            m.error = "no key \"" + name + "\" in " + Shown(atPath);
            return m;
        }
        std::string nextPath = atPath + "/" + next->name;
        if (next->IsLink()) {
            const std::string target = next->values.empty() ? std::string() : next->values.front();
            if (target.empty()) {
                m.error = "the link " + nextPath + " points nowhere";
                return m;
            }
            if (++links > kMaxLinks) {
                m.error = "more than " + std::to_string(kMaxLinks) + " links at " + nextPath;
                return m;
            }
            Components to = Split(target);
            to.hasElement = false;
            to.error.clear();
            const ODBMatch t = Resolve(root, to, links);
            if (!t.entry) {
                m.error = "the link " + nextPath + " -> " + target + ": " + t.error;
                return m;
            }
            next = t.entry;
            nextPath = t.path;
        }
        at = next;
        atPath = nextPath;
        if (at->dir) {
            m.deepest = at;
            m.deepestPath = Shown(atPath);
        }
    }
    const std::string path = Shown(atPath);
    m.badElement = true;
    if (!c.error.empty()) {
        m.error = c.error;
        return m;
    }
    if (c.hasElement && at->dir) {
        m.error = path + " is a directory, which has no elements";
        return m;
    }
    if (c.hasElement && !c.wholeArray && static_cast<std::size_t>(c.element) >= at->values.size()) {
        m.error = path + " has " + std::to_string(at->values.size()) +
                  (at->values.size() == 1 ? " value" : " values") + ": no element " +
                  std::to_string(c.element);
        return m;
    }
    m.badElement = false;
    m.entry = at;
    m.path = path;
    m.element = c.wholeArray ? -1 : c.element;
    m.wholeArray = c.wholeArray;
    return m;
}

/// How far `name` is from `given`: the number of letters inserted, deleted, changed or swapped
/// (optimal string alignment, without regard to case); 1 at most when `name` contains a given
/// text of three letters or more.
std::size_t Distance(const std::string& given, const std::string& name) {
    if (given.size() > kMaxCompared || name.size() > kMaxCompared) return SIZE_MAX;
    std::string a(given.size(), ' '), b(name.size(), ' ');
    std::transform(given.begin(), given.end(), a.begin(), Lower);
    std::transform(name.begin(), name.end(), b.begin(), Lower);
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min(
                {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    std::size_t distance = d[a.size()][b.size()];
    if (a.size() >= 3 && b.find(a) != std::string::npos) distance = std::min<std::size_t>(distance, 1);
    return distance;
}

std::size_t Allowed(const std::string& given) {
    return std::max<std::size_t>(1, given.size() / 3);
}

struct Near {
    std::size_t cost;
    std::string path;
    const ODBEntry* entry;
};

/// The paths whose names are near the given ones, component by component, cheapest first: a beam
/// search that keeps the kBeam cheapest partial paths after each component, so the work grows with
/// the number of components, not with the ways of combining them.
std::vector<Near> Search(const ODBEntry& root, const std::vector<std::string>& names) {
    std::vector<Near> beam{{0, "", &root}};
    for (std::size_t i = 0; i < names.size() && !beam.empty(); ++i) {
        const bool last = i + 1 == names.size();
        const std::size_t allowed = Allowed(names[i]);
        std::vector<Near> next;
        for (const Near& n : beam)
            for (const ODBEntry& e : n.entry->entries) {
                if (e.IsLink() || (!last && !e.dir)) continue;
                const std::size_t d = Distance(names[i], e.name);
                if (d <= allowed) next.push_back({n.cost + d, n.path + "/" + e.name, &e});
            }
        std::stable_sort(next.begin(), next.end(),
                         [](const Near& a, const Near& b) { return a.cost < b.cost; });
        if (next.size() > kBeam) next.resize(kBeam);
        beam = std::move(next);
    }
    return beam;
}

/// `path` with the element part that the ODB nodes need for `entry`.
std::string Spelled(const std::string& path, const ODBEntry& entry, const Components& c) {
    if (!entry.array) return path;
    return path + (c.hasElement && c.error.empty() ? "[" + c.elementText + "]" : "[*]");
}

} // namespace

ODBMatch Find(const ODBEntry& root, const std::string& path) {
    int links = 0;
    return Resolve(root, Split(path), links);
}

std::optional<std::uint32_t> RunNumber(const ODBEntry& root) {
    const ODBMatch m = Find(root, "/Runinfo/Run number");
    if (!m.entry || m.entry->dir || m.entry->values.size() != 1) return std::nullopt;
    const std::string& text = m.entry->values.front();
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    if (first == std::string::npos) return std::nullopt;
    std::uint32_t number = 0;
    const char* end = text.data() + last + 1;
    const auto [at, ec] = std::from_chars(text.data() + first, end, number);
    if (ec != std::errc() || at != end) return std::nullopt;
    return number;
}

std::optional<std::uint32_t> RunNumberOfText(const char* text, std::size_t size) {
    if (!text) return std::nullopt;
    // The event's text need not end with a NUL; the parsers want one.
    const std::string odb(text, strnlen(text, size));
    const std::size_t first = odb.find_first_not_of(" \t\r\n");
    if (first == std::string::npos || (odb[first] != '<' && odb[first] != '{')) return std::nullopt;
    const ODBDocument document(odb.c_str());
    return RunNumber(ODBTree(document).Root());
}

std::vector<std::string> NearestPaths(const ODBEntry& root, const std::string& path, std::size_t count) {
    if (count == 0) return {};
    const Components c = Split(path);
    Components names = c;
    names.hasElement = false;
    names.error.clear();
    int links = 0;
    const ODBMatch m = Resolve(root, names, links);
    if (m.entry) return {Spelled(m.path, *m.entry, c)};
    if (c.names.empty()) return {};

    const std::vector<Near> found = Search(root, c.names);
    std::vector<std::string> paths;
    for (const Near& n : found) {
        if (paths.size() == count) break;
        paths.push_back(Spelled(n.path, *n.entry, c));
    }
    return paths;
}

std::optional<std::string> NearestPath(const ODBDocument& document, const std::string& path) {
    const ODBTree tree(document);
    std::vector<std::string> paths = NearestPaths(tree.Root(), path, 1);
    if (paths.empty()) return std::nullopt;
    return std::move(paths.front());
}

std::string DidYouMean(const ODBDocument& document, const std::string& path) {
    const std::optional<std::string> nearest = NearestPath(document, path);
    return nearest ? "; did you mean " + *nearest + "?" : std::string();
}

} // namespace odb
