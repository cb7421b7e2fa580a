// A small Markdown renderer for the change logs. It understands what the logs use (headings,
// paragraphs, "- " lists, **bold**, *italic*, `code` and [links](https://...)) and builds
// elements: the text, which may come from the network, is never parsed as markup.
(function () {
  "use strict";
  var O6 = window.O6 = window.O6 || {};
  var el = O6.dom.el;

  // What is drawn of a log: longer lines and longer logs are cut, so that whatever a server
  // sends, drawing it stays quick.
  var MAX_LINE = 2000;
  var MAX_TEXT = 200000;

  // Inline spans of one line, appended to parent as text nodes and elements: **bold**, *italic*,
  // `code` and [label](address), each span ending at the first closing mark after its start.
  // One pass, with every forward search remembered, so the time stays linear in the line.
  function inline(parent, text) {
    var found = {};
    var blank = /\s/g;
    // The first index of ch (" " for any blank) at or after from, or -1; a later search from no
    // further than the last answer gets that answer again without searching.
    function next(ch, from) {
      var f = found[ch];
      if (f && from >= f.from && (f.at < 0 || from <= f.at)) return f.at;
      var at;
      if (ch === " ") {
        blank.lastIndex = from;
        var m = blank.exec(text);
        at = m ? m.index : -1;
      } else {
        at = text.indexOf(ch, from);
      }
      found[ch] = { from: from, at: at };
      return at;
    }
    // The end of an address starting at `from`: its first ")", unless a blank or the line's end
    // comes first (-1).
    function addressEnd(from) {
      var close = next(")", from), space = next(" ", from);
      return close >= 0 && (space < 0 || close < space) ? close : -1;
    }
    // The span starting at i as [kind, end, inner...], or null.
    function spanAt(i) {
      var c = text[i], j;
      if (c === "*") {
        if (text[i + 1] === "*") {
          j = next("*", i + 2);
          if (j > i + 2 && text[j + 1] === "*") return ["strong", j + 2, text.slice(i + 2, j)];
        }
        j = next("*", i + 1);
        if (j > i + 1) return ["em", j + 1, text.slice(i + 1, j)];
      } else if (c === "`") {
        j = next("`", i + 1);
        if (j > i + 1) return ["code", j + 1, text.slice(i + 1, j)];
      } else if (c === "[") {
        j = next("]", i + 1);
        if (j > i + 1 && text[j + 1] === "(") {
          var k = addressEnd(j + 2);
          if (k > j + 2) return ["a", k + 1, text.slice(i + 1, j), text.slice(j + 2, k)];
        }
      }
      return null;
    }
    var at = 0;
    for (var i = 0; i < text.length; i++) {
      var c = text[i];
      if (c !== "*" && c !== "`" && c !== "[") continue;
      var span = spanAt(i);
      if (!span) continue;
      if (i > at) parent.appendChild(document.createTextNode(text.slice(at, i)));
      if (span[0] === "a") parent.appendChild(link(span[2], span[3]));
      else parent.appendChild(el(span[0], { text: span[2] }));
      at = span[1];
      i = at - 1;
    }
    if (at < text.length) parent.appendChild(document.createTextNode(text.slice(at)));
  }

  // Only web addresses become links, and they open in the browser through the configurator;
  // anything else stays plain text.
  function link(label, href) {
    if (!/^https?:\/\//.test(href)) return document.createTextNode(label);
    var a = el("a", { href: "#", text: label, title: href });
    a.addEventListener("click", function (ev) { ev.preventDefault(); O6.proto.call("openUrl", [href]); });
    return a;
  }

  // Renders the text (cut to its limits) into a fresh element; maxReleases (optional) stops
  // after that many release headings, so a long log stays quick to draw.
  function render(text, maxReleases) {
    var root = el("div", { className: "markdown" });
    var whole = String(text || "");
    var cut = whole.length > MAX_TEXT;
    var lines = (cut ? whole.slice(0, MAX_TEXT) : whole).replace(/\r\n?/g, "\n").split("\n");
    var list = null, para = null, releases = 0;
    function endBlocks() { list = null; para = null; }
    for (var i = 0; i < lines.length; i++) {
      var line = lines[i];
      if (line.length > MAX_LINE) line = line.slice(0, MAX_LINE) + "\u2026";
      var h = /^(#{1,6})\s+(.*)$/.exec(line);
      if (h) {
        endBlocks();
        if (h[1].length === 2 && maxReleases && ++releases > maxReleases) break;
        var level = Math.min(h[1].length + 2, 6);   // the page's own headings come first
        var head = el("h" + level);
        inline(head, h[2]);
        root.appendChild(head);
        continue;
      }
      var item = /^\s*[-*+]\s+(.*)$/.exec(line);
      if (item) {
        para = null;
        if (!list) { list = el("ul"); root.appendChild(list); }
        var li = el("li");
        inline(li, item[1]);
        list.appendChild(li);
        continue;
      }
      if (/^\s*$/.test(line)) { endBlocks(); continue; }
      if (list && /^\s+/.test(line)) {   // a continued list item
        list.lastChild.appendChild(document.createTextNode(" "));
        inline(list.lastChild, line.trim());
        continue;
      }
      list = null;
      if (!para) { para = el("p"); root.appendChild(para); }
      else para.appendChild(document.createTextNode(" "));
      inline(para, line.trim());
    }
    if (cut) root.appendChild(el("p", { className: "hint", text: "(the rest of this log is too long to show)" }));
    return root;
  }

  O6.markdown = { render: render, maxLine: MAX_LINE, maxText: MAX_TEXT };
})();
