#pragma once
// Dialog units from a font: a horizontal unit is a quarter of the font's
// average character width, a vertical unit an eighth of its height, so
// templates keep their proportions at any font size and dpi.
#include <QFont>
#include <QRect>

struct CDialogTemplate;

class CDialogUnits {
public:
    explicit CDialogUnits(const QFont& font);
    CDialogUnits(int baseX, int baseY) : m_nBaseX(baseX), m_nBaseY(baseY) {}

    // The font a template names, on this system: the dialog font of the
    // old systems maps to the desktop's sans font at the same size.
    static QFont TemplateFont(const CDialogTemplate& tmpl);

    int BaseX() const { return m_nBaseX; }  // px: average character width
    int BaseY() const { return m_nBaseY; }  // px: character height
    int X(int du) const;                    // px, rounded as the old MulDiv
    int Y(int du) const;
    QRect Rect(int x, int y, int cx, int cy) const;

private:
    int m_nBaseX;
    int m_nBaseY;
};
