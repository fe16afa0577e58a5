#pragma once
// What the operator is told when the serial line itself is the trouble: the
// adapter went away (pulled out, a hang-up) or the port could not be opened.
#include <string>

// Why the last open of the port failed ("No 8250 present: No such file or
// directory"); empty when it did not.
std::string PortOpenFailure();

// "\n" and the cause, then that the adapter can be plugged back in and how to
// go on (`then`, such as "press Retry"); empty while the line is there.
std::string LineAdvice(const std::string& then);
