// The modulation matrix of the voice group being edited: 32 destinations by 9 sources, a cell
// editor (depth, polarity, on), the source chosen on the panel, and the six detach buttons.
(function () {
  "use strict";
  var O6 = window.O6;
  var d = O6.dom, el = d.el;
  var gesture = O6.proto.gesture;

  var ROWS = 32, COLS = 9;

  function cellMap(group) {
    var map = {};
    ((group && group.mods) || []).forEach(function (c) { map[c.d * COLS + c.s] = c; });
    return map;
  }

  function build() {
    var current = { group: null, map: {} };
    var sel = { d: 0, s: 0 };
    var root = el("div", { className: "matrix-screen" });

    // Detach buttons.
    var detachRow = el("div", { className: "detach-row" },
      el("span", { className: "field-label", text: "Detach sources", title: "A detached source stops modulating this voice group" }));
    var detachButtons = O6.DETACH_BUTTONS.map(function (b, i) {
      var btn = d.button(b.label, function () {
        gesture({ type: "detach", button: i, detached: !btn.classList.contains("on") });
      }, { className: "toggle", title: "Detach or attach " + b.label });
      btn.setAttribute("aria-pressed", "false");
      detachRow.appendChild(btn);
      return btn;
    });

    // The grid.
    var table = el("table", { className: "matrix", attrs: { role: "grid", "aria-label": "Modulation matrix" } });
    var headRow = el("tr", {}, el("th", { className: "corner", text: "Destination \\ Source" }));
    var sourceButtons = O6.SOURCES.map(function (name, s) {
      var b = d.button(O6.SOURCES_SHORT[s], function () { gesture({ type: "selectSource", source: s }); },
                       { className: "source", title: name + ": choose it as the panel's modulation source" });
      headRow.appendChild(el("th", {}, b));
      return b;
    });
    table.appendChild(el("thead", {}, headRow));
    var tbody = el("tbody");
    var cells = [];
    var lastSection = null;
    O6.DESTINATIONS.forEach(function (dest, r) {
      if (dest.section !== lastSection) {
        lastSection = dest.section;
        tbody.appendChild(el("tr", { className: "matrix-section" },
          el("th", { colSpan: COLS + 1, text: O6.sectionName(dest.section) })));
      }
      var tr = el("tr", {}, el("th", { className: "dest", text: dest.label }));
      for (var s = 0; s < COLS; s++) {
        var bar = el("span", { className: "bar" });
        var cell = el("td", { className: "cell", tabIndex: -1, attrs: { role: "gridcell" } }, bar);
        cell.dataset.d = String(r);
        cell.dataset.s = String(s);
        cell.setAttribute("aria-label", dest.label + " from " + O6.SOURCES[s]);
        cells.push({ node: cell, bar: bar, drawn: null });
        tr.appendChild(cell);
      }
      tbody.appendChild(tr);
    });
    table.appendChild(tbody);
    tbody.addEventListener("click", function (ev) {
      var cell = ev.target.closest("td.cell");
      if (cell) choose(+cell.dataset.d, +cell.dataset.s, true);
    });
    tbody.addEventListener("keydown", function (ev) {
      var moves = { ArrowUp: [-1, 0], ArrowDown: [1, 0], ArrowLeft: [0, -1], ArrowRight: [0, 1] };
      var mv = moves[ev.key];
      if (mv) {
        ev.preventDefault();
        choose(Math.min(Math.max(sel.d + mv[0], 0), ROWS - 1), Math.min(Math.max(sel.s + mv[1], 0), COLS - 1), true);
      } else if (ev.key === "Enter" || ev.key === " ") {
        ev.preventDefault();
        depth.input.focus();
      }
    });

    // Cell editor.
    var title = el("h4", { className: "cell-title" });
    var depthValue = el("span", { className: "param-value" });
    var depth = d.slider("Depth", function (f) { sendCell({ depth: f }); d.setText(depthValue, pct(f)); });
    var polarity = d.button("+", function () { sendCell({ pos: !cellNow().pos }); },
                            { className: "toggle polarity", title: "Polarity: positive or negative" });
    var enabled = d.checkbox("On", function (on) { sendCell({ on: on }); }, { title: "Switch this modulation on or off" });
    var remove = d.button("Remove", function () { sendCell({ depth: 0 }); },
                          { title: "Set the depth of this cell to 0" });
    var clearRow = d.button("Clear destination", function () { clearDestination(); },
                            { title: "Remove every modulation of this destination (one Undo step)" });
    var editor = el("div", { className: "cell-editor" }, title,
      d.field("Depth", el("span", { className: "inline" }, depth.root, depthValue)),
      d.field("Polarity", polarity),
      d.field("", enabled.root),
      el("div", { className: "buttons" }, remove, clearRow),
      el("p", { className: "hint", text: "Click a cell, or move with the arrow keys; Enter goes to the depth." }));

    root.appendChild(detachRow);
    root.appendChild(el("div", { className: "matrix-layout" }, el("div", { className: "matrix-wrap" }, table), editor));

    function pct(f) { return Math.round(f * 100) + "%"; }

    function cellNow() {
      return current.map[sel.d * COLS + sel.s] || { s: sel.s, d: sel.d, depth: 0, pos: true, on: true };
    }

    function sendCell(change) {
      var c = cellNow();
      var g = { type: "setMod", s: sel.s, d: sel.d, depth: c.depth, pos: c.pos, on: c.on };
      Object.keys(change).forEach(function (k) { g[k] = change[k]; });
      gesture(g);
    }

    function clearDestination() {
      var active = [];
      for (var s = 0; s < COLS; s++) if (current.map[sel.d * COLS + s]) active.push(current.map[sel.d * COLS + s]);
      if (!active.length) return;
      gesture({ type: "undoGroup", ms: O6.editorSound.UNDO_GROUP_MS });
      active.forEach(function (c) { gesture({ type: "setMod", s: c.s, d: c.d, depth: 0, pos: c.pos, on: c.on }); });
    }

    function choose(r, s, focus) {
      var before = cells[sel.d * COLS + sel.s];
      before.node.tabIndex = -1;
      before.node.classList.remove("selected");
      sel.d = r; sel.s = s;
      var now = cells[r * COLS + s];
      now.node.tabIndex = 0;
      now.node.classList.add("selected");
      if (focus) now.node.focus();
      drawEditor();
    }

    function drawEditor() {
      var c = cellNow();
      d.setText(title, O6.DESTINATIONS[sel.d].label + " ← " + O6.SOURCES[sel.s]);
      depth.set(c.depth, null);
      d.setText(depthValue, pct(c.depth));
      d.setText(polarity, c.pos ? "+ positive" : "− negative");
      d.toggleClass(polarity, "on", !c.pos);
      enabled.set(c.on);
    }

    choose(0, 0, false);

    return {
      root: root,
      update: function (m, group) {
        current.group = group;
        current.map = cellMap(group);
        var has = group && group.detached && group.detached.length > 0;
        d.toggleClass(root, "no-sound", !has);
        cells.forEach(function (c, i) {
          var cell = current.map[i];
          var on = !!cell;
          // Only the cells that changed since the last drawing are touched.
          var drawn = on ? cell.depth + (cell.pos ? "+" : "-") + (cell.on ? "on" : "off") : "";
          if (c.drawn === drawn) return;
          c.drawn = drawn;
          d.toggleClass(c.node, "active", on);
          d.toggleClass(c.node, "neg", on && !cell.pos);
          d.toggleClass(c.node, "off", on && !cell.on);
          c.bar.style.setProperty("--depth", on ? Math.max(8, Math.round(cell.depth * 100)) + "%" : "0%");
          c.node.title = on ? (cell.pos ? "+" : "−") + pct(cell.depth) + (cell.on ? "" : " (off)") : "";
        });
        var source = group ? group.selectedSource : -1;
        sourceButtons.forEach(function (b, s) { d.toggleClass(b, "on", s === source); });
        var lfo = group && group.selectedLfo >= 0 ? group.selectedLfo : 0;
        detachButtons.forEach(function (b, i) {
          var src = i === 1 ? lfo + 1 : O6.DETACH_BUTTONS[i].source;
          var det = has && !!group.detached[src];
          d.toggleClass(b, "on", det);
          b.setAttribute("aria-pressed", det ? "true" : "false");
          d.setText(b, (det ? "Detached: " : "") + (i === 1 ? "LFO " + (lfo + 1) : O6.DETACH_BUTTONS[i].label));
        });
        drawEditor();
      }
    };
  }

  O6.editorMatrix = { build: build };
})();
