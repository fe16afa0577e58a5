#pragma once
// The wizard's side of the instrument protocol as data: for every operation
// code its name, the send script the link thread performs for it, and the
// reply rules that complete or steer the operation awaited. The engine
// (InstrumentLink.cpp) only walks these tables; the record pass and the
// framed slave boot command stay code there. docs/protocol.md tells the
// same protocol as prose, with the pauses and time-outs.
#include <cstdint>
#include <string>

// What the script step writes.
enum SendText {
    SEND_NONE = 0,     // a script of no writes
    SEND_FORMAT,       // pszText, printf-formatted with the channel
    SEND_SLAVE_BOOT,   // the slave boot command (simulated: text, real: frame)
};

// The channel argument of a formatted text.
enum SendArg {
    ARG_NONE = 0,     // the text goes out as it stands
    ARG_CHANNEL_DEC,  // "%02d" with the channel
    ARG_CHANNEL_HEX,  // "%02x" with the channel
};

// Which ports a step is made on.
enum SendPort { ON_ANY_PORT = 0, ON_SIMULATED_PORT };

struct CSendStep {
    uint32_t dwPauseBefore;  // ms, slept without the engine's lock
    SendText eText;
    const char* pszText;     // SEND_FORMAT
    SendArg eArg;
    SendPort ePort;
    // A failed write stops the script with the flags unchanged, so the whole
    // operation, pauses included, is tried again on a later cycle. Any other
    // step's result is not looked at.
    bool bMustSucceed;
};

constexpr int kMaxSendSteps = 4;
constexpr int kNoReply = -1;

struct COperation {
    int nCode;
    const char* pszName;         // the code's name, as the source spells it
    const char* pszDescription;  // for the log
    // The send script, in order; an operation with none is a reply code and
    // is never requested. nSteps of zero with bScripted: sends nothing.
    bool bScripted;
    int nSteps;
    CSendStep steps[kMaxSendSteps];
    int nAwaitReal;       // reply awaited once sent on a real port (kNoReply: none)
    int nAwaitSimulated;  // the same on the simulated port
};

// Every operation code 0 to 13, in code order. An index outside is a
// programming error: std::out_of_range.
const COperation& Operation(int code);

// Where a reply rule's token is looked for.
enum ReplyWhere {
    FOUND_ANYWHERE = 0,
    FOUND_AT_START,
    FOUND_AFTER_START,  // its first occurrence is at index 1 or later
    // The line is the token and nothing else once CR, LF, blanks and NUL
    // bytes are left out: noise that merely holds the token is no answer.
    FOUND_AS_WHOLE_LINE,
};

// Which variants have a rule.
enum ReplyVariant {
    IN_EVERY_VARIANT = 0,
    IN_VARIANT_WITH_PN,  // CLinkVariant::bSlaveVersionAcceptsPN
};

// Which loaded image a rule applies with.
enum ReplyImage {
    WITH_ANY_IMAGE = 0,
    WITH_SLAVE_IMAGE,   // each record line awaits its reply
    WITH_MASTER_IMAGE,  // only the end of the stream awaits one
};

// What a matching line does to the operation awaited.
enum ReplyAction {
    REPLY_COMPLETES = 0,  // awaiting cleared
    REPLY_IDENTITY,       // versions parsed and stored, awaiting cleared
    REPLY_RECORD_ACK,     // the record line was taken: the next one follows
    REPLY_RECORD_REFUSED, // the record line goes again
    REPLY_RECORD_IGNORED, // nothing happens
    REPLY_STREAM_STOP,    // request cleared; the line stays awaited
    REPLY_STREAM_END,     // a pause, then request and awaiting cleared
    REPLY_STREAM_ANSWERED,  // the instrument spoke after the master's end record
};

struct CReplyRule {
    int nAwaited;
    const char* pszToken;
    ReplyWhere eWhere;
    ReplyVariant eVariant;
    ReplyAction eAction;
    ReplyImage eImage;
};

// The first rule, in table order, for `awaited` that the line satisfies in
// a variant with or without "PN:", with a slave image loaded or not;
// nullptr when none does (the line is then dropped).
const CReplyRule* MatchReply(int awaited, const std::string& line, bool acceptsPN, bool slaveImage);

// The whole rule table, for walking it.
const CReplyRule* ReplyRules(size_t& count);

// Bytes of a received line as the log shows them: CR, LF and other control
// or non-ASCII bytes escaped, so that noise stays on one readable line.
std::string PrintableLine(const std::string& line);

constexpr uint32_t kStreamEndSettle = 69;  // ms after "*" before the stream ends
