#include "link/OperationCatalogue.h"

#include "link/InstrumentLink.h"
#include "link/LinkProtocol.h"

#include <stdexcept>

namespace {

// Shorthand for a formatted step made on any port; a step limited to the simulated port has to be
// spelled out in the table. With ARG_NONE the text goes out as it stands, control characters
// included.
constexpr CSendStep Text(uint32_t pause, const char* text, bool mustSucceed, SendArg arg = ARG_NONE)
{
    return {pause, SEND_FORMAT, text, arg, ON_ANY_PORT, mustSucceed};
}

// Carries no text, since the engine forms the boot command itself from the channel and the kind of
// port.
constexpr CSendStep SlaveBoot(uint32_t pause, bool mustSucceed)
{
    return {pause, SEND_SLAVE_BOOT, nullptr, ARG_NONE, ON_ANY_PORT, mustSucceed};
}

// The channel is decimal here but hexadecimal in the two formats below: channel 10 gives
// "SYST10:UPGRADE" and "#0avers".
constexpr const char* kUpgrade = "SYST%02d:UPGRADE\r";
constexpr const char* kVersion = "#%02xvers\r";
constexpr const char* kErase = "#%02xerase\r";

// Pauses of the protocol, ms.
constexpr uint32_t kUpgradeLead = 2000;
// Each pause comes before its own step, so the upgrade script sleeps 2000 + 4000 + 2000 + 2000 =
// 10000 ms in all, and its second upgrade command leaves 4 s after the first.
constexpr uint32_t kUpgradeRepeat = 4000;
constexpr uint32_t kUpgradeVersGap = 2000;
constexpr uint32_t kSlaveBootRepeat = 1000;
constexpr uint32_t kVersionRepeat = 1000;
constexpr uint32_t kVersionThird = 100;

// Indexed directly by code, so row n must describe code n; the compiler does not check that order,
// and a missing row would leave a zeroed entry at the end. Steps beyond nSteps are zeroed too,
// which makes them SEND_NONE. Some operations await their own code and others a separate reply
// code, and the awaited code is the one the rules below must be listed under.
const COperation kOperations[LINK_OP_COUNT] = {
    {OP_IDENTIFY, "OP_IDENTIFY", "identity query", true, 1,
     {Text(0, "*IDN?\r", true)}, OP_IDENTIFY, OP_IDENTIFY},
    // A real boot loader prompts by itself after the power cycle; the
    // simulated one is provoked.
    {OP_BOOT_PROMPT, "OP_BOOT_PROMPT", "boot prompt", true, 1,
     {{0, SEND_FORMAT, "FakeIt\r", ARG_NONE, ON_SIMULATED_PORT, false}},
     OP_BOOT_PROMPT_REPLY, OP_BOOT_PROMPT_REPLY},
    {OP_BOOT_PROMPT_REPLY, "OP_BOOT_PROMPT_REPLY", "boot loader prompt", false, 0, {}, kNoReply, kNoReply},
    {OP_ENTER_FMON, "OP_ENTER_FMON", "jump to the master flash monitor", true, 1,
     {Text(0, "\x01\x03\x01", true)}, OP_ENTER_FMON_REPLY, OP_ENTER_FMON_REPLY},
    {OP_ENTER_FMON_REPLY, "OP_ENTER_FMON_REPLY", "master flash monitor prompt", false, 0, {}, kNoReply, kNoReply},
    {OP_START_DOWNLOAD, "OP_START_DOWNLOAD", "start of the master download", true, 1,
     {Text(0, "fla\r", true)}, OP_START_DOWNLOAD, OP_START_DOWNLOAD},
    // The record pass is code (InstrumentLink.cpp).
    {OP_SEND_RECORDS, "OP_SEND_RECORDS", "record stream", true, 0, {}, kNoReply, kNoReply},
    {OP_SLAVE_UPGRADE, "OP_SLAVE_UPGRADE", "slave upgrade command", true, 4,
     {Text(kUpgradeLead, kUpgrade, true, ARG_CHANNEL_DEC), Text(kUpgradeRepeat, kUpgrade, false, ARG_CHANNEL_DEC),
      Text(kUpgradeVersGap, kVersion, false, ARG_CHANNEL_HEX), Text(kUpgradeVersGap, kVersion, false, ARG_CHANNEL_HEX)},
     OP_SLAVE_UPGRADE_REPLY, OP_SLAVE_UPGRADE_REPLY},
    {OP_SLAVE_UPGRADE_REPLY, "OP_SLAVE_UPGRADE_REPLY", "slave flash monitor after the upgrade command", false, 0,
     {}, kNoReply, kNoReply},
    // A real slave boot loader does not answer; the version query checks it.
    {OP_SLAVE_BOOT, "OP_SLAVE_BOOT", "slave boot command", true, 2,
     {SlaveBoot(0, true), SlaveBoot(kSlaveBootRepeat, false)}, kNoReply, OP_SLAVE_BOOT_REPLY},
    {OP_SLAVE_BOOT_REPLY, "OP_SLAVE_BOOT_REPLY", "slave boot confirmation", false, 0, {}, kNoReply, kNoReply},
    {OP_SLAVE_VERSION, "OP_SLAVE_VERSION", "slave version query", true, 3,
     {Text(0, kVersion, true, ARG_CHANNEL_HEX), Text(kVersionRepeat, kVersion, false, ARG_CHANNEL_HEX),
      Text(kVersionThird, kVersion, false, ARG_CHANNEL_HEX)},
     OP_SLAVE_VERSION_REPLY, OP_SLAVE_VERSION_REPLY},
    {OP_SLAVE_VERSION_REPLY, "OP_SLAVE_VERSION_REPLY", "slave flash monitor version", false, 0, {}, kNoReply, kNoReply},
    {OP_SLAVE_ERASE, "OP_SLAVE_ERASE", "slave erase", true, 1,
     {Text(0, kErase, true, ARG_CHANNEL_HEX)}, OP_SLAVE_ERASE, OP_SLAVE_ERASE},
};

// Per awaited code, the first rule that applies wins. A record line is
// acknowledged (or refused) only by a line that is "+" (or "-") alone: on a
// noisy line a burst holding a "+" would otherwise take a record the
// instrument never got. The end markers count only once the end record went
// out (InstrumentLink.cpp).
// Master record lines await nothing; after the last one the stream awaits
// any word from the instrument: one that took nothing and went quiet leaves
// the stream unfinished, since a serial line takes every byte either way.
const CReplyRule kReplyRules[] = {
    {OP_IDENTIFY, "-", FOUND_AFTER_START, IN_EVERY_VARIANT, REPLY_IDENTITY, WITH_ANY_IMAGE},
    {OP_BOOT_PROMPT_REPLY, ">", FOUND_ANYWHERE, IN_EVERY_VARIANT, REPLY_COMPLETES, WITH_ANY_IMAGE},
    {OP_ENTER_FMON_REPLY, "em>", FOUND_ANYWHERE, IN_EVERY_VARIANT, REPLY_COMPLETES, WITH_ANY_IMAGE},
    {OP_START_DOWNLOAD, "now", FOUND_ANYWHERE, IN_EVERY_VARIANT, REPLY_COMPLETES, WITH_ANY_IMAGE},
    {OP_SEND_RECORDS, "Starting address", FOUND_AT_START, IN_EVERY_VARIANT, REPLY_STREAM_STOP, WITH_SLAVE_IMAGE},
    {OP_SEND_RECORDS, "S Record End detected", FOUND_ANYWHERE, IN_EVERY_VARIANT, REPLY_STREAM_STOP, WITH_SLAVE_IMAGE},
    {OP_SEND_RECORDS, "+", FOUND_AS_WHOLE_LINE, IN_EVERY_VARIANT, REPLY_RECORD_ACK, WITH_SLAVE_IMAGE},
    {OP_SEND_RECORDS, "\x03", FOUND_ANYWHERE, IN_EVERY_VARIANT, REPLY_RECORD_IGNORED, WITH_SLAVE_IMAGE},
    {OP_SEND_RECORDS, "*", FOUND_ANYWHERE, IN_EVERY_VARIANT, REPLY_STREAM_END, WITH_SLAVE_IMAGE},
    {OP_SEND_RECORDS, "-", FOUND_AS_WHOLE_LINE, IN_EVERY_VARIANT, REPLY_RECORD_REFUSED, WITH_SLAVE_IMAGE},
    {OP_SEND_RECORDS, "", FOUND_ANYWHERE, IN_EVERY_VARIANT, REPLY_STREAM_ANSWERED, WITH_MASTER_IMAGE},
    {OP_SLAVE_UPGRADE_REPLY, "$", FOUND_ANYWHERE, IN_EVERY_VARIANT, REPLY_COMPLETES, WITH_ANY_IMAGE},
    {OP_SLAVE_UPGRADE_REPLY, "VER:", FOUND_ANYWHERE, IN_EVERY_VARIANT, REPLY_COMPLETES, WITH_ANY_IMAGE},
    {OP_SLAVE_BOOT_REPLY, "boots", FOUND_ANYWHERE, IN_EVERY_VARIANT, REPLY_COMPLETES, WITH_ANY_IMAGE},
    {OP_SLAVE_VERSION_REPLY, "VER:", FOUND_ANYWHERE, IN_EVERY_VARIANT, REPLY_COMPLETES, WITH_ANY_IMAGE},
    {OP_SLAVE_VERSION_REPLY, "$", FOUND_ANYWHERE, IN_EVERY_VARIANT, REPLY_COMPLETES, WITH_ANY_IMAGE},
    {OP_SLAVE_VERSION_REPLY, "PN:", FOUND_ANYWHERE, IN_VARIANT_WITH_PN, REPLY_COMPLETES, WITH_ANY_IMAGE},
    {OP_SLAVE_ERASE, "!", FOUND_ANYWHERE, IN_EVERY_VARIANT, REPLY_COMPLETES, WITH_ANY_IMAGE},
};

bool IsLineFiller(char c)
{
    return c == '\r' || c == '\n' || c == ' ' || c == '\t' || c == '\0';
}

bool IsWholeLine(const std::string& line, const std::string& token)
{
    std::string rest;
    for (char c : line)
        if (!IsLineFiller(c))
            rest += c;
    return rest == token;
}

bool Satisfies(const CReplyRule& rule, const std::string& line)
{
    if (rule.eWhere == FOUND_AS_WHOLE_LINE)
        return IsWholeLine(line, rule.pszToken);
    size_t at = line.find(rule.pszToken);
    switch (rule.eWhere) {
    case FOUND_AT_START:
        return at == 0;
    case FOUND_AFTER_START:
        return at != std::string::npos && at > 0;
    case FOUND_ANYWHERE:
    default:
        return at != std::string::npos;
    }
}

}  // namespace

