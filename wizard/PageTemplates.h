#pragma once
// The dialog templates of the wizard's first pages and of the password
// dialog, as data. Texts that differ between the builds come from the
// running variant, so build them after the program chose it.
#include "ui/DialogTemplate.h"

// An empty page template of that id and size, with the wizard's caption.
CDialogTemplate WizardPageTemplate(int id, int cx, int cy);

CDialogTemplate WelcomeTemplate();     // 135
CDialogTemplate DemoTemplate();        // 139
CDialogTemplate SerialTemplate();      // 136
CDialogTemplate TestTemplate();        // 141
CDialogTemplate VersionsTemplate();    // 143
CDialogTemplate UnattendedTemplate();  // 145
CDialogTemplate PasswordTemplate();    // 158
