#include "simulator/SimQylWnd.h"

#include "foundation/IniFile2.h"
#include "foundation/MemFile2.h"
#include "platform/Format.h"
#include "platform/Hex.h"
#include "platform/Resources.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <new>

namespace {

const char* const IDENTITY_FORMAT = "KELDMORE, QOR40-15, 123123123, %s-%s";
const char* const SLAVE_VERSION_LINE = "PN:7049915-03 VER:1.00 ";
const char* const BACK_QUOTE = "`";
const size_t MAX_NOTED_COMMAND = 256;  // characters kept for the display

// Flash-monitor start sequence, reply states 12 to 31.
const char* const FMON_START_LINES[] = {
    ">OK",
    "Staying in Flash Monitor. FMON ver:1.01",
    "Starting Flash Monitor program",
    "",
    "",
    "----- QYL KOLV PROGRAM FLASH MONITOR, v3.10 03/05/99 P/N 580713-06 -----",
    "c = Calculate RAM Checksum       ($101000 - $13FFFD",
    "e = Erase RAM                    ($101000 - $13FFFF",
    "g = Go to KOLV RAM MONITOR       ($101000)",
    "h = Go to KOVL Application Code  ($020000)",
    "l = Download S-record",
    "o = Display system options",
    "r = Read memory address",
    "s = System status",
    "w = Write memory address",
    "y = Zero RAM 180000 - 1C0000",
    "z = Zero RAM 1C0000 - 200000",
    "<space> = display menu",
    "",
    ">OK",
};

// RAM-monitor start-up lines, reply states 12 to 16.
const char* const RMON_START_LINES[] = {
    "Waiting for TPU3 initialization",
    "TPU3 initialization complete",
    "Waiting for TPU5 initialization",
    "TPU5 initialization complete",
    ">OK",
};

// One command and the reply state it starts. The state number is run by the machine of the current
// master mode, and the same number can mean different things in the two: 34 starts download target
// 1 in mode 100 and target 2 in mode 120.
struct SCommandRow {
    const char* text;
    size_t length;
    bool contains;  // false: the text must start with it
    int replyState;
};

// The sizeof counts the closing NUL, hence the minus one. The text has to be a string literal; a
// pointer would give the size of the pointer.
#define ROW(text, contains, state) {text, sizeof(text) - 1, contains, state}

// Flash monitor and boot loader (master mode 100), first match wins.
const SCommandRow FMON_COMMANDS[] = {
    ROW("m\r\n", false, 1),
    ROW("*IDN?", false, 2),
    ROW("FakeIt", false, 3),
    ROW("\x01\x03\x01", false, 4),
    ROW("fla", false, 5),
    ROW(":UPGRADE", true, 6),
    ROW("slaveboots", true, 7),
    ROW("vers", true, 8),
    ROW("erase", true, 9),
    ROW("system:upgrade:jump", false, 11),
    ROW("e\r\n", false, 32),
    ROW("c\r\n", false, 33),
    ROW("l\r\n", false, 34),
    ROW("g\r\n", false, 71),
};

// RAM monitor (master mode 120) rows 4 to 13, tried after the pending read.
const SCommandRow RMON_COMMANDS_A[] = {
    ROW("erase:kolv:target", false, 32),
    ROW("erase:kolv:wfrm", false, 35),
    ROW("calccksm:kolv:target", false, 33),
    ROW("calccksm:kolv:wfrm", false, 36),
    ROW("calccksm:vusk:ram", false, 41),
    ROW("calccksm:vusk:target", false, 45),
    ROW("calccksm:zib:ram", false, 50),
    ROW("calccksm:zib:target", false, 54),
    ROW("calccksm:ulv:ram", false, 59),
    ROW("calccksm:ulv:target", false, 63),
};

// RAM monitor rows 16 to 42, tried after the option-write value row.
const SCommandRow RMON_COMMANDS_B[] = {
    ROW("download:kolv:target", false, 34),
    ROW("download:kolv:wfrm", false, 37),
    ROW("download:vusk:rmon", false, 42),
    ROW("download:vusk:target", false, 46),
    ROW("download:zib:rmon", false, 51),
    ROW("download:zib:target", false, 55),
    ROW("download:ulv:rmon", false, 60),
    ROW("download:ulv:target", false, 64),
    ROW("writecksm:kolv:target", false, 79),
    ROW("writecksm:kolv:wfrm", false, 38),
    ROW("writecksm:vusk:target", false, 47),
    ROW("writecksm:zib:target", false, 56),
    ROW("writecksm:ulv:target", false, 65),
    ROW("init:nvram", false, 80),
    ROW("update:cksm", false, 81),
    ROW("jump:to:vusk:fmon", false, 39),
    ROW("jump:to:vusk:rmon", false, 43),
    ROW("erase:vusk:ram", false, 40),
    ROW("erase:vusk:target", false, 44),
    ROW("jump:to:zib:fmon", false, 48),
    ROW("jump:to:zib:rmon", false, 52),
    ROW("erase:zib:ram", false, 49),
    ROW("erase:zib:target", false, 53),
    ROW("jump:to:ulv:fmon", false, 57),
    ROW("jump:to:ulv:rmon", false, 61),
    ROW("erase:ulv:ram", false, 58),
    ROW("erase:ulv:target", false, 62),
};

#undef ROW

// Matching is case-sensitive. A prefix row needs its first hit at position 0, so "fla" takes
// "flash" but not "a fla"; a text shorter than the row never matches.
bool Matches(const std::string& text, const SCommandRow& row)
{
    size_t at = text.find(row.text, 0, row.length);
    return row.contains ? at != std::string::npos : at == 0;
}

// The first matching row wins, so the order of the rows matters where one text fits several. The
// -1 for no match is turned by Parse into state 82, which answers ">ERROR".
template <size_t N>
int Lookup(const std::string& text, const SCommandRow (&rows)[N])
{
    for (const SCommandRow& row : rows)
        if (Matches(text, row))
            return row.replyState;
    return -1;
}

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// Value of the leading hex digits of a one- or two-character pair; 0 when it
// has none (such a record fails its checksum test anyway).
unsigned PairValue(const std::string& hex, size_t pos)
{
    unsigned v = 0;
    for (size_t i = pos; i < hex.size() && i < pos + 2; ++i) {
        int d = HexDigit(hex[i]);
        if (d < 0)
            break;
        v = (v << 4) | static_cast<unsigned>(d);
    }
    return v;
}

// 16-bit words between two board-table addresses, with the given slack.
size_t AreaWords(uint32_t start, uint32_t stop, uint32_t slack)
{
    // A reversed area has no words. The sum is done in 64 bits so that the slack cannot wrap for
    // an area of full 32-bit size. From 1000 to 100E hex this gives 7 words with slack 0 and 8
    // with slack 2.
    if (stop < start)
        return 0;
    return static_cast<size_t>((static_cast<uint64_t>(stop) - start + slack) / 2);
}

}  // namespace

