#include "formulaParser.h"

formulaParser::formulaParser(std::string expression) : expression_(std::move(expression)) {}

bool formulaParser::eval() {
    // This host has no formula language yet: an empty formula is trivially fine, any other fails
    // with a text that names it, so a configured formula is never silently ignored.
    if (expression_.empty()) return true;
    text = "formula not supported: " + expression_;
    return false;
}
