// Global settings: the MIDI channels of the preset and of the six voice groups, MPE, local
// control, program changes, pot catch-up and LED brightness. Values change when ORVEL 6 has
// answered, so a control shows what the instrument really holds.
(function () {
  "use strict";
  var O6 = window.O6;
  var d = O6.dom, el = d.el;
  var gesture = O6.proto.gesture;

  function channelOptions() {
    var o = [{ value: -1, text: "not read yet" }];
    for (var c = 1; c <= 16; c++) o.push({ value: c, text: "Channel " + c });
    return o;
  }

  function onOff(id, label, hint) {
    var s = d.select([{ value: -1, text: "not read yet" }, { value: 0, text: "Off" }, { value: 1, text: "On" }],
                     function (v) { if (v >= 0) gesture({ type: "setGlobal", id: id, value: v }); }, { label: label });
    return { control: s, row: d.field(label, s.root, hint) };
  }

  function build() {
    var root = el("div", { className: "settings" });
    var channels = d.section("MIDI channels");
    var preset = d.select(channelOptions(), function (c) {
      if (c > 0) gesture({ type: "setGlobal", id: "presetChannel", value: c });
    }, { label: "Preset channel" });
    channels.body.appendChild(d.field("Preset channel", preset.root, "notes and the preset's controls"));
    var groupSelects = [];
    var current = [];
    for (var g = 0; g < 6; g++) {
      (function (group) {
        var s = d.select(channelOptions(), function (c) {
          if (c < 1 || current.length !== 6) return;
          var values = current.slice();
          values[group] = c;
          gesture({ type: "setGlobal", id: "groupChannels", values: values });
        }, { label: "Voice group " + (group + 1) + " channel" });
        channels.body.appendChild(d.field("Voice group " + (group + 1), s.root));
        groupSelects.push(s);
      })(g);
    }
    var mpe = onOff("mpe", "MPE", "one channel per note; groups follow the preset channel");
    channels.body.appendChild(mpe.row);

    var panel = d.section("Panel and MIDI");
    var local = onOff("localControl", "Local control", "the panel plays ORVEL 6's own sound");
    var pgmIn = onOff("pgmIn", "Receive program changes");
    var pgmOut = onOff("pgmOut", "Send program changes");
    var catchup = onOff("potCatchup", "Knob catch-up", "a knob acts only once it has passed the stored value");
    var brightness = d.select([{ value: -1, text: "not read yet" }, { value: 0, text: "0 (darkest)" }, { value: 1, text: "1" },
                               { value: 2, text: "2" }, { value: 3, text: "3" }, { value: 4, text: "4 (brightest)" }],
                              function (v) { if (v >= 0) gesture({ type: "setGlobal", id: "ledBrightness", value: v }); },
                              { label: "LED brightness" });
    [local.row, pgmIn.row, pgmOut.row, catchup.row, d.field("LED brightness", brightness.root)]
      .forEach(function (r) { panel.body.appendChild(r); });

    root.appendChild(channels.root);
    root.appendChild(panel.root);
    root.appendChild(el("p", { className: "hint", text: "Settings are kept by ORVEL 6 itself, outside its presets." }));

    var all = [preset, mpe.control, local.control, pgmIn.control, pgmOut.control, catchup.control, brightness].concat(groupSelects);
    return {
      root: root,
      update: function (m) {
        var gl = m.globals || {};
        current = (gl.groupChannels || []).slice();
        preset.set(gl.presetChannel >= 1 ? gl.presetChannel : -1);
        groupSelects.forEach(function (s, i) { s.set(current[i] >= 1 ? current[i] : -1); });
        mpe.control.set(gl.mpe ? 1 : 0);
        local.control.set(gl.local >= 0 ? (gl.local ? 1 : 0) : -1);
        pgmIn.control.set(gl.pgmIn >= 0 ? (gl.pgmIn ? 1 : 0) : -1);
        pgmOut.control.set(gl.pgmOut >= 0 ? (gl.pgmOut ? 1 : 0) : -1);
        catchup.control.set(gl.catchup >= 0 ? (gl.catchup ? 1 : 0) : -1);
        brightness.set(gl.brightness >= 0 ? gl.brightness : -1);
        var open = m.connection === "connected";
        all.forEach(function (s) { d.setDisabled(s.root, !open); });
      }
    };
  }

  O6.settings = { build: build };
})();
