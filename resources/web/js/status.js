// The status bar (connection, firmware, what the instrument is busy with, Undo, Rescan,
// Diagnostics, host MIDI) and the library status line with task progress and Cancel, which is
// shown under the tabs and on the library screen.
(function () {
  "use strict";
  var O6 = window.O6;
  var d = O6.dom, el = d.el;
  var gesture = O6.proto.gesture;

  var CONNECTION_TEXT = {
    "no port": "ORVEL 6 not found",
    "connecting": "Connecting…",
    "connected": "Connected",
    "no response": "ORVEL 6 does not answer"
  };

  function buildStatusBar(root) {
    var dot = el("span", { className: "conn-dot", attrs: { "aria-hidden": "true" } });
    var conn = el("span", { className: "conn-text" });
    var port = el("span", { className: "port" });
    var fw = el("span", { className: "fw" });
    var busy = el("span", { className: "busy", attrs: { role: "status", "aria-live": "polite" } });
    var reading = el("span", { className: "reading" });
    var undo = d.button("Undo", function () { gesture({ type: "undo" }); },
                        { title: "Take back the last sound edit (Ctrl+Z)" });
    var rescan = d.button("Rescan", function () { gesture({ type: "rescan" }); },
                          { title: "Look for ORVEL 6 on the MIDI ports again" });
    var diag = d.button("Diagnostics", function () {
      gesture({ type: "diagnostics" });
      O6.app.show("device");
    }, { title: "Ask ORVEL 6 for its diagnostics counters and show them" });
    var hostMidi = d.checkbox("Host MIDI", function (on) { gesture({ type: "hostMidi", on: on }); },
                              { title: "Pass the MIDI that the host sends on to ORVEL 6" });
    var help = d.button("?", function () { O6.proto.call("openManual"); },
                        { title: "Open the manual", className: "help" });
    root.appendChild(el("div", { className: "status-left" }, dot, conn, port, fw));
    root.appendChild(el("div", { className: "status-mid" }, busy, reading));
    root.appendChild(el("div", { className: "status-right" }, undo, rescan, diag, hostMidi.root, help));

    return function update(m) {
      var c = m.connection || "no port";
      dot.className = "conn-dot " + c.replace(/\s+/g, "-");
      d.setText(conn, CONNECTION_TEXT[c] || c);
      d.setText(port, m.port ? "on " + m.port : "");
      // The full firmware text can be long; the bar shows the version and keeps the rest as a tip.
      var dev = m.device || {};
      d.setText(fw, dev.version ? "firmware " + dev.version : "");
      fw.title = m.firmware || "";
      d.setText(busy, m.busy ? m.busy + "…" : "");
      d.toggleClass(busy, "waiting", m.busyWait);
      busy.title = m.busyWait ? "please wait until ORVEL 6 is ready" : "";
      d.setText(reading, m.reading ? "reading the " + m.reading : "");
      d.setText(undo, m.undo > 0 ? "Undo (" + m.undo + ")" : "Undo");
      d.setDisabled(undo, !(m.undo > 0));
      hostMidi.set(m.hostMidiIn);
      root.classList.toggle("is-busy", !!m.busyWait);
    };
  }

  // One status line of the library's queue: the text, an error look, the task's progress and
  // a Cancel for tasks (import, backup, restore).
  function statusLine() {
    var text = el("span", { className: "status-text" });
    var bar = el("progress", { max: 1, value: 0 });
    var count = el("span", { className: "status-count" });
    var cancel = d.button("Cancel", function () { gesture({ type: "libraryCancel" }); },
                          { title: "Stop the running task; what is already done stays" });
    var root = el("div", { className: "status-line" }, text, bar, count, cancel);
    return {
      root: root,
      update: function (m) {
        var lib = m.library || {};
        var task = lib.task || "";
        d.setText(text, lib.status || (lib.busy ? "working…" : ""));
        d.toggleClass(root, "error", lib.error);
        d.toggleClass(root, "empty", !lib.status && !task && !m.factoryResetting);
        var total = lib.total || 0;
        d.show(bar, !!task && total > 0);
        d.show(count, !!task && total > 0);
        d.show(cancel, !!task);
        if (task && total > 0) {
          bar.max = total;
          bar.value = Math.min(lib.done || 0, total);
          d.setText(count, (lib.done || 0) + " of " + total + " steps");
        }
      }
    };
  }

  O6.status = { buildStatusBar: buildStatusBar, statusLine: statusLine };
})();
