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
//     and its payload, already decoded. Besides the application's events
//     this bridge sends "stale_address" (no payload) when the server refuses
//     the page's secret: the address was printed by an earlier start.
//
// The secret arrives once in the address (?token=...). It is kept in this
// tab's session storage, which belongs to this origin alone (scheme, host
// and port), and taken out of the address bar at once; every request sends
// it as a header. It is never put in a cookie: browsers send loopback
// cookies to every port, so any other program listening on this computer
// would receive it.
(() => {
  'use strict';
  if (window.vvBridge) return;

  const SECRET_KEY = 'vv_secret';

  function takeSecretFromAddress() {
    const url = new URL(location.href);
    const token = url.searchParams.get('token');
    if (token === null) return;
    try {
      sessionStorage.setItem(SECRET_KEY, token);
    } catch (e) {
      // Storage refused (private mode limits): the secret lives in memory.
      memorySecret = token;
    }
    url.searchParams.delete('token');
    history.replaceState(history.state, '', url.pathname + url.search + url.hash);
  }

  let memorySecret = null;
  takeSecretFromAddress();

  function secret() {
    try {
      return sessionStorage.getItem(SECRET_KEY) || memorySecret || '';
    } catch (e) {
      return memorySecret || '';
    }
  }

  function headers(extra) {
    return Object.assign({ Authorization: 'Bearer ' + secret() }, extra);
  }

  const handlers = new Map(); // event name -> Set of handlers
  let stale = false;

  function deliverDecoded(name, data) {
    for (const handler of Array.from(handlers.get(name) || [])) {
      try {
        handler({ name, data });
      } catch (e) {
        console.error(e);
      }
    }
  }

  function deliver(name, raw) {
    let data;
    try {
      data = JSON.parse(raw);
    } catch (e) {
      data = raw;
    }
    deliverDecoded(name, data);
  }

  // Told once; the page keeps showing it until the right address is opened.
  function secretRefused() {
    if (stale) return;
    stale = true;
    deliverDecoded('stale_address', null);
  }

  async function call(name, ...args) {
    const command = String(name).split('.').pop();
    let response;
    try {
      response = await fetch('/api/call/' + encodeURIComponent(command), {
        method: 'POST',
        credentials: 'omit',
        cache: 'no-store',
        headers: headers({ 'Content-Type': 'application/json' }),
        body: JSON.stringify(args),
      });
    } catch (e) {
      throw new Error('the agent cannot be reached: ' + e.message);
    }
    if (response.status === 401) secretRefused();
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

  // One event stream for the whole page, read with fetch so that the secret
  // goes in a header (EventSource cannot send one). A stream that ends or
  // fails is opened again after a pause that grows while it keeps failing.
  // Events sent while it was down are lost, so after every reconnect the
  // page gets a fresh State as a "state" event.
  let streaming = false;
  let connectedBefore = false;
  let retryDelay = 1000;

  // Hands every complete frame in buffer to deliver; returns the rest.
  function dispatchFrames(buffer) {
    let end;
    while ((end = buffer.indexOf('\n\n')) >= 0) {
      const frame = buffer.slice(0, end);
      buffer = buffer.slice(end + 2);
      let event = 'message';
      const data = [];
      for (const line of frame.split('\n')) {
        if (line === '' || line.startsWith(':')) continue;
        const colon = line.indexOf(':');
        const field = colon < 0 ? line : line.slice(0, colon);
        let value = colon < 0 ? '' : line.slice(colon + 1);
        if (value.startsWith(' ')) value = value.slice(1);
        if (field === 'event') event = value;
        else if (field === 'data') data.push(value);
      }
      if (data.length > 0) deliver(event, data.join('\n'));
    }
    return buffer;
  }

  async function readStream() {
    const response = await fetch('/api/events', { credentials: 'omit', cache: 'no-store', headers: headers() });
    if (response.status === 401) {
      secretRefused();
      return false;
    }
    if (!response.ok || !response.body) return true;
    retryDelay = 1000;
    if (connectedBefore) call('State').then((s) => deliverDecoded('state', s), () => {});
    connectedBefore = true;
    const reader = response.body.getReader();
    const decoder = new TextDecoder();
    let buffer = '';
    for (;;) {
      const { value, done } = await reader.read();
      if (done) return true;
      buffer = dispatchFrames(buffer + decoder.decode(value, { stream: true }).replace(/\r\n?/g, '\n'));
    }
  }

  async function stream() {
    if (streaming) return;
    streaming = true;
    for (;;) {
      let again = true;
      try {
        again = await readStream();
      } catch (e) {
        // The connection broke: the agent stopped or restarts.
      }
      if (!again) break;
      await new Promise((resolve) => setTimeout(resolve, retryDelay));
      retryDelay = Math.min(retryDelay * 2, 30000);
    }
    streaming = false;
  }

  function on(name, handler) {
    if (!handlers.has(name)) handlers.set(name, new Set());
    handlers.get(name).add(handler);
    if (name === 'stale_address' && stale) setTimeout(() => handler({ name, data: null }), 0);
    stream();
    return () => {
      const set = handlers.get(name);
      if (set) set.delete(handler);
    };
  }

  window.vvBridge = Object.freeze({ call, on });
})();
