// The shell's bridge object (runtime.js, or preview-mock.js in preview):
// calls the application service's commands by name and delivers its events.

// The name under which the shells register the application service.
const SERVICE_NAME = "App";

export function bridge() {
  return window.vvBridge;
}

export function call(method, ...args) {
  return bridge().call(SERVICE_NAME + "." + method, ...args);
}

// Events arrive as {name, data}; a bare payload is taken as it is.
export function eventData(ev) {
  return ev && typeof ev === "object" && "data" in ev ? ev.data : ev;
}
