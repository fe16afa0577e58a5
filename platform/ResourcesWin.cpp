#include "platform/Resources.h"

#include "platform/WinApi.h"

#include <cctype>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace {

struct CLoaded {
    std::string type, name;
    std::unique_ptr<unsigned char[]> copy;  // the data and one NUL byte
    CResource resource;
};

// The resource types the pictures would have; ours are PNG files, which
// the system's BITMAP and ICON types do not hold.
std::string SystemType(const char* type)
{
    if (!std::strcmp(type, "BITMAP") || !std::strcmp(type, "ICON"))
        return std::string("PNG_") + type;
    return type;
}

std::string SystemName(const char* name)
{
    bool digits = *name != '\0';
    for (const char* p = name; *p; ++p)
        digits = digits && std::isdigit(static_cast<unsigned char>(*p));
    return digits ? std::string("#") + name : std::string(name);
}

}  // namespace

const CResource* FindSystemResource(const char* type, const char* name)
{
    static std::mutex mutex;
    static std::deque<CLoaded> loaded;  // never shrinks: pointers stay good
    std::lock_guard<std::mutex> lock(mutex);
    for (const CLoaded& l : loaded)
        if (l.type == type && l.name == name)
            return &l.resource;
    HRSRC found = FindResourceA(nullptr, SystemName(name).c_str(), SystemType(type).c_str());
    if (!found)
        return nullptr;
    HGLOBAL handle = LoadResource(nullptr, found);
    const void* data = handle ? LockResource(handle) : nullptr;
    DWORD size = SizeofResource(nullptr, found);
    if (!data)
        return nullptr;
    // Texts are read as C strings: a copy with the NUL the system leaves out.
    CLoaded& l = loaded.emplace_back();
    l.type = type;
    l.name = name;
    l.copy.reset(new unsigned char[size + 1]);
    std::memcpy(l.copy.get(), data, size);
    l.copy[size] = 0;
    l.resource = CResource{l.type.c_str(), l.name.c_str(), l.copy.get(), size};
    return &l.resource;
}
