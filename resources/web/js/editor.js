// The editor screen: the loaded preset with its actions, the host project's preset, the six
// voice groups with their selection, and the Sound, Modulation, Voices & keys and Preset tabs
// above a small keyboard.
(function () {
  "use strict";
  var O6 = window.O6;
  var d = O6.dom, el = d.el;
  var gesture = O6.proto.gesture;

  var GROUPS = 6;

  // Three lists showing 1..6 whose values are the 0-based numbers the gestures take.
  function slotChooser(bank, sub, num) {
    function choice(label, value) {
      var s = d.select([1, 2, 3, 4, 5, 6].map(String), function () {}, { label: label });
      s.root.value = String(value);
      return s.root;
    }
    var b = choice("Bank", bank), s = choice("Sub-bank", sub), p = choice("Preset", num);
    return {
      root: el("div", { className: "slot-chooser" },
        d.field("Bank", b), d.field("Sub-bank", s), d.field("Preset", p)),
      value: function () { return { bank: +b.value, sub: +s.value, preset: +p.value }; }
    };
  }

  function buildPresetBar(state) {
    var slot = el("span", { className: "preset-slot" });
    var name = el("span", { className: "preset-name" });
    var unsaved = el("span", { className: "unsaved" });
    var send = d.button("Send to ORVEL 6", function () { gesture({ type: "sendToDevice" }); },
                        { title: "Send the whole preset as shown here to ORVEL 6" });
    var write = d.button("Write…", function () { askWrite(state.m); },
                         { className: "primary", title: "Store the edited preset in one of ORVEL 6's 216 slots" });
    var reload = d.button("Reload", function () {
      d.confirmUnsaved(state.m, "Reload the preset?", "Reload").then(function (ok) { if (ok) gesture({ type: "reload" }); });
    }, { title: "Load the stored preset again, dropping unsaved changes" });
    var init = d.button("Init…", function () { askInit(state.m); },
                        { title: "Start from the init sound, for the whole preset or the selected groups" });
    var sync = d.button("Read again", function () { gesture({ type: "sync" }); },
                        { title: "Read the preset being played from ORVEL 6 again" });
    var root = el("div", { className: "preset-bar" },
      el("div", { className: "preset-id" }, slot, name, unsaved),
      el("div", { className: "buttons" }, send, write, reload, init, sync));
    return {
      root: root,
      update: function (m) {
        var p = m.preset || {};
        var has = p.name !== undefined;
        d.setText(slot, has ? p.slot : "");
        d.setText(name, has ? (p.name || "(no name)") : "no preset read yet");
        var groups = (p.groupDirty || []).map(function (dirty, g) { return dirty ? g + 1 : 0; }).filter(Boolean);
        d.setText(unsaved, p.dirty ? "● unsaved" + (groups.length ? " (groups " + groups.join(", ") + ")" : "") : "");
        unsaved.title = p.dirty ? "The preset differs from the one stored in its slot" : "";
        var open = m.connection === "connected";
        [send, write, reload, sync].forEach(function (b) { d.setDisabled(b, !open || !has); });
        d.setDisabled(init, !open || !has || !m.initAvailable || !m.editorApi || p.mpe);
        init.title = !m.initAvailable ? "the init preset is missing" : p.mpe ? "not in MPE mode" :
          !m.editorApi ? "needs firmware 1.2 or later" : "Start from the init sound, for the whole preset or the selected groups";
      }
    };
  }

  function askWrite(m) {
    var p = m.preset || {};
    var chooser = slotChooser(p.bank || 0, p.sub || 0, p.num || 0);
    d.dialog("Write the preset", "Store “" + (p.name || "") + "” in this slot. What the slot holds now is replaced.",
             "Write", { content: chooser.root, danger: true }).then(function (ok) {
      if (!ok) return;
      var v = chooser.value();
      gesture({ type: "write", bank: v.bank, sub: v.sub, preset: v.preset });
    });
  }

  function askInit(m) {
    var targets = (m.ui && m.ui.targets) || [];
    var groupsText = targets.map(function (g) { return g + 1; }).join(", ");
    var all = d.checkbox("The whole preset (otherwise only group " + groupsText + ")", function () {});
    all.set(true);
    d.dialog("Start from the init sound", "The edited sound is replaced; Undo cannot bring it back.",
             "Init", { content: all.root, danger: true }).then(function (ok) {
      if (ok) gesture({ type: "init", all: all.input.checked });
    });
  }

  function buildSessionBar() {
    var text = el("span");
    var root = el("div", { className: "session-bar" }, text,
      d.button("Send to ORVEL 6", function () { gesture({ type: "sendToDevice" }); }, { className: "primary" }),
      d.button("Discard", function () { gesture({ type: "discardSession" }); },
               { title: "Forget the preset kept with the project" }));
    return {
      root: root,
      update: function (m) {
        var s = m.session || {};
        d.show(root, !!s.pending);
        d.setText(text, "The host project holds the preset “" + (s.name || "") + "”" +
                  (s.slot ? " (slot " + s.slot + ")" : "") + ". Send it to ORVEL 6?");
      }
    };
  }

  function buildGroupStrip() {
    var add = d.checkbox("Add to selection", function () {}, { title: "Clicking a group adds it to the selection (or Shift+click)" });
    var cards = [];
    var strip = el("div", { className: "group-strip", attrs: { role: "listbox", "aria-multiselectable": "true", "aria-label": "Voice groups" } });
    for (var g = 0; g < GROUPS; g++) {
      (function (index) {
        var title = el("span", { className: "group-title", text: "Group " + (index + 1) });
        var info = el("span", { className: "group-info" });
        var dirty = el("span", { className: "group-dirty", title: "unsaved changes" });
        var card = el("button", { type: "button", className: "group-card", attrs: { role: "option" } }, title, dirty, info);
        card.addEventListener("click", function (ev) {
          var adding = ev.shiftKey || ev.ctrlKey || ev.metaKey || add.input.checked;
          gesture(adding ? { type: "selectGroup", index: index, add: true } : { type: "selectGroup", index: index });
        });
        strip.appendChild(card);
        cards.push({ card: card, info: info, dirty: dirty });
      })(g);
    }
    var copy = d.button("Copy group", function () { gesture({ type: "copyGroup", group: primary }); },
                        { title: "Copy the sound of the edited group" });
    var paste = d.button("Paste", function () {
      d.confirm("Paste the copied group?", "The sound of group " + (primary + 1) + " is replaced by the copied one.",
                "Paste").then(function (ok) { if (ok) gesture({ type: "pasteGroup", group: primary }); });
    }, { title: "Give the edited group the copied sound (it keeps its voices)" });
    var primary = 0;
    var root = el("div", { className: "group-bar" }, strip, el("div", { className: "buttons" }, add.root, copy, paste));
    return {
      root: root,
      update: function (m) {
        var sel = (m.ui && m.ui.selected) || [];
        var targets = (m.ui && m.ui.targets) || [];
        primary = targets.length ? targets[0] : (m.preset ? m.preset.selectedGroup || 0 : 0);
        var groupDirty = (m.preset && m.preset.groupDirty) || [];
        cards.forEach(function (c, g) {
          var grp = m.groups[g] || {};
          var voices = grp.voices || [];
          d.setText(c.info, "ch " + grp.channel + " " + (voices.length ? new Array(voices.length + 1).join("●") : "○"));
          c.card.title = "Voice group " + (g + 1) + ": MIDI channel " + grp.channel + ", " +
            (voices.length ? "voices " + voices.map(function (v) { return v + 1; }).join(", ") : "no voices") +
            ". Click to edit it; Shift+click adds it to the selection.";
          var selected = sel.indexOf(g) >= 0;
          d.toggleClass(c.card, "selected", selected);
          d.toggleClass(c.card, "target", targets.indexOf(g) >= 0);
          d.toggleClass(c.card, "silent", !voices.length);
          c.card.setAttribute("aria-selected", selected ? "true" : "false");
          d.setText(c.dirty, groupDirty[g] ? "●" : "");
        });
        d.setText(copy, "Copy group " + (primary + 1));
        d.setText(paste, "Paste into group " + (primary + 1));
        d.setDisabled(paste, !m.hasCopiedGroup || !m.editorApi);
      }
    };
  }

  function buildPresetTab() {
    var root = el("div", { className: "preset-tab" });
    var texts = d.section("Loaded preset");
    var rows = d.valueRows(texts.body,
      [["slot", "Slot"], ["name", "Name"], ["category", "Category"], ["author", "Author"], ["description", "Description"]]);
    texts.body.appendChild(el("p", { className: "hint", text: "Names and texts belong to the slot: change them in the Library." }));

    var flags = d.section("Preset MIDI flags");
    var ccIn = d.checkbox("Receive CCs", function (on) { gesture({ type: "setFlags", ccIn: on }); },
                          { title: "The preset reacts to incoming control changes" });
    var ccOut = d.checkbox("Send CCs", function (on) { gesture({ type: "setFlags", ccOut: on }); },
                           { title: "The preset sends its knob moves as control changes" });
    var link = d.checkbox("Voice Group Link", function (on) { gesture({ type: "setFlags", link: on }); },
                          { title: "An edit changes every voice group that has voices" });
    [ccIn, ccOut, link].forEach(function (c) { flags.body.appendChild(c.root); });

    var groupFlags = d.section("Group MIDI flags");
    var table = el("table", { className: "flags" }, el("thead", {}, el("tr", {},
      el("th", { text: "" }), el("th", { text: "Receive CCs" }), el("th", { text: "Send CCs" }))));
    var tbody = el("tbody");
    var groupRows = [];
    for (var g = 0; g < GROUPS; g++) {
      (function (group) {
        var i = d.checkbox("", function (on) { gesture({ type: "setFlags", group: group, ccIn: on }); });
        var o = d.checkbox("", function (on) { gesture({ type: "setFlags", group: group, ccOut: on }); });
        i.input.setAttribute("aria-label", "Group " + (group + 1) + " receives CCs");
        o.input.setAttribute("aria-label", "Group " + (group + 1) + " sends CCs");
        tbody.appendChild(el("tr", {}, el("th", { text: "Group " + (group + 1) }), el("td", {}, i.root), el("td", {}, o.root)));
        groupRows.push({ i: i, o: o });
      })(g);
    }
    table.appendChild(tbody);
    groupFlags.body.appendChild(table);

    root.appendChild(texts.root);
    root.appendChild(flags.root);
    root.appendChild(groupFlags.root);
    return {
      root: root,
      update: function (m) {
        var p = m.preset || {};
        d.setText(rows.slot, p.slot || "");
        d.setText(rows.name, p.name || "");
        d.setText(rows.category, p.category === undefined ? "" : String(p.category));
        d.setText(rows.author, p.author || "");
        d.setText(rows.description, p.description || "");
        ccIn.set(p.ccIn);
        ccOut.set(p.ccOut);
        link.set(p.link);
        var can = m.editorApi && p.name !== undefined;
        [ccIn, ccOut, link].forEach(function (c) { d.setDisabled(c.input, !can); });
        groupRows.forEach(function (r, gi) {
          var grp = m.groups[gi] || {};
          var held = grp.ccIn !== undefined;
          r.i.set(grp.ccIn);
          r.o.set(grp.ccOut);
          d.setDisabled(r.i.input, !can || !held);
          d.setDisabled(r.o.input, !can || !held);
        });
      }
    };
  }

  function build() {
    var state = { m: null };
    var presetBar = buildPresetBar(state);
    var sessionBar = buildSessionBar();
    var groups = buildGroupStrip();
    var editing = el("span", { className: "editing" });
    var tabs = [
      { id: "sound", name: "Sound", part: O6.editorSound.build() },
      { id: "mod", name: "Modulation", part: O6.editorMatrix.build() },
      { id: "voices", name: "Voices & keys", part: O6.editorVoices.build() },
      { id: "preset", name: "Preset", part: buildPresetTab() }
    ];
    var shown = "sound";
    var tabBar = el("div", { className: "subtabs", attrs: { role: "tablist" } });
    var body = el("div", { className: "editor-body" });
    tabs.forEach(function (t) {
      t.button = d.button(t.name, function () { showTab(t.id); }, { className: "subtab" });
      t.button.setAttribute("role", "tab");
      tabBar.appendChild(t.button);
      body.appendChild(t.part.root);
    });
    tabBar.appendChild(editing);
    function showTab(id) {
      shown = id;
      tabs.forEach(function (t) {
        d.show(t.part.root, t.id === id);
        d.toggleClass(t.button, "on", t.id === id);
        t.button.setAttribute("aria-selected", t.id === id ? "true" : "false");
      });
      if (state.m) updateTabs(state.m);
    }
    function updateTabs(m) {
      var targets = (m.ui && m.ui.targets) || [0];
      var group = m.groups[targets.length ? targets[0] : 0];
      tabs.forEach(function (t) { if (t.id === shown) t.part.update(m, group); });
    }
    showTab("sound");
    var keyboard = O6.editorKeyboard.build();
    var root = el("div", { className: "editor" }, presetBar.root, sessionBar.root, groups.root, tabBar, body, keyboard.root);
    return {
      root: root,
      showTab: showTab,
      update: function (m) {
        state.m = m;
        presetBar.update(m);
        sessionBar.update(m);
        groups.update(m);
        var targets = (m.ui && m.ui.targets) || [];
        d.setText(editing, "Editing " + (targets.length > 1 ? "groups " : "group ") +
                  targets.map(function (g) { return g + 1; }).join(", ") + (m.preset && m.preset.link ? " (linked)" : ""));
        updateTabs(m);
      }
    };
  }

  O6.editor = { build: build, slotChooser: slotChooser };
})();
