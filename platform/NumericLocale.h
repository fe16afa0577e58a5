#pragma once
// Numbers on the line and in files always use the C conventions ("1.02"),
// whatever locale the user interface has switched the process to (Qt takes
// the user's on start). While one of these lives, the calling thread's
// scanf, strtod and printf family read and write numbers that way.
class CNumericLocale {
public:
    CNumericLocale();
    ~CNumericLocale();
    CNumericLocale(const CNumericLocale&) = delete;
    CNumericLocale& operator=(const CNumericLocale&) = delete;

private:
    void* m_pOld = nullptr;  // the thread's locale before, put back at the end
};
