// A small Markdown renderer for the change logs. It understands what the logs use (headings,
// paragraphs, "- " lists, **bold**, *italic*, `code` and [links](https://...)) and builds
// elements: the text, which may come from the network, is never parsed as markup.
(function () {
  "use strict";
  var O6 = window.O6 = window.O6 || {};
  var el = O6.dom.el;

  // Inline spans of one line, appended to parent as text nodes and elements.
  function inline(parent, text) {
    var re = /(\*\*([^*]+)\*\*|\*([^*]+)\*|`([^`]+)`|\[([^\]]+)\]\(([^)\s]+)\))/g;
    var at = 0, m;
    while ((m = re.exec(text)) !== null) {
      if (m.index > at) parent.appendChild(document.createTextNode(text.slice(at, m.index)));
      if (m[2] !== undefined) parent.appendChild(el("strong", { text: m[2] }));
      else if (m[3] !== undefined) parent.appendChild(el("em", { text: m[3] }));
      else if (m[4] !== undefined) parent.appendChild(el("code", { text: m[4] }));
      else parent.appendChild(link(m[5], m[6]));
      at = re.lastIndex;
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

  // Renders the whole text into a fresh element; maxBlocks (optional) stops after that many
  // release headings, so a long log stays quick to draw.
  function render(text, maxReleases) {
    var root = el("div", { className: "markdown" });
    var lines = String(text || "").replace(/\r\n?/g, "\n").split("\n");
    var list = null, para = null, releases = 0;
    function endBlocks() { list = null; para = null; }
    for (var i = 0; i < lines.length; i++) {
      var line = lines[i];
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
    return root;
  }

  O6.markdown = { render: render };
})();
