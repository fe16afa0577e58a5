#pragma once
// Pictures for the native windows: our BITMAP and ICON resources are PNG
// bytes, which GDI+ decodes into the device-independent bitmaps the
// controls and the property sheet take.
#include <string>
#include <vector>

#include "ui/DialogTemplate.h"

struct HBITMAP__;
struct HICON__;

// The named BITMAP (else ICON) resource as a 32-bit bitmap, its text lines
// written into `boxes` (one line a box, centred, the largest font that
// fits); a plain panel of `fallbackCx` x `fallbackCy` pixels when the
// program carries no such picture. The caller owns the bitmap.
// The picture grows with the screen's dpi unless `scale` is false (the
// system's sheet shows the watermark in a pane of fixed pixels).
HBITMAP__* LoadWin32Bitmap(const std::string& name, int fallbackCx, int fallbackCy,
                           const std::vector<CPictureTextBox>* boxes = nullptr, const std::string& text = std::string(),
                           bool scale = true);
// `bmp` with its bottom row lengthened down to `height` pixels (`bmp`
// freed), or `bmp` itself when it is that tall already. The sheet's
// watermark: the system fills what a short picture leaves with its corner's
// colour, a band across the page.
HBITMAP__* LengthenedBitmap(HBITMAP__* bmp, int height);
// The named ICON resource as an icon; null when there is none.
HICON__* LoadWin32Icon(const std::string& name, int size);
