#pragma once
// The master side of a pseudo-terminal that stands in for a serial line:
// raw, 19200 baud to begin with, its slave held only by the program on the
// other side. Non-blocking; one thread reads and writes, any thread may
// Wake() it out of a Wait().
#include <string>

class CPtyMaster {
public:
    enum WaitFlags { WAIT_INPUT = 1, WAIT_WOKEN = 2 };

    CPtyMaster() = default;
    ~CPtyMaster() { Close(); }
    CPtyMaster(const CPtyMaster&) = delete;
    CPtyMaster& operator=(const CPtyMaster&) = delete;

    // 0, or the system's error code; `what` names the step that failed.
    int Open(std::string& what);
    // The line goes (as a USB adapter pulled out); Wake() still works.
    void CloseLine();
    void Close();  // the line and the wake-up
    bool IsOpen() const { return m_hMaster >= 0; }
    const std::string& SlavePath() const { return m_strSlavePath; }

    // A program holds the slave open (the master reports no hang-up).
    bool SlaveHeld() const;
    // The speed the slave side set (baud); 0 when unknown, -1 when it
    // could not be read.
    long LineSpeed() const;

    // Waits up to `realMs` real milliseconds for a Wake() and, with
    // `watchInput`, for input (or a hang-up): WaitFlags bits, 0 when the
    // time passed, -1 when the wait failed.
    int Wait(int realMs, bool watchInput);
    void Wake();
    // Bytes read (>0), 0 when nothing is there yet, -1 when the line has no
    // holder any more or failed.
    long Read(char* buffer, unsigned long capacity);
    // Bytes written (>0), 0 when the line takes nothing now, -1 when the
    // other side went away.
    long Write(const char* data, unsigned long count);
    void WaitWritable(int realMs);

    // A symbolic link `link` to `target`, replacing an older link in one
    // step; a file of another kind there is left alone (false, `error`).
    static bool MakeLink(const std::string& link, const std::string& target, std::string& error, int& code);
    // Removes `link` only when it still points at `target`.
    static void RemoveLinkTo(const std::string& link, const std::string& target);

private:
    int m_hMaster = -1;
    int m_hWake[2] = {-1, -1};
    std::string m_strSlavePath;
};
