#include "wizard/WizardState.h"

#include <cstring>

#include "wizard/RunRecorder.h"
#include "wizard/UpgradeFacts.h"

int g_bUnattended = 0;
unsigned char g_abSlaveChannels[kChannelCount] = {};
int g_bValidationDisabled = 0;

void ResetWizardState()
{
    g_bUnattended = 0;
    std::memset(g_abSlaveChannels, 0, sizeof g_abSlaveChannels);
    g_bValidationDisabled = 0;
    RunRecorder().Reset();
    g_UpgradeFacts.Reset();
}
