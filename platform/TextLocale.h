#pragma once
// Text rules that must not follow the user's locale.
#include <string>

// UTF-8 text with every letter in lower case (the system's case tables);
// bytes that are no UTF-8 keep the ASCII rule.
std::string LowerCaseUtf8Text(const std::string& text);

