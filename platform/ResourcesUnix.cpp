#include "platform/Resources.h"

// Every embedded file registers itself (vorlane_embed_resources).
const CResource* FindSystemResource(const char*, const char*) { return nullptr; }
