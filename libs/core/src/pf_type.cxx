/*
 * Translates the integer type codes of the registry walked by VisitType and ForEachType into
 * printer strings, names and C++ types, and back from names to codes, and decides which wire types
 * and which C++ types may be connected. Every lookup by code goes through VisitType, whose boolean
 * result IsKnownType passes on. Lookup by name first scans every entry's name, then falls back to
 * reading the text as a decimal code. CppTypeName demangles a std::type_info and shortens the
 * standard library's spellings into what a user would write.
 */
#include <pulseflow/core/pf_type.h>

#include <pulseflow/core/ValueTypes.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <vector>

namespace pf {

const char* PrinterTypeName(int code) {
    const char* printer = "";
    // The empty string is the result unless VisitType hands an entry to the callback.
    VisitType(code, [&](const auto& e) { printer = e.printer; });
    return printer;
}

std::string TypeName(int code) {
    // When no entry is visited, code 7 yields "unknown(7)".
    std::string name = "unknown(" + std::to_string(code) + ")";
    VisitType(code, [&](const auto& e) { name = e.name; });
    return name;
}

int TypeFromName(const std::string& name) {
    int found = -1;
    ForEachType([&](const auto& e) {
        // The found < 0 test keeps the first entry whose name matches.
        if (found < 0 && name == e.name) found = e.code;
    });
    if (found >= 0) return found;
    int code = -1;
    auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), code);
    // "12" is accepted only if the whole text parses and 12 is a known code; "12x" stops parsing
    // at 'x', so end differs and the result is -1.
    if (ec == std::errc() && end == name.data() + name.size() && IsKnownType(code)) return code;
    return -1;
}

bool IsKnownType(int code) {
    return VisitType(code, [](const auto&) {});
}

bool WireCompatible(int output, int input) {
    if (output == input) return true;
    // A host input of type 0 takes any type and learns it from its sender.
    if (input == kNone) return true;
    // A pointer input takes any object pointer: MIDAS events, Pulsegrams and flow events alike.
    return input == kPointer && output == kFlowEvent;
}

CppType CodeCppType(int code) {
    CppType type = nullptr;
    VisitType(code, [&](const auto& e) {
        // Only entries that carry a C++ type set the result; others leave nullptr, which
        // CppTypeName prints as "undeclared".
        if constexpr (kTyped<std::decay_t<decltype(e)>>)
            type = cpp_type<typename std::decay_t<decltype(e)>::type>();
    });
    return type;
}

std::string CppTypeName(CppType type) {
    if (!type) return "undeclared";
    // void* is the wildcard type: CppCompatible accepts any output for such an input.
    if (*type == typeid(void*)) return "any";
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status),
                                                std::free);
    std::string text = status == 0 && name ? name.get() : type->name();
    // A pointer type such as "Foo*" is shown as "Foo".
    if (!text.empty() && text.back() == '*') text.pop_back();
    // The standard library's own spelling of std::string is long; say what a user wrote.
    for (const std::string& spelled :
         {std::string("std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >"),
          std::string("std::basic_string<char, std::char_traits<char>, std::allocator<char> >")}) {
        for (std::size_t at; (at = text.find(spelled)) != std::string::npos;)
            text.replace(at, spelled.size(), "std::string");
    }
    // Trace: "std::vector<int, std::allocator<int> >" erases ", std::allocator<int>", leaving
    // "std::vector<int >"; the loop below then gives "std::vector<int>".
    for (std::size_t at; (at = text.find(", std::allocator<")) != std::string::npos;) {
        // Drop the default allocator argument of a vector: ", std::allocator<T> >" closes it.
        int depth = 0;
        std::size_t end = at + 2;
        for (; end < text.size(); ++end) {
            if (text[end] == '<') ++depth;
            if (text[end] == '>' && --depth == 0) break;
        }
        text.erase(at, end + 1 - at);
    }
    for (std::size_t at; (at = text.find(" >")) != std::string::npos;) text.erase(at, 1);
    return text;
}

bool CppCompatible(CppType output, CppType input) {
    if (input && *input == typeid(void*)) return true;
    // Apart from a void* input, a null type on either side is never compatible.
    return output && input && *output == *input;
}

} // namespace pf
