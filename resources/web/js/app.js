// The page's frame: the status bar, the screen tabs, keyboard shortcuts, and handing each
// model to the screen on show.
(function () {
  "use strict";
  var O6 = window.O6;
  var d = O6.dom, el = d.el;
  var proto = O6.proto;

  var SCREENS = [
    { id: "editor", name: "Editor", key: "1", make: O6.editor.build },
    { id: "library", name: "Library", key: "2", make: O6.library.build },
    { id: "device", name: "Device", key: "3", make: O6.device.build },
    { id: "settings", name: "Settings", key: "4", make: O6.settings.build },
    { id: "firmware", name: "Firmware", key: "5", make: O6.firmware.build },
    { id: "service", name: "Service", key: "6", make: O6.service.build }
  ];

  var current = null;
  var offline = null;
  var updateStatus = null;
  var activity = null;

  function byId(id) {
    for (var i = 0; i < SCREENS.length; i++) if (SCREENS[i].id === id) return SCREENS[i];
    return null;
  }

  function show(id) {
    var s = byId(id) || SCREENS[0];
    current = s;
    SCREENS.forEach(function (t) {
      d.show(t.view.root, t === s);
      d.toggleClass(t.tab, "on", t === s);
      t.tab.setAttribute("aria-selected", t === s ? "true" : "false");
      t.tab.tabIndex = t === s ? 0 : -1;
    });
    if (location.hash !== "#" + s.id) history.replaceState(null, "", "#" + s.id);
    if (proto.state.model) s.view.update(proto.state.model);
  }

  // What to do when the instrument is not there, in words for someone who just plugged it in.
  var OFFLINE_HINT = {
    "no port": "ORVEL 6 is not connected. Connect it by USB and switch it on: the configurator finds it by itself (or press Rescan).",
    "no response": "ORVEL 6 is connected but does not answer. Switch it off and on again, then press Rescan."
  };

  function onModel(m) {
    updateStatus(m);
    d.setText(offline, OFFLINE_HINT[m.connection] || "");
    d.show(offline, !!OFFLINE_HINT[m.connection]);
    activity.update(m);
    d.show(activity.root, current.id !== "library");
    document.body.classList.toggle("offline", m.connection !== "connected");
    current.view.update(m);
  }

  function keyboard(ev) {
    if (document.querySelector(".overlay")) return;
    var typing = /^(INPUT|TEXTAREA|SELECT)$/.test(ev.target.tagName) && ev.target.type !== "range" && ev.target.type !== "checkbox";
    if ((ev.ctrlKey || ev.metaKey) && !ev.shiftKey && ev.key.toLowerCase() === "z" && !typing) {
      ev.preventDefault();
      proto.gesture({ type: "undo" });
      return;
    }
    if (ev.altKey && !ev.ctrlKey) {
      var s = SCREENS.filter(function (t) { return t.key === ev.key; })[0];
      if (s) { ev.preventDefault(); show(s.id); s.tab.focus(); }
    }
  }

  function start() {
    var bar = document.getElementById("statusbar");
    updateStatus = O6.status.buildStatusBar(bar);
    var tabs = document.getElementById("tabs");
    var main = document.getElementById("screens");
    activity = O6.status.statusLine();
    offline = el("div", { className: "offline-hint", hidden: true });
    document.getElementById("activity").appendChild(offline);
    document.getElementById("activity").appendChild(activity.root);
    SCREENS.forEach(function (s, i) {
      s.view = s.make();
      s.view.root.classList.add("screen");
      s.view.root.id = "screen-" + s.id;
      s.view.root.setAttribute("role", "tabpanel");
      main.appendChild(s.view.root);
      s.tab = d.button(s.name, function () { show(s.id); }, { className: "tab", title: s.name + " (Alt+" + s.key + ")" });
      s.tab.setAttribute("role", "tab");
      s.tab.setAttribute("aria-controls", s.view.root.id);
      s.tab.addEventListener("keydown", function (ev) {
        var step = ev.key === "ArrowRight" ? 1 : ev.key === "ArrowLeft" ? -1 : 0;
        if (!step) return;
        ev.preventDefault();
        var next = SCREENS[(i + step + SCREENS.length) % SCREENS.length];
        show(next.id);
        next.tab.focus();
      });
      tabs.appendChild(s.tab);
    });
    var waiting = el("div", { className: "waiting-model", text: "Starting the configurator…" });
    main.insertBefore(waiting, main.firstChild);
    show((location.hash || "").slice(1));
    proto.on("model", function (m) { waiting.remove(); onModel(m); });
    proto.on("exportSaved", function (r) {
      if (!r.saved) return;
      d.setText(saved, "Saved " + r.name);
      window.setTimeout(function () { d.setText(saved, ""); }, 6000);
    });
    var saved = el("span", { className: "saved-note", attrs: { role: "status" } });
    tabs.appendChild(saved);
    window.addEventListener("hashchange", function () { show(location.hash.slice(1)); });
    document.addEventListener("keydown", keyboard);
    proto.start();
  }

  O6.app = { show: show, screens: SCREENS };
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
  else start();
})();
