#include "link/RecordText.h"

#include "records/PackedImage.h"
#include "platform/Format.h"
#include "platform/Resources.h"
#include "platform/Sha256.h"
#include "transport/SimulatedPort.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

bool BuildRecordText(const char* type, const char* baseName, bool slave, int channel, CRecordText& out)
{
    out = CRecordText();
    out.strName = std::string(baseName) + (IsSimulatedPortInstalled() ? "_DEMO" : "");
    const CResource* image = FindResource(type, out.strName.c_str());
    if (!image) {
        out.strError = "not found";
        return false;
    }
    out.strSha256 = CSha256::Hex(image->data, image->size);
    std::string lines;
    uint32_t textSize = 0;
    if (!CPackedImage::Decode(image->data, image->size, slave, channel, lines, out.nRecordCount, textSize,
                              out.nLines, out.strError))
        return false;
    // Slave lines carry a 3-character channel prefix the header does not
    // count; the buffer has room for it on the announced records.
    uint64_t size = textSize + (slave ? CPackedImage::kSlavePrefixSize * static_cast<uint64_t>(out.nRecordCount) : 0);
    if (lines.size() > size) {
        out.strError = Format("header text size %u is too small for the %zu records it holds", textSize, out.nLines);
        return false;
    }
    if (size > SIZE_MAX) {
        out.strError = "text size too large";
        return false;
    }
    out.nSize = static_cast<size_t>(size);
    out.pText = static_cast<unsigned char*>(std::calloc(out.nSize, 1));
    if (!out.pText) {
        out.strError = Format("no memory for %zu bytes of record text", out.nSize);
        out.nSize = 0;
        return false;
    }
    std::memcpy(out.pText, lines.data(), lines.size());
    return true;
}
