/*
 * Collects resources as registrars are constructed and searches them in order, then asks the
 * system. The table is a function's static, so it exists even for registrars that run during
 * static initialisation.
 */
#include "platform/Resources.h"

#include <cstring>
#include <vector>

namespace {
std::vector<CResource>& Table()
{
    static std::vector<CResource> table;
    return table;
}
}  // namespace

CResourceRegistrar::CResourceRegistrar(const char* type, const char* name, const unsigned char* data, size_t size)
{
    Table().push_back(CResource{type, name, data, size});
}

const CResource* FindResource(const char* type, const char* name)
{
    if (!type || !name)
        return nullptr;
    for (const CResource& r : Table())
        if (std::strcmp(r.type, type) == 0 && std::strcmp(r.name, name) == 0)
            return &r;
    return FindSystemResource(type, name);
}
