#pragma once
// A block of memory that several processes share under one name, together
// with the cross-process lock of the same name that guards it: the object is
// the lock (named by the bare name), the block is named "MMF_<name>".
// Every access to the contents goes between GetBuffer and ReleaseBuffer.
#include "platform/ipc/NamedMutex.h"
#include "platform/ipc/SharedSegment.h"

#include <cstdint>
#include <memory>
#include <string>

class CMemoryMappedFile : public CNamedMutex {
public:
    // Creates or opens the lock; with a size, also the block, which is
    // zero-filled when this call created it.
    CMemoryMappedFile(const char* name, uint32_t size);
    ~CMemoryMappedFile() override;

    // Creates or opens the block of `size` bytes and maps it: 1 only when
    // this call created it (also when it replaced objects a crash left
    // behind), else 0; the view is null on failure, e.g. when an existing
    // block is smaller than `size`.
    int SetFileSize(uint32_t size);
    // Waits for the lock without a limit (a lock whose owner died is taken
    // over) and returns the view; null when there is no block, or when the
    // lock itself could not be had. Pair every call with ReleaseBuffer.
    void* GetBuffer(uint32_t size);
    void ReleaseBuffer();
    // Gives a newly created block its first contents; nothing here.
    virtual void Init();

    uint32_t Size() const { return m_dwSize; }  // bytes

protected:
    std::string m_strMapName;
    uint32_t m_dwSize = 0;                       // bytes, as last given to SetFileSize
    std::unique_ptr<CSharedSegment> m_hMapping;  // null until SetFileSize succeeds
    void* m_pView = nullptr;
};
