#pragma once
// Dialog templates of the connect, download and finish pages. The running
// build's descriptor decides the connect text and whether Retry exists, so
// call these after the program has chosen its variant.
#include "ui/DialogTemplate.h"
#include "wizard/Resource.h"

enum : int {
    IDD_CONNECT_PAGE = 132,
    IDD_FINISH_PAGE = 142,
    IDD_TARGET_PAGE = 144,
};

// Controls of templates 132, 142 and 144.
enum : int {
    IDC_TARGET_PROGRESS = 1005,
    IDC_PAGE_TEXT = 1006,
    IDC_RECORD_COUNTER = 1009,
    IDC_REPORT_TEXT = 1023,
    IDC_TIME_REMAINING = 1024,
    IDC_RETRY = 1028,
    IDC_CHANNEL_LINE = 1041,  // slave page: which channel of how many, and those finished
    IDC_LOG_PATH = 1044,      // finish page: where the log is
    IDC_OPEN_LOG = 1045,      // finish page: opens it
};

CDialogTemplate ConnectPageTemplate();  // 132
CDialogTemplate TargetPageTemplate();   // 144, both download pages
CDialogTemplate FinishPageTemplate();   // 142
