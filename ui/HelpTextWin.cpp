#include "ui/HelpText.h"

const char* HelpSystemClass() { return "windows"; }
