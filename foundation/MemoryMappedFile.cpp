/*
 * Joins a shared segment to the inherited mutex: the constructor maps the segment, GetBuffer locks
 * before returning the view, and ReleaseBuffer unlocks.
 */
#include "foundation/MemoryMappedFile.h"

#include "platform/Event.h"

#include <cstring>

CMemoryMappedFile::CMemoryMappedFile(const char* name, uint32_t size)
    : CNamedMutex(name ? name : ""), m_strMapName(std::string("MMF_") + (name ? name : ""))
{
    // A result of 0 can mean the block already existed, so its contents are left as they are.
    if (size != 0 && SetFileSize(size) == 1) {
        if (void* p = GetBuffer(size))
            std::memset(p, 0, size);
        ReleaseBuffer();
    }
}

CMemoryMappedFile::~CMemoryMappedFile()
{
    m_pView = nullptr;
    m_hMapping.reset();
}

int CMemoryMappedFile::SetFileSize(uint32_t size)
{
    m_dwSize = size;
    // The view points into the old segment, so it is cleared before that segment goes.
    m_pView = nullptr;
    m_hMapping.reset();
    auto mapping = std::make_unique<CSharedSegment>();
    CSharedSegment::OpenResult r = mapping->Open(m_strMapName, size);
    if (r == CSharedSegment::OPEN_FAILED)
        return 0;
    m_pView = mapping->Data();
    m_hMapping = std::move(mapping);
    return r == CSharedSegment::OPEN_CREATED ? 1 : 0;
}

void* CMemoryMappedFile::GetBuffer(uint32_t)
{
    // Never hand out the block unguarded: no lock, no view.
    if (!Lock(INFINITE_WAIT))
        return nullptr;
    return m_pView;
}

void CMemoryMappedFile::ReleaseBuffer() { Unlock(); }

void CMemoryMappedFile::Init() {}
