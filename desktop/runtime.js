// The page's bridge to the application, over the Qt web channel. It installs
// the same object as the browser edition's runtime script, so the page works
// unchanged in both: call(name, ...args) returns a promise of the command's
// JSON result; on(event, handler) calls handler({data}) for every event.
(function () {
  'use strict';
  const pending = new Map();
  const listeners = new Map();
  const waiting = [];
  let backend = null;
  let nextId = 1;

  function send(id, name, args) {
    backend.call(id, String(name), JSON.stringify(args));
  }

  new QWebChannel(qt.webChannelTransport, (channel) => {
    backend = channel.objects.bridge;
    backend.reply.connect((id, error, result) => {
      const p = pending.get(id);
      if (!p) return;
      pending.delete(id);
      if (error) p.reject(new Error(error));
      else p.resolve(result === '' ? null : JSON.parse(result));
    });
    backend.event.connect((name, payload) => {
      const data = payload === '' ? null : JSON.parse(payload);
      for (const handler of listeners.get(name) || []) {
        try { handler({ name, data }); } catch (e) { console.error(e); }
      }
    });
    for (const [id, name, args] of waiting.splice(0)) send(id, name, args);
  });

  const bridge = {
    call(name, ...args) {
      const id = nextId++;
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject });
        if (backend) send(id, name, args);
        else waiting.push([id, name, args]);
      });
    },
    on(name, handler) {
      if (!listeners.has(name)) listeners.set(name, new Set());
      listeners.get(name).add(handler);
      return () => listeners.get(name).delete(handler);
    },
  };
  Object.defineProperty(window, 'vedadu', { value: Object.freeze(bridge), enumerable: true });
})();