// Adds the byte pairs and returns the ones' complement of the low byte, as S-records use it.
// "030000" sums to 03 and gives FC. The caller passes the count, address and data digits without
// the checksum itself.
uint8_t BChecksum(const std::string& hex)
{
    unsigned sum = 0;
    for (size_t pos = 0; pos < hex.size(); pos += 2)
        sum = (sum + PairValue(hex, pos)) & 0xFF;
    return static_cast<uint8_t>(~sum & 0xFF);
}

// Plain 16-bit sum of the byte pairs, not complemented: "FF02" gives 0101 hex.
uint16_t WChecksum(const std::string& hex)
{
    unsigned sum = 0;
    for (size_t pos = 0; pos < hex.size(); pos += 2)
        sum = (sum + PairValue(hex, pos)) & 0xFFFF;
    return static_cast<uint16_t>(sum);
}

// Takes the board addresses from the built-in resource. Without it the text is empty, every
// address reads as 0 and m_bHaveConfig stays false, but the object still answers commands.
CSimQylWnd::CSimQylWnd(ISimReplySink* sink) : m_pSink(sink)
{
    const CResource* res = FindResource("INI", "CFGFILE");
    std::string text;
    if (res)
        text.assign(reinterpret_cast<const char*>(res->data), res->size);
    Construct(text);
    m_bHaveConfig = res != nullptr;
}

