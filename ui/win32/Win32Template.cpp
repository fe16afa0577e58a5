#include "ui/win32/Win32Template.h"

#include <cstring>

#include "platform/WinApi.h"
#include <commctrl.h>

namespace {

// Appends to a byte buffer that is copied into DWORDs at the end.
class CWriter {
public:
    void Word(uint16_t w) { Raw(&w, 2); }
    void Dword(uint32_t d) { Raw(&d, 4); }
    void Short(int v) { Word(static_cast<uint16_t>(static_cast<int16_t>(v))); }
    void Text(const std::string& s)
    {
        std::wstring w = Widen(s);
        Raw(w.c_str(), (w.size() + 1) * sizeof(wchar_t));
    }
    void AlignDword()
    {
        while (m_bytes.size() % 4)
            m_bytes.push_back(0);
    }
    void PatchWord(size_t at, uint16_t w) { std::memcpy(&m_bytes[at], &w, 2); }
    size_t Size() const { return m_bytes.size(); }
    std::vector<uint32_t> Dwords()
    {
        AlignDword();
        std::vector<uint32_t> out(m_bytes.size() / 4);
        std::memcpy(out.data(), m_bytes.data(), m_bytes.size());
        return out;
    }

private:
    void Raw(const void* p, size_t n)
    {
        auto* b = static_cast<const unsigned char*>(p);
        m_bytes.insert(m_bytes.end(), b, b + n);
    }
    std::vector<unsigned char> m_bytes;
};

struct CNativeControl {
    uint32_t style = 0;
    uint32_t exStyle = 0;
    uint16_t atom = 0;        // predefined class, or 0 for `className`
    const wchar_t* className = nullptr;
};

CNativeControl Native(const CControlTemplate& c)
{
    CNativeControl n;
    uint32_t common = WS_CHILD;
    if (!(c.style & CS_HIDDEN))
        common |= WS_VISIBLE;
    if (c.style & CS_DISABLED)
        common |= WS_DISABLED;
    switch (c.kind) {
    case EControlKind::StaticText:
        if (c.style & CS_SELECTABLE) {
            // Selectable text: a read-only edit without a frame.
            n.atom = 0x0081;
            n.style = ES_READONLY | ES_MULTILINE | WS_TABSTOP;
        } else {
            n.atom = 0x0082;
            n.style = (c.style & CS_CENTER) ? SS_CENTER : (c.style & CS_RIGHT) ? SS_RIGHT : SS_LEFT;
            if (c.style & CS_NOWRAP)
                n.style = (c.style & (CS_CENTER | CS_RIGHT)) ? n.style : SS_LEFTNOWORDWRAP;
            if (c.style & CS_LARGE)
                n.style |= SS_CENTERIMAGE;  // one line, centred in its height
        }
        if (c.style & CS_SUNKEN)
            n.style |= SS_SUNKEN;
        if (c.style & CS_BORDER)
            n.style |= WS_BORDER;
        break;
    case EControlKind::BitmapStatic:
        n.atom = 0x0082;
        n.style = SS_BITMAP | SS_REALSIZECONTROL;
        break;
    case EControlKind::GroupBox:
        n.atom = 0x0080;
        n.style = BS_GROUPBOX;
        break;
    case EControlKind::PushButton:
        n.atom = 0x0080;
        n.style = BS_PUSHBUTTON | WS_TABSTOP;
        break;
    case EControlKind::DefPushButton:
        n.atom = 0x0080;
        n.style = BS_DEFPUSHBUTTON | WS_TABSTOP;
        break;
    case EControlKind::CheckBox:
        // Not automatic: the page model toggles it and the view follows.
        n.atom = 0x0080;
        n.style = BS_CHECKBOX | WS_TABSTOP;
        break;
    case EControlKind::RadioButton:
        n.atom = 0x0080;
        n.style = BS_RADIOBUTTON;
        if (c.style & CS_GROUP)
            n.style |= WS_GROUP | WS_TABSTOP;
        break;
    case EControlKind::Edit:
        n.atom = 0x0081;
        n.style = ES_LEFT | WS_TABSTOP;
        n.exStyle = WS_EX_CLIENTEDGE;
        if (c.style & CS_CENTER)
            n.style = ES_CENTER | WS_TABSTOP;
        if (c.style & CS_PASSWORD)
            n.style |= ES_PASSWORD;
        if (c.style & CS_AUTOHSCROLL)
            n.style |= ES_AUTOHSCROLL;
        if (c.style & CS_MULTILINE)
            n.style |= ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL;
        if (c.style & CS_READONLY)
            n.style |= ES_READONLY;
        break;
    case EControlKind::ProgressBar:
        n.className = PROGRESS_CLASSW;
        n.style = WS_BORDER;
        break;
    }
    if (c.kind == EControlKind::GroupBox || c.kind == EControlKind::StaticText || c.kind == EControlKind::BitmapStatic)
        n.style &= ~static_cast<uint32_t>(WS_TABSTOP) | (c.style & CS_SELECTABLE ? WS_TABSTOP : 0);
    n.style |= common;
    return n;
}

}  // namespace

