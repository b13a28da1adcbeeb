#pragma once
/// Reading a JSON file that a test expects to find (run.json, histograms.json).

#include <pulseflow/testing/TestSupport.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace pftest {

/// The document in `file`; an empty object, and a test failure, when there is none.
inline nlohmann::json ReadJsonDocument(const std::filesystem::path& file) {
    nlohmann::json doc = nlohmann::json::parse(ReadFile(file), nullptr, false);
    if (doc.is_discarded()) {
        ADD_FAILURE() << file.string() << ": no JSON document";
        return nlohmann::json::object();
    }
    return doc;
}

} // namespace pftest
