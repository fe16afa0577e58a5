#pragma once
// The application's wait cursor for long work on the user-interface
// thread. The user-interface layer installs the hooks; without them (tests,
// tools) it does nothing. Nested holds show the cursor once.
class CWaitCursor {
public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;

    static void SetHooks(void (*begin)(), void (*end)());
};