CSimQylWnd::CSimQylWnd(ISimReplySink* sink, const std::string& configText) : m_pSink(sink)
{
    Construct(configText);
    m_bHaveConfig = true;
}

CSimQylWnd::~CSimQylWnd() = default;

void CSimQylWnd::Construct(const std::string& configText)
{
    m_pConfig = std::make_unique<CIniFile2>();
    m_nMasterMode = 100;
    m_nVuskMode = 200;
    m_nZibMode = 300;
    m_nUlvMode = 400;
    m_nReplyState = 0;
    m_bDownloadActive = 0;
    m_nDownloadTarget = 0;
    m_Options.push_front(0xFFFFFFA7u);
    m_Options.push_back(0xFFFFFF99u);

    CMemFile2 file;
    file.Attach(reinterpret_cast<const unsigned char*>(configText.data()), configText.size());
    m_pConfig->ReadFile(file);
    file.Detach();

    for (SBoard& b : m_aBoards)
        b = SBoard();
    auto read = [this](const char* section, const char* key) -> uint32_t {
        std::string value = m_pConfig->GetValue(section, key, "0");
        unsigned v = 0;
        if (std::sscanf(value.c_str(), "%X", &v) != 1)
            v = 0;
        return v;
    };
    static const char* const SECTIONS[BOARD_COUNT] = {"KOLV", "VUSK", "ZIB", "ULV"};
    for (int i = 0; i < BOARD_COUNT; ++i) {
        SBoard& b = m_aBoards[i];
        b.dwRamStart = read(SECTIONS[i], "RAMSTART");
        b.dwRamStop = read(SECTIONS[i], "RAMSTOP");
        b.dwTargetStart = read(SECTIONS[i], "EPROMSTART");
        b.dwTargetStop = read(SECTIONS[i], "EPROMSTOP");
        if (i == KOLV) {
            b.dwWfrmStart = read(SECTIONS[i], "WFRMSTART");
            b.dwWfrmStop = read(SECTIONS[i], "WFRMSTOP");
        }
    }
    m_WorkBuffer.clear();
    m_bHaveBuffer = false;
    for (std::string& v : m_astrChannelVersion)
        v = kSlaveVersionBefore;
}

void CSimQylWnd::SetUpgradeVersions(const std::string& master, const std::string& slave)
{
    m_strUpgradeMaster = master;
    m_strUpgradeSlave = slave;
}

void CSimQylWnd::SetStaleVersions(bool master, uint32_t channels)
{
    m_bStaleMaster = master;
    m_dwStaleChannels = channels;
}

std::string CSimQylWnd::ChannelVersion(int channel) const
{
    return channel >= 1 && channel <= 31 ? m_astrChannelVersion[channel - 1] : std::string();
}

bool CSimQylWnd::IsVersionText(const std::string& text)
{
    size_t digits = 0, points = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.')
            ++points;
        else
            return false;
    }
    return digits > 0 && points <= 1 && text.front() != '.' && text.back() != '.';
}

// The master's S-records after "fla" are no download of this personality
// (each is answered ">ERROR"), but the boot loader keeps them: a whole image
// of valid records ending in its termination record is what it boots.
void CSimQylWnd::FollowMasterImage(const std::string& text)
{
    size_t pos = 0;
    while (m_bMasterImageOpen && pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.empty())
            continue;
        if (line.size() < 4 || line[0] != 'S' || !std::isdigit(static_cast<unsigned char>(line[1]))) {
            m_bMasterImageOpen = false;  // another command: the image was cut short
            break;
        }
        uint32_t count = 0, checksum = 0, ignored = 0;
        bool valid = HexField(line, 2, 2, count) && line.size() == 2 * static_cast<size_t>(count) + 4 &&
                     HexField(line, 2 * count + 2, 2, checksum);
        for (size_t i = 4; valid && i < 2 * static_cast<size_t>(count) + 2; i += 2)
            valid = HexField(line, i, 2, ignored);
        valid = valid && BChecksum(line.substr(2, 2 * count)) == checksum;
        if (!valid) {
            m_bMasterImageBad = true;
            continue;
        }
        if (line[1] >= '1' && line[1] <= '3') {
            ++m_nMasterImageRecords;
        } else if (line[1] >= '7' && line[1] <= '9') {
            // The end record: the boot loader boots what it took.
            m_bMasterImageOpen = false;
            if (!m_bMasterImageBad && m_nMasterImageRecords > 0 && !m_bStaleMaster && !m_strUpgradeMaster.empty())
                m_strMasterVersion = m_strUpgradeMaster;
        }
    }
}

