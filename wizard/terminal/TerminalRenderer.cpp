#include "wizard/terminal/TerminalRenderer.h"

#include <algorithm>

#include "platform/Clock.h"
#include "platform/Format.h"
#include "ui/Control.h"
#include "ui/Dialog.h"
#include "ui/PropertySheetEx.h"

namespace {

// Inclusive: controls exactly 4 units apart still share a row, 5 units apart they do not.
constexpr int kRowTolerance = 4;       // dialog units: controls this close share a printed row
// Also inclusive: a height of 14 may share a row, 15 stands alone.
constexpr int kSingleLineHeight = 14;  // dialog units: taller controls print on lines of their own

bool Shows(const CControl& c)
{
    return c.IsWindowVisible();
}

// The button text without its mnemonic marks ("&Finish" reads "Finish").
std::string Plain(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // The mark copies the next character unread, so "&&" becomes a single "&". A "&" at the
        // very end has nothing to mark and is kept as text.
        if (text[i] == '&' && i + 1 < text.size()) {
            out += text[++i];
            continue;
        }
        if (text[i] != '\r')
            out += text[i];
    }
    return out;
}

std::string TrimRight(std::string text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n'))
        text.pop_back();
    return text;
}

}  // namespace

CTerminalRenderer::CTerminalRenderer(CTerminalIo& io) : m_io(io), m_dwLastChange(GetTickCount()) {}

void CTerminalRenderer::Touch()
{
    m_dwLastChange = GetTickCount();
}

// Works line by line, so line breaks already in the text are kept, a trailing one included.
// Lengths count bytes. The width must be at least 1: with 0 a long word would never get shorter
// and the inner loop would not end.
std::string CTerminalRenderer::Wrap(const std::string& text, size_t width)
{
    std::string out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t nl = text.find('\n', start);
        std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        while (line.size() > width) {
            // The blank may stand at index width itself, since it is not printed. With width 5,
            // "ab cdef" is cut at 2 into "ab" and "cdef". With no blank, or only one at the start,
            // the line is cut hard at width, because a cut at 0 would print an empty line.
            size_t cut = line.rfind(' ', width);
            if (cut == std::string::npos || cut == 0)
                cut = width;
            out += line.substr(0, cut) + "\n";
            line = line.substr(cut);
            size_t first = line.find_first_not_of(' ');
            line = first == std::string::npos ? std::string() : line.substr(first);
        }
        out += line;
        if (nl == std::string::npos)
            break;
        out += "\n";
        start = nl + 1;
    }
    return out;
}

std::string CTerminalRenderer::ProgressBar(int lower, int upper, int pos, int width)
{
    int span = upper - lower;
    int done = pos - lower;
    // Clamping keeps a position outside the range between 0 and 100 percent, and an empty or
    // reversed range counts as 0. The product is formed in long long so that a large range can't
    // overflow. Division rounds down: 50 in 0..200 gives 25% and 7 of 30 marks, and 100% appears
    // only at the end of the range.
    int percent = span > 0 ? static_cast<int>((static_cast<long long>(std::clamp(done, 0, span)) * 100) / span) : 0;
    int filled = span > 0 ? static_cast<int>((static_cast<long long>(std::clamp(done, 0, span)) * width) / span) : 0;
    return "[" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(width - filled), '-') +
           "] " + Format("%3d%%", percent);
}

bool CTerminalRenderer::IsProgressText(const CControl& control) const
{
    return control.Kind() == EControlKind::StaticText && m_progressTextIds.count(control.GetDlgCtrlID()) != 0;
}

// An empty result means the control is not printed, and Rows() skips it without opening a row.
// Progress texts are left out here because DrawProgress() puts them on the bar's line.
std::string CTerminalRenderer::Describe(const CControl& c) const
{
    std::string text = Plain(c.GetWindowText());
    switch (c.Kind()) {
    case EControlKind::CheckBox:
        return std::string(c.GetCheck() ? "[x] " : "[ ] ") + text + (c.IsWindowEnabled() ? "" : " (unavailable)");
    case EControlKind::RadioButton:
        return std::string(c.GetCheck() ? "(o) " : "( ) ") + text + (c.IsWindowEnabled() ? "" : " (unavailable)");
    case EControlKind::GroupBox:
        return text.empty() ? std::string() : "-- " + text + " --";
    case EControlKind::StaticText:
        return IsProgressText(c) ? std::string() : text;
    default:
        return std::string();  // pictures, buttons, edits (never their text), bars
    }
}

