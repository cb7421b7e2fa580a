// The device panel: who the instrument is, how long it has run, its diagnostics counters, and
// what it is doing right now (sounding voices, the last panel key, the EXT IN jack).
(function () {
  "use strict";
  var O6 = window.O6;
  var d = O6.dom, el = d.el;
  var gesture = O6.proto.gesture;

  var DIAGNOSTICS = [
    ["freeMemory", "Free memory"], ["usedMemory", "Used memory"], ["usbRecoveries", "USB recoveries"],
    ["usbRefused", "USB refusals"], ["scheduleMisses", "Schedule misses"], ["rxQueue", "Receive queue"],
    ["txQueue", "Send queue"], ["refusals", "Refused commands"], ["upMinutes", "Minutes since power-up"]
  ];

  function known(n) { return typeof n === "number" && n >= 0 ? String(n) : "not read yet"; }

  function build() {
    var root = el("div", { className: "device" });
    var id = d.section("ORVEL 6");
    var v = d.valueRows(id.body, [
      ["firmware", "Firmware"], ["build", "Build"], ["serial", "Serial number"], ["uuid", "Unique id"],
      ["powerUps", "Power-ups"], ["totalMinutes", "Minutes switched on, in all"], ["host", "Running in"],
      ["configurator", "Configurator version"]]);

    var diag = d.section("Diagnostics");

    var askButton = d.button("Read diagnostics", function () { gesture({ type: "diagnostics" }); },
                             { title: "Ask ORVEL 6 for its counters" });
    diag.head.appendChild(askButton);
    var diagNote = el("p", { className: "hint", text: "Not read yet: press Read diagnostics." });
    diag.body.appendChild(diagNote);
    var diagValues = d.valueRows(diag.body, DIAGNOSTICS);
    var retries = el("span", { className: "value-text" });
    diag.body.appendChild(d.field("Silent retries", retries,
      "messages sent again because ORVEL 6 was busy"));

    var live = d.section("Right now");
    var leds = el("span", { className: "leds" });
    var ledNodes = [];
    for (var i = 0; i < 6; i++) {
      var led = el("span", { className: "voice-led big", text: String(i + 1), title: "voice " + (i + 1) });
      ledNodes.push(led);
      leds.appendChild(led);
    }
    var key = el("span", { className: "value-text" });
    var jack = el("span", { className: "value-text" });
    live.body.appendChild(d.field("Voices sounding", leds));
    live.body.appendChild(d.field("Last panel key", key));
    live.body.appendChild(d.field("EXT IN jack", jack));

    root.appendChild(id.root);
    root.appendChild(live.root);
    root.appendChild(diag.root);

    return {
      root: root,
      update: function (m) {
        var dev = m.device || {};
        d.setText(v.firmware, dev.version || "not read yet");
        d.setText(v.build, dev.build || "");
        d.setText(v.serial, dev.serial || "not read yet");
        d.setText(v.uuid, dev.uuid || "not read yet");
        d.setText(v.powerUps, known(dev.powerUps));
        d.setText(v.totalMinutes, known(dev.totalMinutes));
        d.setText(v.host, m.host || "");
        d.setText(v.configurator, m.version || "");
        var dg = dev.diagnostics;
        d.show(diagNote, !dg);
        DIAGNOSTICS.forEach(function (f) { d.setText(diagValues[f[0]], dg ? known(dg[f[0]]) : "–"); });
        d.setText(retries, known(dev.silentRetries));
        d.setDisabled(askButton, m.connection !== "connected");
        ledNodes.forEach(function (n, i) { d.toggleClass(n, "on", ((m.playing || 0) >> i) & 1); });
        var k = m.key || {};
        d.setText(key, k.index >= 0 ? "key " + (k.index + 1) + (k.pressed ? " (held)" : " (released)") : "none yet");
        d.setText(jack, m.extInJack ? "a plug is in" : "empty");
      }
    };
  }

  O6.device = { build: build };
})();
