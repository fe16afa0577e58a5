#include "wizard/StreamProgress.h"

#include "link/InstrumentLink.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "ui/Control.h"
#include "ui/PropertySheetEx.h"

std::string FormatTimeRemaining(double fraction, double seconds)
{
    if (fraction == 1.0)
        return "Finished !!!";
    int secs = static_cast<int>(seconds) % 60;
    if (seconds < 60) {
        if (secs < 1)
            return "Estimated Time Remaining:  Less than a second";
        return Format("Estimated Time Remaining:  %d second%s", secs, secs == 1 ? "" : "s");
    }
    int mins = static_cast<int>(seconds * (1.0 / 60));
    return Format("Estimated Time Remaining:  %d minute%s, %d second%s", mins, mins == 1 ? "" : "s", secs,
                  secs == 1 ? "" : "s");
}

bool IsSecondToLastPage(const CPropertyPageEx& page)
{
    const CPropertySheetEx* sheet = page.GetSheet();
    return sheet && sheet->GetPageCount() == sheet->GetActiveIndex() + 2;
}

int StreamTotal()
{
    // The counter counts lines that go out, so its total is the lines the
    // image holds: a master stream that went out whole ends at n/n, not one
    // short of the image header's count.
    int stored = g_InstrumentLink.GetLinesHeld();
    return stored > 0 ? stored : g_InstrumentLink.GetRecordCount();
}

void StartStreamProgress(CControl& bar, int count)
{
    // The 16-bit range would wrap for an image of 65536 records or more.
    if (count > 0xFFFF)
        bar.SetRange32(0, count);
    else
        bar.SetRange(0, count);
    bar.SetPos(0);
}

void ShowStreamProgress(CControl& bar, CControl& counter, CControl& timeText, const char* label,
                        uint32_t startTime)
{
    int sent = g_InstrumentLink.GetLinesSent();
    int count = StreamTotal();
    bar.SetPos(sent);
    counter.SetWindowText(label + Format("%4d/%d", sent, count));
    if (count <= 0)
        return;
    double elapsed = static_cast<double>(GetTickCount() - startTime) * 0.001;
    double fraction = static_cast<double>(sent) / static_cast<double>(count);
    if (fraction > 0.02) {
        double left = (elapsed / fraction) * (1 - fraction);
        timeText.SetWindowText(FormatTimeRemaining(fraction, left));
    }
}