std::string CTerminalRenderer::Rows(std::vector<CControl*> controls)
{
    // Reading order: rows top to bottom, left to right in a row. Short
    // controls side by side share a printed row; taller ones stand alone.
    std::stable_sort(controls.begin(), controls.end(), [](const CControl* a, const CControl* b) {
        if (std::abs(a->Template().y - b->Template().y) > kRowTolerance)
            return a->Template().y < b->Template().y;
        return a->Template().x < b->Template().x;
    });
    std::string out;
    std::string row;
    int rowY = 0;
    bool rowOpen = false;
    auto endRow = [&] {
        if (rowOpen && !row.empty())
            out += TrimRight(row) + "\n";
        row.clear();
        rowOpen = false;
    };
    for (CControl* c : controls) {
        std::string item = Describe(*c);
        if (item.empty())
            continue;
        // Text that is multi-line, in a tall control or longer than 40 bytes would spoil a shared
        // row, so it gets lines of its own.
        bool alone = item.find('\n') != std::string::npos || c->Template().cy > kSingleLineHeight ||
                     item.size() > 40;
        // The open row must be written before a control that stands alone, or the row's earlier
        // items would come out below it.
        if (rowOpen && (alone || std::abs(c->Template().y - rowY) > kRowTolerance))
            endRow();
        if (alone) {
            out += Wrap(TrimRight(item)) + "\n";
            continue;
        }
        if (!rowOpen) {
            rowOpen = true;
            // The row keeps the y of its first control, so small steps don't add up: with y at 10,
            // 14 and 18 in that order, the third is 8 away from 10 and starts a new row.
            rowY = c->Template().y;
        } else {
            row += "  ";
        }
        row += item;
    }
    endRow();
    return out;
}

void CTerminalRenderer::PrintWindow(CUiWindow& window)
{
    std::vector<CControl*> groups;
    std::vector<CControl*> visible;
    for (const auto& c : window.Controls()) {
        if (!Shows(*c))
            continue;
        // The baseline for later changes. Hidden controls get no entry, so a text that first
        // becomes visible later is compared with an empty string and printed in full.
        m_shown[c.get()] = {c->GetWindowText(), c->GetCheck()};
        (c->Kind() == EControlKind::GroupBox ? groups : visible).push_back(c.get());
    }
    // A group box is printed with the controls inside its frame.
    auto inside = [](const CControl* g, const CControl* c) {
        const CControlTemplate& a = g->Template();
        const CControlTemplate& b = c->Template();
        // Only the control's top left corner counts. The frame's left and top edges belong to it,
        // the right and bottom ones do not.
        return b.x >= a.x && b.y >= a.y && b.x < a.x + a.cx && b.y < a.y + a.cy;
    };
    std::map<CControl*, std::vector<CControl*>> members;
    std::vector<CControl*> top;
    for (CControl* c : visible) {
        CControl* owner = nullptr;
        // With nested frames the smallest one around the control owns it, so the control is
        // printed once, under the innermost caption. Of frames with equal area the first in the
        // window's order wins.
        for (CControl* g : groups)
            if (inside(g, c) && (!owner || g->Template().cx * g->Template().cy <
                                               owner->Template().cx * owner->Template().cy))
                owner = g;
        if (owner)
            members[owner].push_back(c);
        else
            top.push_back(c);
    }
    std::vector<CControl*> blocks = top;
    blocks.insert(blocks.end(), groups.begin(), groups.end());
    std::stable_sort(blocks.begin(), blocks.end(), [](const CControl* a, const CControl* b) {
        if (a->Template().y != b->Template().y)
            return a->Template().y < b->Template().y;
        return a->Template().x < b->Template().x;
    });
    std::string out;
    std::vector<CControl*> pending;
    for (CControl* b : blocks) {
        if (b->Kind() != EControlKind::GroupBox) {
            pending.push_back(b);
            continue;
        }
        // Controls outside any frame are collected until the next group box and written before it,
        // which keeps the top to bottom order. Those after the last box are written behind the
        // loop.
        out += Rows(pending);
        pending.clear();
        std::string head = Describe(*b);
        if (!head.empty())
            out += head + "\n";
        out += Rows(members[b]);
    }
    out += Rows(pending);
    m_io.Print(out);
    m_pLastText = nullptr;
}

