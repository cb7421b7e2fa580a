// Firmware: the download address, the list of versions (or the list shipped with the
// configurator), both change logs, fetching an image or loading one from a file, and the
// installation with its progress and result.
(function () {
  "use strict";
  var O6 = window.O6;
  var d = O6.dom, el = d.el;
  var call = O6.proto.call, gesture = O6.proto.gesture;

  var SITE_KEY = "orvel6.firmwareSite";
  var BETA_KEY = "orvel6.firmwareBeta";
  var LOG_RELEASES = 8;

  function stored(key) { try { return window.localStorage.getItem(key) || ""; } catch (e) { return ""; } }
  function store(key, value) { try { window.localStorage.setItem(key, value); } catch (e) { /* no storage */ } }

  // The address of the download site as the system wants it: trimmed, without a trailing slash.
  function site() { return stored(SITE_KEY).trim().replace(/\/+$/, ""); }
  function beta() { return stored(BETA_KEY) === "1"; }

  // The shipped list, filtered as the system filters a fetched one (public, and beta on demand).
  function shippedEntries(text, withBeta) {
    var list;
    try { list = JSON.parse(text || "{}"); } catch (e) { return []; }
    if (!list || typeof list !== "object" || Array.isArray(list)) return [];
    var out = [];
    Object.keys(list).forEach(function (version) {
      var v = list[version], file = "", vis = "public";
      if (typeof v === "string") file = v;
      else if (v && typeof v === "object" && typeof v.file === "string") {
        file = v.file;
        if (typeof v.visibility === "string") vis = v.visibility;
        else if (typeof v.public === "boolean") vis = v.public ? "public" : "admin";
      }
      if (file && (vis === "public" || (vis === "beta" && withBeta))) out.push({ version: version, file: file, beta: vis === "beta" });
    });
    function nums(s) { return s.split(".").map(function (n) { return parseInt(n, 10) || 0; }); }
    out.sort(function (a, b) {
      var x = nums(a.version), y = nums(b.version);
      for (var i = 0; i < 3; i++) if (x[i] !== y[i]) return (y[i] || 0) - (x[i] || 0);
      return 0;
    });
    return out;
  }

  // The entries to show: the fetched list, else the shipped one.
  function entries(m) {
    var fu = (m && m.firmwareUpdate) || {};
    if (fu.list && fu.list.length) return { list: fu.list, shipped: false };
    var c = O6.proto.state.changelogs;
    return { list: shippedEntries(c && c.shippedList, beta()), shipped: true };
  }

  // Stage, percentage, error and result of an installation; also used by the service page.
  function progressView() {
    var stage = el("span", { className: "stage" });
    var bar = el("progress", { max: 100, value: 0 });
    var percent = el("span", { className: "percent" });
    var error = el("p", { className: "error-text" });
    var result = el("p", { className: "result-text" });
    var root = el("div", { className: "install-progress" }, el("div", { className: "inline" }, stage, bar, percent), error, result);
    return {
      root: root,
      update: function (m) {
        var fu = m.firmwareUpdate || {};
        var active = fu.running || fu.done || fu.failed || fu.stage;
        d.show(bar, !!fu.running);
        d.show(percent, !!fu.running);
        bar.value = Math.max(0, Math.min(100, fu.percent || 0));
        d.setText(percent, Math.round(fu.percent || 0) + "%");
        d.setText(stage, fu.running ? (fu.stage || "working") + "…" + " Do not switch ORVEL 6 off." :
                  fu.done ? "Finished." : active && !fu.failed ? fu.stage : "");
        d.setText(error, fu.failed ? "Installation failed: " + (fu.error || "unknown reason") : "");
        d.show(error, !!fu.failed);
        d.setText(result, fu.result || "");
        d.show(result, !!fu.result);
      }
    };
  }

  function changelogView(title) {
    var panel = d.section(title, { className: "changelog" });
    var note = el("p", { className: "hint" });
    var body = el("div", { className: "changelog-body" });
    var all = false;
    var more = d.button("Show all releases", function () { all = true; draw(); }, { className: "small" });
    var text = "";
    panel.body.appendChild(note);
    panel.body.appendChild(body);
    panel.body.appendChild(more);
    function draw() {
      d.clear(body);
      body.appendChild(O6.markdown.render(text, all ? 0 : LOG_RELEASES));
      d.show(more, !all && (text.match(/^## /gm) || []).length > LOG_RELEASES);
    }
    return {
      root: panel.root,
      set: function (t, noteText) {
        d.setText(note, noteText || "");
        d.show(note, !!noteText);
        if (t !== text) { text = t || ""; draw(); }
      }
    };
  }

  function build() {
    var model = null;
    var root = el("div", { className: "firmware" });

    // Where to fetch from.
    var source = d.section("Updates");
    var address = el("input", { type: "url", className: "wide", placeholder: "https://… (the firmware download address)" });
    address.value = stored(SITE_KEY);
    address.setAttribute("aria-label", "Download address");
    address.addEventListener("change", function () { store(SITE_KEY, address.value.trim().replace(/\/+$/, "")); address.value = site(); drawList(); });
    var betaBox = d.checkbox("Include beta versions", function (on) { store(BETA_KEY, on ? "1" : ""); drawList(); });
    betaBox.set(beta());
    var check = d.button("Check for updates", function () {
      store(SITE_KEY, address.value.trim().replace(/\/+$/, ""));
      address.value = site();
      gesture({ type: "firmwareList", url: site(), beta: beta() });
    }, { className: "primary", title: "Read the list of versions and the change logs from the download address" });
    var listState = el("p", { className: "hint" });
    source.body.appendChild(d.field("Download address", address));
    source.body.appendChild(el("div", { className: "buttons" }, betaBox.root, check));
    source.body.appendChild(listState);
    var listBox = el("div", { className: "fw-list" });
    source.body.appendChild(listBox);

    // What is ready to install.
    var install = d.section("Install");
    var local = d.button("Load a file…", function () {
      call("openFile", [".bin"]).then(function (f) {
        if (f && typeof f.data === "string") gesture({ type: "firmwareFile", data: f.data, name: String(f.name || "") });
      });
    }, { title: "Use a firmware image (.bin) from this computer" });
    var ready = el("p", { className: "value-text" });
    var fetchError = el("p", { className: "error-text" });
    var go = d.button("Install", function () {
      var fu = model.firmwareUpdate || {};
      d.confirm("Install firmware " + (fu.fetchedVersion || "") + "?", "ORVEL 6 switches to its update mode and " +
                "restarts when done. Keep it connected and switched on until the configurator says it is back.",
                "Install").then(function (ok) { if (ok) gesture({ type: "firmwareInstall" }); });
    }, { className: "primary" });
    var direct = d.button("Install directly", function () {
      d.confirm("Install into ORVEL 6 in update mode?", "Use this after a bootloader flash, when ORVEL 6 already waits in its update mode.",
                "Install").then(function (ok) { if (ok) gesture({ type: "firmwareInstall", direct: true }); });
    }, { title: "ORVEL 6 is already in its update mode (service page unlocked)" });
    var why = el("p", { className: "hint" });
    var progress = progressView();
    install.body.appendChild(el("div", { className: "buttons" }, local));
    install.body.appendChild(ready);
    install.body.appendChild(fetchError);
    install.body.appendChild(el("div", { className: "buttons" }, go, direct));
    install.body.appendChild(why);
    install.body.appendChild(progress.root);

    var logs = el("div", { className: "changelogs" });
    var fwLog = changelogView("Firmware changes");
    var appLog = changelogView("Configurator changes");
    logs.appendChild(fwLog.root);
    logs.appendChild(appLog.root);

    root.appendChild(el("div", { className: "fw-top" }, source.root, install.root));
    root.appendChild(logs);

    function drawList() {
      var e = entries(model);
      d.clear(listBox);
      var url = site();
      if (e.shipped) listBox.appendChild(el("p", { className: "hint", text: "Versions known to this configurator" +
        (url ? " (press Check for updates for the current list):" : "; give the download address to fetch one:") }));
      var table = el("table", { className: "fw-table" });
      e.list.forEach(function (entry) {
        var fetchButton = d.button("Fetch", function () {
          gesture({ type: "firmwareFetch", url: site(), file: entry.file, version: entry.version });
        }, { className: "small", title: "Download " + entry.file });
        d.setDisabled(fetchButton, !url || (model && model.firmwareUpdate && model.firmwareUpdate.fetching));
        table.appendChild(el("tr", {}, el("td", { text: entry.version }), el("td", { text: entry.beta ? "beta" : "" }),
          el("td", { className: "file", text: entry.file }), el("td", {}, fetchButton)));
      });
      listBox.appendChild(table);
      d.setDisabled(check, !url);
    }

    O6.proto.on("changelogs", function (c) {
      fwLog.set(c.firmware, (c.firmwareShipped ? "As shipped with the configurator." : "") +
                (c.firmwareError ? " " + c.firmwareError : ""));
      appLog.set(c.configurator, "");
      if (model) drawList();
    });

    var lastListKey = null;
    return {
      root: root,
      update: function (m) {
        model = m;
        var fu = m.firmwareUpdate || {};
        var key = JSON.stringify([fu.list, fu.fetching]);
        if (key !== lastListKey) { lastListKey = key; drawList(); }
        d.setText(listState, fu.listLoading ? "Reading the list…" : fu.listError || "");
        d.toggleClass(listState, "error-text", !!fu.listError);
        d.setText(ready, fu.fetching ? "Downloading " + fu.fetchedFrom + "…" :
                  fu.fetchedBytes > 0 ? "Ready: firmware " + fu.fetchedVersion + " (" + fu.fetchedBytes + " bytes, from " + fu.fetchedFrom + ")" :
                  "No firmware image loaded yet: fetch one from the list or load a file.");
        d.setText(fetchError, fu.fetchError || "");
        d.show(fetchError, !!fu.fetchError);
        var busy = fu.running;
        d.setDisabled(go, !fu.available || !(fu.fetchedBytes > 0) || busy || m.connection !== "connected");
        d.setDisabled(direct, !fu.available || !(fu.fetchedBytes > 0) || busy);
        d.show(direct, !!(m.admin && m.admin.unlocked));
        d.setText(why, !fu.available ? "No USB access to ORVEL 6's update mode on this computer: installing is not possible." :
                  m.connection !== "connected" && !busy ? "Connect ORVEL 6 to install." : "");
        d.setDisabled(local, busy);
        progress.update(m);
      }
    };
  }

  O6.firmware = { build: build, site: site, entries: entries, progressView: progressView };
})();
