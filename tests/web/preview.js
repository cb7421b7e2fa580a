// Loads the page into the frame, attaches the fake instance and brings the page into the state
// the query asks for (screen, editor tab, an open dialog).
(function () {
  "use strict";
  var q = new URLSearchParams(location.search);
  var frame = document.getElementById("page");
  frame.addEventListener("load", function () {
    window.attachFake(frame, function (model) {
      if (q.get("state") === "busy") {
        model.busy = "writing the preset"; model.busyWait = true;
        model.library.task = "import"; model.library.total = 12; model.library.done = 5;
        model.library.status = "writing \"Pad\" into 1.2.3 (5 of 11)…";
        model.firmwareUpdate.running = true; model.firmwareUpdate.stage = "Writing"; model.firmwareUpdate.percent = 42;
        model.session = { pending: true, name: "Project pad", slot: "2.1.1" };
      }
      if (q.get("unlocked")) model.admin.unlocked = true;
      if (q.get("state") === "offline") { model.connection = "no port"; model.port = null; model.firmware = null; }
    });
    var w = frame.contentWindow;
    w.O6.app.show(q.get("screen") || "editor");
    if (q.get("tab")) window.setTimeout(function () { w.O6.editor && w.document.querySelectorAll(".subtab")[+q.get("tab")].click(); }, 600);
    if (q.get("click")) window.setTimeout(function () {
      var b = Array.prototype.filter.call(w.document.querySelectorAll("button"), function (x) { return x.textContent === q.get("click"); })[0];
      if (b) b.click();
    }, 900);
    window.setTimeout(function () {
      var ran = window.fakeRan ? "HOSTILE TEXT RAN" : "";
      document.title = ran || "ok";
      if (ran) document.body.style.outline = "8px solid red";
    }, 1500);
  });
  frame.src = "../../resources/web/index.html#" + (q.get("screen") || "editor");
})();