void CSimQylWnd::SlaveStreamEnded()
{
    const int channel = m_nEraseChannel;
    if (channel < 1 || channel > 31 || m_strUpgradeSlave.empty() || (m_dwStaleChannels >> (channel - 1) & 1u))
        return;
    m_astrChannelVersion[channel - 1] = m_strUpgradeSlave;
}

// Accepts S and a digit, a leading colon, or "@" with two characters and a colon, as in "@01:".
// The result only feeds the record counter; whether a text is handled as a record depends on
// m_bDownloadActive.
bool CSimQylWnd::IsRecordLine(const std::string& text)
{
    if (text.size() >= 2 && text[0] == 'S' && std::isdigit(static_cast<unsigned char>(text[1])))
        return true;
    if (!text.empty() && text[0] == ':')
        return true;
    return text.size() >= 4 && text[0] == '@' && text[3] == ':';
}

void CSimQylWnd::NoteCommand(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_snapMutex);
    m_snap.strLastCommand.assign(text, 0, std::min(text.size(), MAX_NOTED_COMMAND));
    ++m_snap.nCommands;
}

// Copies under the lock so that the caller gets one consistent set of values. The master mode in
// it is refreshed by OnTimer and PowerCycle, so it can trail a mode change by part of a step.
SSimSnapshot CSimQylWnd::GetSnapshot() const
{
    std::lock_guard<std::mutex> lock(m_snapMutex);
    SSimSnapshot s = m_snap;
    return s;
}

void CSimQylWnd::Write(const std::string& line)
{
    // The sink runs before the mutex is taken. A slow sink therefore does not hold up GetSnapshot,
    // and one that asks for a snapshot does not lock itself out.
    if (m_pSink)
        m_pSink->WriteReply(line);
    std::lock_guard<std::mutex> lock(m_snapMutex);
    m_snap.strLastReply = line;
    ++m_snap.nReplies;
}

void CSimQylWnd::Parse(std::string text)
{
    NoteCommand(text);
    if (IsRecordLine(text)) {
        std::lock_guard<std::mutex> lock(m_snapMutex);
        m_snap.nRecordLines = ++m_nRecordLines;
    }
    struct Publish {
        CSimQylWnd& w;
        ~Publish()
        {
            std::lock_guard<std::mutex> lock(w.m_snapMutex);
            w.m_snap.bDownloadActive = w.m_bDownloadActive != 0;
            w.m_snap.nDownloadTarget = w.m_nDownloadTarget;
        }
    } publish{*this};

    if (m_bDownloadActive) {
        if (text.size() < 6)
            return;
        unsigned char* data = m_bHaveBuffer ? m_WorkBuffer.data() : nullptr;
        size_t size = m_bHaveBuffer ? m_WorkBuffer.size() : 0;
        if (ValidateSRecord(text, data, size))
            return;
        m_bDownloadActive = 0;
        m_nDownloadTarget = 0;
        m_nReplyState = 82;
        return;
    }

    if (m_nMasterMode == 100) {
        FollowMasterImage(text);
        int state = Lookup(text, FMON_COMMANDS);
        m_nReplyState = state >= 0 ? state : 82;
        if (state == 5) {
            m_bMasterImageOpen = true;
            m_nMasterImageRecords = 0;
            m_bMasterImageBad = false;
        } else if (state == 9) {
            // "#%02xerase": the channel whose stream follows.
            uint32_t channel = 0;
            m_nEraseChannel = text.size() >= 3 && text[0] == '#' && HexField(text, 1, 2, channel)
                                  ? static_cast<int>(channel)
                                  : 0;
        }
        return;
    }

    if (m_nMasterMode == 120) {
        if (StartsWith(text, "m\r\n")) {
            m_nReplyState = 1;
            return;
        }
        if (StartsWith(text, "read:options")) {
            m_bReadOptionsPending = 1;
            m_nReplyState = 72;
            return;
        }
        if (m_bReadOptionsPending) {
            // Even a known command is taken as the value text here.
            m_bReadOptionsPending = 0;
            m_nReplyState = 73;
            return;
        }
        int state = Lookup(text, RMON_COMMANDS_A);
        if (state >= 0) {
            m_nReplyState = state;
            return;
        }
        if (StartsWith(text, "write:options")) {
            m_Options.clear();
            m_nReplyState = 74;
            return;
        }
        if (m_nReplyState == 74) {
            uint32_t value = 0;
            size_t digits = 0;
            while (digits < 8 && digits < text.size() && HexDigit(text[digits]) >= 0) {
                value = (value << 4) | static_cast<uint32_t>(HexDigit(text[digits]));
                ++digits;
            }
            if (digits > 0)
                m_Options.push_back(value);
            return;
        }
        state = Lookup(text, RMON_COMMANDS_B);
        m_nReplyState = state >= 0 ? state : 82;
        return;
    }

    m_nReplyState = 82;
}

