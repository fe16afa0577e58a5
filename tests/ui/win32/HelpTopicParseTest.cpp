// The Windows help window reads a topic's HTML into text and formatting
// spans for its rich edit: what a technician sees is the text, and the
// headings, list items, bold, code and links at the right characters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/win32/Win32HelpWindow.h"

namespace {

using Help = CWin32HelpWindow;

struct SSpanSeen {
    Help::ESpan kind;
    std::wstring text;
    std::string href;
    bool operator==(const SSpanSeen& o) const { return kind == o.kind && text == o.text && href == o.href; }
};
void PrintTo(const SSpanSeen& s, std::ostream* os)
{
    *os << "span " << s.kind << " of " << s.text.size() << " characters" << (s.href.empty() ? "" : " -> " + s.href);
}

struct STopicRow {
    const char* name;
    const char* html;
    const char* title;
    std::wstring text;
    std::vector<SSpanSeen> spans;
};
void PrintTo(const STopicRow& row, std::ostream* os) { *os << row.name; }

class HelpTopicParse : public ::testing::TestWithParam<STopicRow> {};

TEST_P(HelpTopicParse, TextAndSpansAreWhatTheTopicSays)
{
    const STopicRow& row = GetParam();
    Help::CTopicText topic = Help::ParseTopic(row.html);
    EXPECT_EQ(topic.title, row.title);
    EXPECT_EQ(topic.text, row.text);
    std::vector<SSpanSeen> seen;
    for (const Help::CSpan& s : topic.spans) {
        ASSERT_LE(s.begin, s.end);
        ASSERT_LE(s.end, topic.text.size());
        seen.push_back({s.kind, topic.text.substr(s.begin, s.end - s.begin), s.href});
    }
    EXPECT_EQ(seen, row.spans);
}

INSTANTIATE_TEST_SUITE_P(
    Topics, HelpTopicParse,
    ::testing::Values(
        // The title goes to the window's caption; style and script are no text.
        STopicRow{"title_heading_paragraphs",
                  "<html><head><title>Serial\n  port</title><style>p { margin: 0 }</style>"
                  "<script>var x = 1;</script></head>"
                  "<body><h1>Serial port</h1><p>First\n   paragraph.</p><p>Second.</p></body></html>",
                  "Serial port", L"Serial port\n\nFirst paragraph.\n\nSecond.", {{Help::SPAN_H1, L"Serial port", ""}}},
        STopicRow{"list_items", "<h2>Steps</h2><ol><li>Open Device Manager.</li><li>Find the port.</li></ol>", "",
                  L"Steps\n\nOpen Device Manager.\nFind the port.",
                  {{Help::SPAN_H2, L"Steps", ""},
                   {Help::SPAN_ITEM, L"Open Device Manager.", ""},
                   {Help::SPAN_ITEM, L"Find the port.", ""}}},
        // A link keeps its target; bold and code are spans of their words.
        STopicRow{"link_bold_code",
                  "<p>See <a href=\"topic100.html\">the contents</a>, press <b>Next</b> or type "
                  "<code>COM3</code>.</p>",
                  "", L"See the contents, press Next or type COM3.",
                  {{Help::SPAN_LINK, L"the contents", "topic100.html"},
                   {Help::SPAN_BOLD, L"Next", ""},
                   {Help::SPAN_CODE, L"COM3", ""}}},
        STopicRow{"entities", "<p>A &amp; B &lt;C&gt; &mdash; x&nbsp;y &hellip;</p>", "",
                  L"A & B <C> \u2014 x y ...", {}},
        // Preformatted text keeps its line breaks and blanks.
        STopicRow{"preformatted", "<p>Type:</p><pre>cd C:\\Tarvell\n  VorlaneFyx.exe --help</pre>", "",
                  L"Type:\n\ncd C:\\Tarvell\n  VorlaneFyx.exe --help", {}},
        // A tag that never closes ends the topic where it begins.
        STopicRow{"cut_off", "<p>Whole.</p><p>Cut <b", "", L"Whole.\n\nCut", {}}),
    [](const ::testing::TestParamInfo<STopicRow>& info) { return std::string(info.param.name); });

}  // namespace
