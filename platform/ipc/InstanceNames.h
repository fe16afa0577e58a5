#pragma once
// Names of the per-user instances the programs meet by.

// The wizard's own instance: one name for both variant builds, so either
// refuses a second wizard of either build.
inline constexpr const char* kWizardInstanceName = "{6E4C2B7A-3F1D-4C8E-9A52-7D0B1E6F3A94}";

// The simulator's presence; its messages: wParam 1 closes it, 0 restores
// its dialog.
inline constexpr const char* kSimulatorInstanceName = "QYLSIM_SINGLE_INSTANCE";
inline constexpr unsigned long kSimulatorRestore = 0;
inline constexpr unsigned long kSimulatorClose = 1;

// The simulator's program file, found beside the wizard's.
inline constexpr const char* kSimulatorExecutable = "QylSim";
