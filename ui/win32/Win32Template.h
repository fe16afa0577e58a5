#pragma once
// Our template tables as the system's in-memory dialog templates
// (DLGTEMPLATEEX): positions stay in dialog units, which Windows scales
// from the dialog font itself.
#include <cstdint>
#include <vector>

#include "ui/DialogTemplate.h"

enum class EWin32TemplateUse {
    Page,    // child of a property sheet
    Dialog,  // top-level dialog (no caption in the table: no title bar)
};

// Controls nobody addresses (id -1) get ids from here on, by their index,
// so their pictures can be set after creation.
constexpr int kWin32AnonymousIdBase = 0x7000;

// The native id of the control at `index` of the table.
int Win32ControlId(const CDialogTemplate& tmpl, size_t index);
// The table's id for a native id; -1 for anonymous controls.
int Win32ModelId(int nativeId);

// The template bytes, DWORD-aligned (keep the vector alive while the
// window is created from it).
std::vector<uint32_t> BuildWin32Template(const CDialogTemplate& tmpl, EWin32TemplateUse use, bool minimiseBox);
