#include <pulseflow/histo/HistogramDocument.h>

#include <fstream>
#include <sstream>

namespace pfhisto {
namespace {

using nlohmann::json;

/// The SAX events of nlohmann::json::sax_parse() made into a document; the count lists of the
/// histograms go into their vectors.
class DocumentBuilder {
public:
    explicit DocumentBuilder(HistogramDocument& doc) : doc_(doc) {}

    bool null() { return Value(nullptr); }
    bool boolean(bool b) { return Value(b); }
    bool number_integer(json::number_integer_t n) { return Value(n); }
    bool number_unsigned(json::number_unsigned_t n) {
        if (list_ && listDepth_ == 1) {
            list_->values.push_back(n);
            return true;
        }
        return Value(n);
    }
    bool number_float(json::number_float_t x, const json::string_t&) { return Value(x); }
    bool string(json::string_t& s) { return Value(std::move(s)); }
    bool binary(json::binary_t& b) { return Value(std::move(b)); }

    bool start_object(std::size_t) { return Open(json::value_t::object); }
    bool end_object() { return Close(); }
    bool start_array(std::size_t) {
        if (!list_ && stack_.size() == 3 && stack_[1] == histograms_ && stack_[2]->is_object() &&
            IsCountKey(key_)) {
            Value(json::array()); // the list stands empty in the document
            const size_t index = histograms_->size() - 1;
            list_ = &doc_.lists[{index, key_}];
            list_->values.reserve(1024);
            listDepth_ = 1;
            return true;
        }
        if (!list_ && stack_.size() == 1 && stack_[0]->is_object() && key_ == "histograms") {
            doc_.lists.clear(); // a second "histograms" replaces the first
            Open(json::value_t::array);
            histograms_ = stack_.back();
            return true;
        }
        return Open(json::value_t::array);
    }
    bool end_array() { return Close(); }

    bool key(json::string_t& k) {
        if (list_) return true;
        // A key given twice keeps its last value, in the document and here alike.
        if (stack_.size() == 3 && stack_[1] == histograms_ && IsCountKey(k))
            doc_.lists.erase({histograms_->size() - 1, k});
        key_ = k;
        member_ = &(*stack_.back())[k];
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) { throw e; }

private:
    static bool IsCountKey(const std::string& k) { return k == "counts" || k == "cells"; }

    /// A value inside a count list other than a non-negative integer spoils the list.
    bool InList() {
        if (!list_) return false;
        if (listDepth_ == 1) list_->valid = false;
        return true;
    }

    template <class V> bool Value(V&& v) {
        if (InList()) return true;
        Place(json(std::forward<V>(v)));
        return true;
    }

    json* Place(json&& v) {
        if (stack_.empty()) {
            doc_.root = std::move(v);
            return &doc_.root;
        }
        json& top = *stack_.back();
        if (top.is_array()) {
            auto& array = top.get_ref<json::array_t&>();
            array.push_back(std::move(v));
            return &array.back();
        }
        *member_ = std::move(v);
        return member_;
    }

    bool Open(json::value_t type) {
        if (InList()) {
            ++listDepth_;
            return true;
        }
        stack_.push_back(Place(json(type)));
        return true;
    }

    bool Close() {
        if (list_) {
            if (--listDepth_ == 0) list_ = nullptr;
            return true;
        }
        stack_.pop_back();
        return true;
    }

    HistogramDocument& doc_;
    std::vector<json*> stack_; ///< the open objects and arrays, outermost first
    json* member_ = nullptr;   ///< where the value of the last key goes
    std::string key_;          ///< the last key
    json* histograms_ = nullptr;
    CountList* list_ = nullptr; ///< the count list being read
    int listDepth_ = 0;         ///< lists and objects open inside it, itself included
};

} // namespace

HistogramDocument ParseHistogramDocument(std::string_view text) {
    HistogramDocument doc;
    DocumentBuilder builder(doc);
    json::sax_parse(text, &builder);
    return doc;
}

bool ReadText(const std::filesystem::path& file, std::string& text) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::error_code ec;
    if (const auto size = std::filesystem::file_size(file, ec); !ec) {
        text.resize(size);
        in.read(text.data(), static_cast<std::streamsize>(size));
        text.resize(static_cast<size_t>(in.gcount()));
    } else {
        std::ostringstream all;
        all << in.rdbuf();
        text = std::move(all).str();
    }
    return true;
}

} // namespace pfhisto
