#include "ui/win32/Win32Bitmap.h"

#include "platform/Resources.h"

#include <algorithm>

#include "platform/WinApi.h"
#include <objidl.h>
#include <shlwapi.h>

// GDI+'s flat interface (its C++ classes are not needed for decoding).
extern "C" {
struct GpBitmapOpaque;
typedef struct {
    UINT32 GdiplusVersion;
    void* DebugEventCallback;
    BOOL SuppressBackgroundThread;
    BOOL SuppressExternalCodecs;
} VorlaneGdiplusStartupInput;
int WINAPI GdiplusStartup(ULONG_PTR* token, const VorlaneGdiplusStartupInput* input, void* output);
int WINAPI GdipCreateBitmapFromStream(IStream* stream, GpBitmapOpaque** bitmap);
int WINAPI GdipCreateHBITMAPFromBitmap(GpBitmapOpaque* bitmap, HBITMAP* hbm, DWORD background);
int WINAPI GdipCreateHICONFromBitmap(GpBitmapOpaque* bitmap, HICON* icon);
int WINAPI GdipDisposeImage(GpBitmapOpaque* image);
}

namespace {

bool StartGdiplus()
{
    static bool started = [] {
        VorlaneGdiplusStartupInput input = {1, nullptr, FALSE, FALSE};
        ULONG_PTR token = 0;
        return GdiplusStartup(&token, &input, nullptr) == 0;
    }();
    return started;
}

const CResource* Picture(const std::string& name, bool iconOnly)
{
    if (!iconOnly)
        if (const CResource* r = FindResource("BITMAP", name.c_str()))
            return r;
    return FindResource("ICON", name.c_str());
}

GpBitmapOpaque* Decode(const CResource* r)
{
    if (!r || !StartGdiplus())
        return nullptr;
    IStream* stream = SHCreateMemStream(r->data, static_cast<UINT>(r->size));
    if (!stream)
        return nullptr;
    GpBitmapOpaque* bitmap = nullptr;
    if (GdipCreateBitmapFromStream(stream, &bitmap) != 0)
        bitmap = nullptr;
    stream->Release();
    return bitmap;
}

HBITMAP Panel(int cx, int cy)
{
    HDC screen = GetDC(nullptr);
    HBITMAP bmp = CreateCompatibleBitmap(screen, std::max(cx, 1), std::max(cy, 1));
    HDC dc = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(dc, bmp);
    RECT rect = {0, 0, std::max(cx, 1), std::max(cy, 1)};
    HBRUSH fill = CreateSolidBrush(RGB(0xD8, 0xDC, 0xE4));
    FillRect(dc, &rect, fill);
    DeleteObject(fill);
    HBRUSH frame = CreateSolidBrush(RGB(0x90, 0x98, 0xA8));
    FrameRect(dc, &rect, frame);
    DeleteObject(frame);
    SelectObject(dc, old);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return bmp;
}

void WriteText(HBITMAP bmp, const std::vector<CPictureTextBox>& boxes, const std::string& text)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bmp);
    SetBkMode(dc, TRANSPARENT);
    size_t start = 0;
    for (const CPictureTextBox& box : boxes) {
        if (start > text.size())
            break;
        size_t end = text.find('\n', start);
        std::wstring line = Widen(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? text.size() + 1 : end + 1;
        RECT rect = {box.x, box.y, box.x + box.cx, box.y + box.cy};
        HFONT font = nullptr;
        for (int px = std::max(6, box.cy * 4 / 5); px >= 6; --px) {
            if (font)
                DeleteObject(font);
            font = CreateFontW(-px, 0, 0, 0, box.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                               OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH,
                               L"MS Shell Dlg");
            SelectObject(dc, font);
            SIZE size = {};
            GetTextExtentPoint32W(dc, line.c_str(), static_cast<int>(line.size()), &size);
            if (size.cx <= box.cx && size.cy <= box.cy + 2)
                break;
        }
        SetTextColor(dc, RGB((box.rgb >> 16) & 0xFF, (box.rgb >> 8) & 0xFF, box.rgb & 0xFF));
        DrawTextW(dc, line.c_str(), static_cast<int>(line.size()), &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        SelectObject(dc, GetStockObject(SYSTEM_FONT));
        if (font)
            DeleteObject(font);
    }
    SelectObject(dc, old);
    DeleteDC(dc);
}

// The screen's pixels per inch against the 96 the pictures are drawn for.
int ScreenDpi()
{
    HDC screen = GetDC(nullptr);
    int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen)
        ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

// A new `cx` x `cy` bitmap that `draw(dst, src)` paints from `bmp` (selected
// into `src`); `bmp` is freed.
template <class Draw>
HBITMAP Redrawn(HBITMAP bmp, int cx, int cy, Draw draw)
{
    HDC screen = GetDC(nullptr);
    HDC src = CreateCompatibleDC(screen);
    HDC dst = CreateCompatibleDC(screen);
    HBITMAP out = CreateCompatibleBitmap(screen, std::max(cx, 1), std::max(cy, 1));
    HGDIOBJ oldSrc = SelectObject(src, bmp);
    HGDIOBJ oldDst = SelectObject(dst, out);
    draw(dst, src);
    SelectObject(src, oldSrc);
    SelectObject(dst, oldDst);
    DeleteDC(src);
    DeleteDC(dst);
    ReleaseDC(nullptr, screen);
    DeleteObject(bmp);
    return out;
}

// The picture at the screen's scale (144 dpi: half as large again), so it
// keeps its place beside text that the dialog font scales; `bmp` is freed.
HBITMAP ScaledToScreen(HBITMAP bmp)
{
    int dpi = ScreenDpi();
    if (!bmp || dpi == 96)
        return bmp;
    BITMAP bm = {};
    GetObjectW(bmp, sizeof bm, &bm);
    int cx = MulDiv(bm.bmWidth, dpi, 96), cy = MulDiv(bm.bmHeight, dpi, 96);
    return Redrawn(bmp, cx, cy, [&](HDC dst, HDC src) {
        SetStretchBltMode(dst, HALFTONE);
        SetBrushOrgEx(dst, 0, 0, nullptr);
        StretchBlt(dst, 0, 0, cx, cy, src, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
    });
}

}  // namespace

HBITMAP LengthenedBitmap(HBITMAP bmp, int height)
{
    BITMAP bm = {};
    if (!bmp || !GetObjectW(bmp, sizeof bm, &bm) || bm.bmHeight >= height)
        return bmp;
    return Redrawn(bmp, bm.bmWidth, height, [&](HDC dst, HDC src) {
        BitBlt(dst, 0, 0, bm.bmWidth, bm.bmHeight, src, 0, 0, SRCCOPY);
        StretchBlt(dst, 0, bm.bmHeight, bm.bmWidth, height - bm.bmHeight, src, 0, bm.bmHeight - 1, bm.bmWidth, 1,
                   SRCCOPY);
    });
}

HBITMAP LoadWin32Bitmap(const std::string& name, int fallbackCx, int fallbackCy,
                        const std::vector<CPictureTextBox>* boxes, const std::string& text, bool scale)
{
    HBITMAP bmp = nullptr;
    if (GpBitmapOpaque* picture = Decode(Picture(name, false))) {
        if (GdipCreateHBITMAPFromBitmap(picture, &bmp, 0xFFFFFFFF) != 0)
            bmp = nullptr;
        GdipDisposeImage(picture);
    }
    int dpi = scale ? ScreenDpi() : 96;
    if (!bmp)
        bmp = Panel(fallbackCx, fallbackCy);
    else if (scale)
        bmp = ScaledToScreen(bmp);
    if (bmp && boxes && !text.empty()) {
        // The boxes are in the picture's own pixels: they grow with it.
        std::vector<CPictureTextBox> scaled = *boxes;
        for (CPictureTextBox& b : scaled) {
            b.x = MulDiv(b.x, dpi, 96);
            b.y = MulDiv(b.y, dpi, 96);
            b.cx = MulDiv(b.cx, dpi, 96);
            b.cy = MulDiv(b.cy, dpi, 96);
        }
        WriteText(bmp, scaled, text);
    }
    return bmp;
}

HICON LoadWin32Icon(const std::string& name, int size)
{
    (void)size;
    HICON icon = nullptr;
    if (GpBitmapOpaque* picture = Decode(Picture(name, true))) {
        if (GdipCreateHICONFromBitmap(picture, &icon) != 0)
            icon = nullptr;
        GdipDisposeImage(picture);
    }
    return icon;
}