// Start address of the area behind a target number given to StartDownload: 1 comes from the flash
// monitor, 2 to 9 from the RAM monitor. A record's address minus this base is its offset in the
// work buffer.
uint32_t CSimQylWnd::DownloadBase() const
{
    switch (m_nDownloadTarget) {
    case 1: return m_aBoards[KOLV].dwRamStart;
    case 2: return m_aBoards[KOLV].dwTargetStart;
    case 3: return m_aBoards[KOLV].dwWfrmStart;
    case 4: return m_aBoards[VUSK].dwRamStart;
    case 5: return m_aBoards[VUSK].dwTargetStart;
    case 6: return m_aBoards[ZIB].dwRamStart;
    case 7: return m_aBoards[ZIB].dwTargetStart;
    case 8: return m_aBoards[ULV].dwRamStart;
    case 9: return m_aBoards[ULV].dwTargetStart;
    default: return 0;
    }
}

int CSimQylWnd::ValidateSRecord(std::string& line, unsigned char* buffer, size_t size)
{
    if (!buffer)
        size = 0;
    auto taken = [this](bool stored) {
        std::lock_guard<std::mutex> lock(m_snapMutex);
        ++m_snap.nRecordsTaken;
        if (!stored)
            ++m_snap.nRecordsRefused;
    };

    if (line.find(":00000001FF") != std::string::npos) {
        m_nReplyState = 70;
        m_bDownloadActive = 0;
        m_nDownloadTarget = 0;
        taken(true);
        SlaveStreamEnded();
        return 1;
    }
    if (line.find(":0") != std::string::npos || line.find(":1") != std::string::npos) {
        m_nReplyState = 10;
        taken(true);
        return 1;
    }

    char type = 0;
    if (line.size() >= 2 && line[0] == 'S' && std::string("01235789").find(line[1]) != std::string::npos)
        type = line[1];

    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();

    uint32_t count = 0;
    if (!HexField(line, 2, 2, count))
        return 0;
    if (line.size() != 2 * static_cast<size_t>(count) + 4)
        return 0;
    uint32_t checksum = 0;
    if (!HexField(line, 2 * count + 2, 2, checksum))
        return 0;
    uint32_t ignored = 0;
    for (size_t pos = 4; pos < 2 * count + 2; pos += 2)
        if (!HexField(line, pos, 2, ignored))
            return 0;  // a record is hex digits throughout
    if (BChecksum(line.substr(2, 2 * count)) != checksum)
        return 0;

    switch (type) {
    case '0':
    case '1':
    case '2':
        m_nReplyState = 66;
        taken(true);
        return 1;
    case '3': {
        if (count < 5)
            return 0;  // no room for the four address bytes and the checksum
        uint32_t address = 0;
        HexField(line, 4, 8, address);
        const uint32_t base = DownloadBase();
        const size_t bytes = count - 5;
        const bool fits = bytes == 0 ||
                          (address >= base && static_cast<uint64_t>(address - base) + bytes <= size);
        if (!fits) {
            // Outside the erased image (or nothing erased): store nothing,
            // refuse the line, keep the download going.
            m_nReplyState = 82;
            taken(false);
            return 1;
        }
        size_t offset = address - base;
        for (size_t i = 0; i < bytes; ++i) {
            uint32_t b = 0;
            HexField(line, 12 + 2 * i, 2, b);
            buffer[offset + i] = static_cast<unsigned char>(b);
        }
        m_nReplyState = 66;
        taken(true);
        return 1;
    }
    case '5':
        m_nReplyState = 67;
        taken(true);
        return 1;
    case '7':
        m_nReplyState = 68;
        m_bDownloadActive = 0;
        m_nDownloadTarget = 0;
        taken(true);
        return 1;
    default:
        return 0;
    }
}

