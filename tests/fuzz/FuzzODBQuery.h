#pragma once
/// The body of the ODB query fuzz targets. An input is two ODB paths, one line each, then an ODB
/// text: one query evaluates the first path twice (storage kept) and then the second (type and
/// form may change) on the parsed text.

#include "ODBDocument.h"
#include "ODBQuery.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace odbfuzz {

inline void RunQuery(const std::uint8_t* data, std::size_t size, odb::ODBDocument::Format format) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::size_t pos = 0;
    auto nextLine = [&]() {
        const std::size_t end = std::min(input.find('\n', pos), input.size());
        std::string line = input.substr(pos, end - pos);
        pos = end < input.size() ? end + 1 : end;
        return line;
    };
    const std::string first = nextLine();
    const std::string second = nextLine();
    const std::string text = input.substr(pos);

    const odb::ODBDocument document(text.c_str(), format);
    ODBQuery query;
    query.setODBPath(first);
    query.evaluate(document);
    query.evaluate(document);
    query.setODBPath(second);
    query.evaluate(document);
}

} // namespace odbfuzz
