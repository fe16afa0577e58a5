// VorlaneFyx: the wizard for the Qor and Drav lines.
#include "programs/WizardMain.h"

int main(int argc, char** argv)
{
    return WizardMain(g_VariantFyx, VORLANE_PRODUCT_VERSION, VORLANE_SPECIAL_BUILD, argc, argv);
}
