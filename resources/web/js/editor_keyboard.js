// A small keyboard with mod wheel and pitch bend to hear the sound while editing.
(function () {
  "use strict";
  var O6 = window.O6;
  var d = O6.dom, el = d.el;
  var gesture = O6.proto.gesture;

  var WHITE = [0, 2, 4, 5, 7, 9, 11];
  var BLACK = { 1: 0, 3: 1, 6: 3, 8: 4, 10: 5 };   // black key -> white key it sits after
  var OCTAVES = 2;

  function build() {
    var octave = 4;   // lowest C is MIDI note (octave + 1) * 12
    var velocity = 100;
    var keysBox = el("div", { className: "keys", attrs: { "aria-label": "Keyboard" } });
    var keys = [];

    function drawKeys() {
      d.clear(keysBox);
      keys = [];
      var base = (octave + 1) * 12;
      for (var o = 0; o < OCTAVES; o++) {
        for (var i = 0; i < 12; i++) {
          (function (note) {
            var black = BLACK[note % 12] !== undefined;
            var k = d.holdable(el("button", { type: "button", className: black ? "key black" : "key white" }), function (on) {
              gesture({ type: "note", note: note, on: on, velocity: velocity });
            });
            k.setAttribute("aria-label", O6.editorVoices.noteName(note));
            k.title = O6.editorVoices.noteName(note);
            if (black) {
              var whiteIndex = o * 7 + BLACK[note % 12];
              k.style.left = "calc(" + ((whiteIndex + 1) * 100 / (OCTAVES * 7 + 1)).toFixed(3) + "% - 0.6em)";
            }
            keys.push(k);
            keysBox.appendChild(k);
          })(base + o * 12 + i);
        }
      }
      var top = base + OCTAVES * 12;
      var c = d.holdable(el("button", { type: "button", className: "key white" }), function (on) {
        gesture({ type: "note", note: top, on: on, velocity: velocity });
      });
      c.title = O6.editorVoices.noteName(top);
      c.setAttribute("aria-label", c.title);
      keysBox.appendChild(c);
      d.setText(octaveText, "C" + octave);
    }

    var octaveText = el("span", { className: "octave" });
    var down = d.button("◀", function () { if (octave > 0) { octave--; drawKeys(); } }, { title: "Octave down" });
    var up = d.button("▶", function () { if (octave < 7) { octave++; drawKeys(); } }, { title: "Octave up" });
    var vel = d.numberField(1, 127, function (v) { velocity = v; }, { label: "Velocity" });
    vel.set(velocity);

    var wheel = el("input", { type: "range", min: "0", max: "127", value: "0", className: "vertical" });
    wheel.setAttribute("aria-label", "Mod wheel");
    wheel.title = "Mod wheel";
    wheel.addEventListener("input", function () { d.fill(wheel); gesture({ type: "wheel", value: parseInt(wheel.value, 10) }); });

    var bend = el("input", { type: "range", min: "0", max: "16383", value: "8192", className: "vertical" });
    bend.setAttribute("aria-label", "Pitch bend");
    bend.title = "Pitch bend (springs back when released)";
    bend.addEventListener("input", function () { d.fill(bend); gesture({ type: "bend", value: parseInt(bend.value, 10) }); });
    function centre() {
      if (bend.value !== "8192") { bend.value = "8192"; d.fill(bend); gesture({ type: "bend", value: 8192 }); }
    }
    bend.addEventListener("pointerup", centre);
    bend.addEventListener("keyup", centre);
    bend.addEventListener("blur", centre);

    var root = el("div", { className: "keyboard" },
      el("div", { className: "wheels" },
        el("label", { className: "wheel" }, el("span", { className: "wheel-box" }, bend), el("span", { text: "Bend" })),
        el("label", { className: "wheel" }, el("span", { className: "wheel-box" }, wheel), el("span", { text: "Mod" }))),
      keysBox,
      el("div", { className: "kbd-controls" },
        el("span", { className: "inline" }, down, octaveText, up),
        d.field("Velocity", vel.root)));
    drawKeys();
    d.fill(bend);
    d.fill(wheel);
    return { root: root };
  }

  O6.editorKeyboard = { build: build };
})();
