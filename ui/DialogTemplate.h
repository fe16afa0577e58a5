#pragma once
// Dialog templates as data: one table of controls per page or dialog, with
// positions and sizes in dialog units. The backends lay them out; pages only
// address the controls by id.
#include <string>
#include <utility>
#include <vector>

enum class EControlKind {
    StaticText,
    BitmapStatic,   // shows the BITMAP resource named by `bitmap`
    GroupBox,
    PushButton,
    DefPushButton,  // the dialog's default button (Enter presses it)
    CheckBox,       // automatic: a click toggles the state
    RadioButton,    // automatic: a click checks it and clears its group
    Edit,
    ProgressBar,
};

// Style flags of CControlTemplate::style.
enum : unsigned {
    CS_GROUP = 0x0001,        // radio button: first of a new group
    CS_DISABLED = 0x0002,     // created disabled
    CS_HIDDEN = 0x0004,       // created hidden
    CS_CENTER = 0x0008,       // centred text (statics, edits)
    CS_RIGHT = 0x0010,        // right-aligned text
    CS_PASSWORD = 0x0020,     // edit: shows bullets
    CS_AUTOHSCROLL = 0x0040,  // edit: scrolls horizontally as typed
    CS_BORDER = 0x0080,       // bordered (edit, static)
    CS_SUNKEN = 0x0100,       // sunken frame (static)
    CS_NOWRAP = 0x0200,       // static on one line
    CS_MULTILINE = 0x0400,    // edit over several lines
    CS_READONLY = 0x0800,     // edit
    CS_SELECTABLE = 0x1000,   // static: the operator can select and copy its text
    CS_LARGE = 0x2000,        // static: large bold text, read from across the bench (a verdict)
};

// What a control's text means, for views that colour it (CControl::SetTone).
enum class EControlTone { Plain, Good, Bad };
// The colour every backend gives a toned control's text (0xRRGGBB; Plain:
// the system's own, not given here).
constexpr unsigned ControlToneRgb(EControlTone tone) { return tone == EControlTone::Good ? 0x1B7A2Eu : 0xC01C1Cu; }

// A box of a bitmap static's picture that one line of the control's text is
// written into, centred (picture pixels; colour as 0xRRGGBB). So a picture
// can show what the program carries instead of a text painted into it.
struct CPictureTextBox {
    int x = 0, y = 0, cx = 0, cy = 0;
    unsigned rgb = 0;
    bool bold = false;
};

struct CControlTemplate {
    int id = -1;  // -1 for controls nobody addresses
    EControlKind kind = EControlKind::StaticText;
    std::string text;
    int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    unsigned style = 0;
    std::string bitmap;  // BITMAP resource name of a bitmap static
};

// One row of a template table.
inline CControlTemplate MakeControl(int id, EControlKind kind, const std::string& text, int x, int y, int cx, int cy,
                                    unsigned style = 0)
{
    CControlTemplate c;
    c.id = id;
    c.kind = kind;
    c.text = text;
    c.x = x;
    c.y = y;
    c.cx = cx;
    c.cy = cy;
    c.style = style;
    return c;
}

struct CDialogTemplate {
    int id = 0;
    int cx = 0, cy = 0;  // dialog units
    std::string fontName = "MS Sans Serif";
    int pointSize = 8;
    std::string caption;
    std::vector<CControlTemplate> controls;
    // Bitmap statics that write their text into their picture: control id
    // and the boxes its text lines go into.
    std::vector<std::pair<int, std::vector<CPictureTextBox>>> pictureText;

    const std::vector<CPictureTextBox>* PictureText(int controlId) const
    {
        for (const auto& [id, boxes] : pictureText)
            if (id == controlId)
                return &boxes;
        return nullptr;
    }
};
