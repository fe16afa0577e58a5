#include "ui/qt/DialogUnits.h"

#include <QFontMetrics>
#include <QStringList>

#include "ui/DialogTemplate.h"

namespace {
// a * b / c rounded half away from zero.
int MulDiv(int a, int b, int c)
{
    long long p = static_cast<long long>(a) * b;
    long long q = (p >= 0 ? p + c / 2 : p - c / 2) / c;
    return static_cast<int>(q);
}
}  // namespace

CDialogUnits::CDialogUnits(const QFont& font)
{
    QFontMetrics fm(font);
    // Average width as the old systems took it: the width of the 52 letters,
    // halved and rounded.
    int letters = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    m_nBaseX = (letters / 26 + 1) / 2;
    m_nBaseY = fm.height();
}

QFont CDialogUnits::TemplateFont(const CDialogTemplate& tmpl)
{
    QFont font;
    const std::string& name = tmpl.fontName;
    if (name.empty() || name == "MS Sans Serif" || name == "MS Shell Dlg" || name == "MS Shell Dlg 2")
    {
        QStringList families;
        families << QStringLiteral("DejaVu Sans") << QStringLiteral("Liberation Sans")
                 << QStringLiteral("Noto Sans") << QStringLiteral("Sans Serif");
        font.setFamilies(families);
    }
    else
        font.setFamily(QString::fromStdString(name));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(tmpl.pointSize > 0 ? tmpl.pointSize : 8);
    return font;
}

int CDialogUnits::X(int du) const
{
    return MulDiv(du, m_nBaseX, 4);
}

int CDialogUnits::Y(int du) const
{
    return MulDiv(du, m_nBaseY, 8);
}

QRect CDialogUnits::Rect(int x, int y, int cx, int cy) const
{
    return QRect(X(x), Y(y), X(cx), Y(cy));
}
