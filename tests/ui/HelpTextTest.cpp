// One help source for both systems: each shows its own paragraphs.
#include <gtest/gtest.h>

#include "ui/HelpText.h"

TEST(HelpText, EachSystemKeepsItsOwnParagraphsAndTheSharedOnes)
{
    const std::string html =
        "<h1>Ports</h1><p>Shared.</p>"
        "<div class=\"linux\"><p>usermod -aG dialout</p></div>"
        "<div class=\"windows\"><p>Device Manager</p></div>"
        "<div class=\"note\"><p>Any other class stays.</p></div><p>End.</p>";
    struct Row {
        const char* system;
        const char* expected;
    } rows[] = {
        {"linux", "<h1>Ports</h1><p>Shared.</p><div class=\"linux\"><p>usermod -aG dialout</p></div>"
                  "<div class=\"note\"><p>Any other class stays.</p></div><p>End.</p>"},
        {"windows", "<h1>Ports</h1><p>Shared.</p><div class=\"windows\"><p>Device Manager</p></div>"
                    "<div class=\"note\"><p>Any other class stays.</p></div><p>End.</p>"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(HelpForSystem(html, r.system), r.expected) << r.system;
    // This build keeps one known system's paragraphs, not both nor neither.
    const std::string mine = HelpForThisSystem(html);
    EXPECT_TRUE(mine == rows[0].expected || mine == rows[1].expected) << HelpSystemClass() << ": " << mine;
    // A block left open is kept whole rather than cutting the rest away.
    EXPECT_EQ(HelpForSystem("<p>a</p><div class=\"windows\"><p>b", "linux"), "<p>a</p><div class=\"windows\"><p>b");
}
