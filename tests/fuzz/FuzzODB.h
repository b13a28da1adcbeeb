#pragma once
/// Inputs of the ODB fuzz targets: a few lines (ODB paths or mapping texts), then an ODB text.

#include <pulseflow/odb/ODBDocument.h>
#include <pulseflow/odb/ODBQuery.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace odbfuzz {

struct Input {
    std::vector<std::string> lines;
    /// The rest of the bytes, NUL-terminated (cut at an inner NUL by the readers).
    std::string text;
};

/// The first `count` lines of the bytes (missing ones empty) and the rest.
inline Input Split(const std::uint8_t* data, std::size_t size, std::size_t count) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Input input;
    std::size_t pos = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t end = std::min(bytes.find('\n', pos), bytes.size());
        input.lines.push_back(bytes.substr(pos, end - pos));
        pos = std::min(end + 1, bytes.size());
    }
    input.text = bytes.substr(pos);
    return input;
}

/// One query on the text: the first path twice (storage kept), then the second (type and form
/// may change).
inline int RunQuery(const std::uint8_t* data, std::size_t size, odb::ODBDocument::Format format) {
    const Input input = Split(data, size, 2);
    const odb::ODBDocument document(input.text.c_str(), format);
    ODBQuery query;
    query.setODBPath(input.lines[0]);
    query.evaluate(document);
    query.evaluate(document);
    query.setODBPath(input.lines[1]);
    query.evaluate(document);
    return 0;
}

} // namespace odbfuzz
