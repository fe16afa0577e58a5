#pragma once
// What the two download pages show of a record stream.
#include <cstdint>
#include <string>

class CControl;
class CPropertyPageEx;

// The estimate below a download's progress bar; `fraction` is the part of
// the records sent (0 to 1), `seconds` the estimated seconds left.
std::string FormatTimeRemaining(double fraction, double seconds);

// True when this page is the one before the last (the finish page follows).
bool IsSecondToLastPage(const CPropertyPageEx& page);

// The total a stream's counter and bar show: the record lines the loaded
// image holds.
int StreamTotal();
// Prepares the bar for a stream of `count` records, position 0.
void StartStreamProgress(CControl& bar, int count);
// One tick of a record stream: bar position, counter `label` "%4d/%d" and,
// past 2 % of the records, the estimate.
void ShowStreamProgress(CControl& bar, CControl& counter, CControl& timeText, const char* label,
                        uint32_t startTime);
