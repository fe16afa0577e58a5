// A wizard program: VORLANE_VARIANT_DESCRIPTOR names its variant's
// descriptor (wizard/Variant.h), set by the build from cmake/Variants.cmake.
#include "programs/WizardMain.h"

int main(int argc, char** argv)
{
    return WizardMain(VORLANE_VARIANT_DESCRIPTOR, VORLANE_PRODUCT_VERSION, VORLANE_SPECIAL_BUILD, argc, argv);
}