// Adds the image as 16-bit words, high byte first, modulo 10000 hex: the bytes 12 34 00 01 give
// 1235. Words beyond the buffer count as nothing, so without an image the sum is 0.
uint16_t CSimQylWnd::ImageChecksum(size_t words) const
{
    const size_t size = m_bHaveBuffer ? m_WorkBuffer.size() : 0;
    const size_t have = std::min(words, (size + 1) / 2);
    unsigned sum = 0;
    for (size_t i = 0; i < have; ++i) {
        unsigned hi = m_WorkBuffer[2 * i];
        // An image of odd size ends in a high byte whose missing low half counts as 0.
        unsigned lo = 2 * i + 1 < size ? m_WorkBuffer[2 * i + 1] : 0;
        sum = (sum + (hi << 8 | lo)) & 0xFFFF;
    }
    return static_cast<uint16_t>(sum);
}

// There is one buffer for all areas, so erasing one area discards the image of another. The marker
// lands in the low byte of the first word and thus is the checksum of a freshly erased image: 0, 1
// or 3. If no buffer can be made, later data records are refused.
void CSimQylWnd::Erase(uint32_t start, uint32_t stop, unsigned char marker)
{
    m_WorkBuffer.clear();
    m_WorkBuffer.shrink_to_fit();
    m_bHaveBuffer = false;
    if (stop < start)
        return;  // no such area
    // Two bytes more than the difference, so that the word at the stop address is included: 1000
    // to 100E hex makes 16 bytes. Even with start equal to stop there are two bytes, which the
    // marker at index 1 relies on.
    const uint64_t size = static_cast<uint64_t>(stop) - start + 2;
    try {
        m_WorkBuffer.assign(static_cast<size_t>(size), 0);
    } catch (const std::bad_alloc&) {
        m_WorkBuffer.clear();
        return;
    }
    m_WorkBuffer[1] = marker;
    m_bHaveBuffer = true;
}

// The RAM monitor's checksums include the word at the stop address, the flash monitor's do not.
// With report8001 a sum of 0001, which a just erased area with marker 1 gives, is reported as
// 8001.
void CSimQylWnd::WriteImageChecksum(uint32_t start, uint32_t stop, bool ramMonitorWords, bool report8001)
{
    uint16_t sum = ImageChecksum(AreaWords(start, stop, ramMonitorWords ? 2 : 0));
    if (report8001 && sum == 0x0001)
        sum = 0x8001;
    Write(Format("%04X >OK", sum));
}

// From here on Parse treats incoming texts as records for this target. The image is left as the
// last Erase and earlier records made it; only the display counters restart.
void CSimQylWnd::StartDownload(int target)
{
    m_bDownloadActive = 1;
    m_nDownloadTarget = target;
    std::lock_guard<std::mutex> lock(m_snapMutex);
    m_snap.nRecordsTaken = 0;
    m_snap.nRecordsRefused = 0;
}

void CSimQylWnd::WriteStatusLine()
{
    // Bit 5 of the second option word reports the Ulv board, otherwise the
    // Zib board (also with fewer than two words or neither bit set).
    int third = m_nZibMode;
    if (m_Options.size() >= 2 && (*std::next(m_Options.begin()) & 0x20u))
        third = m_nUlvMode;
    Write(Format("%d,%d,%d >OK", m_nMasterMode, m_nVuskMode, third));
}

