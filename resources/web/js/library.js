// The library screen: ORVEL 6's 216 slots as six banks of 6 × 6, the chosen slot's details and
// actions, the status line of the library's work, backup, restore and factory reset.
(function () {
  "use strict";
  var O6 = window.O6;
  var d = O6.dom, el = d.el;
  var A = O6.libraryActions;

  function build() {
    var bank = 0;
    var selected = 0;
    var model = null;

    var bankTabs = el("div", { className: "bank-tabs", attrs: { role: "tablist", "aria-label": "Banks" } });
    var bankButtons = [0, 1, 2, 3, 4, 5].map(function (b) {
      var btn = d.button("Bank " + (b + 1), function () { bank = b; selected = b * 36 + (selected % 36); draw(); },
                         { className: "seg" });
      btn.setAttribute("role", "tab");
      bankTabs.appendChild(btn);
      return btn;
    });

    var grid = el("div", { className: "slot-grid", attrs: { role: "grid", "aria-label": "Slots of the bank" } });
    var tiles = [];
    for (var i = 0; i < 36; i++) {
      var num = el("span", { className: "slot-num" });
      var name = el("span", { className: "slot-name" });
      var cat = el("span", { className: "slot-cat" });
      var tile = el("button", { type: "button", className: "slot" }, num, name, cat);
      tile.dataset.i = String(i);
      tiles.push({ tile: tile, num: num, name: name, cat: cat, drawn: null });
      grid.appendChild(tile);
    }
    grid.addEventListener("click", function (ev) {
      var t = ev.target.closest("button.slot");
      if (t) { selected = bank * 36 + (+t.dataset.i); draw(); }
    });
    grid.addEventListener("dblclick", function (ev) {
      var t = ev.target.closest("button.slot");
      if (t) A.load(bank * 36 + (+t.dataset.i));
    });
    grid.addEventListener("keydown", function (ev) {
      var moves = { ArrowUp: -6, ArrowDown: 6, ArrowLeft: -1, ArrowRight: 1 };
      if (moves[ev.key] === undefined) return;
      ev.preventDefault();
      var i = Math.min(Math.max((selected % 36) + moves[ev.key], 0), 35);
      selected = bank * 36 + i;
      draw();
      tiles[i].tile.focus();
    });

    // Details and actions of the chosen slot.
    var title = el("h3", { className: "detail-title" });
    var detail = el("div", { className: "slot-detail" }, title);
    var fields = d.valueRows(detail, [["name", "Name"], ["category", "Category"], ["author", "Author"], ["description", "Description"]]);
    function act(label, fn, titleText, cls) {
      return d.button(label, function () { fn(selected); }, { title: titleText, className: cls || "" });
    }
    var needPreset = [
      act("Load", A.load, "Play this preset on ORVEL 6 (or double-click the slot)", "primary"),
      act("Export…", A.exportSlot, "Save this preset as a .orv6 file"),
      act("Copy to…", function (i) { A.transfer("slotCopy", i); }, "Copy this preset into another slot"),
      act("Move to…", function (i) { A.transfer("slotMove", i); }, "Move this preset into another slot"),
      act("Swap with…", function (i) { A.transfer("slotSwap", i); }, "Swap this preset with another slot"),
      act("Rename…", A.rename, "Change the name, author and category"),
      act("Describe…", A.describe, "Change the description"),
      act("Delete…", A.remove, "Empty this slot", "danger")
    ];
    var importOne = act("Import file…", A.importFile, "Write a .orv6 file into this slot");
    detail.appendChild(el("div", { className: "buttons wrap" }, needPreset.slice(0, 2), importOne, needPreset.slice(2)));

    var status = O6.status.statusLine();
    var used = el("span", { className: "used" });
    var toolbar = el("div", { className: "library-tools" },
      used,
      d.button("Import folder…", function () { A.importFolder(selected); }, { title: "Write every .orv6 file of a folder into slots you choose" }),
      d.button("Refresh", A.refresh, { title: "Read the preset list from ORVEL 6 again" }),
      el("span", { className: "spacer" }),
      d.button("Back up…", A.backup, { title: "Save every preset and the settings in one file" }),
      d.button("Restore…", A.restore, { title: "Write a backup file back into ORVEL 6" }),
      d.button("Factory reset…", A.factoryReset, { className: "danger", title: "Erase everything and go back to the original presets" }));
    var notice = el("p", { className: "notice" });

    var root = el("div", { className: "library" }, toolbar, status.root, notice,
      el("div", { className: "library-layout" }, el("div", { className: "bank" }, bankTabs, grid), detail));

    function draw() {
      var list = A.entries();
      var lib = O6.proto.state.library;
      bankButtons.forEach(function (b, i) {
        var usedInBank = 0;
        for (var k = i * 36; k < i * 36 + 36; k++) if (list[k] && !list[k].empty) usedInBank++;
        d.setText(b, "Bank " + (i + 1) + (lib && lib.loaded ? " · " + usedInBank : ""));
        b.title = usedInBank + " of 36 slots used";
        d.toggleClass(b, "on", i === bank);
        b.setAttribute("aria-selected", i === bank ? "true" : "false");
      });
      tiles.forEach(function (t, i) {
        var index = bank * 36 + i;
        var e = list[index];
        var empty = A.isEmpty(e);
        // Only a tile whose slot, texts or choice changed since it was last drawn is touched.
        var drawn = [index, index === selected, !e ? "" : empty ? "empty" : [e.name, e.category, e.author, e.description].join("\u0000")].join("\u0001");
        if (t.drawn === drawn) return;
        t.drawn = drawn;
        d.setText(t.num, A.labelOf(index));
        d.setText(t.name, e ? (empty ? "empty" : (e.name || "(no name)")) : "");
        d.setText(t.cat, e && !empty ? "cat " + e.category : "");
        t.tile.title = e && !empty ? (e.name + (e.author ? " by " + e.author : "") + (e.description ? "\n" + e.description : "")) : "";
        d.toggleClass(t.tile, "empty", empty);
        d.toggleClass(t.tile, "selected", index === selected);
        t.tile.tabIndex = index === selected ? 0 : -1;
        t.tile.setAttribute("aria-selected", index === selected ? "true" : "false");
      });
      var e = list[selected];
      var empty = A.isEmpty(e);
      var known = lib && lib.loaded;
      d.setText(title, "Slot " + A.labelOf(selected) + (known && empty ? " (empty)" : ""));
      d.setText(fields.name, e && !empty ? e.name : "");
      d.setText(fields.category, e && !empty ? String(e.category) : "");
      d.setText(fields.author, e && !empty ? e.author : "");
      d.setText(fields.description, e && !empty ? e.description : "");
      var open = model && model.connection === "connected";
      var running = model && model.library && model.library.task;
      needPreset.forEach(function (b) { d.setDisabled(b, !open || empty); });
      d.setDisabled(importOne, !open);
      toolbar.querySelectorAll("button").forEach(function (b) { d.setDisabled(b, !open || (running && b.textContent !== "Refresh")); });
      d.setText(notice, !open ? "Connect ORVEL 6 to see its presets." :
                !(lib && lib.loaded) ? "Reading the preset list…" : "");
      d.show(notice, !open || !(lib && lib.loaded));
      var m = model && model.library;
      d.setText(used, m && m.loaded ? m.used + " of 216 slots used" : "");
    }

    O6.proto.on("library", function () { if (root.offsetParent !== null) draw(); });

    return {
      root: root,
      update: function (m) { model = m; status.update(m); draw(); },
      select: function (index) { selected = index; bank = Math.floor(index / 36); draw(); }
    };
  }

  O6.library = { build: build };
})();