void CTerminalRenderer::AnnounceActivePage()
{
    if (!m_pSheet)
        return;
    CPropertyPageEx* page = m_pSheet->GetActivePage();
    if (!page || page == m_pAnnounced)
        return;
    // The held back progress belongs to the page being left, so it must go out before m_pBar is
    // cleared and the new title is printed.
    FlushProgress();
    m_pAnnounced = page;
    m_pBar = nullptr;
    std::string title = page->HidesHeader() || page->HeaderTitle().empty() ? m_pSheet->GetWindowText()
                                                                            : page->HeaderTitle();
    while (!title.empty() && title.front() == ' ')
        title.erase(title.begin());
    m_io.FreshLine();
    m_io.Print("\n=== " + title + " ===\n");
    // The header's mark (demo mode) under the title of every page with a header.
    if (!page->HidesHeader() && !m_pSheet->HeaderMark().empty())
        m_io.Print("[" + m_pSheet->HeaderMark() + "]\n");
    PrintWindow(*page);
    Touch();
}

// The first property sheet to open becomes the one followed; later sheets are ignored while it is
// open. A sheet prints nothing here, as its text comes with the activation of a page. For a dialog
// the active page is announced first, so that the page stands above the dialog opened from it.
void CTerminalRenderer::WindowOpened(CUiWindow& window)
{
    if (auto* sheet = dynamic_cast<CPropertySheetEx*>(&window)) {
        if (!m_pSheet)
            m_pSheet = sheet;
        return;
    }
    if (dynamic_cast<CDialog*>(&window)) {
        AnnounceActivePage();
        FlushProgress();
        std::string caption = window.GetWindowText();
        m_io.FreshLine();
        m_io.Print("\n--- " + (caption.empty() ? std::string("Dialog") : caption) + " ---\n");
        // OnInitDialog has not run yet: its texts arrive as changes.
        PrintWindow(window);
    }
}

void CTerminalRenderer::WindowClosed(CUiWindow& window, int result)
{
    (void)result;
    if (&window == m_pSheet) {
        FlushProgress();
        m_pSheet = nullptr;
        m_pAnnounced = nullptr;
    }
    // The record is keyed by address. An entry left behind could be matched to a new control at
    // the same address and suppress its first text.
    for (const auto& c : window.Controls())
        m_shown.erase(c.get());
}

void CTerminalRenderer::PageActivated(CPropertySheetEx& sheet, CPropertyPageEx& page)
{
    (void)page;
    if (!m_pSheet)
        m_pSheet = &sheet;
    if (&sheet == m_pSheet)
        AnnounceActivePage();
}

void CTerminalRenderer::ControlChanged(CUiWindow& window, CControl& control, unsigned what)
{
    if (&window == m_pSheet)
        return;  // the button row: the driver acts on it, nobody reads it
    if (auto* page = dynamic_cast<CPropertyPageEx*>(&window)) {
        // A page is printed whole when its activation is done; what it sets
        // up until then is part of that.
        if (!m_pSheet || page != m_pSheet->GetActivePage() || page != m_pAnnounced)
            return;
    } else if (!dynamic_cast<CDialog*>(&window)) {
        return;
    }
    // Comes after the filters but before the throttling of progress, so a bar that moves without
    // being printed still counts as activity in LastChange().
    Touch();
    if (control.Kind() == EControlKind::ProgressBar) {
        if (what & CC_VISIBLE && !control.IsWindowVisible()) {
            // The bar's last state is written before it is let go, since FlushProgress() redraws
            // through m_pBar.
            if (&control == m_pBar) {
                FlushProgress();
                m_pBar = nullptr;
            }
            return;
        }
        if (what & CC_PROGRESS && control.IsWindowVisible()) {
            // A different bar starts afresh. The old one's pending state is printed first, then
            // the percent of -1 marks that nothing was drawn yet for the new one.
            if (m_pBar != &control) {
                FlushProgress();
                m_pBar = &control;
                m_nLastPercent = -1;
                m_nNextPlainPercent = 0;
            }
            DrawProgress(false);
        }
        return;
    }
    if (IsProgressText(control)) {
        if (m_pBar && (what & CC_TEXT))
            DrawProgress(false);
        return;
    }
    if (what & (CC_TEXT | CC_VISIBLE))
        PrintTextChange(control);
    if (what & CC_CHECK)
        PrintCheckChange(control);
}

