// Parameter text conversion: the first byte picks the input's type code, the rest is the text. A
// value that converts is read back through the pointer a handler receives.
#include "FuzzSupport.h"
#include "ParamValue.h"
#include "pf_type.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

template <class T> void Touch(void* p) {
    volatile std::size_t n = static_cast<const T*>(p)->size();
    (void)n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // Codes 0 to 27 and the flow event.
    const int code = data[0] % 29 == 28 ? pf::kFlowEvent : data[0] % 29;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    pf::ParamValue value;
    std::string error;
    if (!pf::ParamValue::Parse(code, text, value, error)) return 0;
    void* p = value.pointer();
    switch (code) {
    case pf::kCString: {
        volatile std::size_t n = std::string_view(static_cast<const char*>(p)).size();
        (void)n;
        break;
    }
    case pf::kString:
        Touch<std::string>(p);
        break;
    case pf::kVectorShort:
        Touch<std::vector<short>>(p);
        break;
    case pf::kVectorInt:
        Touch<std::vector<int>>(p);
        break;
    case pf::kVectorUInt64:
        Touch<std::vector<std::uint64_t>>(p);
        break;
    case pf::kVectorBool:
        Touch<std::vector<bool>>(p);
        break;
    case pf::kVectorFloat:
        Touch<std::vector<float>>(p);
        break;
    case pf::kVectorDouble:
        Touch<std::vector<double>>(p);
        break;
    case pf::kVectorString:
        Touch<std::vector<std::string>>(p);
        break;
    default:
        break;
    }
    return 0;
}
