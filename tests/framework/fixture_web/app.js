// A small page that reports over IPlugSendMsg what the tests ask it to do.
function send(message) { IPlugSendMsg(message); }
window.echo = function (value) { send({msg: "ECHO", value: value}); };
window.fetchText = function (path) {
  fetch(path).then(function (r) { return r.ok ? r.text() : Promise.reject(r.status); })
    .then(function (t) { send({msg: "FETCH", ok: true, text: t, path: path}); },
          function () { send({msg: "FETCH", ok: false, path: path}); });
};
document.addEventListener("DOMContentLoaded", function () {
  document.getElementById("go").addEventListener("click", function () { send({msg: "CLICK"}); });
  send({msg: "READY", type: document.contentType});
});
