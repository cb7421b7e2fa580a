// Voices and keys: which voice group plays each of the six voices, unison for the preset and
// per group, the six voice keys with their note, velocity, aftertouch and modwheel, the panel
// keys and the panel mode.
(function () {
  "use strict";
  var O6 = window.O6;
  var d = O6.dom, el = d.el;
  var gesture = O6.proto.gesture;

  var VOICES = 6, GROUPS = 6, PANEL_KEYS = 12;
  var FIELDS = [
    { key: "note", label: "Note", min: 12, max: 108 },
    { key: "velocity", label: "Velocity", min: 0, max: 127 },
    { key: "aftertouch", label: "Aftertouch", min: 0, max: 127 },
    { key: "modwheel", label: "Modwheel", min: 0, max: 127 }
  ];
  var NOTE_NAMES = ["C", "C♯", "D", "D♯", "E", "F", "F♯", "G", "G♯", "A", "A♯", "B"];

  function noteName(n) { return n >= 0 && n < 128 ? NOTE_NAMES[n % 12] + (Math.floor(n / 12) - 1) : ""; }

  // The group that plays a voice: the highest-numbered group holding it, as the instrument counts.
  function ownerOf(m, v) {
    for (var g = GROUPS - 1; g >= 0; g--) {
      var voices = (m.groups[g] && m.groups[g].voices) || [];
      if (voices.indexOf(v) >= 0) return g;
    }
    return -1;
  }

  function buildAssignment() {
    var panel = d.section("Voice assignment");
    var options = [{ value: -1, text: "no group" }];
    for (var g = 0; g < GROUPS; g++) options.push({ value: g, text: "Group " + (g + 1) });
    var rows = [];
    var grid = el("div", { className: "voice-grid" });
    for (var v = 0; v < VOICES; v++) {
      (function (voice) {
        var playing = el("span", { className: "voice-led", title: "sounding now" });
        var s = d.select(options, function (group) { gesture({ type: "assignVoice", voice: voice, group: group }); },
                         { label: "Voice " + (voice + 1) + " plays in" });
        grid.appendChild(el("div", { className: "voice-cell" }, playing,
          el("span", { className: "field-label", text: "Voice " + (voice + 1) }), s.root));
        rows.push({ select: s, led: playing });
      })(v);
    }
    panel.body.appendChild(grid);

    var unison = d.checkbox("Unison for the whole preset", function (on) { gesture({ type: "unison", on: on }); },
                            { title: "All voices play every note together" });
    var groupUnison = [];
    var unisonRow = el("div", { className: "unison-row" }, el("span", { className: "field-label", text: "Unison per group" }));
    for (var g2 = 0; g2 < GROUPS; g2++) {
      (function (group) {
        var c = d.checkbox(String(group + 1), function (on) { gesture({ type: "groupUnison", group: group, on: on }); },
                           { title: "Unison for voice group " + (group + 1) });
        unisonRow.appendChild(c.root);
        groupUnison.push(c);
      })(g2);
    }
    panel.body.appendChild(unison.root);
    panel.body.appendChild(unisonRow);

    return {
      root: panel.root,
      update: function (m) {
        rows.forEach(function (r, v) {
          r.select.set(ownerOf(m, v));
          d.toggleClass(r.led, "on", ((m.playing || 0) >> v) & 1);
        });
        unison.set(m.preset && m.preset.unison);
        groupUnison.forEach(function (c, g) { c.set(m.groups[g] && m.groups[g].unison); });
      }
    };
  }

  function buildVoiceKeys() {
    var panel = d.section("Voice keys");
    panel.body.appendChild(el("p", { className: "hint",
      text: "Each voice key plays its voice with its own note and touch. Hold Play (or Space) to hear it." }));
    var table = el("table", { className: "voice-keys" });
    var head = el("tr", {}, el("th", { text: "" }));
    FIELDS.forEach(function (f) { head.appendChild(el("th", { text: f.label })); });
    head.appendChild(el("th", { text: "" }));
    table.appendChild(el("thead", {}, head));
    var body = el("tbody");
    var rows = [];
    for (var v = 0; v < VOICES; v++) {
      (function (voice) {
        var tr = el("tr", {}, el("th", { text: "Voice " + (voice + 1) }));
        var fields = {};
        var noteText = el("span", { className: "note-name" });
        FIELDS.forEach(function (f) {
          var n = d.numberField(f.min, f.max, function (value) {
            gesture({ type: "setVoiceKey", voice: voice, field: f.key, value: value });
          }, { label: "Voice " + (voice + 1) + " " + f.label });
          fields[f.key] = n;
          tr.appendChild(el("td", {}, n.root, f.key === "note" ? noteText : null));
        });
        var play = d.holdable(el("button", { type: "button", className: "pad", text: "Play" }), function (on) {
          gesture({ type: "voiceKey", voice: voice, on: on });
        });
        play.title = "Hold to play voice " + (voice + 1) + "'s key";
        tr.appendChild(el("td", {}, play));
        body.appendChild(tr);
        rows.push({ fields: fields, noteText: noteText, play: play });
      })(v);
    }
    table.appendChild(body);
    panel.body.appendChild(table);
    return {
      root: panel.root,
      update: function (m) {
        var keys = (m.preset && m.preset.voiceKeys) || [];
        rows.forEach(function (r, v) {
          var k = keys[v];
          FIELDS.forEach(function (f) { r.fields[f.key].set(k ? k[f.key] : null); });
          d.setText(r.noteText, k ? noteName(k.note) : "");
          d.setDisabled(r.play, !k);
        });
      }
    };
  }

  function buildPanel() {
    var panel = d.section("Panel");
    panel.body.appendChild(el("p", { className: "hint", text: "Press ORVEL 6's panel keys from here; hold a key as you would on the instrument." }));
    var keys = el("div", { className: "panel-keys" });
    var keyButtons = [];
    for (var k = 0; k < PANEL_KEYS; k++) {
      (function (key) {
        var b = d.holdable(el("button", { type: "button", className: "pad", text: "Key " + (key + 1) }), function (on) {
          gesture({ type: "panelKey", key: key, on: on });
        });
        b.title = "Panel key " + (key + 1);
        keyButtons.push(b);
        keys.appendChild(b);
      })(k);
    }
    panel.body.appendChild(keys);
    var modeButtons = [0, 1].map(function (mode) {
      var b = d.button("Mode " + (mode + 1), function () { gesture({ type: "setMode", mode: mode }); },
                       { className: "seg", title: "Switch the panel to mode " + (mode + 1) });
      return b;
    });
    panel.body.appendChild(d.field("Panel mode", el("span", { className: "segmented" }, modeButtons)));
    return {
      root: panel.root,
      update: function (m) {
        modeButtons.forEach(function (b, i) { d.toggleClass(b, "on", (m.preset && m.preset.mode) === i); });
        var api = !!m.editorApi;
        keyButtons.forEach(function (b) { d.setDisabled(b, !api); });
        modeButtons.forEach(function (b) { d.setDisabled(b, !api); });
        panel.root.title = api ? "" : "needs firmware 1.2 or later";
      }
    };
  }

  function build() {
    var root = el("div", { className: "voices" });
    var parts = [buildAssignment(), buildVoiceKeys(), buildPanel()];
    parts.forEach(function (p) { root.appendChild(p.root); });
    return { root: root, update: function (m) { parts.forEach(function (p) { p.update(m); }); } };
  }

  O6.editorVoices = { build: build, noteName: noteName };
})();
