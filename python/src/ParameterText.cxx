/*
 * Turns a Python value into parameter text recursively: text is kept as it is, booleans become
 * "true" or "false", sequences are joined by blanks, and anything else goes through str().
 */
#include "ParameterText.h"

namespace pfpy {

namespace py = pybind11;

std::string ParameterText(const py::handle& value) {
    if (py::isinstance<py::str>(value)) return value.cast<std::string>();
    // Tested before the str() fallback, which would give "True" and "False".
    if (py::isinstance<py::bool_>(value)) return value.cast<bool>() ? "true" : "false";
    if (py::isinstance<py::list>(value) || py::isinstance<py::tuple>(value)) {
        std::string text;
        // Nested sequences flatten, so [1, (True, "a")] gives "1 true a".
        for (const py::handle& item : value) text += (text.empty() ? "" : " ") + ParameterText(item);
        return text;
    }
    return py::str(value).cast<std::string>();
}

} // namespace pfpy
