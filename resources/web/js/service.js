// The service page: unlocked by the service password, it shows and sets ORVEL 6's advanced
// values, writes the serial number and flashes a new bootloader.
(function () {
  "use strict";
  var O6 = window.O6;
  var d = O6.dom, el = d.el;
  var gesture = O6.proto.gesture;

  var FRACTIONS = [
    ["catchupDelta", "Catch-up delta"], ["moveDetectDelta", "Move detect delta"], ["moveThreshold", "Move threshold"],
    ["moveHysteresis", "Move hysteresis"], ["voiceLevelExponent", "Voice level exponent"]
  ];
  var LEVELS = [["thdLevel", "THD level", 4], ["extInConsumerLevel", "EXT IN consumer level", 1]];

  function build() {
    var model = null;
    var root = el("div", { className: "service" });
    var status = el("p", { className: "service-status", attrs: { role: "status" } });

    // Locked.
    var lockedPanel = d.section("Service page");
    var password = el("input", { type: "password", autocomplete: "off", className: "wide" });
    password.setAttribute("aria-label", "Service password");
    function unlock() {
      var text = password.value;
      password.value = "";   // the password is not kept in the page
      gesture({ type: "adminUnlock", password: text });
    }
    password.addEventListener("keydown", function (ev) { if (ev.key === "Enter") unlock(); });
    var unlockButton = d.button("Unlock", unlock, { className: "primary" });
    lockedPanel.body.appendChild(el("p", { className: "hint", text: "For service work on ORVEL 6. Wrong passwords make the next try wait longer." }));
    lockedPanel.body.appendChild(d.field("Password", el("span", { className: "inline" }, password, unlockButton)));

    // Unlocked.
    var openPanel = d.section("Advanced values");
    openPanel.head.appendChild(d.button("Lock", function () { gesture({ type: "adminLock" }); }, { className: "small" }));
    openPanel.head.appendChild(d.button("Refresh", function () { gesture({ type: "adminRefresh" }); },
                                        { className: "small", title: "Read the values from ORVEL 6 again" }));
    var fields = {};
    FRACTIONS.forEach(function (f) {
      var n = d.numberField(0, 1, function (v) { gesture({ type: "adminSet", id: f[0], value: v }); },
                            { step: 0.001, label: f[1] });
      fields[f[0]] = n;
      openPanel.body.appendChild(d.field(f[1], n.root, "0 to 1"));
    });
    LEVELS.forEach(function (f) {
      var n = d.numberField(0, f[2], function (v) { gesture({ type: "adminSet", id: f[0], value: v }); }, { label: f[1] });
      fields[f[0]] = n;
      openPanel.body.appendChild(d.field(f[1], n.root, "0 to " + f[2]));
    });

    var serialPanel = d.section("Serial number");
    var serial = el("input", { type: "text", maxLength: 64, className: "wide" });
    serial.setAttribute("aria-label", "New serial number");
    var current = el("span", { className: "value-text" });
    var writeSerial = d.button("Write serial", function () {
      var s = serial.value.trim();
      d.confirm("Write the serial number " + s + "?", "ORVEL 6 stores a serial number only once.", "Write")
        .then(function (ok) { if (ok) gesture({ type: "adminSetSerial", serial: s }); });
    });
    serialPanel.body.appendChild(d.field("Current", current));
    serialPanel.body.appendChild(d.field("New", el("span", { className: "inline" }, serial, writeSerial), "letters and digits, up to 64"));

    var bootPanel = d.section("Bootloader");
    var bootFile = d.select([], function () {}, { label: "Firmware whose bootloader is flashed" });
    var flash = d.button("Flash bootloader…", function () {
      var e = O6.firmware.entries(model).list[+bootFile.root.value];
      if (!e) return;
      d.confirm("Flash the bootloader of " + e.version + "?", "The whole flash of ORVEL 6 is rewritten. An interrupted " +
                "flash can leave ORVEL 6 unable to start. Afterwards install the firmware directly.", "Flash")
        .then(function (ok) { if (ok) gesture({ type: "bootloaderFlash", url: O6.firmware.site(), file: e.file }); });
    }, { className: "danger" });
    var bootNote = el("p", { className: "hint" });
    var progress = O6.firmware.progressView();
    bootPanel.body.appendChild(d.field("From version", el("span", { className: "inline" }, bootFile.root, flash)));
    bootPanel.body.appendChild(bootNote);
    bootPanel.body.appendChild(progress.root);

    root.appendChild(status);
    root.appendChild(lockedPanel.root);
    var unlocked = el("div", { className: "service-open" }, openPanel.root, serialPanel.root, bootPanel.root);
    root.appendChild(unlocked);

    var lastBootKey = null;
    return {
      root: root,
      update: function (m) {
        model = m;
        var a = m.admin || {};
        d.show(lockedPanel.root, !a.unlocked);
        d.show(unlocked, !!a.unlocked);
        var wait = a.lockoutMs > 0 ? "Wait " + Math.ceil(a.lockoutMs / 1000) + " s before the next try." : "";
        d.setText(status, [a.status, wait].filter(Boolean).join(" · "));
        d.toggleClass(status, "error-text", a.error);
        d.show(status, !!(a.status || wait));
        d.setDisabled(unlockButton, a.lockoutMs > 0);
        var adv = a.advanced || {};
        Object.keys(fields).forEach(function (k) { fields[k].set(adv[k] >= 0 ? adv[k] : null); });
        d.setText(current, (m.device && m.device.serial) || "not read yet");
        var list = O6.firmware.entries(m).list;
        var key = JSON.stringify(list);
        if (key !== lastBootKey) {
          lastBootKey = key;
          bootFile.fill(list.map(function (e, i) { return { value: i, text: e.version + (e.beta ? " (beta)" : "") }; }));
        }
        var fu = m.firmwareUpdate || {};
        var url = O6.firmware.site();
        d.setDisabled(flash, !url || !list.length || !fu.available || fu.running);
        d.setText(bootNote, !url ? "Give the download address on the Firmware screen first." :
                  !fu.available ? "No USB access to ORVEL 6's update mode on this computer." :
                  a.bootloaderStep === "bootloader" ? "Flashing the bootloader." : "");
        progress.update(m);
      }
    };
  }

  O6.service = { build: build };
})();
