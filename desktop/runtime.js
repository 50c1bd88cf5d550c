// The bridge between the page and the application service, over the Qt web
// channel. The browser front end installs the same object over HTTP, so the
// page cannot tell the two apart.
//
//   window.vvBridge.call(name, ...args) -> Promise of the command's result
//     name is a command ("State") or a qualified one ("App.State"); the part
//     after the last dot is the command. Arguments are positional JSON
//     values. The promise rejects with an Error carrying the service's error
//     text when the command is unknown or its arguments are wrong.
//   window.vvBridge.on(event, handler) -> function that unsubscribes
//     handler receives {name, data}: the event's name ("state", "navigate")
//     and its payload, already decoded.
(() => {
  'use strict';
  if (window.vvBridge) return;

  const pending = new Map(); // call id -> {resolve, reject}
  const handlers = new Map(); // event name -> Set of handlers
  const waiting = []; // calls made before the channel was up
  const announced = new Set(); // events the program has been told we listen for
  let backend = null;
  let nextId = 1;

  // Tells the program once that this page listens for an event, so that it
  // can send again what it asked for before the page was ready.
  function announce(name) {
    if (!backend || announced.has(name)) return;
    announced.add(name);
    backend.listening(name);
  }

  function send(id, command, args) {
    backend.call(id, command, JSON.stringify(args));
  }

  function deliver(name, raw) {
    let data;
    try {
      data = raw === '' ? null : JSON.parse(raw);
    } catch (e) {
      data = raw;
    }
    for (const handler of Array.from(handlers.get(name) || [])) {
      try {
        handler({ name, data });
      } catch (e) {
        console.error(e);
      }
    }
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
    backend.event.connect(deliver);
    for (const [id, command, args] of waiting.splice(0)) send(id, command, args);
    for (const name of handlers.keys()) announce(name);
  });

  function call(name, ...args) {
    const command = String(name).split('.').pop();
    const id = nextId++;
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject });
      if (backend) send(id, command, args);
      else waiting.push([id, command, args]);
    });
  }

  function on(name, handler) {
    if (!handlers.has(name)) handlers.set(name, new Set());
    handlers.get(name).add(handler);
    announce(name);
    return () => {
      const set = handlers.get(name);
      if (set) set.delete(handler);
    };
  }

  window.vvBridge = Object.freeze({ call, on });
})();
