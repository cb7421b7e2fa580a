// The change-log renderer in the real web view: its spans, and texts built to make a
// backtracking renderer take minutes, which are cut and drawn at once.
#include "page_fixture.h"

#ifdef ORVEL6_PAGE_TESTS

namespace orvel6::pagetest {
namespace {

// Feeds texts to O6.markdown.render inside the page and judges the DOM it returns. Both tests walk
// a table of cases. The first compares the nodes of the first paragraph or list item exactly,
// while the second only measures text lengths and looks for the .hint element that marks a
// shortened log.
struct PageChangelog : PageFixture {};

// The first paragraph's nodes as [tag or "#text", text, title].
const char* spansOf = R"(
  var p = O6.markdown.render(T.input).querySelector('p, li');
  return Array.prototype.map.call(p.childNodes, function (n) {
    return [n.nodeType === 3 ? '#text' : n.tagName.toLowerCase(), n.textContent, n.title || ''];
  }))";

// A mark without a partner stays text. In the third case no second ** follows, so the first star
// is text, the next one pairs with the star before "shut" and gives em "open ", and the star after
// "shut" is left over.
TEST_F(PageChangelog, SpansEndAtTheirFirstClosingMark) {
    struct Case {
        const char* text;
        json spans;
    } cases[] = {
        {"**bold** and *it* and `co*de`",
         json::array({{"strong", "bold", ""}, {"#text", " and ", ""}, {"em", "it", ""}, {"#text", " and ", ""},
                      {"code", "co*de", ""}})},
        {"[notes](https://example.org/n) [trap](javascript:x) [gap](https://a b)",
         json::array({{"a", "notes", "https://example.org/n"}, {"#text", " ", ""}, {"#text", "trap", ""},
                      {"#text", " [gap](https://a b)", ""}})},
        {"**open *shut* [[x](https://y)", json::array({{"#text", "*", ""}, {"em", "open ", ""}, {"#text", "shut* ", ""},
                                                        {"a", "[x", "https://y"}})},
        {"- item with `x`", json::array({{"#text", "item with ", ""}, {"code", "x", ""}})},
    };
    for (const Case& c : cases) {
        // dump() makes a quoted, escaped JavaScript literal; T.input keeps it for spansOf, which
        // is asked separately.
        run("T.input = " + json(c.text).dump());
        EXPECT_EQ(ask(spansOf), c.spans) << c.text;
    }
}

TEST_F(PageChangelog, HostileLinesAndLogsAreCutAndDrawnAtOnce) {
    // Read from the page, so the cases follow when the limits change.
    const int maxLine = ask("return O6.markdown.maxLine").get<int>();
    const int maxText = ask("return O6.markdown.maxText").get<int>();
    struct Case {
        const char* name;
        std::string build;  // JavaScript giving the text
        int longestLine;    // the longest text drawn, at most
        bool cutNote;
    } cases[] = {
        {"one line of openings", "'['.repeat(120000)", maxLine + 1, false},
        {"unclosed links", "'[a](b'.repeat(30000)", maxLine + 1, false},
        {"lines just under the cut", "('['.repeat(" + std::to_string(maxLine - 1) + ") + '\\n').repeat(400)",
         maxLine - 1, true},
        {"stars and ticks", "('*a`'.repeat(600) + '\\n').repeat(50)", maxLine + 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const json got = ask("var r = O6.markdown.render(" + c.build + "); var longest = 0;"
                             "var w = document.createTreeWalker(r, NodeFilter.SHOW_TEXT);"
                             "while (w.nextNode()) longest = Math.max(longest, w.currentNode.length);"
                             "return [longest, r.textContent.length, !!r.querySelector('.hint')]");
        // Measured per text node, so one uncut line is enough to fail.
        EXPECT_LE(got[0].get<int>(), c.longestLine);
        EXPECT_LE(got[1].get<int>(), maxText + 100);
        // A shortened line alone brings no note; the third case has 400 lines within the line
        // limit, so only the whole text is cut.
        EXPECT_EQ(got[2].get<bool>(), c.cutNote);
    }
}

}  // namespace
}  // namespace orvel6::pagetest

#endif
