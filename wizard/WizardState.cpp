#include "wizard/WizardState.h"

#include <cstring>

#include "wizard/UpgradeFacts.h"

int g_bUnattended = 0;
unsigned char g_abSlaveChannels[kChannelCount] = {};
int g_bValidationDisabled = 0;

void ResetWizardState()
{
    g_bUnattended = 0;
    std::memset(g_abSlaveChannels, 0, sizeof g_abSlaveChannels);
    g_bValidationDisabled = 0;
    g_UpgradeFacts.Reset();
}
