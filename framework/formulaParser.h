#pragma once
/// The host's formula evaluator attached to flow-event properties.

#include <string>

/// A formula bound to a property. `text` leads the object: the printers write it in place of the
/// value when `eval()` fails.
class formulaParser {
public:
    std::string text;

    formulaParser() = default;
    explicit formulaParser(std::string expression);
    virtual ~formulaParser() = default;

    /// Evaluates the formula; false means it failed and `text` then says why.
    virtual bool eval();

    /// The expression as configured.
    const std::string& expression() const { return expression_; }

private:
    std::string expression_;
};
