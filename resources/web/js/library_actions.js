// What the library's buttons do: the dialogs that choose files and slots and confirm
// destructive steps, and the library, backup and factory-reset gestures they send.
(function () {
  "use strict";
  var O6 = window.O6;
  var d = O6.dom, el = d.el;
  var call = O6.proto.call, gesture = O6.proto.gesture;

  var SLOTS = 216;

  function slotOf(index) { return { bank: Math.floor(index / 36), sub: Math.floor(index / 6) % 6, preset: index % 6 }; }
  function indexOf(bank, sub, preset) { return bank * 36 + sub * 6 + preset; }
  function labelOf(index) { var s = slotOf(index); return d.slotLabel(s.bank, s.sub, s.preset); }

  function entries() {
    var lib = O6.proto.state.library;
    var byIndex = [];
    ((lib && lib.entries) || []).forEach(function (e) { byIndex[indexOf(e.bank, e.sub, e.num)] = e; });
    return byIndex;
  }

  function isEmpty(e) { return !e || e.empty; }

  function describeSlot(index, e) {
    return labelOf(index) + (isEmpty(e) ? " (empty)" : " “" + (e.name || "no name") + "”");
  }

  // A list of all 216 slots for choosing a destination.
  function slotSelect(selected, label) {
    var list = entries();
    var options = [];
    for (var i = 0; i < SLOTS; i++) options.push({ value: i, text: describeSlot(i, list[i]) });
    var s = d.select(options, function () {}, { label: label });
    s.root.value = String(selected);
    return s.root;
  }

  function firstEmptyFrom(start, list, taken) {
    for (var n = 0; n < SLOTS; n++) {
      var i = (start + n) % SLOTS;
      if (isEmpty(list[i]) && !(taken && taken[i])) return i;
    }
    return -1;
  }

  function slotGesture(type, index, extra) {
    var s = slotOf(index);
    var g = { type: type, bank: s.bank, sub: s.sub, preset: s.preset };
    Object.keys(extra || {}).forEach(function (k) { g[k] = extra[k]; });
    return g;
  }

  // Loading replaces the edited preset: unsaved changes are lost, so ask first.
  function load(index) {
    d.confirmUnsaved(O6.proto.state.model, "Load slot " + labelOf(index) + "?", "Load").then(function (ok) { if (ok) gesture(slotGesture("loadSlot", index)); });
  }

  function exportSlot(index) { gesture(slotGesture("slotExport", index)); }

  function importFile(index) {
    call("openFile", [".orv6"]).then(function (file) {
      if (!file || typeof file.data !== "string") return;
      var e = entries()[index];
      var ask = isEmpty(e) ? Promise.resolve(true) :
        d.confirm("Replace the preset?", "Slot " + describeSlot(index, e) + " is replaced by “" + file.name + "”.", "Replace");
      ask.then(function (ok) {
        if (ok) gesture(slotGesture("slotImport", index, { data: file.data, fileName: String(file.name || "") }));
      });
    });
  }

  // Every preset file of a folder, each into a slot of the user's choice (empty slots from the
  // selected one on are proposed).
  function importFolder(start) {
    call("openFolder").then(function (files) {
      if (!Array.isArray(files)) return;
      if (!files.length) {
        d.dialog("No presets found", "The folder holds no ORVEL 6 preset files (.orv6).", "OK", { noCancel: true });
        return;
      }
      var list = entries();
      var taken = {};
      var rows = [];
      var table = el("table", { className: "import-list" },
        el("thead", {}, el("tr", {}, el("th", { text: "Import" }), el("th", { text: "File" }), el("th", { text: "Into slot" }))));
      var body = el("tbody");
      files.forEach(function (f, i) {
        var slot = firstEmptyFrom(start, list, taken);
        if (slot >= 0) taken[slot] = true;
        var use = el("input", { type: "checkbox", checked: slot >= 0 && i < SLOTS });
        use.setAttribute("aria-label", "import " + f.path);
        var where = slotSelect(slot >= 0 ? slot : start, "slot for " + f.path);
        body.appendChild(el("tr", {}, el("td", {}, use), el("td", { text: String(f.path || f.name) }), el("td", {}, where)));
        rows.push({ file: f, use: use, where: where });
      });
      table.appendChild(body);
      var box = el("div", { className: "scroll-box" }, table);
      d.dialog("Import " + files.length + (files.length === 1 ? " preset" : " presets"),
               "Choose a slot for each file. Slots that hold a preset are replaced.", "Import",
               { content: box, danger: true }).then(function (ok) {
        if (!ok) return;
        var chosen = rows.filter(function (r) { return r.use.checked; }).map(function (r) {
          var s = slotOf(+r.where.value);
          return { data: r.file.data, fileName: String(r.file.name || ""), bank: s.bank, sub: s.sub, preset: s.preset };
        });
        var seen = {};
        var twice = chosen.some(function (f) { var k = indexOf(f.bank, f.sub, f.preset); var dup = seen[k]; seen[k] = true; return dup; });
        var ask = twice ? d.confirm("Two files, one slot", "Some files go into the same slot; the later one stays.", "Import anyway")
                        : Promise.resolve(true);
        ask.then(function (go) { if (go && chosen.length) gesture({ type: "slotImportBatch", files: chosen }); });
      });
    });
  }

  function remove(index) {
    var e = entries()[index];
    d.confirm("Delete the preset?", "Slot " + describeSlot(index, e) + " becomes empty. This cannot be undone.", "Delete")
      .then(function (ok) { if (ok) gesture(slotGesture("slotDelete", index)); });
  }

  // Copy, move or swap with a destination chosen in a dialog.
  function transfer(kind, index) {
    var list = entries();
    var verbs = { slotCopy: ["Copy", "Copy ", " to"], slotMove: ["Move", "Move ", " to"], slotSwap: ["Swap", "Swap ", " with"] };
    var v = verbs[kind];
    var proposed = kind === "slotSwap" ? (index + 1) % SLOTS : firstEmptyFrom(index, list);
    var where = slotSelect(proposed >= 0 ? proposed : (index + 1) % SLOTS, "destination slot");
    d.dialog(v[0] + " a preset", v[1] + describeSlot(index, list[index]) + v[2] + ":", v[0],
             { content: where, danger: kind !== "slotSwap" }).then(function (ok) {
      if (!ok) return;
      var to = +where.value;
      if (to === index) return;
      var target = list[to];
      var ask = kind !== "slotSwap" && !isEmpty(target)
        ? d.confirm("Replace the preset?", "Slot " + describeSlot(to, target) + " is replaced.", "Replace")
        : Promise.resolve(true);
      ask.then(function (go) {
        if (!go) return;
        var t = slotOf(to);
        gesture(slotGesture(kind, index, { toBank: t.bank, toSub: t.sub, toPreset: t.preset }));
      });
    });
  }

  // The most a rename or description sends of each text, in UTF-8 bytes.
  var NAME_BYTES = 32, AUTHOR_BYTES = 16, DESCRIPTION_BYTES = 64;

  function rename(index) {
    var e = entries()[index] || {};
    d.dialog("Rename slot " + labelOf(index), "", "Save", { fields: [
      { key: "name", label: "Name", value: e.name || "", maxBytes: NAME_BYTES },
      { key: "author", label: "Author", value: e.author || "", maxBytes: AUTHOR_BYTES },
      { key: "category", label: "Category (number 0 to 127)", value: e.category === undefined ? 0 : e.category, type: "number", min: 0, max: 127 }
    ] }).then(function (v) {
      if (!v) return;
      var category = parseInt(v.category, 10);
      var g = { name: v.name, author: v.author };
      if (isFinite(category)) g.category = Math.min(Math.max(category, 0), 127);
      gesture(slotGesture("slotMeta", index, g));
    });
  }

  function describe(index) {
    var e = entries()[index] || {};
    d.dialog("Describe slot " + labelOf(index), "", "Save", { fields: [
      { key: "description", label: "Description", value: e.description || "", type: "textarea", maxBytes: DESCRIPTION_BYTES }
    ] }).then(function (v) { if (v) gesture(slotGesture("slotMeta", index, { description: v.description })); });
  }

  function refresh() { gesture({ type: "manifest" }); }

  function backup() {
    var now = new Date();
    var dos = O6.proto.dosDateTime(now);
    function two(n) { return (n < 10 ? "0" : "") + n; }
    var name = "ORVEL 6 backup " + now.getFullYear() + "-" + two(now.getMonth() + 1) + "-" + two(now.getDate()) + ".orv6-backup";
    d.dialog("Back up ORVEL 6", "Every stored preset and the global settings are read into one file. " +
             "This takes a while; you choose where to save it at the end.", "Back up", { danger: false })
      .then(function (ok) { if (ok) gesture({ type: "backup", fileName: name, dosDate: dos.date, dosTime: dos.time }); });
  }

  function restore() {
    call("openFile", [".orv6-backup"]).then(function (file) {
      if (!file || typeof file.data !== "string") return;
      d.confirm("Restore “" + file.name + "”?", "The presets in the backup replace those in their slots, and its " +
                "global settings replace ORVEL 6's. Slots the backup does not hold stay as they are.", "Restore")
        .then(function (ok) { if (ok) gesture({ type: "restore", data: file.data }); });
    });
  }

  function factoryReset() {
    d.confirm("Factory reset?", "ORVEL 6 goes back to its original presets and settings. Every preset you stored " +
              "is lost. Make a backup first.", "Continue").then(function (ok) {
      if (!ok) return;
      return d.confirm("Really erase everything?", "This is the last question: the reset cannot be undone.",
                       "Factory reset").then(function (sure) { if (sure) gesture({ type: "factoryReset" }); });
    });
  }

  O6.libraryActions = {
    SLOTS: SLOTS, slotOf: slotOf, indexOf: indexOf, labelOf: labelOf, entries: entries, isEmpty: isEmpty,
    load: load, exportSlot: exportSlot, importFile: importFile, importFolder: importFolder, remove: remove,
    transfer: transfer, rename: rename, describe: describe, refresh: refresh, backup: backup, restore: restore,
    factoryReset: factoryReset
  };
})();
