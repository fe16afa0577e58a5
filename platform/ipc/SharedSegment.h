#pragma once
// A per-user named block of shared memory that several processes map under
// one name: a file in the user's private runtime folder (UserRuntimeDir),
// mapped shared, so nobody else can create, see or take the name first, and
// programs with different runtime folders never meet.
//
// Every user holds a shared flock on a companion lock file for as long as it
// has the block open. Whoever finds it can take that lock exclusively is
// alone, so whatever shared memory is left under the name is a remnant of a
// crash: it is thrown away and the block is made anew (and reported as
// created). The last user to close removes the block and its lock files.
// Opening and closing are serialised by a second lock file (the guard), so
// no opener ever maps a block that is still being sized or set up.
//
// The block starts with a small header whose state word is published last,
// after sizing and set-up, and an opener refuses a block that is not ready,
// not ours (uid) or not mode 0600. (On Windows the system's named mapping
// holds the bytes alone, from its first byte, and the state word stands in
// a mapping of its own: SharedSegmentWin.cpp.)
//
// The lock files are opened close-on-exec. A forked child shares its
// parent's flock, so it must not Close blocks it inherited (it may _exit).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class CSharedSegment {
public:
    enum OpenResult { OPEN_FAILED = 0, OPEN_CREATED = 1, OPEN_EXISTING = 2 };

    CSharedSegment() = default;
    ~CSharedSegment();  // Close()
    CSharedSegment(const CSharedSegment&) = delete;
    CSharedSegment& operator=(const CSharedSegment&) = delete;

    // Creates the block `name` with `size` usable bytes (zero-filled, then
    // `init` runs on them before any other process can see them) or opens the
    // existing one, which must hold at least `size` bytes. `name` goes
    // through UserObjectName.
    OpenResult Open(const std::string& name, size_t size,
                    const std::function<void(void*)>& init = nullptr);
    // Unmaps; the last user removes the block and its lock files.
    void Close();

    bool IsOpen() const { return m_pData != nullptr; }
    bool Created() const { return m_bCreated; }
    void* Data() const { return m_pData; }  // the usable bytes, null when closed
    size_t Size() const { return m_nSize; }  // bytes
    int LastError() const { return m_nError; }  // errno behind the latest failure

    // Where the objects of `name` live (for tests and diagnostics).
    static std::string BlockPath(const std::string& name);  // the mapped file
    static std::string LockPath(const std::string& name);   // users hold it shared
    static std::string GuardPath(const std::string& name);  // held during open and close

private:
    bool Fail(int error);
    void Unmap();

    void* m_pMap = nullptr;  // whole mapping, header first
    size_t m_nMapSize = 0;   // bytes
    void* m_pData = nullptr;
    size_t m_nSize = 0;      // bytes
    int m_hLock = -1;        // companion lock file, shared flock while open (Windows: the mapping)
    int m_hGuard = -1;       // Windows: the mapping of its set-up state
    void* m_pGuardView = nullptr;
    bool m_bCreated = false;
    int m_nError = 0;
    std::string m_strBase;  // runtime folder and object name; the files add their suffix
};
