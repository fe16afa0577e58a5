#include "wizard/UpgradeFacts.h"

#include "platform/Format.h"

CUpgradeFacts g_UpgradeFacts;

int CUpgradeFacts::ChannelsSent() const
{
    int n = 0;
    for (int state : anChannel)
        n += state == CHANNEL_SENT;
    return n;
}

std::string CUpgradeFacts::MasterNotRunningText() const
{
    return Format("The master answers with version %.2f after the upgrade, not %.2f: the new firmware is not running.",
                  static_cast<double>(fMasterAfter), static_cast<double>(fMasterCarried));
}
