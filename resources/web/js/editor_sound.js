// The sound parameters of the voice group being edited, by section: knobs as sliders with a
// mark at the loaded preset's value, switches and choices; the LFO chooser; and the "Back to
// loaded" buttons, which send a burst of edits as one undo step.
(function () {
  "use strict";
  var O6 = window.O6;
  var d = O6.dom, el = d.el;
  var gesture = O6.proto.gesture;

  // Edits that follow within this window count as one undo step.
  var UNDO_GROUP_MS = 600;

  function paramValue(group, id) {
    var v = group && group.params ? group.params[id] : undefined;
    return v === undefined ? null : v;
  }

  // One parameter's control; returns {root, update(group)}. A row is drawn again only when its
  // value differs from the one it last showed, or after the user has worked its control.
  function parameterControl(p) {
    var label = el("span", { className: "param-label", text: p.label });
    var value = el("span", { className: "param-value" });
    var drawn = null;
    var control, update;
    if (p.kind === O6.KIND_CONTINUOUS) {
      control = d.slider(p.label, function (f) {
        drawn = null;
        gesture({ type: "setParam", id: p.id, f: f });
        d.setText(value, String(Math.round(f * 127)));
      });
      update = function (v) {
        if (v === null || typeof v !== "object") { d.setText(value, "–"); return { changed: false, shown: control.set(0.5, null) }; }
        var shown = control.set(v.f, v.o / 127);
        d.setText(value, String(v.v));
        var changed = v.v !== v.o;
        value.title = changed ? "loaded preset: " + v.o : "as loaded";
        return { changed: changed, shown: shown };
      };
    } else if (p.kind === O6.KIND_SWITCH) {
      control = d.checkbox("", function (on) { drawn = null; gesture({ type: "setParam", id: p.id, v: on ? 1 : 0 }); });
      control.root.setAttribute("title", p.label);
      control.input.setAttribute("aria-label", p.label);
      update = function (v) { control.set(v !== null && v !== 0); d.setText(value, v ? "on" : "off"); return { changed: false, shown: true }; };
    } else {
      control = d.select(p.choices, function (i) { drawn = null; gesture({ type: "setParam", id: p.id, v: i }); },
                         { label: p.label });
      update = function (v) { var shown = control.set(v === null ? 0 : v); d.setText(value, ""); return { changed: false, shown: shown }; };
    }
    var root = el("div", { className: "param kind-" + p.kind }, label, control.root, value);
    return {
      root: root,
      update: function (group) {
        var v = paramValue(group, p.id);
        var key = v !== null && typeof v === "object" ? v.f + "|" + v.v + "|" + v.o : String(v);
        if (key === drawn) return;
        var r = update(v);
        // A control the user holds shows the value once it is let go.
        drawn = r.shown ? key : null;
        d.toggleClass(root, "changed", r.changed);
      }
    };
  }

  // Puts the section's knobs back to the loaded preset's values as one undo step.
  function revert(rows, group) {
    var edits = [];
    rows.forEach(function (p) {
      var v = paramValue(group, p.id);
      if (v && typeof v === "object" && v.v !== v.o) edits.push({ type: "setParam", id: p.id, v: v.o });
    });
    if (!edits.length) return;
    gesture({ type: "undoGroup", ms: UNDO_GROUP_MS });
    edits.forEach(gesture);
  }

  function build() {
    var root = el("div", { className: "sound" });
    var controls = [];
    var current = { group: null };
    var lfoButtons = [];
    var lfoRows = [[], [], [], []];
    var shownLfo = null;

    O6.SECTIONS.forEach(function (s) {
      var rows = O6.PARAMETERS.filter(function (p) { return p.section === s.id && p.id !== "lfoSelect"; });
      var panel = d.section(s.name, { className: "section-" + s.id });
      var back = d.button("Back to loaded", function () { revert(rows, current.group); },
                          { className: "small", title: "Put this section's knobs back to the loaded preset's values (one Undo step)" });
      panel.head.appendChild(back);
      if (s.id === "lfo") {
        var chooser = el("div", { className: "lfo-chooser", attrs: { role: "radiogroup", "aria-label": "LFO shown and edited" } });
        [0, 1, 2, 3].forEach(function (i) {
          var b = d.button("LFO " + (i + 1), function () {
            gesture({ type: "setParam", id: "lfoSelect", v: i });
          }, { className: "seg", title: "Choose LFO " + (i + 1) + " for the panel and the editor" });
          b.setAttribute("role", "radio");
          lfoButtons.push(b);
          chooser.appendChild(b);
        });
        panel.body.appendChild(chooser);
      }
      rows.forEach(function (p) {
        var c = parameterControl(p);
        // LFO rows carry their number in the label; within the chosen LFO it is noise.
        if (p.lfo >= 0) {
          c.root.querySelector(".param-label").textContent = p.label.replace(/^LFO \d /, "");
          lfoRows[p.lfo].push(c.root);
        }
        controls.push(c);
        panel.body.appendChild(c.root);
      });
      root.appendChild(panel.root);
    });

    var empty = el("p", { className: "notice", text: "This voice group has no sound in the loaded preset yet." });
    root.insertBefore(empty, root.firstChild);

    return {
      root: root,
      update: function (m, group) {
        current.group = group;
        var has = group && group.params && Object.keys(group.params).length > 0;
        d.show(empty, !has);
        d.toggleClass(root, "no-sound", !has);
        controls.forEach(function (c) { c.update(group); });
        var lfo = group && group.selectedLfo >= 0 ? group.selectedLfo : (paramValue(group, "lfoSelect") || 0);
        if (lfo === shownLfo) return;
        shownLfo = lfo;
        lfoButtons.forEach(function (b, i) {
          d.toggleClass(b, "on", i === lfo);
          b.setAttribute("aria-checked", i === lfo ? "true" : "false");
        });
        lfoRows.forEach(function (list, i) { list.forEach(function (r) { d.show(r, i === lfo); }); });
      }
    };
  }

  O6.editorSound = { build: build, paramValue: paramValue, UNDO_GROUP_MS: UNDO_GROUP_MS };
})();
