// Run inside the page by the web view tests: finds and works the page's controls as a user
// would, and answers the test's questions through the page's own message function.
(function () {
  "use strict";
  var T = window.T = {};

  function visible(node) {
    return !!node && node.getClientRects().length > 0 && !node.closest("[hidden]");
  }

  // The visible elements matching the selector, optionally inside a scope selector.
  T.all = function (selector, scope) {
    var root = scope ? document.querySelector(scope) : document;
    if (!root) return [];
    return Array.prototype.filter.call(root.querySelectorAll(selector), visible);
  };

  // The visible button whose text is exactly `text` (the first one inside the scope).
  T.button = function (text, scope) {
    var found = T.all("button", scope).filter(function (b) { return b.textContent.trim() === text; })[0];
    if (!found) throw new Error("no visible button " + JSON.stringify(text) + (scope ? " in " + scope : ""));
    return found;
  };

  T.click = function (text, scope) {
    var b = T.button(text, scope);
    if (b.disabled) throw new Error("button " + JSON.stringify(text) + " is disabled");
    b.click();
    return true;
  };

  // Presses and releases a hold control as a pointer would.
  T.press = function (node, on) {
    node.dispatchEvent(new PointerEvent(on ? "pointerdown" : "pointerup", { bubbles: true, pointerId: 1 }));
    return true;
  };

  // The confirming button of the dialog on screen.
  T.confirm = function () {
    var buttons = T.all(".dialog .dialog-buttons button");
    if (!buttons.length) throw new Error("no dialog on screen");
    buttons[buttons.length - 1].click();
    return true;
  };

  T.dialogText = function () {
    var d = T.all(".dialog")[0];
    return d ? d.textContent : null;
  };

  T.setRange = function (input, fraction) {
    input.value = String(Math.round(fraction * Number(input.max)));
    input.dispatchEvent(new Event("input", { bubbles: true }));
    return true;
  };

  T.setCheck = function (input, on) {
    if (input.checked !== on) input.click();
    return true;
  };

  T.choose = function (select, value) {
    select.value = String(value);
    select.dispatchEvent(new Event("change", { bubbles: true }));
    return true;
  };

  // As typing does: "input" while the text changes, "change" once it is done.
  T.type = function (input, text) {
    input.value = text;
    input.dispatchEvent(new Event("input", { bubbles: true }));
    input.dispatchEvent(new Event("change", { bubbles: true }));
    return true;
  };

  // The parameter control of the Sound tab with that label, in that section.
  T.param = function (section, label) {
    var rows = T.all(".section-" + section + " .param").filter(function (r) {
      return r.querySelector(".param-label").textContent === label;
    });
    if (!rows.length) throw new Error("no parameter " + label + " in " + section);
    return rows[0];
  };

  T.text = function (selector) {
    var n = T.all(selector)[0];
    return n ? n.textContent : null;
  };

  // Answers question `id` with what `fn` returns (or the error it throws).
  T.ask = function (id, fn) {
    var answer = { msg: "TEST", id: id };
    try { answer.value = fn(); } catch (e) { answer.error = String(e && e.message || e); }
    if (answer.value === undefined) answer.value = null;
    window.IPlugSendMsg(answer);
  };
})();
