// The port connection's line cutter fed arbitrary arrivals. Every line it
// returns must be the front of what arrived and was not yet returned (after
// the leading CR and LF it drops), end at the first CR or be a whole
// marker reply, and no received byte may go missing in between.
#include "FuzzCheck.h"
#include "FuzzPort.h"
#include "transport/SerialConnection.h"

#include <cstdint>
#include <string>

namespace {

constexpr size_t kReadCapacity = 127;  // bytes per block read
constexpr size_t kMaxBuffer = 4096;    // what the connection keeps at most

class CConnection : public CSerialConnection {
public:
    void Attach(CommPort* port) { m_pPort = port; }
    void Quiet() { m_bQuietTrace = 1; }
    const std::string& Rx() const { return m_strRxBuffer; }
    void ClearRx() { m_strRxBuffer.clear(); }
};

bool HasMarker(const std::string& s)
{
    if (s.find_first_of(">$!+*\x03") != std::string::npos)
        return true;
    size_t dash = s.find('-');
    return dash != std::string::npos && dash <= 3;
}

struct CModel {
    std::string pending;  // what the connection should hold

    void Arrive(const std::string& chunk)
    {
        if (chunk.empty())
            return;
        for (char c : chunk)  // NUL bytes are dropped, what follows them is kept
            if (c != '\0')
                pending += c;
        if (pending.size() > kMaxBuffer)
            pending.erase(0, pending.size() - kMaxBuffer);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CFuzzPort port;
    static CConnection conn;
    static bool once = [] {
        conn.Attach(port.Port());
        conn.Quiet();  // traces would fill the log
        return true;
    }();
    (void)once;
    port.rx.clear();
    conn.ClearRx();

    CFuzzInput in(data, size);
    CModel model;
    auto call = [&] {
        const size_t k = std::min(kReadCapacity, port.rx.size());
        model.Arrive(port.rx.substr(0, k));
        size_t start = model.pending.find_first_not_of("\r\n");
        model.pending.erase(0, start);

        std::string line;
        const bool got = conn.ReadLine(line);
        const size_t cr = model.pending.find('\r');
        if (!got) {
            FUZZ_CHECK(line.empty());
            FUZZ_CHECK(cr == std::string::npos && !HasMarker(model.pending));
        } else {
            FUZZ_CHECK(!line.empty());
            FUZZ_CHECK(model.pending.compare(0, line.size(), line) == 0);
            if (cr != std::string::npos)
                FUZZ_CHECK(line.size() == cr + 1);  // up to and including the first CR
            else
                FUZZ_CHECK(HasMarker(line) && line.size() == model.pending.size());
            model.pending.erase(0, line.size());
        }
        FUZZ_CHECK(conn.Rx() == model.pending);
        return got;
    };

    while (!in.Empty()) {
        const unsigned length = in.Byte() % 200;  // above 127: the rest waits in the queue
        const unsigned reads = in.Byte() % 4;
        port.rx += in.Bytes(length);
        for (unsigned i = 0; i < reads; ++i)
            call();
    }
    // Everything that arrived is eventually read or kept.
    for (int guard = 0; guard < 10000 && (call() || !port.rx.empty()); ++guard) {
    }
    FUZZ_CHECK(port.rx.empty());
    return 0;
}