const COperation& Operation(int code)
{
    // Checked before indexing because kNoReply is -1 and would otherwise read ahead of the table.
    if (code < 0 || code >= LINK_OP_COUNT)
        throw std::out_of_range("link operation code");
    return kOperations[code];
}

// With a master image loaded and OP_SEND_RECORDS awaited, the six slave rules are passed over and
// the empty token matches, so even "-" gives REPLY_STREAM_ANSWERED. With a slave image the same
// line gives REPLY_RECORD_REFUSED.
const CReplyRule* MatchReply(int awaited, const std::string& line, bool acceptsPN, bool slaveImage)
{
    for (const CReplyRule& rule : kReplyRules) {
        if (rule.nAwaited != awaited)
            continue;
        // Without PN support, a "PN:" line that holds neither "VER:" nor "$" matches nothing and
        // the version query stays awaited.
        if (rule.eVariant == IN_VARIANT_WITH_PN && !acceptsPN)
            continue;
        if ((rule.eImage == WITH_SLAVE_IMAGE && !slaveImage) || (rule.eImage == WITH_MASTER_IMAGE && slaveImage))
            continue;
        if (Satisfies(rule, line))
            return &rule;
    }
    return nullptr;
}

// The count comes from the array itself, so a rule added to the table needs no change here.
const CReplyRule* ReplyRules(size_t& count)
{
    count = sizeof(kReplyRules) / sizeof(kReplyRules[0]);
    return kReplyRules;
}

// Doubling the backslash keeps the result unambiguous: a received backslash followed by "r" shows
// two backslashes, a real CR only one. Byte 0xB0 becomes "\xB0".
std::string PrintableLine(const std::string& line)
{
    std::string out;
    for (unsigned char c : line) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else if (c < 0x20 || c >= 0x7F)
            out += "\\x" + ByteToHex(c);
        else
            out += static_cast<char>(c);
    }
    return out;
}