void CSimQylWnd::OnTimer(unsigned timerId)
{
    (void)timerId;
    // Runs a single machine per step. When the flash monitor switches to mode 120, the RAM
    // monitor's machine takes over at the following step.
    if (m_nMasterMode == 100)
        DoFMonStateMachine();
    else if (m_nMasterMode == 120)
        DoRMonStateMachine();
    std::lock_guard<std::mutex> lock(m_snapMutex);
    m_snap.nMasterMode = m_nMasterMode;
    m_snap.bDownloadActive = m_bDownloadActive != 0;
    m_snap.nDownloadTarget = m_nDownloadTarget;
}

void CSimQylWnd::DoFMonStateMachine()
{
    const int state = m_nReplyState;
    int next = 0;
    switch (state) {
    case 0: break;
    case 1: Write(Format("%d >OK", m_nMasterMode)); break;
    case 2: Write(Format(IDENTITY_FORMAT, m_strMasterVersion.c_str(), m_astrChannelVersion[0].c_str())); break;
    case 3: Write(">"); break;
    case 4: Write("em>"); break;
    case 5: Write("Begin Down load now.... (Any char but S to stop )"); break;
    case 6: Write("$"); break;
    case 7: Write("boots"); break;
    case 8: Write(SLAVE_VERSION_LINE); break;
    case 9: Write("!"); next = 34; break;
    case 10: Write("+"); break;
    case 11: next = 12; break;
    case 32:
        Erase(m_aBoards[KOLV].dwRamStart, m_aBoards[KOLV].dwRamStop, 0);
        Write(">OK");
        break;
    case 33: WriteImageChecksum(m_aBoards[KOLV].dwRamStart, m_aBoards[KOLV].dwRamStop, false, false); break;
    case 34: StartDownload(1); Write(">OK"); break;
    case 66:
    case 67: Write(BACK_QUOTE); break;
    case 68: Write(BACK_QUOTE); next = 69; break;
    case 69: Write(">OK"); break;
    case 70: Write("*"); break;
    case 71:
        m_nMasterMode = 120;
        Write(">OK");
        next = 11;
        break;
    default:
        if (state >= 12 && state <= 31) {
            Write(FMON_START_LINES[state - 12]);
            next = state == 31 ? 0 : state + 1;
        } else {
            Write(">ERROR");
        }
        break;
    }
    m_nReplyState = next;
}

