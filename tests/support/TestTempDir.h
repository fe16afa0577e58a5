#pragma once
// A fresh folder of this test's own under the system's temporary folder,
// private to this user where the system has modes, removed with everything
// in it when the object goes.
#include <string>

class CTestTempDir {
public:
    explicit CTestTempDir(const std::string& prefix = "vorlane-test");
    ~CTestTempDir();
    CTestTempDir(const CTestTempDir&) = delete;
    CTestTempDir& operator=(const CTestTempDir&) = delete;

    const std::string& Path() const { return m_strPath; }
    // A name inside the folder, joined with '/' (which both systems take).
    std::string operator/(const std::string& name) const { return m_strPath + "/" + name; }

private:
    std::string m_strPath;
};
