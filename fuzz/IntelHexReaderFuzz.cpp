// vorlane-pack's strict Intel hex reader.
#include "RecordReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CheckRecordFile(data, size, RecordFormat::Intel);
    return 0;
}
