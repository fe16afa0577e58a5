// vorlane-pack's strict Motorola S-record reader.
#include "RecordReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CheckRecordFile(data, size, RecordFormat::Motorola);
    return 0;
}