void CTerminalRenderer::PrintTextChange(CControl& control)
{
    // A hidden control returns before its record is touched. Text set while it is hidden is thus
    // still new when CC_VISIBLE arrives.
    if (control.Kind() != EControlKind::StaticText || !control.IsWindowVisible())
        return;
    const std::string now = control.GetWindowText();
    CShown& shown = m_shown[&control];
    const std::string old = shown.text;
    if (now == old)
        return;
    shown.text = now;
    // Must precede the continuation test: flushing may write to the terminal, after which the
    // cursor no longer stands behind this control's text.
    FlushProgress();
    const bool continues = m_pLastText == &control && m_io.Writes() == m_nLastTextWrites;
    std::string out;
    // Growing text prints only its addition while the cursor is still behind it: "Reading" to
    // "Reading 5" prints " 5". If something else was written in between, the last line is repeated
    // whole, so "A\nB" to "A\nBC" prints "BC". An empty old text takes the other branch and is
    // printed in full.
    if (!old.empty() && now.compare(0, old.size(), old) == 0) {
        std::string added = now.substr(old.size());
        if (continues) {
            out = added;
        } else if (!added.empty() && added.front() == '\n') {
            m_io.FreshLine();
            out = added.substr(1);
        } else {
            // Text added to a line printed earlier: show that whole line again.
            m_io.FreshLine();
            size_t lineStart = old.rfind('\n');
            out = now.substr(lineStart == std::string::npos ? 0 : lineStart + 1);
        }
    } else {
        // Replaced: from the first line that differs.
        size_t common = 0;
        while (common < old.size() && common < now.size() && old[common] == now[common])
            ++common;
        // Looks for the last line break within the common part. From "Step 1\nWait" to "Step
        // 1\nDone" 7 characters agree, the break is at 6, and "Done" is printed. Without such a
        // break the whole text is printed.
        size_t lineEnd = common > 0 ? now.rfind('\n', common - 1) : std::string::npos;
        m_io.FreshLine();
        out = lineEnd == std::string::npos ? now : now.substr(lineEnd + 1);
    }
    // No line break is added, so the line stays open for a continuation. The write count is taken
    // after printing, so that this print doesn't count as foreign output.
    m_io.Print(Wrap(out));
    m_pLastText = &control;
    m_nLastTextWrites = m_io.Writes();
}

void CTerminalRenderer::PrintCheckChange(CControl& control)
{
    if (control.Kind() != EControlKind::CheckBox && control.Kind() != EControlKind::RadioButton)
        return;
    CShown& shown = m_shown[&control];
    if (shown.check == control.GetCheck())
        return;
    // Recorded before the radio button test, so a button that silently lost its mark is seen as
    // changed when it gets the mark back.
    shown.check = control.GetCheck();
    // A radio button that lost its mark is told by the one that got it.
    if (control.Kind() == EControlKind::RadioButton && !control.GetCheck())
        return;
    FlushProgress();
    m_io.FreshLine();
    m_io.Print(Describe(control) + "\n");
    m_pLastText = nullptr;
}

