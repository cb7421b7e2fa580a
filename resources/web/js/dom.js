// Building and updating the page's elements. Every text goes in through textContent or a text
// node: names and texts from the instrument, files and the network are never read as markup.
(function () {
  "use strict";
  var O6 = window.O6 = window.O6 || {};

  // el("div", {className: "x", on: {click: fn}, attrs: {"aria-label": "y"}}, child, "text", ...)
  function el(tag, props) {
    var node = document.createElement(tag);
    props = props || {};
    Object.keys(props).forEach(function (k) {
      var v = props[k];
      if (k === "on") Object.keys(v).forEach(function (ev) { node.addEventListener(ev, v[ev]); });
      else if (k === "attrs") Object.keys(v).forEach(function (a) { node.setAttribute(a, v[a]); });
      else if (k === "text") node.textContent = v;
      else if (k === "dataset") Object.keys(v).forEach(function (a) { node.dataset[a] = v[a]; });
      else node[k] = v;
    });
    for (var i = 2; i < arguments.length; i++) append(node, arguments[i]);
    return node;
  }

  function append(node, child) {
    if (child === null || child === undefined || child === false) return;
    if (Array.isArray(child)) { child.forEach(function (c) { append(node, c); }); return; }
    node.appendChild(typeof child === "object" ? child : document.createTextNode(String(child)));
  }

  function clear(node) { while (node.firstChild) node.removeChild(node.firstChild); }

  function setText(node, text) {
    text = text === null || text === undefined ? "" : String(text);
    if (node.textContent !== text) node.textContent = text;
  }

  function show(node, visible) { if (node.hidden !== !visible) node.hidden = !visible; }

  function setDisabled(node, disabled) { if (node.disabled !== !!disabled) node.disabled = !!disabled; }

  function toggleClass(node, name, on) { node.classList.toggle(name, !!on); }

  function button(label, onClick, opts) {
    opts = opts || {};
    var b = el("button", { type: "button", className: opts.className || "", text: label, title: opts.title || "" });
    b.addEventListener("click", function (ev) { if (!b.disabled) onClick(ev); });
    return b;
  }

  // A switch drawn as a checkbox with its label; onChange gets the new state.
  function checkbox(label, onChange, opts) {
    opts = opts || {};
    var input = el("input", { type: "checkbox" });
    input.addEventListener("change", function () { onChange(input.checked); });
    var root = el("label", { className: "check " + (opts.className || ""), title: opts.title || "" }, input, " ", label);
    return { root: root, input: input, set: function (on) { if (input.checked !== !!on) input.checked = !!on; } };
  }

  // A <select> of texts; onChange gets the chosen index (or the option's value when given).
  function select(options, onChange, opts) {
    opts = opts || {};
    var s = el("select", { className: opts.className || "", title: opts.title || "" });
    if (opts.label) s.setAttribute("aria-label", opts.label);
    function fill(list) {
      clear(s);
      list.forEach(function (o, i) {
        var value = typeof o === "object" ? o.value : i;
        var text = typeof o === "object" ? o.text : o;
        s.appendChild(el("option", { value: String(value), text: text }));
      });
    }
    fill(options);
    s.addEventListener("change", function () { onChange(parseInt(s.value, 10), s); });
    return {
      root: s,
      fill: fill,
      // False while the user is choosing from the list, which is then left alone.
      set: function (value) {
        if (document.activeElement === s) return false;
        var v = String(value);
        if (s.value !== v) s.value = v;
        return true;
      }
    };
  }

  // Draws how far a range input stands, as the filled part of its track.
  function fill(input) {
    var min = Number(input.min) || 0, max = Number(input.max) || 100;
    var pct = ((Number(input.value) - min) / (max - min) * 100).toFixed(1) + "%";
    if (input.style.getPropertyValue("--fill") !== pct) input.style.setProperty("--fill", pct);
  }

  // A slider from 0 to 1 with a mark at the loaded preset's value. While the user holds it, model
  // pushes do not move it back (set then answers false).
  function slider(label, onInput, opts) {
    opts = opts || {};
    var steps = opts.steps || 1000;
    var input = el("input", { type: "range", min: "0", max: String(steps), step: "1" });
    input.setAttribute("aria-label", label);
    var mark = el("span", { className: "orig-mark", title: "value of the loaded preset" });
    var track = el("span", { className: "slider-track" }, input, mark);
    var held = false;
    input.addEventListener("pointerdown", function () { held = true; });
    input.addEventListener("pointerup", function () { held = false; });
    input.addEventListener("blur", function () { held = false; });
    input.addEventListener("input", function () { fill(input); onInput(parseInt(input.value, 10) / steps); });
    return {
      root: track,
      input: input,
      set: function (f, original) {
        if (!held) {
          var v = String(Math.round(Math.min(Math.max(f, 0), 1) * steps));
          if (input.value !== v) input.value = v;
        }
        fill(input);
        show(mark, original !== null && original !== undefined);
        if (!mark.hidden) mark.style.left = "calc(" + (original * 100).toFixed(2) + "% - 1px)";
        return !held;
      }
    };
  }

  // A number field that sends on Enter or when it loses focus, clamped to its range.
  function numberField(min, max, onCommit, opts) {
    opts = opts || {};
    var input = el("input", { type: "number", min: String(min), max: String(max), step: String(opts.step || 1),
                              className: opts.className || "" });
    if (opts.label) input.setAttribute("aria-label", opts.label);
    var last = null;
    function commit() {
      var v = parseFloat(input.value);
      if (!isFinite(v)) { input.value = last === null ? "" : String(last); return; }
      v = Math.min(Math.max(v, min), max);
      if (!opts.step) v = Math.round(v);
      input.value = String(v);
      if (v !== last) { last = v; onCommit(v); }
    }
    input.addEventListener("change", commit);
    input.addEventListener("keydown", function (ev) { if (ev.key === "Enter") commit(); });
    return {
      root: input,
      set: function (v) {
        if (document.activeElement === input) return;
        last = v;
        var t = v === null || v === undefined || v < min ? "" : String(v);
        if (input.value !== t) input.value = t;
      }
    };
  }

  // A labelled row of a form.
  function field(label, control, hint) {
    return el("div", { className: "field" },
      el("span", { className: "field-label", text: label }),
      control,
      hint ? el("span", { className: "hint", text: hint }) : null);
  }

  // Rows of labelled texts, [[key, label], ...], appended to parent; returns key -> value element.
  function valueRows(parent, rows) {
    var values = {};
    rows.forEach(function (r) {
      values[r[0]] = el("span", { className: "value-text" });
      parent.appendChild(field(r[1], values[r[0]]));
    });
    return values;
  }

  function section(title, opts) {
    opts = opts || {};
    var body = el("div", { className: "panel-body" });
    var head = el("h3", { className: "panel-title", text: title });
    var root = el("section", { className: "panel " + (opts.className || "") }, head, body);
    return { root: root, body: body, head: head };
  }

  var utf8 = new TextEncoder();
  function utf8Bytes(text) { return utf8.encode(text).length; }

  // A modal question; resolves true for the confirming button, false for Cancel or Escape.
  // opts.fields: [{key, label, value, type, maxLength, maxBytes}] adds text fields; the promise
  // then resolves with an object of their values, or null when cancelled. A field with maxBytes
  // (a limit of the instrument, in UTF-8 bytes) counts as the user types; while one is over its
  // limit the dialog cannot be confirmed, so that nothing is cut on the way.
  function dialog(title, text, okLabel, opts) {
    opts = opts || {};
    return new Promise(function (resolve) {
      var before = document.activeElement;
      var inputs = {};
      var counted = [];
      var fields = (opts.fields || []).map(function (f) {
        var input = f.type === "textarea" ? el("textarea", { rows: 3 }) : el("input", { type: f.type || "text" });
        input.value = f.value === undefined ? "" : String(f.value);
        if (f.maxLength) input.maxLength = f.maxLength;
        if (f.min !== undefined) input.min = String(f.min);
        if (f.max !== undefined) input.max = String(f.max);
        inputs[f.key] = input;
        var count = null;
        if (f.maxBytes) {
          count = el("span", { className: "field-count", title: "At most " + f.maxBytes + " bytes reach ORVEL 6" });
          counted.push({ input: input, count: count, limit: f.maxBytes });
          input.addEventListener("input", recount);
        }
        return el("label", { className: "dialog-field" }, el("span", { text: f.label }), input, count);
      });
      var okButton = button(okLabel || "OK", function () { finish(true); },
                            { className: opts.danger ? "danger" : "primary" });
      function recount() {
        var anyOver = false;
        counted.forEach(function (c) {
          var n = utf8Bytes(c.input.value), over = n > c.limit;
          setText(c.count, n + "/" + c.limit + " bytes" + (over ? ": too long" : ""));
          toggleClass(c.count, "over", over);
          c.input.setAttribute("aria-invalid", over ? "true" : "false");
          anyOver = anyOver || over;
        });
        setDisabled(okButton, anyOver);
      }
      recount();
      var cancelButton = button(opts.cancelLabel || "Cancel", function () { finish(false); });
      var box = el("div", { className: "dialog", attrs: { role: "dialog", "aria-modal": "true" } },
        el("h2", { text: title }),
        text ? el("p", { className: "dialog-text", text: text }) : null,
        opts.content || null,
        fields,
        el("div", { className: "dialog-buttons" }, opts.noCancel ? null : cancelButton, okButton));
      var overlay = el("div", { className: "overlay" }, box);
      function finish(ok) {
        document.removeEventListener("keydown", onKey, true);
        overlay.remove();
        if (before && before.focus) before.focus();
        if (!opts.fields) { resolve(ok); return; }
        if (!ok) { resolve(null); return; }
        var values = {};
        Object.keys(inputs).forEach(function (k) { values[k] = inputs[k].value; });
        resolve(values);
      }
      function onKey(ev) {
        if (ev.key === "Escape") { ev.preventDefault(); finish(false); return; }
        if (ev.key === "Enter" && ev.target.tagName === "INPUT") {
          ev.preventDefault();
          if (!okButton.disabled) finish(true);
          return;
        }
        if (ev.key === "Tab") {   // keep the focus inside the dialog
          var f = box.querySelectorAll("button, input, textarea, select");
          if (!f.length) return;
          var first = f[0], last = f[f.length - 1];
          if (ev.shiftKey && document.activeElement === first) { ev.preventDefault(); last.focus(); }
          else if (!ev.shiftKey && document.activeElement === last) { ev.preventDefault(); first.focus(); }
        }
      }
      document.addEventListener("keydown", onKey, true);
      document.body.appendChild(overlay);
      var firstInput = box.querySelector("input, textarea");
      (firstInput || (opts.danger ? cancelButton : okButton)).focus();
    });
  }

  function confirm(title, text, okLabel, danger) {
    return dialog(title, text, okLabel, { danger: danger !== false });
  }

  // Before replacing the edited preset: asks only when it holds unsaved changes.
  function confirmUnsaved(model, title, okLabel) {
    var p = (model && model.preset) || {};
    if (!p.dirty) return Promise.resolve(true);
    return confirm(title, "Your unsaved changes to “" + (p.name || "") + "” are lost.", okLabel);
  }

  // Press-and-hold behaviour for pads and keys: onChange(true) on press, onChange(false) on
  // release, by pointer or by Space and Enter while focused.
  function holdable(node, onChange) {
    var down = false;
    function press() { if (!down) { down = true; node.classList.add("held"); onChange(true); } }
    function release() { if (down) { down = false; node.classList.remove("held"); onChange(false); } }
    node.addEventListener("pointerdown", function (ev) {
      ev.preventDefault();
      if (node.setPointerCapture) try { node.setPointerCapture(ev.pointerId); } catch (e) { /* ignore */ }
      node.focus();
      press();
    });
    node.addEventListener("pointerup", release);
    node.addEventListener("pointercancel", release);
    node.addEventListener("keydown", function (ev) {
      if ((ev.key === " " || ev.key === "Enter") && !ev.repeat) { ev.preventDefault(); press(); }
    });
    node.addEventListener("keyup", function (ev) {
      if (ev.key === " " || ev.key === "Enter") { ev.preventDefault(); release(); }
    });
    node.addEventListener("blur", release);
    return node;
  }

  function slotLabel(bank, sub, num) { return (bank + 1) + "." + (sub + 1) + "." + (num + 1); }

  O6.dom = {
    el: el, append: append, clear: clear, setText: setText, show: show, setDisabled: setDisabled,
    toggleClass: toggleClass, button: button, checkbox: checkbox, select: select, slider: slider,
    numberField: numberField, field: field, valueRows: valueRows, section: section, dialog: dialog, confirm: confirm, confirmUnsaved: confirmUnsaved,
    holdable: holdable, slotLabel: slotLabel, fill: fill
  };
})();
