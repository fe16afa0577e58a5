#pragma once
// Files embedded in the executable at build time (CMake:
// vorlane_embed_resources), looked up by (type, name) as module resources.
#include <cstddef>
#include <cstdint>

struct CResource {
    const char* type;
    const char* name;
    const unsigned char* data;  // followed by one NUL byte not counted in size
    size_t size;                // bytes
};

// Null when the program embeds no such resource. Names compare exactly.
const CResource* FindResource(const char* type, const char* name);

// The system's own resources of the program, where the build put them there
// (Windows: windres); looked at after the registered ones. Null when none.
const CResource* FindSystemResource(const char* type, const char* name);

// Registers one embedded file; generated code creates these statically.
class CResourceRegistrar {
public:
    CResourceRegistrar(const char* type, const char* name, const unsigned char* data, size_t size);
};
