#include "ui/MessageBoxInfo.h"

#include <algorithm>

#include "ui/UiDefs.h"

unsigned CMessageBoxInfo::Buttons() const
{
    return flags & MB_TYPEMASK;
}

unsigned CMessageBoxInfo::Icon() const
{
    return flags & MB_ICONMASK;
}

std::vector<int> CMessageBoxInfo::Answers() const
{
    switch (Buttons()) {
    case MB_OKCANCEL:
        return {IDOK, IDCANCEL};
    case MB_YESNOCANCEL:
        return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO:
        return {IDYES, IDNO};
    default:
        return {IDOK};
    }
}

int CMessageBoxInfo::DefaultAnswer() const
{
    std::vector<int> answers = Answers();
    size_t index = (flags & MB_DEFMASK) >> 8;
    return answers[index < answers.size() ? index : 0];
}

int CMessageBoxInfo::CancelAnswer() const
{
    switch (Buttons()) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
        return IDCANCEL;
    case MB_YESNO:
        return IDNO;  // Yes/No boxes cannot be escaped; No is the safe answer
    default:
        return IDOK;
    }
}

bool CMessageBoxInfo::Allows(int answer) const
{
    std::vector<int> answers = Answers();
    return std::find(answers.begin(), answers.end(), answer) != answers.end();
}