int Win32ControlId(const CDialogTemplate& tmpl, size_t index)
{
    int id = tmpl.controls[index].id;
    return id == -1 ? kWin32AnonymousIdBase + static_cast<int>(index) : id;
}

int Win32ModelId(int nativeId)
{
    return nativeId >= kWin32AnonymousIdBase && nativeId < kWin32AnonymousIdBase + 0x1000 ? -1 : nativeId;
}

std::vector<uint32_t> BuildWin32Template(const CDialogTemplate& tmpl, EWin32TemplateUse use, bool minimiseBox)
{
    CWriter w;
    uint32_t style = DS_SETFONT | DS_FIXEDSYS;  // with "MS Shell Dlg": the system's dialog font
    if (use == EWin32TemplateUse::Page) {
        style |= WS_CHILD | WS_CAPTION;
    } else {
        style |= WS_POPUP | DS_MODALFRAME | WS_CLIPSIBLINGS | DS_CENTER;
        if (!tmpl.caption.empty())
            style |= WS_CAPTION | WS_SYSMENU;
        if (minimiseBox)
            style |= WS_MINIMIZEBOX;
    }
    w.Word(1);       // dlgVer
    w.Word(0xFFFF);  // signature: extended template
    w.Dword(0);      // helpID
    w.Dword(use == EWin32TemplateUse::Dialog ? WS_EX_CONTROLPARENT : 0);
    w.Dword(style);
    size_t countAt = w.Size();
    w.Word(0);
    w.Short(0);
    w.Short(0);
    w.Short(tmpl.cx);
    w.Short(tmpl.cy);
    w.Word(0);  // no menu
    w.Word(0);  // the dialog class
    w.Text(tmpl.caption);
    w.Word(static_cast<uint16_t>(tmpl.pointSize > 0 ? tmpl.pointSize : 8));
    w.Word(FW_NORMAL);
    w.Word(0);  // italic, charset (DEFAULT_CHARSET is 1: set below)
    w.PatchWord(w.Size() - 2, 0x0100);
    w.Text("MS Shell Dlg");
    uint16_t count = 0;
    for (size_t i = 0; i < tmpl.controls.size(); ++i) {
        const CControlTemplate& c = tmpl.controls[i];
        CNativeControl n = Native(c);
        w.AlignDword();
        w.Dword(0);  // helpID
        w.Dword(n.exStyle);
        w.Dword(n.style);
        w.Short(c.x);
        w.Short(c.y);
        w.Short(c.cx);
        w.Short(c.cy);
        w.Dword(static_cast<uint32_t>(Win32ControlId(tmpl, i)));
        if (n.atom) {
            w.Word(0xFFFF);
            w.Word(n.atom);
        } else {
            w.Text(Narrow(n.className));
        }
        w.Text(c.kind == EControlKind::BitmapStatic ? std::string() : c.text);
        w.Word(0);  // no creation data
        ++count;
    }
    w.PatchWord(countAt, count);
    return w.Dwords();
}