void CSimQylWnd::DoRMonStateMachine()
{
    const SBoard& kolv = m_aBoards[KOLV];
    const SBoard& vusk = m_aBoards[VUSK];
    const SBoard& zib = m_aBoards[ZIB];
    const SBoard& ulv = m_aBoards[ULV];
    // Reads an option word by position and gives 0 past the end, so the replies can be formatted
    // even when the list is short.
    auto word = [this](size_t i) -> uint32_t {
        if (i >= m_Options.size())
            return 0;
        return *std::next(m_Options.begin(), static_cast<long>(i));
    };

    const int state = m_nReplyState;
    int next = 0;
    switch (state) {
    case 0: break;
    case 1: WriteStatusLine(); break;
    // Entry from the flash monitor's "g": a read left pending is dropped before the start-up lines
    // follow one per step.
    case 11: m_bReadOptionsPending = 0; next = 12; break;
    case 12: case 13: case 14: case 15:
        Write(RMON_START_LINES[state - 12]);
        next = state + 1;
        break;
    case 16: Write(RMON_START_LINES[4]); break;
    case 32: Erase(kolv.dwTargetStart, kolv.dwTargetStop, 3); Write(">OK"); break;
    case 33: WriteImageChecksum(kolv.dwTargetStart, kolv.dwTargetStop, true, false); break;
    case 34: StartDownload(2); Write(">OK"); break;
    case 35: Erase(kolv.dwWfrmStart, kolv.dwWfrmStop, 1); Write(">OK"); break;
    case 36: WriteImageChecksum(kolv.dwWfrmStart, kolv.dwWfrmStop, true, false); break;
    case 37: StartDownload(3); Write(">OK"); break;
    // The writecksm replies are fixed texts; the work buffer is neither read nor changed for them.
    case 38: Write("BABE >OK"); break;
    case 39: m_nVuskMode = 210; Write(">OK"); break;
    case 40: Erase(vusk.dwRamStart, vusk.dwRamStop, 0); Write(">OK"); break;
    case 41: WriteImageChecksum(vusk.dwRamStart, vusk.dwRamStop, true, false); break;
    case 42: StartDownload(4); Write(">OK"); break;
    case 43: m_nVuskMode = 220; Write(">OK"); break;
    case 44: Erase(vusk.dwTargetStart, vusk.dwTargetStop, 1); Write(">OK"); break;
    case 45: WriteImageChecksum(vusk.dwTargetStart, vusk.dwTargetStop, true, false); break;
    case 46: StartDownload(5); Write(">OK"); break;
    case 47: Write("DADA >OK"); break;
    case 48: m_nZibMode = 310; Write(">OK"); break;
    case 49: Erase(zib.dwRamStart, zib.dwRamStop, 0); Write(">OK"); break;
    case 50: WriteImageChecksum(zib.dwRamStart, zib.dwRamStop, true, false); break;
    case 51: StartDownload(6); Write(">OK"); break;
    case 52: m_nZibMode = 320; Write(">OK"); break;
    case 53: Erase(zib.dwTargetStart, zib.dwTargetStop, 1); Write(">OK"); break;
    case 54: WriteImageChecksum(zib.dwTargetStart, zib.dwTargetStop, true, true); break;
    case 55: StartDownload(7); Write(">OK"); break;
    case 56: Write("DEAF >OK"); break;
    // Sets both modes so that the status line shows 410 whichever of the two boards the option
    // words select.
    case 57: m_nUlvMode = m_nZibMode = 410; Write(">OK"); break;
    case 58: Erase(ulv.dwRamStart, ulv.dwRamStop, 0); Write(">OK"); break;
    case 59: WriteImageChecksum(ulv.dwRamStart, ulv.dwRamStop, true, false); break;
    case 60: StartDownload(8); Write(">OK"); break;
    case 61: m_nUlvMode = m_nZibMode = 420; Write(">OK"); break;
    case 62: Erase(ulv.dwTargetStart, ulv.dwTargetStop, 1); Write(">OK"); break;
    case 63: WriteImageChecksum(ulv.dwTargetStart, ulv.dwTargetStop, true, true); break;
    case 64: StartDownload(9); Write(">OK"); break;
    case 65: Write("BEEF >OK"); break;
    case 66: case 67: Write(BACK_QUOTE); break;
    case 68: Write(BACK_QUOTE); next = 69; break;
    case 69: Write(">OK"); break;
    // Silent on purpose: the answer waits for the next text, which Parse turns into state 73.
    case 72: break;
    case 73:
        if (m_Options.size() == 2)
            Write(Format("%08X  >OK", word(1)));
        else
            Write("FFFFFFFF >ERROR");
        break;
    // Repeats itself without a reply until two words are in; Parse relies on seeing 74 to take
    // texts as values.
    case 74: next = m_Options.size() == 2 ? 75 : 74; break;
    // Echoes both words, an empty line and a summary, one per step. The first word is the address
    // and the second the value: 00101000 and 00000005 end in "00000005 written to $00101000.
    // >OK".
    case 75: Write(Format("%08X", word(0))); next = 76; break;
    case 76: Write(Format("%08X", word(1))); next = 77; break;
    case 77: Write(""); next = 78; break;
    case 78: Write(Format("%08X written to $%08X.  >OK", word(1), word(0))); break;
    case 79: Write("6A04 >OK"); break;
    case 80: Write(">OK"); break;
    case 81: Write("Flash Memory cksum old: 0x4c92, New: 0x4c92 >OK"); break;
    default: Write(">ERROR"); break;  // 2 to 10, 17 to 31, 70, 71, 82 and above
    }
    m_nReplyState = next;
}

void CSimQylWnd::PowerCycle()
{
    m_nMasterMode = 100;
    m_nVuskMode = 200;
    m_nZibMode = 300;
    m_nUlvMode = 400;
    m_bDownloadActive = 0;
    m_nDownloadTarget = 0;
    m_bReadOptionsPending = 0;
    m_bMasterImageOpen = false;
    m_nReplyState = 3;  // the boot loader's prompt
    std::lock_guard<std::mutex> lock(m_snapMutex);
    m_snap.nMasterMode = m_nMasterMode;
    m_snap.bDownloadActive = false;
    m_snap.nDownloadTarget = 0;
}
