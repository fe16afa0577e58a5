#pragma once
// Ids of the wizard's dialog templates, their controls and its resources.

// Dialog templates of the first pages (the later pages keep theirs).
enum : int {
    IDD_WELCOME = 135,
    IDD_SERIAL = 136,
    IDD_DEMO = 139,
    IDD_TEST = 141,
    IDD_VERSIONS = 143,
    IDD_UNATTENDED = 145,
    IDD_PASSWORD = 158,
};

// Controls.
enum : int {
    IDC_COM1 = 1000,  // to IDC_COM1 + 5 for COM6
    IDC_DEMO_CHECK = 1004,
    IDC_TEST_PROGRESS = 1005,
    IDC_TEST_STATUS = 1006,
    IDC_MASTER_CHECK = 1007,
    IDC_SLAVE_CHECK = 1008,
    IDC_UNATTENDED_CHECK = 1010,
    IDC_MASTER_UPGRADE = 1011,
    IDC_SLAVE_UPGRADE = 1012,
    IDC_MASTER_CURRENT = 1015,
    IDC_SLAVE_CURRENT = 1016,
    IDC_VERSIONS_LAST_COMMAND = 1019,  // Master and Slave clicks: 1007 to 1019
    IDC_SOFTWARE_LINE = 1025,
    IDC_MASTER_LINE = 1026,
    IDC_SLAVE_LINE = 1027,
    IDC_VALIDATE = 1028,
    IDC_PASSWORD_EDIT = 1029,
    IDC_PASSWORD_TEXT = 1030,
    IDC_CLEAR_FLASH = 1035,
    IDC_CHECK_ALL = 1038,
    IDC_PORT_HINT = 1040,  // one-line hint under the port buttons
    IDC_WELCOME_PICTURE = 1043,  // the welcome picture; its text is written into it
    IDC_COM_OTHER = 1050,        // serial page: the radio button of a port above COM6
    IDC_COM_OTHER_NAME = 1051,   // serial page: that port's name, "COM7"
    IDC_PORT_OTHERS = 1052,      // serial page: the ports above COM6 the system lists
    IDC_VERSION_NOTE = 1044,     // versions page: what the instrument already runs, a model not served
    IDC_CH01 = 2001,       // to IDC_CH01 + 30 for CH 31
};

// String table ids (StringTable.cpp; a variant overrides or drops some,
// Variant.cpp). The numbers are the table's own and stay as they are.
enum : int {
    IDS_WIZARD_TITLE = 1,
    IDS_SERIAL_TITLE = 2,
    IDS_DEMO_TITLE = 3,
    IDS_TEST_TITLE = 4,
    IDS_NO_ANSWER = 5,
    IDS_SERIAL_OK = 6,
    IDS_VERSIONS_CORRUPT = 8,
    IDS_FINISH_TITLE = 9,
    IDS_VERSIONS_TITLE = 10,
    IDS_DOWNLOAD_COMPLETE_NEXT = 12,
    IDS_VALIDATING_SLAVE_FMON = 15,
    IDS_DOWNLOADING_RECORDS_LINE = 16,
    IDS_CONNECT_TITLE = 17,
    IDS_MASTER_TARGET_TITLE = 21,
    IDS_JUMPING_SLAVE_FMON = 22,
    IDS_UNATTENDED_TITLE = 27,
    IDS_QUIT_DURING_DOWNLOAD = 28,
    IDS_LINK_LOST = 29,
    IDS_DOWNLOAD_COMPLETE = 31,
    IDS_DOWNLOADING_RECORDS = 39,
    IDS_PASSWORD_WRONG = 49,
    IDS_PASSWORD_PROMPT = 50,
    IDS_VALIDATION_OFF = 51,
    IDS_SOFTWARE_VERSION = 52,
    IDS_CONFIRM_CANCEL = 53,
    IDS_SELECTION_CHANGED = 55,
    IDS_SELECTION_VALID = 56,
    IDS_ALLOW_UNVALIDATED = 57,
    IDS_MASTER_FIRMWARE_VERSION = 58,
    IDS_ONE_INSTANCE = 59,
    IDS_SLAVE_FIRMWARE_VERSION = 60,
    IDS_CONFIRM_VERSIONS = 61,
    IDS_CONNECTING = 63,
    IDS_JUMPING_MASTER_FMON = 64,
    IDS_MASTER_FMON_REACHED = 65,
    IDS_DOWNLOAD_COMPLETE_LAST = 66,
};

constexpr int kPortCount = 6;
constexpr int kChannelCount = 31;

// Embedded pictures (type "BITMAP", PNG bytes) and the program icon (type "ICON").
inline constexpr const char* kHeaderBitmap = "133";
inline constexpr const char* kWatermarkBitmap = "134";
inline constexpr const char* kWelcomeBitmap = "159";
inline constexpr const char* kProgramIcon = "128";

// Help context ids of the pages; the help window knows 98 to 110.
enum : int {
    kHelpDefault = 98,
    kHelpLast = 110,
    kHelpWelcome = 100,
    kHelpDemo = 101,
    kHelpSerial = 102,
    kHelpTest = 103,
    kHelpConnect = 104,
    kHelpVersions = 105,
    kHelpUnattended = 107,
    kHelpTarget = 109,
    kHelpFinish = 110,
};
