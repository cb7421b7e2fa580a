// A stand-in for the configurator's side of the page protocol, for looking at the page in a
// browser while the application window does not exist: it answers the page's requests with
// canned views of the same shapes as the real ones and applies a few gestures to its model.
(function () {
  "use strict";

  var params = null;   // the page's own parameter table, read from the page once it has loaded
  var HOSTILE = "<img src=x onerror=\"parent.fakeRan=1\"><script>parent.fakeRan=1</script>";

  function groupJson(g, withSound) {
    var group = { index: g, channel: g + 2, voices: [g], unison: g === 2, selectedLfo: g % 4, selectedSource: 1,
                  params: {}, mods: [], detached: [] };
    if (!withSound) return group;
    group.hold = 0; group.ccIn = 1; group.ccOut = g % 2; group.extIn = 0;
    params.forEach(function (p, i) {
      if (p.valueIndex >= 0 || p.kind === 0) {
        var v = (i * 37 + g * 11) % 128;
        group.params[p.id] = { v: v, f: v / 127, o: i % 5 === 0 ? (v + 20) % 128 : v };
      } else {
        group.params[p.id] = p.kind === 2 ? i % p.choices.length : i % 2;
      }
    });
    group.mods = [{ s: 0, d: 6, depth: 0.5, pos: true, on: true }, { s: 1, d: 8, depth: 0.8, pos: false, on: true },
                  { s: 5, d: 13, depth: 0.3, pos: true, on: false }, { s: 2, d: 3, depth: 1, pos: true, on: true }];
    group.detached = [false, false, true, false, false, false, false, true, false];
    return group;
  }

  function makeModel() {
    var groups = [];
    for (var g = 0; g < 6; g++) groups.push(groupJson(g, g < 4));
    var keys = [60, 62, 64, 65, 67, 69].map(function (n, v) { return { note: n, velocity: 100 - v, aftertouch: v * 10, modwheel: 0 }; });
    return {
      admin: { advanced: { catchupDelta: 0.25, extInConsumerLevel: 1, moveDetectDelta: 0.1, moveHysteresis: 0.05,
                           moveThreshold: 0.2, thdLevel: 2, voiceLevelExponent: 0.5 },
               bootloaderStep: "", error: false, lockoutMs: 0, status: "", statusSeq: 0, unlocked: false },
      automationTarget: -1, busy: "", busyWait: false, connection: "connected",
      device: { build: "2610261614", diagnostics: { freeMemory: 1234, refusals: 0, rxQueue: 2, scheduleMisses: 0, txQueue: 1,
                usbRecoveries: 0, usbRefused: 0, upMinutes: 42, usedMemory: 5678 }, powerUps: 17, serial: "OV6A1234",
                silentRetries: 3, totalMinutes: 9876, uuid: "0011223344556677", version: "2.0.0" },
      editorApi: true, extInJack: false, factoryResetting: false, firmware: "v2.0.0 (build 2610261614)",
      firmwareUpdate: { available: true, changelogError: "", changelogSeq: 0, done: false, error: "", failed: false,
                        fetchError: "", fetchedBytes: 0, fetchedFrom: "", fetchedVersion: "", fetching: false, list: [],
                        listError: "", listLoading: false, percent: 0, result: "", running: false, stage: "" },
      globals: { brightness: 3, catchup: 1, groupChannels: [2, 3, 4, 5, 6, 7], local: 1, mpe: false, pgmIn: 1, pgmOut: 0, presetChannel: 1 },
      groups: groups, hasCopiedGroup: false, host: "Standalone (simulated ORVEL 6)", hostMidiIn: false, initAvailable: true,
      key: { index: 3, pressed: false, seq: 8 },
      library: { busy: false, done: 0, error: false, exportSeq: 4, loaded: true, status: "", statusSeq: 0, task: "", total: 0, used: 5, version: 1 },
      playing: 5, port: "ORVEL 6 (simulated)",
      preset: { author: "Sound Lab", bank: 0, category: 3, ccIn: 1, ccOut: 1, channel: 1, description: "A bowed glass sound " + HOSTILE,
                dirty: true, groupDirty: [false, true, false, false, false, false], link: false, mode: 0, mpe: false,
                name: "Glass Harp " + HOSTILE, noteKeys: keys.map(function (k) { return k.note; }),
                noteVelocities: keys.map(function (k) { return k.velocity; }), num: 2, selectedGroup: 0, slot: "1.1.3",
                sub: 0, unison: false, voiceKeys: keys },
      reading: "", session: { pending: false }, subscribed: true, synced: true,
      transport: { bpm: 120, playing: false }, ui: { selected: [0, 2], targets: [0, 2] }, undo: 3, version: "2.0.3"
    };
  }

  function makeLibrary() {
    var entries = [];
    for (var i = 0; i < 216; i++) {
      var used = i < 3 || i === 40 || i === 100;
      entries.push({ bank: Math.floor(i / 36), sub: Math.floor(i / 6) % 6, num: i % 6, empty: !used, category: used ? i % 9 : 0,
                     name: used ? ["Glass Harp", "Bowed Metal", HOSTILE, "Deep Drone", "Pluck"][i % 5] : "",
                     author: used ? "Sound Lab" : "", description: used ? "Described " + i : "" });
    }
    return { entries: entries, export: { data: "", fileName: "", seq: 4 }, loaded: true, version: 1 };
  }

  function makeChangelogs() {
    var log = "# Changelog\n\nAll notable changes.\n\n## 2.0.3 - 2026-11-02\n### Fixed\n- Backups keep their **date**.\n" +
      "- A [link](https://example.org/notes) and a [bad one](javascript:parent.fakeRan=1) and " + HOSTILE + "\n\n" +
      "## 2.0.2 - 2026-10-01\n### Added\n- `code` and *emphasis*.\n";
    return { configurator: log, firmware: log.replace("Changelog", "Firmware changelog"), firmwareError: "", firmwareShipped: true,
             shippedList: JSON.stringify({ "2.0.0": { file: "vantrel_orvel_6_v2_0_0_2610261614.bin", visibility: "public" },
                                           "1.2.1": { file: "vantrel_orvel_6_v1_2_1_2610221046.bin", visibility: "beta" },
                                           "1.0.0": "vantrel_orvel_6_v1_0_0_2601011200.bin" }),
             versions: [] };
  }

  var model = null, library = makeLibrary(), changelogs = makeChangelogs();
  var log = [];

  function apply(g) {
    if (!g || typeof g !== "object") return;
    if (g.type === "selectGroup") {
      var sel = model.ui.selected.slice();
      if (!g.add) sel = [g.index];
      else if (sel.indexOf(g.index) >= 0 && sel.length > 1) sel.splice(sel.indexOf(g.index), 1);
      else if (sel.indexOf(g.index) < 0) sel.push(g.index);
      sel.sort();
      model.ui.selected = sel; model.ui.targets = sel;
    } else if (g.type === "setParam" && g.f !== undefined) {
      model.ui.targets.forEach(function (t) { var p = model.groups[t].params[g.id]; if (p && p.f !== undefined) { p.f = g.f; p.v = Math.round(g.f * 127); } });
    } else if (g.type === "hostMidi") {
      model.hostMidiIn = !!g.on;
    } else if (g.type === "backup") {
      model.library.task = "backup"; model.library.total = 7; model.library.done = 2; model.library.status = "backing up 1.1.3 (3)…";
    }
    push();
  }

  var frame = null;
  function push() {
    if (frame) frame.contentWindow.__orvel6.emit("model", JSON.parse(JSON.stringify(model)));
  }

  function answer(msg) {
    switch (msg.name) {
    case "requestModel": return model;
    case "requestLibrary": return library;
    case "requestChangelogs": return changelogs;
    case "gesture": apply(msg.args[0]); return true;
    case "saveFile": return true;
    case "openFile": return { data: "AAAA", name: "Lead " + HOSTILE + ".orv6" };
    case "openFolder": return [{ data: "AAAA", name: "a.orv6", path: "pads/a.orv6" }, { data: "AAAA", name: "b.orv6", path: "b.orv6" }];
    case "openUrl": case "fitHeight": case "openManual": return true;
    default: return null;
    }
  }

  window.fakeLog = log;
  window.attachFake = function (iframe, setup) {
    frame = iframe;
    var w = iframe.contentWindow;
    params = w.O6.PARAMETERS;
    model = makeModel();
    if (setup) setup(model, library);
    w.IPlugSendMsg = function (obj) {
      var msg = JSON.parse(JSON.stringify(obj));
      log.push(msg);
      window.setTimeout(function () { w.__orvel6Reply(msg.id, answer(msg)); }, 5);
    };
  };
  window.fakeModel = function () { return model; };
  window.fakePush = push;
})();
