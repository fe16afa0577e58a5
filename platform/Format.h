#pragma once
// printf-style formatting into a std::string; the system's texts are
// printf formats, and this one helper serves every caller.
#include <cstdarg>
#include <string>

std::string Format(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
std::string FormatV(const char* format, va_list args);
