// The bridge between the page and the application service, for a page
// served by `vedadu-vevad-cli web`. The desktop window installs the same
// object over its own channel, so the page cannot tell the two apart.
//
//   window.vvBridge.call(name, ...args) -> Promise of the command's result
//     name is a command ("State") or a qualified one ("App.State"); the part
//     after the last dot is the command. Arguments are positional JSON
//     values. The promise rejects with an Error whose message is the
//     service's error text when the command is unknown, its arguments are
//     wrong or the service cannot be reached.
//   window.vvBridge.on(event, handler) -> function that unsubscribes
//     handler receives {name, data}: the event's name ("state", "navigate")
//     and its payload, already decoded.
(() => {
  'use strict';
  if (window.vvBridge) return;

  async function call(name, ...args) {
    const command = String(name).split('.').pop();
    let response;
    try {
      response = await fetch('/api/call/' + encodeURIComponent(command), {
        method: 'POST',
        credentials: 'same-origin',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(args),
      });
    } catch (e) {
      throw new Error('the agent cannot be reached: ' + e.message);
    }
    const text = await response.text();
    let body = null;
    try {
      body = text === '' ? null : JSON.parse(text);
    } catch (e) {
      throw new Error('the agent sent an unreadable answer (' + response.status + ')');
    }
    if (!response.ok) {
      const message = body && typeof body.error === 'string' ? body.error : 'request failed';
      throw new Error(message + ' (' + response.status + ')');
    }
    return body;
  }

  // One event stream for the whole page. The browser reconnects on its own
  // after a network error; after a refusal (the stream is then closed for
  // good) it is opened again with a growing pause.
  const handlers = new Map(); // event name -> Set of handlers
  let source = null;
  let retryDelay = 1000;

  function deliver(name, raw) {
    let data;
    try {
      data = JSON.parse(raw);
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

  function listen(name) {
    if (source) source.addEventListener(name, (e) => deliver(name, e.data));
  }

  function connect() {
    source = new EventSource('/api/events');
    for (const name of handlers.keys()) listen(name);
    source.onopen = () => {
      retryDelay = 1000;
    };
    source.onerror = () => {
      if (source.readyState !== EventSource.CLOSED) return;
      source = null;
      setTimeout(connect, retryDelay);
      retryDelay = Math.min(retryDelay * 2, 30000);
    };
  }

  function on(name, handler) {
    if (!handlers.has(name)) {
      handlers.set(name, new Set());
      listen(name);
    }
    handlers.get(name).add(handler);
    if (!source) connect();
    return () => {
      const set = handlers.get(name);
      if (set) set.delete(handler);
    };
  }

  window.vvBridge = Object.freeze({ call, on });
})();
