// Run inside the page by bench_page_speed, after the tests' driver (T): times, on the page's own
// clock, how long each model push takes from its script's first statement until the screen is
// laid out again, notes when a watched change first shows, and makes gestures with their times.
(function () {
  "use strict";
  var B = window.B = { label: "", samples: {}, watch: null, shownAt: [], gestureAt: [], dragging: false };

  // Milliseconds on the wall clock, comparable with the native side's.
  function wall(t) { return performance.timeOrigin + t; }

  var arrived = null;
  // The benchmark puts this before every model push script.
  B.arrive = function () { arrived = performance.now(); };

  var bridge = window.__orvel6;
  var emit = bridge.emit;
  bridge.emit = function (name, data) {
    if (name !== "model") return emit.call(bridge, name, data);
    var t0 = arrived === null ? performance.now() : arrived;
    arrived = null;
    emit.call(bridge, name, data);
    // Style and layout of what the update changed, as the next frame would need them.
    void document.body.offsetHeight;
    var t1 = performance.now();
    if (B.label) (B.samples[B.label] = B.samples[B.label] || []).push(t1 - t0);
    if (B.watch && B.watch()) { B.watch = null; B.shownAt.push(wall(t1)); }
    if (B.dragging) B.drag(B.dragInput);
  };

  // The samples of one label, taken away.
  B.take = function (label) {
    var s = B.samples[label] || [];
    delete B.samples[label];
    return s;
  };

  // The wall-clock times kept under `key` (gestureAt, shownAt), taken away.
  B.takeTimes = function (key) {
    var t = B[key];
    B[key] = [];
    return t;
  };

  // One step of a drag of a range input: back and forth over a few steps, so every gesture
  // carries a new value. While dragging, a step follows each push drawn.
  var dragStep = 0;
  B.drag = function (input) {
    dragStep = (dragStep + 1) % 40;
    var f = 0.3 + 0.01 * (dragStep < 20 ? dragStep : 40 - dragStep);
    B.gestureAt.push(wall(performance.now()));
    T.setRange(input, f);
    return true;
  };
})();
