// VorlaneQor: the wizard for the Qor line.
#include "programs/WizardMain.h"

int main(int argc, char** argv)
{
    return WizardMain(g_VariantQor, VORLANE_PRODUCT_VERSION, VORLANE_SPECIAL_BUILD, argc, argv);
}
