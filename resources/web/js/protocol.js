// The page's side of the conversation with the configurator: requests with ids, their answers,
// the model pushes, and the few views that are asked for again when their counters move.
(function () {
  "use strict";
  var O6 = window.O6 = window.O6 || {};

  var INT_MAX = 2147483647;
  var ID_KEY = "orvel6.lastRequestId";
  var MODEL_RETRY_MS = 400;

  var pending = {};          // id -> resolve function of the request's promise
  var listeners = {};        // event name -> [callback]
  var lastId = 0;

  // Ids must differ from those of the page before a reload: a dialog opened by the old page may
  // still answer. The last id is kept in the page's storage; without storage a random start
  // makes a clash unlikely. Ids stay within 1..INT_MAX, the range the native side reads.
  function loadLastId() {
    var stored = NaN;
    try { stored = parseInt(window.localStorage.getItem(ID_KEY), 10); } catch (e) { /* no storage */ }
    if (isFinite(stored) && stored >= 0 && stored < INT_MAX) return stored;
    return Math.floor(Math.random() * 1000000000);
  }

  function nextId() {
    lastId = lastId >= INT_MAX - 1 ? 1 : lastId + 1;
    try { window.localStorage.setItem(ID_KEY, String(lastId)); } catch (e) { /* no storage */ }
    return lastId;
  }

  function emitLocal(name, data) {
    (listeners[name] || []).forEach(function (fn) {
      try { fn(data); } catch (e) { if (window.console) console.error(e); }
    });
  }

  function on(name, fn) {
    (listeners[name] = listeners[name] || []).push(fn);
  }

  function connected() { return typeof window.IPlugSendMsg === "function"; }

  // One request; the promise resolves with the answer (true, false, null, an object or array).
  function call(name, args) {
    var id = nextId();
    return new Promise(function (resolve) {
      pending[id] = resolve;
      if (!connected()) return;  // no application around the page: the answer never comes
      window.IPlugSendMsg({ msg: "ORVEL6", id: id, name: name, args: args || [] });
    });
  }

  // The native side calls this with the id of a request and its answer.
  window.__orvel6Reply = function (id, value) {
    var resolve = pending[id];
    if (!resolve) return;
    delete pending[id];
    resolve(value);
  };

  // Model pushes.
  window.__orvel6 = {
    emit: function (name, data) {
      if (name === "model") receiveModel(data);
      else emitLocal(name, data);
    }
  };

  // Every gesture goes out through here; its "type" names it.
  function gesture(g) { return call("gesture", [g]); }

  // --- model, library and change logs -------------------------------------------------------

  var state = { model: null, library: null, changelogs: null };
  var exportBaseline = null;     // export counter already offered (or present before this page)
  var libraryVersion = null;
  var changelogSeq = null;
  var libraryAsking = false;

  function receiveModel(m) {
    if (!m || typeof m !== "object") return;
    var first = state.model === null;
    state.model = m;
    var lib = m.library || {};
    var fw = m.firmwareUpdate || {};
    if (first) {
      // A reload must not offer the export the previous page already saved.
      exportBaseline = lib.exportSeq;
      gesture({ type: "manifest" });
      askChangelogs();
    }
    if (lib.version !== libraryVersion || lib.exportSeq !== exportBaseline) {
      libraryVersion = lib.version;
      askLibrary();
    }
    if (fw.changelogSeq !== changelogSeq && !first) askChangelogs();
    changelogSeq = fw.changelogSeq;
    emitLocal("model", m);
  }

  function askLibrary() {
    if (libraryAsking) { libraryAsking = "again"; return; }
    libraryAsking = true;
    call("requestLibrary").then(function (lib) {
      var again = libraryAsking === "again";
      libraryAsking = false;
      if (lib && typeof lib === "object") {
        state.library = lib;
        emitLocal("library", lib);
        offerExport(lib.export);
      }
      if (again) askLibrary();
    });
  }

  function askChangelogs() {
    call("requestChangelogs").then(function (c) {
      if (c && typeof c === "object") { state.changelogs = c; emitLocal("changelogs", c); }
    });
  }

  // A new exported file (a slot export or a backup) is offered through the save dialog once.
  function offerExport(exp) {
    if (!exp || typeof exp.seq !== "number" || exp.seq === exportBaseline) return;
    exportBaseline = exp.seq;
    if (!exp.data) return;
    var name = String(exp.fileName || "preset.orv6");
    emitLocal("exportOffered", name);
    call("saveFile", [name, exp.data]).then(function (saved) {
      emitLocal("exportSaved", { name: name, saved: saved === true });
    });
  }

  // Until the first model arrives the page keeps asking: answers made before the native side
  // knew the page was open are lost.
  function askModelUntilAnswered() {
    if (state.model !== null) return;
    call("requestModel").then(function (m) { if (state.model === null) receiveModel(m); });
    window.setTimeout(askModelUntilAnswered, MODEL_RETRY_MS);
  }

  // DOS date and time of the local clock, as the backup's members carry them.
  function dosDateTime(d) {
    var year = Math.min(Math.max(d.getFullYear(), 1980), 2107);
    return {
      date: ((year - 1980) << 9) | ((d.getMonth() + 1) << 5) | d.getDate(),
      time: (d.getHours() << 11) | (d.getMinutes() << 5) | Math.floor(d.getSeconds() / 2)
    };
  }

  function start() {
    lastId = loadLastId();
    askModelUntilAnswered();
  }

  O6.proto = {
    call: call,
    gesture: gesture,
    on: on,
    state: state,
    connected: connected,
    dosDateTime: dosDateTime,
    askLibrary: askLibrary,
    askChangelogs: askChangelogs,
    start: start
  };
})();