void CTerminalRenderer::DrawProgress(bool force)
{
    if (!m_pBar)
        return;
    int lower = 0, upper = 0;
    m_pBar->GetRange(lower, upper);
    int pos = m_pBar->GetPos();
    std::string line = "  " + ProgressBar(lower, upper, pos);
    CUiWindow& owner = m_pBar->Owner();
    for (int id : m_progressTextIds) {
        std::string text = owner.GetDlgItemText(id);
        if (!text.empty())
            line += "  " + text;
    }
    int span = upper - lower;
    int percent = span > 0 ? static_cast<int>(static_cast<long long>(std::clamp(pos - lower, 0, span)) * 100 / span) : 0;
    auto now = std::chrono::steady_clock::now();
    // An identical line is dropped unless forced; m_bUnprinted stays as it was.
    if (line == m_strLastProgress && !force)
        return;
    bool draw;
    if (m_io.OutputIsTty()) {
        // In place: every visible step, but not faster than the eye.
        draw = force || percent != m_nLastPercent || now - m_tLastDraw >= std::chrono::milliseconds(100);
    } else {
        // Plain lines: the first, each tenth, the end, and now and then.
        draw = force || m_nLastPercent < 0 || percent >= m_nNextPlainPercent ||
               (percent == 100 && m_nLastPercent != 100) || now - m_tLastDraw >= m_progressInterval;
    }
    if (!draw) {
        // Remembers that the newest state was skipped, so FlushProgress() can print it before
        // other output follows.
        m_bUnprinted = true;
        return;
    }
    m_io.Progress(line);
    m_strLastProgress = line;
    m_nLastPercent = percent;
    m_nNextPlainPercent = (percent / 10 + 1) * 10;
    m_tLastDraw = now;
    m_bUnprinted = false;
}

void CTerminalRenderer::FlushProgress()
{
    // Only a skipped state is drawn again; forcing it bypasses the throttle. The flag is cleared
    // even without a bar, so a later bar doesn't inherit it.
    if (m_pBar && m_bUnprinted)
        DrawProgress(true);
    m_bUnprinted = false;
    m_io.EndProgress();
}

void CTerminalRenderer::PrintBox(const CMessageBoxInfo& info, const CBoxClass& cls)
{
    (void)cls;
    AnnounceActivePage();
    FlushProgress();
    std::string kind;
    switch (info.Icon()) {
    case MB_ICONWARNING:
        kind = " (warning)";
        break;
    case MB_ICONERROR:
        kind = " (error)";
        break;
    case MB_ICONQUESTION:
        kind = " (question)";
        break;
    case MB_ICONINFORMATION:
        kind = " (information)";
        break;
    default:
        break;
    }
    std::string caption = info.caption;
    while (!caption.empty() && caption.front() == ' ')
        caption.erase(caption.begin());
    std::string out = "\n+-- Message" + (caption.empty() ? std::string() : ": " + caption) + kind + "\n";
    // 74 columns plus the "| " in front make 76, within the 78 that Wrap() uses by default. The
    // prefix is added after wrapping so that continuation lines carry it too; an empty text still
    // gives one framed line.
    std::string body = Wrap(info.text, 74);
    size_t start = 0;
    while (start <= body.size()) {
        size_t nl = body.find('\n', start);
        out += "| " + body.substr(start, nl == std::string::npos ? std::string::npos : nl - start) + "\n";
        if (nl == std::string::npos)
            break;
        start = nl + 1;
    }
    std::vector<int> answers = info.Answers();
    int def = info.DefaultAnswer();
    out += "+--";
    // These numbers are what AskBoxAnswer() accepts. Both sides take the order from
    // info.Answers(), and changing it on one side would make a typed number pick another button.
    for (size_t i = 0; i < answers.size(); ++i)
        out += Format(" %zu) %s%s", i + 1, CBoxPolicy::AnswerName(answers[i]).c_str(),
                      answers[i] == def ? " [default]" : "");
    out += "\n";
    m_io.FreshLine();
    m_io.Print(out);
    m_pLastText = nullptr;
}

void CTerminalRenderer::Note(const std::string& text)
{
    AnnounceActivePage();
    FlushProgress();
    m_io.FreshLine();
    m_io.Print(Wrap(text) + "\n");
    m_pLastText = nullptr;
}

void CTerminalRenderer::HelpShown(int topic, const std::string& path)
{
    Note(Format("Help topic %d: %s", topic, path.c_str()));
}

// Moves the last change into the future, so until the wait is over LastChange() can be ahead of
// the clock and callers must allow for that when subtracting. A control change during the wait
// sets it back to the current tick through Touch().
void CTerminalRenderer::Waiting(uint32_t ms)
{
    AnnounceActivePage();
    // The page sleeps; nothing changes until it wakes, which is no stall.
    m_dwLastChange = GetTickCount() + ms;
}
