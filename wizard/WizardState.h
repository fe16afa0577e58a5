#pragma once
// Page state shared by the whole run; none of it is stored.
#include "wizard/Resource.h"

// Set by the unattended page: successful download pages move on by themselves.
extern int g_bUnattended;
// Byte i nonzero: channel i+1 is chosen for the slave upgrade (versions page Next).
extern unsigned char g_abSlaveChannels[kChannelCount];
// Set once the validation password was given; never cleared during the run.
extern int g_bValidationDisabled;

// Back to the state of a fresh start (tests run several wizards in one process).
void ResetWizardState();
